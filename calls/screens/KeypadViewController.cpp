/*
 * Runs a dial pad screen that builds a typed number in text_ and lets the user call it, message
 * it, or add it to a contact. Input from keys, long presses, redial and paste changes text_ and
 * then goes through formatText, which redraws the number, looks for a stored contact name, and
 * failing that asks for a name through resolvePhone. Outside work goes through the callbacks in
 * links_, most of them optional and tested before use. loadView must build the views before
 * viewDidLoad attaches gestures to them, and callbacks hold the controller weakly.
 */
#include "calls/screens/KeypadViewController.h"

#include <algorithm>
#include <cmath>

#include "calls/screens/DialKey.h"

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "foundation/views/PYXMenuHelper.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {
constexpr double kLongPressSeconds = 0.4;
constexpr const char* kContactsUpdated = "ContactsUpdated";
}  // namespace

KeypadViewController::KeypadViewController(Links links) : links_(std::move(links)) {
    // These two lookups get a default because pastedNumber calls them without testing them first.
    // The other callbacks in links_ are tested where they are used, so they may stay empty.
    if (!links_.firstSpecialPhoneNumber) {
        links_.firstSpecialPhoneNumber = [](const std::string& text) { return CUtilPhoneNumberFormatter::firstSpecialPhoneNumberInString(text); };
    }
    if (!links_.firstPhoneNumber) {
        links_.firstPhoneNumber = [](const std::string& text) {
            return CUtilPhoneNumberFormatter::sharedFormatter().firstPhoneNumberInString(text);
        };
    }
}

// The typed number comes back on the next load, for a while.
KeypadViewController::~KeypadViewController() {
    // An empty text_ is handed over too, for instance after onCall has cleaned the top area, so a
    // number that was already dialled does not come back as typed text.
    if (links_.setPreviouslyEnteredNumber) links_.setPreviouslyEnteredNumber(text_);
}

namespace {
// A key's side and the gaps between rows and columns where the screen has room; on a shorter
// one the keys, gaps and the bottom row shrink together, never below a finger's size.
constexpr double kKeySide = 72;
constexpr double kMinKeySide = 44;
constexpr double kRowSpacing = 16;
constexpr double kColumnSpacing = 24;
// Taken off the free height in fitKeys, so the top row does not touch the message button.
constexpr double kGapAboveKeys = 8;
// Four rows of digits plus the bottom row. fitKeys divides the height by this, so it must change
// together with the rows that loadView builds.
constexpr int kRows = 5;
}  // namespace

// Builds a round key outside the digit grid and records it in keys_, so that fitKeys resizes it
// with the digits. loadView uses it for the call key.
std::shared_ptr<ui::Button> KeypadViewController::makeKey(const std::string& title, const std::string& identifier) {
    auto key = std::make_shared<ui::Button>();
    key->setTitle(title, ui::ControlStateNormal);
    key->setTitleColor(UIColor::qvrnBlack(), ui::ControlStateNormal);
    key->setAccessibilityIdentifier(identifier);
    key->setBackgroundColor(UIColor::qvrnLightGray());
    key->setTranslatesAutoresizingMaskIntoConstraints(false);
    DialKey sized{key, key->widthAnchor().constraintEqualToConstant(kKeySide)};
    // The height follows the width, so one constant sets the size of the whole key and it stays
    // square when that constant changes.
    ui::LayoutConstraint::activate({sized.width, key->heightAnchor().constraintEqualTo(key->widthAnchor())});
    sized.resize(kKeySide);
    keys_.push_back(sized);
    return key;
}

