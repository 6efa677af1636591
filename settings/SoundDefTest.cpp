#include "settings/SoundDef.h"

#include <gtest/gtest.h>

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
    for (const auto& c : {Case{"ding", "Ding"}, Case{"elation", "Elation"}, Case{"silence", "None"}, Case{"key-drop", "Key Drop"},
                          Case{"splat1a", "Splat"}, Case{"swan-lake", "Swan Lake"}, Case{"unknown", std::nullopt},
                          Case{std::nullopt, std::nullopt}, Case{"ding.caf", std::nullopt}}) {
        EXPECT_EQ(SoundTables::soundNameForFile(c.file), c.name) << c.file.value_or("(none)");
    }
}

}  // namespace
}  // namespace qv
