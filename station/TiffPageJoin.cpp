/*
 * Joins pages of in-memory TIFF files into one multi-page TIFF on disk without re-encoding.
 * libtiff reads each source from a QByteArray through read-only client procedures. Each page's
 * layout tags and raw compressed strips are copied into a partial file, which is then synced,
 * renamed over the target and followed by a sync of the folder. PageNeedsNoConversion checks
 * whether a page is already a whole, single-bit, CCITT Group 4 white-is-zero image with an inch
 * resolution. Such a page can be copied raw instead of converted.
 */
#include "TiffPageJoin.h"

#include "AtomicFile.h"
#include "PageLimits.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pv {

namespace {

// A TIFF in memory, read through libtiff's client procedures.
struct MemoryTiff {
    // The byte array is not owned and must outlive any handle opened on it.
    const QByteArray* data = nullptr;
    toff_t position = 0;
};

// Reads are clamped to the bytes left. Example: length 100, position 90 and size 20 copy 10 bytes
// and move the position to 100.
tmsize_t MemRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* m = static_cast<MemoryTiff*>(handle);
    const toff_t length = static_cast<toff_t>(m->data->size());
    if (size < 0 || m->position >= length) return 0;
    const tmsize_t n =
        static_cast<tmsize_t>(std::min<toff_t>(static_cast<toff_t>(size), length - m->position));
    std::memcpy(buffer, m->data->constData() + m->position, static_cast<std::size_t>(n));
    m->position += static_cast<toff_t>(n);
    return n;
}
// Every write fails, so a handle opened on memory is read-only.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
// The offset is added to the start, the current position or the end; a position past the end makes
// later reads return 0.
toff_t MemSeek(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<MemoryTiff*>(handle);
    const toff_t length = static_cast<toff_t>(m->data->size());
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = m->position;
    else if (whence == SEEK_END)
        base = length;
    m->position = base + offset;
    return m->position;
}
int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t handle) {
    return static_cast<toff_t>(static_cast<MemoryTiff*>(handle)->data->size());
}
// Returning 0 reports that mapping is unavailable, so libtiff reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) {
    return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tif) const {
        if (tif) TIFFClose(tif);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The non-zero return tells libtiff the message was handled, keeping its default handlers from
// printing it.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}
// Each warning adds one to the int passed as user data.
int CountingHandler(TIFF*, void* user, const char*, const char*, va_list) {
    ++*static_cast<int*>(user);
    return 1;
}

// Opens a TIFF held in memory for reading. Errors and warnings are not printed; warnings
// are counted in `warnings` when given (the imaging library takes any warning while a strip
// is decoded for damaged data).
TiffHandle OpenMemoryTiff(MemoryTiff& memory, int* warnings) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    // No single allocation libtiff makes for this file may exceed the page limit's decoded size.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(pagelimits::kMaxDecodedBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietHandler, nullptr);
    if (warnings)
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), CountingHandler, warnings);
    else
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietHandler, nullptr);
    // Mode "r" reads, and "m" turns off memory mapping.
    return TiffHandle(TIFFClientOpenExt("page", "rm", &memory, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                        MemMap, MemUnmap, options.get()));
}

// A tag absent from the input is left unset in the output.
template <typename T> void CopyField(TIFF* in, TIFF* out, ttag_t tag) {
    T value{};
    if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
}

