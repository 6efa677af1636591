/*
 * Builds and runs the screen shown after a call: who it was with, when, how long, and buttons to
 * call, message, view or add the contact, and block or invite. setCall resolves the call's
 * endpoint, loadView makes the views, and viewDidLoad subscribes to notifications and draws the
 * first state. From then on updateView redraws the labels and buttons from call_, endpoint_ and
 * reachability, with two helpers refining the last two buttons. Taps act through the callbacks in
 * links_, which are checked before use because they may be unset. A block request stays open until
 * a notification answers it.
 */
#include "calls/screens/PostCallActionsViewController.h"

#include <chrono>
#include <cmath>

#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/screens/PostCallEvents.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"
#include "contacts/screens/ContactAvatarView.h"
#include "foundation/LocalizedCalendar.h"
#include "foundation/ReferenceDate.h"
#include "foundation/StringTable.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ScrollView.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {

constexpr const char* kShownEvent = "post_call_action_shown";
constexpr const char* kClosedEvent = "post_call_action_closed";

std::string localized(const std::string& key, const std::string& comment = {}) {
    return StringTable::main().localizedString(key, comment);
}

// Falls back to a 28 by 28 picture described by its name and size alone, so a button gets a
// picture object even when the named one is not found.
ui::PictureRef picture(const std::string& name) {
    if (auto found = ui::Picture::named(name)) return found;
    ui::Picture::Description description;
    description.name = name;
    description.size = {28, 28};
    return std::make_shared<ui::Picture>(std::move(description));
}

std::shared_ptr<ui::Label> makeLabel(const std::string& identifier) {
    auto label = std::make_shared<ui::Label>();
    label->setAccessibilityIdentifier(identifier);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(std::string());
    return label;
}

// The time formatter: the user's locale, short time only; one for the process.
const LocalizedCalendar& timeFormatter() {
    static const LocalizedCalendar calendar(DateLocale{});
    return calendar;
}

}  // namespace

PostCallActionsViewController::PostCallActionsViewController(Links links) : links_(std::move(links)) {}

PostCallActionsViewController::~PostCallActionsViewController() = default;

// Needs a shared_ptr to own the screen already, so it cannot be called from the constructor. The
// closures stored in buttons and observers take this weak pointer: a strong one in a button, which
// the screen itself owns, would make a cycle and neither would be freed.
std::weak_ptr<PostCallActionsViewController> PostCallActionsViewController::weakSelf() {
    return std::static_pointer_cast<PostCallActionsViewController>(shared_from_this());
}

// An unset finder gives a null endpoint, which updateView shows as "Unknown".
PostCallActionsViewController::Endpoint PostCallActionsViewController::lookUp(const std::string& text) const {
    return links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(text) : nullptr;
}

// Looks the endpoint up by its normalised number instead of taking the call's own object, so the
// screen works with what findOrCreateEndpoint gives. Nothing is redrawn here: the labels pick up
// the new call at the next updateView.
void PostCallActionsViewController::setCall(std::shared_ptr<RTPCall> call) {
    call_ = std::move(call);
    if (call_ && call_->endpoint()) endpoint_ = lookUp(call_->endpoint()->normalizedString());
}

// Rounds to whole seconds first, then leaves out the units that are zero: 3725.4 gives "1h 2m 5s",
// 3600 gives "1h", and 59.6 rounds to 60 and gives "1m". Negative durations are clamped to 0.
std::string PostCallActionsViewController::formatDuration(double seconds) {
    const auto total = static_cast<int64_t>(std::max(0.0, std::round(seconds)));
    const int64_t hours = total / 3600, minutes = total % 3600 / 60, rest = total % 60;
    std::string text;
    auto add = [&text](int64_t value, const char* unit) {
        if (!text.empty()) text += ' ';
        text += std::to_string(value) + unit;
    };
    if (hours) add(hours, "h");
    if (minutes) add(minutes, "m");
    // Seconds are also written when nothing else was, so a zero duration reads "0s" and not an
    // empty text.
    if (rest || text.empty()) add(rest, "s");
    return text;
}

