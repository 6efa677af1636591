/*
 * Runs the star prompt from building its views to its dismissal. loadView makes the controls,
 * viewDidLoad styles them and puts them in the unrated state, and viewWillAppear starts the close
 * delay and logs the first showing. A star change decides whether submit is enabled, and submit
 * and close both leave through the dismiss link with resetRating as its completion. The star
 * control itself holds the current rating, so code that reports it has to run before resetRating
 * sets it to zero. Each link is tested before it is called, so an unset one just skips its step.
 */
#include "calls/screens/PostCallRatingViewController.h"

#include <chrono>

#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/screens/PostCallEvents.h"
#include "foundation/StringTable.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/StarRatingControl.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ScrollView.h"

namespace qv {

namespace ui = platform::ui;

namespace {

constexpr const char* kShownEvent = "post_call_rating_shown";
constexpr const char* kClosedEvent = "post_call_rating_closed";
constexpr const char* kDismissedNotification = "didDismissPostcallScreenNotification";
constexpr const char* kBannerHolderDismissedNotification = "BannerAdHolderDismissed";

std::string localized(const std::string& key, const std::string& comment = {}) {
    return StringTable::main().localizedString(key, comment);
}

// Falls back to a picture built from just the name and size when the lookup finds none, so the
// caller gets a usable reference either way.
ui::PictureRef picture(const std::string& name, ui::Size size) {
    if (auto found = ui::Picture::named(name)) return found;
    ui::Picture::Description description;
    description.name = name;
    description.size = size;
    return std::make_shared<ui::Picture>(std::move(description));
}

}  // namespace

PostCallRatingViewController::PostCallRatingViewController(Links links) : links_(std::move(links)) {}

PostCallRatingViewController::~PostCallRatingViewController() = default;

// shared_from_this yields the base view controller type, hence the cast. It needs an object
// already owned by a shared_ptr, so this can't be called from the constructor.
std::weak_ptr<PostCallRatingViewController> PostCallRatingViewController::weakSelf() {
    return std::static_pointer_cast<PostCallRatingViewController>(shared_from_this());
}

// The close delay and the shown time both use this one clock, so the elapsed time is a difference
// between readings of the same source.
platform::Clock& PostCallRatingViewController::clock() const { return ui::Application::shared().runtime().clock; }

std::optional<PostCallRatingViewController::RatingTexts> PostCallRatingViewController::textsForStars(int64_t stars) {
    // Row n - 1 holds the summary and description for n stars. The strings serve as keys for the
    // string table, so changing one also changes what is looked up.
    static const char* const texts[5][2] = {
        {"Very Bad", "Terrible calling experience, unusable"},
        {"Poor", "Poor experience for most of the call"},
        {"Fair", "Needs improvement"},
        {"Good", "Good quality with only minor issues"},
        {"Excellent", "Great quality, no complaints"},
    };
    // Guards the table index below: 4 stars read row 3, "Good", while 0, the unrated state, would
    // read row -1.
    if (stars < 1 || stars > 5) return std::nullopt;
    return RatingTexts{localized(texts[stars - 1][0], "Call rating summary"), localized(texts[stars - 1][1], "Call rating description")};
}

void PostCallRatingViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    root->setBackgroundColor(ui::Color::white());
    // The controls belong to the screen and keep their callbacks, so a strong capture here would
    // form a cycle that keeps the screen alive. Each callback locks the pointer and does nothing
    // once the screen is gone.
    auto weak = weakSelf();

