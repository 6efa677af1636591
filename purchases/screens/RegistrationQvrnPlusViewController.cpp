/*
 * Builds the offer screen in code and turns its three buttons into calls on the links it was
 * given. Loading creates the views, adds them to the root and wires the taps, then hands over to
 * configureViews for texts, colours and layout. The screen does no navigation itself: a tap
 * handler calls the links in a fixed order and skips those that are not set.
 */
#include "purchases/screens/RegistrationQvrnPlusViewController.h"

#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"

namespace qv {

namespace {

// Also used negated for trailing edges, where a negative constant moves the edge inwards.
constexpr double kMargin = 24;

// Automatic constraints from the autoresizing mask are turned off, since they would conflict with
// those activated in configureViews. The identifier is what the tests tap by, as with
// "offer.lock".
template <typename V>
std::shared_ptr<V> make(const char* identifier) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    return view;
}

}  // namespace

RegistrationQvrnPlusViewController::RegistrationQvrnPlusViewController(std::shared_ptr<const RegistrationScreenParts> parts, Links links)
    : RegistrationViewController(std::move(parts)), links_(std::move(links)) {}

void RegistrationQvrnPlusViewController::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    const auto root = view();
    learnMoreButton_ = make<ui::Button>("offer.learnMore");
    skipButton_ = make<ui::Button>("offer.skip");
    contentView_ = make<ui::View>("offer.features");
    bodyLabel_ = make<ui::Label>("offer.body");
    mainButton_ = make<ui::Button>("offer.lock");
    mainButton_->setTitle("Lock In My Number", ui::ControlStateNormal);
    // The views must be in the root before configureViews runs, because constraints between them
    // need a common ancestor.
    for (const auto& child : std::vector<std::shared_ptr<ui::View>>{bodyLabel_, contentView_, learnMoreButton_, mainButton_, skipButton_}) {
        root->addSubview(child);
    }
    // The screen owns the buttons and the buttons own these actions, so a strong capture would
    // keep the screen alive for good. While a handler runs, the locked pointer holds the screen,
    // so onLockTapped can go on reading links_ after the switch to the normal screens.
    auto weak = weakSelf<RegistrationQvrnPlusViewController>();
    learnMoreButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto screen = weak.lock()) screen->onLearnMoreTapped(&sender);
    });
    skipButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto screen = weak.lock()) screen->onSkipTapped(&sender);
    });
    mainButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto screen = weak.lock()) screen->onLockTapped(&sender);
    });
    // Comes last because configureViews, overrides included, works on the views made above.
    configureViews();
}