// Builds the view tree in code and fills the lists fitKeys works from: keys_ for the keys,
// sideWidths_ for the two side buttons and rows_ for the column gaps. A new key or row has to be
// put in the matching list, or it keeps its full size on a short screen.
void KeypadViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    root->setBackgroundColor(ui::Color::systemBackground());
    labelPhoneNumbeer_ = std::make_shared<ui::Label>();
    labelPhoneNumbeer_->setAccessibilityIdentifier("keypad.number");
    labelName_ = std::make_shared<ui::Label>();
    labelName_->setAccessibilityIdentifier("keypad.name");
    for (const auto& label : {labelPhoneNumbeer_, labelName_}) {
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    auto keys = std::make_shared<ui::StackView>();
    keyRows_ = keys;
    keys->setAxis(ui::StackView::Axis::Vertical);
    keys->setSpacing(kRowSpacing);
    keys->setAlignment(ui::StackView::Alignment::Center);
    keys->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The buttons belong to the view, which belongs to the controller, so a strong capture in
    // their actions would keep the controller alive through itself. shared_from_this needs the
    // controller to be owned by a shared_ptr already when the view loads.
    std::weak_ptr<KeypadViewController> weak = std::static_pointer_cast<KeypadViewController>(shared_from_this());
    const char* rows[4][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"*", "0", "#"}};
    for (auto& line : rows) {
        auto row = std::make_shared<ui::StackView>();
        row->setAxis(ui::StackView::Axis::Horizontal);
        row->setSpacing(kColumnSpacing);
        rows_.push_back(row);
        for (const char* title : line) {
            const std::string text = title;
            auto made = DialKey::make(text, "keypad.key." + text, DialKey::onLight(), kKeySide);
            keys_.push_back(made);
            auto key = made.button;
            // The action passes on just the tag, and onKey turns it back into a character through
            // DialKey::characterOf.
            key->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
                if (auto self = weak.lock()) self->onKey(sender.tag());
            });
            // Kept for viewDidLoad, which gives this key the long press that types "+".
            if (text == "0") buttonZero_ = key;
            row->addArrangedSubview(key);
        }
        keys->addArrangedSubview(row);
    }
    // The bottom row: add to contacts, call, delete; the message key beside the number.
    buttonAdd_ = std::make_shared<ui::Button>();
    buttonAdd_->setTitle(StringTable::main().localizedString("Add"), ui::ControlStateNormal);
    buttonAdd_->setAccessibilityIdentifier("keypad.add");
    auto call = makeKey("", "keypad.call");
    call->setBackgroundColor(UIColor::qvrnGreen());
    if (auto image = ui::Picture::named("ic_call_accept")) {
        // The handset alone; a finger or a screen reader still finds the key as "Call".
        call->setImage(image, ui::ControlStateNormal);
        call->setAccessibilityLabel(StringTable::main().localizedString("Call"));
    } else {
        call->setTitle(StringTable::main().localizedString("Call"), ui::ControlStateNormal);
        call->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    }
    buttonDelete_ = std::make_shared<ui::Button>();
    buttonDelete_->setTitle("⌫", ui::ControlStateNormal);
    buttonDelete_->setAccessibilityIdentifier("keypad.delete");
    auto message = std::make_shared<ui::Button>();
    buttonMessage_ = message;
    message->setTitle(StringTable::main().localizedString("Message"), ui::ControlStateNormal);
    message->setAccessibilityIdentifier("keypad.message");
    for (const auto& button : {buttonAdd_, buttonDelete_, message}) {
        button->setTitleColor(UIColor::qvrnBlue(), ui::ControlStateNormal);
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The message button gets this fixed width as well, but as it stands outside the key grid
        // its constraint is not kept and it does not shrink with the keys.
        auto width = button->widthAnchor().constraintEqualToConstant(kKeySide);
        width->setActive(true);
        // "Add" and delete stand in the columns of the keys above them.
        if (button != message) sideWidths_.push_back(width);
    }
    auto bottom = std::make_shared<ui::StackView>();
    // The bottom row joins the four digit rows here, so its gaps shrink by the same amount and its
    // buttons stay in line with the columns above.
    rows_.push_back(bottom);
    bottom->setAxis(ui::StackView::Axis::Horizontal);
    bottom->setSpacing(kColumnSpacing);
    bottom->setAlignment(ui::StackView::Alignment::Center);
    bottom->addArrangedSubview(buttonAdd_);
    bottom->addArrangedSubview(call);
    bottom->addArrangedSubview(buttonDelete_);
    keys->addArrangedSubview(bottom);
    root->addSubview(labelPhoneNumbeer_);
    root->addSubview(labelName_);
    root->addSubview(message);
    root->addSubview(keys);
    // The key stack is pinned at its bottom and has no top constraint, so its height comes from
    // its content and it grows upwards. Nothing here keeps it clear of the message button; fitKeys
    // does that by choosing the key size.
    ui::LayoutConstraint::activate({
        labelPhoneNumbeer_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), 40),
        labelPhoneNumbeer_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        labelPhoneNumbeer_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        labelName_->topAnchor().constraintEqualTo(labelPhoneNumbeer_->bottomAnchor(), 8),
        labelName_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        labelName_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        message->topAnchor().constraintEqualTo(labelName_->bottomAnchor(), 8),
        message->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        keys->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        keys->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom), -24),
    });
    call->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onCall();
    });
    message->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onMessage();
    });
    buttonAdd_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto self = weak.lock()) self->onButtonAddClicked(std::static_pointer_cast<ui::View>(sender.shared_from_this()));
    });
    buttonDelete_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onDelete();
    });
    setView(root);
}