    closeButton_ = std::make_shared<ui::Button>();
    closeButton_->setAccessibilityIdentifier("rating.close");
    closeButton_->setTitle(localized("Close"), ui::ControlStateNormal);
    closeButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->onCloseTapped();
    });
    headerLabel_ = std::make_shared<ui::Label>();
    headerLabel_->setAccessibilityIdentifier("rating.header");
    headerLabel_->setText(localized("How was the call quality?"));
    ratingSummaryLabel_ = std::make_shared<ui::Label>();
    ratingSummaryLabel_->setAccessibilityIdentifier("rating.summary");
    ratingDescriptionLabel_ = std::make_shared<ui::Label>();
    ratingDescriptionLabel_->setAccessibilityIdentifier("rating.description");
    ratingDescriptionLabel_->setNumberOfLines(0);
    for (const auto& label : {headerLabel_, ratingSummaryLabel_, ratingDescriptionLabel_}) label->setTextAlignment(ui::TextAlignment::Center);

    starRatingControl_ = std::make_shared<StarRatingControl>();
    starRatingControl_->setAccessibilityIdentifier("rating.stars");
    starRatingControl_->setTranslatesAutoresizingMaskIntoConstraints(false);
    starRatingControl_->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->onRatingChanged();
    });

    submitButton_ = std::make_shared<ui::Button>();
    submitButton_->setAccessibilityIdentifier("rating.submit");
    submitButton_->setTitle(localized("Submit"), ui::ControlStateNormal);
    submitButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    submitButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->onSubmitTapped();
    });

    auto stack = std::make_shared<ui::StackView>();
    stack->setAxis(ui::StackView::Axis::Vertical);
    stack->setSpacing(16);
    stack->setAlignment(ui::StackView::Alignment::Center);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The order of this list is the order from top to bottom on the screen.
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{headerLabel_, starRatingControl_, ratingSummaryLabel_,
                                                                             ratingDescriptionLabel_, submitButton_}) {
        stack->addArrangedSubview(view);
    }

    // The recommendation unit fills the lower part, in a scroll view of its own.
    auto scroll = std::make_shared<ui::ScrollView>();
    scroll->setAccessibilityIdentifier("rating.recommendation.scroll");
    scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
    recommendationView_ = std::make_shared<ui::View>();
    recommendationView_->setAccessibilityIdentifier("rating.recommendation");
    recommendationView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll->addSubview(recommendationView_);

    closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(closeButton_);
    root->addSubview(stack);
    root->addSubview(scroll);
    // Activated only after the views are in the tree, because constraints between two views need a
    // common ancestor. Trailing constants are negative to inset from the right: with a root 390
    // wide, the stack gets 390 - 24 - 24 = 342, and the three labels take that same width while
    // the stars and submit button stay at 240.
    ui::LayoutConstraint::activate({
        closeButton_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), 8),
        closeButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        closeButton_->heightAnchor().constraintEqualToConstant(44),
        stack->topAnchor().constraintEqualTo(closeButton_->bottomAnchor(), 24),
        stack->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        stack->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        starRatingControl_->widthAnchor().constraintEqualToConstant(240),
        starRatingControl_->heightAnchor().constraintEqualToConstant(44),
        submitButton_->widthAnchor().constraintEqualToConstant(240),
        submitButton_->heightAnchor().constraintEqualToConstant(48),
        headerLabel_->widthAnchor().constraintEqualTo(stack->widthAnchor()),
        ratingSummaryLabel_->widthAnchor().constraintEqualTo(stack->widthAnchor()),
        ratingDescriptionLabel_->widthAnchor().constraintEqualTo(stack->widthAnchor()),
        scroll->topAnchor().constraintEqualTo(stack->bottomAnchor(), 24),
        scroll->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scroll->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        scroll->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom)),
        // The content feed fills the visible part of the scroll view.
        recommendationView_->topAnchor().constraintEqualTo(scroll->topAnchor()),
        recommendationView_->leadingAnchor().constraintEqualTo(scroll->leadingAnchor()),
        recommendationView_->widthAnchor().constraintEqualTo(scroll->widthAnchor()),
        recommendationView_->heightAnchor().constraintEqualTo(scroll->heightAnchor()),
    });
    for (const auto& label : {headerLabel_, ratingSummaryLabel_, ratingDescriptionLabel_}) {
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    setView(root);
}

void PostCallRatingViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    UILabel::styleWith(*headerLabel_, 14);
    UILabel::styleWith(*ratingSummaryLabel_, 2);
    UILabel::styleWith(*ratingDescriptionLabel_, 17);
    UIButton::styleWith(*closeButton_, 3);
    UIButton::styleWith(*submitButton_, 3);
    starRatingControl_->setFrame({0, 0, 240, 44});
    starRatingControl_->setSelectedImage(picture("rating_star_selected", {40, 40}));
    starRatingControl_->setUnselectedImage(picture("rating_star", {40, 40}));

    auto weak = weakSelf();
    // An incoming call takes the screen away without a tap. This path passes an empty completion
    // and logs no closing event, unlike submit. The locked pointer keeps the screen alive during
    // the dismiss call.
    incomingObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(
        RTPCallStanzaHandler::kCallIncoming, nullptr, [weak](const platform::Notification&) {
            auto screen = weak.lock();
            if (screen && screen->links_.dismiss) screen->links_.dismiss(screen, {});
        });
    // Has to be set before resetRating, which shows it as the description; otherwise the label
    // would start out empty.
    defaultDescription_ = localized("Select star to rate call");
    resetRating();
    // Comes last, once loadView has made the container that the link is to fill.
    if (links_.loadRecommendation) links_.loadRecommendation(recommendationView_);
}

// Returns the controls to the unrated state. Disabling the close button also matters for the next
// showing, since viewWillAppear starts a new delay only when it finds that button disabled. The
// shown timestamp is left alone. Needs the controls from loadView.
void PostCallRatingViewController::resetRating() {
    starRatingControl_->setNumberSelected(0);
    ratingSummaryLabel_->setText(std::string(" "));
    ratingDescriptionLabel_->setText(defaultDescription_.value_or(""));
    submitButton_->setEnabled(false);
    closeButton_->setEnabled(false);
}

void PostCallRatingViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // A button still enabled means the delay has already run and no reset followed, so a
    // reappearance doesn't lock the screen again.
    if (!closeButton_->isEnabled()) {
        // Neither the close button nor a swipe may take the screen away before the delay.
        setModalInPresentation(true);
        auto weak = weakSelf();
        // The delay is a double count of seconds, and the cast converts it to the clock's own
        // duration type. The handle is kept in a member so that viewWillDisappear can drop it.
        enableCloseTimer_ = clock().schedule(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kCloseDelaySeconds)),
                                             [weak] {
                                                 auto screen = weak.lock();
                                                 if (!screen) return;
                                                 // The timer has fired, so its handle is cleared
                                                 // before the button and the swipe are released
                                                 // together.
                                                 screen->enableCloseTimer_ = {};
                                                 screen->closeButton_->setEnabled(true);
                                                 screen->setModalInPresentation(false);
                                             });
    }
    // Set once and never cleared, so a second appearance of the same object logs no further shown
    // event, and durations count from the first appearance.
    if (!shownTimestamp_) {
        shownTimestamp_ = clock().now();
        // Without a call this is false, so the event reports "outbound".
        const bool inbound = call_ && !call_->outbound();
        if (links_.logEvent) links_.logEvent(kShownEvent, {{"call_direction", platform::Value(inbound ? "inbound" : "outbound")}});
    }
}

void PostCallRatingViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Gives up the pending delay. If the screen leaves after 3 s, the close button is still
    // disabled, and the next appearance starts a full 5 s again.
    enableCloseTimer_ = {};
}

void PostCallRatingViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Posted on every disappearance, whichever path led to it.
    ui::Application::shared().runtime().notificationCenter.post(kDismissedNotification);
}

void PostCallRatingViewController::onRatingChanged() {
    // Only a count from 1 to 5 has texts, so submit is enabled exactly when there is a rating to
    // send. A count of 0 brings back the default description and disables it.
    if (auto texts = textsForStars(starRatingControl_->numberSelected())) {
        ratingSummaryLabel_->setText(texts->summary);
        ratingDescriptionLabel_->setText(texts->description);
        submitButton_->setEnabled(true);
        return;
    }
    ratingSummaryLabel_->setText(std::string());
    ratingDescriptionLabel_->setText(defaultDescription_.value_or(""));
    submitButton_->setEnabled(false);
}

void PostCallRatingViewController::onSubmitTapped() {
    // Read before the dismissal, whose completion sets the stars to zero. With 4 stars on a call
    // that is3G reports true for, this gives "stars" = "4" and "net-type" = "cell"; without a call
    // the type is "wifi".
    const std::map<std::string, std::string> extra{
        {"stars", std::to_string(starRatingControl_->numberSelected())},
        {"net-type", call_ && call_->is3G() ? "cell" : "wifi"},
    };
    if (links_.submitCallRating) links_.submitCallRating(call_, extra);
    // Logged while the stars are still selected, so the event carries the same rating as the
    // report above. Both happen even when no dismiss link is set.
    logClosingEvent("submit_tapped");
    if (!links_.dismiss) return;
    auto weak = weakSelf();
    links_.dismiss(shared_from_this(), [weak] {
        if (auto screen = weak.lock()) screen->resetRating();
    });
}

void PostCallRatingViewController::onCloseTapped() {
    // The close button leaves without the closing event; only a swipe or submit logs it.
    if (!links_.dismiss) return;
    auto weak = weakSelf();
    // The reset waits for the completion, so the chosen stars stay in place until the dismissal
    // calls back.
    links_.dismiss(shared_from_this(), [weak] {
        if (auto screen = weak.lock()) screen->resetRating();
    });
}

void PostCallRatingViewController::willDismissWithSwipeDown() {
    // The event goes first because the reset would turn its rating into "not_provided". The reset
    // needs the loaded view, as it dereferences controls that loadView creates.
    logClosingEvent("close_tapped");
    if (isViewLoaded()) resetRating();
}

void PostCallRatingViewController::sendExternalDismissal() { logClosingEvent("external_dismissal"); }

void PostCallRatingViewController::logClosingEvent(const std::string& reason) {
    // These defaults are reported as they stand when the view was never loaded, since there is
    // then no star control to read.
    std::string duration = "more_than_min";
    std::string rating = "not_provided";
    if (isViewLoaded()) {
        const auto now = clock().now();
        // A view that was loaded but never appeared has no timestamp, so now is subtracted from
        // itself and the result is 0, "dur_0_5_sec". A screen shown for 12 s gives "dur_6_20_sec",
        // and one shown for 75 s gives "more_than_min".
        const double elapsed = std::chrono::duration<double>(now - shownTimestamp_.value_or(now)).count();
        duration = postCallShownDuration(elapsed, "dur_");
        const int64_t stars = starRatingControl_->numberSelected();
        // A count of 0 fails the test and leaves "not_provided".
        if (stars >= 1 && stars <= 5) rating = std::to_string(stars);
    }
    if (links_.logEvent) {
        links_.logEvent(kClosedEvent, {{"reason", platform::Value(reason)},
                                       {"shown_duration", platform::Value(duration)},
                                       {"rating", platform::Value(rating)}});
    }
    // Outside the check above, so observers are told even when no analytics link is set.
    ui::Application::shared().runtime().notificationCenter.post(kBannerHolderDismissedNotification);
}

}  // namespace qv
