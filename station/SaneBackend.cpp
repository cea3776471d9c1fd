/*
 * Wraps the SANE C interface. SaneSession brackets sane_init and sane_exit, SaneDevice owns one
 * open handle and turns option descriptors into SaneOptionInfo values, and RunScanBatch drives a
 * whole scan. RunScanBatch first calls ApplyScanSettings to set mode, depth, source, resolution,
 * area and extra options. It then loops page by page and frame by frame, reading the device's data
 * straight into a BatchTiffWriter. Once the settings are applied, every exit goes through one
 * closure that cancels the device and closes the writer.
 */
#include "SaneBackend.h"

#include <QFile>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pv {

namespace {

// The handle is stored as void*, and this turns it back into the SANE type for each library call.
SANE_Handle H(void* h) {
    return static_cast<SANE_Handle>(h);
}

// A null C string from the backend becomes a null QString.
QString Text(SANE_String_Const s) {
    return s ? QString::fromUtf8(s) : QString();
}

OptionConstraint ConstraintOf(const SANE_Option_Descriptor& d) {
    OptionConstraint c;
    const bool fixed = d.type == SANE_TYPE_FIXED;
    const auto word = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        if (!d.constraint.range) break;
        c.kind = OptionConstraint::Kind::Range;
        c.min = word(d.constraint.range->min);
        c.max = word(d.constraint.range->max);
        c.quant = word(d.constraint.range->quant);
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (!d.constraint.word_list) break;
        c.kind = OptionConstraint::Kind::WordList;
        // Element 0 of a SANE word list is the count, so the values sit at 1 to count. For
        // example, {3, 75, 150, 300} gives 75, 150 and 300.
        for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
            c.words.push_back(word(d.constraint.word_list[i]));
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (!d.constraint.string_list) break;
        c.kind = OptionConstraint::Kind::StringList;
        // A string list ends at its null entry.
        for (const SANE_String_Const* s = d.constraint.string_list; *s; ++s)
            c.strings << Text(*s);
        break;
    default:
        break;
    }
    return c;
}

SaneOptionInfo::Type TypeOf(SANE_Value_Type t) {
    switch (t) {
    case SANE_TYPE_BOOL:
        return SaneOptionInfo::Type::Bool;
    case SANE_TYPE_INT:
        return SaneOptionInfo::Type::Int;
    case SANE_TYPE_FIXED:
        return SaneOptionInfo::Type::Fixed;
    case SANE_TYPE_STRING:
        return SaneOptionInfo::Type::String;
    case SANE_TYPE_BUTTON:
        return SaneOptionInfo::Type::Button;
    default:
        // Group and any type not listed above land on Group.
        return SaneOptionInfo::Type::Group;
    }
}

// Gives an invalid QVariant whenever there is nothing to read: an inactive option, zero size, a
// button or group, an int or fixed array longer than one word, or a failed read. Both int and
// fixed values come back as double.
QVariant ValueOf(SANE_Handle h, int index, const SANE_Option_Descriptor& d) {
    if (!SANE_OPTION_IS_ACTIVE(d.cap) || d.size <= 0) return {};
    if (d.type == SANE_TYPE_BUTTON || d.type == SANE_TYPE_GROUP) return {};
    if ((d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED) && d.size > int(sizeof(SANE_Word))) return {};
    // One extra zero byte past the option's size keeps a string terminated even if the backend
    // fills all size bytes.
    std::vector<char> buffer(static_cast<size_t>(d.size) + 1, 0);
    if (sane_control_option(h, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    SANE_Word w = 0;
    switch (d.type) {
    case SANE_TYPE_BOOL:
        std::memcpy(&w, buffer.data(), sizeof w);
        return QVariant(w != SANE_FALSE);
    case SANE_TYPE_INT:
        std::memcpy(&w, buffer.data(), sizeof w);
        return QVariant(double(w));
    case SANE_TYPE_FIXED:
        std::memcpy(&w, buffer.data(), sizeof w);
        return QVariant(SANE_UNFIX(w));
    case SANE_TYPE_STRING:
        return QVariant(QString::fromUtf8(buffer.data()));
    default:
        return {};
    }
}

// Returns the option's index, or -1. Index 0 in SANE is the option-count option, so the walk
// starts at 1 and stops at the first null descriptor. Unnamed options never match.
int FindOption(SANE_Handle h, const QString& name) {
    const QByteArray wanted = name.toUtf8();
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (!d) return -1;
        if (d->name && wanted == d->name) return i;
    }
}

} // namespace

