#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "account/PYXOnboardingDeck.h"
#include "account/screens/PYXOnboardingCardViewController.h"
#include "platform/ui/PageViewController.h"

namespace qv {

// The onboarding pager's data source and delegate: one card screen per card of the deck, made
// at once, no wrapping at either end, and the page control told (count, current index) after
// each completed swipe. Main queue only.
class PYXOnboardingInfoProvider : public platform::ui::PageViewControllerDataSource,
                                  public platform::ui::PageViewControllerDelegate {
public:
    using UpdateCallback = std::function<void(std::size_t count, int64_t currentIndex)>;

    PYXOnboardingInfoProvider(PYXOnboardingDeck deck, UpdateCallback updateCallback, PYXOnboardingCardViewController::Links cardLinks);

    int64_t currentIndex = 0;
    const PYXOnboardingDeck& deck() const { return deck_; }
    const std::vector<std::shared_ptr<PYXOnboardingCardViewController>>& cardViewControllers() const { return cards_; }

    virtual void reloadCards();

    std::shared_ptr<platform::ui::ViewController> viewControllerBefore(platform::ui::PageViewController& pager,
                                                                       const std::shared_ptr<platform::ui::ViewController>& page) override;
    std::shared_ptr<platform::ui::ViewController> viewControllerAfter(platform::ui::PageViewController& pager,
                                                                      const std::shared_ptr<platform::ui::ViewController>& page) override;
    void didFinishAnimating(platform::ui::PageViewController& pager, bool finished,
                            const std::vector<std::shared_ptr<platform::ui::ViewController>>& previous, bool completed) override;

private:
    std::optional<std::size_t> indexOf(const std::shared_ptr<platform::ui::ViewController>& page) const;

    PYXOnboardingDeck deck_;
    UpdateCallback updateCallback_;
    PYXOnboardingCardViewController::Links cardLinks_;
    std::vector<std::shared_ptr<PYXOnboardingCardViewController>> cards_;
};

}  // namespace qv
