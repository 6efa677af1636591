/*
 * Filters and ranks the location guesses returned for a typed keypad number, and picks the number
 * out of pasted text. The functions keep no state: the caller owns the list, addNameGuess alone
 * changes it, and anyCovers and pickBestName read it through NameGuess::covers.
 * longEnoughToResolve decides by length and a leading plus alone.
 */
#include "calls/screens/NameGuess.h"

#include <algorithm>

namespace qv::KeypadRules {

bool addNameGuess(std::vector<NameGuess>& guesses, NameGuess guess) {
    if (guess.nameGuess.empty() || guess.forText.size() <= 5) return false;
    // Equality takes in isBestEvar, so the same name and text with a different flag is a separate
    // entry.
    if (std::find(guesses.begin(), guesses.end(), guess) != guesses.end()) return false;
    guesses.push_back(std::move(guess));
    return true;
}

bool anyCovers(const std::vector<NameGuess>& guesses, std::string_view text) {
    return std::any_of(guesses.begin(), guesses.end(), [&](const NameGuess& g) { return g.covers(text); });
}

std::string pickBestName(const std::vector<NameGuess>& guesses, std::string_view text) {
    const NameGuess* best = nullptr;
    for (const auto& guess : guesses) {
        if (guess.covers(text) && (!best || guess.forText.size() > best->forText.size())) best = &guess;
    }
    if (!best) return {};
    std::string name = best->nameGuess;
    if (!name.empty() && name[0] == ',') name.erase(0, 1);
    return name;
}

bool longEnoughToResolve(std::string_view normalized) {
    // The plus counts toward the 8, so "+1617555" with its seven digits passes.
    if (!normalized.empty() && normalized[0] == '+') return normalized.size() >= 8;
    return normalized.size() >= 6;
}

std::optional<std::string> pasteChoice(const std::optional<std::string>& specialFound, const std::optional<std::string>& detectedFound) {
    // The finders may answer an empty text for "nothing found".
    const auto special = specialFound && !specialFound->empty() ? specialFound : std::nullopt;
    const auto detected = detectedFound && !detectedFound->empty() ? detectedFound : std::nullopt;
    const std::size_t specialLength = special ? special->size() : 0;
    const std::size_t detectedLength = detected ? detected->size() : 0;
    if (!special && !detected) return std::nullopt;
    // An absent text has length 0, so a lone detected number wins here.
    if (detected && detectedLength > specialLength) return detected;
    return special ? special : detected;
}

}  // namespace qv::KeypadRules
