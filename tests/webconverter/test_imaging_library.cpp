// The imaging library binding: loading, the "-99" retry, the arguments each
// operation passes, per-thread step texts, and the real library end to end.

#include "FakeScanLib.h"
#include "ImageFiles.h"
#include "ImagingLibrary.h"
#include "ImagingResult.h"

#include "../support/TempDir.h"

#include <QBuffer>
#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <thread>

// Readable failure messages for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using pv::ImagingLibrary;
using namespace pvtest;

namespace {

// Folders set by the build: the fake library, a library that lacks an entry point, and the
// program's own bin folder that holds the real library.
const QString kFakeFolder = QStringLiteral(PV_FAKE_LIBRARY_DIR);
const QString kPartialFolder = QStringLiteral(PV_PARTIAL_LIBRARY_DIR);
const QString kRealFolder = QStringLiteral(PV_BINARY_DIR "/bin");

// The step the binding records when a conversion runs with no library loaded. GetImageAsPNG on an
// existing file reports this same text.
const QString kNotInitialized =
    QStringLiteral("Exiting GetImageStreamToAnyType because WCIInstance is not initialized");

// The fake library's control block (the same module the binding loads).
FakeControl& Fake() {
    // dlopen of a path that is already loaded returns that same module. So this control block is
    // the one the binding's calls update, whichever side loaded it first. Assigning a default
    // FakeControl clears the counts, answers and recorded arguments left by earlier tests.
    void* module =
        dlopen(QFile::encodeName(kFakeFolder + QStringLiteral("/libpvScanLib.so")).constData(), RTLD_NOW);
    auto control = reinterpret_cast<FakeControlFn>(dlsym(module, "FakeScanLibControl"));
    FakeControl& c = *control();
    c = FakeControl{};
    return c;
}

// Loading fails for an empty folder, a file that is not a shared library, and the partial library.
// The fake loads with or without a trailing slash, and IsLoaded agrees with each result.
TEST(ImagingLibraryLoading, NeedsTheFileAndAllSevenEntryPoints) {
    TempDir empty;
    TempDir broken;
    broken.write(QStringLiteral("libpvScanLib.so"), "not a shared library");
    struct Case {
        QString folder;
        bool loads;
    } cases[] = {{empty.path(), false},
                 {broken.path(), false},
                 {kPartialFolder, false},
                 {kFakeFolder, true},
                 {kFakeFolder + QLatin1Char('/'), true}};
    for (const Case& c : cases) {
        ImagingLibrary binding;
        EXPECT_EQ(binding.LoadImagingLibrary(c.folder), c.loads) << c.folder.toStdString();
        EXPECT_EQ(binding.IsLoaded(), c.loads) << c.folder.toStdString();
    }
}

TEST(ImagingLibraryLoading, WithoutTheLibraryEveryOperationAnswersNotLoaded) {
    TempDir dir;
    TempDir noLibrary;
    const QString image = dir.write(QStringLiteral("a.tif"), "II*\0");
    // Absent, and present but lacking an entry point: both are "not loaded".
    for (const QString& folder : {noLibrary.path(), kPartialFolder}) {
        SCOPED_TRACE(folder.toStdString());
        ImagingLibrary binding;
        binding.SetLibraryFolder(folder);

        QBuffer png;
        png.open(QIODevice::ReadWrite);
        // An existing file gets -1 with the not-initialized step, while a missing one gets -2 with
        // its own step. A missing file is therefore told apart even with no library. Nothing is
        // written to the PNG buffer either way.
        EXPECT_EQ(binding.GetImageAsPNG(image, png, 0, 50, 0), -1);
        EXPECT_EQ(ImagingLibrary::LastStep(), kNotInitialized);
        EXPECT_EQ(binding.GetImageAsPNG(dir.file(QStringLiteral("missing.tif")), png, 0, 50, 0), -2);
        EXPECT_EQ(ImagingLibrary::LastStep(), QStringLiteral("Exiting GetImageAsPNG - file does not exit"));
        EXPECT_EQ(png.size(), 0);

        TImageFormatInfo info;
        // The 0x5A fill shows which fields the binding resets when no library is loaded:
        // ResultCode to -1, BitsPerPixel to 0, and PixelFormat to the undefined format, compared
        // as 16 bytes.
        std::memset(&info, 0x5A, sizeof info);
        binding.ReadImageInformation(image, info);
        EXPECT_EQ(info.ResultCode, -1);
        EXPECT_EQ(info.BitsPerPixel, 0);
        EXPECT_EQ(std::memcmp(&info.PixelFormat, &pv::kUndefinedPixelFormat, 16), 0);

        // Every other operation answers -1 when the library is absent or incomplete, just as the
        // conversion does.
        EXPECT_EQ(binding.SetImagingLog(0), -1);
        EXPECT_EQ(binding.ScaleTiffFile(image, dir.file(QStringLiteral("b.tif")), 50), -1);
        EXPECT_EQ(binding.WriteTiffPage(image, dir.file(QStringLiteral("b.tif")), 0, 0, 0, 0, 0, 0), -1);
        QBuffer source;
        source.setData("II*\0");
        source.open(QIODevice::ReadOnly);
        QBuffer tiff;
        tiff.open(QIODevice::ReadWrite);
        EXPECT_EQ(binding.ConvertStreamToTiff(source, tiff, 1, 0, 0, 0), -1);
    }
}

TEST(ImagingLibraryLoading, AMissingLibraryIsLookedForAgainOnEveryCall) {
    TempDir dir;
    ImagingLibrary binding;
    binding.SetLibraryFolder(dir.path());
    EXPECT_EQ(binding.SetImagingLog(0), -1);
    ASSERT_TRUE(QFile::copy(kFakeFolder + QStringLiteral("/libpvScanLib.so"),
                            dir.file(QStringLiteral("libpvScanLib.so"))));
    // The failed first call left no remembered failure. Once the file has been copied in, the next
    // call loads it, and 7 is the answer the fake gives for any level.
    EXPECT_EQ(binding.SetImagingLog(3), 7) << "found on the next call";
    EXPECT_TRUE(binding.IsLoaded());
}

TEST(ImagingLibraryLoading, EnsureUsesTheProgramFolderAndReleaseFinalisesOnce) {
    {
        ImagingLibrary binding;
        binding.EnsureImagingLibrary();
        // With no folder set, EnsureImagingLibrary picks the program's own folder, which the build
        // places beside the real library.
        EXPECT_EQ(binding.LibraryFolder(), kRealFolder) << "the test program lives beside libpvScanLib.so";
        EXPECT_TRUE(binding.IsLoaded());
    }
    // Fake() resets the counts before the binding loads the fake, so the calls below are counted
    // from zero.
    FakeControl& fake = Fake();
    ImagingLibrary binding;
    binding.SetLibraryFolder(kFakeFolder);
    binding.EnsureImagingLibrary();
    binding.EnsureImagingLibrary();
    // The second EnsureImagingLibrary finds the library already loaded and does not initialize
    // again.
    EXPECT_EQ(fake.initializeCalls, 1);
    binding.ReleaseImagingLibrary();
    binding.ReleaseImagingLibrary();
    // Likewise, the second release does not finalize a library that is already released.
    EXPECT_EQ(fake.finalizeCalls, 1);
    EXPECT_FALSE(binding.IsLoaded());
    // After the release the next operation loads the library again. This makes a second
    // initialize, and its level 0 reaches the fake.
    EXPECT_EQ(binding.SetImagingLog(0), 7) << "loaded again on the next call";
    EXPECT_EQ(fake.initializeCalls, 2);
    EXPECT_EQ(fake.logLevel, 0);
}

// --- the buffer conversion ---

class BufferConversion : public ::testing::Test {
protected:
    void SetUp() override { binding.SetLibraryFolder(kFakeFolder); }
    ImagingLibrary binding;
    // Built after binding, in declaration order. Each test gets a freshly reset control block that
    // answers the binding's calls into the fake.
    FakeControl& fake = Fake();
};

TEST_F(BufferConversion, RetriesOnceWithTheLengthAskedFor) {
    // The first call returns -99 with 12 as the length it wants. The binding treats this as a
    // buffer too small and calls once more with exactly that length.
    fake.answers[0] = {-99, 12};
    fake.answers[1] = {0, 12};
    std::memcpy(fake.output, "PNGDATA-0123", 12);
    QBuffer source;
    source.setData("SOURCEBYTES!");
    source.open(QIODevice::ReadOnly);
    QBuffer destination;
    destination.open(QIODevice::ReadWrite);
    // Writing "abc" leaves the position at 3, so the 12 output bytes land after it. The binding
    // then seeks back to 0 for whoever reads next.
    destination.write("abc");
    ASSERT_EQ(binding.GetImageStreamToAnyType(source, destination, pv::kPngContainerFormat, {}), 0);
    EXPECT_EQ(fake.bufferCalls, 2);
    EXPECT_EQ(fake.lengthIn[0], 0) << "the first call passes length 0";
    EXPECT_FALSE(fake.bufferNull[0]);
    EXPECT_EQ(fake.lengthIn[1], 12) << "the retry passes the length the library asked for";
    EXPECT_EQ(fake.sourceLength, 12);
    EXPECT_EQ(std::memcmp(fake.sourceHead, "SOURCEBY", 8), 0);
    EXPECT_EQ(destination.data(), QByteArray("abcPNGDATA-0123")) << "written at the stream's position";
    EXPECT_EQ(destination.pos(), 0) << "then rewound";
    EXPECT_EQ(ImagingLibrary::LastStep(),
              QStringLiteral("GetImageStreamToAnyType - Writing buffer to Destination)"));
}

TEST_F(BufferConversion, ASecondTooSmallAndLibraryErrorsReachTheCaller) {
    const struct {
        FakeAnswer first, second;
        int32_t result;
        int calls;
        const char* step;
    } cases[] = {
        {{-99, 40}, {-99, 80}, -99, 2, "GetImageStreamToAnyType - Getting Image using new buffer Size)"},
        {{-1234, 0}, {0, 0}, -1234, 1, "GetImageStreamToAnyType - Getting Image using Source Size)"},
        {{-99, 40}, {-105, 0}, -105, 2, "GetImageStreamToAnyType - Getting Image using new buffer Size)"},
    };
    for (const auto& c : cases) {
        fake = FakeControl{};
        fake.answers[0] = c.first;
        fake.answers[1] = c.second;
        QBuffer source;
        source.setData("12345678");
        source.open(QIODevice::ReadOnly);
        QBuffer destination;
        destination.open(QIODevice::ReadWrite);
        EXPECT_EQ(binding.GetImageStreamToAnyType(source, destination, pv::kPngContainerFormat, {}),
                  c.result);
        EXPECT_EQ(fake.bufferCalls, c.calls);
        EXPECT_EQ(destination.size(), 0);
        EXPECT_EQ(ImagingLibrary::LastStep(), QString::fromLatin1(c.step));
    }
}

// Only bytes the library wrote into the binding's own buffer reach the destination: a
// success that claims more than that buffer holds, or that hands back another buffer (one the
// binding could neither trust nor free) or none, fails and writes nothing.
TEST_F(BufferConversion, OnlyTheBufferGivenIsWrittenToTheDestination) {
    const struct {
        const char* name;
        FakeAnswer second;
        int32_t result;
        QByteArray written;
    } cases[] = {
        {"the bytes written into the buffer given", {0, 4}, 0, QByteArray("PNGD")},
        {"a length beyond the buffer given", {0, 64, true}, -1, {}},
        {"a buffer of the library's own", {0, 4, false, 1}, -1, {}},
        {"no buffer at all", {0, 4, false, 2}, -1, {}},
    };
    for (const auto& c : cases) {
        fake = FakeControl{};
        // Each case first asks for 4 bytes, so the retry hands the library a 4-byte buffer. Of the
        // fake's 7 output bytes, only "PNGD" may ever reach the destination.
        fake.answers[0] = {-99, 4};
        fake.answers[1] = c.second;
        std::memcpy(fake.output, "PNGDATA", 7);
        QBuffer source;
        source.setData(QByteArray(100, 'x'));
        source.open(QIODevice::ReadOnly);
        QBuffer destination;
        destination.open(QIODevice::ReadWrite);
        EXPECT_EQ(binding.GetImageStreamToAnyType(source, destination, pv::kPngContainerFormat, {}), c.result)
            << c.name;
        EXPECT_EQ(fake.bufferCalls, 2) << c.name;
        EXPECT_EQ(destination.data(), c.written) << c.name;
    }
}

TEST_F(BufferConversion, EachOperationPassesItsArguments) {
    TempDir dir;
    // The name holds a non-ASCII character and the content an embedded NUL. The explicit length 8
    // keeps all eight bytes, which the sourceLength check relies on.
    const QString image = dir.write(QStringLiteral("p\u00e4ge.tif"), QByteArray("II*\0data", 8));
    const QString target = dir.file(QStringLiteral("out.tif"));
    fake.answers[0] = {0, 0};
    using Args = std::array<int32_t, 10>;
    // Copies the ten integers the fake recorded from its last call, so whole argument lists
    // compare at once.
    const auto params = [this] {
        Args a;
        std::copy(std::begin(fake.lastParams), std::end(fake.lastParams), a.begin());
        return a;
    };

    EXPECT_EQ(binding.ScaleTiffFile(image, target, 35), 0);
    EXPECT_EQ(fake.lastCall, 3);
    EXPECT_TRUE(fake.extraNuls);
    // The path length the fake saw equals the QString's length, counting the ä as one unit.
    EXPECT_EQ(fake.pathLength, image.size());
    // ScaleTiffFile puts its scale, 35, in the last slot and INT32_MAX in the first.
    EXPECT_EQ(params(), (Args{2147483647, 0, 0, 0, 0, 0, 0, 0, 0, 35}));

    EXPECT_EQ(binding.WriteTiffPage(image, target, 3, 90, 10, 20, 300, 400), 0);
    // WriteTiffPage puts page 3 in slot 1, the 90 in slot 4 and its four remaining values in slots
    // 5 to 8, in call order.
    EXPECT_EQ(params(), (Args{1, 3, 0, 0, 90, 10, 20, 300, 400, 0}));

    fake.fileResult = -110;
    EXPECT_EQ(binding.WriteTiffPage(image, target, 0, 0, 0, 0, 0, 0), -110) << "library codes pass unchanged";

    QBuffer png;
    png.open(QIODevice::ReadWrite);
    EXPECT_EQ(binding.GetImageAsPNG(image, png, 2, 25, -90), 0);
    EXPECT_EQ(fake.lastCall, 2);
    EXPECT_EQ(std::memcmp(&fake.format, &pv::kPngContainerFormat, 16), 0);
    // GetImageAsPNG sends the PNG container format, with page 2 in slot 1, -90 in slot 4 and scale
    // 25 in the last slot.
    EXPECT_EQ(params(), (Args{0, 2, 0, 0, -90, 0, 0, 0, 0, 25}));
    EXPECT_EQ(fake.sourceLength, 8) << "the whole file";

    fake.bufferCalls = 0;
    QBuffer source;
    source.setData("II*\0");
    source.open(QIODevice::ReadOnly);
    QBuffer tiff;
    tiff.open(QIODevice::ReadWrite);
    EXPECT_EQ(binding.ConvertStreamToTiff(source, tiff, 1, 4, 5, 6), 0);
    EXPECT_EQ(fake.lastCall, 1);
    // ConvertStreamToTiff's four integers fill the first four slots, in call order.
    EXPECT_EQ(params(), (Args{1, 4, 5, 6, 0, 0, 0, 0, 0, 0}));

    TImageFormatInfo info;
    std::memset(&info, 0x5A, sizeof info);
    binding.ReadImageInformation(image, info);
    EXPECT_EQ(fake.infoFlags, 0);
    // infoOnEntry is the struct as the library received it. The binding has already replaced the
    // 0x5A fill with its reset values before calling. PageCount 2 then comes back from the fake.
    EXPECT_EQ(fake.infoOnEntry.ResultCode, -1);
    EXPECT_EQ(fake.infoOnEntry.BitsPerPixel, 0);
    EXPECT_EQ(fake.infoOnEntry.Height, 0);
    EXPECT_EQ(fake.infoOnEntry.YResolution, 0u);
    EXPECT_EQ(fake.infoOnEntry.ImageKind, 0);
    EXPECT_EQ(std::memcmp(&fake.infoOnEntry.PixelFormat, &pv::kUndefinedPixelFormat, 16), 0);
    EXPECT_EQ(info.ResultCode, 0);
    EXPECT_EQ(info.PageCount, 2);
}

// --- the real library ---

TEST(RealImagingLibrary, ConvertsStoredImagesThroughTheBinding) {
    TempDir dir;
    const QString image = dir.file(QStringLiteral("1234567~A.tif"));
    // Two bilevel CCITT G4 pages, 400 by 300 and 200 by 100, so each page's size can be told apart
    // in the results.
    WriteTiff(image.toStdString(),
              {{TextPage(400, 300, 3), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300},
               {TextPage(200, 100, 4), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    ImagingLibrary binding;
    binding.SetLibraryFolder(kRealFolder);

    TImageFormatInfo info;
    binding.ReadImageInformation(image, info);
    EXPECT_EQ(info.ResultCode, 0);
    EXPECT_EQ(info.PageCount, 2);
    EXPECT_EQ(info.ImageKind, 1);

    QBuffer png;
    png.open(QIODevice::ReadWrite);
    // Page 1 at scale 50 becomes 100 by 50. Turned by 90, it decodes as 50 wide and 100 high.
    ASSERT_EQ(binding.GetImageAsPNG(image, png, 1, 50, 90), 0);
    const QByteArray bytes = png.data();
    const PngRead decoded = DecodePngFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(decoded.pixmap.width, 50);
    EXPECT_EQ(decoded.pixmap.height, 100);
    // Page 5 of a two-page file yields the library's out-of-range code through the binding
    // unchanged.
    EXPECT_EQ(binding.GetImageAsPNG(image, png, 5, 50, 0), PvErrPageOutOfRange);

    const QString view = dir.file(QStringLiteral("view.tif"));
    // Scaling by 50 keeps both pages and their G4 compression. The 400-wide first page becomes 200
    // wide.
    ASSERT_EQ(binding.ScaleTiffFile(image, view, 50), 0);
    const auto pages = ReadTiff(view.toStdString());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].width, 200u);
    EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);

    const QString page = dir.file(QStringLiteral("page.tif"));
    // Page 0 written with 90 and the values 200 and 150 comes out 150 wide and 200 high, the 200
    // by 150 area turned.
    ASSERT_EQ(binding.WriteTiffPage(image, page, 0, 90, 0, 0, 200, 150), 0);
    const auto written = ReadTiff(page.toStdString());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].width, 150u);
    EXPECT_EQ(written[0].height, 200u);

    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QBuffer mono;
    mono.open(QIODevice::ReadWrite);
    // The QFile device supplies the whole stored image. The first page of the result is 200 wide,
    // half the stored 400.
    ASSERT_EQ(binding.ConvertStreamToTiff(file, mono, 1, 1, 0, 0), 0);
    const QByteArray monoBytes = mono.data();
    EXPECT_EQ(ReadTiff(std::vector<uint8_t>(monoBytes.begin(), monoBytes.end()))[0].width, 200u);
}

