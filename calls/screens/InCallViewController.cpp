/*
 * Drives the in-call screen from one view controller: loadView builds a ringing layout and a call
 * layout once, and screenMode_ decides which shows, with 1 for ringing, 2 for a running call and 3
 * for an ended one. The call given to setCall is observed property by property; later changes hop
 * to the main queue, land in the on...Updated methods and, for the state, end in updateView.
 * Touches go straight to the call (mute, hold, tones) or out through the callbacks in links_, each
 * tested first because it may be absent. Route tests and the backdrop blur run on other queues and
 * come back holding only a weak reference. The call must be set before the screen appears, since
 * viewDidAppear dismisses a screen without one.
 */
#include "calls/screens/InCallViewController.h"

#include <utility>

#include <chrono>

#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/screens/DialKey.h"
#include "foundation/ReferenceDate.h"
#include "foundation/StringTable.h"
#include "foundation/UIImageEffects.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/SwipeToActionView.h"
#include "media/audio/AudioManager.h"
#include "media/ice/Ice.h"
#include "media/rtp/RTPQoSStats.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "session/ZRContactProtocol.h"

namespace qv {

namespace ui = platform::ui;
using InCallRules::Warning;

namespace {

std::string localized(const std::string& key) { return StringTable::main().localizedString(key); }

// The result is never null, so callers dereference it directly. For a name that is not found, a
// new placeholder object is built on every call, so two results for the same missing name do not
// compare equal as pointers.
ui::PictureRef picture(const std::string& name) {
    if (auto found = ui::Picture::named(name)) return found;
    // A headless catalogue without the entry still shows which picture belongs there.
    ui::Picture::Description description;
    description.name = name;
    description.size = {44, 44};
    return std::make_shared<ui::Picture>(std::move(description));
}

// White is applied after styleWith, so a colour brought by the style would be replaced. A caller
// that needs another colour, as the warning label does, has to set it after this returns.
std::shared_ptr<ui::Label> makeLabel(const std::string& identifier, QVRNFontStyle style) {
    auto label = std::make_shared<ui::Label>();
    label->setAccessibilityIdentifier(identifier);
    label->setTextAlignment(ui::TextAlignment::Center);
    UILabel::styleWith(*label, style);
    // The screen is dark whatever the appearance: its texts are light.
    label->setTextColor(ui::Color::white());
    label->setText(std::string());
    return label;
}

// The autoresizing mask is switched off so that the constraints added by callers alone place the
// stack. Children are centred by default; a caller that wants them stretched changes the alignment
// afterwards, as the name column in loadView does.
std::shared_ptr<ui::StackView> makeStack(ui::StackView::Axis axis, double spacing) {
    auto stack = std::make_shared<ui::StackView>();
    stack->setAxis(axis);
    stack->setSpacing(spacing);
    stack->setAlignment(ui::StackView::Alignment::Center);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    return stack;
}

// The side of the round buttons and of the keypad's keys, and on a short screen.
constexpr double kButtonSide = 70;
// fitButtonWidths uses this side once the view is less than 700 high; loadView starts out with the
// larger one.
constexpr double kShortScreenButtonSide = 60;

// The cast is needed when the clock counts whole ticks: a floating-point duration does not convert
// to those implicitly, and whatever is smaller than one tick is cut off rather than rounded.
platform::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

InCallViewController::InCallViewController(Links links) : links_(std::move(links)) {}

// A speaker request belongs to the audio session and would outlive the screen, so it is given back
// here if endCall has not done so already.
InCallViewController::~InCallViewController() {
    removeNotifications();
    if (requestedSpeaker_ && links_.releaseSpeakerphone) links_.releaseSpeakerphone();
}

// shared_from_this needs an existing shared_ptr owner, so this must not be reached from the
// constructor or the destructor.
std::shared_ptr<InCallViewController> InCallViewController::self() {
    return std::static_pointer_cast<InCallViewController>(shared_from_this());
}

// Call durations and the warning's deadline are both measured with this clock. A value taken from
// another time source must not be mixed in.
double InCallViewController::now() const { return absoluteTimeNow(ui::Application::shared().runtime().clock); }

// MARK: - The call manager's side

void InCallViewController::setCall(const std::shared_ptr<RTPCall>& call, int mode, const std::optional<std::string>& ringtone) {
    // The call goes first because setScreenMode asks call_ whether it will answer by itself. A
    // null call, or the one already shown, leaves call_ and its observers as they are, but the
    // mode is still applied.
    setActiveCall(call);
    setScreenMode(mode, ringtone);
    prepareForCall();
}

// Taking a new call drops the old call's observers first and forgets its tracked events and shown
// statuses. A report of the old call already waiting on the main queue may still run afterwards;
// this does no harm to the display, because the handlers read call_ and so draw the new call.
void InCallViewController::setActiveCall(const std::shared_ptr<RTPCall>& call) {
    if (!call || call == call_) return;
    removeNotifications();
    call_ = call;
    trackedEvents_.clear();
    shownStatuses_.clear();
    call->activate();
    auto weak = weakSelf();
    auto& center = ui::Application::shared().runtime().notificationCenter;
    // No sender filter is given, so the notification arrives for other calls as well; the
    // comparison with call_ keeps those from starting this screen's timer and microphone request.
    callObservers_.push_back(center.addObserver(RTPCallStanzaHandler::kCallEstablished, nullptr, [weak](const platform::Notification& note) {
        auto screen = weak.lock();
        if (screen && note.objectAs<RTPCall>() == screen->call_) screen->onCallEstablished();
    }));
    // Changes may come from the call's networking thread: the screen reads them on the main queue.
    auto& main = ui::Application::shared().runtime().mainQueue;
    // Builds the observer for one handler method. The first report, made during registration, runs
    // at once so the screen starts from the current value; later ones are queued. The weak
    // reference is locked inside the queued block, because the screen may be gone by the time it
    // runs. The queue is captured by reference and so has to outlive the observers.
    auto onMain = [weak, &main](void (InCallViewController::*method)()) {
        return [weak, &main, method](const platform::PropertyChange& change) {
            auto run = [weak, method] {
                if (auto screen = weak.lock()) (screen.get()->*method)();
            };
            if (change.initial) run();
            else main.async(run);
        };
    };
    // If the view is not loaded yet, the first reports of state, mute and hold return without
    // drawing. viewWillAppear calls the same three methods again to make up for that.
    propertyObservations_.push_back(call->addPropertyObserver("state", true, onMain(&InCallViewController::onStateUpdated)));
    propertyObservations_.push_back(call->addPropertyObserver("muted", true, onMain(&InCallViewController::onMutedUpdated)));
    propertyObservations_.push_back(call->addPropertyObserver("onHold", true, onMain(&InCallViewController::onOnHoldUpdated)));
    propertyObservations_.push_back(call->addPropertyObserver("localAddress", true, onMain(&InCallViewController::updateSecureInfo)));
    // The voice's protection is settled after the call is established: the line follows it too.
    propertyObservations_.push_back(call->addPropertyObserver("encrypted", false, onMain(&InCallViewController::updateSecureInfo)));
}

// Sets the mode on behalf of the call's owner and decides about the ringtone. Mode 1 only stores
// the ringtone; viewWillAppear plays it. Any other mode stops the current sound. A call that will
// answer by itself skips both, so it neither requests a ringtone nor interrupts a sound.
void InCallViewController::setScreenMode(int mode, const std::optional<std::string>& ringtone) {
    // Only a real change moves the old mode into previousScreenMode_. Setting the same mode twice
    // would otherwise lose the knowledge that the call was ringing before, which updateView relies
    // on.
    if (mode != screenMode_) previousScreenMode_ = screenMode_;
    screenMode_ = mode;
    if (!call_ || !call_->willAutoAnswer()) {
        if (mode == 1) {
            stopCallTimer();
            // A missing callback counts as active. When the application reports that it is not
            // active, no ringtone is kept, and viewWillAppear then plays nothing.
            const bool active = !links_.isApplicationActive || links_.isApplicationActive();
            requestedRingtone_ = active ? ringtone : std::nullopt;
        } else {
            stopSound();
        }
    }
    updateView();
}

void InCallViewController::switchToActiveCall() {
    stopSound();
    // This already redraws once. The speaker is released after the mode change, and the second
    // updateView draws the state that results.
    setScreenMode(2, std::nullopt);
    releaseSpeakerIfNeeded();
    updateView();
}

// Lets go of the call without closing the screen. The observers go before call_ is reset, and the
// speaker is returned last. Until another call is set, the handlers return early on the empty
// call_.
void InCallViewController::endCall() {
    stopSound();
    stopCallTimer();
    removeNotifications();
    call_.reset();
    releaseSpeakerIfNeeded();
}

// Keeps the display from dimming and lets the proximity sensor work during the call.
// viewWillDisappear undoes both, but only when the call is gone or has terminated.
void InCallViewController::prepareForCall() {
    auto& app = ui::Application::shared();
    app.setIdleTimerDisabled(true);
    app.setProximityMonitoringEnabled(true);
}

// MARK: - Banner

std::shared_ptr<ui::View> InCallViewController::adBannerHolderView() {
    // The view tree owns the banner and this class keeps just a weak reference. Before loadView
    // has run, the caller gets a detached empty view instead of null.
    if (auto holder = weakAdBannerHolderView_.lock()) return holder;
    return std::make_shared<ui::View>();
}

// Only a running call shows a banner; while ringing or after the end the answer is false and
// updateView gives the holder a height of 0.
bool InCallViewController::displaysAd() const { return screenMode_ == 2 && links_.hasRegularAds && links_.hasRegularAds(); }

bool InCallViewController::isModalActive() const {
    return ui::Application::shared().device().idiom == ui::InterfaceIdiom::Pad && isModalPresentable();
}

std::string InCallViewController::adSlotName() const {
    return ui::Application::shared().device().idiom == ui::InterfaceIdiom::Pad ? "call-ipad" : "call";
}

// MARK: - Views

std::shared_ptr<ui::Button> InCallViewController::makeRoundButton(const std::string& identifier, const std::string& image) {
    // The height is tied to the width, so changing the one stored width constraint resizes the
    // whole button. The button is stored beside it because fitButtonWidths must also adjust the
    // corner radius. Callers that want a disc set the radius themselves.
    auto button = std::make_shared<ui::Button>();
    button->setAccessibilityIdentifier(identifier);
    button->setImage(picture(image), ui::ControlStateNormal);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto width = button->widthAnchor().constraintEqualToConstant(kButtonSide);
    buttonWidthConstraints_.push_back({width, button});
    ui::LayoutConstraint::activate({width, button->heightAnchor().constraintEqualTo(button->widthAnchor())});
    return button;
}

std::shared_ptr<ui::View> InCallViewController::makePanelButton(const std::string& identifier, std::shared_ptr<ui::Button>& button,
                                                                std::shared_ptr<ui::Label>& caption) {
    // Fills in the two references it is given and returns the column that holds both views. The
    // column is 96 wide, from the caption, whatever the text, so switching between "mute" and
    // "unmute" does not move its neighbours. The "speaker" picture is a starting value: the mute
    // and hold handlers, loadView for the keypad and applyRoute replace it.
    auto column = makeStack(ui::StackView::Axis::Vertical, 6);
    button = makeRoundButton(identifier, "speaker");
    caption = makeLabel(identifier + ".caption", 31);
    caption->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({caption->widthAnchor().constraintEqualToConstant(96)});
    column->addArrangedSubview(button);
    column->addArrangedSubview(caption);
    return column;
}

// Builds both layouts and the hidden extras, but connects only the keypad keys and "Hide"; the
// other buttons get their actions in viewDidLoad. Order matters for what covers what: the ringing
// layout is added after the call layout and lies over it. The constraints kept in fields are those
// that updateView or fitButtonWidths changes later.
void InCallViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    root->setBackgroundColor(UIColor::qvrnDarkGray());
    imageBackground_ = std::make_shared<ui::ImageView>(picture("incall_background"));
    imageBackground_->setFrame(root->bounds());
    imageBackground_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageBackground_->setAlpha(0.35);
    root->addSubview(imageBackground_);

