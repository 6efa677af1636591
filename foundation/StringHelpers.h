#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class PhoneNumberDetector;

// Small text helpers several subsystems share: sound file names, phone numbers in text, the
// sentence form of a text, blank tests, percent-encoding for URL parts, IPv6 literals and URL
// schemes.
// Stateless; any thread.

// The text unchanged when it has a "." (an extension), else with ".caf" appended.
std::string soundFileFullName(std::string_view name);

// True when `detector` finds a phone number anywhere in the text.
bool isPhoneNumber(std::string_view text, const PhoneNumberDetector& detector);

// Trimmed of white space and line breaks, first character capitalised (case rules of
// `language`, e.g. "tr"; empty for the root rules), "." appended unless it ends with one. A text
// that trims to nothing comes back as it came.
std::string asSentence(std::string_view text, std::string_view language = {});

// True for an absent text and for one that is empty after trimming white space (not line breaks).
bool isBlank(const std::optional<std::string_view>& text);

// User-perceived characters of a text (an emoji with its modifiers counts once); 0 when absent.
std::size_t characterCount(const std::optional<std::string_view>& text);

// Percent-encodes (UTF-8 bytes, upper-case hex) every character not allowed in a URL query:
// allowed are the letters, digits and "-._~!$&'()*+,;=:@/?" (RFC 3986 query characters).
std::string htmlEncodedForQuery(std::string_view text);
// Percent-encodes every character other than the ASCII letters and digits.
std::string htmlEncodedForPath(std::string_view text);

// True when the text is an IPv6 address literal as the system's address parser reads it.
bool isIPv6Address(std::string_view text);

// True when `url` starts with `scheme` followed by ":", letter case aside ("FB123:" has the
// scheme "fb123"). An empty scheme matches nothing.
bool hasURLScheme(std::string_view url, std::string_view scheme);

}  // namespace qv
