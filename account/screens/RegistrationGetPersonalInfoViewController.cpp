/*
 * Two registration screens build their views in code and drive the flow by named segues. The
 * profile form fills its fields from the shared flow state when it appears and writes them back
 * when it leaves, so the fields hold the truth only while it is on screen. Done sends the field
 * values in one operation, and the status in the reply decides between the next screen, finishing
 * and the error path. The chosen age range lives as an index beside the displayed text, and both
 * must change together. The location screen keeps no members and finds its views again by
 * accessibility identifier.
 */
#include "account/screens/RegistrationGetPersonalInfoViewController.h"

#include <ctime>

#include "account/screens/RegistrationShowTOSViewController.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/KeyboardAvoidance.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace ui = platform::ui;
using Screen = RegistrationGetPersonalInfoViewController;

const std::array<const char*, Screen::kAgeGroups> Screen::kAgeGroupTexts = {
    "16 to 17 years", "18 to 25 years", "26 to 35 years", "36 to 45 years", "46 to 55 years", "56 to 65 years", "65+ years"};
// Runs parallel to kAgeGroupTexts: the same index must name the same range in both, since the
// sheet shows the text and specificAgeString() subtracts the bound. If a range is added,
// kAgeGroups must grow too; an initializer left out compiles and becomes a null text or a bound of
// 0.
const std::array<int, Screen::kAgeGroups> Screen::kAgeGroupLowerBounds = {16, 18, 26, 36, 46, 56, 65};