    // The call layout: who, then how the call goes, then what can be done.
    imageContact_ = std::make_shared<ui::ImageView>(picture("incoming_unknown"));
    imageContact_->setAccessibilityIdentifier("call.photo");
    labelContactName_ = makeLabel("call.name", 13);
    labelLocation_ = makeLabel("call.location", 36);
    labelTime_ = makeLabel("call.time", 14);
    labelSecureInfo_ = makeLabel("call.connection", 40);
    contactInfo_ = makeStack(ui::StackView::Axis::Vertical, 8);

    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{imageContact_, labelContactName_, labelLocation_, labelTime_,
                                                                             labelSecureInfo_}) {
        contactInfo_->addArrangedSubview(view);
        // The stack centres its children, so the labels need an explicit full width to centre and
        // truncate their text across it. The photo is left out because it has its own size of 90
        // by 90.
        if (view == imageContact_) continue;
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        ui::LayoutConstraint::activate({view->widthAnchor().constraintEqualTo(contactInfo_->widthAnchor())});
    }
    warningLabel_ = makeLabel("call.warning", 14);
    warningLabel_->setHidden(true);

    auto panel = makeStack(ui::StackView::Axis::Vertical, 24);
    auto row1 = makeStack(ui::StackView::Axis::Horizontal, 40);
    auto row2 = makeStack(ui::StackView::Axis::Horizontal, 40);
    row1->addArrangedSubview(makePanelButton("call.mute", buttonMute_, labelMute_));
    row1->addArrangedSubview(makePanelButton("call.keypad", buttonKeypad_, labelKeypad_));
    row2->addArrangedSubview(makePanelButton("call.speaker", buttonSpeaker_, labelSpeak_));
    row2->addArrangedSubview(makePanelButton("call.hold", buttonHold_, labelHold_));
    buttonKeypad_->setImage(picture("keypad"), ui::ControlStateNormal);
    // The dialler's own title, capitalised like the other captions.
    labelKeypad_->setText(localized("Keypad"));
    panel->addArrangedSubview(row1);
    panel->addArrangedSubview(row2);
    viewButtons_ = panel;

