#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The onboarding values read from the service's onboarding document (setting
// "base-onboarding-json"). Plain values.
struct PYXOnboardingCardAction {
    std::string label;
    std::string actionURLString;  // never empty
    std::optional<std::string> trackID;
    bool operator==(const PYXOnboardingCardAction&) const = default;
};

struct PYXOnboardingCard {
    std::string text;
    std::optional<PYXOnboardingCardAction> action;
    std::optional<std::string> iconURLString;
    bool operator==(const PYXOnboardingCard&) const = default;
};

struct PYXOnboardingDeck {
    std::string deckID;
    std::vector<PYXOnboardingCard> cards;  // never empty
    bool operator==(const PYXOnboardingDeck&) const = default;
};

// The decks one app version uses, with the closed ones left out (but for the override), and
// the choice among them.
struct PYXOnboardingConfiguration {
    std::string version;
    std::optional<PYXOnboardingDeck> newUserDeck;
    std::optional<PYXOnboardingDeck> upgradedUserDeck;
    std::optional<PYXOnboardingDeck> overrideDeck;
    std::vector<PYXOnboardingDeck> activeDecks;

    // The override; else the special deck (2 upgraded, 1 new user) when there is one; else the
    // first active deck.
    std::optional<PYXOnboardingDeck> currentDeck(int64_t onboardingSpecialDeck) const;

    // Reads the document for `appVersion` (else its "default" entry); none when the document is
    // not one object with object-valued "decks" and "versions", or names neither.
    static std::optional<PYXOnboardingConfiguration> load(std::string_view json, const std::string& appVersion,
                                                          const std::optional<std::string>& overrideDeckID,
                                                          const std::vector<std::string>& dismissedDeckIDs);
};

}  // namespace qv
