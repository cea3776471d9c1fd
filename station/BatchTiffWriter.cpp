/*
 * Feeds a BatchTiffEncoder either directly on the calling thread or through a queue that an
 * encoder thread drains. Each call becomes a Step, and Hand queues it under mutex_. RunEncoder
 * pops the steps in order, applies them to the encoder and keeps used data buffers in spare_ for
 * reuse. Data is gathered into pieces of kPiece bytes through Space and Commit, and a partly
 * filled piece is queued before each Begin and End so the encoder sees everything in order. The
 * first failure sets failed_, which the later calls and Close report.
 */
#include "BatchTiffWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pv {

namespace {

// Data goes to the encoder in pieces of this size (fewer hand-overs than SANE's reads),
// and at most this much waits for it.
constexpr std::size_t kPiece = 256 * 1024;
// A data step waits while this much (16 pieces, 4 MiB) or more is queued, so a slow disk stalls
// the scanning thread instead of memory growing.
constexpr std::size_t kMostQueued = 16 * kPiece;
// Used pieces beyond this count are freed with their Step rather than kept.
constexpr std::size_t kSpareBuffers = 4;

} // namespace

BatchTiffWriter::~BatchTiffWriter() {
    Close();
}

bool BatchTiffWriter::Open(const QString& path, int outputBits, double xDpi, double yDpi,
                           BatchCompression compression, Threading threading) {
    // Closing first joins any running thread and ends the previous file before state is reset.
    Close();
    pages_ = 0;
    inPage_ = false;
    lastFrame_ = true;
    pendingSize_ = 0;
    {
        const std::lock_guard lock(mutex_);
        queue_.clear();
        queuedBytes_ = 0;
        error_.clear();
        failed_ = false;
    }
    if (!encoder_.Open(path, outputBits, xDpi, yDpi, compression)) return false;
    // The thread starts only after the encoder opened; otherwise Threaded() stays false.
    if (threading == Threading::EncoderThread) thread_ = std::thread([this] { RunEncoder(); });
    return true;
}

bool BatchTiffWriter::Apply(Step& step) {
    switch (step.kind) {
    case Step::Kind::Begin:
        return encoder_.BeginFrame(step.frame);
    case Step::Kind::Data:
        return encoder_.Write(step.data.get(), step.size);
    case Step::Kind::End:
        return encoder_.EndFrame();
    case Step::Kind::Abort:
        encoder_.AbortPage();
        return true;
    case Step::Kind::Finish:
        break;
    }
    return true;
}

void BatchTiffWriter::RunEncoder() {
    bool ok = true;
    for (;;) {
        Step step;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty(); });
            step = std::move(queue_.front());
            queue_.pop_front();
        }
        // Finish ends the loop without applying anything; Close is waiting in join.
        if (step.kind == Step::Kind::Finish) return;
        // After a failure the rest goes nowhere; the file keeps the pages committed before it.
        if (ok) ok = Apply(step);
        const std::lock_guard lock(mutex_);
        // Bytes are released only after Apply, so the piece being encoded still counts against
        // kMostQueued.
        queuedBytes_ -= step.size;
        if (step.data && spare_.size() < kSpareBuffers) spare_.push_back(std::move(step.data));
        if (!ok && !failed_) {
            error_ = encoder_.Error();
            failed_ = true;
        }
        // Wakes a Hand blocked on the queue limit, including one that must now see failed_.
        changed_.notify_all();
    }
}

bool BatchTiffWriter::Hand(Step step) {
    if (!Threaded()) {
        if (Apply(step)) return true;
        failed_ = true;
        return false;
    }
    std::unique_lock lock(mutex_);
    // Abort and Finish skip the wait and the failure check, so neither a full queue nor a failed
    // encoder can keep Close from stopping the thread.
    const bool control = step.kind == Step::Kind::Abort || step.kind == Step::Kind::Finish;
    if (!control) {
        changed_.wait(lock, [this] { return failed_ || queuedBytes_ < kMostQueued; });
        if (failed_) return false;
    }
    queuedBytes_ += step.size;
    queue_.push_back(std::move(step));
    changed_.notify_all();
    return true;
}