    // The touch-tone keypad: the dialler's round keys, light on the dark backdrop.
    auto pad = makeStack(ui::StackView::Axis::Vertical, 12);
    // The characters travel as button tags: DialKey::make receives the text, and onNumberButton
    // turns the sender's tag back into a character.
    const char* keys[4][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"*", "0", "#"}};
    auto weak = weakSelf();
    for (auto& line : keys) {
        auto row = makeStack(ui::StackView::Axis::Horizontal, 24);
        for (const char* key : line) {
            const auto made = DialKey::make(key, std::string("call.key.") + key, DialKey::onDark(), kButtonSide);
            // The keys join the same list as the round buttons, so a short screen shrinks the
            // whole keypad together with the end button.
            buttonWidthConstraints_.push_back({made.width, made.button});
            made.button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
                if (auto screen = weak.lock()) screen->onNumberButton(sender.tag());
            });
            row->addArrangedSubview(made.button);
        }
        pad->addArrangedSubview(row);
    }
    pad->setHidden(true);
    viewDialpad_ = pad;

    // The end button sits in a row of its own outside the panel and the keypad, so it stays
    // visible whichever of the two is shown.
    buttonEnd_ = makeRoundButton("call.end", "ic_call_end");
    buttonEnd_->setBackgroundColor(UIColor::qvrnRed());
    buttonEnd_->layer().cornerRadius = kButtonSide / 2;
    // "Hide" stands under the keypad's last column, beside the end button, so that the keypad
    // and the end button fit a small phone's screen together.
    buttonHide_ = std::make_shared<ui::Button>();
    buttonHide_->setTitle(localized("Hide"), ui::ControlStateNormal);
    buttonHide_->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    buttonHide_->titleLabel()->setFont(ui::Font::system(17));
    buttonHide_->setAccessibilityIdentifier("call.hide");
    buttonHide_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->showButtons();
    });
    // An empty view as wide as "Hide", shown and hidden along with it, keeps the end button in the
    // middle. With the keypad up the row is 70 + 24 + 70 + 24 + 70 = 258 wide, exactly like a row
    // of three keys. Changing the gap or width in only one of the two places would break that
    // alignment.
    hideTwin_ = std::make_shared<ui::View>();
    auto endRow = makeStack(ui::StackView::Axis::Horizontal, 24);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{hideTwin_, buttonEnd_, buttonHide_}) {
        endRow->addArrangedSubview(view);
        // The end button already got its width constraint in makeRoundButton; a second entry would
        // duplicate it.
        if (view == buttonEnd_) continue;
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        view->setHidden(true);
        auto width = view->widthAnchor().constraintEqualToConstant(kButtonSide);
        buttonWidthConstraints_.push_back({width, view});
        ui::LayoutConstraint::activate({width, view->heightAnchor().constraintEqualTo(buttonEnd_->heightAnchor())});
    }
    auto content = makeStack(ui::StackView::Axis::Vertical, 28);
    content->addArrangedSubview(viewButtons_);
    content->addArrangedSubview(viewDialpad_);
    content->addArrangedSubview(endRow);
    inCallContent_ = content;

    noMicAccessAlertView_ = std::make_shared<ui::Button>();
    noMicAccessAlertView_->setAccessibilityIdentifier("call.nomic");
    noMicAccessAlertView_->setTitle(localized("Microphone access is off. Tap to allow it in Settings."), ui::ControlStateNormal);
    noMicAccessAlertView_->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    noMicAccessAlertView_->setBackgroundColor(UIColor::qvrnRed());
    noMicAccessAlertView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    noMicAccessAlertView_->setHidden(true);
    root->addSubview(noMicAccessAlertView_);
    ui::LayoutConstraint::activate({
        noMicAccessAlertView_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top)),
        noMicAccessAlertView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        noMicAccessAlertView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        noMicAccessAlertView_->heightAnchor().constraintEqualToConstant(44),
    });
    auto banner = std::make_shared<ui::View>();
    banner->setAccessibilityIdentifier("call.banner");
    banner->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The local variable keeps the banner alive until root takes it in a few lines below; from
    // then on the view tree owns it.
    weakAdBannerHolderView_ = banner;
    root->addSubview(contactInfo_);
    root->addSubview(warningLabel_);
    root->addSubview(inCallContent_);
    root->addSubview(banner);
    // The banner starts with no height, and updateView opens it when an ad may be shown.
    adBannerHolderHeightConstraint_ = banner->heightAnchor().constraintEqualToConstant(0);
    ui::LayoutConstraint::activate({
        banner->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        banner->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        banner->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom)),
        adBannerHolderHeightConstraint_,
    });
    warningLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The banner grows upwards from the same bottom edge that this gap is measured from, and the
    // buttons do not move with it. On a phone a banner of up to 50 therefore fits below them.
    const double bottomGap = ui::Application::shared().device().idiom == ui::InterfaceIdiom::Pad ? 90 : 50;
    // These four constraints are kept because fitButtonWidths tightens them on a short screen.
    contactTopConstraint_ = contactInfo_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), 40);
    warningTopConstraint_ = warningLabel_->topAnchor().constraintEqualTo(contactInfo_->bottomAnchor(), 16);
    photoWidthConstraint_ = imageContact_->widthAnchor().constraintEqualToConstant(90);
    photoHeightConstraint_ = imageContact_->heightAnchor().constraintEqualToConstant(90);
    ui::LayoutConstraint::activate({
        contactTopConstraint_,
        contactInfo_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        contactInfo_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        warningTopConstraint_,
        warningLabel_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        inCallContent_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        inCallContent_->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom), -bottomGap),
        photoWidthConstraint_,
        photoHeightConstraint_,
    });

    // The ringing layout, over the call layout.
    auto incoming = std::make_shared<ui::View>();
    // The layout is pinned to the edges of root, not to its safe area, so it covers the entire
    // screen; its own contents keep to the safe area.
    incoming->setAccessibilityIdentifier("call.incoming");
    incoming->setTranslatesAutoresizingMaskIntoConstraints(false);
    imageContactIncoming_ = std::make_shared<ui::ImageView>(picture("incoming_unknown"));
    imageContactIncoming_->setAccessibilityIdentifier("call.incoming.photo");
    imageContactIncoming_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Half of the fixed side of 90, which together with the clipping set further down makes the
    // photo a circle. A different photo size needs a different radius.
    imageContactIncoming_->layer().cornerRadius = 45;
    imageContactIncoming_->layer().borderWidth = 2;
    imageContactIncoming_->layer().borderColor = ui::Color::white();
    imageContactIncoming_->layer().shadowRadius = 5;
    imageContactIncoming_->layer().shadowOpacity = 0.3;
    // The circles take the ring colour: their picture is a template.
    const auto ringCircle = picture("circle128x128")->withRenderingMode(ui::RenderingMode::AlwaysTemplate);
    ringCircle0_ = std::make_shared<ui::ImageView>(ringCircle);
    ringCircle1_ = std::make_shared<ui::ImageView>(ringCircle);
    ringCircle0_->setAccessibilityIdentifier("call.ring.0");
    ringCircle1_->setAccessibilityIdentifier("call.ring.1");
    labelContactNameIncoming_ = makeLabel("call.incoming.name", 0);
    labelPhoneNumberIncoming_ = makeLabel("call.incoming.number", 14);
    buttonAccept_ = makeRoundButton("call.accept", "ic_call_accept");
    buttonAccept_->setBackgroundColor(UIColor::qvrnGreen());
    buttonAccept_->layer().cornerRadius = kButtonSide / 2;
    buttonDecline_ = makeRoundButton("call.decline", "ic_call_end");
    buttonDecline_->setBackgroundColor(UIColor::qvrnRed());
    buttonDecline_->layer().cornerRadius = kButtonSide / 2;
    imageContactIncoming_->setClipsToBounds(true);
    labelAccept_ = makeLabel("call.accept.caption", 31);
    labelAccept_->setText(localized("Accept"));
    labelDecline_ = makeLabel("call.decline.caption", 31);
    labelDecline_->setText(localized("Decline"));
    for (const auto& caption : {labelAccept_, labelDecline_}) {
        caption->setTranslatesAutoresizingMaskIntoConstraints(false);
        ui::LayoutConstraint::activate({caption->widthAnchor().constraintEqualToConstant(96)});
    }
    auto acceptColumn = makeStack(ui::StackView::Axis::Vertical, 6);
    acceptColumn->addArrangedSubview(buttonAccept_);
    acceptColumn->addArrangedSubview(labelAccept_);
    auto declineColumn = makeStack(ui::StackView::Axis::Vertical, 6);
    declineColumn->addArrangedSubview(buttonDecline_);
    declineColumn->addArrangedSubview(labelDecline_);
    auto answerRow = makeStack(ui::StackView::Axis::Horizontal, 120);
    answerRow->addArrangedSubview(declineColumn);
    answerRow->addArrangedSubview(acceptColumn);
    blockCallerView_ = SwipeToActionView::make(localized("BLOCK THIS CALLER"), localized("Swipe right to activate"));
    blockCallerView_->setAccessibilityIdentifier("call.block");
    blockCallerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    blockCallerView_->setHidden(true);
    auto who = makeStack(ui::StackView::Axis::Vertical, 8);
    // Stretched instead of centred, so that the name and number labels take the full width of the
    // column.
    who->setAlignment(ui::StackView::Alignment::Fill);
    who->addArrangedSubview(labelContactNameIncoming_);
    who->addArrangedSubview(labelPhoneNumberIncoming_);
    // The circles go in before the photo and have its size and centre, so they are hidden behind
    // it at rest and come into sight only as the ripple enlarges them.
    for (const auto& circle : {ringCircle0_, ringCircle1_}) {
        circle->setTranslatesAutoresizingMaskIntoConstraints(false);
        circle->setTintColor(UIColor::ringCicleColor());
        incoming->addSubview(circle);
    }
    incoming->addSubview(imageContactIncoming_);
    incoming->addSubview(who);
    incoming->addSubview(answerRow);
    incoming->addSubview(blockCallerView_);
    root->addSubview(incoming);
    ui::LayoutConstraint::activate({
        incoming->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        incoming->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        incoming->topAnchor().constraintEqualTo(root->topAnchor()),
        incoming->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        imageContactIncoming_->widthAnchor().constraintEqualToConstant(90),
        imageContactIncoming_->heightAnchor().constraintEqualToConstant(90),
        imageContactIncoming_->centerXAnchor().constraintEqualTo(incoming->centerXAnchor()),
        imageContactIncoming_->topAnchor().constraintEqualTo(incoming->safeAreaAnchor(ui::LayoutAttribute::Top), 80),
        ringCircle0_->widthAnchor().constraintEqualToConstant(90),
        ringCircle0_->heightAnchor().constraintEqualToConstant(90),
        ringCircle0_->centerXAnchor().constraintEqualTo(imageContactIncoming_->centerXAnchor()),
        ringCircle0_->centerYAnchor().constraintEqualTo(imageContactIncoming_->centerYAnchor()),
        ringCircle1_->widthAnchor().constraintEqualToConstant(90),
        ringCircle1_->heightAnchor().constraintEqualToConstant(90),
        ringCircle1_->centerXAnchor().constraintEqualTo(imageContactIncoming_->centerXAnchor()),
        ringCircle1_->centerYAnchor().constraintEqualTo(imageContactIncoming_->centerYAnchor()),
        who->topAnchor().constraintEqualTo(imageContactIncoming_->bottomAnchor(), 40),
        who->leadingAnchor().constraintEqualTo(incoming->leadingAnchor(), 16),
        who->trailingAnchor().constraintEqualTo(incoming->trailingAnchor(), -16),
        blockCallerView_->leadingAnchor().constraintEqualTo(incoming->leadingAnchor(), 24),
        blockCallerView_->trailingAnchor().constraintEqualTo(incoming->trailingAnchor(), -24),
        blockCallerView_->heightAnchor().constraintEqualToConstant(90),
        blockCallerView_->bottomAnchor().constraintEqualTo(answerRow->topAnchor(), -40),
        answerRow->centerXAnchor().constraintEqualTo(incoming->centerXAnchor()),
        answerRow->bottomAnchor().constraintEqualTo(incoming->safeAreaAnchor(ui::LayoutAttribute::Bottom), -bottomGap),
    });
    // Hidden until updateView finds mode 1. A screen first shown in another mode never displays
    // it.
    incoming->setHidden(true);
    incomingView_ = incoming;
    // The system's route button is not shown; the speaker button opens its menu.
    if (links_.makeRoutePicker) audioRouterPickerView_ = links_.makeRoutePicker();
    if (audioRouterPickerView_) {
        audioRouterPickerView_->setHidden(true);
        // The picker has to be part of the view tree even though it is hidden, because onSpeaker
        // passes the touch on to a button among its subviews.
        root->addSubview(audioRouterPickerView_);
    }
    setView(root);
}

