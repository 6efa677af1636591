/*
 * Makes the screens for a deck's cards and answers the pager's questions about neighbouring pages.
 * Pages are recognised by pointer in cards_, so a screen from before a reload is unknown and has
 * no neighbours. The update callback first runs inside the constructor, so it must not rely on its
 * owner already holding the provider.
 */
#include "account/screens/PYXOnboardingInfoProvider.h"

namespace qv {

namespace ui = platform::ui;

PYXOnboardingInfoProvider::PYXOnboardingInfoProvider(PYXOnboardingDeck deck, UpdateCallback updateCallback,
                                                     PYXOnboardingCardViewController::Links cardLinks)
    : deck_(std::move(deck)), updateCallback_(std::move(updateCallback)), cardLinks_(std::move(cardLinks)) {
    // Within a constructor this virtual call reaches this class's version, never an override.
    reloadCards();
}

void PYXOnboardingInfoProvider::reloadCards() {
    cards_.clear();
    for (const auto& card : deck_.cards) {
        auto screen = std::make_shared<PYXOnboardingCardViewController>(cardLinks_);
        screen->card = card;
        cards_.push_back(std::move(screen));
    }
    if (updateCallback_) updateCallback_(cards_.size(), currentIndex);
}

std::optional<std::size_t> PYXOnboardingInfoProvider::indexOf(const std::shared_ptr<ui::ViewController>& page) const {
    for (std::size_t i = 0; i < cards_.size(); ++i)
        if (cards_[i] == page) return i;
    return std::nullopt;
}

std::shared_ptr<ui::ViewController> PYXOnboardingInfoProvider::viewControllerBefore(ui::PageViewController&,
                                                                                    const std::shared_ptr<ui::ViewController>& page) {
    const auto index = indexOf(page);
    // The first card and an unknown page both give null, which ends the swipe.
    return index && *index > 0 ? cards_[*index - 1] : nullptr;
}

std::shared_ptr<ui::ViewController> PYXOnboardingInfoProvider::viewControllerAfter(ui::PageViewController&,
                                                                                   const std::shared_ptr<ui::ViewController>& page) {
    const auto index = indexOf(page);
    // With three cards, the page at index 2 gives 3 < 3, so nothing follows it.
    return index && *index + 1 < cards_.size() ? cards_[*index + 1] : nullptr;
}

void PYXOnboardingInfoProvider::didFinishAnimating(ui::PageViewController& pager, bool,
                                                   const std::vector<std::shared_ptr<ui::ViewController>>&, bool completed) {
    // The index is taken from the page actually shown, so a cancelled swipe keeps the old one; the
    // callback stays silent then.
    const auto shown = pager.viewControllers();
    if (!shown.empty())
        if (const auto index = indexOf(shown.front())) currentIndex = static_cast<int64_t>(*index);
    if (completed && updateCallback_) updateCallback_(cards_.size(), currentIndex);
}

}  // namespace qv
