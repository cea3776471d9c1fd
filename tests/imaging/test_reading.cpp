// Reading: the information record and the decoders of every supported input,
// and the clear error codes for everything else.

#include "ImageFiles.h"
#include "LibraryCalls.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <zlib.h>

using namespace pvtest;

namespace {

// Joins the file name to the temporary directory through QString and returns the full path as a
// std::string for the library calls.
std::string Path(const TempDir& dir, const char* name) {
    return dir.file(QString::fromUtf8(name)).toStdString();
}

// The expected information record for one generated file; the name both selects what WriteCaseFile
// writes and labels each failure.
struct InfoCase {
    const char* name;
    int32_t bitsPerPixel;
    int32_t pages;
    int32_t width, height;
    uint32_t dpi;
    int64_t kind;
    int32_t compression;
    uint8_t pixelFormat; // last byte of the pixel format identifier
};

// Writes the file named by the case into dir.
void WriteCaseFile(const TempDir& dir, const std::string& name) {
    const std::string path = Path(dir, name.c_str());
    // Each known name writes its own fixture, and an unrecognised name writes no file at all.
    if (name == "g4-3pages.tif")
        WriteTiff(path, {{TextPage(301, 207, 1), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 200},
                         {TextPage(150, 90, 2), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 200},
                         {GreyRamp(64, 32), TiffLayout::Grey, COMPRESSION_LZW, 200}});
    else if (name == "g3.tif")
        WriteTiff(path, {{TextPage(173, 95, 3), TiffLayout::Bilevel, COMPRESSION_CCITTFAX3, 204}});
    else if (name == "packbits.tif")
        WriteTiff(path, {{TextPage(99, 40, 4), TiffLayout::Bilevel, COMPRESSION_PACKBITS, 300}});
    else if (name == "none-bilevel.tif")
        WriteTiff(path, {{TextPage(77, 41, 5), TiffLayout::Bilevel, COMPRESSION_NONE, 300}});
    else if (name == "lzw-grey.tif")
        WriteTiff(path, {{GreyRamp(120, 80), TiffLayout::Grey, COMPRESSION_LZW, 150}});
    else if (name == "palette.tif")
        WriteTiff(path, {{GreyRamp(33, 21), TiffLayout::Palette, COMPRESSION_PACKBITS, 96}});
    else if (name == "rgb.tif")
        WriteTiff(path, {{ColourBlocks(45, 30), TiffLayout::Rgb, COMPRESSION_NONE, 72}});
    else if (name == "grey.png")
        WriteBytes(path, EncodePngFile(GreyRamp(50, 20)));
    else if (name == "rgba.png")
        WriteBytes(path, EncodePngFile(ColourBlocks(31, 17), true));
    else if (name == "bilevel.bmp")
        WriteBytes(path, EncodeBmpFile(TextPage(70, 33, 6), 1, 200));
    else if (name == "rgb.bmp")
        WriteBytes(path, EncodeBmpFile(ColourBlocks(21, 13), 24, 100));
    else if (name == "photo.jpg")
        WriteBytes(path, EncodeJpegFile(ColourBlocks(64, 48), 300));
}

// Google Test prints a parameter with this overload, so failure messages show only the file name
// and not the struct's raw bytes.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageInformation : public ::testing::TestWithParam<InfoCase> {};

// Writes the case's file, reads its record and compares each field; the ASSERT on ResultCode ends
// the test early so a failed read is not also reported field by field.
TEST_P(ImageInformation, FillsTheRecordFromTheFile) {
    const InfoCase& c = GetParam();
    TempDir dir;
    WriteCaseFile(dir, c.name);
    const TImageFormatInfo info = Info(Path(dir, c.name));
    ASSERT_EQ(info.ResultCode, 0) << c.name;
    EXPECT_EQ(info.BitsPerPixel, c.bitsPerPixel) << c.name;
    EXPECT_EQ(info.PageCount, c.pages) << c.name;
    EXPECT_EQ(info.Width, c.width) << c.name;
    EXPECT_EQ(info.Height, c.height) << c.name;
    EXPECT_EQ(info.XResolution, c.dpi) << c.name;
    EXPECT_EQ(info.YResolution, c.dpi) << c.name;
    EXPECT_EQ(info.ImageKind, c.kind) << c.name;
    EXPECT_EQ(info.Compression, c.compression) << c.name;
    EXPECT_EQ(info.PixelFormat.bytes[15], c.pixelFormat) << c.name;
    EXPECT_EQ(info.PixelFormat.bytes[0], 0x24) << c.name; // the imaging component's format family
    EXPECT_EQ(info.TextReference, 0u) << c.name;
}

// The TIFF cases expect the same COMPRESSION_* value that WriteCaseFile passed to WriteTiff, for
// example 32773 for PackBits; the PNG cases expect a resolution of 0.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImageInformation,
    ::testing::Values(InfoCase{"g4-3pages.tif", 1, 3, 301, 207, 200, PvKindTiff, 4, 0x05},
                      InfoCase{"g3.tif", 1, 1, 173, 95, 204, PvKindTiff, 3, 0x05},
                      InfoCase{"packbits.tif", 1, 1, 99, 40, 300, PvKindTiff, 32773, 0x05},
                      InfoCase{"none-bilevel.tif", 1, 1, 77, 41, 300, PvKindTiff, 1, 0x05},
                      InfoCase{"lzw-grey.tif", 8, 1, 120, 80, 150, PvKindTiff, 5, 0x08},
                      InfoCase{"palette.tif", 4, 1, 33, 21, 96, PvKindTiff, 32773, 0x0D},
                      InfoCase{"rgb.tif", 24, 1, 45, 30, 72, PvKindTiff, 1, 0x0D},
                      InfoCase{"grey.png", 8, 1, 50, 20, 0, PvKindPng, 8, 0x08},
                      InfoCase{"rgba.png", 32, 1, 31, 17, 0, PvKindPng, 8, 0x0D},
                      InfoCase{"bilevel.bmp", 1, 1, 70, 33, 200, PvKindBmp, 1, 0x05},
                      InfoCase{"rgb.bmp", 24, 1, 21, 13, 100, PvKindBmp, 1, 0x0D},
                      InfoCase{"photo.jpg", 24, 1, 64, 48, 300, PvKindJpeg, 7, 0x0D}),
    [](const auto& test) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_': "g4-3pages.tif" becomes "g4_3pages_tif".
        std::string n = test.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Each failing path must leave its error code in the record and BitsPerPixel at 0.
TEST(ImageInformationErrors, ReportEveryFailureInTheRecord) {
    TempDir dir;
    const std::string text = dir.write("notes.txt", "just some text, not an image\r\n").toStdString();
    const std::string truncated = Path(dir, "truncated.tif");
    WriteTiff(truncated, {{TextPage(64, 64, 9), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 200}});
    auto bytes = ReadBytes(truncated);
    // Six bytes keep the two byte-order bytes, the magic number and half of the directory offset,
    // so the library can recognise a TIFF that it cannot read; this case expects PvErrCorruptImage
    // rather than PvErrUnsupportedFormat.
    bytes.resize(6);
    WriteBytes(truncated, bytes);

    struct Case {
        std::string path;
        int32_t code;
    } cases[] = {{Path(dir, "missing.tif"), PvErrReadFile},
                 {text, PvErrUnsupportedFormat},
                 {truncated, PvErrCorruptImage},
                 {dir.path().toStdString(), PvErrReadFile}};
    for (const Case& c : cases) {
        const TImageFormatInfo info = Info(c.path);
        EXPECT_EQ(info.ResultCode, c.code) << c.path;
        EXPECT_EQ(info.BitsPerPixel, 0) << c.path;
    }
    // With no record to fill, the only report is the return value.
    EXPECT_EQ(imageFileInfo(u"/tmp/x.tif", nullptr, 0), PvErrInvalidArgument);
    TImageFormatInfo info{};
    // 0xD800 is a high surrogate, and here it is followed by 'a' instead of a low surrogate, so
    // the path is not valid UTF-16; the code is both returned and written to the record.
    const char16_t unpaired[] = {u'/', 0xD800, u'a', 0};
    EXPECT_EQ(imageFileInfo(unpaired, &info, 0), PvErrInvalidArgument);
    EXPECT_EQ(info.ResultCode, PvErrInvalidArgument);
}

TEST(ImageInformation, ReadsPathsOutsideAscii) {
    TempDir dir;
    const QString name = QStringLiteral("Bef\u00fcnd \u6587\u66f8.tif");
    WriteTiff(dir.file(name).toStdString(),
              {{TextPage(40, 30, 3), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    const QString full = dir.file(name);
    TImageFormatInfo info{};
    // The QString's UTF-16 buffer is passed as it is, so the accented and CJK characters reach the
    // library without any conversion in the test.
    imageFileInfo(reinterpret_cast<const char16_t*>(full.utf16()), &info, 0);
    EXPECT_EQ(info.ResultCode, 0);
    EXPECT_EQ(info.Width, 40);
}

// Every lossless input decodes to exactly its pixels: converting it to PNG with
// no operation gives back the picture that was written.
TEST(Decoding, LosslessInputsComeBackPixelForPixel) {
    // None of these widths or heights is a multiple of 8, so every 1-bit row ends partway through
    // a byte and the padding bits are tested.
    const Pixmap text = TextPage(93, 61, 11);
    const Pixmap grey = GreyRamp(57, 33);
    const Pixmap colour = ColourBlocks(41, 29);
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<TiffPageSpec> tiff; // empty: bytes below
        std::vector<uint8_t> bytes;
        Pixmap expected;
    } cases[] = {
        {"g4", {{text, TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}}, {}, text},
        {"g3", {{text, TiffLayout::Bilevel, COMPRESSION_CCITTFAX3, 300}}, {}, text},
        {"lzw-bilevel", {{text, TiffLayout::Bilevel, COMPRESSION_LZW, 300}}, {}, text},
        {"packbits", {{text, TiffLayout::Bilevel, COMPRESSION_PACKBITS, 300}}, {}, text},
        {"none", {{text, TiffLayout::Bilevel, COMPRESSION_NONE, 300}}, {}, text},
        {"min-is-black", {{text, TiffLayout::BilevelMinIsBlack, COMPRESSION_PACKBITS, 300}}, {}, text},
        {"grey-lzw", {{grey, TiffLayout::Grey, COMPRESSION_LZW, 300}}, {}, grey},
        {"grey-min-is-white", {{grey, TiffLayout::GreyMinIsWhite, COMPRESSION_PACKBITS, 300}}, {}, grey},
        {"rgb-none", {{colour, TiffLayout::Rgb, COMPRESSION_NONE, 300}}, {}, colour},
        {"png-grey", {}, EncodePngFile(grey), grey},
        {"png-rgba", {}, EncodePngFile(colour, true), colour},
        {"bmp-1", {}, EncodeBmpFile(text, 1, 300), text},
        {"bmp-24", {}, EncodeBmpFile(colour, 24, 300), colour},
    };
    // WriteTiff writes only to a file, so TIFF cases are written and then read back as bytes; the
    // other formats are encoded in memory.
    for (const Case& c : cases) {
        std::vector<uint8_t> source = c.bytes;
        if (!c.tiff.empty()) {
            const std::string path = Path(dir, c.name);
            WriteTiff(path, c.tiff);
            source = ReadBytes(path);
        }
        // Each case is converted to PNG with no operation and decoded again; an ASSERT failure
        // returns from the test, so later cases are skipped.
        const Output png = ToPng(source);
        ASSERT_EQ(png.code, 0) << c.name;
        EXPECT_EQ(DecodePngFile(png.bytes).pixmap, c.expected) << c.name;
    }
}

TEST(Decoding, PaletteAndJpegDecodeToTheirColours) {
    TempDir dir;
    const std::string palette = Path(dir, "palette.tif");
    const Pixmap grey = GreyRamp(32, 16);
    WriteTiff(palette, {{grey, TiffLayout::Palette, COMPRESSION_NONE, 300}});
    const PngRead fromPalette = DecodePngFile(ToPng(ReadBytes(palette)).bytes);
    ASSERT_EQ(fromPalette.pixmap.channels, 3);
    for (int x = 0; x < grey.width; ++x) {
        // The test expects each pixel's palette index to be the grey sample's top four bits, with
        // red index*17 and green (15 - index)*17: grey 200 gives index 12, red 204 and green 51.
        const int index = grey.At(x, 5) >> 4;
        EXPECT_EQ(fromPalette.pixmap.At(x, 5, 0), index * 17);
        EXPECT_EQ(fromPalette.pixmap.At(x, 5, 1), (15 - index) * 17);
    }
    // The samples start empty and are appended row by row, giving a smooth gradient (red up to
    // 252, green up to 235, blue fixed at 128) that JPEG can reproduce closely.
    Pixmap colour{64, 48, 3, {}};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            colour.samples.insert(colour.samples.end(), {uint8_t(x * 4), uint8_t(y * 5), 128});
    const PngRead fromJpeg = DecodePngFile(ToPng(EncodeJpegFile(colour, 300)).bytes);
    ASSERT_EQ(fromJpeg.pixmap.width, 64);
    // Sums the absolute difference of every sample; the check below needs a mean under 3 levels.
    double error = 0;
    for (size_t i = 0; i < colour.samples.size(); ++i)
        error += std::abs(int(colour.samples[i]) - int(fromJpeg.pixmap.samples[i]));
    EXPECT_LT(error / static_cast<double>(colour.samples.size()), 3)
        << "JPEG at quality 95 stays close to the original";
}

// --- forged and damaged input ---

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    // Little-endian: the low byte goes first, so 0x0102 is stored as 02 01.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    // Little-endian 32-bit, lowest byte first.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
    // Big-endian 32-bit, highest byte first, as PNG lengths, sizes and CRCs are stored.
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A little-endian TIFF header whose one page claims the given size and holds 16 bytes.
std::vector<uint8_t> ForgedTiff(uint32_t width, uint32_t height, uint16_t bps, uint16_t compression) {
    // "II" marks a little-endian TIFF and 42 is the magic number; the directory offset written
    // next is 8, right after this header.
    std::vector<uint8_t> b{'I', 'I', 42, 0};
    Put32(b, 8);
    // Tags 256 and 257 are width and height, 258 bits per sample, 259 compression, 262
    // photometric, 273 strip offset, 278 rows per strip and 279 strip byte count. Types 3 and 4
    // are SHORT and LONG. The strip offset is 8 + 2 + 8*12 + 4 = 110, the first byte after the
    // directory.
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, width},       {257, 4, height}, {258, 3, bps},
                   {259, 3, compression}, {262, 3, 0},      {273, 4, 8 + 2 + 8 * 12 + 4},
                   {278, 4, height},      {279, 4, 16}};
    // The entry count must equal the eight entries below.
    Put16(b, 8);
    for (const auto& e : entries) {
        Put16(b, e.tag);
        Put16(b, e.type);
        Put32(b, 1);
        // A SHORT value fills the first two bytes of the four-byte value field, and the other two
        // are zero.
        if (e.type == 3) {
            Put16(b, static_cast<uint16_t>(e.value));
            Put16(b, 0);
        } else {
            Put32(b, e.value);
        }
    }
    // A next-directory offset of 0 ends the chain, so the file has one page.
    Put32(b, 0);
    // The strip holds the 16 bytes named by tag 279, far fewer than any of the claimed sizes would
    // need.
    b.insert(b.end(), 16, 0x55);
    return b;
}

std::vector<uint8_t> ForgedPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> chunk{'I', 'H', 'D', 'R'};
    PutBe32(chunk, width);
    PutBe32(chunk, height);
    // Bit depth 8 and colour type 0 (greyscale), with compression, filter and interlace methods
    // all 0.
    chunk.insert(chunk.end(), {8, 0, 0, 0, 0});
    PutBe32(b, 13);
    b.insert(b.end(), chunk.begin(), chunk.end());
    // The CRC covers the chunk type and data, so IHDR is well formed and the decoder reaches the
    // size check.
    PutBe32(b, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    // A two-byte IDAT holding only a zlib header, then four zero bytes where its CRC goes; the
    // file ends there with no IEND.
    const uint8_t idat[] = {0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0};
    b.insert(b.end(), std::begin(idat), std::end(idat));
    return b;
}

// A real JPEG whose frame header claims another size.
std::vector<uint8_t> ForgedJpeg(uint16_t width, uint16_t height) {
    auto b = EncodeJpegFile(GreyRamp(16, 16), 300);
    // Scans from offset 2, after SOI, for every SOF0 marker; the i + 9 bound keeps i + 8 inside
    // the buffer.
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            // After the two marker bytes come a two-byte length and a one-byte precision, so the
            // height is at +5 and +6 and the width at +7 and +8, both big-endian.
            b[i + 5] = static_cast<uint8_t>(height >> 8);
            b[i + 6] = static_cast<uint8_t>(height);
            b[i + 7] = static_cast<uint8_t>(width >> 8);
            b[i + 8] = static_cast<uint8_t>(width);
        }
    return b;
}

