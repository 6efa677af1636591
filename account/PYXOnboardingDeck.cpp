/*
 * Turns the onboarding JSON into decks and picks the one to show. `load` checks the document's
 * outer shape, builds the usable decks into a map by ID, then resolves the IDs in one version's
 * entry against that map. A broken outer shape yields no configuration at all, while a broken deck
 * is just absent from the map, so a reference to it finds nothing. `currentDeck` works on the
 * filled result alone.
 */
#include "account/PYXOnboardingDeck.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace qv {

namespace {

using nlohmann::json;

// An absent key and a value of another type both give none; an empty string is returned as it is.
std::optional<std::string> stringAt(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Strict about the list, lenient about a card: [{"text":"A"}, 5] gives no deck, but [{"text":"A"},
// {"icon":"x"}] gives a deck with the one card that has text.
std::optional<PYXOnboardingDeck> deckFrom(const std::string& deckID, const json& object) {
    const auto cards = object.find("cards");
    if (cards == object.end() || !cards->is_array()) return std::nullopt;
    if (!std::all_of(cards->begin(), cards->end(), [](const json& card) { return card.is_object(); })) return std::nullopt;
    PYXOnboardingDeck deck{deckID, {}};
    for (const auto& card : *cards) {
        auto text = stringAt(card, "text");
        if (!text) continue;
        PYXOnboardingCard made{std::move(*text), std::nullopt, stringAt(card, "icon")};
        if (const auto action = card.find("action"); action != card.end() && action->is_object()) {
            auto label = stringAt(*action, "label");
            auto url = stringAt(*action, "url");
            // A partial action is dropped whole and the card stays without it; this check keeps
            // the URL non-empty.
            if (label && url && !url->empty())
                made.action = PYXOnboardingCardAction{std::move(*label), std::move(*url), stringAt(*action, "track_id")};
        }
        deck.cards.push_back(std::move(made));
    }
    if (deck.cards.empty()) return std::nullopt;
    return deck;
}

bool allObjects(const json& object) {
    return std::all_of(object.begin(), object.end(), [](const json& value) { return value.is_object(); });
}

}  // namespace

// A special deck that is not there falls through: with no override, 2 without an upgraded-user
// deck gives the first active one, not the new-user deck.
std::optional<PYXOnboardingDeck> PYXOnboardingConfiguration::currentDeck(int64_t onboardingSpecialDeck) const {
    if (overrideDeck) return overrideDeck;
    if (onboardingSpecialDeck == 2 && upgradedUserDeck) return upgradedUserDeck;
    if (onboardingSpecialDeck == 1 && newUserDeck) return newUserDeck;
    if (!activeDecks.empty()) return activeDecks.front();
    return std::nullopt;
}

std::optional<PYXOnboardingConfiguration> PYXOnboardingConfiguration::load(
    std::string_view text, const std::string& appVersion, const std::optional<std::string>& overrideDeckID,
    const std::vector<std::string>& dismissedDeckIDs) {
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // tests.
    const auto document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || document.empty()) return std::nullopt;
    const auto decks = document.find("decks");
    const auto versions = document.find("versions");
    if (decks == document.end() || !decks->is_object() || !allObjects(*decks)) return std::nullopt;
    if (versions == document.end() || !versions->is_object() || !allObjects(*versions)) return std::nullopt;

    std::map<std::string, PYXOnboardingDeck> byID;
    for (const auto& [deckID, object] : decks->items())
        if (auto deck = deckFrom(deckID, object)) byID.emplace(deckID, std::move(*deck));

    auto entry = versions->find(appVersion);
    // The default replaces a missing version entry only; keys missing from an existing entry are
    // not filled from it.
    if (entry == versions->end()) entry = versions->find("default");
    if (entry == versions->end()) return std::nullopt;

    auto closed = [&](const std::string& deckID) {
        return std::find(dismissedDeckIDs.begin(), dismissedDeckIDs.end(), deckID) != dismissedDeckIDs.end();
    };
    // Reads through `entry`, so it may be called only after the end check above.
    auto special = [&](const char* key) -> std::optional<PYXOnboardingDeck> {
        auto deckID = stringAt(*entry, key);
        if (!deckID || closed(*deckID)) return std::nullopt;
        const auto found = byID.find(*deckID);
        return found == byID.end() ? std::nullopt : std::optional<PYXOnboardingDeck>(found->second);
    };
    PYXOnboardingConfiguration configuration;
    configuration.version = appVersion;
    configuration.newUserDeck = special("new_user");
    configuration.upgradedUserDeck = special("upgraded_user");
    // The override is shown even when it was closed.
    if (const auto found = byID.find(overrideDeckID.value_or("")); found != byID.end())
        configuration.overrideDeck = found->second;
    if (const auto active = entry->find("active_decks"); active != entry->end() && active->is_array()) {
        for (const auto& deckID : *active) {
            if (!deckID.is_string()) continue;
            const auto& name = deckID.get_ref<const std::string&>();
            const auto found = byID.find(name);
            // Document order is kept because `currentDeck` takes the front: ["a","b"] with "a"
            // dismissed leaves "b" first.
            if (found != byID.end() && !closed(name)) configuration.activeDecks.push_back(found->second);
        }
    }
    return configuration;
}

}  // namespace qv
