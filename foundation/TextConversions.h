#pragma once

#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace qv {

// Conversions of a whole text: its SHA-256 digest, its lower-case form and its 7-bit ASCII bytes,
// and whether it is UTF-8 at all. Pure functions; any thread.

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// SHA-256 of all the UTF-8 bytes of `text` (zero bytes included), as 64 lower-case hexadecimal
// digits. Checksums and hashed identifiers of registration requests are made with it.
std::string sha256HexString(std::string_view text);

// Full Unicode lower-casing by the root rules ("STRASSE" -> "strasse", "ÉTÉ" -> "été").
// Ill-formed UTF-8 sequences become U+FFFD.
std::string lowercasedString(std::string_view text);
// Full Unicode upper-casing by the root rules ("québec" -> "QUÉBEC", "straße" -> "STRASSE").
std::string uppercasedString(std::string_view text);

// The text as 7-bit ASCII bytes, lossily: a character that ASCII cannot hold loses its
// accents when its decomposed form starts with an ASCII letter ("é" -> "e"), and is dropped
// otherwise. Never fails.
Bytes lossyAsciiData(std::string_view text);

}  // namespace qv
