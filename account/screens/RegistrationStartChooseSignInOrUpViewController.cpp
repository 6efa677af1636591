/*
 * Runs the first registration screen: a carousel of five pages over a full-screen still or video,
 * with a sign-up and a sign-in button. The current page is the state the rest follows; swipes and
 * the repeating timer both go through handleSwipeGesture, which moves it and then refreshes still,
 * video and texts. Videos are made in the background and reach the screen later on the main queue,
 * so until then the still alone shows. Sign-in goes straight to the register screen, while sign-up
 * first passes the age confirmation and, when enabled, an integrity check.
 */
#include "account/screens/RegistrationStartChooseSignInOrUpViewController.h"

#include <map>

#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Picture.h"

namespace qv {

namespace ui = platform::ui;
using Screen = RegistrationStartChooseSignInOrUpViewController;

// The order here is the order of the carousel, and loadVideos fills videoList_ in the same order,
// so one index serves both. Each entry holds title, text, video name without its extension, and
// still name. Pages 0 and 3 share a video and a still, as do pages 1 and 4, so five pages need
// three videos.
const Screen::Page Screen::kPageTable[Screen::kPages] = {
    {"Free phone number",
     "Choose your own free U.S. phone number. Make and receive free texts and calls to U.S. phone numbers, including "
     "landlines.",
     "splash1", "splash_1"},
    {"Free texting", "Unlimited texting to U.S. phone numbers.", "splash4", "splash_4"},
    {"WiFi/Cell data calling",
     "Call and text friends and family with Vormelian via WiFi or cell data; no cell minutes required. Turn your iPod "
     "or iPad into a phone.",
     "splash5", "splash_5"},
    {"No roaming fees, anywhere",
     "Take your iPhone, iPad or iPod with you when you travel. Call and text U.S. phone numbers on WiFi without paying "
     "outrageous roaming charges.",
     "splash1", "splash_1"},
    {"Millions of users",
     "Connect with your friends and family. Truly unlimited free Vormelian-to-Vormelian calls and texts anywhere in the "
     "world, including picture messaging.",
     "splash4", "splash_4"},
};

namespace {

// The event of a choice by the flow before it; none where the choice does not change the flow.
const char* choiceEvent(RegistrationFlowType before, bool signIn) {
    // The flow passed in is the one before the tap, so callers have to ask before they store the
    // new one. For example, sign-up tapped after signIn gives "reg_changed_to_sign_up", while
    // sign-in tapped after signIn gives nullptr and nothing is tracked.
    switch (before) {
    case RegistrationFlowType::unknown: return signIn ? "reg_sign_in_started" : "reg_sign_up_started";
    case RegistrationFlowType::signIn: return signIn ? nullptr : "reg_changed_to_sign_up";
    case RegistrationFlowType::signUp: return signIn ? "reg_changed_to_sign_in" : nullptr;
    case RegistrationFlowType::signUpRedirectedToSignIn:
    case RegistrationFlowType::newNumber: return signIn ? "reg_changed_to_sign_in" : "reg_changed_to_sign_up";
    }
    return nullptr;
}

std::shared_ptr<ui::Label> makeLabel(const std::string& identifier) {
    auto label = std::make_shared<ui::Label>();
    label->setAccessibilityIdentifier(identifier);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setTextColor(ui::Color::white());
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

std::shared_ptr<ui::Button> makeButton(const std::string& identifier, const std::string& title) {
    auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    button->setAccessibilityIdentifier(identifier);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

}  // namespace

Screen::~RegistrationStartChooseSignInOrUpViewController() = default;

void Screen::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setAccessibilityIdentifier("start");
    bgImageView_ = std::make_shared<ui::ImageView>();
    bgImageView_->setAccessibilityIdentifier("start.background");
    bgImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    bgImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pageController_ = std::make_shared<ui::PageControl>();
    pageController_->setAccessibilityIdentifier("start.pages");
    pageController_->setNumberOfPages(kPages);
    // The control only shows the position; pages turn by swipe or timer, so a tap on a dot must
    // not move it without the texts and video following.
    pageController_->setUserInteractionEnabled(false);
    pageController_->setTranslatesAutoresizingMaskIntoConstraints(false);
    labelTitle_ = makeLabel("start.title");
    labelText_ = makeLabel("start.text");
    buttonSignUp_ = makeButton("start.signUp", "Sign Up");
    // The sign-in control covers the underlined "Sign-In" line and shows nothing of its own.
    buttonSignIn_ = makeButton("start.signIn", "");
    buttonSignIn_->setAccessibilityLabel("Sign In");
    buttonSignIn_->setIntendedOverlap(true);
    bottomLabel_ = makeLabel("start.bottom");
    bottomLabel_->setText("Already have an account?");
    bottomSignInLabel_ = makeLabel("start.bottomSignIn");
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{bgImageView_, labelTitle_, labelText_, pageController_,
                                                                   buttonSignUp_, buttonSignIn_, bottomLabel_,
                                                                   bottomSignInLabel_})
        root->addSubview(view);
    // Title and text hang from the top, while the lower part is chained upwards from the safe
    // area: bottom label, then sign-up button, then page control. The bottom label sits 32 points
    // left of centre to leave room for the sign-in line that follows it 4 points on.
    ui::LayoutConstraint::activate({
        bgImageView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        bgImageView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        bgImageView_->topAnchor().constraintEqualTo(root->topAnchor()),
        bgImageView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        labelTitle_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        labelTitle_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        labelTitle_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), 120),
        labelText_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 32),
        labelText_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -32),
        labelText_->topAnchor().constraintEqualTo(labelTitle_->bottomAnchor(), 16),
        pageController_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        pageController_->bottomAnchor().constraintEqualTo(buttonSignUp_->topAnchor(), -24),
        buttonSignUp_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 32),
        buttonSignUp_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -32),
        buttonSignUp_->heightAnchor().constraintEqualToConstant(48),
        buttonSignUp_->bottomAnchor().constraintEqualTo(bottomLabel_->topAnchor(), -16),
        bottomLabel_->centerXAnchor().constraintEqualTo(root->centerXAnchor(), -32),
        bottomLabel_->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom), -24),
        bottomSignInLabel_->leadingAnchor().constraintEqualTo(bottomLabel_->trailingAnchor(), 4),
        bottomSignInLabel_->centerYAnchor().constraintEqualTo(bottomLabel_->centerYAnchor()),
        buttonSignIn_->leadingAnchor().constraintEqualTo(bottomSignInLabel_->leadingAnchor()),
        buttonSignIn_->trailingAnchor().constraintEqualTo(bottomSignInLabel_->trailingAnchor()),
        buttonSignIn_->topAnchor().constraintEqualTo(bottomSignInLabel_->topAnchor()),
        buttonSignIn_->bottomAnchor().constraintEqualTo(bottomSignInLabel_->bottomAnchor()),
    });
    setView(root);
}