namespace {

// These values index rows_, and loadView() fills that array from its names and captions lists in
// the same order. Reordering one without the others would put the e-mail keyboard or the age
// button on the wrong row.
enum RowIndex : std::size_t { kFirst = 0, kLast = 1, kEmail = 2, kAge = 3 };

// How far above the keyboard the line under a field being typed in comes to rest.
constexpr double kKeyboardMargin = 8;

// The year is taken in the device's time zone, so it changes at local midnight. tm_year counts
// from 1900, so 130 means 2030. localtime_r writes into the local struct and not into a buffer
// shared between threads.
int currentYear(platform::Clock::WallTime now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_year + 1900;
}

std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

void Screen::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setAccessibilityIdentifier("personal");
    scroll_ = std::make_shared<ui::ScrollView>();
    scroll_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // What a drag scrolls past the top of the screen is out of sight, as on the platform.
    scroll_->setClipsToBounds(true);
    root->addSubview(scroll_);
    const char* names[] = {"first", "last", "email", "age"};
    const char* captions[] = {"First name (optional)", "Last name (optional)", "Email", "Age"};
    // The constraints are gathered here and activated together at the end, once the views they
    // join are in the same hierarchy; activating one between views with no common ancestor is an
    // error.
    std::vector<ui::ConstraintRef> constraints = {
        scroll_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scroll_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        scroll_->topAnchor().constraintEqualTo(root->topAnchor()),
        scroll_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
    };
    // Carries the line of the previous row through the loop. It is null for the first row, whose
    // label therefore starts 68 points below the content's top, while later labels start 20 below
    // the line above. After the loop it is the age row's line, from which Done hangs.
    std::shared_ptr<ui::View> above;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        row.label = std::make_shared<ui::Label>();
        row.label->setAccessibilityIdentifier(std::string("personal.") + names[i] + "Label");
        row.label->setText(captions[i]);
        row.field = std::make_shared<ui::TextField>();
        row.field->setAccessibilityIdentifier(std::string("personal.") + names[i]);
        row.checkmark = std::make_shared<ui::View>();
        row.checkmark->setAccessibilityIdentifier(std::string("personal.") + names[i] + "Check");
        row.checkmark->setBackgroundColor(UIColor::qvrnGreen());
        row.checkmark->layer().cornerRadius = 6;
        row.separator = std::make_shared<ui::View>();
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{row.label, row.field, row.checkmark, row.separator}) {
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            scroll_->addSubview(view);
        }
        // The sides are tied to the root and not to the scroll view's content, so the rows keep
        // the screen's width. The field ends 44 points from the right edge: 24 of margin, 12 of
        // checkmark and 8 of gap. That room stays reserved while the checkmark is hidden.
        constraints.insert(constraints.end(), {
            // The form hangs from the top of the scroll view's content, so it scrolls; the scroll
            // view's inset (its safe area) puts that top below the bars.
            row.label->topAnchor().constraintEqualTo(above ? above->bottomAnchor() : scroll_->topAnchor(), above ? 20 : 44 + 24),
            row.label->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
            row.label->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
            row.field->topAnchor().constraintEqualTo(row.label->bottomAnchor(), 4),
            row.field->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
            row.field->trailingAnchor().constraintEqualTo(row.checkmark->leadingAnchor(), -8),
            row.field->heightAnchor().constraintEqualToConstant(36),
            row.checkmark->centerYAnchor().constraintEqualTo(row.field->centerYAnchor()),
            row.checkmark->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
            row.checkmark->widthAnchor().constraintEqualToConstant(12),
            row.checkmark->heightAnchor().constraintEqualToConstant(12),
            row.separator->topAnchor().constraintEqualTo(row.field->bottomAnchor()),
            row.separator->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
            row.separator->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
            row.separator->heightAnchor().constraintEqualToConstant(1),
        });
        above = row.separator;
    }
    ageButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    ageButton_->setAccessibilityIdentifier("personal.ageSheet");
    // An invisible tap catcher laid over the age field, which never takes typing: a tap on the
    // field opens the age sheet.
    ageButton_->setIntendedOverlap(true);
    buttonDone_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    buttonDone_->setAccessibilityIdentifier("personal.done");
    buttonDone_->setTitle("Done", ui::ControlStateNormal);
    buttonDone_->setBackgroundColor(UIColor::qvrnGreen());
    buttonTerms_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    buttonTerms_->setAccessibilityIdentifier("personal.terms");
    buttonTerms_->setTitle("Terms of Use", ui::ControlStateNormal);
    // These go in after the rows, which puts ageButton_ in front of the age field, where it
    // receives the tap.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{ageButton_, buttonDone_, buttonTerms_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        scroll_->addSubview(view);
    }
    const auto& age = rows_[kAge].field;
    constraints.insert(constraints.end(), {
        ageButton_->leadingAnchor().constraintEqualTo(age->leadingAnchor()),
        ageButton_->trailingAnchor().constraintEqualTo(age->trailingAnchor()),
        ageButton_->topAnchor().constraintEqualTo(age->topAnchor()),
        ageButton_->bottomAnchor().constraintEqualTo(age->bottomAnchor()),
        buttonDone_->topAnchor().constraintEqualTo(above->bottomAnchor(), 32),
        buttonDone_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        buttonDone_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        buttonDone_->heightAnchor().constraintEqualToConstant(48),
        buttonTerms_->topAnchor().constraintEqualTo(buttonDone_->bottomAnchor(), 16),
        buttonTerms_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
    });
    ui::LayoutConstraint::activate(constraints);
    setView(root);
}

