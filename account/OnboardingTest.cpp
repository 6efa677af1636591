/*
 * Tests how an onboarding document becomes decks, which deck is chosen, and how the view manager
 * follows changes. The first three tests load a configuration directly from text. The last one
 * runs the manager with lambdas over local variables in place of stored settings, so changing a
 * variable changes what the manager reads next. Its steps build on each other and can't be
 * reordered.
 */
#include <gtest/gtest.h>

#include "account/PYXOnboardingDeck.h"
#include "account/PYXOnboardingViewManager.h"
#include "platform/Value.h"
#include "platform/testing/TestRuntime.h"
#include "session/ServerSettings.h"

namespace qv {
namespace {

// One document with good and bad entries side by side. Version "9.9" names a deck for new users,
// one for upgraded users and a list of active decks; "default" has an active list alone. The
// active list holds a number and a deck whose one card has no text, to show that a bad entry is
// dropped without losing its neighbours.
const char* kDocument = R"({
  "decks": {
    "welcome": {"cards": [{"text": "Hi {name}", "icon": "https://i/x.png",
                           "action": {"label": "Go", "url": "https://go", "track_id": "t1"}},
                          {"icon": "no text"},
                          {"text": "Bye", "action": {"label": "Empty", "url": ""}}]},
    "upgrade": {"cards": [{"text": "New!"}]},
    "tips": {"cards": [{"text": "Tip 1", "action": {"url": "https://x"}}]},
    "more": {"cards": [{"text": "More"}]},
    "blank": {"cards": [{"icon": "x"}]},
    "odd": {"cards": "none"}
  },
  "versions": {
    "9.9": {"new_user": "welcome", "upgraded_user": "upgrade", "active_decks": ["tips", 3, "blank", "more"]},
    "default": {"active_decks": ["more"]}
  }
})";

TEST(OnboardingTest, DecksAndCardsAreReadLeniently) {
    auto configuration = PYXOnboardingConfiguration::load(kDocument, "9.9", std::nullopt, {});
    ASSERT_TRUE(configuration);
    ASSERT_TRUE(configuration->newUserDeck);
    const auto& welcome = *configuration->newUserDeck;
    ASSERT_EQ(welcome.cards.size(), 2u);  // the card without text is skipped
    EXPECT_EQ(welcome.cards[0], (PYXOnboardingCard{"Hi {name}", PYXOnboardingCardAction{"Go", "https://go", "t1"},
                                                   "https://i/x.png"}));
    // The card itself stays: a bad action costs the card its button, not its place in the deck.
    EXPECT_EQ(welcome.cards[1].action, std::nullopt);  // empty "url"
    ASSERT_EQ(configuration->activeDecks.size(), 2u);  // the number and the deck without cards drop out
    EXPECT_EQ(configuration->activeDecks[0].deckID, "tips");
    EXPECT_EQ(configuration->activeDecks[0].cards[0].action, std::nullopt);  // no label
    EXPECT_EQ(configuration->activeDecks[1].deckID, "more");
}