void InCallViewController::viewDidLoad() {
    auto weak = weakSelf();
    // Turns a method into a button action. The screen owns the buttons and the buttons own their
    // actions, so capturing the screen strongly would form a cycle and it would never be freed.
    auto on = [weak](void (InCallViewController::*method)()) {
        return [weak, method](ui::Control&) {
            if (auto screen = weak.lock()) (screen.get()->*method)();
        };
    };
    buttonAccept_->addAction(ui::ControlEventTouchUpInside, on(&InCallViewController::onAccept));
    // Declining and hanging up share one path; what ending means for a ringing call is left to the
    // owner's endCall callback.
    buttonDecline_->addAction(ui::ControlEventTouchUpInside, on(&InCallViewController::onEndCall));
    buttonEnd_->addAction(ui::ControlEventTouchUpInside, on(&InCallViewController::onEndCall));
    buttonMute_->addAction(ui::ControlEventTouchUpInside, on(&InCallViewController::onMute));
    buttonHold_->addAction(ui::ControlEventTouchUpInside, on(&InCallViewController::onHold));
    buttonSpeaker_->addAction(ui::ControlEventTouchUpInside, on(&InCallViewController::onSpeaker));
    buttonKeypad_->addAction(ui::ControlEventTouchUpInside, on(&InCallViewController::showDialpad));
    noMicAccessAlertView_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        auto screen = weak.lock();
        if (screen && screen->links_.openAppSettingsPage) screen->links_.openAppSettingsPage();
    });
    // Back from the background, a call shown as a sheet (a pad) lays itself out again.
    foregroundObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(
        ui::Application::willEnterForegroundNotification, nullptr, [weak](const platform::Notification&) {
            // The check is made in a later turn of the main queue, not inside the notification, so
            // whether the sheet is still up is judged at that later moment.
            ui::Application::shared().runtime().mainQueue.async([weak] {
                auto screen = weak.lock();
                if (screen && screen->isModalActive()) screen->updateView();
            });
        });
    fitButtonWidths();
    // The contacts were rebuilt: the caller's name and photo may have changed.
    contactsObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(
        "ContactsUpdated", nullptr, [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->reloadContactData();
        });
    // A change of the block list while the call rings (it filled up, or made room) shows or hides
    // the swipe.
    blockListObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(
        "BlacklistUpdated", nullptr, [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->updateBlockCaller();
        });
    blockCallerView_->setActionHandler([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        // The block is carried out only after this delay. The call may end in the meantime, so
        // onBlockCaller checks for it again when the timer fires.
        screen->blockTimer_ = ui::Application::shared().runtime().clock.schedule(seconds(kBlockDelaySeconds), [weak] {
            if (auto later = weak.lock()) later->onBlockCaller();
        });
    });
}

// Puts the screen into a known state on every appearance. The cached route mode and backdrop
// source are cleared first, otherwise applyRoute and updateBgImage could find nothing changed and
// skip the drawing.
void InCallViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    additionalNumber_.clear();
    currentSpeakerDisplayMode_ = -1;
    backgroundOriginalImage_.reset();
    showButtons();
    updateView();
    recalculateWarning();
    styleSpeakerButton();
    onStateUpdated();
    onMutedUpdated();
    onOnHoldUpdated();
    auto weak = weakSelf();
    // Installed here because removeNotifications drops it along with the call's observers. The
    // warning is evaluated once under the old deadline, and then packet loss is held back for five
    // seconds, since a change of route can disturb the audio briefly.
    routeObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(
        AudioManager::kAudioRouteUpdatedNotification, nullptr, [weak](const platform::Notification&) {
            auto screen = weak.lock();
            if (!screen) return;
            screen->recalculateWarning();
            screen->suppressWarning();
            screen->styleSpeakerButton();
        });
    // The stored ringtone is used up by one appearance, so coming back to the screen does not ring
    // again. The speaker is released before the sound starts, and only an incoming call rings.
    if (requestedRingtone_) {
        releaseSpeakerIfNeeded();
        if (call_ && call_->isIncoming()) loopSound(*requestedRingtone_, links_.vibrateInForeground && links_.vibrateInForeground());
        requestedRingtone_.reset();
    }
    updateBlockCaller();
}

void InCallViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // A call can end between the request to show the screen and its appearance. The screen then
    // closes itself instead of standing empty.
    if (!call_) {
        if (links_.dismiss) links_.dismiss(self());
        return;
    }
    // The call may have been established before this screen observed it, in which case the
    // notification that normally starts the timer has already passed.
    if (call_->state() == RTPCallState::established) startCallTimer();
    prepareForCall();
    if (screenMode_ == 1) startRingAnimation();
    // Headset and lock-screen buttons: play/pause holds, next or previous answers or hangs up.
    auto weak = weakSelf();
    remoteCommandObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(
        "RemoteCommandNotification", nullptr, [weak](const platform::Notification& note) {
            auto screen = weak.lock();
            // A notification without an integer object gives no command and is ignored.
            auto command = note.objectAs<int64_t>();
            if (screen && command) screen->onRemoteCommand(*command);
        });
}

void InCallViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // While the call is alive the screen may merely be covered, so the sound, the timer, the
    // proximity sensor and the headset buttons keep working. The clean-up below is for a call that
    // is gone or has terminated.
    if (call_ && call_->state() != RTPCallState::terminated) return;
    stopSound();
    auto& app = ui::Application::shared();
    app.setProximityMonitoringEnabled(false);
    stopCallTimer();
    app.setIdleTimerDisabled(false);
    remoteCommandObserver_.reset();
}

void InCallViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    auto weak = weakSelf();
    // The height is taken from the view's bounds after 200 ms, not from the size passed in, so
    // that the rotation has had time to settle them before the buttons are fitted.
    rotationTimer_ = ui::Application::shared().runtime().clock.schedule(std::chrono::milliseconds(200), [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->fitButtonWidths();
        screen->updateView();
    });
}

// Tightens the layout when the view is less than 700 high: at 667 the sides become 60, at 700
// nothing changes. It works in one direction, because returning early does not restore the larger
// values. Running it again sets the same numbers, so repeated calls are harmless.
void InCallViewController::fitButtonWidths() {
    if (!isViewLoaded() || view()->bounds().height >= 700) return;
    for (const auto& sized : buttonWidthConstraints_) {
        sized.width->setConstant(kShortScreenButtonSide);
        // A disc stays a disc.
        if (sized.view->layer().cornerRadius > 0) sized.view->layer().cornerRadius = kShortScreenButtonSide / 2;
    }
    // The narrowest phones have no room for the full gaps: the caller's details, the warning
    // under them and the keypad (or the buttons) would run into each other.
    contactTopConstraint_->setConstant(12);
    warningTopConstraint_->setConstant(8);
    photoWidthConstraint_->setConstant(60);
    photoHeightConstraint_->setConstant(60);
    contactInfo_->setSpacing(4);
    // The field has the general view type; the cast holds because loadView fills it from
    // makeStack. Another kind of view there would make this undefined behaviour.
    std::static_pointer_cast<ui::StackView>(viewDialpad_)->setSpacing(8);
}

// MARK: - Layout

void InCallViewController::updateView() {
    // Redraws everything that depends on the mode or the call, and can be called at any time:
    // before the view is loaded it does nothing. The work it triggers must tolerate repetition,
    // which is why loopSound and trackOnce ignore a second identical request.
    if (!isViewLoaded()) return;
    const double bannerHeight = displaysAd() && links_.bannerHeight ? links_.bannerHeight() : 0;
    // The constant is written only when it differs, so that the frequent calls do not ask for a
    // new layout each time.
    if (adBannerHolderHeightConstraint_ && adBannerHolderHeightConstraint_->constant() != bannerHeight) {
        adBannerHolderHeightConstraint_->setConstant(bannerHeight);
    }
    if (screenMode_ != 1 && screenMode_ != 3) {
        if (auto manager = BannerAdViewManaging::instance()) manager->useNewBannerHolderVC(self());
    }
    // Going from 1 to 3, a caller who hung up or was declined, matches neither branch and leaves
    // the ringing layout in place. Going 1, 2, 3 ends with a previous mode of 2, so the call
    // layout stays up for the ended call.
    if (screenMode_ == 1) {
        incomingView_->setHidden(false);
        contactInfo_->setHidden(true);
        inCallContent_->setHidden(true);
    } else if (!(previousScreenMode_ == 1 && screenMode_ == 3)) {
        // A call that ended while ringing keeps the ringing layout.
        incomingView_->setHidden(true);
        contactInfo_->setHidden(false);
        inCallContent_->setHidden(false);
    }
    updateSecureInfo();
    configureScreenForActiveCall();
    reloadContactData();
    // reloadContactData returns early when the caller is unchanged, so the backdrop is asked for
    // separately. After a rotation only the size differs, and this call is what renews the blur.
    updateBgImage();
}

void InCallViewController::trackOnce(int event) {
    // insert reports false for an event already in the set. The set is emptied when a new call is
    // taken, so the limit is once per call. The event counts as tracked even when no callback
    // receives it.
    if (!trackedEvents_.insert(event).second) return;
    if (links_.trackAppEvent) links_.trackAppEvent(event);
}

void InCallViewController::configureScreenForActiveCall() {
    if (!call_) return;
    const int64_t state = call_->state();
    // The proximity sensor is switched on again beside the sound. The sound itself does not
    // restart on later redraws, because loopSound ignores the name already playing.
    auto ringback = [this] {
        loopSound("new-ring-outbound", false);
        ui::Application::shared().setProximityMonitoringEnabled(true);
    };
    switch (state) {
        case RTPCallState::incoming: trackOnce(kIncomingAppEvent); break;
        case RTPCallState::initiateSent:
        case RTPCallState::outboundReachability:
            ringback();
            startMonitorQos();
            break;
        // The outgoing event is counted from the acknowledgement on, not when the call is merely
        // sent.
        case RTPCallState::initiateAcknowledged:
            ringback();
            trackOnce(kOutgoingAppEvent);
            startMonitorQos();
            break;
        case RTPCallState::answering:
        case RTPCallState::established: startMonitorQos(); break;
        default: break;
    }
}

// MARK: - Following the call

void InCallViewController::onStateUpdated() {
    // Turns the call's state into the status text and the screen mode. updateCallTime writes the
    // label first; a state with its own status then overwrites it, so the order of the two must
    // stay.
    if (!isViewLoaded() || !call_) return;
    updateCallTime();
    const int64_t state = call_->state();
    const auto status = InCallRules::statusFor(state);
    if (!status.keepsTime) {
        const std::string text = status.key.empty() ? std::string() : localized(status.key);
        labelTime_->setText(text);
        // Only a non-empty text that differs from the last one is recorded. A sequence A, A, B, A
        // is kept as A, B, A.
        if (!text.empty() && (shownStatuses_.empty() || shownStatuses_.back() != text)) shownStatuses_.push_back(text);
    }
    if (state == RTPCallState::terminated) {
        // The mode is set directly here, without setScreenMode and its handling of ringtone and
        // timer. The previous mode is kept under the same rule, so a second report of the same
        // state does not overwrite it.
        if (screenMode_ != 3) previousScreenMode_ = screenMode_;
        screenMode_ = 3;
        if (auto manager = BannerAdViewManaging::instance()) manager->clearBannerHolderVC(self());
        // This stops the quality monitor too. The updateView at the end does not start it again,
        // because configureScreenForActiveCall does nothing for a terminated call.
        removeNotifications();
    } else if (state == RTPCallState::answering || state == RTPCallState::established) {
        if (screenMode_ != 2) previousScreenMode_ = screenMode_;
        screenMode_ = 2;
    }
    updateView();
}

void InCallViewController::onMutedUpdated() {
    if (!isViewLoaded() || !call_) return;
    const bool muted = call_->muted();
    // The picture shows the present state, while the caption names what a touch will do: a muted
    // call has "mute_on" above "unmute".
    buttonMute_->setImage(picture(muted ? "mute_on" : "mute_off"), ui::ControlStateNormal);
    labelMute_->setText(localized(muted ? "unmute" : "mute"));
}

void InCallViewController::onOnHoldUpdated() {
    if (!isViewLoaded() || !call_) return;
    const bool held = call_->onHold();
    buttonHold_->setImage(picture(held ? "unhold" : "hold"), ui::ControlStateNormal);
    labelHold_->setText(localized(held ? "unhold" : "hold"));
    // Mute cannot be changed while the call is on hold; the button comes back with the report that
    // the hold has ended.
    buttonMute_->setEnabled(!held);
}