void Screen::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    // Screens shorter than 568 points get 100 points of extra room at the bottom, with or without
    // the keyboard: a height of 480 gives 100, while 568 gives 0.
    insetModifier_ = ui::Application::shared().device().screenSize.height < 568 ? 100 : 0;
    // Must be filled before updateFromInfo() runs, because the stored age is recognised by
    // comparing it with these localised texts.
    for (std::size_t i = 0; i < kAgeGroups; ++i) ageGroupDisplayText_[i] = parts().localized(kAgeGroupTexts[i]);
    gender_ = VCardGender::unknown;
    // The callbacks below are held by objects that this screen owns in turn. A strong reference in
    // them would form a cycle and keep the screen alive after it is dismissed.
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    for (auto& row : rows_) {
        UILabel::styleWith(*row.label, QVRNFontStyle(19));
        UITextField::styleWith(*row.field, QVRNFontStyle(19));
        row.field->setTintColor(ui::Color::white());
        row.field->setDelegate(weak);
        row.separator->setBackgroundColor(UIColor::qvrnWhite());
    }
    rows_[kEmail].field->setKeyboardType(ui::KeyboardType::EmailAddress);
    // With interaction off the field cannot be tapped into, so its text comes only from the sheet
    // or the stored state.
    rows_[kAge].field->setUserInteractionEnabled(false);
    UIButton::styleWith(*buttonTerms_, QVRNButtonStyle(14));
    ageButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->showAgePopup();
    });
    buttonDone_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onDoneButtonClicked();
    });
    buttonTerms_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->performSegue("opentos");
    });
    // The fields are still empty here, so this hides the checkmarks and disables Done until the
    // stored values arrive in viewIsAppearing().
    updateCheckmarksAndDoneButton();
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->clearReponders();
    });
    // Without this a recognised tap would cancel the touch in the view beneath it, and the buttons
    // inside the form could miss their taps. This way one tap both ends editing and presses the
    // button.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    keyboardObservers_ = std::make_unique<ObserverOwner>(ui::Application::shared().runtime());
    keyboardObservers_->observeNotification(ui::Application::keyboardDidShowNotification, [weak](const platform::Notification& note) {
        if (auto self = weak.lock()) self->keyboardDidShow(note);
    });
    keyboardObservers_->observeNotification(ui::Application::keyboardDidHideNotification, [weak](const platform::Notification& note) {
        if (auto self = weak.lock()) self->keyboardDidHide(note);
    });
    trackEvent("reg_start_account_creation");
}

// The content makes room for the keyboard below it, and the field being typed in comes up above
// the keyboard when it lies under it, as the platform brings its first responder into sight.
void Screen::keyboardDidShow(const platform::Notification& note) {
    // A notification without a frame changes nothing. The height is the difference of two
    // converted points, so the view's own position in the window cancels out: edges at 400 and 667
    // give 267 wherever the view lies.
    const auto frame = NSNotification::keyboardEndFrame(note);
    if (!frame || !view()) return;
    const double height = view()->convertPointFrom({frame->x, frame->maxY()}, nullptr).y - view()->convertPointFrom(frame->origin(), nullptr).y;
    // The block captures height and frame by reference, so it may run only during this call. The
    // room is added before the scroll, so the content can rest at the higher offset.
    ui::View::animate(NSNotification::keyboardAnimationDuration(note), [&] {
        auto insets = scroll_->contentInset();
        insets.bottom = height + insetModifier_;
        scroll_->setContentInset(insets);
        bringFocusedFieldAbove(frame->y);
    });
}

void Screen::textFieldDidBeginEditing(const std::shared_ptr<ui::TextField>&) {
    // Moving to the next field while the keyboard is up: no new keyboard notification comes.
    ui::Keyboard& keyboard = ui::Application::shared().keyboard();
    auto window = view() ? view()->window() : nullptr;
    // If the keyboard is not up yet, keyboardDidShow() will do the scrolling once it is. Without a
    // window there is nothing to convert the position against.
    if (!keyboard.isShown() || !window) return;
    // The keyboard's frame is taken relative to the window's origin: a top of 500 with the window
    // at 100 becomes 400, the coordinate bringFocusedFieldAbove() expects.
    const double top = keyboard.frame().y - window->frame().y;
    ui::View::animate(0.25, [&] { bringFocusedFieldAbove(top); });
}

void Screen::bringFocusedFieldAbove(double keyboardTopInWindow) {
    std::shared_ptr<ui::View> line;  // the line under the focused field
    for (const auto& row : rows_)
        if (row.field->isFirstResponder()) line = row.separator;
    if (!line) return;
    // Converting into the scroll view gives content coordinates, which already include the current
    // offset. They can be compared directly with the line's frame, as the line is a direct subview
    // of the scroll view.
    const double keyboardTop = scroll_->convertPointFrom({0, keyboardTopInWindow}, nullptr).y;
    const double overlap = line->frame().maxY() + kKeyboardMargin - keyboardTop;
    // A line ending at 400 with the keyboard's top at 380 overlaps by 400 + 8 - 380 = 28, so the
    // content moves up by 28. Zero or less means the line is already clear, and the form is left
    // where it is instead of being pulled back down.
    if (overlap > 0) scroll_->setContentOffset({scroll_->contentOffset().x, scroll_->contentOffset().y + overlap});
}