// Covers the order of choice: a known override first, then the new-user or upgraded-user deck
// picked by `special`, then the first active deck that isn't closed.
TEST(OnboardingTest, TheDeckChosen) {
    struct Case {
        const char* name;
        std::string version;
        std::optional<std::string> overrideID;
        std::vector<std::string> closed;
        int64_t special;
        std::optional<std::string> deck;
    };
    // `special` is 1 for a new user, 2 for an upgraded one and 0 for everybody else. With
    // "welcome" closed, a new user falls through to "tips". Version "1.0" isn't in the document,
    // so "default" applies; it has no new-user deck, and 1 gives "more". An override ignores the
    // closed list, but an unknown one is passed over.
    const Case cases[] = {
        {"new user", "9.9", std::nullopt, {}, 1, "welcome"},
        {"upgraded user", "9.9", std::nullopt, {}, 2, "upgrade"},
        {"everybody else", "9.9", std::nullopt, {}, 0, "tips"},
        {"closed new-user deck", "9.9", std::nullopt, {"welcome"}, 1, "tips"},
        {"closed active deck", "9.9", std::nullopt, {"tips"}, 0, "more"},
        {"override even when closed", "9.9", "upgrade", {"upgrade"}, 1, "upgrade"},
        {"unknown override", "9.9", "nope", {}, 0, "tips"},
        {"another version", "1.0", std::nullopt, {}, 1, "more"},
        {"all closed", "1.0", std::nullopt, {"more"}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        auto configuration = PYXOnboardingConfiguration::load(kDocument, c.version, c.overrideID, c.closed);
        ASSERT_TRUE(configuration) << c.name;
        auto deck = configuration->currentDeck(c.special);
        // Compares identifiers, with an empty optional on both sides when no deck is left.
        EXPECT_EQ(deck ? std::optional<std::string>(deck->deckID) : std::nullopt, c.deck) << c.name;
    }
}

TEST(OnboardingTest, DocumentsThatGiveNoConfiguration) {
    // Text that isn't JSON, a top level that isn't an object and sections of the wrong type all
    // load nothing. In the last text just "1.0" is listed, so "9.9" finds neither its own entry
    // nor a "default".
    for (const char* text : {"", "[]", "{}", "not json", R"({"decks": [], "versions": {}})",
                             R"({"decks": {"a": 1}, "versions": {}})", R"({"decks": {}, "versions": {"9.9": 1}})",
                             R"({"decks": {}, "versions": {"1.0": {}}})"})
        EXPECT_FALSE(PYXOnboardingConfiguration::load(text, "9.9", std::nullopt, {})) << text;
}

TEST(OnboardingTest, TheManagerFollowsTheSpecialDeckAndClosingHoldsForTheRun) {
    platform::testing::TestRuntime rt;
    int64_t special = 1;
    std::vector<std::string> closed;
    std::string document = kDocument;
    int changes = 0;
    // Counts the manager's update posts, which lets the test tell a reload that changed the deck
    // from one that didn't.
    auto token = rt.center.addObserver(PYXOnboardingViewManager::kOnboardingViewUpdatedNotification, nullptr,
                                       [&](const platform::Notification&) { ++changes; });
    // The lambdas hold references to the locals above. The setter for the special deck also posts
    // "deck changed", the name handed to the manager further down, so a change made through the
    // setter announces itself while a plain assignment to `special` doesn't.
    PYXOnboardingViewManager::Links links{
        [&] { return std::optional<std::string>(document); },
        "9.9",
        [&] { return special; },
        [&](int64_t deck) {
            special = deck;
            rt.center.post("deck changed");
        },
        [&] { return closed; },
        [&](const std::string& deck) { closed.push_back(deck); },
        {},
        {},
        "deck changed",
    };
    PYXOnboardingViewManager manager(rt.runtime, links);
    // The first deck and its update post are checked after the loop has run.
    rt.runUntilIdle();
    ASSERT_TRUE(manager.shownDeck());
    EXPECT_EQ(manager.shownDeck()->deckID, "welcome");
    EXPECT_EQ(changes, 1);

    // The same deck again (even with other cards) changes nothing.
    document.replace(document.find("Hi {name}"), 9, "Hello");
    manager.reloadDeck();
    rt.runUntilIdle();
    EXPECT_EQ(changes, 1);
    // Another module's settings do not reload; the onboarding module does. The object is the one
    // the service configuration posts: the module's number as a value; a bare number is not it.
    special = 2;
    // `special` was assigned directly, with no "deck changed" post, so the manager can learn of
    // the 2 only by reloading for a settings update. Until then it keeps showing "welcome".
    const auto updated = [&](std::string_view module) {
        rt.center.post(PYXOnboardingViewManager::kServerSettingsUpdatedNotification,
                       std::make_shared<platform::Value>(ServerSettings::settingsModule(module)));
    };
    updated("docs");
    EXPECT_EQ(manager.shownDeck()->deckID, "welcome");
    // The module's number is right here but travels as a plain `int64_t` and not as a
    // `platform::Value`, so the post is ignored.
    rt.center.post(PYXOnboardingViewManager::kServerSettingsUpdatedNotification,
                   std::make_shared<int64_t>(PYXOnboardingViewManager::kOnboardingModule));
    EXPECT_EQ(manager.shownDeck()->deckID, "welcome");
    // The first post that counts: the manager reloads, reads the 2 and shows "upgrade", with no
    // run of the loop in between.
    updated("onboarding");
    EXPECT_EQ(manager.shownDeck()->deckID, "upgrade");

    // Closing records "upgrade" as closed and sets the special deck back to 0. By the usual choice
    // 0 would now lead to "tips", yet nothing is shown.
    manager.closeButtonTapped();
    rt.runUntilIdle();
    EXPECT_EQ(closed, std::vector<std::string>{"upgrade"});
    EXPECT_EQ(special, 0);
    EXPECT_EQ(manager.shownDeck(), std::nullopt);
    // "more" exists and was never closed, and an override normally wins over everything else, so
    // this is the strongest attempt to bring a deck back.
    manager.overrideDeckIDChanged("more");
    EXPECT_EQ(manager.shownDeck(), std::nullopt);  // closed for the rest of the run
}

}  // namespace
}  // namespace qv
