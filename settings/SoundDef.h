#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One built-in tone: the name shown in lists and the base name of its sound file, which is what
// the preferences store. Immutable; any thread.
struct SoundDef {
    std::string name;
    std::string file;
};

// The built-in tone tables, built once per process, names shown as written.
namespace SoundTables {
// The ring tones, "None" (the silent "silence") last.
const std::vector<SoundDef>& callSounds();
// The message tones, "None" last.
const std::vector<SoundDef>& textSounds();
std::vector<std::string> soundNamesFor(const std::vector<SoundDef>& sounds);
// The name of the first tone whose file begins with `file`, the message tones searched before the
// ring tones; none for none or no match.
std::optional<std::string> soundNameForFile(const std::optional<std::string>& file);
}  // namespace SoundTables

}  // namespace qv