// The frames that fitKeys measures are known only after a layout pass, so the fitting is done here
// and not in loadView.
void KeypadViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    fitKeys();
}

// The five rows take the height between "Message" and the keys' bottom edge: keys and gaps keep
// their proportions and the keys stay round.
void KeypadViewController::fitKeys() {
    if (!keyRows_ || !buttonMessage_) return;
    // Both frames are in the root view's coordinates, as the two views are siblings. The stack's
    // bottom edge is pinned, so this height does not depend on the current key size and the result
    // settles instead of chasing itself.
    const double room = keyRows_->frame().maxY() - buttonMessage_->frame().maxY() - kGapAboveKeys;
    // The height of the whole pad measured in key sides: 5 + 4 * 16 / 72, about 5.89, which counts
    // the four gaps as fractions of a key.
    const double perSide = kRows + (kRows - 1) * kRowSpacing / kKeySide;
    // With 350 points of room, 350 / 5.89 gives 59 after rounding down. With 430 it gives 73,
    // which is cut to 72, and with 200 it gives 33, which is raised to 44.
    const double side = std::clamp(std::floor(room / perSide), kMinKeySide, kKeySide);
    // Ends the cycle: the setNeedsLayout below brings another layout pass and so another call,
    // which finds the same side and stops here.
    if (side == keySide_) return;
    keySide_ = side;
    const double scale = side / kKeySide;
    for (const auto& key : keys_) key.resize(side);
    for (const auto& width : sideWidths_) width->setConstant(side);
    // Rounding down keeps the sum within the room. For a side of 59 the row gap is 13, and 5 * 59
    // + 4 * 13 = 347 fits into 350; the column gap becomes 19.
    keyRows_->setSpacing(std::floor(kRowSpacing * scale));
    for (const auto& row : rows_) row->setSpacing(std::floor(kColumnSpacing * scale));
    view()->setNeedsLayout();
}

void KeypadViewController::viewDidLoad() {
    std::weak_ptr<KeypadViewController> weak = std::static_pointer_cast<KeypadViewController>(shared_from_this());
    // Ties a long press on a view to a member function. The method runs when the finger lifts,
    // while the light haptic, if asked for, comes as soon as the press is recognised, to tell the
    // user that it has taken hold.
    auto longPress = [weak](void (KeypadViewController::*method)(), const std::shared_ptr<ui::View>& view, bool onBegin) {
        auto recognizer = std::make_shared<ui::LongPressGestureRecognizer>([weak, method, onBegin](ui::GestureRecognizer& g) {
            auto self = weak.lock();
            if (!self) return;
            if (g.state() == ui::GestureRecognizer::State::Began && onBegin) ui::Application::shared().playHaptic("impact.light");
            if (g.state() == ui::GestureRecognizer::State::Ended) (self.get()->*method)();
        });
        recognizer->setMinimumPressDuration(kLongPressSeconds);
        view->addGestureRecognizer(recognizer);
    };
    longPress(&KeypadViewController::onLongPressDelete, buttonDelete_, true);
    longPress(&KeypadViewController::onLongPressZero, buttonZero_, false);
    // The number area's press shows the edit menu where the finger was.
    auto numberPress = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        auto self = weak.lock();
        if (!self || g.state() != ui::GestureRecognizer::State::Ended) return;
        self->showEditMenu(g.locationIn(self->labelPhoneNumbeer_.get()));
    });
    numberPress->setMinimumPressDuration(kLongPressSeconds);
    labelPhoneNumbeer_->addGestureRecognizer(numberPress);
    // The style numbers 2 and 17 are passed again to heightForStyle below, so a label's style and
    // its reserved height must be changed together.
    UILabel::styleWith(*labelPhoneNumbeer_, 2);
    UILabel::styleWith(*labelName_, 17);
    // The number area keeps a line's height while nothing is typed, so it can still be pressed
    // for the edit menu's Paste.
    labelPhoneNumbeer_->heightAnchor().constraintGreaterThanOrEqualToConstant(UILabel::heightForStyle(2))->setActive(true);
    // The name's line is kept too, so the keys keep their size and place when a name comes.
    labelName_->heightAnchor().constraintGreaterThanOrEqualToConstant(UILabel::heightForStyle(17))->setActive(true);
    // Both buttons start hidden because there is no number yet. If one is restored below,
    // formatText calls checkTopViewState and shows them as needed.
    buttonDelete_->setHidden(true);
    buttonAdd_->setHidden(true);
    labelPhoneNumbeer_->setText(std::string());
    labelName_->setText(std::string());
    labelPhoneNumbeer_->setUserInteractionEnabled(true);
    text_.clear();
    // A number typed a moment ago comes back, formatted before guesses are kept.
    if (links_.previouslyEnteredNumber) {
        if (auto previous = links_.previouslyEnteredNumber()) {
            text_ = *previous;
            formatText();
        }
    }
    nameGuesses_.clear();
    isFormatLocalized_ = true;
    setTitle(StringTable::main().localizedString("Keypad"));
    contactsObserver_ = ui::Application::shared().runtime().notificationCenter.addObserver(kContactsUpdated, nullptr,
                                                                                           [weak](const platform::Notification&) {
                                                                                               auto self = weak.lock();
                                                                                               if (!self) return;
                                                                                               // Changed contacts may make earlier guesses stale,
                                                                                               // so they are dropped, and formatText then looks up
                                                                                               // the stored name afresh and may ask for a new
                                                                                               // guess.
                                                                                               self->nameGuesses_.clear();
                                                                                               self->formatText();
                                                                                           });
}