void InCallViewController::updateCallTime() {
    // Because the timer calls this every second, the speaker button is also checked against the
    // audio route once a second, even without a route notification.
    styleSpeakerButton();
    if (!call_) return;
    labelTime_->setText(InCallRules::callTimeText(call_->state(), call_->callStartTime(), now()));
}

void InCallViewController::startCallTimer() {
    // Both viewDidAppear and onCallEstablished start the timer, in either order; the second call
    // must not restart it.
    if (callTimer_.isActive()) return;
    auto weak = weakSelf();
    callTimer_ = ui::Application::shared().runtime().clock.scheduleRepeating(seconds(1.0), [weak] {
        if (auto screen = weak.lock()) screen->updateCallTime();
    });
}

// Assigning an empty handle is what stops the timer, and isActive is then false, so startCallTimer
// can begin again.
void InCallViewController::stopCallTimer() { callTimer_ = {}; }

void InCallViewController::onCallEstablished() {
    startCallTimer();
    startMonitorQos();
    trackOnce(kLiveAppEvent);
    // Ends the ringtone of an incoming call or the ringback of an outgoing one. In the established
    // state the updateView below does not start a new ringback.
    stopSound();
    if (links_.requestMicrophoneAccess) links_.requestMicrophoneAccess();
    updateView();
}

void InCallViewController::microphoneAccessAnswered(bool granted) {
    // Receives the answer to the request made in onCallEstablished. A refusal shows the red
    // notice, whose touch opens the settings page.
    recalculateWarning();
    if (granted || !isViewLoaded()) return;
    // The notice is made transparent before it is unhidden, so that it fades in and does not flash
    // up at full strength first.
    noMicAccessAlertView_->setAlpha(0);
    noMicAccessAlertView_->setHidden(false);
    auto notice = noMicAccessAlertView_;
    ui::View::animate(0.3, [notice] { notice->setAlpha(1); });
}

// The caller's photo breathes and two circles ripple out from it, the second a second later.
void InCallViewController::startRingAnimation() {
    ui::BasicAnimation pulse("transform.scale");
    pulse.fromValue = 1.0;
    // Half a second to grow and, with autoreverse, half a second to shrink: one breath a second,
    // by a tenth of the size.
    pulse.toValue = 1.1;
    pulse.duration = 0.5;
    pulse.autoreverses = true;
    pulse.repeatCount = ui::Animation::infinity();
    imageContactIncoming_->layer().removeAllAnimations();
    imageContactIncoming_->layer().addAnimation(pulse, "pulse");
    double delay = 0;
    for (const auto& circle : {ringCircle0_, ringCircle1_}) {
        auto scale = std::make_shared<ui::BasicAnimation>("transform.scale");
        scale->fromValue = 1.0;
        // From a side of 90 the circle grows to 225, and the fade reaches zero at that same
        // moment, so the jump back to the start of the loop is not visible.
        scale->toValue = 2.5;
        auto fade = std::make_shared<ui::BasicAnimation>("opacity");
        fade->fromValue = 1.0;
        fade->toValue = 0.0;
        ui::AnimationGroup ripple;
        ripple.animations = {scale, fade};
        ripple.duration = 2.0;
        ripple.beginTime = ui::Application::shared().currentMediaTime() + delay;
        ripple.repeatCount = ui::Animation::infinity();
        ripple.timingFunction = ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut);
        // viewDidAppear may run more than once for a ringing call. Clearing the old animations
        // starts both circles afresh and keeps their distance of one second, half of the
        // two-second ripple.
        circle->layer().removeAllAnimations();
        circle->layer().addAnimation(ripple, "ripple");
        delay += 1.0;
    }
}

// MARK: - Network warning

void InCallViewController::startMonitorQos() {
    auto weak = weakSelf();
    // The assignment replaces any earlier observer, so repeated calls leave just one. They also
    // reset the loss to 0 until the next report arrives. A report without the loss value counts as
    // 0.
    qosObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(
        RTPQoSStats::kUpdatedNotification, nullptr, [weak](const platform::Notification& note) {
            auto screen = weak.lock();
            if (!screen) return;
            const auto* loss = note.userInfo.find("latestPacketLoss");
            screen->latestPacketLoss_ = loss ? loss->realOr(0) : 0;
            screen->recalculateWarning();
        });
    monitoringQos_ = true;
    latestPacketLoss_ = 0;
    recalculateWarning();
}

void InCallViewController::stopMonitorQos() {
    qosObserver_.reset();
    // With the flag down recalculateWarning no longer looks at the connection's candidates, and
    // its inputs keep the defaults for them.
    monitoringQos_ = false;
}

// Collects what is known about the call and leaves the judgement to InCallRules. Without a call
// the inputs keep their defaults. It runs after quality reports, route changes and the microphone
// answer, as well as when monitoring starts.
void InCallViewController::recalculateWarning() {
    if (!isViewLoaded()) return;
    InCallRules::WarningInputs in;
    if (call_) {
        in.established = call_->state() == RTPCallState::established;
        in.callStartTime = call_->callStartTime();
        in.codecClass = InCallRules::codecClass(call_->negotiatedCodec().get());
        in.sentPacketsFailedCount = call_->sentPacketsFailedCount();
        if (auto ice = monitoringQos_ ? call_->ice() : nullptr) {
            in.hasIce = true;
            in.discovering = ice->isDiscoveringCandidates();
            in.hasWritableCandidate = ice->bestWritableCandidate() != nullptr;
            in.hasReadCandidate = ice->lastReadCandidate() != nullptr;
        }
    }
    in.now = now();
    in.latestPacketLoss = latestPacketLoss_;
    in.doNotCalculateLossLabelUntil = doNotCalculateLossLabelUntil_;
    const Warning warning = InCallRules::evaluateWarning(in);
    // The two answers differ: unchanged leaves the label exactly as it is, shown or not, while
    // hidden takes it away.
    if (warning == Warning::unchanged) return;
    if (warning == Warning::hidden) {
        warningLabel_->setHidden(true);
        return;
    }
    warningLabel_->setText(localized(InCallRules::warningText(warning)));
    // Text and background colours are set as a pair every time, because the label is reused: black
    // on orange or yellow for the two quality grades, white on red for the remaining warnings.
    if (warning == Warning::poor || warning == Warning::average) {
        warningLabel_->setTextColor(ui::Color::black());
        warningLabel_->setBackgroundColor(warning == Warning::poor ? UIColor::qvrnOrange() : UIColor::qvrnYellow());
    } else {
        warningLabel_->setTextColor(ui::Color::white());
        warningLabel_->setBackgroundColor(UIColor::qvrnRed());
    }
    warningLabel_->setHidden(false);
}

// A route change at time 100 puts the deadline at 105. A further change moves it on to five
// seconds after that one.
void InCallViewController::suppressWarning() { doNotCalculateLossLabelUntil_ = now() + 5.0; }

// MARK: - Audio route

void InCallViewController::styleSpeakerButton() {
    // Starts an evaluation of the route; the drawing is done in applyRoute. Several requests
    // during one evaluation merge into a single repeat, so a burst of route changes cannot pile up
    // work on the audio queue.
    if (!isViewLoaded() || !links_.audioRoute) return;
    if (isAudioRequestInProgress_) {
        // The evaluation on its way may have read the route before this change: read it again
        // once that one is drawn, so the change is not lost.
        reevaluateRoute_ = true;
        return;
    }
    if (!links_.enqueueAudio) return applyRoute(links_.audioRoute());
    // The route tests read the session on the audio manager's queue; the button is drawn back
    // on the main queue. One evaluation at a time.
    isAudioRequestInProgress_ = true;
    auto weak = weakSelf();
    platform::Queue& main = ui::Application::shared().runtime().mainQueue;
    // The callback is copied into the block so that the audio queue never touches the screen or
    // its links_; the screen is locked only back on the main queue.
    links_.enqueueAudio([weak, &main, audioRoute = links_.audioRoute] {
        const auto tests = audioRoute();
        main.async([weak, tests] {
            auto screen = weak.lock();
            if (!screen) return;
            // The flag has to go down before styleSpeakerButton is called again, otherwise that
            // call would merely note another repeat and return. The exchange clears the repeat
            // mark first, so one mark leads to one more evaluation and not to a loop.
            screen->isAudioRequestInProgress_ = false;
            screen->applyRoute(tests);
            if (std::exchange(screen->reevaluateRoute_, false)) screen->styleSpeakerButton();
        });
    });
}