TEST(ForgedInput, OversizedHeadersGiveAnErrorCodeWithoutAllocating) {
    auto bmp = EncodeBmpFile(TextPage(16, 16, 1), 1, 300);
    for (int i = 0; i < 4; ++i) {
        // In a BMP with the 40-byte info header, offsets 18 and 22 hold the little-endian 32-bit
        // width and height; both become 60000.
        bmp[18 + i] = static_cast<uint8_t>(60000 >> (8 * i));
        bmp[22 + i] = static_cast<uint8_t>(60000 >> (8 * i));
    }
    // The expected code separates a size that is only too large (PvErrTooLarge) from one the tests
    // treat as invalid, such as zero width or a PNG width of 0x7FFFFFFF (PvErrCorruptImage), and
    // from bytes of no supported format.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
    } cases[] = {
        {"tiff 1000000 x 1000000", ForgedTiff(1000000, 1000000, 1, 4), PvErrTooLarge},
        {"tiff 60000 x 60000 grey", ForgedTiff(60000, 60000, 8, 1), PvErrTooLarge},
        {"tiff 0 x 10", ForgedTiff(0, 10, 1, 1), PvErrCorruptImage},
        {"tiff short G4 data", ForgedTiff(2000, 2000, 1, 4), PvErrCorruptImage},
        {"png 100000 x 100000", ForgedPng(100000, 100000), PvErrTooLarge},
        {"png 2^31 wide", ForgedPng(0x7FFFFFFF, 1), PvErrCorruptImage},
        {"bmp 60000 x 60000", bmp, PvErrTooLarge},
        {"jpeg 65000 x 65000", ForgedJpeg(65000, 65000), PvErrTooLarge},
        {"empty", {}, PvErrUnsupportedFormat},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, PvErrUnsupportedFormat},
    };
    // The same bytes must give the same code whether converted to PNG or to TIFF.
    for (const Case& c : cases) {
        EXPECT_EQ(ToPng(c.bytes).code, c.code) << c.name;
        EXPECT_EQ(ToTiff(c.bytes, {PV_DEPTH_KEEP_SOURCE}).code, c.code) << c.name;
    }
}