void KeypadViewController::onKey(int tag) {
    const std::string character = DialKey::characterOf(tag);
    // A tag that stands for no character is ignored before any tone or haptic is played.
    if (character.empty()) return;
    text_ += character;
    if (links_.playKeyTone) links_.playKeyTone(tag);
    ui::Application::shared().playHaptic("impact.medium");
    formatText();
}

// Appends "+" at the end, wherever that is. Only a leading "+" turns localized formatting off: an
// empty field becomes "+" and is no longer localized, while "12" becomes "12+" and still is.
void KeypadViewController::onLongPressZero() {
    text_ += "+";
    isFormatLocalized_ = text_.empty() || text_[0] != '+';
    formatText();
    if (links_.playKeyTone) links_.playKeyTone(0);
}

void KeypadViewController::onDelete() {
    if (!text_.empty()) text_.pop_back();
    // Worked out again after the removal, since deleting a lone "+" leaves an empty text, for
    // which localized formatting is on again.
    isFormatLocalized_ = text_.empty() || text_[0] != '+';
    formatText();
    ui::Application::shared().playHaptic("impact.light");
}

void KeypadViewController::onLongPressDelete() {
    ui::Application::shared().playHaptic("impact.heavy");
    text_.clear();
    formatText();
}

// Brings the labels and buttons in line with text_, and is to be called after text_ changes. A
// stored contact's name wins and ends the work early; otherwise a lookup may be started and the
// best guess so far is shown.
void KeypadViewController::formatText() {
    // Reset first, because one more or one less digit may mean the number is no longer the
    // contact's. Without this the add button would stay hidden and pickBestName would do nothing.
    dialingAContact_ = false;
    if (!isViewLoaded()) return;
    labelPhoneNumbeer_->setText(links_.format ? links_.format(text_, isFormatLocalized_) : text_);
    if (!text_.empty()) {
        if (auto name = links_.storedContactName ? links_.storedContactName(text_) : std::nullopt) {
            labelName_->setText(*name);
            dialingAContact_ = true;
            checkTopViewState();
            return;
        }
        // A new lookup is started only when no guess covers the text yet. The normalized form
        // serves just to judge the length; resolvePhone asks with the text as typed.
        if (!KeypadRules::anyCovers(nameGuesses_, text_)) {
            const std::string normalized = links_.normalize ? links_.normalize(text_) : text_;
            if (KeypadRules::longEnoughToResolve(normalized)) resolvePhone();
        }
    }
    checkTopViewState();
    pickBestName();
}

// With no text both buttons are hidden. With a number that belongs to a stored contact only delete
// is shown, as there is nothing to add, and with another number both are.
void KeypadViewController::checkTopViewState() {
    buttonDelete_->setHidden(text_.empty());
    buttonAdd_->setHidden(text_.empty() || dialingAContact_);
}