// The room goes with the keyboard, and the form comes back to its resting place.
void Screen::keyboardDidHide(const platform::Notification& note) {
    ui::View::animate(NSNotification::keyboardAnimationDuration(note), [&] {
        auto insets = scroll_->contentInset();
        // Goes back to the screen's base room, not to zero, so short screens keep their extra 100
        // points.
        insets.bottom = insetModifier_;
        scroll_->setContentInset(insets);
        auto indicators = scroll_->scrollIndicatorInsets();
        indicators.bottom = insetModifier_;
        scroll_->setScrollIndicatorInsets(indicators);
        // At rest the offset is negative by the top inset: with 64 points of bars the content's
        // top sits at -64. An offset of 0 would leave the start of the form under them.
        scroll_->setContentOffset({scroll_->contentOffset().x, -scroll_->adjustedContentInset().top});
    });
}

// The form scrolls as far as its end (the terms link and a margin under it), so that with the
// keyboard's room below it a finger can bring Done and the link above the keyboard.
void Screen::viewDidLayoutSubviews() {
    RegistrationViewController::viewDidLayoutSubviews();
    // No constraint ties the last view to the content's end, so the size is set by hand after each
    // layout pass, when the link's frame is current. A link ending at 560 gives a height of 584.
    // The width equals the visible width, which leaves nothing to scroll sideways.
    scroll_->setContentSize({scroll_->bounds().width, buttonTerms_->frame().maxY() + 24});
}

void Screen::viewIsAppearing(bool animated) {
    RegistrationViewController::viewIsAppearing(animated);
    // Runs on each appearance, so coming back from another screen restores what
    // viewWillDisappear() saved. Unsaved text in the fields is overwritten.
    updateFromInfo();
    auto insets = scroll_->contentInset();
    insets.bottom = insetModifier_;
    scroll_->setContentInset(insets);
}

void Screen::viewWillDisappear(bool animated) {
    RegistrationViewController::viewWillDisappear(animated);
    // The age is saved as its displayed text, not as an index; updateFromInfo() looks the index up
    // again from that text.
    info()->updatePersonalInfoWithFirstName(rows_[kFirst].field->text(), rows_[kLast].field->text(),
                                            rows_[kEmail].field->text(), rows_[kAge].field->text());
}

void Screen::prepareForSegue(const std::string& identifier, const std::shared_ptr<ui::ViewController>& destination) {
    // The flow state is not handed on: the screens after the profile start a fresh one.
    if (identifier == "opentos")
        if (auto terms = std::dynamic_pointer_cast<RegistrationShowTOSViewController>(destination)) terms->setType(1);
}

void Screen::updateFromInfo() {
    const auto& state = *info();
    rows_[kFirst].field->setText(state.firstName.value_or(""));
    rows_[kLast].field->setText(state.lastName.value_or(""));
    // An address that already received the code is shown locked, so the profile cannot be sent
    // with a different one. In the other case the field offers the unverified address typed
    // earlier and stays editable.
    const bool verifiedEmail = state.endpointType == VerificationEndpointType::email;
    rows_[kEmail].field->setText(verifiedEmail ? state.verificationEndpointString.value_or("") : state.unverifiedEmail.value_or(""));
    rows_[kEmail].field->setEnabled(!verifiedEmail);
    rows_[kAge].field->setText(state.ageString.value_or(""));
    // The index is derived anew so that it agrees with the text just set. A text that matches no
    // range leaves it empty, and specificAgeString() then returns none.
    ageGroup_ = ageGroupIndexOf(rows_[kAge].field->text());
    // Setting text from code does not end an editing session, so textFieldDidEndEditing() will not
    // refresh these.
    updateCheckmarksAndDoneButton();
}

