#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// Small text helpers shared by many subsystems: key=value lines, trimming and random
// identifier text. Pure functions; any thread.

// Where the value of a key=value line ends.
enum class KeyValueEnd {
    secondEquals,  // at a second "=" (or the line's end)
    lineEnd,       // at the line's end: a value may itself hold "=" (Base64 padding, passwords)
};

// Calls `block` for every line of `text` (any line break: LF, CR, CRLF, U+0085, U+2028, U+2029)
// that splits at its first "=" into a non-empty key and a non-empty value. The value ends as
// `end` says (by default at its first "="); neither is trimmed. Setting `stop` ends the
// enumeration.
void enumerateKeyValueLines(std::string_view text,
                            const std::function<void(std::string_view key, std::string_view value, bool& stop)>& block,
                            KeyValueEnd end = KeyValueEnd::secondEquals);

// `text` without white space and line breaks (Unicode separators, tab to carriage return,
// U+0085) at either end.
std::string whiteSpaceTrimmed(std::string_view text);

// `length` characters from "A-Za-z0-9+/", five per random 32-bit number (6 bits each, from the
// low bits up), drawn from the system's cryptographic random source.
std::string randomStringOfLength(std::size_t length);
// The same with the random numbers given by `draw`.
std::string randomStringOfLength(std::size_t length, const std::function<uint32_t()>& draw);

}  // namespace qv