void KeypadViewController::resolvePhone() {
    if (!links_.resolvePhone) return;
    std::weak_ptr<KeypadViewController> weak = std::static_pointer_cast<KeypadViewController>(shared_from_this());
    // The text is copied because the user may type on before the answer comes. The guess is filed
    // under the number that was asked about, and pickBestName then chooses for the number present
    // at that time.
    const std::string asked = text_;
    links_.resolvePhone(asked, [weak, asked](std::optional<std::string> answer) {
        auto self = weak.lock();
        if (!self) return;
        if (answer) KeypadRules::addNameGuess(self->nameGuesses_, NameGuess{*answer, asked, false});
        self->pickBestName();
    });
}

void KeypadViewController::pickBestName() {
    // A late answer must not overwrite the name of a stored contact that formatText has already
    // put in the label.
    if (dialingAContact_ || !isViewLoaded()) return;
    labelName_->setText(KeypadRules::pickBestName(nameGuesses_, text_));
}

// Empties number, name and guesses directly, without going through formatText, so no lookup or
// formatting is run.
void KeypadViewController::cleanTopArea() {
    text_.clear();
    labelPhoneNumbeer_->setText(std::string());
    labelName_->setText(std::string());
    nameGuesses_.clear();
    dialingAContact_ = false;
    checkTopViewState();
}

// With an empty field this only brings back the last dialled number, so a second press is needed
// to call it. Otherwise the number is normalized, remembered and called, and the top area is
// emptied.
void KeypadViewController::onCall() {
    if (text_.empty()) {
        // Redial: the last number comes back, nothing is dialled.
        const std::string previous = links_.previouslyDialedNumber ? links_.previouslyDialedNumber() : std::string();
        if (previous.empty()) return;
        text_ = previous;
        isFormatLocalized_ = true;
        formatText();
        return;
    }
    // A missing callback counts as not signed in. The typed number is left in place, so the user
    // can press call again later.
    if (!links_.isSignedIn || !links_.isSignedIn()) {
        if (links_.showConnectingAlert) links_.showConnectingAlert();
        return;
    }
    text_ = links_.normalize ? links_.normalize(text_) : text_;
    // Remembered before the endpoint is looked up, so redial offers the number, in its normalized
    // form, even if no endpoint is found and no call screen opens.
    if (links_.setPreviouslyDialedNumber) links_.setPreviouslyDialedNumber(text_);
    if (auto endpoint = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(text_) : nullptr) {
        ui::Application::shared().playHaptic("impact.heavy");
        if (links_.showCallScreen) links_.showCallScreen(endpoint);
    }
    cleanTopArea();
}

// Opens a chat with the typed number. Unlike onCall it does not ask for a sign-in, and it leaves
// text_ in place in its normalized form.
void KeypadViewController::onMessage() {
    if (text_.empty()) {
        if (links_.logEvent) links_.logEvent("dialer_sms_tapped", "empty");
        return;
    }
    text_ = links_.normalize ? links_.normalize(text_) : text_;
    if (auto endpoint = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(text_) : nullptr) {
        ui::Application::shared().playHaptic("impact.medium");
        if (links_.openChat) links_.openChat(endpoint);
    }
    if (links_.logEvent) links_.logEvent("dialer_sms_tapped", "message_started");
}

