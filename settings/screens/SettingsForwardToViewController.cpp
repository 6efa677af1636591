/*
 * Lets the user type or pick a phone number and asks the service to forward calls to it. The
 * masking delegate owns the state of the entry: it is filled from the cached number or a chosen
 * contact, its validity enables Save, and its normalized string is what gets sent. A successful
 * request keeps the overlay up until the profile update arrives and then leaves the screen, while
 * a failure or timeout shows an alert and returns the focus to the field. Callbacks hold the
 * screen weakly, so a late answer finds it gone and does nothing.
 */
#include "settings/screens/SettingsForwardToViewController.h"

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/LabelExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "session/ZREndpointProtocol.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

constexpr double kMargin = 16;

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Turns off the autoresizing constraints, which would otherwise clash with the ones viewDidLoad
// activates, and adds the view to its parent at once, because constraints between siblings need a
// common ancestor.
template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent, const char* identifier) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

}  // namespace

// The delegate is made here and not in viewDidLoad, so it exists for the whole life of the screen.
SettingsForwardToViewController::SettingsForwardToViewController(platform::Runtime& runtime, CUtilPhoneNumberFormatter& formatter, Links links)
    : runtime_(runtime), links_(std::move(links)),
      fieldDelegate_(std::make_shared<UITextFieldPhoneNumberMaskingDelegate>(runtime, formatter)) {}

SettingsForwardToViewController::~SettingsForwardToViewController() {
    // The token is set at the end of viewDidLoad, so a screen whose view never loaded has nothing
    // to remove.
    if (validObservation_) fieldDelegate_->removePropertyObserver(validObservation_);
}

void SettingsForwardToViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnBackground());
    setTitle(localized("Forward to a Number"));
    // Falls back to the plain view when the base class offers no content view. The controls and
    // their constraints all hang on this one choice.
    const auto content = contentView() ? contentView() : view();
    content->setBackgroundColor(UIColor::qvrnBackground());
    phoneTextField_ = addTo<ui::TextField>(content, "forwardTo.phone");
    selectContactButton_ = addTo<ui::Button>(content, "forwardTo.contacts");
    descriptionLabel_ = addTo<ui::Label>(content, "forwardTo.description");
    saveButton_ = addTo<ui::Button>(content, "forwardTo.save");
    cancelButton_ = addTo<ui::Button>(content, "forwardTo.cancel");
    UITextField::styleWith(*phoneTextField_, 14);
    phoneTextField_->setPlaceholder(std::string(UITextFieldPhoneNumberMaskingDelegate::patternMask()));
    selectContactButton_->setTitle(std::string(), ui::ControlStateNormal);
    selectContactButton_->setImage(ui::Picture::named("ic_contacts"), ui::ControlStateNormal);
    descriptionLabel_->setNumberOfLines(0);
    UILabel::styleWith(*descriptionLabel_, 34);
    // The same mask serves as the placeholder, inside this sentence and as the text to embolden,
    // so the three cannot drift apart. The bold style comes after setText because it picks out the
    // mask within the label's text.
    descriptionLabel_->setText(fillStringFormat(localized("Enter a U.S. number as %@. All incoming calls will be forwarded to it."),
                                                {UITextFieldPhoneNumberMaskingDelegate::patternMask()}));
    UILabel::addBoldStyleForText(*descriptionLabel_, std::string(UITextFieldPhoneNumberMaskingDelegate::patternMask()));
    saveButton_->setTitle(localized("Save"), ui::ControlStateNormal);
    saveButton_->setTitleColor(UIColor::qvrnBlue(), ui::ControlStateNormal);
    cancelButton_->setTitle(QVRNStrings::shared().cancelButtonTitle(), ui::ControlStateNormal);
    cancelButton_->setTitleColor(UIColor::qvrnBlue(), ui::ControlStateNormal);
    // Negative constants point inward from a trailing edge. In a content view 320 wide the
    // contacts button spans 260 to 304 and the field 16 to 252. The description has no fixed
    // height, so Cancel hangs below its bottom edge and moves down with longer text, and Save
    // follows Cancel's centre.
    ui::LayoutConstraint::activate({
        phoneTextField_->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
        phoneTextField_->topAnchor().constraintEqualTo(content->topAnchor(), 24),
        phoneTextField_->heightAnchor().constraintEqualToConstant(44),
        phoneTextField_->trailingAnchor().constraintEqualTo(selectContactButton_->leadingAnchor(), -8),
        selectContactButton_->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
        selectContactButton_->centerYAnchor().constraintEqualTo(phoneTextField_->centerYAnchor()),
        selectContactButton_->widthAnchor().constraintEqualToConstant(44),
        selectContactButton_->heightAnchor().constraintEqualToConstant(44),
        descriptionLabel_->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
        descriptionLabel_->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
        descriptionLabel_->topAnchor().constraintEqualTo(phoneTextField_->bottomAnchor(), 12),
        cancelButton_->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
        cancelButton_->topAnchor().constraintEqualTo(descriptionLabel_->bottomAnchor(), 24),
        saveButton_->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
        saveButton_->centerYAnchor().constraintEqualTo(cancelButton_->centerYAnchor()),
    });
    // The screen owns the buttons and the buttons own these actions, so a strong capture would
    // form a cycle and keep the screen alive. shared_from_this also requires that a shared_ptr
    // already owns the screen when the view loads.
    std::weak_ptr<SettingsForwardToViewController> weak = std::static_pointer_cast<SettingsForwardToViewController>(shared_from_this());
    saveButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->saveButtonTapped();
    });
    cancelButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->cancelButtonTapped();
    });
    selectContactButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->contactsButtonTapped();
    });
    phoneTextField_->setDelegate(fieldDelegate_);
    // Without the link the field is configured with no number, the same as when nothing is cached.
    fieldDelegate_->configureWithTextfield(phoneTextField_, links_.cachedCallForwardingNumber ? links_.cachedCallForwardingNumber() : std::nullopt);
    // This is what guards the request: saveButtonTapped sends the normalized string without
    // testing it, so Save has to be disabled whenever the delegate finds the entry invalid. The
    // token is kept for the destructor.
    validObservation_ = fieldDelegate_->addPropertyObserver(std::string(UITextFieldPhoneNumberMaskingDelegate::isValidKVOName()), true,
                                                            [weak](const auto&) {
                                                                if (auto screen = weak.lock()) screen->saveButton_->setEnabled(screen->fieldDelegate_->isValid());
                                                            });
}

