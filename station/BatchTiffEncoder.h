#pragma once
// The scan batch as a multi-page TIFF, encoded and written on the calling thread as the
// scanner's data is handed to it (BatchTiffWriter puts it on a thread of its own): the
// data of one page goes into the file line by line (a three-pass page is joined in memory:
// one page at most), and each finished page is committed (its directory written and
// linked), so that the file always holds every page finished so far and nothing else. A
// page abandoned in the middle (cancel, scanner failure) is dropped.
//
// Input follows SANE's rules: a line may carry padding beyond its pixels
// (bytes_per_line), the line count may be unknown (-1: read to the end), 1-bit samples
// have 1 = black, 16-bit samples are in the machine's byte order and drop to 8 bits,
// a colour page may come as three frames (red, green, blue) to be joined. Pages are
// written at 1 (Group 4, 1 = black), 4 or 8 (grey) or 24 (RGB) bits, converted from
// whatever the device gives; LZW for all but 1-bit, or uncompressed on request.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct tiff;

namespace pv {

// One frame as the scanner describes it (SANE_Parameters without libsane).
struct ScanFrame {
    enum class Kind { Grey, Rgb, Red, Green, Blue };
    Kind kind = Kind::Grey;
    bool lastFrame = true;
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = -1; // -1: unknown until the frame ends
    int depth = 8;  // 1, 8 or 16 bits per sample
};

enum class BatchCompression {
    Standard,     // Group 4 for 1-bit pages, LZW for the others
    Uncompressed, // for comparisons
};

class BatchTiffEncoder {
public:
    BatchTiffEncoder() = default;
    ~BatchTiffEncoder();
    BatchTiffEncoder(const BatchTiffEncoder&) = delete;
    BatchTiffEncoder& operator=(const BatchTiffEncoder&) = delete;

    // Creates (or empties) `path`. Pages are written at `outputBits` (1, 4, 8 or 24) with
    // `dpi` in their resolution tags.
    bool Open(const QString& path, int outputBits, double xDpi, double yDpi,
              BatchCompression compression = BatchCompression::Standard);
    // Starts a frame: a page's only frame, or one of its three.
    bool BeginFrame(const ScanFrame& frame);
    // Data of the current frame, in any pieces.
    bool Write(const std::uint8_t* data, std::size_t size);
    // The frame has ended; after its last frame the page is committed.
    bool EndFrame();
    // Drops the page in progress.
    void AbortPage();
    // Ends the file (a page in progress is dropped) and flushes it to disk.
    bool Close();

    int Pages() const { return pages_; }
    bool InPage() const { return inPage_; }
    QString Error() const { return error_; }

private:
    bool StartPage(int width, int lines);
    bool EmitLine(const std::uint8_t* line);
    bool StoredAsIs(const std::uint8_t* line) const;
    void ConvertLine(const std::uint8_t* in, const ScanFrame& f, std::uint8_t* out) const;
    bool Fail(const QString& text);
    bool Commit();

    struct tiff* tif_ = nullptr;
    int fd_ = -1;
    QString path_;
    int outputBits_ = 1;
    double xDpi_ = 300, yDpi_ = 300;
    BatchCompression compression_ = BatchCompression::Standard;
    int pages_ = 0;
    bool inPage_ = false;
    bool discard_ = false; // writes after an abandoned page go nowhere
    long long committedSize_ = 0;
    ScanFrame frame_;
    std::vector<std::uint8_t> partial_; // a line not yet complete
    std::vector<std::uint8_t> outLine_;
    std::vector<std::uint8_t> raw_; // libtiff's output buffer, kept from page to page
    int pageWidth_ = 0;
    int declaredLines_ = -1;
    int rowsWritten_ = 0;
    int frameLines_ = 0;
    // A three-pass page: the planes (1 byte per pixel) until the last one has come.
    std::vector<std::uint8_t> planes_[3];
    QString error_;

    friend struct BatchTiffIo;
};

} // namespace pv
