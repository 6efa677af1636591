/*
 * Plays the consent flow from region check to stored choice. requestInfoUpdate has to come first,
 * since it sets the statuses that loadForm and presentPrivacyOptionsForm check. Both routes meet
 * in show(), which presents a ConsentFormController and takes its choice back through a callback.
 * That callback stores the choice, dismisses the screen and then tells the caller. Statuses change
 * at once, while the completions of updates and form loads arrive later on the queue.
 */
#include "platform/ui/ConsentSdk.h"

#include <algorithm>
#include <initializer_list>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"  // StackView

namespace qv::platform::ui {

ConsentFormController::ConsentFormController(Kind kind, std::function<void(bool)> choose)
    : kind_(kind), choose_(std::move(choose)) {
    // Matches loadView, which sizes its container to the whole screen.
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // The user has to choose: the form does not go by a swipe.
    setModalInPresentation(true);
}

// The callback is moved out and the member cleared before the call, so a second tap while the
// screen is closing, or a call made from inside the callback, finds nothing to run. The explicit
// null is needed because a moved-from std::function is not guaranteed to be empty.
void ConsentFormController::choose(bool consented) {
    if (!choose_) return;
    auto choose = std::move(choose_);
    choose_ = nullptr;
    choose(consented);
}

void ConsentFormController::loadView() {
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    container->setBackgroundColor(Color::systemBackground());
    setView(container);
    // The controller owns the view and so the buttons; a strong capture in their actions would
    // make a cycle and keep the controller alive. shared_from_this() needs a controller already
    // owned by a shared_ptr, as show() makes it.
    std::weak_ptr<ConsentFormController> weak = std::static_pointer_cast<ConsentFormController>(shared_from_this());

    auto title = std::make_shared<Label>();
    title->setAccessibilityIdentifier("consentForm.title");
    title->setText(kind_ == Kind::consent ? "Your privacy choices" : "Privacy options");
    title->setFont(Font::system(20, FontWeight::Semibold));
    title->setTextAlignment(TextAlignment::Center);
    auto body = std::make_shared<Label>();
    body->setAccessibilityIdentifier("consentForm.body");
    body->setNumberOfLines(0);
    body->setFont(Font::system(15));
    body->setText(kind_ == Kind::consent
                      ? "This app and its advertising partners would like to store and read information on your device "
                        "to show you personalised ads and to measure them. You can change your choice at any time "
                        "in the app's privacy options."
                      : "Choose whether this app and its advertising partners may store and read information on your "
                        "device to show you personalised ads and to measure them.");

    auto buttons = std::make_shared<StackView>();
    buttons->setAxis(StackView::Axis::Vertical);
    buttons->setSpacing(12);
    // Title and answer travel as a pair, so reordering the buttons cannot swap what they mean.
    for (const auto& [text, consented] : {std::pair{kConsentTitle, true}, std::pair{kDoNotConsentTitle, false}}) {
        auto button = std::make_shared<Button>(Button::Type::System);
        button->setAccessibilityIdentifier(consented ? "consentForm.consent" : "consentForm.doNotConsent");
        button->setAccessibilityLabel(text);
        button->setTitle(std::string(text), ControlStateNormal);
        // The flag is copied under its own name because a structured binding cannot be captured
        // directly before C++20.
        button->addAction(ControlEventTouchUpInside, [weak, consented = consented](Control&) {
            if (auto self = weak.lock()) self->choose(consented);
        });
        buttons->addArrangedSubview(button);
    }
    // The element type is spelled out because the parts are two labels and a stack view, from
    // which a bare braced list could not deduce a common type.
    for (const auto& part : std::initializer_list<std::shared_ptr<View>>{title, body, buttons}) {
        // Without this, constraints made from the autoresizing mask would conflict with those
        // below. The parts are also added before activation, since a constraint needs its views in
        // one hierarchy.
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(part);
    }
    // Trailing constants are negative to move the edge inwards: in a container 390 wide, each part
    // gets 390 - 24 - 24 = 342. Nothing is tied to the bottom, so the heights come from the
    // content.
    LayoutConstraint::activate({
        title->topAnchor().constraintEqualTo(container->safeAreaLayoutGuide().topAnchor(), 32),
        title->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 24),
        title->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -24),
        body->topAnchor().constraintEqualTo(title->bottomAnchor(), 20),
        body->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 24),
        body->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -24),
        buttons->topAnchor().constraintEqualTo(body->bottomAnchor(), 32),
        buttons->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 24),
        buttons->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -24),
    });
}

