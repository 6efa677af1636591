#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A location guess the service returned for what was typed on the keypad: the text it
// returned and the keypad text the request was made for.
struct NameGuess {
    std::string nameGuess;
    std::string forText;
    bool isBestEvar = false;

    bool operator==(const NameGuess&) const = default;
    // The guess still speaks for `text`: `text` begins with the text the guess was made for.
    bool covers(std::string_view text) const { return forText.size() <= text.size() && text.substr(0, forText.size()) == forText; }
};

// The keypad's rules for guesses and pasted text. Any thread.
namespace KeypadRules {

// Keeps `guess` unless its text is empty, it was made for 5 characters or fewer, or an equal
// one is kept already. True when it was kept.
bool addNameGuess(std::vector<NameGuess>& guesses, NameGuess guess);
bool anyCovers(const std::vector<NameGuess>& guesses, std::string_view text);
// The text of the covering guess made for the longest text (the earlier on a tie), without a
// leading comma; empty when none covers `text`.
std::string pickBestName(const std::vector<NameGuess>& guesses, std::string_view text);
// A location request is worth making for this normalised number: 8 characters with a "+",
// 6 without.
bool longEnoughToResolve(std::string_view normalized);
// The number taken from pasted text: the longer of the service-code match and the detected
// number, the service-code match on a tie; none when neither is there (an empty text counts as
// not there).
std::optional<std::string> pasteChoice(const std::optional<std::string>& special, const std::optional<std::string>& detected);

}  // namespace KeypadRules
}  // namespace qv