void InCallViewController::applyRoute(const InCallRules::AudioRouteTests& tests) {
    if (!isViewLoaded()) return;
    const int mode = InCallRules::audioRouteMode(tests);
    // The timer brings the same mode back every second, and this return avoids setting the picture
    // and caption again. viewWillAppear resets the stored mode to force a redraw.
    if (mode == currentSpeakerDisplayMode_) return;
    currentSpeakerDisplayMode_ = mode;
    isRoutePickerEnabled_ = tests.audioInputCount > 1;
    // Finding mode 1 counts as a request made by this screen, so releaseSpeakerIfNeeded will give
    // the speaker back even if this button was not what turned it on.
    if (mode == 1) requestedSpeaker_ = true;
    const auto look = InCallRules::routeLook(mode);
    buttonSpeaker_->setImage(picture(look.image), ui::ControlStateNormal);
    labelSpeak_->setText(localized(look.captionKey));
}

void InCallViewController::onSpeaker() {
    if (isRoutePickerEnabled_) {
        // With several inputs the system's route menu chooses: its own button gets the touch,
        // and the choice comes back as a route change.
        if (!audioRouterPickerView_) return;
        for (const auto& sub : audioRouterPickerView_->subviews()) {
            if (auto button = std::dynamic_pointer_cast<ui::Button>(sub)) {
                button->sendActions(ui::ControlEventTouchUpInside);
                break;
            }
        }
        return;
    }
    // The live route decides the direction of the switch, not requestedSpeaker_, because the route
    // can change without this button.
    const bool on = links_.audioRoute && links_.audioRoute().speakerRouteOverrideOn;
    if (on) {
        if (links_.releaseSpeakerphone) links_.releaseSpeakerphone();
        requestedSpeaker_ = false;
    } else {
        if (links_.requestSpeakerphone) links_.requestSpeakerphone();
        requestedSpeaker_ = true;
    }
    suppressWarning();
    styleSpeakerButton();
}

void InCallViewController::releaseSpeakerIfNeeded() {
    if (!requestedSpeaker_) return;
    // The flag is cleared before the callback runs, so a second call finds nothing to release. If
    // nothing was requested, the audio session is left alone.
    requestedSpeaker_ = false;
    if (links_.releaseSpeakerphone) links_.releaseSpeakerphone();
}

// MARK: - Contact and connection line

void InCallViewController::updateSecureInfo() {
    if (!isViewLoaded() || !call_) return;
    std::string text;
    // The first match wins. An encrypted call is announced only if the owner allows it; otherwise
    // the line goes on to name the network. An empty text hides the line instead of leaving a
    // blank row.
    if (call_->encrypted() && links_.showSRTPUI && links_.showSRTPUI()) {
        text = localized("Secure connection");
    } else if (call_->localAddress() && !call_->is3G()) {
        text = localized("via WiFi");
    } else if (links_.networkTypeString) {
        text = links_.networkTypeString();
    }
    labelSecureInfo_->setText(text);
    labelSecureInfo_->setHidden(text.empty());
}

// Looks the caller up and fills both layouts at once, so switching from ringing to the call needs
// no further work. The owner's lookup is preferred over the endpoint stored in the call; if
// neither exists, the screen keeps what it shows.
void InCallViewController::reloadContactData() {
    if (!isViewLoaded() || !call_) return;
    auto endpoint = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(call_->fromString()) : nullptr;
    if (!endpoint) endpoint = call_->endpoint();
    if (!endpoint) return;
    auto contact = endpoint->contact();
    const std::string name = contact ? contact->name() : endpoint->contactDisplayName();
    // contactShown_ separates "nothing drawn yet" from a caller who has no contact and an empty
    // name; without it such a caller would look unchanged and never be drawn. This return also
    // keeps the frequent updateView calls cheap.
    if (contactShown_ && contact == displayedContact_ && name == displayedName_) return;
    contactShown_ = true;
    displayedContact_ = contact;
    displayedName_ = name;
    labelContactName_->setText(name);
    labelContactNameIncoming_->setText(name);
    ui::PictureRef photo = contact ? contact->smallRoundedPhoto() : nullptr;
    if (!photo) photo = picture("incoming_unknown");
    imageContact_->setImage(photo);
    imageContactIncoming_->setImage(photo);
    updateBgImage();
    const std::string number = endpoint->displayString();
    // A caller without a name is shown by number, and the second line then stays empty so the same
    // number does not appear twice.
    labelPhoneNumberIncoming_->setText(number == name ? std::string() : number);
    updateCallLocation();
}

// The backdrop is the caller's photo, or the app's own, blurred off the main queue.
void InCallViewController::updateBgImage() {
    if (!isViewLoaded()) return;
    ui::PictureRef source = displayedContact_ ? displayedContact_->originalPhoto() : nullptr;
    if (!source) source = picture("incall_background");
    const ui::Size size = view()->bounds().size();
    // Both the picture and the size must match for the work to be skipped; a rotation keeps the
    // picture but needs a new blur at the new size.
    if (source == backgroundOriginalImage_ && size.width == blurredSize_.width && size.height == blurredSize_.height) return;
    // Recorded before the blur starts, because the finished block compares against it. If caller
    // A's blur finishes after B's photo was chosen, the sources differ and A's result is dropped.
    backgroundOriginalImage_ = source;
    blurredSize_ = size;
    if (!source->bitmap()) {
        imageBackground_->setImage(source);
        return;
    }
    const bool dark = ui::Application::shared().interfaceStyle() == ui::InterfaceStyle::Dark;
    auto weak = weakSelf();
    auto& main = ui::Application::shared().runtime().mainQueue;
    auto bitmap = source->bitmap();
    // The block never holds the screen on the blur queue: the screen owns that queue.
    blurQueue_.async([weak, &main, bitmap, size, dark, source] {
        auto blurred = blurWithFrame(*bitmap, size.width, size.height, dark);
        // A failed blur leaves the present backdrop in place.
        if (!blurred) return;
        auto image = std::make_shared<const platform::Image>(std::move(*blurred));
        main.async([weak, image, source] {
            auto screen = weak.lock();
            if (screen && screen->backgroundOriginalImage_ == source) screen->imageBackground_->setImage(ui::Picture::withBitmap(image));
        });
    });
}

void InCallViewController::updateCallLocation() {
    // Asks for the caller's location one request at a time and stops asking once an answer is
    // stored. An answer without a location only clears the progress flag, so a later call can try
    // again.
    if (phoneLocation_ || locationUpdateIsInProgress_ || !links_.resolvePhone || !call_) return;
    // The flag goes up before the request, so that a callback run immediately finds it set and
    // clears it again.
    locationUpdateIsInProgress_ = true;
    auto weak = weakSelf();
    links_.resolvePhone(call_->fromString(), [weak](std::optional<std::string> location) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->locationUpdateIsInProgress_ = false;
        if (!location) return;
        std::string text = *location;
        // The service puts a comma before a location it has no city for.
        if (text.size() > 1 && text[0] == ',') text.erase(0, 1);
        screen->phoneLocation_ = text;
        screen->labelLocation_->setText(text);
        // On the ringing layout the location takes the place of the number, except for a caller
        // from the address book, whose number stays.
        const bool inBook = screen->displayedContact_ && screen->displayedContact_->type() == ZRContactType::ZRContactTypeUser;
        if (!inBook) screen->labelPhoneNumberIncoming_->setText(text);
    });
}

// MARK: - Block caller

