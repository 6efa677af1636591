#include "foundation/Gzip.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Bytes that compress poorly, so that round trips exercise more than one output block.
Bytes noisyBytes(std::size_t size) {
    Bytes bytes(size);
    uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return bytes;
}

Bytes withoutLast(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

Bytes concatenated(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// "hello" in a gzip member holding one stored block (RFC 1952 header, no name, OS 3; RFC 1951
// stored block: final bit set, LEN 5, NLEN ~5; CRC-32 0x3610A686 and size 5, little-endian).
const Bytes kStoredGzipHello = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                                0x01, 0x05, 0x00, 0xfa, 0xff, 'h',  'e',  'l',  'l',  'o',
                                0x86, 0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};

// "hello" in a zlib stream (RFC 1950 header 78 01, the same stored block, Adler-32 0x062C0215
// big-endian).
const Bytes kStoredZlibHello = {0x78, 0x01, 0x01, 0x05, 0x00, 0xfa, 0xff, 'h',  'e',
                                'l',  'l',  'o',  0x06, 0x2c, 0x02, 0x15};

// "hello" as written by `gzip -n -9`: one fixed-Huffman block.
const Bytes kHuffmanGzipHello = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                                 0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x86,
                                 0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};

TEST(Gzip, InflatesHandWrittenStreams) {
    struct Case {
        const char* name;
        Bytes input;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"empty", {}, Bytes{}},
        {"gzip stored block", kStoredGzipHello, bytesOf("hello")},
        {"zlib header", kStoredZlibHello, bytesOf("hello")},
        {"gzip huffman block", kHuffmanGzipHello, bytesOf("hello")},
        {"bytes after the stream", concatenated(kHuffmanGzipHello, bytesOf("trailing")), bytesOf("hello")},
        {"second member ignored", concatenated(kStoredGzipHello, kHuffmanGzipHello), bytesOf("hello")},
        {"gzip cut by one byte", withoutLast(kHuffmanGzipHello), std::nullopt},
        {"zlib cut by one byte", withoutLast(kStoredZlibHello), std::nullopt},
        {"one byte", {0x1f}, std::nullopt},
        {"not compressed", bytesOf("hello, world"), std::nullopt},
        {"wrong gzip check value", [] {
             Bytes damaged = kStoredGzipHello;
             damaged[20] ^= 0x01;
             return damaged;
         }(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gzipInflate(c.input), c.expected) << c.name;
    }
}

TEST(Gzip, DeflateWritesGzipThatInflatesBack) {
    for (std::size_t size : {0u, 1u, 100u, 16384u, 16385u, 100000u}) {
        for (const Bytes& input : {noisyBytes(size), Bytes(size, 'a')}) {
            const auto deflated = gzipDeflate(input);
            ASSERT_TRUE(deflated) << size;
            if (size == 0) {
                EXPECT_TRUE(deflated->empty());
                continue;
            }
            ASSERT_GE(deflated->size(), 18u) << size;  // gzip header and trailer
            EXPECT_EQ((*deflated)[0], 0x1f) << size;
            EXPECT_EQ((*deflated)[1], 0x8b) << size;
            EXPECT_EQ((*deflated)[2], 0x08) << size;  // deflate method
            EXPECT_EQ(gzipInflate(*deflated), input) << size;
            EXPECT_EQ(gzipInflate(withoutLast(*deflated)), std::nullopt) << size;
        }
    }
}

TEST(Gzip, InflateGivesNoneBeyondTheCap) {
    const Bytes zeros(1 << 20, 0);
    const auto bomb = gzipDeflate(zeros);
    ASSERT_TRUE(bomb);
    ASSERT_LT(bomb->size(), 2048u);  // highly compressible: a kilobyte expands to a mebibyte

    struct Case {
        std::size_t cap;
        bool inflates;
    };
    for (Case c : {Case{0, false}, Case{1000, false}, Case{zeros.size() - 1, false},
                   Case{zeros.size(), true}, Case{zeros.size() + 1, true}}) {
        const auto inflated = gzipInflate(*bomb, c.cap);
        EXPECT_EQ(inflated.has_value(), c.inflates) << c.cap;
        if (inflated) {
            EXPECT_EQ(*inflated, zeros) << c.cap;
        }
    }
    // Small outputs: exactly at the cap inflates, one byte over does not.
    EXPECT_EQ(gzipInflate(*gzipDeflate(bytesOf("x")), 1), bytesOf("x"));
    EXPECT_EQ(gzipInflate(*gzipDeflate(bytesOf("xy")), 1), std::nullopt);
}

TEST(Gzip, OneInflaterInflatesOneInputAfterTheOther) {
    const Bytes text = bytesOf(std::string(5000, 'q') + "end");
    const Bytes deflatedText = *gzipDeflate(text);
    const Bytes noisy = noisyBytes(70000);
    // A gzip member states its inflated size in its last four bytes; bytes after the member make
    // that a wrong guess, too small, too large or out of reach, which must not change the result.
    Bytes lyingSize = deflatedText;
    lyingSize[lyingSize.size() - 4] ^= 0x01;  // zlib checks the size: the stream is damaged

    struct Case {
        const char* name;
        Bytes input;
        std::size_t cap;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"gzip", kHuffmanGzipHello, kDefaultInflateLimit, bytesOf("hello")},
        {"cut short after a good one", withoutLast(kHuffmanGzipHello), kDefaultInflateLimit, std::nullopt},
        {"zlib after a damaged one", kStoredZlibHello, kDefaultInflateLimit, bytesOf("hello")},
        {"noisy", *gzipDeflate(noisy), kDefaultInflateLimit, noisy},
        {"over the cap", deflatedText, text.size() - 1, std::nullopt},
        {"at the cap", deflatedText, text.size(), text},
        {"wrong stated size", lyingSize, kDefaultInflateLimit, std::nullopt},
        {"trailing bytes guess too small", concatenated(deflatedText, {0x01, 0x00, 0x00, 0x00}),
         kDefaultInflateLimit, text},
        {"trailing bytes guess too large", concatenated(deflatedText, {0x00, 0x80, 0x00, 0x00}),
         kDefaultInflateLimit, text},
        {"trailing bytes guess out of reach", concatenated(deflatedText, bytesOf("trailing")),
         kDefaultInflateLimit, text},
        {"empty", {}, kDefaultInflateLimit, Bytes{}},
        {"gzip again", kStoredGzipHello, kDefaultInflateLimit, bytesOf("hello")},
    };
    GzipInflater inflater;
    for (const auto& c : cases) {
        EXPECT_EQ(inflater.inflate(c.input, c.cap), c.expected) << c.name;
        EXPECT_EQ(gzipInflate(c.input, c.cap), c.expected) << c.name;
    }
}

TEST(Gzip, Crc32IsTheStandardChecksum) {
    struct Case {
        std::string input;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"123456789", 0xCBF43926u},  // the standard check value
        {"hello", 0x3610A686u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc32(bytesOf(c.input)), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace qv