// Makes all the views first and hands the root to setView last. updateView and its helpers use the
// labels and buttons without null checks, so a view they touch must be created here.
void PostCallActionsViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    root->setBackgroundColor(ui::Color::white());
    auto weak = weakSelf();
    // The builder borrows weak by reference, as it is used only inside loadView, but the stored
    // action copies it, as it runs after loadView has returned.
    auto button = [&weak](const std::string& identifier, void (PostCallActionsViewController::*action)()) {
        auto made = std::make_shared<ui::Button>();
        made->setAccessibilityIdentifier(identifier);
        made->addAction(ui::ControlEventTouchUpInside, [weak, action](ui::Control&) {
            // The locked pointer keeps the screen alive for the whole action, so a handler can
            // dismiss first and still read endpoint_ and links_ afterwards.
            if (auto screen = weak.lock()) (screen.get()->*action)();
        });
        return made;
    };
    closeButton_ = button("postcall.close", &PostCallActionsViewController::onClose);
    closeButton_->setTitle(localized("Close"), ui::ControlStateNormal);
    redialButton_ = button("postcall.redial", &PostCallActionsViewController::onRedial);
    redialButton_->setTitle(localized("Call"), ui::ControlStateNormal);
    redialButton_->setImage(picture("postCallRedial"), ui::ControlStateNormal);
    messageButton_ = button("postcall.message", &PostCallActionsViewController::onMessage);
    messageButton_->setTitle(localized("Message"), ui::ControlStateNormal);
    messageButton_->setImage(picture("postCallMessage"), ui::ControlStateNormal);
    // This button and the next get no title or picture yet: those depend on the contact and the
    // endpoint, and the refresh helpers set them.
    addInfoButton_ = button("postcall.addinfo", &PostCallActionsViewController::onInfoAddButtonTapped);
    inviteBlockButton_ = button("postcall.inviteblock", &PostCallActionsViewController::onInviteBlockButtonTapped);

    topCaptionView_ = std::make_shared<ui::View>();
    topCaptionView_->setAccessibilityIdentifier("postcall.caption");
    topCaptionView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    noInternetLabel_ = makeLabel("postcall.nointernet");
    noInternetLabel_->setText(localized("No Internet connection"));
    noInternetLabel_->setTextColor(ui::Color::white());
    noInternetLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    topCaptionView_->addSubview(noInternetLabel_);

    contactAvatarView_ = ContactAvatarView::initWithSize(96);
    contactAvatarView_->setAccessibilityIdentifier("postcall.avatar");
    contactLabel_ = makeLabel("postcall.contact");
    callStatusLabel_ = makeLabel("postcall.status");
    timeLabel_ = makeLabel("postcall.time");
    callTypeLabel_ = makeLabel("postcall.type");
    durationLabel_ = makeLabel("postcall.duration");

    auto stack = std::make_shared<ui::StackView>();
    stack->setAxis(ui::StackView::Axis::Vertical);
    stack->setSpacing(8);
    stack->setAlignment(ui::StackView::Alignment::Center);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->addArrangedSubview(contactAvatarView_);
    for (const auto& label : {contactLabel_, callStatusLabel_, timeLabel_, callTypeLabel_, durationLabel_}) stack->addArrangedSubview(label);

    // The four actions in two rows of two: call and message, then contact and block or invite.
    auto actions = std::make_shared<ui::StackView>();
    actions->setAxis(ui::StackView::Axis::Vertical);
    actions->setSpacing(8);
    // With the fixed height of 104 set below and the spacing of 8, each of the two rows gets (104
    // - 8) / 2 = 48.
    actions->setDistribution(ui::StackView::Distribution::FillEqually);
    actions->setTranslatesAutoresizingMaskIntoConstraints(false);
    for (const auto& pair : {std::pair{redialButton_, messageButton_}, std::pair{addInfoButton_, inviteBlockButton_}}) {
        auto row = std::make_shared<ui::StackView>();
        row->setAxis(ui::StackView::Axis::Horizontal);
        row->setSpacing(12);
        row->setDistribution(ui::StackView::Distribution::FillEqually);
        row->addArrangedSubview(pair.first);
        row->addArrangedSubview(pair.second);
        actions->addArrangedSubview(row);
    }

    auto scroll = std::make_shared<ui::ScrollView>();
    scroll->setAccessibilityIdentifier("postcall.recommendation.scroll");
    scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
    recommendationView_ = std::make_shared<ui::View>();
    recommendationView_->setAccessibilityIdentifier("postcall.recommendation");
    recommendationView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll->addSubview(recommendationView_);

    closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The views need the root as a common ancestor before the constraints that tie them together
    // are activated below.
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{topCaptionView_, closeButton_, stack, actions, scroll}) {
        root->addSubview(view);
    }
    // Kept so that viewDidLayoutSubviews can shrink the avatar to nothing; that method checks for
    // the case where no constraint was there to keep.
    if (contactAvatarView_->heightConstraint()) avatarHeightConstraint_ = contactAvatarView_->heightConstraint();
    ui::LayoutConstraint::activate({
        topCaptionView_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top)),
        topCaptionView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        topCaptionView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        topCaptionView_->heightAnchor().constraintEqualToConstant(32),
        noInternetLabel_->centerXAnchor().constraintEqualTo(topCaptionView_->centerXAnchor()),
        noInternetLabel_->centerYAnchor().constraintEqualTo(topCaptionView_->centerYAnchor()),
        closeButton_->topAnchor().constraintEqualTo(topCaptionView_->bottomAnchor(), 4),
        closeButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        stack->topAnchor().constraintEqualTo(closeButton_->bottomAnchor(), 8),
        stack->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        stack->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        actions->topAnchor().constraintEqualTo(stack->bottomAnchor(), 24),
        actions->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        actions->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        actions->heightAnchor().constraintEqualToConstant(104),
        scroll->topAnchor().constraintEqualTo(actions->bottomAnchor(), 24),
        scroll->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scroll->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        scroll->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom)),
        // The content feed fills the visible part of the scroll view.
        recommendationView_->topAnchor().constraintEqualTo(scroll->topAnchor()),
        recommendationView_->leadingAnchor().constraintEqualTo(scroll->leadingAnchor()),
        recommendationView_->widthAnchor().constraintEqualTo(scroll->widthAnchor()),
        recommendationView_->heightAnchor().constraintEqualTo(scroll->heightAnchor()),
    });
    setView(root);
}

