/*
 * Holds the built-in tone tables and two lookups over them: the names in table order, and the name
 * that belongs to a stored file name.
 */
#include "settings/SoundDef.h"

namespace qv::SoundTables {

const std::vector<SoundDef>& callSounds() {
    // Built on the first call and kept for the life of the process, so callers may hold on to the
    // returned reference.
    static const std::vector<SoundDef> sounds{
        {"Elation", "elation"},   {"Spring Bells", "primavera"},          {"Carmen", "carmen"},       {"Nutcracker", "nutcracker"},
        {"Old Phone", "phone"},   {"Star Spangled Banner", "star-spangled-banner"}, {"Swan Lake", "swan-lake"}, {"None", "silence"},
    };
    return sounds;
}

const std::vector<SoundDef>& textSounds() {
    static const std::vector<SoundDef> sounds{
        {"Book Close", "bookclose"},        {"Clickon", "clickon"},          {"Ding", "ding"},          {"Dong", "dong"},
        {"Key Drop", "key-drop1"},          {"Lighter Flick", "flicklighter"}, {"Sparkle", "sparkle"},  {"Splat", "splat1a"},
        {"Typewriter", "typewriterding"},   {"Turning Page", "pageturn1"},   {"Zipper", "zipper-up1"}, {"None", "silence"},
    };
    return sounds;
}

std::vector<std::string> soundNamesFor(const std::vector<SoundDef>& sounds) {
    std::vector<std::string> names;
    names.reserve(sounds.size());
    for (const auto& sound : sounds) names.push_back(sound.name);
    return names;
}

std::optional<std::string> soundNameForFile(const std::optional<std::string>& file) {
    if (!file) return std::nullopt;
    // The first hit wins, so table and row order decide when a prefix fits several files: "s"
    // gives Sparkle, not Splat. Both tables hold "silence", and both name it None.
    for (const auto* table : {&textSounds(), &callSounds()}) {
        for (const auto& sound : *table) {
            // "key-drop" matches "key-drop1", while "ding.caf" is longer than "ding" and matches
            // nothing.
            if (sound.file.compare(0, file->size(), *file) == 0 && sound.file.size() >= file->size()) return sound.name;
        }
    }
    return std::nullopt;
}

}  // namespace qv::SoundTables