void Screen::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    pageController_->setCurrentPage(0);
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    buttonSignIn_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->signInTapped();
    });
    buttonSignUp_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->signUpTapped();
    });
    UIButton::styleWith(*buttonSignUp_, QVRNButtonStyle(1));
    loadVideos();
    UILabel::styleWith(*labelTitle_, QVRNFontStyle(12));
    UILabel::styleWith(*labelText_, QVRNFontStyle(19));
    applyLabelShadows();
    // Each direction gets its own recognizer, whose handler captures that direction: a swipe to
    // the right goes back a page, one to the left goes forward.
    for (unsigned direction : {ui::SwipeGestureRecognizer::Left, ui::SwipeGestureRecognizer::Right}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([weak, direction](ui::GestureRecognizer&) {
            if (auto self = weak.lock()) self->handleSwipeGesture(direction == ui::SwipeGestureRecognizer::Right);
        });
        swipe->setDirection(direction);
        view()->addGestureRecognizer(swipe);
    }
    labelTitle_->setText(kPageTable[0].title);
    labelText_->setText(kPageTable[0].text);
    refreshBackgroundImage();
}

void Screen::loadVideos() {
    // Every page's video is in the bundle; a page whose file is missing keeps its still.
    std::vector<std::optional<std::string>> paths;
    // Paths are looked up before the background work starts, so the task itself never touches the
    // screen or its parts.
    for (const auto& page : kPageTable) paths.push_back(parts().pathForResource(page.video, "mp4"));
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    platform::RunLoop& mainQueue = runtime().mainQueue;
    platform::Clock& clock = runtime().clock;
    parts().runInBackground([weak, paths = std::move(paths), &mainQueue, &clock] {
        // Made here, handed to the main queue whole: the main queue never sees a list being filled.
        std::vector<std::shared_ptr<ui::PlayerLayer>> layers;
        // One layer per file: pages 0 and 3 have the same path, so the second lookup finds the
        // layer made by the first and both list entries point to it. That works because only one
        // page is current at a time.
        std::map<std::string, std::shared_ptr<ui::PlayerLayer>> made;
        for (const auto& path : paths) {
            if (!path) break;
            auto& layer = made[*path];
            if (!layer) {
                auto player = ui::VideoPlayer::create(*path, clock);
                player->setMuted(true);
                layer = ui::PlayerLayer::withPlayer(player);
                layer->videoGravity = ui::PlayerLayer::VideoGravity::ResizeAspectFill;
            }
            layers.push_back(layer);
        }
        // If the screen is gone by now, the layers are dropped with this closure. Otherwise list
        // and flag are both set before the refresh, since refreshVideoAnimated reads them.
        mainQueue.async([weak, layers = std::move(layers)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->videoList_ = std::move(layers);
            self->videoAssetsLoaded_ = true;
            self->refreshVideoAnimated(false);
        });
    });
}