void SettingsForwardToViewController::viewDidAppear(bool animated) {
    DetailViewController::viewDidAppear(animated);
    // Focus waits until the view is on screen. It is also taken again when the user comes back
    // from a screen that covered this one.
    phoneTextField_->becomeFirstResponder();
}

void SettingsForwardToViewController::saveButtonTapped() {
    // Puts the keyboard away before the overlay appears; alertThenFocus brings it back if the
    // request fails.
    phoneTextField_->resignFirstResponder();
    updateCallFowardingPhoneNumberWithString(fieldDelegate_->normalizedString());
}

void SettingsForwardToViewController::cancelButtonTapped() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void SettingsForwardToViewController::updateCallFowardingPhoneNumberWithString(const std::string& normalized) {
    CallForwardingWrapper wrapper;
    wrapper.destination = 2;
    wrapper.forwardingNumber = normalized;
    // The overlay goes up before anything can answer, since handle may run straight away, as it
    // does below when there is no link to send through.
    if (links_.showHUD) links_.showHUD();
    std::weak_ptr<SettingsForwardToViewController> weak = std::static_pointer_cast<SettingsForwardToViewController>(shared_from_this());
    // Sorts the answer three ways: success waits for the profile, a refusal with text shows that
    // text, and anything else counts as a connection timeout.
    auto handle = [weak](std::optional<CallForwardingWrapper> result) {
        auto screen = weak.lock();
        if (!screen) return;
        const auto& strings = QVRNStrings::shared();
        if (result && result->isSuccess()) {
            if (!screen->links_.hideHUDAfterVCardUpdated) return;
            // Acceptance alone does not close the screen. The overlay stays until the updated
            // profile arrives, so that the screen underneath does not come back with the old
            // number. If kProfileWait runs out first, this screen stays open with the timeout
            // alert, although the service has accepted the number.
            screen->links_.hideHUDAfterVCardUpdated(kProfileWait, [weak](bool timedOut) {
                auto again = weak.lock();
                if (!again) return;
                if (!timedOut) {
                    if (auto navigation = again->navigationController()) navigation->popViewController(true);
                    return;
                }
                again->alertThenFocus(QVRNStrings::shared().timeoutTitle(), QVRNStrings::shared().timeoutMessage());
            });
            return;
        }
        if (screen->links_.hideHUD) screen->links_.hideHUD();
        // An error message of "Not now" is shown under the failure title. An empty message, a
        // missing one or no result at all gives the timeout texts, so the alert is never blank.
        if (result && result->errorMessage && !result->errorMessage->empty()) {
            screen->alertThenFocus(localized("Failed to activate call forwarding"), *result->errorMessage);
        } else {
            screen->alertThenFocus(strings.timeoutTitle(), strings.timeoutMessage());
        }
    };
    // A missing link takes the same path as a request that got no answer: the overlay is hidden
    // and the timeout alert shown.
    if (!links_.setCallForwarding) return handle(std::nullopt);
    links_.setCallForwarding(wrapper, handle);
}

// The focus returns through the callback handed over with the alert, so the keyboard does not
// compete with it. When the presentation manager is gone no alert is shown and the field gets the
// focus at once.
void SettingsForwardToViewController::alertThenFocus(const std::string& title, const std::string& message) {
    std::weak_ptr<SettingsForwardToViewController> weak = std::static_pointer_cast<SettingsForwardToViewController>(shared_from_this());
    auto focus = [weak] {
        if (auto screen = weak.lock()) screen->phoneTextField_->becomeFirstResponder();
    };
    auto queue = links_.presentation.lock();
    if (!queue) return focus();
    queue->showAlertWithTitle(title, message, focus);
}

void SettingsForwardToViewController::contactsButtonTapped() {
    // An unset contactsReady counts as ready; only an explicit false stops here, with the contacts
    // alert in place of the picker.
    if (links_.contactsReady && !links_.contactsReady()) {
        if (links_.showContactsAlert) links_.showContactsAlert();
        return;
    }
    if (!links_.selectContactEndpoint) return;
    std::weak_ptr<SettingsForwardToViewController> weak = std::static_pointer_cast<SettingsForwardToViewController>(shared_from_this());
    links_.selectContactEndpoint([weak](std::shared_ptr<ZREndpointProtocol> endpoint) {
        if (auto screen = weak.lock()) screen->processEndpointToAdd(endpoint);
    });
}

void SettingsForwardToViewController::processEndpointToAdd(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    // Only phone numbers the formatter can read; service addresses leave the field as it is.
    if (!endpoint || !endpoint->blockable()) return;
    // Uses the same call as the first fill in viewDidLoad, so a picked number passes through the
    // same masking and validity check as the cached one. A null endpoint has already returned
    // above and leaves the entry untouched.
    fieldDelegate_->configureWithTextfield(phoneTextField_, endpoint->normalizedString());
}

}  // namespace qv
