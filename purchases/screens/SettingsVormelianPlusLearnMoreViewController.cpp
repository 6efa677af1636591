/*
 * Shows a scrolling page of text blocks whose order and buy button depend on whether the plan is
 * held. viewDidLoad() builds and styles the views once, then layout() arranges them in the stack;
 * a profile notification runs layout() again by way of the main queue. Nothing about the plan is
 * stored: layout() asks the profile callback afresh. Taps leave the page through the callbacks in
 * Links, except for the buy button, which closes the page and posts a notification for another
 * screen to act on.
 */
#include "purchases/screens/SettingsVormelianPlusLearnMoreViewController.h"

#include "foundation/StringTable.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/NavigationController.h"
#include "purchases/screens/SettingsBaseSubscriptionViewController.h"
#include "purchases/screens/SettingsVormelianPlusViewController.h"
#include "session/XmppVCardInfo.h"

namespace qv {

namespace {

constexpr double kMargin = 16;

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// The view comes back without a parent, so the caller has to add it to a view tree before
// activating constraints that tie it to other views.
template <typename V>
std::shared_ptr<V> make(const char* identifier = nullptr) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (identifier) view->setAccessibilityIdentifier(identifier);
    return view;
}

std::shared_ptr<ui::Label> label(const std::string& text) {
    auto l = make<ui::Label>();
    l->setText(text);
    l->setNumberOfLines(0);
    return l;
}

// Labels one under the other inside `box`, with the margins of the page.
void stackLabels(const std::shared_ptr<ui::View>& box, const std::vector<std::shared_ptr<ui::View>>& views, bool pinBottom) {
    // Gathered first and activated together at the end, when the views are all inside the box.
    std::vector<ui::ConstraintRef> constraints;
    std::shared_ptr<ui::View> above;
    for (const auto& view : views) {
        box->addSubview(view);
        constraints.push_back(view->leadingAnchor().constraintEqualTo(box->leadingAnchor(), kMargin));
        constraints.push_back(view->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -kMargin));
        constraints.push_back(above ? view->topAnchor().constraintEqualTo(above->bottomAnchor(), 8)
                                    : view->topAnchor().constraintEqualTo(box->topAnchor(), kMargin));
        above = view;
    }
    // Without this the box has no lower edge, and the caller must supply one. An empty list leaves
    // `above` null, and nothing is pinned.
    if (pinBottom && above) constraints.push_back(above->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -kMargin));
    ui::LayoutConstraint::activate(constraints);
}

}  // namespace

// The runtime is held by reference and must outlive the page.
SettingsVormelianPlusLearnMoreViewController::SettingsVormelianPlusLearnMoreViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

SettingsVormelianPlusLearnMoreViewController::~SettingsVormelianPlusLearnMoreViewController() = default;

// A missing callback or a null profile ends up as a null pointer, for which of() returns its
// default state. The local shared pointer keeps the profile alive while of() reads it through a
// raw pointer.
bool SettingsVormelianPlusLearnMoreViewController::planHeld() const {
    auto profile = links_.profile ? links_.profile() : nullptr;
    return VormelianPlusState::of(profile.get(), links_.planGroup).held;
}