void Screen::applyLabelShadows() {
    UIView::styleShadowWith(*labelTitle_, QVRNShadowStyle(4));
    UIView::styleShadowWith(*labelText_, QVRNShadowStyle(4));
    UIView::styleShadowWith(*bottomLabel_, QVRNShadowStyle(3));
    UIView::styleShadowWith(*bottomSignInLabel_, QVRNShadowStyle(3));
    bottomSignInLabel_->setAttributedText(
        ui::AttributedString("Sign-In", ui::TextAttributes{std::nullopt, ui::Color::white(), ui::UnderlineSingle}));
}

void Screen::viewWillAppear(bool animated) {
    RegistrationViewController::viewWillAppear(animated);
    // The bar is hidden for this screen only; viewWillDisappear shows it again for whatever screen
    // comes next.
    if (auto stack = navigationController()) stack->setNavigationBarHidden(true, animated);
    recreateTimer();
}

void Screen::viewDidAppear(bool animated) {
    RegistrationViewController::viewDidAppear(animated);
    buttonSignIn_->setEnabled(true);
    // This later refresh gives the layer the background's frame as it is then, since the frame is
    // copied rather than followed. The cast relies on the callback receiving this same screen.
    afterDelay(std::chrono::milliseconds(200), [](RegistrationViewController& self) {
        static_cast<Screen&>(self).refreshVideoAnimated(false);
    });
}

void Screen::viewWillDisappear(bool animated) {
    RegistrationViewController::viewWillDisappear(animated);
    if (auto stack = navigationController()) stack->setNavigationBarHidden(false, animated);
    // Without this the timer would go on turning pages behind the next screen; viewWillAppear
    // starts a new one.
    timer_.cancel();
    timer_ = {};
}

void Screen::signInTapped() {
    // Stays disabled until viewDidAppear, so a second tap cannot start the segue twice.
    buttonSignIn_->setEnabled(false);
    if (const char* event = choiceEvent(info()->flow, true)) trackEvent(event);
    info()->flow = RegistrationFlowType::signIn;
    performSegue("segueShowRegisterScreen");
}

void Screen::signUpTapped() {
    if (const char* event = choiceEvent(info()->flow, false)) trackEvent(event);
    info()->flow = RegistrationFlowType::signUp;
    // The shown and dismissed events stop once the first answer, even a cancel, has set the logged
    // flag.
    if (!parts().ageConfirmationEventLogged()) trackEvent("age_confirmation_shown");
    // Consent given earlier skips the alert and goes on as if it had just been confirmed, so a tap
    // after coming back runs the integrity check again if it is enabled.
    if (ageConsentIsGiven_)
        processAgeDialogResponse(false);
    else
        showAgeConfirmationAlert();
}

void Screen::showAgeConfirmationAlert() {
    if (!parts().alerts) return;
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    parts().alerts->showAlertWithTitle("Age Confirmation", "By continuing, I agree that I am at least 16 years old.",
                                       {"Continue"}, std::string("Back"), 1, [weak](int index, bool) {
                                           if (auto self = weak.lock()) self->processAgeDialogResponse(index == -1);
                                       });
}