// Shared ownership is required, as show() and loadForm() rely on weak_from_this(). The queue,
// tracking center and defaults are held without ownership and must outlive the object.
std::shared_ptr<ConsentSdk> ConsentSdk::make(Queue& queue, TrackingAuthorizationCenter* tracking, UserDefaults* kept) {
    return std::make_shared<ConsentSdk>(ConstructionKey(), queue, tracking, kept);
}

ConsentSdk::ConsentSdk(ConstructionKey, Queue& queue, TrackingAuthorizationCenter* tracking, UserDefaults* kept)
    : queue_(queue), tracking_(tracking), kept_(kept) {
    if (!kept_) return;
    const auto stored = kept_->objectForKey(kKeptChoiceKey);
    // A missing value, or one that is not a bool, leaves the choice empty. The statuses stay
    // unknown even when a choice was read, until the next update.
    if (const bool* choice = stored ? stored->asBool() : nullptr) consented_ = *choice;
}

void ConsentSdk::setConsented(std::optional<bool> consented) {
    consented_ = consented;
    if (!kept_) return;
    if (consented) {
        kept_->setBool(*consented, kKeptChoiceKey);
    } else {
        // Removing the key, instead of writing false, lets the next launch tell "never asked" from
        // "refused".
        kept_->removeObjectForKey(kKeptChoiceKey);
    }
}

void ConsentSdk::requestInfoUpdate(const RequestParameters& parameters, std::function<void(std::optional<std::string>)> completion) {
    // Recorded before the outcome is known, so failed updates are listed too. A failure skips
    // decide() and leaves the earlier statuses in place.
    updates_.push_back(parameters);
    std::optional<std::string> error = failUpdatesWith;
    if (!error) {
        // The debug geography holds for the test devices named, and on a device that names none.
        const auto& testDevices = parameters.testDeviceIdentifiers;
        const bool testDevice =
            testDevices.empty() || std::find(testDevices.begin(), testDevices.end(), deviceIdentifier) != testDevices.end();
        // With the region flag off and the debug geography on, a test list of only "other" does
        // not match "headless-device", so consent is not required; an empty list makes it
        // required. The region flag counts whatever the list says.
        decide(inRegulatedRegion || (parameters.debugGeographyEEA && testDevice));
    }
    // Captures no pointer to this object, so the completion still runs if the object is gone by
    // then.
    queue_.async([completion = std::move(completion), error = std::move(error)] {
        if (completion) completion(error);
    });
}

void ConsentSdk::decide(bool regulated) {
    if (regulated) {
        // Tests whether a choice exists, not what it was: a stored refusal also gives obtained.
        // The form stays available either way.
        consentStatus_ = consented_ ? ConsentStatus::obtained : ConsentStatus::required;
        formStatus_ = FormStatus::available;
        privacyOptions_ = PrivacyOptionsRequirement::required;
    } else {
        consentStatus_ = ConsentStatus::notRequired;
        formStatus_ = FormStatus::unavailable;
        privacyOptions_ = PrivacyOptionsRequirement::notRequired;
    }
}

// Clears the choice and statuses but keeps the recorded updates, the form count and the scripted
// device settings. Forms cannot be loaded again until another update has run.
void ConsentSdk::reset() {
    ++resets_;
    setConsented(std::nullopt);
    consentStatus_ = ConsentStatus::unknown;
    formStatus_ = FormStatus::unknown;
    privacyOptions_ = PrivacyOptionsRequirement::undetermined;
}