// Copies one page: its layout tags and its compressed strips.
bool CopyPage(TIFF* in, TIFF* out, int number, int count, QString* error) {
    // Tiled pages and JPEG-compressed pages are refused. The error names the 1-based page number.
    if (TIFFIsTiled(in)) {
        *error = QStringLiteral("page %1 is tiled").arg(number + 1);
        return false;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG) {
        *error = QStringLiteral("page %1 is JPEG compressed").arg(number + 1);
        return false;
    }
    CopyField<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
    CopyField<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
    CopyField<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
    CopyField<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
    CopyField<uint16_t>(in, out, TIFFTAG_COMPRESSION);
    CopyField<uint16_t>(in, out, TIFFTAG_PHOTOMETRIC);
    CopyField<uint16_t>(in, out, TIFFTAG_FILLORDER);
    CopyField<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
    CopyField<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
    CopyField<float>(in, out, TIFFTAG_XRESOLUTION);
    CopyField<float>(in, out, TIFFTAG_YRESOLUTION);
    CopyField<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
    CopyField<uint16_t>(in, out, TIFFTAG_ORIENTATION);
    CopyField<uint16_t>(in, out, TIFFTAG_SAMPLEFORMAT);
    // The predictor is copied only for the compressions that use one.
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
        compression == COMPRESSION_DEFLATE)
        CopyField<uint16_t>(in, out, TIFFTAG_PREDICTOR);
    if (compression == COMPRESSION_CCITTFAX3) CopyField<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
    if (compression == COMPRESSION_CCITTFAX4) CopyField<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
    uint16_t photometric = 0;
    // The colour map is copied only for palette images.
    if (TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
    }
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes))
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extraTypes);
    // Every output page is marked as one page of a document, with a 0-based number. Example: the
    // third of five pages gets 2 and 5.
    TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(out, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(number), static_cast<uint16_t>(count));

    const uint32_t strips = TIFFNumberOfStrips(in);
    uint64_t* byteCounts = nullptr;
    // Strip sizes are required, since strips are copied raw.
    if (!TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &byteCounts) || byteCounts == nullptr) {
        *error = QStringLiteral("page %1 has no strip sizes").arg(number + 1);
        return false;
    }
    std::vector<unsigned char> buffer;
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint64_t size = byteCounts[strip];
        // A strip larger than tmsize_t can hold is refused before the buffer is sized.
        if (size > static_cast<uint64_t>(std::numeric_limits<tmsize_t>::max())) {
            *error = QStringLiteral("page %1 has a strip too large").arg(number + 1);
            return false;
        }
        buffer.resize(static_cast<std::size_t>(size));
        // An empty strip is written with nothing read.
        const tmsize_t read =
            size == 0 ? 0 : TIFFReadRawStrip(in, strip, buffer.data(), static_cast<tmsize_t>(size));
        // A short read counts as a failure.
        if (read < 0 || static_cast<uint64_t>(read) != size) {
            *error = QStringLiteral("page %1 cannot be read").arg(number + 1);
            return false;
        }
        if (TIFFWriteRawStrip(out, strip, buffer.data(), read) < 0) {
            *error = QStringLiteral("page %1 cannot be written").arg(number + 1);
            return false;
        }
    }
    // Writing the directory closes this page, so the next page's tags start a new one.
    if (!TIFFWriteDirectory(out)) {
        *error = QStringLiteral("page %1 cannot be written").arg(number + 1);
        return false;
    }
    return true;
}

} // namespace

