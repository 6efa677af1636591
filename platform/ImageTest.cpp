/*
 * Checks that bitmaps survive their PNG and JPEG forms and that the decoders refuse malformed or
 * oversized input. Inputs are made in memory: a small bitmap goes through the encoders, `greyPng`
 * builds PNG files chunk by chunk with zlib alone, and `jpegClaiming` encodes a real JPEG and then
 * overwrites the size in its header. That way a file can claim sizes that `Image::make` itself
 * would refuse. The helpers dereference the results of `make` and the encoders directly, so their
 * own bitmaps must stay within the limits.
 */
#include "platform/Image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

namespace qv::platform {
namespace {

// The shift runs 24, 16, 8, 0, so the highest byte goes first: 258 becomes 00 00 01 02.
void putBigEndian(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the body alone, while the checksum covers the four type letters and the body,
// which is why both are joined in `typed` before the CRC is taken.
void putChunk(Bytes& out, const char* type, const Bytes& body) {
    putBigEndian(out, static_cast<uint32_t>(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBigEndian(out, static_cast<uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG written by hand from the format's rules: 8-bit grey, every row filter 0 and `row`.
Bytes greyPng(uint32_t width, uint32_t height, const Bytes& row) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // depth 8, grey, deflate, filter 0, no interlace
    putChunk(out, "IHDR", header);

    // Each row starts with its filter byte, so even a picture of zero width has one byte per row
    // to compress.
    Bytes line = {0};
    line.insert(line.end(), row.begin(), row.end());
    Bytes packed;
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
    Bytes buffer(64 * 1024);
    // There is one pass more than there are rows: the pass at y == height feeds no input and
    // finishes the stream. The same line serves for every row, so a picture above the pixel limit
    // needs no full pixel buffer.
    for (uint32_t y = 0; y <= height; ++y) {
        bool last = y == height;
        stream.next_in = last ? nullptr : line.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(line.size());
        int result;
        // A full output buffer may mean that more output is waiting, so deflate is called again.
        // The last pass also repeats until the stream reports its end; otherwise the packed data
        // could be cut short.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
    }
    deflateEnd(&stream);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}

Image checkerboard() {
    // Alpha values of 128, 0 and 4 next to non-zero colours would reveal premultiplying on the way
    // through a file, for instance if the blue of 255 under alpha 0 were lost.
    Bytes pixels = {
        255, 0,   0,   255, 0,  255, 0,   128, 0,   0,   255, 0,
        1,   2,   3,   4,   10, 20,  30,  255, 255, 255, 255, 255,
    };
    return *Image::make(3, 2, pixels, 2.0);
}

TEST(Image, PngRoundTripIsExact) {
    Image original = checkerboard();
    auto encoded = original.pngData();
    ASSERT_TRUE(encoded);
    auto decoded = Image::decode(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 3u);
    EXPECT_EQ(decoded->height(), 2u);
    EXPECT_EQ(decoded->pixels(), original.pixels());
    EXPECT_EQ(decoded->scale(), 1.0);  // files carry no scale
}

TEST(Image, GreyPngBecomesOpaqueRgba) {
    auto decoded = Image::decodePng(greyPng(2, 1, {0x80, 0x00}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels(), (Bytes{0x80, 0x80, 0x80, 0xFF, 0x00, 0x00, 0x00, 0xFF}));
    EXPECT_FALSE(decoded->hasAlpha());
}

TEST(Image, KeepsWhetherItHasAnAlphaChannelThroughItsFiles) {
    const Image translucent = checkerboard();
    EXPECT_TRUE(translucent.hasAlpha());
    EXPECT_TRUE(Image::decode(*translucent.pngData())->hasAlpha());

    // An opaque bitmap skips its fourth bytes and is written as an RGB file.
    const Image opaque = *Image::make(3, 2, checkerboard().pixels(), 1.0, Image::Alpha::none);
    EXPECT_FALSE(opaque.hasAlpha());
    // In row 1 the source has alpha 4 at x = 0, so this sees `make` overwrite it.
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(opaque.pixelAt(x, 1)[3], 0xFF) << x;
    const Bytes png = *opaque.pngData();
    ASSERT_GT(png.size(), 25u);
    EXPECT_EQ(png[25], 2) << "colour type";  // IHDR: 8 signature, 8 chunk head, 4 + 4 sides, depth
    const auto reread = Image::decode(png);
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, opaque);

    EXPECT_FALSE(Image::decode(*translucent.jpegData(0.8))->hasAlpha());
}

TEST(Image, JpegRoundTripKeepsSizeAndApproximateColour) {
    Bytes pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {200, 100, 50, 7});
    auto encoded = Image::make(16, 16, pixels)->jpegData(0.9);
    ASSERT_TRUE(encoded);
    auto decoded = Image::decode(*encoded);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 16u);
    ASSERT_EQ(decoded->height(), 16u);
    const uint8_t* pixel = decoded->pixelAt(5, 9);
    EXPECT_NEAR(pixel[0], 200, 6);
    EXPECT_NEAR(pixel[1], 100, 6);
    EXPECT_NEAR(pixel[2], 50, 6);
    EXPECT_EQ(pixel[3], 255);  // JPEG has no alpha
}

// A JPEG whose frame header claims width x height, the rest of it intact.
Bytes jpegClaiming(uint16_t width, uint16_t height) {
    Bytes pixels(8 * 8 * 4, 90);
    Bytes data = *Image::make(8, 8, pixels)->jpegData(0.5);
    // The loop ends early enough for the patch to write up to i + 8. A height of 40000 is 0x9C40
    // and is stored as 9C 40.
    for (std::size_t i = 0; i + 8 < data.size(); ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {  // baseline frame: length, precision, height, width
            data[i + 5] = static_cast<uint8_t>(height >> 8);
            data[i + 6] = static_cast<uint8_t>(height);
            data[i + 7] = static_cast<uint8_t>(width >> 8);
            data[i + 8] = static_cast<uint8_t>(width);
            return data;
        }
    }
    ADD_FAILURE() << "no frame header";
    return data;
}

TEST(Image, DecodersRefuseHostileInput) {
    Bytes png = *checkerboard().pngData();
    struct Case { const char* what; Bytes data; };
    // Each oversized case breaks one limit and keeps the other: 16384 x 4097 has both sides
    // allowed but is one row more than the 67108864 pixels permitted, while 8 x 40000 has a small
    // area and too great a height.
    const Case cases[] = {
        {"empty", {}},
        {"no known signature", {'G', 'I', 'F', '8', '9', 'a'}},
        {"truncated png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"png wider than the limit", greyPng(Image::kMaxSide + 1, 1, Bytes(Image::kMaxSide + 1, 0))},
        {"png above the pixel limit", greyPng(Image::kMaxSide, 4097, Bytes(Image::kMaxSide, 0))},
        {"png of zero width", greyPng(0, 1, {})},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"jpeg higher than the limit", jpegClaiming(8, 40000)},
        {"jpeg above the pixel limit", jpegClaiming(16384, 16384)},
        {"jpeg markers only", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const Case& c : cases) EXPECT_FALSE(Image::decode(c.data)) << c.what;
    EXPECT_FALSE(Image::decodeJpeg(png));
    EXPECT_FALSE(Image::decodePng(jpegClaiming(8, 8)));
    EXPECT_TRUE(Image::decode(jpegClaiming(8, 8)));  // the patch itself keeps a valid file
}

TEST(Image, MakeChecksSizes) {
    EXPECT_FALSE(Image::make(2, 2, Bytes(15)));
    // The buffer has the right size here, so the side limit alone causes the refusal; the case
    // above is one byte short of 2 * 2 * 4.
    EXPECT_FALSE(Image::make(Image::kMaxSide + 1, 1, Bytes((Image::kMaxSide + 1) * 4)));
    auto empty = Image::make(0, 5, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(empty->pngData());
    EXPECT_FALSE(empty->jpegData(1.0));
}

}  // namespace
}  // namespace qv::platform
