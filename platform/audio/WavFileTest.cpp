#include <filesystem>

#include <gtest/gtest.h>

#include "platform/audio/WavFile.h"
#include "platform/testing/TemporaryFolder.h"

namespace qv::platform {
namespace {

Bytes chunk(const char* id, const Bytes& body) {
    Bytes out(id, id + 4);
    const auto size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("RIFF", body);
}

const Bytes kFormat8k{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};

TEST(WavFile, WritesTheCanonicalHeader) {
    const Bytes bytes = encodeWav({8000, 1, {1, -2}});
    const Bytes expected{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                         0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 0xFE, 0xFF};
    EXPECT_EQ(bytes, expected);
    const auto back = parseWav(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples, (std::vector<int16_t>{1, -2}));
}

// A WAVE file counts its bytes in 32 bits: what would overflow the counts is left out rather than
// written under a header that miscounts it, and so is a part frame at the end.
TEST(WavFile, WritesOnlyTheWholeFramesItsThirtyTwoBitCountsCanHold) {
    constexpr std::size_t kMaxBytes = 0xFFFFFFFFu - 36u;  // the RIFF size is the data's and 36
    struct Case {
        std::size_t samples;
        uint16_t channels;
        std::size_t fit;
    } cases[] = {
        {0, 1, 0},
        {3, 1, 3},
        {3, 2, 2},  // the part frame
        {5, 0, 5},  // no channel count is read as mono
        {kMaxBytes / 2, 1, kMaxBytes / 2},
        {kMaxBytes, 1, kMaxBytes / 2},
        {std::size_t{1} << 40, 2, kMaxBytes / 4 * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.channels) + " channels");
        EXPECT_EQ(wavSamplesThatFit(c.samples, c.channels), c.fit);
        EXPECT_LE(wavSamplesThatFit(c.samples, c.channels) * 2, kMaxBytes);
    }
    const auto back = parseWav(encodeWav({8000, 2, {1, 2, 3}}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples, (std::vector<int16_t>{1, 2}));
}

// Real files carry other chunks (LIST, fact, an odd-sized one padded) before "data"; the reader
// walks to the data chunk instead of assuming 44 bytes.
TEST(WavFile, FindsTheDataChunkBehindOtherChunks) {
    const Bytes file = riff({chunk("fmt ", kFormat8k), chunk("LIST", Bytes(7, 'x')), chunk("fact", Bytes(4, 0)),
                             chunk("data", Bytes{0x10, 0x00, 0x20, 0x00})});
    const auto data = findWavData(file);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->offset, 12u + 24u + 16u + 12u + 8u);
    EXPECT_EQ(data->length, 4u);
    EXPECT_EQ(parseWav(file)->samples, (std::vector<int16_t>{16, 32}));
}

TEST(WavFile, RefusesWhatIsNoSixteenBitWave) {
    Bytes eightBit = kFormat8k;
    eightBit[14] = 8;
    const std::vector<Bytes> cases = {
        {},
        Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
        riff({chunk("data", Bytes(4, 0))}),                           // data before any format
        riff({chunk("fmt ", eightBit), chunk("data", Bytes(4, 0))}),  // 8-bit samples
        riff({chunk("fmt ", Bytes(8, 0))}),                           // short format chunk
        // An odd-sized last chunk without its pad byte: the walk stops at the end of the bytes.
        Bytes{'R', 'I', 'F', 'F', 0x74, 0, 0, 0, 'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K', 3, 0, 0, 0, 1, 2, 3},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(parseWav(cases[i])) << i;
}

TEST(WavFile, ATruncatedDataChunkGivesTheWholeSamplesThatArePresent) {
    Bytes file = riff({chunk("fmt ", kFormat8k), chunk("data", Bytes(10, 1))});
    file.resize(file.size() - 5);  // 5 of 10 sample bytes left
    const auto data = findWavData(file);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length, 4u);
    EXPECT_EQ(data->bytes, 5u);  // the odd byte is there for those who keep every byte
}

TEST(WavFile, WritesAndReadsAFile) {
    const testing::TemporaryFolder folder;
    const auto path = (folder / "wav-test.wav").string();
    WavAudio audio{16000, 1, std::vector<int16_t>(1000)};
    for (std::size_t i = 0; i < audio.samples.size(); ++i) audio.samples[i] = static_cast<int16_t>(i * 31);
    ASSERT_TRUE(writeWavFile(path, audio));
    const auto back = readWavFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sampleRate, 16000u);
    EXPECT_EQ(back->samples, audio.samples);
}

}  // namespace
}  // namespace qv::platform