TEST(RealImagingLibrary, TheStorageCallsGiveResults) {
    TempDir dir;
    const QString image = dir.file(QStringLiteral("1234567~A.tif"));
    WriteTiff(image.toStdString(),
              {{TextPage(400, 300, 3), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    const QString notAnImage = dir.write(QStringLiteral("7654321~A.tif"), "not a TIFF at all");
    const QString view = dir.file(QStringLiteral("view.tif"));

    ImagingLibrary binding;
    binding.SetLibraryFolder(kRealFolder);
    TImageFormatInfo info;
    // The result wrappers map the binding's answers: success is Ok, and a file that is not a TIFF
    // is an imaging error whose text carries the numeric ResultCode.
    const pv::Result read = pv::ReadImageInformationResult(binding, image, info);
    EXPECT_TRUE(read.IsOk()) << read.Text().toStdString();
    EXPECT_EQ(info.PageCount, 1);
    EXPECT_TRUE(pv::ScaleTiffFileResult(binding, image, view, 50).IsOk());
    EXPECT_TRUE(QFile::exists(view));

    const pv::Result unreadable = pv::ReadImageInformationResult(binding, notAnImage, info);
    EXPECT_EQ(unreadable.Code(), pv::kResultImagingError);
    EXPECT_TRUE(unreadable.Text().contains(QString::number(info.ResultCode)))
        << unreadable.Text().toStdString();
    const pv::Result unconverted =
        pv::ScaleTiffFileResult(binding, notAnImage, dir.file(QStringLiteral("x.tif")), 50);
    EXPECT_EQ(unconverted.Code(), pv::kResultImagingError) << unconverted.Text().toStdString();

    TempDir noLibrary;
    ImagingLibrary missing;
    missing.SetLibraryFolder(noLibrary.path());
    // A binding without a library maps to not loaded, and kFileNotFound alone maps to the
    // not-found code.
    EXPECT_EQ(pv::ReadImageInformationResult(missing, image, info).Code(), pv::kResultImagingNotLoaded);
    EXPECT_EQ(pv::ScaleTiffFileResult(missing, image, view, 50).Code(), pv::kResultImagingNotLoaded);
    EXPECT_EQ(pv::ImagingResult(ImagingLibrary::kFileNotFound, QStringLiteral("png")).Code(),
              pv::kResultNotFound);
}

TEST(RealImagingLibrary, RequestThreadsKeepTheirOwnStepAndResult) {
    TempDir dir;
    const QString image = dir.file(QStringLiteral("a.tif"));
    WriteTiff(image.toStdString(),
              {{TextPage(300, 200, 9), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    const QString missing = dir.file(QStringLiteral("missing.tif"));
    ImagingLibrary binding; // not loaded yet: the threads race to load it
    binding.SetLibraryFolder(kRealFolder);
    std::vector<std::thread> threads;
    // Each thread only increments its own slot of wrong, so the vector is shared without a lock
    // and compared once all threads have joined.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                QBuffer png;
                png.open(QIODevice::ReadWrite);
                // Each thread alternates between the missing and the present image, with a scale
                // that differs per thread. At any moment, neighbouring threads are at different
                // steps. Reading LastStep right after a call must still return this thread's own
                // step to match its result.
                const bool useMissing = (t + i) % 2 == 0;
                const int32_t result = binding.GetImageAsPNG(useMissing ? missing : image, png, 0, 25 + t, 0);
                const QString step = ImagingLibrary::LastStep();
                const bool ok =
                    useMissing
                        ? result == -2 && step == QStringLiteral("Exiting GetImageAsPNG - file does not exit")
                        : result == 0 && png.size() > 0 &&
                              step ==
                                  QStringLiteral("GetImageStreamToAnyType - Writing buffer to Destination)");
                if (!ok) ++wrong[static_cast<size_t>(t)];
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

} // namespace