void Screen::processAgeDialogResponse(bool cancelled) {
    if (!parts().ageConfirmationEventLogged()) {
        trackEvent("age_confirmation_dismissed", {{"action", platform::Value(cancelled ? "cancelled" : "confirmed")}});
        parts().setAgeConfirmationEventLogged(true);
    }
    // A cancel leaves the flow at signUp and the consent unset, so the next tap on sign-up asks
    // again.
    if (cancelled) return;
    ageConsentIsGiven_ = true;
    if (!parts().signUpIntegrityCheckingEnabled()) {
        performSegue("segueShowRegisterScreen");
        return;
    }
    // From here the segue waits for the reply, which internalProcessStanza judges; the screen may
    // be gone by then, hence the weak pointer.
    info()->fabricPrefix = "reg_integrity_";
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    VerifyClientIntegrityOperation::verifyWithCompletion(parts().operations, parts().device,
                                                         [weak](const std::shared_ptr<ZRStanza>& reply) {
                                                             if (auto self = weak.lock()) self->internalProcessStanza(reply);
                                                         });
}

void Screen::internalProcessStanza(const std::shared_ptr<ZRStanza>& reply) {
    const auto status = statusOf(reply);
    // Only this exact status opens the register screen; any other one goes to the error handling.
    if (status == "integrity_checked") {
        performSegue("segueShowRegisterScreen");
        return;
    }
    processServerErrorWithStatus(status, StreamReadyHUDStanzaOperation::lastEnqueued());
}

void Screen::handleSwipeGesture(bool backwards) {
    const int current = currentPage();
    // Wraps at both ends: with five pages, forward from 4 gives 0 and back from 0 gives 4.
    const int next = backwards ? (current == 0 ? kPages - 1 : current - 1) : (current + 1 == kPages ? 0 : current + 1);
    // The page control moves first because refreshVideoAnimated asks currentPage() for the page to
    // show.
    pageController_->setCurrentPage(next);
    refreshVideoAnimated(true);
    auto title = labelTitle_;
    auto text = labelText_;
    // The block holds the labels themselves and not the screen, and its 0.8 seconds match the
    // video's fade.
    ui::View::animate(0.8, 0, 0, [title, text, next] {
        title->setText(kPageTable[next].title);
        text->setText(kPageTable[next].text);
    });
    recreateTimer();
}

void Screen::recreateTimer() {
    // Cancelling first keeps to a single timer. As each page turn comes back here, a page reached
    // by swipe gets a full interval before the next automatic turn.
    timer_.cancel();
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    timer_ = runtime().clock.scheduleRepeating(kPageInterval, [weak] {
        if (auto self = weak.lock()) self->handleSwipeGesture(false);
    });
}

void Screen::refreshBackgroundImage() {
    const int page = currentPage();
    if (page < kPages) bgImageView_->setImage(ui::Picture::named(kPageTable[page].image));
}

void Screen::refreshVideoAnimated(bool animated) {
    // The still is changed first and regardless of the videos, so the page has its picture set
    // even when the check below returns early.
    refreshBackgroundImage();
    const int page = currentPage();
    if (!videoAssetsLoaded_ || page >= static_cast<int>(videoList_.size())) return;
    const auto& layer = videoList_[static_cast<std::size_t>(page)];
    // Taking the layer out and adding it again puts it on top of the layers of pages shown before,
    // which stay beneath it while it fades in.
    if (layer->superlayer()) layer->removeFromSuperlayer();
    layer->frame = ui::Rect{0, 0, bgImageView_->frame().width, bgImageView_->frame().height};
    bgImageView_->layer().addSublayer(layer);
    // Players are reused when the carousel comes round, so each showing starts from the beginning.
    layer->player->seekToTime(0);
    layer->player->play();
    if (animated) {
        layer->removeAllAnimations();
        ui::BasicAnimation fade("opacity");
        fade.fromValue = 0.0;
        fade.toValue = 1.0;
        fade.duration = 0.8;
        layer->addAnimation(fade, "opacity");
    }
    // The animation affects only what is drawn while it runs; this is the value that remains after
    // it, and the one used when there is no fade.
    layer->opacity = 1.0f;
}

}  // namespace qv