QString SaneDeviceInfo::Label() const {
    // Example: name "a", vendor "b" and model "c" give "a (b c)".
    return name + QStringLiteral(" (") + vendor + QLatin1Char(' ') + model + QLatin1Char(')');
}

QString SaneStatusText(int status) {
    return Text(sane_strstatus(static_cast<SANE_Status>(status)));
}

// If sane_init fails, the session keeps ok_ false and the status text, and Devices reports that
// text without calling into SANE.
SaneSession::SaneSession() {
    SANE_Int version = 0;
    const SANE_Status st = sane_init(&version, nullptr);
    ok_ = st == SANE_STATUS_GOOD;
    if (!ok_) error_ = SaneStatusText(st);
}

SaneSession::~SaneSession() {
    // sane_exit is called only when sane_init succeeded.
    if (ok_) sane_exit();
}

bool SaneSession::Devices(std::vector<SaneDeviceInfo>* devices, QString* error) {
    // The list is cleared first, so a failed call leaves it empty.
    devices->clear();
    if (!ok_) {
        if (error) *error = error_;
        return false;
    }
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for remote devices as well as local ones. The array belongs to SANE, so each
    // string is copied into a QString here.
    const SANE_Status st = sane_get_devices(&list, SANE_FALSE);
    if (st != SANE_STATUS_GOOD) {
        if (error) *error = SaneStatusText(st);
        return false;
    }
    for (const SANE_Device** d = list; d && *d; ++d)
        devices->push_back({Text((*d)->name), Text((*d)->vendor), Text((*d)->model), Text((*d)->type)});
    return true;
}

std::unique_ptr<SaneDevice> SaneDevice::Open(const QString& name, QString* error) {
    SANE_Handle h = nullptr;
    const SANE_Status st = sane_open(name.toUtf8().constData(), &h);
    // A failed open, or a good status with no handle, returns null. When asked, it also sets an
    // error of the form "<name>: <status text>".
    if (st != SANE_STATUS_GOOD || !h) {
        if (error) *error = name + QStringLiteral(": ") + SaneStatusText(st);
        return nullptr;
    }
    std::unique_ptr<SaneDevice> device(new SaneDevice);
    device->handle_ = h;
    device->name_ = name;
    return device;
}

SaneDevice::~SaneDevice() {
    // Cancelling before closing stops any scan still running on the handle.
    if (handle_) {
        sane_cancel(H(handle_));
        sane_close(H(handle_));
    }
}

// Walks every descriptor from index 1 to the first null and fills one SaneOptionInfo for each,
// including its current value read through ValueOf.
std::vector<SaneOptionInfo> SaneDevice::Options() const {
    std::vector<SaneOptionInfo> options;
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(H(handle_), i);
        if (!d) break;
        SaneOptionInfo o;
        o.index = i;
        o.name = Text(d->name);
        o.title = Text(d->title);
        o.description = Text(d->desc);
        o.type = TypeOf(d->type);
        o.unit = d->unit;
        o.size = d->size;
        o.active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        o.advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
        o.constraint = ConstraintOf(*d);
        o.value = ValueOf(H(handle_), i, *d);
        options.push_back(std::move(o));
    }
    return options;
}

// Works like one entry of Options for a single named option, except that description and advanced
// keep their defaults.
std::optional<SaneOptionInfo> SaneDevice::Option(const QString& name) const {
    const int i = FindOption(H(handle_), name);
    if (i < 0) return std::nullopt;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(H(handle_), i);
    if (!d) return std::nullopt;
    SaneOptionInfo o;
    o.index = i;
    o.name = name;
    o.title = Text(d->title);
    o.type = TypeOf(d->type);
    o.unit = d->unit;
    o.size = d->size;
    o.active = SANE_OPTION_IS_ACTIVE(d->cap);
    o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
    o.constraint = ConstraintOf(*d);
    o.value = ValueOf(H(handle_), i, *d);
    return o;
}