TEST(ForgedInput, EveryTruncationOfARealFileFailsCleanly) {
    TempDir dir;
    const std::string path = Path(dir, "page.tif");
    WriteTiff(path, {{TextPage(120, 90, 5), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    const auto tiff = ReadBytes(path);
    const auto png = EncodePngFile(GreyRamp(40, 30));
    const auto jpeg = EncodeJpegFile(ColourBlocks(40, 30), 300);
    // A TIFF cut after its page directory may only lose trailing tag values; cut
    // anywhere before the directory, it has to fail.
    const size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<size_t>(tiff[7]) << 24;
    for (const auto* whole : {&tiff, &png, &jpeg}) {
        // A TIFF is cut only before its directory starts; the PNG and JPEG are cut at every step
        // up to their full length.
        const size_t limit = whole == &tiff ? directory : whole->size();
        // Lengths step by 3 from 0, so the empty input is tested as well.
        for (size_t length = 0; length < limit; length += 3) {
            const std::vector<uint8_t> part(whole->begin(), whole->begin() + static_cast<long>(length));
            const Output out = ToPng(part);
            EXPECT_LT(out.code, 0) << "length " << length;
            // A cut file must fail with a decode error, never with a report that the output buffer
            // was too small.
            EXPECT_NE(out.code, PvBufferTooSmall);
        }
    }
}

} // namespace