// Subscribes to the notifications, then draws the first state. Each observer locks the weak
// pointer and does nothing once the screen is gone.
void PostCallActionsViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    UILabel::styleWith(*callTypeLabel_, 17);
    UILabel::styleWith(*timeLabel_, 17);
    UILabel::styleWith(*durationLabel_, 17);
    UILabel::styleWith(*contactLabel_, 2);

    auto& center = ui::Application::shared().runtime().notificationCenter;
    auto weak = weakSelf();
    // One handler serves both success and failure: either answer ends the request that
    // onInviteBlockButtonTapped opened and hides the progress. The button is then refreshed from
    // the block list, so its title follows the list and not the tap.
    auto blockListAnswered = [weak](const platform::Notification&) {
        auto screen = weak.lock();
        if (!screen || !screen->isViewLoaded() || !screen->call_) return;
        screen->blockRequestInFlight_ = false;
        if (screen->links_.hideProgress) screen->links_.hideProgress(screen->view());
        screen->refreshInviteBlockButton();
    };
    observers_.push_back(center.addObserver("BlacklistUpdated", nullptr, blockListAnswered));
    observers_.push_back(center.addObserver("BlacklistError", nullptr, blockListAnswered));
    observers_.push_back(center.addObserver("kReachabilityChangedNotification", nullptr, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->reachabilityStep();
    }));
    // A new incoming call takes this screen away directly, without going through logClosingEvent,
    // so no closing event is logged for it.
    observers_.push_back(center.addObserver(RTPCallStanzaHandler::kCallIncoming, nullptr, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->dismissSelf();
    }));
    observers_.push_back(center.addObserver("ContactsUpdated", nullptr, [weak](const platform::Notification&) {
        auto screen = weak.lock();
        if (!screen || !screen->endpoint_) return;
        // The number is looked up again because the contacts have changed and the endpoint held so
        // far may be out of date. The result may be null, which updateView handles.
        screen->endpoint_ = screen->lookUp(screen->endpoint_->normalizedString());
        screen->updateView();
    }));
    observers_.push_back(center.addObserver("DIDPhoneStatusUpdatedNotification", nullptr, [weak](const platform::Notification& note) {
        auto screen = weak.lock();
        auto number = note.objectAs<std::string>();
        // The notification carries the number it concerns. News about other numbers is ignored, as
        // it cannot change this button.
        if (!screen || !screen->endpoint_ || !number || number->empty() || *number != screen->endpoint_->normalizedString()) return;
        screen->refreshInviteBlockButton();
    }));
    reachabilityStep();
    updateView();
    if (links_.loadRecommendation) links_.loadRecommendation(recommendationView_);
}