// The outcome is settled at the time of the call, not when the completion runs, and exactly one of
// form and error is set. The scripted failure is checked first, so it wins even while a form is
// available.
void ConsentSdk::loadForm(std::function<void(std::shared_ptr<Form>, std::optional<std::string>)> completion) {
    std::shared_ptr<Form> form;
    std::optional<std::string> error;
    if (failFormLoads) {
        error = "The form could not be loaded.";
    } else if (formStatus_ != FormStatus::available) {
        error = "No form is available.";
    } else {
        form = std::make_shared<Form>(weak_from_this());
    }
    queue_.async([completion = std::move(completion), form = std::move(form), error = std::move(error)] {
        if (completion) completion(form, error);
    });
}

void ConsentSdk::Form::present(const std::shared_ptr<ViewController>& from, std::function<void()> dismissed) {
    auto sdk = sdk_.lock();
    if (!sdk || shown_ || !from) return;
    // Set before the attempt, so a refused presentation also uses up the form and another must be
    // loaded. A null screen returns earlier and leaves the form usable.
    shown_ = true;
    sdk->show(ConsentFormController::Kind::consent, from, std::move(dismissed));
}

void ConsentSdk::presentPrivacyOptionsForm(const std::shared_ptr<ViewController>& from) {
    if (privacyOptions_ != PrivacyOptionsRequirement::required || !from) return;
    // No callback is passed, which is why the closing step in show() tests it first.
    show(ConsentFormController::Kind::privacyOptions, from, nullptr);
}

void ConsentSdk::show(ConsentFormController::Kind kind, const std::shared_ptr<ViewController>& from, std::function<void()> dismissed) {
    std::weak_ptr<ConsentSdk> weak = weak_from_this();
    // The choice callback needs the controller, which cannot exist until the callback is built;
    // this shared box is filled in afterwards. Its pointer is weak so that the controller does not
    // own itself through its callback.
    auto shown = std::make_shared<std::weak_ptr<ConsentFormController>>();
    auto closed = [weak, kind, dismissed = std::move(dismissed)](bool chosen) {
        if (dismissed) dismissed();
        // The tracking explainer follows the consent question, once the form is gone.
        auto sdk = weak.lock();
        // chosen is true for either button, so a refusal of consent can also lead to the tracking
        // prompt; it is false only when the form never came up. The status check keeps users who
        // have already answered from being asked again.
        if (chosen && sdk && kind == ConsentFormController::Kind::consent && sdk->asksTrackingAfterForm && sdk->tracking_ &&
            sdk->tracking_->trackingAuthorizationStatus() == TrackingAuthorizationStatus::notDetermined) {
            sdk->tracking_->requestTrackingAuthorization(nullptr);
        }
    };
    auto form = std::make_shared<ConsentFormController>(kind, [weak, shown, closed](bool consented) {
        auto self = weak.lock();
        if (!self) return;
        // Stored before the dismissal, so the caller's callback already reads the new choice.
        self->setConsented(consented);
        // Only a pending question becomes obtained. If reset() ran while the form was up, the
        // status stays unknown.
        if (self->consentStatus_ == ConsentStatus::required) self->consentStatus_ = ConsentStatus::obtained;
        if (auto screen = shown->lock()) {
            // The closing step waits for the dismissal to finish, which keeps the tracking prompt
            // from arriving while the form is still on screen.
            screen->dismiss(true, [closed] { closed(true); });
        } else {
            closed(true);
        }
    });
    *shown = form;
    from->present(form, true);
    // Relies on the presenting controller being set as soon as present() returns, even though the
    // presentation is animated.
    if (!form->presentingViewController()) {
        // Refused (the screen is off the window or already shows another): the caller hears the
        // form is gone rather than waiting for it.
        if (kind == ConsentFormController::Kind::consent) queue_.async([closed] { closed(false); });
        return;
    }
    // Counts forms of both kinds that did come up; a refused one has already returned.
    ++formsShown_;
}

}  // namespace qv::platform::ui