std::optional<std::size_t> Screen::ageGroupIndexOf(const std::string& text) const {
    // The comparison is exact, and if two ranges were translated alike the first would win.
    for (std::size_t i = 0; i < kAgeGroups; ++i)
        if (ageGroupDisplayText_[i] == text) return i;
    return std::nullopt;
}

void Screen::updateCheckmarksAndDoneButton() {
    // A checkmark means only that the field has text; the form of the address is not examined
    // here. This runs when editing ends, a range is chosen or the form is refilled, not on each
    // keystroke, so Done becomes available once the e-mail field is left.
    for (auto& row : rows_) row.checkmark->setHidden(row.field->text().empty());
    buttonDone_->setEnabled(!rows_[kEmail].field->text().empty() && !rows_[kAge].field->text().empty());
}

void Screen::clearReponders() {
    for (auto& row : rows_)
        if (row.field->isFirstResponder()) row.field->resignFirstResponder();
}

// The return key walks first name, last name, e-mail, then the age sheet. A locked e-mail field
// cannot take focus, so from the last name the walk goes straight to the sheet.
bool Screen::textFieldShouldReturn(const std::shared_ptr<ui::TextField>& field) {
    if (field == rows_[kFirst].field) {
        rows_[kLast].field->becomeFirstResponder();
    } else if (field == rows_[kLast].field) {
        if (rows_[kEmail].field->isEnabled()) {
            rows_[kEmail].field->becomeFirstResponder();
        } else {
            field->resignFirstResponder();
            showAgePopup();
        }
    } else if (field == rows_[kEmail].field) {
        showAgePopup();
    } else {
        rows_[kFirst].field->becomeFirstResponder();
    }
    return true;
}

void Screen::textFieldDidEndEditing(const std::shared_ptr<ui::TextField>&) { updateCheckmarksAndDoneButton(); }

void Screen::showAgePopup() {
    // Ends typing first, so the keyboard is dismissed for the sheet and the text just typed is
    // counted in the checkmarks.
    clearReponders();
    std::vector<std::string> buttons(ageGroupDisplayText_.begin(), ageGroupDisplayText_.end());
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    parts().showSheet(parts().localized("Select age"), buttons, parts().localized("OK"), rows_[kAge].field, [weak](int index) {
        auto self = weak.lock();
        // The buttons are in range order, so their index is the range's index. Anything outside 0
        // to 6 keeps the earlier choice. The test is made on the signed value, because -1 cast to
        // size_t would become a huge index.
        if (!self || index < 0 || index >= static_cast<int>(kAgeGroups)) return;
        self->ageGroup_ = static_cast<std::size_t>(index);
        self->rows_[kAge].field->setText(self->ageGroupDisplayText_[self->ageGroup_.value()]);
        self->updateCheckmarksAndDoneButton();
    });
}

std::optional<std::string> Screen::specificAgeString() const {
    // By the chosen range, not by its text: a translation need not start with the number.
    if (!ageGroup_) return std::nullopt;
    // The lower bound gives the latest likely year of birth. In 2030 the range from 26 to 35
    // yields 2030 - 26 = 2004, for someone of 35 as well.
    return std::to_string(currentYear(runtime().clock.wallNow()) - kAgeGroupLowerBounds[*ageGroup_]);
}

void Screen::onDoneButtonClicked() {
    info()->fabricPrefix = "reg_regWithProfile_";
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    // The values come from the fields and not from info(), which receives them only when the
    // screen disappears. The reply handler holds the screen weakly, so a reply that arrives after
    // it is gone is dropped.
    std::make_shared<RegisterProfileOperation>(
        parts().operations, nonEmpty(rows_[kEmail].field->text()).value_or(""), rows_[kFirst].field->text(),
        rows_[kLast].field->text(), specificAgeString(), gender_, std::string(),
        [weak](const std::shared_ptr<ZRStanza>& reply) {
            if (auto self = weak.lock()) self->internalProcessStanza(reply);
        })->enqueue();
}