// Runs once from viewDidLoad and again on each reachability notification. updateView follows the
// caption change because the enabled state of the buttons also depends on the connection.
void PostCallActionsViewController::reachabilityStep() {
    if (!isViewLoaded()) return;
    const bool up = reachable();
    auto caption = topCaptionView_;
    auto notice = noInternetLabel_;
    // The closure holds the two views and the reading taken above, not the screen, so it needs
    // nothing from the screen whenever it runs.
    ui::View::animate(0.3, [caption, notice, up] {
        caption->setBackgroundColor(up ? ui::Color::clear() : UIColor::qvrnRed());
        notice->setHidden(up);
    });
    updateView();
}

// Redraws the whole state each time, so callers need not say what changed. Before the view is
// loaded it returns at once, because the labels do not exist yet.
void PostCallActionsViewController::updateView() {
    if (!isViewLoaded()) return;
    auto contact = endpoint_ ? endpoint_->contact() : nullptr;
    std::string name;
    if (contact && contact->fields()) name = contact->fields()->fullName();
    // A contact without a full name falls back to the endpoint's display text. "Unknown" is used
    // only when there is no endpoint at all.
    if (name.empty()) name = endpoint_ ? endpoint_->displayString() : localized("Unknown", "No valid name or number for the post-call screen.");
    contactLabel_->setText(name);
    contactAvatarView_->setEndpoint(endpoint_);
    contactAvatarView_->refresh();

    callStatusLabel_->setText(statusMessage_);
    UILabel::styleWith(*callStatusLabel_, statusStyle_);

    auto& clock = ui::Application::shared().runtime().clock;
    platform::Clock::WallTime started = clock.wallNow();
    // callStartTime counts seconds from the reference date, so the offset to 1970 is added to get
    // a wall time: 60000 becomes kReferenceDateSince1970 + 60000. A value of 50000 or less is not
    // used, and the label then shows the current time.
    if (call_ && call_->callStartTime() > 50000) {
        started = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
            std::chrono::duration<double>(call_->callStartTime() + kReferenceDateSince1970)));
    }
    // A timeOfDay callback, when set, replaces the shared formatter entirely.
    timeLabel_->setText(links_.timeOfDay ? links_.timeOfDay(started)
                                         : timeFormatter().format(started, LocalizedCalendar::Style::none,
                                                                  LocalizedCalendar::Style::shortStyle));
    callTypeLabel_->setText(localized(call_ && call_->outbound() ? "Outgoing Call" : "Incoming Call", "Label for post-call screen"));
    durationLabel_->setText(formatDuration(call_ ? call_->duration() : 0));

    // This is the one place that shows the buttons again, as the two helpers only ever hide them.
    // The helpers must therefore run after this loop, or a button they had hidden would reappear.
    const bool hidden = !(endpoint_ && endpoint_->blockable());
    for (const auto& each : {messageButton_, redialButton_, addInfoButton_, inviteBlockButton_}) each->setHidden(hidden);
    const bool up = reachable();
    // addInfoButton_ is left out because refreshAddInfoButton sets its enabled state from the
    // contact, not from the connection.
    for (const auto& each : {messageButton_, redialButton_, inviteBlockButton_}) each->setEnabled(up);
    refreshAddInfoButton();
    refreshInviteBlockButton();
}