// Must run before the styling and layout() in viewDidLoad(), which use these members without
// checks. The blocks are created here but enter the stack in layout().
void SettingsVormelianPlusLearnMoreViewController::buildViews() {
    const auto content = contentView() ? contentView() : view();
    scrollView_ = make<ui::ScrollView>("learnmore.scroll");
    stackView_ = make<ui::StackView>("learnmore.stack");
    stackView_->setAxis(ui::StackView::Axis::Vertical);
    content->addSubview(scrollView_);
    scrollView_->addSubview(stackView_);

    manageSubscriptionsView_ = make<ui::View>("learnmore.manage");
    howToManageSubsLabel_ = label(localized("How to manage your subscription"));
    attentionLabel_ = label(localized("Deleting the app does not cancel your subscription."));
    notifyingLabel_ = label(localized("You can cancel or change your subscription at any time in your account settings."));
    subscriptionSettingsButton_ = make<ui::Button>("learnmore.settings");
    subscriptionSettingsButton_->setTitle(localized("Subscription Settings"), ui::ControlStateNormal);
    stackLabels(manageSubscriptionsView_, {howToManageSubsLabel_, attentionLabel_, notifyingLabel_, subscriptionSettingsButton_}, true);

    separatorView_ = make<ui::View>("learnmore.separator");
    separatorView_->setBackgroundColor(ui::Color::make(200.0 / 255, 199.0 / 255, 204.0 / 255, 0.4));
    separatorView_->heightAnchor().constraintEqualToConstant(1)->setActive(true);

    whySubscribeView_ = make<ui::View>("learnmore.why");
    whySubscribeLabel_ = label(localized("Why subscribe?"));
    infoLabel_ = label(localized(
        "Vormelian Plus keeps your number for as long as you subscribe, forwards your calls to any number, transcribes your "
        "voicemails and keeps them in HD audio."));
    // The lower edge stays open because it depends on the buy button, which layout() adds and
    // removes.
    stackLabels(whySubscribeView_, {whySubscribeLabel_, infoLabel_}, false);
    buyButton_ = make<ui::Button>("learnmore.buy");
    // Kept inactive here for layout() to switch. Either the text or the button carries the block's
    // lower edge: with the text ending at 200, the block ends at 216 without a button; with a
    // button 44 high, the button spans 216 to 260 and the block ends at 276.
    labelBottomConstraint_ = infoLabel_->bottomAnchor().constraintEqualTo(whySubscribeView_->bottomAnchor(), -kMargin);
    labelButtonSpacingConstraint_ = buyButton_->topAnchor().constraintEqualTo(infoLabel_->bottomAnchor(), kMargin);
    buttonCenterXConstraint_ = buyButton_->centerXAnchor().constraintEqualTo(whySubscribeView_->centerXAnchor());
    buttonBottomConstraint_ = buyButton_->bottomAnchor().constraintEqualTo(whySubscribeView_->bottomAnchor(), -kMargin);

    privacyAndTermsView_ = make<ui::View>("learnmore.terms");
    descriptionView_ = make<LinkableTextView>("learnmore.description");
    descriptionView_->setEditable(false);
    descriptionView_->setScrollEnabled(false);
    stackLabels(privacyAndTermsView_, {descriptionView_}, true);

    // The stack takes the scroll view's own width, so long texts wrap instead of scrolling
    // sideways.
    ui::LayoutConstraint::activate({
        scrollView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        scrollView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        scrollView_->topAnchor().constraintEqualTo(content->topAnchor()),
        scrollView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        stackView_->leadingAnchor().constraintEqualTo(scrollView_->leadingAnchor()),
        stackView_->topAnchor().constraintEqualTo(scrollView_->topAnchor()),
        stackView_->widthAnchor().constraintEqualTo(scrollView_->widthAnchor()),
    });

    // The page owns the buttons and the buttons own their actions, so a strong pointer in an
    // action would keep the page alive forever. The static cast holds because the weak pointer was
    // taken from this very object.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto lock = [weak] { return std::static_pointer_cast<SettingsVormelianPlusLearnMoreViewController>(weak.lock()); };
    subscriptionSettingsButton_->addAction(ui::ControlEventTouchUpInside, [lock](ui::Control& sender) {
        if (auto page = lock()) page->settingsButtonTapped(&sender);
    });
    buyButton_->addAction(ui::ControlEventTouchUpInside, [lock](ui::Control& sender) {
        if (auto page = lock()) page->buyButtonTapped(&sender);
    });
}

void SettingsVormelianPlusLearnMoreViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    buildViews();
    UILabel::styleWith(*howToManageSubsLabel_, 24);
    UILabel::styleWith(*attentionLabel_, 34);
    UILabel::styleWith(*notifyingLabel_, 16);
    UIButton::styleWith(*subscriptionSettingsButton_, QVRNButtonStyle(7));
    UIButton::styleWith(*buyButton_, QVRNButtonStyle(7));
    UILabel::styleWith(*whySubscribeLabel_, 24);
    UILabel::styleWith(*infoLabel_, 14);

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto lock = [weak] { return std::static_pointer_cast<SettingsVormelianPlusLearnMoreViewController>(weak.lock()); };
    // The callbacks are looked up at the moment of the tap; one that is not set makes its link do
    // nothing.
    fillLegalFooter(
        *descriptionView_, std::nullopt,
        [lock] {
            auto page = lock();
            if (page && page->links_.openManageSubscriptionsPage) page->links_.openManageSubscriptionsPage();
        },
        [lock] {
            auto page = lock();
            if (page && page->links_.changeDetailToTermsOfUse) page->links_.changeDetailToTermsOfUse();
        });
    layout();
    vcardObserver_ = runtime_.notificationCenter.addObserver(kVCardUpdatedNotification, nullptr, [lock](const platform::Notification&) {
        if (auto page = lock()) page->vCardUpdated();
    });
}

// Queued instead of run in place, because layout() changes views and those belong to the main
// queue. The page may be gone when the block runs, in which case it does nothing.
void SettingsVormelianPlusLearnMoreViewController::vCardUpdated() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    runtime_.mainQueue.async([weak] {
        if (auto page = std::static_pointer_cast<SettingsVormelianPlusLearnMoreViewController>(weak.lock())) page->layout();
    });
}

// Can run any number of times: it empties the stack, settles the buy button and fills the stack
// again.
void SettingsVormelianPlusLearnMoreViewController::layout() {
    // Walks a copy, because removing a view also changes the stack's own list.
    for (const auto& arranged : std::vector<std::shared_ptr<ui::View>>(stackView_->arrangedSubviews())) arranged->removeFromSuperview();
    const bool held = planHeld();
    // Needs both a price and a plan not yet held. A description of "$4.99/month" gives the title
    // "Subscribe for $4.99/month".
    if (itemToBuyDescription_ && !held) {
        buyButton_->setTitle("Subscribe for " + *itemToBuyDescription_, ui::ControlStateNormal);
        // When the button is already in place from an earlier run, just its title changes.
        if (!buyButton_->superview()) {
            whySubscribeView_->addSubview(buyButton_);
            ui::LayoutConstraint::activate({labelButtonSpacingConstraint_, buttonBottomConstraint_, buttonCenterXConstraint_});
        }
        // Must be off while the button is shown: it would put the block's edge 16 below the text,
        // where the button begins.
        labelBottomConstraint_->setActive(false);
    } else {
        // The member still owns the button, so a later run can add it back.
        buyButton_->removeFromSuperview();
        labelBottomConstraint_->setActive(true);
    }
    const auto order = held ? std::vector<std::shared_ptr<ui::View>>{manageSubscriptionsView_, separatorView_, whySubscribeView_, privacyAndTermsView_}
                            : std::vector<std::shared_ptr<ui::View>>{whySubscribeView_, separatorView_, manageSubscriptionsView_, privacyAndTermsView_};
    for (const auto& view : order) {
        stackView_->addArrangedSubview(view);
        // The views were detached at the top of this method, so each is tied to the stack's width
        // again.
        view->widthAnchor().constraintEqualTo(stackView_->widthAnchor())->setActive(true);
    }
}

void SettingsVormelianPlusLearnMoreViewController::settingsButtonTapped(ui::View*) {
    if (links_.openManageSubscriptionsPage) links_.openManageSubscriptionsPage();
}

// Closes the page before posting, so the listening screen may already be the visible one when it
// checks. The pop can drop the navigation's reference to this page; the action set in buildViews()
// holds a locked pointer during the call, which keeps runtime_ usable for the post.
void SettingsVormelianPlusLearnMoreViewController::buyButtonTapped(ui::View*) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
    runtime_.notificationCenter.post(kBuyNotification);
}

}  // namespace qv