void Screen::internalProcessStanza(const std::shared_ptr<ZRStanza>& reply) {
    // The status may be absent. An empty optional equals neither string, so such a reply falls
    // through to the error path together with unknown statuses, and the dereference below is
    // reached only with a value.
    const auto status = statusOf(reply);
    if (status == "created") {
        performSegue("AccountCreated");
        return;
    }
    if (status == "authenticated") {
        finishRegistration(*status);
        return;
    }
    processServerErrorWithStatus(status, StreamReadyHUDStanzaOperation::lastEnqueued());
}

void RegistrationGetLocationPermissionViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    // The identifiers in this method are more than labels for accessibility: viewDidLoad() finds
    // the views by them and picks each button's action from them, so a rename must be made in both
    // places.
    root->setAccessibilityIdentifier("location");
    auto top = std::make_shared<ui::Label>();
    top->setAccessibilityIdentifier("location.top");
    top->setText("Share your location");
    auto bottom = std::make_shared<ui::Label>();
    bottom->setAccessibilityIdentifier("location.bottom");
    bottom->setText("We use it to offer you a phone number near you.");
    bottom->setNumberOfLines(0);
    auto get = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    get->setAccessibilityIdentifier("location.get");
    get->setTitle("Use My Location", ui::ControlStateNormal);
    get->setBackgroundColor(UIColor::qvrnGreen());
    auto skip = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    skip->setAccessibilityIdentifier("location.skip");
    skip->setTitle("Skip", ui::ControlStateNormal);
    auto learnMore = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    learnMore->setAccessibilityIdentifier("location.learnMore");
    learnMore->setTitle("Learn More", ui::ControlStateNormal);
    std::shared_ptr<ui::View> above;
    std::vector<ui::ConstraintRef> constraints;
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{top, bottom, get, skip, learnMore}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
        // The views form one column in list order. The first starts 92 points below the safe area,
        // each later one 24 below its predecessor.
        constraints.push_back(view->topAnchor().constraintEqualTo(above ? above->bottomAnchor() : root->safeAreaAnchor(ui::LayoutAttribute::Top),
                                                                 above ? 24 : 44 + 48));
        constraints.push_back(view->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24));
        constraints.push_back(view->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24));
        above = view;
    }
    ui::LayoutConstraint::activate(constraints);
    setView(root);
}

void RegistrationGetLocationPermissionViewController::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    navigationItem().setHidesBackButton(true);
    for (const char* name : {"location.top", "location.bottom"})
        for (const auto& view : view()->subviews())
            if (view->accessibilityIdentifier() == name) UILabel::styleWith(static_cast<ui::Label&>(*view), QVRNFontStyle(19));
    std::weak_ptr<RegistrationGetLocationPermissionViewController> weak = weakSelf<RegistrationGetLocationPermissionViewController>();
    for (const auto& view : view()->subviews()) {
        auto button = std::dynamic_pointer_cast<ui::Button>(view);
        if (!button) continue;
        const std::string name = button->accessibilityIdentifier();
        if (name != "location.get") UIButton::styleWith(*button, QVRNButtonStyle(14));
        // The name is captured by value because it ends with the loop pass. Any button that is
        // neither "location.get" nor "location.learnMore" acts as Skip, so a new button needs its
        // own branch.
        button->addAction(ui::ControlEventTouchUpInside, [weak, name](ui::Control&) {
            auto self = weak.lock();
            if (!self) return;
            if (name == "location.get")
                self->onGetLocationButtonClicked();
            else if (name == "location.learnMore")
                self->onLearnMoreButtonClicked();
            else
                self->onSkipLocationButtonClicked();
        });
    }
}

void RegistrationGetLocationPermissionViewController::onSkipLocationButtonClicked() { performSegue("getPhoneNumberWithAreaCode"); }

void RegistrationGetLocationPermissionViewController::onLearnMoreButtonClicked() { performSegue("learnMore"); }

void RegistrationGetLocationPermissionViewController::onGetLocationButtonClicked() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The callback carries no answer, so granting and refusing lead to the same segue that Skip
    // performs. If the screen has gone by the time the user answers, nothing is opened.
    parts().requestLocationPermission([weak] {
        if (auto self = weak.lock()) self->performSegue("getPhoneNumberWithAreaCode");
    });
}

}  // namespace qv