bool BatchTiffWriter::HandPending() {
    // In the serial form Commit writes straight to the encoder, so there is never anything
    // pending.
    if (pendingSize_ == 0 || !Threaded()) return !failed_;
    Step step;
    step.kind = Step::Kind::Data;
    step.data = std::move(pending_);
    step.size = std::exchange(pendingSize_, 0);
    return Hand(std::move(step));
}

bool BatchTiffWriter::BeginFrame(const ScanFrame& frame) {
    // The previous frame's last piece must reach the encoder before the new frame begins.
    if (!HandPending()) return false;
    Step step;
    step.kind = Step::Kind::Begin;
    step.frame = frame;
    if (!Hand(std::move(step))) return false;
    inPage_ = true;
    lastFrame_ = frame.lastFrame;
    return true;
}

std::uint8_t* BatchTiffWriter::Space(std::size_t* room) {
    *room = 0;
    if (failed_) return nullptr;
    if (!pending_) {
        if (Threaded()) {
            const std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                pending_ = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        // Not value-initialised: every byte handed on has been written by the caller.
        if (!pending_) pending_ = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
        pendingSize_ = 0;
    }
    *room = kPiece - pendingSize_;
    return pending_.get() + pendingSize_;
}

bool BatchTiffWriter::Commit(std::size_t size) {
    // With 200 KiB already in the piece, at most 56 KiB may be committed.
    if (!pending_ || size > kPiece - pendingSize_) return false;
    if (!Threaded()) {
        if (encoder_.Write(pending_.get(), size)) return true;
        failed_ = true;
        return false;
    }
    pendingSize_ += size;
    // Only a full piece is queued here; a partial one waits for more data or the frame's end.
    if (pendingSize_ == kPiece && !HandPending()) return false;
    return !failed_;
}

bool BatchTiffWriter::Write(const std::uint8_t* data, std::size_t size) {
    if (!Threaded()) {
        if (encoder_.Write(data, size)) return true;
        failed_ = true;
        return false;
    }
    while (size > 0) {
        std::size_t room = 0;
        std::uint8_t* space = Space(&room);
        if (!space) return false;
        const std::size_t take = std::min(size, room);
        std::memcpy(space, data, take);
        if (!Commit(take)) return false;
        data += take;
        size -= take;
    }
    return !failed_;
}

bool BatchTiffWriter::EndFrame() {
    if (!HandPending()) return false;
    Step step;
    step.kind = Step::Kind::End;
    if (!Hand(std::move(step))) return false;
    // Counts pages handed on, not yet committed; Close replaces it with the encoder's count.
    if (lastFrame_ && inPage_) {
        inPage_ = false;
        ++pages_;
    }
    return true;
}

void BatchTiffWriter::AbortPage() {
    // Discards unqueued data but keeps the buffer for the next Space.
    pendingSize_ = 0;
    Step step;
    step.kind = Step::Kind::Abort;
    Hand(std::move(step));
    inPage_ = false;
}

bool BatchTiffWriter::Close() {
    if (Threaded()) {
        pendingSize_ = 0; // a page in progress is dropped
        Step step;
        step.kind = Step::Kind::Finish;
        Hand(std::move(step));
        thread_.join();
    }
    bool ok = !failed_;
    if (!encoder_.Close()) ok = false;
    inPage_ = false;
    pages_ = encoder_.Pages();
    const std::lock_guard lock(mutex_);
    if (error_.isEmpty()) error_ = encoder_.Error();
    // Swapping with empties frees the memory, not just the elements.
    std::deque<Step>().swap(queue_);
    std::vector<Buffer>().swap(spare_);
    pending_.reset();
    pendingSize_ = 0;
    return ok;
}

int BatchTiffWriter::Pages() const {
    return Threaded() ? pages_ : encoder_.Pages();
}

QString BatchTiffWriter::Error() const {
    const std::lock_guard lock(mutex_);
    // While threaded, the encoder's own error is read only after Close has joined the thread.
    if (!error_.isEmpty() || Threaded()) return error_;
    return encoder_.Error();
}

} // namespace pv
