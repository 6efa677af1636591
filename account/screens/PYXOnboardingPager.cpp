/*
 * Supplies the onboarding view and keeps it matched to the manager's current deck. Each request
 * for the view refreshes first: the page controller is built once and reused, while a provider
 * with new card screens is made when the deck's ID changes. Taps on the page control move the
 * pages, and the provider's callback moves the dots. Closing is final, and from then on no view is
 * returned.
 */
#include "account/screens/PYXOnboardingPager.h"

#include "platform/ui/Constraint.h"

namespace qv {

namespace ui = platform::ui;

PYXOnboardingPager::PYXOnboardingPager(platform::Runtime& runtime, std::shared_ptr<PYXOnboardingViewManager> manager, Links links)
    : runtime_(runtime), manager_(std::move(manager)), links_(std::move(links)) {}

// Null means there is nothing to show: the pager or the manager is closed, there is no deck, or
// the deck has no cards.
std::shared_ptr<ui::View> PYXOnboardingPager::onboardingView() {
    if (closed_ || !manager_ || manager_->isClosed()) return nullptr;
    refreshPageController();
    if (!provider_ || provider_->cardViewControllers().empty()) return nullptr;
    return pageController_->view();
}

void PYXOnboardingPager::refreshPageController() {
    const auto deck = manager_->shownDeck();
    // The same deck keeps its provider, so repeated requests for the view do not throw the user
    // back to the first card.
    if (provider_ && deck && provider_->deck().deckID == deck->deckID) return;
    // Must come before the provider is made: the provider calls the callback from its constructor,
    // and without a page control that first count would be lost and the dots would stay hidden.
    if (!pageController_) buildPageController();
    provider_.reset();
    if (deck) {
        std::weak_ptr<PYXOnboardingPager> weak = weak_from_this();
        provider_ = std::make_shared<PYXOnboardingInfoProvider>(
            *deck,
            [weak](std::size_t count, int64_t index) {
                auto self = weak.lock();
                auto control = self && self->pageController_ ? self->pageController_->pageControl : nullptr;
                if (!control) return;
                control->setNumberOfPages(static_cast<int>(count));
                control->setCurrentPage(static_cast<int>(index));
                // A single card needs no dots.
                control->setHidden(count <= 1);
            },
            links_.card);
    }
    // Without a deck both are set to null, so the old provider is no longer asked for pages.
    pageController_->setDataSource(provider_);
    pageController_->setDelegate(provider_);
    if (provider_ && !provider_->cardViewControllers().empty())
        pageController_->setViewControllers({provider_->cardViewControllers().front()}, ui::PageViewController::NavigationDirection::Forward,
                                            true);
}

void PYXOnboardingPager::buildPageController() {
    pageController_ = std::make_shared<GradientPageViewController>(runtime_, links_.hasRegularAds);
    auto view = pageController_->view();
    view->setAccessibilityIdentifier("onboarding");

    auto close = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    close->setAccessibilityIdentifier("onboarding.close");
    close->setAccessibilityLabel("Close");
    close->setBackgroundImage(ui::Picture::named(kCloseButtonPicture), ui::ControlStateNormal);
    close->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    close->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The pager owns the page controller, whose view holds these buttons, so strong captures would
    // form a cycle that keeps the pager alive.
    std::weak_ptr<PYXOnboardingPager> weak = weak_from_this();
    close->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->closeButtonTapped();
    });
    view->addSubview(close);

    auto pages = std::make_shared<ui::PageControl>();
    pages->setAccessibilityIdentifier("onboarding.pages");
    // Hidden until the provider reports more than one card.
    pages->setHidden(true);
    pages->setTranslatesAutoresizingMaskIntoConstraints(false);
    pages->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onPageControlChanged();
    });
    view->addSubview(pages);
    // The provider callback and onPageControlChanged reach the dots through this field.
    pageController_->pageControl = pages;

    ui::LayoutConstraint::activate({
        close->topAnchor().constraintEqualTo(view->topAnchor()),
        close->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
        close->widthAnchor().constraintEqualToConstant(kCloseButtonSide),
        close->heightAnchor().constraintEqualToConstant(kCloseButtonSide),
        pages->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
        pages->bottomAnchor().constraintEqualTo(view->bottomAnchor(), -4),
        pages->heightAnchor().constraintEqualToConstant(kPageControlHeight),
    });
    // The pager sits in the lists' table headers, outside any screen's children: it counts as on
    // display from the start, so that each card configures itself as it is shown.
    pageController_->beginAppearanceTransition(true, false);
    pageController_->endAppearanceTransition();
}

void PYXOnboardingPager::onPageControlChanged() {
    if (!provider_ || !pageController_ || !pageController_->pageControl) return;
    const int page = pageController_->pageControl->currentPage();
    const auto& cards = provider_->cardViewControllers();
    // The control's page is checked against the current cards before it is used as an index.
    if (page < 0 || static_cast<std::size_t>(page) >= cards.size()) return;
    // From card 2, choosing page 0 gives 2 >= 0 and slides in reverse; from card 0, choosing page
    // 1 slides forward.
    const auto direction = provider_->currentIndex >= page ? ui::PageViewController::NavigationDirection::Reverse
                                                           : ui::PageViewController::NavigationDirection::Forward;
    pageController_->setViewControllers({cards[static_cast<std::size_t>(page)]}, direction, true);
}

void PYXOnboardingPager::closeButtonTapped() {
    if (closed_) return;
    // Set before the manager is told, because the lists may ask for the view during that call and
    // must already get null instead of a refreshed pager. It also makes a second tap harmless.
    closed_ = true;
    // The manager records the deck as closed and tells the lists, which then ask for no view.
    if (manager_) manager_->closeButtonTapped();
    // The pager is released; the lists drop its view when they hear of the change.
    pageController_.reset();
    provider_.reset();
}

}  // namespace qv