void InCallViewController::updateBlockCaller() {
    if (!isViewLoaded()) return;
    if (!call_) {
        blockCallerView_->setHidden(true);
        return;
    }
    // Outside the ringing mode the swipe is left as it was, since updateView hides the layout that
    // contains it.
    if (screenMode_ != 1) return;
    const bool full = links_.blockListFull && links_.blockListFull();
    const auto& endpoint = call_->endpoint();
    // All four conditions are needed: room in the list, a known endpoint, one that can be blocked,
    // and an owner that can carry it out.
    const bool show = !full && endpoint && endpoint->blockable() && links_.block;
    blockCallerView_->setHidden(!show);
    if (!show) return;
    blockCallerView_->setDragImage(picture("ic_blocked_big"));
    blockCallerView_->setHighlightImage(picture("ic_highlight_circle"));
    blockCallerView_->setTitleColor(UIColor::qvrnRed());
    // The subtitle lies on the screen's dark backdrop, not on the track: in the track's own
    // near-black it could not be read there, so it takes the white of the screen's other texts.
    blockCallerView_->setSubTitleColor(ui::Color::white());
    blockCallerView_->setTitleBackgroundColor(UIColor::qvrnDarkBlack());
    blockCallerView_->startHighlightAnimation();
}

// Runs from the delay timer. The block is requested before the call is ended, while the endpoint
// can still be read from the call. If the call has gone meanwhile nothing is blocked or logged,
// and onEndCall just dismisses the screen.
void InCallViewController::onBlockCaller() {
    if (call_ && call_->endpoint() && links_.block) {
        links_.block(call_->endpoint());
        if (links_.logEvent) links_.logEvent("numblocked_incallscreen");
    }
    onEndCall();
}

// MARK: - Buttons

void InCallViewController::onAccept() {
    // Nothing is redrawn here: the layout changes when the call reports its new state to
    // onStateUpdated.
    if (call_ && links_.acceptCall) links_.acceptCall(call_);
}

void InCallViewController::onEndCall() {
    // Without a call there is nothing to end, so the touch closes the screen. Otherwise the
    // request goes to the owner, and this method does not dismiss the screen itself.
    if (!call_) {
        if (links_.dismiss) links_.dismiss(self());
        return;
    }
    if (links_.endCall) links_.endCall(call_);
}

void InCallViewController::onMute() {
    // Only the call is changed; the button follows through the property observer. That way a
    // change made elsewhere is drawn in the same manner, and onHold works likewise.
    if (call_) call_->setMuted(!call_->muted());
}

void InCallViewController::onHold() {
    if (call_) call_->setOnHold(!call_->onHold());
}

// While the keypad is up the typed tones take the name's place and the photo makes room for the
// keys.
void InCallViewController::showDialpad() {
    viewButtons_->setHidden(true);
    viewDialpad_->setHidden(false);
    buttonHide_->setHidden(false);
    hideTwin_->setHidden(false);
    imageContact_->setHidden(true);
}

void InCallViewController::showButtons() {
    viewDialpad_->setHidden(true);
    buttonHide_->setHidden(true);
    hideTwin_->setHidden(true);
    imageContact_->setHidden(false);
    viewButtons_->setHidden(false);
    labelContactName_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    // Puts the name back in place of the typed tones. Those are kept in additionalNumber_ until
    // the next appearance: typing 12, hiding the keypad and then typing 3 shows 123.
    if (contactShown_) labelContactName_->setText(displayedName_);
}

void InCallViewController::onNumberButton(int tag) {
    const std::string character = DialKey::characterOf(tag);
    if (character.empty()) return;
    // Tones are sent only while the call is not on hold, but the typed character is added to the
    // line on screen in either case.
    if (call_ && !call_->onHold()) {
        ui::Application::shared().playHaptic("impact.medium");
        call_->sendDtmf(character);
    }
    additionalNumber_ += character;
    // Cutting at the front keeps the latest characters in view when the line grows too long;
    // showButtons switches back to cutting the end for names.
    labelContactName_->setLineBreakMode(ui::LineBreakMode::TruncateHead);
    labelContactName_->setText(additionalNumber_);
}

void InCallViewController::onRemoteCommand(int64_t command) {
    if (!call_) return;
    if (command == 0) {
        if (screenMode_ != 2) return;
        // The state is read before it is switched, because the overlay names the action being
        // taken: a held call shows "Unhold".
        const bool held = call_->onHold();
        showCommandOverlay(held ? "Unhold" : "Hold", held ? "ic_bar_play" : "ic_bar_pause");
        onHold();
    } else if (command == 1 || command == 2) {
        if (screenMode_ == 1) {
            showCommandOverlay("Accepted", "ic_call_hud_accept");
            onAccept();
        } else if (screenMode_ == 2) {
            showCommandOverlay("End call", "ic_call_hud_drop");
            onEndCall();
        }
    }
}

void InCallViewController::showCommandOverlay(const std::string& title, const std::string& icon) {
    if (!isViewLoaded()) return;
    // A quick second command replaces the first overlay instead of stacking a new one on top of
    // it.
    if (commandOverlay_) commandOverlay_->removeFromSuperview();
    auto box = makeStack(ui::StackView::Axis::Vertical, 8);
    box->setAccessibilityIdentifier("call.command");
    box->setBackgroundColor(ui::Color::make(0, 0, 0, 0.75));
    box->layer().cornerRadius = 10;
    auto image = std::make_shared<ui::ImageView>(picture(icon)->withRenderingMode(ui::RenderingMode::AlwaysTemplate));
    image->setTintColor(ui::Color::white());
    auto label = makeLabel("call.command.title", 14);
    label->setText(title);
    box->addArrangedSubview(image);
    box->addArrangedSubview(label);
    view()->addSubview(box);
    ui::LayoutConstraint::activate({
        box->centerXAnchor().constraintEqualTo(view()->centerXAnchor()),
        box->centerYAnchor().constraintEqualTo(view()->centerYAnchor()),
        box->widthAnchor().constraintEqualToConstant(140),
    });
    commandOverlay_ = box;
    auto weak = weakSelf();
    commandOverlayTimer_ = ui::Application::shared().runtime().clock.schedule(seconds(kCommandOverlaySeconds), [weak] {
        auto screen = weak.lock();
        if (!screen || !screen->commandOverlay_) return;
        screen->commandOverlay_->removeFromSuperview();
        screen->commandOverlay_.reset();
    });
}

// MARK: - Sounds, session and clean-up

void InCallViewController::loopSound(const std::string& name, bool vibrate) {
    // The same name again is ignored, which lets updateView ask for the ringback on every redraw
    // without restarting it. A different sound stops the current one first, so one sound plays at
    // a time.
    if (name.empty() || name == playingSound_) return;
    stopSound();
    playingSound_ = name;
    if (links_.loopSound) links_.loopSound(name, vibrate);
}

void InCallViewController::stopSound() {
    // The callback is used only when this screen has started a sound, so calling this without one
    // does not disturb other audio.
    if (playingSound_.empty()) return;
    playingSound_.clear();
    if (links_.stopSound) links_.stopSound();
}

void InCallViewController::sessionLoggedChanged(bool logged) {
    // Arms one timer for the life of the screen when the session is lost during a call. A later
    // login returns here without cancelling it, so what decides is the state of the call when the
    // timer fires.
    if (logged || !call_ || lossTimerArmed_) return;
    lossTimerArmed_ = true;
    auto weak = weakSelf();
    xmppChannelLossTimer_ = ui::Application::shared().runtime().clock.schedule(seconds(kSessionLossSeconds), [weak] {
        auto screen = weak.lock();
        if (!screen || !screen->call_) return;
        // An established call goes on over its own path; the timer stays spent for this screen.
        if (screen->call_->state() == RTPCallState::established) return;
        screen->onEndCall();
    });
}

// Ends everything that follows the current call, and can be repeated without effect. The observers
// from viewDidLoad and the one for headset commands stay, as they belong to the view rather than
// to one call.
void InCallViewController::removeNotifications() {
    propertyObservations_.clear();
    callObservers_.clear();
    routeObserver_.reset();
    stopMonitorQos();
}

}  // namespace qv