// Refuses unknown, inactive or read-only options with an error. If the value already matches, it
// returns true without calling SANE and sets info to 0. Otherwise it packs the QVariant into the
// option's binary form, and info receives the info flags from the set call.
bool SaneDevice::Set(const QString& name, const QVariant& value, QString* error, int* info) {
    const int i = FindOption(H(handle_), name);
    const SANE_Option_Descriptor* d = i < 0 ? nullptr : sane_get_option_descriptor(H(handle_), i);
    if (!d) {
        if (error) *error = name + QStringLiteral(": the scanner has no such option");
        return false;
    }
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) {
        if (error) *error = name + QStringLiteral(": the option cannot be set now");
        return false;
    }
    // A value the option holds already is not set again: setting it may restart what the
    // device keeps (a feeder's page count) and takes time on real scanners.
    if (const QVariant current = ValueOf(H(handle_), i, *d); current.isValid()) {
        bool same = false;
        switch (d->type) {
        case SANE_TYPE_BOOL:
            same = current.toBool() == value.toBool();
            break;
        case SANE_TYPE_INT:
            // Int values are compared after rounding, so 299.6 and 300 count as the same.
            same = std::lround(current.toDouble()) == std::lround(value.toDouble());
            break;
        case SANE_TYPE_FIXED:
            // One fixed-point step is 1/65536, so a difference below it means the same stored
            // value.
            same = std::abs(current.toDouble() - value.toDouble()) < 1.0 / 65536;
            break;
        case SANE_TYPE_STRING:
            same = current.toString() == value.toString();
            break;
        default:
            break;
        }
        if (same) {
            if (info) *info = 0;
            return true;
        }
    }
    // The buffer holds at least one word even if the descriptor's size is smaller, plus a zero
    // byte.
    std::vector<char> buffer(static_cast<size_t>(std::max<SANE_Int>(d->size, sizeof(SANE_Word))) + 1, 0);
    SANE_Word w = 0;
    switch (d->type) {
    case SANE_TYPE_BOOL:
        w = value.toBool() ? SANE_TRUE : SANE_FALSE;
        std::memcpy(buffer.data(), &w, sizeof w);
        break;
    case SANE_TYPE_INT:
        // The double is rounded to the nearest int, so 150.5 becomes 151.
        w = static_cast<SANE_Word>(std::lround(value.toDouble()));
        std::memcpy(buffer.data(), &w, sizeof w);
        break;
    case SANE_TYPE_FIXED:
        w = SANE_FIX(value.toDouble());
        std::memcpy(buffer.data(), &w, sizeof w);
        break;
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toString().toUtf8();
        // The option size includes the terminating zero, so a size of 32 allows at most 31 bytes
        // of UTF-8.
        if (text.size() >= d->size) {
            if (error) *error = name + QStringLiteral(": the text is too long");
            return false;
        }
        std::memcpy(buffer.data(), text.constData(), static_cast<size_t>(text.size()));
        break;
    }
    default:
        if (error) *error = name + QStringLiteral(": the option holds no value");
        return false;
    }
    SANE_Int got = 0;
    const SANE_Status st = sane_control_option(H(handle_), i, SANE_ACTION_SET_VALUE, buffer.data(), &got);
    // info is written even when the set fails.
    if (info) *info = got;
    if (st != SANE_STATUS_GOOD) {
        if (error) *error = name + QStringLiteral(": ") + SaneStatusText(st);
        return false;
    }
    return true;
}

// Buttons are set with no value buffer. A missing option is the only case checked before the call.
bool SaneDevice::Press(const QString& name, QString* error) {
    const int i = FindOption(H(handle_), name);
    if (i < 0) {
        if (error) *error = name + QStringLiteral(": the scanner has no such option");
        return false;
    }
    const SANE_Status st = sane_control_option(H(handle_), i, SANE_ACTION_SET_VALUE, nullptr, nullptr);
    if (st != SANE_STATUS_GOOD && error) *error = name + QStringLiteral(": ") + SaneStatusText(st);
    return st == SANE_STATUS_GOOD;
}

// Returns the raw SANE status as an int, which callers compare with SANE_STATUS_* values.
int SaneDevice::Start() {
    return sane_start(H(handle_));
}

