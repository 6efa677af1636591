/*
 * Holds the chosen deck and tells the screens when to ask for it again. Construction, the two
 * notifications and an override change all lead to `reloadDeck`, which reads the JSON, the special
 * deck and the dismissed IDs afresh; `deck_` is only the last choice. `closed_` is never reset: a
 * later reload may fill `deck_` again, but `shownDeck` keeps giving none.
 */
#include "account/PYXOnboardingViewManager.h"

#include "platform/Value.h"

namespace qv {

PYXOnboardingViewManager::PYXOnboardingViewManager(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {
    reloadDeck();
    auto& center = runtime_.notificationCenter;
    observers_.push_back(center.addObserver(kServerSettingsUpdatedNotification, nullptr,
                                            [this](const platform::Notification& note) {
                                                // The settings name the updated module by its number, as a value.
                                                const auto module = note.objectAs<platform::Value>();
                                                // A note without an integer object is ignored, as is
                                                // another module's number.
                                                const auto* number = module ? module->asInteger() : nullptr;
                                                if (number && *number == kOnboardingModule) reloadDeck();
                                            }));
    if (!links_.specialDeckChangedNotification.empty())
        observers_.push_back(center.addObserver(links_.specialDeckChangedNotification, nullptr,
                                                [this](const platform::Notification&) { reloadDeck(); }));
    // Taken now, used from the next reload on.
    if (links_.overrideDeckID) overrideDeckID_ = links_.overrideDeckID();
}

std::optional<PYXOnboardingDeck> PYXOnboardingViewManager::shownDeck() const {
    if (closed_) return std::nullopt;
    return deck_;
}

void PYXOnboardingViewManager::reloadDeck() {
    std::optional<PYXOnboardingDeck> chosen;
    const auto json = links_.onboardingJSON ? links_.onboardingJSON() : std::nullopt;
    if (json) {
        const auto configuration = PYXOnboardingConfiguration::load(
            *json, links_.appVersion, overrideDeckID_, links_.dismissedDeckIDs ? links_.dismissedDeckIDs() : std::vector<std::string>{});
        // 0 matches neither special deck, so without an override the first active one is chosen.
        if (configuration)
            chosen = configuration->currentDeck(links_.onboardingSpecialDeck ? links_.onboardingSpecialDeck() : 0);
    }
    // The deck already shown stays as it is, even when its cards changed.
    if (chosen && deck_ && chosen->deckID == deck_->deckID) return;
    // Also reached with nothing chosen: missing or unreadable JSON clears the shown deck and
    // posts.
    deck_ = std::move(chosen);
    refresh();
}

void PYXOnboardingViewManager::refresh() {
    auto& center = runtime_.notificationCenter;
    // Captures the center rather than this manager, so the queued post does not need the manager
    // to be alive.
    runtime_.mainQueue.async([&center] { center.post(kOnboardingViewUpdatedNotification); });
}

void PYXOnboardingViewManager::overrideDeckIDChanged(std::optional<std::string> deckID) {
    overrideDeckID_ = std::move(deckID);
    reloadDeck();
}

void PYXOnboardingViewManager::closeButtonTapped() {
    if (closed_ || !deck_) return;
    // The ID must be read before `deck_` is reset below.
    if (links_.addDismissedDeck) links_.addDismissedDeck(deck_->deckID);
    if (links_.setOnboardingSpecialDeck) links_.setOnboardingSpecialDeck(0);
    closed_ = true;
    deck_.reset();
    refresh();
    // Comes last, so a reload that follows from it already finds `closed_` set.
    if (links_.removeOverride) links_.removeOverride();
}

}  // namespace qv
