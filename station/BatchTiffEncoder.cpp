#include "BatchTiffEncoder.h"

#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

// libtiff's input and output go through the writer, so that what belongs to an abandoned
// page can be kept out of the file.
struct BatchTiffIo {
    static tmsize_t Read(thandle_t h, void* buf, tmsize_t size) {
        const auto* w = static_cast<BatchTiffEncoder*>(h);
        return ::read(w->fd_, buf, static_cast<size_t>(size));
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t size) {
        auto* w = static_cast<BatchTiffEncoder*>(h);
        if (w->discard_) return size;
        const auto* p = static_cast<const char*>(buf);
        tmsize_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(w->fd_, p + done, static_cast<size_t>(size - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            done += n;
        }
        return done;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence) {
        const auto* w = static_cast<BatchTiffEncoder*>(h);
        return static_cast<toff_t>(::lseek(w->fd_, static_cast<off_t>(off), whence));
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) {
        const auto* w = static_cast<BatchTiffEncoder*>(h);
        struct stat st {};
        return ::fstat(w->fd_, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
    }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
};

namespace {

inline std::uint8_t Sample8(const std::uint8_t* line, int index, int depth) {
    if (depth == 16) {
        std::uint16_t v;
        std::memcpy(&v, line + 2 * index, 2); // the machine's byte order
        return static_cast<std::uint8_t>(v >> 8);
    }
    if (depth == 1) return (line[index >> 3] >> (7 - (index & 7))) & 1 ? 255 : 0;
    return line[index];
}

// libtiff's output buffer: the size of the uncompressed strips, so that a strip goes to
// the file in one write.
constexpr std::size_t kRawBuffer = 256 * 1024;

inline std::uint8_t Luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

} // namespace

BatchTiffEncoder::~BatchTiffEncoder() {
    Close();
}

bool BatchTiffEncoder::Fail(const QString& text) {
    if (error_.isEmpty()) error_ = text;
    return false;
}

bool BatchTiffEncoder::Open(const QString& path, int outputBits, double xDpi, double yDpi,
                            BatchCompression compression) {
    Close();
    error_.clear();
    path_ = path;
    outputBits_ = outputBits == 4 || outputBits == 8 || outputBits == 24 ? outputBits : 1;
    xDpi_ = xDpi > 0 ? xDpi : 300;
    yDpi_ = yDpi > 0 ? yDpi : 300;
    compression_ = compression;
    pages_ = 0;
    inPage_ = false;
    discard_ = false;
    const QByteArray name = QFile::encodeName(path);
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return Fail(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    tif_ =
        TIFFClientOpen(name.constData(), "w", this, BatchTiffIo::Read, BatchTiffIo::Write, BatchTiffIo::Seek,
                       BatchTiffIo::Close, BatchTiffIo::Size, BatchTiffIo::Map, BatchTiffIo::Unmap);
    if (!tif_) {
        ::close(fd_);
        fd_ = -1;
        return Fail(path + QStringLiteral(": the TIFF file could not be started"));
    }
    committedSize_ = static_cast<long long>(BatchTiffIo::Size(this));
    if (raw_.size() != kRawBuffer) raw_.resize(kRawBuffer);
    return true;
}

bool BatchTiffEncoder::StartPage(int width, int lines) {
    pageWidth_ = width;
    declaredLines_ = lines;
    rowsWritten_ = 0;
    const int samples = outputBits_ == 24 ? 3 : 1;
    const int bits = outputBits_ == 24 ? 8 : outputBits_;
    TIFFSetField(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    if (lines > 0) TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(lines));
    TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
    TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samples));
    TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC,
                 outputBits_ == 1    ? PHOTOMETRIC_MINISWHITE
                 : outputBits_ == 24 ? PHOTOMETRIC_RGB
                                     : PHOTOMETRIC_MINISBLACK);
    uint16_t scheme = COMPRESSION_NONE;
    if (compression_ == BatchCompression::Standard)
        scheme = outputBits_ == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
    TIFFSetField(tif_, TIFFTAG_COMPRESSION, scheme);
    if (scheme == COMPRESSION_LZW && outputBits_ >= 8)
        TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif_, TIFFTAG_XRESOLUTION, static_cast<float>(xDpi_));
    TIFFSetField(tif_, TIFFTAG_YRESOLUTION, static_cast<float>(yDpi_));
    TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif_, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pages_), static_cast<uint16_t>(0));
    // Group 4 pages are one strip (what fax readers expect); the others in strips of
    // about 256 KiB: only a strip is held in memory, and the file is written in few large
    // pieces (libtiff's default of 8 KiB strips costs a seek and a write every line or two).
    const tmsize_t lineBytes = (static_cast<tmsize_t>(width) * bits * samples + 7) / 8;
    const uint32_t rowsPerStrip =
        scheme == COMPRESSION_CCITTFAX4
            ? UINT32_MAX
            : static_cast<uint32_t>(std::max<tmsize_t>(1, static_cast<tmsize_t>(kRawBuffer) / lineBytes));
    TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // libtiff's output buffer is ours, for the whole batch: left to itself, libtiff
    // allocates one of a strip's size for every page and frees it when the page is
    // written, and at these sizes every allocation is a fresh mapping whose pages the
    // kernel faults in and zeroes, page after page. The encoders flush it whenever it is
    // full, so its size only sets how large the writes are.
    if (!TIFFWriteBufferSetup(tif_, raw_.data(), static_cast<tmsize_t>(raw_.size())))
        return Fail(path_ + QStringLiteral(": the page could not be started"));
    outLine_.assign(static_cast<size_t>(lineBytes), 0);
    inPage_ = true;
    return true;
}

