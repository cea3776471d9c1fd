#pragma once
// The scan batch file as the scanning thread fills it. By default the pages are encoded
// and written on a thread of the writer's own (the encoder thread), so that compressing
// a page overlaps with reading the next lines from the scanner: the scanning thread reads
// the scanner's data straight into the pieces of a bounded queue (a few MiB: a slow disk
// holds the scanner back instead of filling memory; Space and Commit, no copy on the
// way) and goes back to the scanner. The serial form does every step on the calling
// thread.
//
// Either way the file holds every finished page and nothing else: a page in progress when
// the batch is cancelled or fails is dropped, the pages finished before it are kept. An
// error of the encoder (a page it cannot take, a write that fails) is answered by the
// next call from the scanning thread, and at the latest by Close.
#include "BatchTiffEncoder.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pv {

class BatchTiffWriter {
public:
    enum class Threading {
        EncoderThread, // encoding overlaps with scanning
        Serial,        // everything on the calling thread
    };

    BatchTiffWriter() = default;
    ~BatchTiffWriter();
    BatchTiffWriter(const BatchTiffWriter&) = delete;
    BatchTiffWriter& operator=(const BatchTiffWriter&) = delete;

    // Creates (or empties) `path`. Pages are written at `outputBits` (1, 4, 8 or 24) with
    // `dpi` in their resolution tags.
    bool Open(const QString& path, int outputBits, double xDpi, double yDpi,
              BatchCompression compression = BatchCompression::Standard,
              Threading threading = Threading::EncoderThread);
    // Starts a frame: a page's only frame, or one of its three.
    bool BeginFrame(const ScanFrame& frame);
    // Data of the current frame, in any pieces.
    bool Write(const std::uint8_t* data, std::size_t size);
    // The same without a copy: room for up to `*room` bytes of the current frame, which
    // the caller fills (the scanner reads into it) and hands over with Commit(size), size
    // at most *room. Null when the writer has failed.
    std::uint8_t* Space(std::size_t* room);
    bool Commit(std::size_t size);
    // The frame has ended; after its last frame the page is finished.
    bool EndFrame();
    // Drops the page in progress.
    void AbortPage();
    // Ends the file (a page in progress is dropped), waits for the encoder and flushes the
    // file to disk. False when the file failed at any point since Open.
    bool Close();

    // Pages finished so far; after Close, the pages the file holds.
    int Pages() const;
    bool InPage() const { return inPage_; }
    QString Error() const;

private:
    using Buffer = std::unique_ptr<std::uint8_t[]>;
    struct Step {
        enum class Kind { Begin, Data, End, Abort, Finish };
        Kind kind = Kind::Data;
        ScanFrame frame;
        Buffer data; // a piece of kPiece bytes, `size` of them used
        std::size_t size = 0;
    };
    bool Hand(Step step);
    bool HandPending();
    bool Apply(Step& step);
    void RunEncoder();
    bool Threaded() const { return thread_.joinable(); }

    BatchTiffEncoder encoder_;
    int pages_ = 0; // pages handed to the encoder thread
    bool inPage_ = false;
    bool lastFrame_ = true;
    // Data not yet queued: a piece being filled (encoder thread), or the buffer the serial
    // form reads into.
    Buffer pending_;
    std::size_t pendingSize_ = 0;

    // Shared with the encoder thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> queue_;
    std::size_t queuedBytes_ = 0;
    std::vector<Buffer> spare_; // used pieces, for the next data
    std::atomic<bool> failed_{false};
    QString error_;
    std::thread thread_;
};

} // namespace pv
