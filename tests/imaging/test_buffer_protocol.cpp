// The buffer calls' "-99 and the length needed" protocol and their argument checks.

#include "ImageFiles.h"
#include "LibraryCalls.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <thread>

using namespace pvtest;

namespace {

// Encodes one 300 x 200 black-and-white page as CCITT G4 TIFF at 300 dpi and returns the file's
// bytes, read while the temporary folder still exists.
std::vector<uint8_t> SamplePage() {
    TempDir dir;
    const std::string path = dir.file(QStringLiteral("p.tif")).toStdString();
    WriteTiff(path, {{TextPage(300, 200, 7), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    return ReadBytes(path);
}

// Asks for the PNG format id with every argument zero except scale, which defaults to 50 percent.
int32_t Call(const std::vector<uint8_t>& source, uint8_t** dest, int64_t* length, int32_t scale = 50) {
    return imgBufferToAnyTypeBuffer(source.data(), static_cast<int64_t>(source.size()), dest, length,
                                    &kPngFormat, 0, 0, 0, 0, 0, 0, 0, 0, 0, scale);
}

TEST(BufferProtocol, TooSmallAnswersMinus99WithTheLengthAndTheRetryFillsTheBuffer) {
    const auto source = SamplePage();
    // What one call with a large buffer produces.
    std::vector<uint8_t> big(1 << 20);
    uint8_t* data = big.data();
    int64_t length = static_cast<int64_t>(big.size());
    ASSERT_EQ(Call(source, &data, &length), 0);
    ASSERT_EQ(data, big.data()) << "the caller's buffer is filled in place";
    // length now holds the bytes written, so expected is exactly the output of one successful
    // call.
    const std::vector<uint8_t> expected(big.begin(), big.begin() + length);

    // The programs' sequence: a buffer as large as the source, length 0.
    std::vector<uint8_t> first(source.size());
    // The declared capacity is length 0, so the call answers PvBufferTooSmall and writes the exact
    // size needed, which the next call then fills.
    data = first.data();
    length = 0;
    ASSERT_EQ(Call(source, &data, &length), PvBufferTooSmall);
    ASSERT_EQ(length, static_cast<int64_t>(expected.size()));
    std::vector<uint8_t> second(static_cast<size_t>(length));
    data = second.data();
    ASSERT_EQ(Call(source, &data, &length), 0);
    EXPECT_EQ(second, expected);

    // One byte short is still too small; a null buffer only asks for the length.
    std::vector<uint8_t> shortBuffer(expected.size() - 1);
    data = shortBuffer.data();
    length = static_cast<int64_t>(shortBuffer.size());
    EXPECT_EQ(Call(source, &data, &length), PvBufferTooSmall);
    EXPECT_EQ(length, static_cast<int64_t>(expected.size()));
    // A null data pointer with a large length still answers PvBufferTooSmall with the needed
    // length, so a caller can ask for the size without any buffer.
    data = nullptr;
    length = 1 << 20;
    EXPECT_EQ(Call(source, &data, &length), PvBufferTooSmall);
    EXPECT_EQ(length, static_cast<int64_t>(expected.size()));
}

TEST(BufferProtocol, ARetryWithOtherArgumentsOrBytesIsConvertedAfresh) {
    const auto source = SamplePage();
    // A one-byte buffer with length 0 only collects the needed length for each scale.
    std::vector<uint8_t> buffer(1);
    uint8_t* data = buffer.data();
    int64_t length = 0;
    ASSERT_EQ(Call(source, &data, &length, 50), PvBufferTooSmall);
    const int64_t at50 = length;
    length = 0;
    ASSERT_EQ(Call(source, &data, &length, 25), PvBufferTooSmall);
    EXPECT_LT(length, at50) << "a quarter-size page is smaller than a half-size one";
    // Same arguments, other bytes: a broken copy must not be answered from the first result.
    auto damaged = source;
    damaged.resize(damaged.size() / 2);
    // The buffer is sized to the intact page's length at 25 percent, so a stale answer would fit
    // and return 0. The broken copy must instead fail with a negative code, and repeating the call
    // must not give PvBufferTooSmall either.
    buffer.assign(static_cast<size_t>(length), 0);
    data = buffer.data();
    EXPECT_LT(Call(damaged, &data, &length, 25), 0);
    EXPECT_NE(Call(damaged, &data, &length, 25), PvBufferTooSmall);
}

TEST(BufferProtocol, BadArgumentsGetTheirCodes) {
    const auto source = SamplePage();
    std::vector<uint8_t> buffer(1 << 20);
    uint8_t* data = buffer.data();
    int64_t length = static_cast<int64_t>(buffer.size());
    // Each call below breaks one argument: a negative size, a null source, a null destination
    // pointer, a null length pointer, a null format. Each of them gets PvErrInvalidArgument.
    EXPECT_EQ(imgBufferToAnyTypeBuffer(source.data(), -1, &data, &length, &kPngFormat, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0),
              PvErrInvalidArgument);
    EXPECT_EQ(
        imgBufferToAnyTypeBuffer(nullptr, 10, &data, &length, &kPngFormat, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        PvErrInvalidArgument);
    EXPECT_EQ(imgBufferToAnyTypeBuffer(source.data(), static_cast<int64_t>(source.size()), nullptr, &length,
                                       &kPngFormat, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              PvErrInvalidArgument);
    EXPECT_EQ(imgBufferToAnyTypeBuffer(source.data(), static_cast<int64_t>(source.size()), &data, nullptr,
                                       &kPngFormat, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              PvErrInvalidArgument);
    EXPECT_EQ(imgBufferToAnyTypeBuffer(source.data(), static_cast<int64_t>(source.size()), &data, &length,
                                       nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              PvErrInvalidArgument);
    // A format id the call does not write gets PvErrUnsupportedOutput rather than
    // PvErrInvalidArgument.
    PvGuid bmpFormat{
        {0x7E, 0xA0, 0xF2, 0x0A, 0xD8, 0xA5, 0x35, 0x4F, 0x8A, 0xC7, 0x4B, 0x3A, 0x5E, 0x3A, 0x9D, 0xF4}};
    EXPECT_EQ(imgBufferToAnyTypeBuffer(source.data(), static_cast<int64_t>(source.size()), &data, &length,
                                       &bmpFormat, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              PvErrUnsupportedOutput);
    // The colour code's higher bits are ignored.
    EXPECT_EQ(imgBufferToAnyTypeBuffer(source.data(), static_cast<int64_t>(source.size()), &data, &length,
                                       &kPngFormat, 0, 0, 0x7F5A0003, 0, 0, 0, 0, 0, 0, 0),
              0);
}

TEST(BufferProtocol, TiffContainerThroughTheGeneralCallEqualsTheTiffCall) {
    const auto source = SamplePage();
    // Params {1, 0, 0, 0, 90} means depth 1 and a 90-degree turn. The general call given the TIFF
    // format id must produce the same bytes as the TIFF call.
    const Output viaAny = Convert(source, {1, 0, 0, 0, 90}, &kTiffFormat);
    const Output viaTiff = ToTiff(source, {1, 0, 0, 0, 90});
    ASSERT_EQ(viaAny.code, 0);
    EXPECT_EQ(viaAny.bytes, viaTiff.bytes);
}

TEST(BufferProtocol, ThreadsConvertAtTheSameTimeWithoutMixingResults) {
    const auto source = SamplePage();
    // Expected bytes come from serial conversions at 20, 40, 60 and 80 percent before any thread
    // starts.
    std::vector<std::vector<uint8_t>> expected;
    for (int32_t scale : {20, 40, 60, 80})
        expected.push_back(ToPng(source, {0, 0, 0, 0, 0, 0, 0, 0, 0, scale}).bytes);
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                if (ToPng(source, {0, 0, 0, 0, 0, 0, 0, 0, 0, 20 * (t + 1)}).bytes !=
                    expected[static_cast<size_t>(t)])
                    ++mismatches[static_cast<size_t>(t)];
        });
    for (auto& th : threads)
        th.join();
    // Every thread is joined before the check, so each count is final.
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