// Copies the layout of the next frame. Grey also covers every format not mapped here. On failure,
// the status is returned and frame is left untouched.
int SaneDevice::Parameters(ScanFrame* frame) {
    SANE_Parameters p{};
    const SANE_Status st = sane_get_parameters(H(handle_), &p);
    if (st != SANE_STATUS_GOOD) return st;
    switch (p.format) {
    case SANE_FRAME_RGB:
        frame->kind = ScanFrame::Kind::Rgb;
        break;
    case SANE_FRAME_RED:
        frame->kind = ScanFrame::Kind::Red;
        break;
    case SANE_FRAME_GREEN:
        frame->kind = ScanFrame::Kind::Green;
        break;
    case SANE_FRAME_BLUE:
        frame->kind = ScanFrame::Kind::Blue;
        break;
    default:
        frame->kind = ScanFrame::Kind::Grey;
        break;
    }
    frame->lastFrame = p.last_frame != SANE_FALSE;
    frame->bytesPerLine = p.bytes_per_line;
    frame->pixelsPerLine = p.pixels_per_line;
    frame->lines = p.lines;
    frame->depth = p.depth;
    return SANE_STATUS_GOOD;
}

// length is written on every return, together with the status.
int SaneDevice::Read(std::uint8_t* buffer, int max, int* length) {
    SANE_Int n = 0;
    const SANE_Status st = sane_read(H(handle_), buffer, max, &n);
    *length = n;
    return st;
}

void SaneDevice::Cancel() {
    sane_cancel(H(handle_));
}

// Sets up the device in a fixed order and returns the resolution the device actually took. Only a
// failure to set the mode or the source stops it, with error set and nullopt returned. Depth,
// duplex, resolution, area and extra option failures are logged or passed over.
std::optional<double> ApplyScanSettings(SaneDevice& device, const ScanRequest& request,
                                        const ScanObserver& observer, bool* feeder, QString* error,
                                        bool logClamp) {
    const auto log = [&observer](const QString& line) {
        if (observer.log) observer.log(line);
    };
    QString problem;
    // Mode and depth first: they decide which other options the device has.
    if (const auto mode = device.Option(QStringLiteral(SANE_NAME_SCAN_MODE)); mode && mode->settable) {
        // Depths are offered only while the bit-depth option is active. ChooseMode picks from the
        // device's modes with the requested output bits.
        std::vector<double> depths;
        if (const auto depth = device.Option(QStringLiteral(SANE_NAME_BIT_DEPTH)); depth && depth->active)
            depths = depth->constraint.words;
        const ModeChoice choice = ChooseMode(mode->constraint.strings, depths, request.outputBits);
        if (!choice.mode.isEmpty() &&
            !device.Set(QStringLiteral(SANE_NAME_SCAN_MODE), choice.mode, &problem)) {
            *error = problem;
            return std::nullopt;
        }
        // Bit depth is looked up again after the mode is set because the mode can add or remove
        // it.
        if (choice.depth > 0 && device.Option(QStringLiteral(SANE_NAME_BIT_DEPTH)) &&
            !device.Set(QStringLiteral(SANE_NAME_BIT_DEPTH), choice.depth, &problem))
            log(QStringLiteral("Scanner: ") + problem);
    }
    // Where the paper comes from.
    const auto source = device.Option(QStringLiteral(SANE_NAME_SCAN_SOURCE));
    const auto duplexOption = device.Option(QStringLiteral("duplex"));
    // A duplex option counts only when it is a settable boolean.
    const bool hasDuplex =
        duplexOption && duplexOption->type == SaneOptionInfo::Type::Bool && duplexOption->settable;
    const SourceChoice where =
        ChooseSource(source && source->settable ? source->constraint.strings : QStringList{},
                     request.useFeeder, request.duplex, hasDuplex);
    if (!where.source.isEmpty() &&
        !device.Set(QStringLiteral(SANE_NAME_SCAN_SOURCE), where.source, &problem)) {
        *error = problem;
        return std::nullopt;
    }
    if (hasDuplex) device.Set(QStringLiteral("duplex"), where.duplex, &problem);
    if (request.useFeeder && !where.feeder)
        log(QStringLiteral("Scanner: no document feeder; scanning one page"));
    *feeder = where.feeder;

    // A request without a resolution uses 300. The value is snapped to what the option allows and
    // then read back, so the area below uses what the device took.
    double resolution = request.resolution > 0 ? request.resolution : 300;
    if (const auto res = device.Option(QStringLiteral(SANE_NAME_SCAN_RESOLUTION)); res && res->settable) {
        device.Set(QStringLiteral(SANE_NAME_SCAN_RESOLUTION), NearestAllowed(resolution, res->constraint),
                   &problem);
        if (const auto back = device.Option(QStringLiteral(SANE_NAME_SCAN_RESOLUTION));
            back && back->value.isValid())
            resolution = back->value.toDouble();
    }

    const auto brX = device.Option(QStringLiteral(SANE_NAME_SCAN_BR_X));
    const auto brY = device.Option(QStringLiteral(SANE_NAME_SCAN_BR_Y));
    if (brX && brY && brX->settable && brY->settable) {
        // The area is planned in pixels when the bottom-right x option uses pixel units, which
        // needs the resolution found above. Otherwise it is planned in millimetres.
        const ScanArea area = PlanScanArea(request.widthMm, request.heightMm, brX->unit == SANE_UNIT_PIXEL,
                                           resolution, brX->constraint, brY->constraint);
        device.Set(QStringLiteral(SANE_NAME_SCAN_TL_X), area.tlX, &problem);
        device.Set(QStringLiteral(SANE_NAME_SCAN_TL_Y), area.tlY, &problem);
        device.Set(QStringLiteral(SANE_NAME_SCAN_BR_X), area.brX, &problem);
        device.Set(QStringLiteral(SANE_NAME_SCAN_BR_Y), area.brY, &problem);
        // clamped means the page did not fit. The message shows the size actually set, in the
        // option's unit.
        if (area.clamped && logClamp)
            log(QStringLiteral(
                    "Scanner %1: the page (%2 x %3 mm) is larger than the scan area; scanning %4 x %5 %6")
                    .arg(device.Name())
                    .arg(request.widthMm, 0, 'f', 1)
                    .arg(request.heightMm, 0, 'f', 1)
                    .arg(area.brX - area.tlX, 0, 'f', 1)
                    .arg(area.brY - area.tlY, 0, 'f', 1)
                    .arg(brX->unit == SANE_UNIT_PIXEL ? QStringLiteral("pixels") : QStringLiteral("mm")));
    }
    // Extra options from the request go last, so they override anything set above. Each failure is
    // logged and skipped.
    for (const auto& [name, value] : request.options)
        if (!device.Set(name, value, &problem)) log(QStringLiteral("Scanner: ") + problem);
    // The dialog's options may have changed the resolution.
    if (const auto back = device.Option(QStringLiteral(SANE_NAME_SCAN_RESOLUTION));
        back && back->value.isValid())
        resolution = back->value.toDouble();
    return resolution;
}