// Picks one of three states: hidden without an NMContact, "Info" for a contact in the contact
// book, "Add" for one that is not.
void PostCallActionsViewController::refreshAddInfoButton() {
    auto contact = endpoint_ ? std::dynamic_pointer_cast<NMContact>(endpoint_->contact()) : nullptr;
    if (!contact) {
        addInfoButton_->setHidden(true);
        return;
    }
    if (contact->isInContactBook()) {
        addInfoButton_->setEnabled(true);
        addInfoButton_->setTitle(localized("Info"), ui::ControlStateNormal);
        addInfoButton_->setImage(picture("postCallContactInfo"), ui::ControlStateNormal);
        return;
    }
    // An unset contactsReady counts as not ready and leaves the button disabled. "Info" above does
    // not wait for this.
    addInfoButton_->setEnabled(links_.contactsReady && links_.contactsReady());
    addInfoButton_->setTitle(localized("Add"), ui::ControlStateNormal);
    addInfoButton_->setImage(picture("postCallAdd"), ui::ControlStateNormal);
}

// Offers Block or Unblock when isVormelian holds and Invite for other NMEndpoint objects; for a
// null endpoint or another type the button is hidden. Notification handlers call this without
// updateView, so the block branch works out the enabled state itself.
void PostCallActionsViewController::refreshInviteBlockButton() {
    if (!std::dynamic_pointer_cast<NMEndpoint>(endpoint_)) {
        inviteBlockButton_->setHidden(true);
        return;
    }
    if (endpoint_->isVormelian()) {
        const bool blocked = links_.isBlacklisted && links_.isBlacklisted(endpoint_->normalizedString());
        inviteBlockButton_->setTitle(localized(blocked ? "Unblock" : "Block"), ui::ControlStateNormal);
        inviteBlockButton_->setImage(picture(blocked ? "postCallUnblock" : "postCallBlock"), ui::ControlStateNormal);
        inviteBlockButton_->setEnabled(endpoint_->blockable() && reachable());
        return;
    }
    // The enabled state is not set in this branch: it stays as updateView last left it, following
    // reachability.
    inviteBlockButton_->setTitle(localized("Invite"), ui::ControlStateNormal);
    inviteBlockButton_->setImage(picture("postCallInvite"), ui::ControlStateNormal);
}

// The timestamp marks the first appearance only, so coming back to the screen neither logs a
// second event nor restarts the duration that logClosingEvent measures.
void PostCallActionsViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (shownTimestamp_) return;
    shownTimestamp_ = ui::Application::shared().runtime().clock.now();
    const bool inbound = call_ && !call_->outbound();
    if (links_.logEvent) links_.logEvent(kShownEvent, {{"call_direction", platform::Value(inbound ? "inbound" : "outbound")}});
}

// Posted here and not in dismissSelf, so it also covers a disappearance that none of this screen's
// handlers began.
void PostCallActionsViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    ui::Application::shared().runtime().notificationCenter.post("didDismissPostcallScreenNotification");
}

// Acts only when there are ads and the view is less than 600 high: at 568 the avatar is hidden, at
// 600 it stays. Layout passes repeat, and a further pass just sets the same values again.
void PostCallActionsViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // A short screen with ads gives the avatar's room to the rest.
    if (!(links_.hasAnyAds && links_.hasAnyAds()) || view()->bounds().size().height >= 600) return;
    contactAvatarView_->setHidden(true);
    if (avatarHeightConstraint_) avatarHeightConstraint_->setConstant(0);
    if (contactAvatarView_->qvrnBadgeImgView()) contactAvatarView_->qvrnBadgeImgView()->setHidden(true);
}

// Hands the dismissal to links_.dismiss together with a strong pointer to the screen. When that
// callback is unset, nothing is dismissed and the completion never runs, so a completion must not
// carry work that has to happen regardless.
void PostCallActionsViewController::dismissSelf(std::function<void()> completion) {
    if (links_.dismiss) links_.dismiss(shared_from_this(), std::move(completion));
}