void KeypadViewController::onButtonAddClicked(const std::shared_ptr<ui::View>& sender) {
    // A missing callback counts as contacts not being ready, and then the alert callback is tried
    // instead of the sheet.
    if (!links_.contactsReady || !links_.contactsReady()) {
        if (links_.showContactsAlert) links_.showContactsAlert();
        return;
    }
    auto queue = links_.presentation.lock();
    if (!sender || !queue) return;
    auto sheet = std::make_shared<ui::AlertController>(std::nullopt, std::nullopt, ui::AlertController::Style::ActionSheet);
    // Where the sheet is shown as a popover it needs a place to point at, which is the pressed
    // button.
    if (auto* popover = sheet->popoverPresentationController()) {
        popover->sourceView = sender;
        popover->sourceRect = sender->bounds();
    }
    std::weak_ptr<KeypadViewController> weak = std::static_pointer_cast<KeypadViewController>(shared_from_this());
    // The sheet owns its actions and they hold this pointer, so a strong one would keep the sheet
    // alive through itself.
    std::weak_ptr<ui::ViewController> weakSheet = sheet;
    // A tapped sheet dismisses itself: the queue hears of it, so what waits behind it is shown.
    auto released = [weakSheet, presentation = links_.presentation] {
        auto gone = weakSheet.lock();
        auto presenter = presentation.lock();
        if (gone && presenter) presenter->notifyAboutDismissal(gone);
    };
    sheet->addAction({StringTable::main().localizedString("Add new contact"), ui::AlertController::Action::Style::Default, [weak, released] {
                          // Runs before the check on the controller, so the queue is told of the
                          // dismissal even if the keypad is already gone.
                          released();
                          auto self = weak.lock();
                          if (!self) return;
                          if (auto stack = self->navigationController()) stack->setNavigationBarHidden(false, true);
                          if (self->links_.newContact) self->links_.newContact(self->text_);
                      }});
    sheet->addAction({StringTable::main().localizedString("Add to existing contact"), ui::AlertController::Action::Style::Default,
                      [weak, released] {
                          released();
                          // The contact picker is given the same presentation queue as the sheet,
                          // so it is opened on a later turn of the main queue, after this tap has
                          // been handled.
                          ui::Application::shared().runtime().mainQueue.async([weak] {
                              if (auto self = weak.lock()) self->addToExistingContact();
                          });
                      }});
    sheet->addAction({QVRNStrings::shared().cancelButtonTitle(), ui::AlertController::Action::Style::Cancel, released});
    queue->showAgnosticModalViewController(sheet, 1);
}

void KeypadViewController::addToExistingContact() {
    std::weak_ptr<KeypadViewController> weak = std::static_pointer_cast<KeypadViewController>(shared_from_this());
    SelectSingleContactViewController::selectContactWith(links_.presentation, links_.contactModel, [weak](std::shared_ptr<NMContact> chosen) {
        auto self = weak.lock();
        if (!self || !chosen) return;
        // The number is read when the contact is chosen, not when the picker opens. If no endpoint
        // can be made from it, the contact's update is skipped.
        if (!NMEndpoint::initWithNumberString(self->text_, NMEndpointLabelType::NMEndpointLabelTypeMobile, chosen)) return;
        chosen->updateFrom(std::nullopt);
    });
}

// Searches the pasteboard text for both a special and an ordinary phone number and lets
// KeypadRules::pasteChoice decide between them. The menu check and paste both use it, so Paste is
// offered on the same rule by which it later acts.
std::optional<std::string> KeypadViewController::pastedNumber() const {
    const auto& pasted = ui::Application::shared().pasteboard().string();
    if (!pasted) return std::nullopt;
    return KeypadRules::pasteChoice(links_.firstSpecialPhoneNumber(*pasted), links_.firstPhoneNumber(*pasted));
}

bool KeypadViewController::canPerformAction(EditAction action) const {
    switch (action) {
    case EditAction::copy: return !text_.empty();
    case EditAction::paste: return pastedNumber().has_value();
    }
    return false;
}

std::optional<bool> KeypadViewController::canPerformAction(const std::string& action) const {
    // Only copy and paste: every other edit action is refused here, not passed on.
    if (action == ui::EditAction::copy) return canPerformAction(EditAction::copy);
    if (action == ui::EditAction::paste) return canPerformAction(EditAction::paste);
    return false;
}

// Returns true once the action is recognised, even if copy finds nothing to copy, and false for
// names the keypad does not handle.
bool KeypadViewController::performAction(const std::string& action) {
    if (action == ui::EditAction::copy) copy();
    else if (action == ui::EditAction::paste) paste();
    else return false;
    return true;
}

void KeypadViewController::showEditMenu(ui::Point location) {
    if (!isViewLoaded()) return;
    // The keypad takes focus so that the menu's copy and paste are asked of it and reach it.
    becomeFirstResponder();
    // The location must be in the label's own coordinates, as the number's long press supplies it,
    // because the label is the view passed along with it.
    PYXMenuHelper::sharedInstance().showMenuWithItems({}, location, labelPhoneNumbeer_);
}

void KeypadViewController::copy() {
    if (text_.empty()) return;
    // Formats with the localized flag off whatever the label shows, so the copied text can differ
    // from the one on screen.
    ui::Application::shared().pasteboard().setString(links_.format ? links_.format(text_, false) : text_);
}

void KeypadViewController::paste() {
    // Replaces the typed number instead of adding to it. The pasteboard is read again here, and if
    // it no longer holds a number the field ends up empty.
    text_ = pastedNumber().value_or(std::string());
    formatText();
}

}  // namespace qv