bool BatchTiffEncoder::BeginFrame(const ScanFrame& frame) {
    if (!tif_ || discard_) return Fail(QStringLiteral("the batch file is not open"));
    if (frame.pixelsPerLine <= 0 || frame.bytesPerLine <= 0 || frame.depth <= 0 ||
        (frame.depth != 1 && frame.depth != 8 && frame.depth != 16))
        return Fail(
            QStringLiteral("the scanner describes a page this station cannot take (%1 pixels, %2 bytes "
                           "per line, %3 bits)")
                .arg(frame.pixelsPerLine)
                .arg(frame.bytesPerLine)
                .arg(frame.depth));
    const int samples = frame.kind == ScanFrame::Kind::Rgb ? 3 : 1;
    if (static_cast<long long>(frame.pixelsPerLine) * samples * frame.depth > 8LL * frame.bytesPerLine)
        return Fail(QStringLiteral("the scanner's lines are shorter than its pixels"));
    frame_ = frame;
    partial_.clear();
    partial_.reserve(static_cast<size_t>(frame.bytesPerLine));
    frameLines_ = 0;
    const bool plane = frame.kind == ScanFrame::Kind::Red || frame.kind == ScanFrame::Kind::Green ||
                       frame.kind == ScanFrame::Kind::Blue;
    if (!inPage_) {
        if (plane)
            for (auto& p : planes_)
                p.clear();
        else if (!StartPage(frame.pixelsPerLine, frame.lines))
            return false;
        if (plane) {
            pageWidth_ = frame.pixelsPerLine;
            inPage_ = true;
        }
    } else if (plane && frame.pixelsPerLine != pageWidth_) {
        return Fail(QStringLiteral("the three frames of a colour page differ in width"));
    }
    return true;
}