void PostCallActionsViewController::onClose() {
    logClosingEvent("close_tapped");
    dismissSelf();
}

// The closing event comes first, then the dismissal, then the next screen; onMessage keeps the
// same order.
void PostCallActionsViewController::onRedial() {
    logClosingEvent("redial_tapped");
    dismissSelf();
    if (endpoint_ && links_.showCallScreen) links_.showCallScreen(endpoint_);
}

void PostCallActionsViewController::onMessage() {
    logClosingEvent("message_tapped");
    dismissSelf();
    if (links_.openChat) links_.openChat(endpoint_);
    if (links_.hideMasterAfter) links_.hideMasterAfter(1.0);
}

// Applies the same test as refreshAddInfoButton, so the action follows the rule that chose the
// title: details for a contact in the book, a new contact otherwise. The dismissal is requested
// even when there is no NMContact.
void PostCallActionsViewController::onInfoAddButtonTapped() {
    dismissSelf();
    auto contact = endpoint_ ? std::dynamic_pointer_cast<NMContact>(endpoint_->contact()) : nullptr;
    if (!contact) return;
    if (contact->isInContactBook()) {
        logClosingEvent("info_tapped");
        if (links_.showContactDetails) links_.showContactDetails(contact);
        return;
    }
    logClosingEvent("add_tapped");
    // endpoint_ cannot be null here, because the contact was obtained through it.
    if (links_.newContactWithPhone) links_.newContactWithPhone(endpoint_->displayString());
}

// Inviting closes the screen, while a block request leaves it open with the progress shown until
// the answer arrives. When isVormelian is false, control goes straight to the invitation at the
// end, with no check of isLogged.
void PostCallActionsViewController::onInviteBlockButtonTapped() {
    if (!endpoint_) return;
    if (endpoint_->isVormelian()) {
        // An unset isLogged counts as logged out.
        if (!(links_.isLogged && links_.isLogged())) {
            // Without the service the request cannot be made: the connecting notice says so.
            auto connecting = links_.showConnectingAlert;
            // The notice waits for the completion so that it comes after the dismissal. The
            // closure holds a copy of the callback, not the screen, which may be gone by then.
            dismissSelf([connecting] {
                if (connecting) connecting();
            });
            return;
        }
        // One request at a time: its answer ("BlacklistUpdated" or "BlacklistError") ends it.
        if (blockRequestInFlight_) return;
        // The flag and the progress are set before the request is made. If the answer arrived
        // during the call itself, setting them afterwards would undo the handler's reset and leave
        // the button stuck.
        blockRequestInFlight_ = true;
        if (links_.showProgress) links_.showProgress(view());
        // The block list is read at the moment of the tap, with the same test that
        // refreshInviteBlockButton uses for the title.
        if (links_.isBlacklisted && links_.isBlacklisted(endpoint_->normalizedString())) {
            logClosingEvent("unblock_tapped");
            if (links_.unblock) links_.unblock(endpoint_);
        } else {
            logClosingEvent("block_tapped");
            if (links_.block) links_.block(endpoint_);
        }
        return;
    }
    logClosingEvent("invite_tapped");
    // The frame is read before the dismissal, while the button is still in place on the screen.
    const ui::Rect anchor = inviteBlockButton_->frame();
    dismissSelf();
    if (links_.showInvite) links_.showInvite("PostCallAction", endpoint_, anchor);
}

// Measures from the first viewWillAppear to now. If the screen has not appeared yet, value_or(now)
// makes the elapsed time 0.
void PostCallActionsViewController::logClosingEvent(const std::string& reason) {
    const auto now = ui::Application::shared().runtime().clock.now();
    const double elapsed = std::chrono::duration<double>(now - shownTimestamp_.value_or(now)).count();
    if (links_.logEvent) {
        links_.logEvent(kClosedEvent, {{"reason", platform::Value(reason)}, {"shown_duration", platform::Value(postCallShownDuration(elapsed, ""))}});
    }
    // Stands outside the check above, so it is posted even when no logging callback is set.
    ui::Application::shared().runtime().notificationCenter.post("BannerAdHolderDismissed");
}

}  // namespace qv
