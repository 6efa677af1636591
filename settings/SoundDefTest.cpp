/*
 * Pins the tone tables and checks them against the sound files themselves. The first two tests
 * compare names, order and lookups. The last opens the file behind each row, reads it once with
 * the platform's reader and once with cafSamples(), compares the two sample counts and tells
 * silence from sound.
 */
#include "settings/SoundDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/audio/AudioPlayer.h"

namespace qv {
namespace {

TEST(SoundTables, TheBuiltInTonesInOrder) {
    EXPECT_EQ(SoundTables::soundNamesFor(SoundTables::callSounds()),
              (std::vector<std::string>{"Elation", "Spring Bells", "Carmen", "Nutcracker", "Old Phone", "Star Spangled Banner", "Swan Lake", "None"}));
    EXPECT_EQ(SoundTables::soundNamesFor(SoundTables::textSounds()),
              (std::vector<std::string>{"Book Close", "Clickon", "Ding", "Dong", "Key Drop", "Lighter Flick", "Sparkle", "Splat", "Typewriter",
                                        "Turning Page", "Zipper", "None"}));
    EXPECT_EQ(SoundTables::callSounds().back().file, "silence");
    EXPECT_EQ(SoundTables::textSounds().back().file, "silence");
}

TEST(SoundTables, NameForFile) {
    struct Case {
        std::optional<std::string> file;
        std::optional<std::string> name;
    };
    // Besides whole names, the rows try a prefix ("key-drop"), a name with something added
    // ("ding.caf"), an unknown name and no name; the last three must give nothing.
    for (const auto& c : {Case{"ding", "Ding"}, Case{"elation", "Elation"}, Case{"silence", "None"}, Case{"key-drop", "Key Drop"},
                          Case{"splat1a", "Splat"}, Case{"swan-lake", "Swan Lake"}, Case{"unknown", std::nullopt},
                          Case{std::nullopt, std::nullopt}, Case{"ding.caf", std::nullopt}}) {
        EXPECT_EQ(SoundTables::soundNameForFile(c.file), c.name) << c.file.value_or("(none)");
    }
}

// The 16-bit samples of a Core Audio file's "data" chunk (after its edit count).
std::vector<int16_t> cafSamples(const Bytes& file) {
    static constexpr char kData[] = "data";
    // The search pattern ends at kData + 4 to leave out the literal's terminating zero.
    auto at = std::search(file.begin(), file.end(), kData, kData + 4);
    std::vector<int16_t> samples;
    // The 16 bytes to skip are the chunk's type (4), its size (8) and the edit count (4). Without
    // a data chunk the distance is 0 and the result is empty.
    if (std::distance(at, file.end()) < 16) return samples;
    // Joins the bytes low one first and reads to the end of the file without using the chunk's
    // size, so the data chunk has to be the last one.
    for (auto p = at + 16; std::distance(p, file.end()) >= 2; p += 2) samples.push_back(static_cast<int16_t>(p[0] | (p[1] << 8)));
    return samples;
}

// Every tone the tables name is a sound the app ships (the player adds ".caf" to the bare file
// name): a clip that reads, audible but for "silence", which is silent.
TEST(SoundTables, EveryToneIsAShippedSound) {
    for (const auto* table : {&SoundTables::callSounds(), &SoundTables::textSounds()}) {
        for (const auto& sound : *table) {
            SCOPED_TRACE(sound.file);
            std::ifstream in(std::string(QV_SOUND_RESOURCES_DIR) + "/" + sound.file + ".caf", std::ios::binary);
            ASSERT_TRUE(in) << "not shipped";
            const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const auto clip = platform::readSoundClip(file);
            ASSERT_TRUE(clip);
            EXPECT_GT(clip->duration(), 0.05);
            EXPECT_LT(clip->duration(), 5.0);
            const auto samples = cafSamples(file);
            // Also guards the next check: all_of over no samples is true, so a file whose samples
            // were not found could pass for silence.
            ASSERT_EQ(samples.size(), clip->frames * clip->channels);
            const bool silent = std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
            EXPECT_EQ(silent, sound.file == "silence");
        }
    }
}

}  // namespace
}  // namespace qv