// Scans pages until the feeder runs out, the user cancels or something fails. Each page may take
// several frames (three-pass scanners send red, green and blue separately), and each frame is read
// in chunks into the writer.
ScanResult RunScanBatch(SaneDevice& device, const ScanRequest& request, const ScanObserver& observer,
                        bool logClamp) {
    ScanResult result;
    result.device = device.Name();
    result.outputBits = request.outputBits;
    // Without a cancelled callback, the batch is never cancelled from outside.
    const auto cancelled = [&observer] { return observer.cancelled && observer.cancelled(); };

    bool feeder = false;
    QString error;
    const std::optional<double> resolution =
        ApplyScanSettings(device, request, observer, &feeder, &error, logClamp);
    if (!resolution) {
        result.error = error;
        return result;
    }
    result.resolution = *resolution;
    result.feeder = feeder;

    BatchTiffWriter writer;
    // The scanner's data is read straight into the writer's queue, up to this much at a time.
    constexpr std::size_t kMostRead = 64 * 1024;
    // Drops a half-written page, cancels the device, closes the writer and removes the work file
    // when no page was kept. A close failure turns Complete into Failed but never replaces an
    // error already set.
    const auto end = [&](ScanResult::Outcome outcome) {
        writer.AbortPage();
        device.Cancel(); // ends the batch in the device
        if (writer.Pages() > 0 && observer.saving) observer.saving(writer.Pages());
        if (!writer.Close() && result.error.isEmpty()) {
            result.error = writer.Error();
            if (outcome == ScanResult::Outcome::Complete) outcome = ScanResult::Outcome::Failed;
        }
        result.pages = writer.Pages();
        if (result.pages == 0) QFile::remove(request.workFile);
        result.outcome = outcome;
        return result;
    };
    // failWith keeps the raw SANE status and its text before ending as Failed.
    const auto failWith = [&](int status) {
        result.status = status;
        result.error = SaneStatusText(status);
        return end(ScanResult::Outcome::Failed);
    };

    bool opened = false;
    for (;;) {
        // betweenPages runs before each page after the first, with the count of pages written so
        // far.
        if (writer.Pages() > 0 && observer.betweenPages) observer.betweenPages(device, writer.Pages());
        if (cancelled()) return end(ScanResult::Outcome::Cancelled);
        int st = device.Start();
        // Running out of paper ends the batch: NoDocuments if no page was written yet, Complete
        // otherwise.
        if (st == SANE_STATUS_NO_DOCS)
            return end(writer.Pages() == 0 ? ScanResult::Outcome::NoDocuments
                                           : ScanResult::Outcome::Complete);
        if (st == SANE_STATUS_CANCELLED) return end(ScanResult::Outcome::Cancelled);
        if (st != SANE_STATUS_GOOD) return failWith(st);
        // The writer is opened once, after the first successful Start, with the device's
        // resolution on both axes.
        if (!opened) {
            if (!writer.Open(request.workFile, request.outputBits, result.resolution, result.resolution,
                             request.compression, request.threading)) {
                result.error = writer.Error();
                return end(ScanResult::Outcome::Failed);
            }
            opened = true;
        }
        const int page = writer.Pages() + 1;
        if (observer.pageStarted) observer.pageStarted(page);
        for (int frameNo = 0;; ++frameNo) {
            if (frameNo > 0) {
                st = device.Start(); // the next frame of a three-pass page
                if (st != SANE_STATUS_GOOD) return failWith(st);
            }
            ScanFrame frame;
            st = device.Parameters(&frame);
            if (st != SANE_STATUS_GOOD) return failWith(st);
            if (!writer.BeginFrame(frame)) {
                result.error = writer.Error();
                return end(ScanResult::Outcome::Failed);
            }
            // total is -1 when the device does not know the line count in advance, and progress is
            // then reported as -1.
            const long long total = frame.lines > 0 ? (long long)frame.lines * frame.bytesPerLine : -1;
            long long done = 0;
            // -2 matches no percent, so the first chunk is always reported. Later chunks are
            // reported only when the percent changes. For example, 3300 lines of 2550 bytes make
            // 8415000 bytes, so 841500 bytes read gives 10.
            int lastPercent = -2;
            for (;;) {
                if (cancelled()) return end(ScanResult::Outcome::Cancelled);
                std::size_t room = 0;
                std::uint8_t* space = writer.Space(&room);
                if (!space) {
                    result.error = writer.Error();
                    return end(ScanResult::Outcome::Failed);
                }
                int n = 0;
                // Each read asks for no more than the writer's free room and no more than
                // kMostRead bytes.
                st = device.Read(space, static_cast<int>(std::min(room, kMostRead)), &n);
                // EOF ends the frame, not the batch.
                if (st == SANE_STATUS_EOF) break;
                if (st == SANE_STATUS_CANCELLED) return end(ScanResult::Outcome::Cancelled);
                if (st != SANE_STATUS_GOOD) return failWith(st);
                if (n > 0 && !writer.Commit(static_cast<std::size_t>(n))) {
                    result.error = writer.Error();
                    return end(ScanResult::Outcome::Failed);
                }
                done += n;
                const int percent = total > 0 ? int(std::min<long long>(100, done * 100 / total)) : -1;
                if (observer.progress && percent != lastPercent) observer.progress(page, percent);
                lastPercent = percent;
            }
            // lastFrame comes from the parameters read before the data.
            const bool last = frame.lastFrame;
            if (!writer.EndFrame()) {
                result.error = writer.Error();
                return end(ScanResult::Outcome::Failed);
            }
            if (last) break;
        }
        if (observer.pageScanned) observer.pageScanned(writer.Pages());
        // Without a feeder, one page is the whole batch.
        if (!feeder) return end(ScanResult::Outcome::Complete);
    }
}

} // namespace pv
