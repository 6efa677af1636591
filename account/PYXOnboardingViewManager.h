#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/PYXOnboardingDeck.h"
#include "platform/Runtime.h"

namespace qv {

// Which onboarding deck the list screens show at their top: it reads the service's onboarding
// document for the app's version, chooses the deck (developer override, then the new-user or
// upgraded-user deck, then the first active one), follows what changes the choice, and records
// a closed deck for good. It posts "Onboarding view content changed" (asynchronously, no
// object) whenever the deck shown changes or goes away. The pager itself is the screens'.
// Main queue only.
class PYXOnboardingViewManager {
public:
    static constexpr const char* kOnboardingViewUpdatedNotification = "Onboarding view content changed";
    static constexpr const char* kServerSettingsUpdatedNotification = "Server Settings updated";
    static constexpr int64_t kOnboardingModule = 7;

    struct Links {
        std::function<std::optional<std::string>()> onboardingJSON;
        std::string appVersion;
        std::function<int64_t()> onboardingSpecialDeck;
        std::function<void(int64_t)> setOnboardingSpecialDeck;
        std::function<std::vector<std::string>()> dismissedDeckIDs;
        std::function<void(const std::string&)> addDismissedDeck;
        // The developer override and its removal.
        std::function<std::optional<std::string>()> overrideDeckID{};
        std::function<void()> removeOverride{};
        // The notification of a changed special deck.
        std::string specialDeckChangedNotification;
    };

    PYXOnboardingViewManager(platform::Runtime& runtime, Links links);

    // The deck shown; none when no deck is chosen or the pager was closed.
    std::optional<PYXOnboardingDeck> shownDeck() const;
    bool isClosed() const { return closed_; }
    void reloadDeck();
    // Records the shown deck as closed, clears the special deck, drops the override and shows
    // nothing more in this run.
    void closeButtonTapped();
    // A change of the developer override.
    void overrideDeckIDChanged(std::optional<std::string> deckID);

private:
    void refresh();

    platform::Runtime& runtime_;
    Links links_;
    std::optional<PYXOnboardingDeck> deck_;
    std::optional<std::string> overrideDeckID_;
    bool closed_ = false;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