bool WriteJoinedTiff(const QString& path, const std::vector<JoinedPage>& pages, QString* error) {
    QString why;
    if (pages.empty()) {
        if (error) *error = QStringLiteral("no page to write");
        return false;
    }
    // Pages go to a partial file that replaces the target only after a full write and sync. On one
    // POSIX file system the rename swaps the target whole.
    const QString partial = PartialFileName(path);
    const QByteArray partialName = QFile::encodeName(partial);
    bool ok = true;
    {
        // The block closes the output handle, and with it the file, before SyncFile runs.
        TiffHandle out(TIFFOpen(partialName.constData(), "w"));
        // A failed open leaves ok false, so the loop does not run.
        if (!out) {
            why = QStringLiteral("%1 cannot be created").arg(partial);
            ok = false;
        }
        const int count = static_cast<int>(pages.size());
        // Consecutive pages of one image are read through one handle.
        MemoryTiff memory;
        TiffHandle in;
        for (int i = 0; ok && i < count; ++i) {
            const JoinedPage& page = pages[static_cast<std::size_t>(i)];
            // The source handle is reused while the next page comes from the same byte array.
            // Example: pages A0, A1, B0 open A once and B once.
            if (!in || memory.data != page.file) {
                in.reset();
                memory = MemoryTiff{page.file, 0};
                // A null file leaves the handle empty, and the check below reports it.
                if (page.file) in = OpenMemoryTiff(memory, nullptr);
            }
            // A negative page or a missing directory is reported with the 1-based position in the
            // output.
            if (!in || page.page < 0 || !TIFFSetDirectory(in.get(), static_cast<tdir_t>(page.page))) {
                why = QStringLiteral("page %1 is not a TIFF image").arg(i + 1);
                ok = false;
                break;
            }
            ok = CopyPage(in.get(), out.get(), i, count, &why);
        }
    }
    // The partial file is synced before the rename, so the target is never replaced by unflushed
    // data.
    if (ok && !SyncFile(partial)) {
        why = QStringLiteral("%1 cannot be flushed").arg(partial);
        ok = false;
    }
    // The rename message includes the system error text from errno.
    if (ok && std::rename(partialName.constData(), QFile::encodeName(path).constData()) != 0) {
        why = QStringLiteral("%1 cannot be renamed to %2: %3")
                  .arg(partial, path, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    // On any failure the partial file is removed. The reason is passed back only when error is
    // given.
    if (!ok) {
        ::unlink(partialName.constData());
        if (error) *error = why;
        return false;
    }
    // The folder is synced so the rename itself is recorded; its result does not change the return
    // value.
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

// Joins the first page of each byte array, in the given order.
bool WriteJoinedTiff(const QString& path, const std::vector<QByteArray>& pages, QString* error) {
    std::vector<JoinedPage> joined;
    joined.reserve(pages.size());
    for (const QByteArray& page : pages)
        joined.push_back(JoinedPage{&page, 0});
    return WriteJoinedTiff(path, joined, error);
}

// Any doubt answers false, so only pages that fully match are copied raw.
bool PageNeedsNoConversion(const QByteArray& file, int page) {
    if (page < 0) return false;
    MemoryTiff memory{&file, 0};
    int warnings = 0;
    const TiffHandle in = OpenMemoryTiff(memory, &warnings);
    // Returns false when the bytes do not open as a TIFF or the page does not exist.
    if (!in || !TIFFSetDirectory(in.get(), static_cast<tdir_t>(page))) return false;
    TIFF* t = in.get();
    if (TIFFIsTiled(t)) return false;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
        return false;
    // The page must pass the same size limits as a 1-bit image.
    if (pagelimits::CheckPageSize(width, height, 1) != pagelimits::PageSize::Acceptable) return false;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = 0;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t g4Options = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    // Photometric must be present explicitly and be white-is-zero. The defaulted tags must also
    // match 1 bit, 1 sample, Group 4, MSB-first fill and top-left orientation.
    if (bits != 1 || samples != 1 || compression != COMPRESSION_CCITTFAX4 ||
        !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_MINISWHITE ||
        fillOrder != FILLORDER_MSB2LSB || orientation != ORIENTATION_TOPLEFT)
        return false;
    // Absent Group 4 options are accepted, and present ones must be 0.
    if (TIFFGetField(t, TIFFTAG_GROUP4OPTIONS, &g4Options) && g4Options != 0) return false;
    // The library writes a resolution in dots per inch, and none when either is unknown.
    float xres = 0;
    float yres = 0;
    const bool hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) != 0;
    const bool hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) != 0;
    if (hasX || hasY) {
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Either resolution requires both, in inches, each greater than 0 and at most 1e6.
        const auto usable = [](float value) { return value > 0 && value <= 1e6f; };
        if (!hasX || !hasY || unit != RESUNIT_INCH || !usable(xres) || !usable(yres)) return false;
    }
    // Every row must decode whole: damaged data is refused as the conversion would refuse it.
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The clamp keeps rows per strip between 1 and the height. Example: height 3300 with 128 rows
    // per strip needs (3299 / 128) + 1 = 26 strips.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    const uint32_t needed = (height - 1) / rowsPerStrip + 1;
    if (TIFFNumberOfStrips(t) < needed) return false;
    const auto rowBytes = static_cast<tmsize_t>(pagelimits::RowBytes(width, 1));
    // The decoded row size must equal the 1-bit row size of the width.
    if (TIFFScanlineSize64(t) != static_cast<uint64_t>(rowBytes)) return false;
    std::vector<unsigned char> strip(static_cast<std::size_t>(rowBytes) * rowsPerStrip);
    for (uint32_t s = 0; s < needed; ++s) {
        // The last strip holds the remaining rows. Example: 3300 - 25 × 128 = 100 rows.
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, height - s * rowsPerStrip);
        const tmsize_t size = rowBytes * static_cast<tmsize_t>(rows);
        warnings = 0;
        // Warnings are reset per strip, and a short decode or any warning refuses the page.
        if (TIFFReadEncodedStrip(t, s, strip.data(), size) != size || warnings != 0) return false;
    }
    return true;
}

} // namespace pv