// Runs once per loaded view: a call creates featureList_ and activates a full set of constraints,
// so a second one would add another label on top of the first.
void RegistrationQvrnPlusViewController::configureViews() {
    const auto root = view();
    learnMoreButton_->setTitle("Learn More", ui::ControlStateNormal);
    skipButton_->setTitle("Maybe later", ui::ControlStateNormal);
    // White on the registration background; the main button a white pill.
    mainButton_->setBackgroundColor(UIColor::qvrnWhite());
    mainButton_->setTitleColor(UIColor::qvrnBlue(), ui::ControlStateNormal);
    // Half of the 48 point height set below, which makes the ends full half circles; change the
    // two together.
    mainButton_->layer().cornerRadius = 24;
    for (const auto& button : {learnMoreButton_, skipButton_}) button->setTitleColor(UIColor::qvrnWhite(), ui::ControlStateNormal);
    // Zero lines means no limit, so the text wraps as far as it needs.
    bodyLabel_->setNumberOfLines(0);
    UILabel::styleWith(*bodyLabel_, 14);
    // Set after the style, so white holds whatever colour the style brings.
    bodyLabel_->setTextColor(UIColor::qvrnWhite());
    bodyLabel_->setText("You may lose your number if you don't use it for 30 days.\n\nOur Vormelian Plus subscription allows you to:");
    // The feature list in the body's font and colour, filling the content view.
    featureList_ = make<ui::Label>("offer.featureList");
    featureList_->setNumberOfLines(0);
    // Font and colour are read back from the body label, so its styling has to be finished by this
    // point.
    featureList_->setFont(bodyLabel_->font());
    featureList_->setTextColor(bodyLabel_->textColor());
    featureList_->setText("• Lock in your phone number today\n\n• Receive verification codes\n\n• Avoid daily limits\n\nand unlock several other features!");
    contentView_->addSubview(featureList_);
    const auto safe = root->safeAreaLayoutGuide();
    // Two chains: body, feature list and Learn More hang from the top, while Maybe later and the
    // main button above it stand on the bottom. The content view gets its height from the label
    // pinned to its four edges. The main button has a leading margin and a centre but no width of
    // its own: on a root 390 wide it starts at 24 and, being centred, comes out 342 wide.
    ui::LayoutConstraint::activate({
        featureList_->leadingAnchor().constraintEqualTo(contentView_->leadingAnchor()),
        featureList_->trailingAnchor().constraintEqualTo(contentView_->trailingAnchor()),
        featureList_->topAnchor().constraintEqualTo(contentView_->topAnchor()),
        featureList_->bottomAnchor().constraintEqualTo(contentView_->bottomAnchor()),
        bodyLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), kMargin),
        bodyLabel_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -kMargin),
        bodyLabel_->topAnchor().constraintEqualTo(safe.topAnchor(), kMargin),
        contentView_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), kMargin),
        contentView_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -kMargin),
        contentView_->topAnchor().constraintEqualTo(bodyLabel_->bottomAnchor(), 16),
        learnMoreButton_->leadingAnchor().constraintEqualTo(contentView_->leadingAnchor()),
        learnMoreButton_->topAnchor().constraintEqualTo(contentView_->bottomAnchor(), 8),
        skipButton_->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -16),
        skipButton_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        mainButton_->bottomAnchor().constraintEqualTo(skipButton_->topAnchor(), -12),
        mainButton_->centerXAnchor().constraintEqualTo(skipButton_->centerXAnchor()),
        mainButton_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), kMargin),
        mainButton_->heightAnchor().constraintEqualToConstant(48),
    });
    // No way back to the registration screen before.
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(std::string(), [](ui::BarButtonItem&) {}));
}

// Sends the event on each appearance, not once per screen, so coming back to the offer counts
// again.
void RegistrationQvrnPlusViewController::viewDidAppear(bool animated) {
    RegistrationViewController::viewDidAppear(animated);
    if (links_.analyticsEvent) links_.analyticsEvent("purchase_lead");
}

// The address is asked for at the tap, not at loading. A missing link, no address or an empty one
// makes the tap do nothing.
void RegistrationQvrnPlusViewController::onLearnMoreTapped(ui::View*) {
    const auto url = links_.descriptionURL ? links_.descriptionURL() : std::nullopt;
    if (url && !url->empty() && links_.openURL) links_.openURL(*url);
}

void RegistrationQvrnPlusViewController::onSkipTapped(ui::View*) {
    if (links_.switchBetweenRegistrationAndNormalIfNeeded) links_.switchBetweenRegistrationAndNormalIfNeeded();
}

void RegistrationQvrnPlusViewController::onLockTapped(ui::View*) {
    // Without an isPad link the device counts as a phone, so the requests are postponed.
    const bool pad = links_.isPad && links_.isPad();
    // On a phone the permission prompts wait until the plan screen is gone.
    if (links_.setPostponePermissionsRequest) links_.setPostponePermissionsRequest(!pad);
    if (links_.requestStartupPermissions) links_.requestStartupPermissions();
    // The normal screens must be in place before the plan screen can be chosen among them.
    if (links_.switchBetweenRegistrationAndNormalIfNeeded) links_.switchBetweenRegistrationAndNormalIfNeeded();
    if (links_.changeDetailToVormelianPlus) links_.changeDetailToVormelianPlus();
}

}  // namespace qv