void BatchTiffEncoder::ConvertLine(const std::uint8_t* in, const ScanFrame& f, std::uint8_t* out) const {
    const int w = f.pixelsPerLine;
    const bool rgb = f.kind == ScanFrame::Kind::Rgb;
    if (outputBits_ == 1 && !rgb && f.depth == 1) {
        // SANE's 1 = black is the page's 1 = black: copy, clearing the bits past the width.
        const int bytes = (w + 7) / 8;
        std::memcpy(out, in, static_cast<size_t>(bytes));
        if (w % 8) out[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
        return;
    }
    const auto grey = [&](int x) -> std::uint8_t {
        if (!rgb) {
            const std::uint8_t v = Sample8(in, x, f.depth);
            return f.depth == 1 ? static_cast<std::uint8_t>(255 - v) : v; // 1-bit: 1 is black
        }
        return Luma(Sample8(in, 3 * x, f.depth), Sample8(in, 3 * x + 1, f.depth),
                    Sample8(in, 3 * x + 2, f.depth));
    };
    switch (outputBits_) {
    case 1:
        std::memset(out, 0, (static_cast<size_t>(w) + 7) / 8);
        for (int x = 0; x < w; ++x)
            if (grey(x) < 128) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        break;
    case 4:
        std::memset(out, 0, (static_cast<size_t>(w) + 1) / 2);
        for (int x = 0; x < w; ++x)
            out[x >> 1] |= static_cast<std::uint8_t>((grey(x) >> 4) << ((x & 1) ? 0 : 4));
        break;
    case 8:
        if (!rgb && f.depth == 8) {
            std::memcpy(out, in, static_cast<size_t>(w));
            break;
        }
        for (int x = 0; x < w; ++x)
            out[x] = grey(x);
        break;
    default: // 24
        if (rgb && f.depth == 8) {
            std::memcpy(out, in, static_cast<size_t>(w) * 3);
            break;
        }
        for (int x = 0; x < w; ++x) {
            if (rgb) {
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = Sample8(in, 3 * x + c, f.depth);
            } else {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = grey(x);
            }
        }
        break;
    }
}

bool BatchTiffEncoder::StoredAsIs(const std::uint8_t* line) const {
    // Uncompressed pages of the scanner's own layout go to libtiff from the scanner's data,
    // without a copy: grey and colour at 8 bits, and 1-bit lines whose bits past the width
    // are clear (SANE leaves them undefined).
    if (compression_ != BatchCompression::Uncompressed || (frame_.depth != 8 && frame_.depth != 1))
        return false;
    const bool rgb = frame_.kind == ScanFrame::Kind::Rgb;
    if (frame_.depth == 8) return outputBits_ == (rgb ? 24 : 8);
    if (outputBits_ != 1 || rgb) return false;
    const int w = frame_.pixelsPerLine;
    return w % 8 == 0 || (line[w / 8] & static_cast<std::uint8_t>(0xFF >> (w % 8))) == 0;
}

bool BatchTiffEncoder::EmitLine(const std::uint8_t* line) {
    switch (frame_.kind) {
    case ScanFrame::Kind::Red:
    case ScanFrame::Kind::Green:
    case ScanFrame::Kind::Blue: {
        auto& plane = planes_[static_cast<int>(frame_.kind) - static_cast<int>(ScanFrame::Kind::Red)];
        for (int x = 0; x < frame_.pixelsPerLine; ++x)
            plane.push_back(Sample8(line, x, frame_.depth));
        return true;
    }
    default:
        break;
    }
    const std::uint8_t* out = outLine_.data();
    if (StoredAsIs(line))
        out = line;
    else
        ConvertLine(line, frame_, outLine_.data());
    // libtiff's uncompressed encoder only copies the line (StoredAsIs holds for no other).
    if (TIFFWriteScanline(tif_, const_cast<std::uint8_t*>(out), static_cast<uint32_t>(rowsWritten_), 0) < 0)
        return Fail(path_ + QStringLiteral(": a line could not be written"));
    ++rowsWritten_;
    return true;
}

bool BatchTiffEncoder::Write(const std::uint8_t* data, std::size_t size) {
    if (!inPage_) return Fail(QStringLiteral("data outside a page"));
    const auto bpl = static_cast<size_t>(frame_.bytesPerLine);
    while (size > 0) {
        if (partial_.empty() && size >= bpl) {
            if (!EmitLine(data)) return false;
            ++frameLines_;
            data += bpl;
            size -= bpl;
            continue;
        }
        const size_t take = std::min(size, bpl - partial_.size());
        partial_.insert(partial_.end(), data, data + take);
        data += take;
        size -= take;
        if (partial_.size() == bpl) {
            if (!EmitLine(partial_.data())) return false;
            ++frameLines_;
            partial_.clear();
        }
    }
    return true;
}

bool BatchTiffEncoder::EndFrame() {
    if (!inPage_) return Fail(QStringLiteral("no page is being scanned"));
    partial_.clear(); // a trailing piece of a line is not a line
    if (!frame_.lastFrame) return true;
    const bool threePass = frame_.kind == ScanFrame::Kind::Red || frame_.kind == ScanFrame::Kind::Green ||
                           frame_.kind == ScanFrame::Kind::Blue;
    if (threePass) {
        const size_t w = static_cast<size_t>(pageWidth_);
        const size_t lines = std::min({planes_[0].size(), planes_[1].size(), planes_[2].size()}) / w;
        if (lines == 0) return Fail(QStringLiteral("the scanner sent an empty page"));
        if (!StartPage(pageWidth_, static_cast<int>(lines))) return false;
        ScanFrame joined = frame_;
        joined.kind = ScanFrame::Kind::Rgb;
        joined.depth = 8;
        joined.bytesPerLine = static_cast<int>(3 * w);
        frame_ = joined;
        std::vector<std::uint8_t> line(3 * w);
        for (size_t y = 0; y < lines; ++y) {
            for (size_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    line[3 * x + static_cast<size_t>(c)] = planes_[c][y * w + x];
            if (!EmitLine(line.data())) return false;
        }
        for (auto& p : planes_)
            std::vector<std::uint8_t>().swap(p);
    }
    if (rowsWritten_ == 0) return Fail(QStringLiteral("the scanner sent an empty page"));
    // Fewer lines than announced: the rest of the page is white.
    if (declaredLines_ > 0 && rowsWritten_ < declaredLines_) {
        const std::uint8_t white = outputBits_ == 1 ? 0x00 : 0xFF;
        std::fill(outLine_.begin(), outLine_.end(), white);
        while (rowsWritten_ < declaredLines_)
            if (TIFFWriteScanline(tif_, outLine_.data(), static_cast<uint32_t>(rowsWritten_++), 0) < 0)
                return Fail(path_ + QStringLiteral(": a line could not be written"));
    }
    return Commit();
}

bool BatchTiffEncoder::Commit() {
    if (!TIFFWriteDirectory(tif_)) return Fail(path_ + QStringLiteral(": the page could not be written"));
    inPage_ = false;
    ++pages_;
    committedSize_ = static_cast<long long>(BatchTiffIo::Size(this));
    // Let the disk take the finished page while the next one is scanned, so the flush at
    // Close waits for little more than the last page. Only a start: it does not wait.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

void BatchTiffEncoder::AbortPage() {
    if (!inPage_) return;
    // libtiff still holds the page's directory and a strip; they go nowhere, and what
    // reached the file already is cut off when the file is closed.
    discard_ = true;
    inPage_ = false;
}

bool BatchTiffEncoder::Close() {
    if (!tif_) return true;
    discard_ = true; // everything worth keeping has been committed
    TIFFClose(tif_);
    tif_ = nullptr;
    bool ok = true;
    if (::ftruncate(fd_, static_cast<off_t>(committedSize_)) != 0 || ::fsync(fd_) != 0) {
        Fail(path_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    ::close(fd_);
    fd_ = -1;
    inPage_ = false;
    return ok;
}

} // namespace pv
