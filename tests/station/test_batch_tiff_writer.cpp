// The batch file writer with its encoder thread against the serial form, on frames made
// here: the same file byte for byte for every kind of frame SANE sends; an encoder that
// fails in the middle of a batch (a page it cannot take, a disk that takes no more) keeps
// the pages before the failure and says so; a cancel inside a page leaves exactly the
// finished pages, even with pages still waiting for the encoder.
#include "BatchTiffWriter.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using pv::BatchCompression;
using pv::BatchTiffWriter;
using pv::ScanFrame;
using Threading = pv::BatchTiffWriter::Threading;

// One frame and its data: a pattern that differs per frame, so that pages in the wrong
// order or mixed up do not compare equal.
struct Frame {
    ScanFrame frame;
    std::vector<std::uint8_t> data;
};

Frame MakeFrame(ScanFrame::Kind kind, int depth, int width, int lines, int padding, int seed,
                bool lastFrame = true, int declaredLines = 0) {
    Frame f;
    f.frame.kind = kind;
    f.frame.depth = depth;
    f.frame.pixelsPerLine = width;
    f.frame.lastFrame = lastFrame;
    const int samples = kind == ScanFrame::Kind::Rgb ? 3 : 1;
    f.frame.bytesPerLine = (width * samples * depth + 7) / 8 + padding;
    f.frame.lines = declaredLines != 0 ? declaredLines : lines;
    f.data.resize(static_cast<size_t>(f.frame.bytesPerLine) * static_cast<size_t>(lines));
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
    for (size_t i = 0; i < f.data.size(); ++i) {
        // Runs of equal bytes with noise between them: something for LZW and Group 4 to do.
        if (i % 64 == 0) state = state * 1664525u + 1013904223u;
        f.data[i] =
            (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>(seed);
    }
    return f;
}

using Page = std::vector<Frame>;

// Hands `frame` to the writer in uneven pieces (parts of lines, several lines at once).
bool Feed(BatchTiffWriter& w, const Frame& f) {
    if (!w.BeginFrame(f.frame)) return false;
    static const size_t pieces[] = {1000, 7, 65536, 333, 300000};
    size_t at = 0;
    for (int i = 0; at < f.data.size(); ++i) {
        const size_t n = std::min(pieces[i % 5], f.data.size() - at);
        if (!w.Write(f.data.data() + at, n)) return false;
        at += n;
    }
    return w.EndFrame();
}

struct Batch {
    const char* what;
    int outputBits;
    BatchCompression compression;
    std::vector<Page> pages;
};

QByteArray WriteBatch(const QString& path, const Batch& b, Threading threading) {
    BatchTiffWriter w;
    EXPECT_TRUE(w.Open(path, b.outputBits, 200, 200, b.compression, threading));
    for (const Page& page : b.pages)
        for (const Frame& f : page)
            EXPECT_TRUE(Feed(w, f)) << w.Error().toStdString();
    EXPECT_TRUE(w.Close()) << w.Error().toStdString();
    EXPECT_EQ(w.Pages(), int(b.pages.size()));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pages of a TIFF file whose every strip decodes; -1 when one does not.
int ReadablePages(const QString& path) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return -1;
    int pages = 0;
    bool ok = true;
    do {
        std::vector<std::uint8_t> strip(static_cast<size_t>(TIFFStripSize(tif)));
        for (tstrip_t s = 0; ok && s < TIFFNumberOfStrips(tif); ++s)
            ok = TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
        ++pages;
    } while (ok && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return ok ? pages : -1;
}

Page Grey8(int seed, int width = 500, int lines = 400) {
    return {MakeFrame(ScanFrame::Kind::Grey, 8, width, lines, 0, seed)};
}

TEST(BatchTiffWriter, TheEncoderThreadWritesTheSameFileAsTheSerialPath) {
    using K = ScanFrame::Kind;
    const auto threePass = [](int seed) {
        return Page{MakeFrame(K::Red, 8, 301, 200, 3, seed, false),
                    MakeFrame(K::Green, 8, 301, 200, 3, seed + 1, false),
                    MakeFrame(K::Blue, 8, 301, 200, 3, seed + 2, true)};
    };
    const Batch batches[] = {
        {"1-bit lines with padding to Group 4",
         1,
         BatchCompression::Standard,
         {{MakeFrame(K::Grey, 1, 1203, 900, 2, 1)}, {MakeFrame(K::Grey, 1, 1203, 900, 2, 2)}}},
        {"1-bit uncompressed", 1, BatchCompression::Uncompressed, {{MakeFrame(K::Grey, 1, 800, 500, 0, 3)}}},
        {"grey to LZW", 8, BatchCompression::Standard, {Grey8(4), Grey8(5), Grey8(6)}},
        // Larger than the queue: the scanning side has to wait for the encoder.
        {"colour pages of 4 MiB, LZW",
         24,
         BatchCompression::Standard,
         {{MakeFrame(K::Rgb, 8, 1200, 1200, 0, 7)}, {MakeFrame(K::Rgb, 8, 1200, 1200, 0, 8)}}},
        {"three frames joined", 24, BatchCompression::Standard, {threePass(9), threePass(12)}},
        {"16-bit grey to 8 bits uncompressed",
         8,
         BatchCompression::Uncompressed,
         {{MakeFrame(K::Grey, 16, 400, 300, 0, 15)}}},
        {"colour to 4-bit grey", 4, BatchCompression::Standard, {{MakeFrame(K::Rgb, 8, 333, 250, 1, 16)}}},
        {"line count unknown, and fewer lines than announced",
         8,
         BatchCompression::Standard,
         {{MakeFrame(K::Grey, 8, 640, 480, 0, 17, true, -1)},
          {MakeFrame(K::Grey, 8, 640, 100, 0, 18, true, 480)}}},
    };
    pvtest::TempDir dir;
    for (const Batch& b : batches) {
        SCOPED_TRACE(b.what);
        const QByteArray serial = WriteBatch(dir.file("serial.tif"), b, Threading::Serial);
        const QByteArray threaded = WriteBatch(dir.file("threaded.tif"), b, Threading::EncoderThread);
        EXPECT_EQ(ReadablePages(dir.file("serial.tif")), int(b.pages.size()));
        ASSERT_FALSE(serial.isEmpty());
        EXPECT_TRUE(serial == threaded)
            << serial.size() << " bytes serially, " << threaded.size() << " bytes with the encoder thread";
    }
}

// The writer's answer to a batch whose encoder fails while the scanner goes on: some call
// from the scanning side, Close at the latest, reports the encoder's error, and the file
// holds the pages committed before it.
struct AfterFailure {
    bool closed = true;
    int pages = 0;
    QString error;
};

AfterFailure FeedUntilRefused(BatchTiffWriter& w, const std::vector<Page>& pages) {
    for (const Page& page : pages) {
        bool ok = true;
        for (const Frame& f : page)
            ok = ok && Feed(w, f);
        if (!ok) break;
    }
    AfterFailure a;
    a.closed = w.Close();
    a.pages = w.Pages();
    a.error = w.Error();
    return a;
}

TEST(BatchTiffWriter, AnEncoderFailureMidBatchKeepsTheCommittedPages) {
    for (const Threading threading : {Threading::Serial, Threading::EncoderThread}) {
        SCOPED_TRACE(threading == Threading::Serial ? "serial" : "encoder thread");
        pvtest::TempDir dir;
        const QString path = dir.file("tkim.tif");
        // Page 4 ends without a line: the encoder refuses it; pages 5 to 20 follow it.
        std::vector<Page> pages{
            Grey8(1), Grey8(2), Grey8(3), {MakeFrame(ScanFrame::Kind::Grey, 8, 500, 0, 0, 4)}};
        for (int i = 5; i <= 20; ++i)
            pages.push_back(Grey8(i));
        BatchTiffWriter w;
        ASSERT_TRUE(w.Open(path, 8, 200, 200, BatchCompression::Standard, threading));
        const AfterFailure a = FeedUntilRefused(w, pages);
        EXPECT_FALSE(a.closed);
        EXPECT_EQ(a.pages, 3);
        EXPECT_TRUE(a.error.contains("empty page")) << a.error.toStdString();
        EXPECT_EQ(ReadablePages(path), 3);
    }
}

TEST(BatchTiffWriter, AFullDiskMidBatchKeepsTheCommittedPages) {
    pvtest::TempDir dir;
    const QString path = dir.file("tkim.tif");
    // The file may grow to two and a half uncompressed pages: the third page's write fails
    // (EFBIG, with the signal that would end the process ignored).
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 500 * 400 * 5 / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AfterFailure a;
    {
        BatchTiffWriter w;
        if (w.Open(path, 8, 200, 200, BatchCompression::Uncompressed, Threading::EncoderThread))
            a = FeedUntilRefused(w, {Grey8(1), Grey8(2), Grey8(3), Grey8(4), Grey8(5)});
        else
            a.error = w.Error();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(a.closed);
    EXPECT_EQ(a.pages, 2);
    EXPECT_TRUE(a.error.contains("could not be written")) << a.error.toStdString();
    EXPECT_EQ(ReadablePages(path), 2);
}

TEST(BatchTiffWriter, ACancelInsideAPageLeavesExactlyTheFinishedPages) {
    pvtest::TempDir dir;
    using K = ScanFrame::Kind;
    // Three colour pages of 4 MiB: when the fourth is cancelled, the encoder is still busy
    // with the pages before it.
    std::vector<Page> finished;
    for (int i = 1; i <= 3; ++i)
        finished.push_back({MakeFrame(K::Rgb, 8, 1200, 1200, 0, i)});
    const Batch reference{"reference", 24, BatchCompression::Standard, finished};
    const QByteArray expected = WriteBatch(dir.file("reference.tif"), reference, Threading::Serial);

    for (const Threading threading : {Threading::Serial, Threading::EncoderThread}) {
        SCOPED_TRACE(threading == Threading::Serial ? "serial" : "encoder thread");
        const QString path = dir.file("tkim.tif");
        BatchTiffWriter w;
        ASSERT_TRUE(w.Open(path, 24, 200, 200, BatchCompression::Standard, threading));
        for (const Page& page : finished)
            ASSERT_TRUE(Feed(w, page.front()));
        const Frame cut = MakeFrame(K::Rgb, 8, 1200, 1200, 0, 4);
        ASSERT_TRUE(w.BeginFrame(cut.frame));
        ASSERT_TRUE(w.Write(cut.data.data(), cut.data.size() / 2));
        w.AbortPage();
        EXPECT_TRUE(w.Close()) << w.Error().toStdString();
        EXPECT_EQ(w.Pages(), 3);
        EXPECT_EQ(ReadablePages(path), 3);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == expected) << "the file differs from the three pages written alone";
    }
}

// Hands `frame` over as the scanning loop does, reading straight into the writer's room
// (Space, Commit) in uneven pieces, with copies (Write) between them.
bool FeedInPlace(BatchTiffWriter& w, const Frame& f) {
    if (!w.BeginFrame(f.frame)) return false;
    static const size_t pieces[] = {65536, 1000, 7, 300000, 333};
    size_t at = 0;
    for (int i = 0; at < f.data.size(); ++i) {
        size_t n = std::min(pieces[i % 5], f.data.size() - at);
        if (i % 3 == 2) {
            if (!w.Write(f.data.data() + at, n)) return false;
        } else {
            size_t room = 0;
            std::uint8_t* space = w.Space(&room);
            if (!space || room == 0) return false;
            n = std::min(n, room);
            std::memcpy(space, f.data.data() + at, n);
            if (!w.Commit(n)) return false;
        }
        at += n;
    }
    return w.EndFrame();
}

// The lines of every page of an uncompressed TIFF file, as stored.
std::vector<std::vector<std::uint8_t>> PageLines(const QString& path) {
    std::vector<std::vector<std::uint8_t>> lines;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return lines;
    do {
        uint32_t height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        for (uint32_t y = 0; y < height; ++y) {
            std::vector<std::uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return {};
            lines.push_back(std::move(line));
        }
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return lines;
}

TEST(BatchTiffWriter, DataReadStraightIntoTheQueueReachesThePagesUnchanged) {
    using K = ScanFrame::Kind;
    struct Case {
        const char* what;
        int outputBits;
        std::vector<Frame> pages; // one frame each, written as the scanner sends them
    };
    // Pages of more than one piece of the queue, lines cut across pieces, padding to drop.
    const Case cases[] = {
        {"grey, padded lines",
         8,
         {MakeFrame(K::Grey, 8, 997, 700, 3, 1), MakeFrame(K::Grey, 8, 997, 700, 3, 2)}},
        {"black and white, padded lines",
         1,
         {MakeFrame(K::Grey, 1, 2403, 900, 2, 3), MakeFrame(K::Grey, 1, 2403, 900, 2, 4)}},
        {"colour", 24, {MakeFrame(K::Rgb, 8, 640, 500, 0, 5)}},
    };
    pvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the pages must hold: each line without its padding, 1-bit lines with the
        // bits past the width cleared.
        std::vector<std::vector<std::uint8_t>> expected;
        for (const Frame& f : c.pages) {
            const int samples = f.frame.kind == K::Rgb ? 3 : 1;
            const size_t bytes =
                (static_cast<size_t>(f.frame.pixelsPerLine) * samples * f.frame.depth + 7) / 8;
            for (size_t at = 0; at < f.data.size(); at += static_cast<size_t>(f.frame.bytesPerLine)) {
                std::vector<std::uint8_t> line(f.data.begin() + static_cast<std::ptrdiff_t>(at),
                                               f.data.begin() + static_cast<std::ptrdiff_t>(at + bytes));
                if (f.frame.depth == 1 && f.frame.pixelsPerLine % 8)
                    line.back() &= static_cast<std::uint8_t>(0xFF << (8 - f.frame.pixelsPerLine % 8));
                expected.push_back(std::move(line));
            }
        }
        for (const Threading threading : {Threading::Serial, Threading::EncoderThread}) {
            SCOPED_TRACE(threading == Threading::Serial ? "serial" : "encoder thread");
            const QString path = dir.file("tkim.tif");
            BatchTiffWriter w;
            ASSERT_TRUE(w.Open(path, c.outputBits, 300, 300, BatchCompression::Uncompressed, threading));
            for (const Frame& f : c.pages)
                ASSERT_TRUE(FeedInPlace(w, f)) << w.Error().toStdString();
            ASSERT_TRUE(w.Close()) << w.Error().toStdString();
            EXPECT_EQ(w.Pages(), int(c.pages.size()));
            const auto lines = PageLines(path);
            ASSERT_EQ(lines.size(), expected.size());
            for (size_t y = 0; y < lines.size(); ++y)
                ASSERT_TRUE(lines[y] == expected[y]) << "line " << y << " differs";
        }
    }
}

TEST(BatchTiffWriter, ABatchCancelledBeforeItsFirstPageIsEmptyAndTheWriterCanBeReused) {
    pvtest::TempDir dir;
    BatchTiffWriter w;
    ASSERT_TRUE(w.Open(dir.file("a.tif"), 8, 200, 200));
    const Frame f = Grey8(1).front();
    ASSERT_TRUE(w.BeginFrame(f.frame));
    ASSERT_TRUE(w.Write(f.data.data(), 1000));
    w.AbortPage();
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(w.Pages(), 0);

    ASSERT_TRUE(w.Open(dir.file("b.tif"), 8, 200, 200));
    EXPECT_TRUE(Feed(w, f));
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(w.Pages(), 1);
    EXPECT_EQ(ReadablePages(dir.file("b.tif")), 1);
}

} // namespace
