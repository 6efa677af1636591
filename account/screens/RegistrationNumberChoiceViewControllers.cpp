/*
 * Runs the choice of a phone number: one screen offers the suggested number and grabs it, the
 * other lists numbers for a typed area code. Both work on the shared `info()`: the pick screen
 * writes `selectedNewNumber` and pops itself, and the accept screen reads that field again when it
 * reappears. Requests are operations whose reply callbacks hold the screen weakly, so a late reply
 * to a screen that is gone does nothing. A grab needs an acknowledged 911 disclaimer, whose time
 * is stored in the info before the request is built.
 */
#include "account/screens/RegistrationNumberChoiceViewControllers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <cstdio>
#include <cstdlib>

#include "account/screens/RegistrationShowTOSViewController.h"
#include "foundation/DateExtensions.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Picture.h"

namespace qv {

namespace ui = platform::ui;
using Accept = RegistrationAcceptQvrnNumberViewController;
using Pick = RegistrationPickNewQvrnNumberViewController;

namespace {

// Zero lines means no limit, so long texts wrap instead of being cut off.
std::shared_ptr<ui::Label> label(const std::string& identifier, const std::string& text) {
    auto made = std::make_shared<ui::Label>();
    made->setAccessibilityIdentifier(identifier);
    made->setText(text);
    made->setNumberOfLines(0);
    made->setTextAlignment(ui::TextAlignment::Center);
    return made;
}

std::shared_ptr<ui::Button> button(const std::string& identifier, const std::string& title) {
    auto made = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    made->setAccessibilityIdentifier(identifier);
    made->setTitle(title, ui::ControlStateNormal);
    return made;
}

// Lays `views` out one under another across the screen, from below the navigation bar.
void stack(ui::View& root, const std::vector<std::shared_ptr<ui::View>>& views) {
    // Collected first and activated together at the end, when the views are all in `root`; a
    // constraint between two views needs them in the same hierarchy.
    std::vector<ui::ConstraintRef> constraints;
    std::shared_ptr<ui::View> above;
    for (const auto& view : views) {
        // Without this the view's autoresizing mask would add constraints of its own that conflict
        // with the ones made here.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root.addSubview(view);
        // The first view starts 44 + 32 = 76 points below the top of the safe area; a later one
        // starts 20 points below the view before it.
        constraints.push_back(view->topAnchor().constraintEqualTo(
            above ? above->bottomAnchor() : root.safeAreaAnchor(ui::LayoutAttribute::Top), above ? 20 : 44 + 32));
        constraints.push_back(view->leadingAnchor().constraintEqualTo(root.leadingAnchor(), 24));
        // Together with the leading margin this leaves the screen width less 48 points: 342 on a
        // screen 390 wide. Nothing here pins the last view's bottom, so a caller that needs that
        // adds it.
        constraints.push_back(view->trailingAnchor().constraintEqualTo(root.trailingAnchor(), -24));
        above = view;
    }
    ui::LayoutConstraint::activate(constraints);
}

}  // namespace

// Builds the views in their waiting state: the number is empty and the retry button is hidden
// until a request fails. The reply handlers later change these same views and don't rebuild them.
void Accept::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setAccessibilityIdentifier("accept");
    labelTop_ = label("accept.top", "Your new Vormelian number:");
    phoneNumber_ = label("accept.number", "");
    labelBottom_ = label("accept.bottom", "You can choose a different number in any U.S. area code.");
    buttonGetNumber_ = button("accept.get", "Get This Number");
    buttonGetNumber_->setBackgroundColor(UIColor::qvrnGreen());
    buttonChooseDifferentNumber_ = button("accept.choose", "Choose a Different Number");
    buttonRetryGetNumber_ = button("accept.retry", "");
    buttonRetryGetNumber_->setImage(ui::Picture::systemNamed("arrow.clockwise"), ui::ControlStateNormal);
    buttonRetryGetNumber_->setHidden(true);
    buttonTerms_ = button("accept.terms", "Terms of Use");
    // The order of this list is the order on the screen from top to bottom.
    stack(*root, {labelTop_, phoneNumber_, buttonRetryGetNumber_, labelBottom_, buttonGetNumber_, buttonChooseDifferentNumber_, buttonTerms_});
    buttonGetNumber_->heightAnchor().constraintEqualToConstant(48)->setActive(true);
    setView(root);
}

void Accept::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    UILabel::styleWith(*labelTop_, QVRNFontStyle(10));
    UILabel::styleWith(*labelBottom_, QVRNFontStyle(19));
    UILabel::styleWith(*phoneNumber_, QVRNFontStyle(3));
    UIButton::styleWith(*buttonChooseDifferentNumber_, QVRNButtonStyle(14));
    UIButton::styleWith(*buttonTerms_, QVRNButtonStyle(14));
    // Stays off until there is a number to take; a reply or viewDidAppear turns it on through
    // updateButtons.
    buttonGetNumber_->setEnabled(false);
    // A user who comes here with a flow already set, such as a sign-up, keeps it and logs no start
    // event. Just an unknown flow is turned into a new-number one.
    if (info()->flow == RegistrationFlowType::unknown) {
        info()->flow = RegistrationFlowType::newNumber;
        trackEvent("reg_get_number_started");
    }
    navigationItem().setHidesBackButton(true);
    // The buttons keep these actions and the screen keeps the buttons, so a strong pointer in an
    // action would form a cycle and the screen would never be freed.
    std::weak_ptr<Accept> weak = weakSelf<Accept>();
    buttonGetNumber_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onGetNumberClicked();
    });
    buttonChooseDifferentNumber_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->performSegue("SelectPhoneNumberSegue");
    });
    buttonTerms_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->performSegue("opentos");
    });
    buttonRetryGetNumber_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onRetryButtonTapped();
    });
}

// Runs again on the way back from the pick screen, which is how a number chosen there reaches the
// label. With no selection the label is cleared.
void Accept::viewWillAppear(bool animated) {
    RegistrationViewController::viewWillAppear(animated);
    updateSuggestedPhoneString(info()->selectedNewNumber);
    // updateSuggestedPhoneString may just have enabled this button. Both buttons stay off during
    // the transition, and viewDidAppear sets them again from the proposed numbers.
    buttonGetNumber_->setEnabled(false);
    buttonChooseDifferentNumber_->setEnabled(false);
}

void Accept::viewDidAppear(bool animated) {
    RegistrationViewController::viewDidAppear(animated);
    updateButtons();
    // One automatic request per screen object: coming back from the terms or the pick screen
    // doesn't ask again. Further requests come from the retry button.
    if (didRequestNumber_) return;
    didRequestNumber_ = true;
    requestAvailableNumbers();
}

// The terms screen must be given its type before it is shown. A destination of another class is
// left as it is.
void Accept::prepareForSegue(const std::string& identifier, const std::shared_ptr<ui::ViewController>& destination) {
    RegistrationViewController::prepareForSegue(identifier, destination);
    if (identifier == "opentos")
        if (auto terms = std::dynamic_pointer_cast<RegistrationShowTOSViewController>(destination)) terms->setType(0);
}

void Accept::onRetryButtonTapped() {
    // Hidden while the request is out, so it can't be tapped twice; a failed reply shows it again.
    buttonRetryGetNumber_->setHidden(true);
    requestAvailableNumbers();
}

void Accept::requestAvailableNumbers() {
    // Numbers already proposed are kept and no request is sent. A missing list and an empty one
    // both count as having none.
    if (info()->proposedPhoneNumbers && !info()->proposedPhoneNumbers->empty()) return;
    info()->fabricPrefix = "reg_getnumbers_";
    std::weak_ptr<Accept> weak = weakSelf<Accept>();
    // With no area code selected this goes out as a plain "get-numbers"; otherwise the selected
    // code is passed along.
    std::make_shared<RequestAvailableNumbersOperation>(parts().operations, info()->selectedAreaCode,
                                                       [weak](const std::shared_ptr<ZRStanza>& reply) {
                                                           if (auto self = weak.lock()) self->processRequestAvailableNumberStanza(reply);
                                                       })
        ->enqueue();
}

void Accept::processRequestAvailableNumberStanza(const std::shared_ptr<ZRStanza>& reply) {
    const auto status = statusOf(reply);
    if (status == "ok") {
        // Undoes what an earlier failed reply did to these views, which matters after a retry.
        labelBottom_->setHidden(false);
        buttonChooseDifferentNumber_->setHidden(false);
        buttonRetryGetNumber_->setHidden(true);
        // An "ok" reply without "phones" leaves the shown number and the proposed list as they
        // were.
        if (auto phones = reply->childByName("phones")) processPhonesStanza(*phones);
    } else {
        phoneNumber_->setText("Not Available");
        labelBottom_->setHidden(true);
        buttonChooseDifferentNumber_->setHidden(true);
        buttonRetryGetNumber_->setHidden(false);
        processServerErrorWithStatus(status, StreamReadyHUDStanzaOperation::lastEnqueued());
    }
    // Runs after both outcomes, because the button states follow from the proposed list. After a
    // first request that failed, the list is still missing and both buttons end up disabled.
    updateButtons();
}

// Collects the children's texts in the service's order and remembers the flagged one. With 0177,
// 0100 (suggested) and 0111, three numbers are stored and the one ending in 0100 is shown. If
// several are flagged, the last one wins.
void Accept::processPhonesStanza(const ZRStanza& phones) {
    std::vector<std::string> numbers;
    std::optional<std::string> suggested;
    for (const auto& child : phones.children()) {
        // A child without text still takes a place in the list, as an empty string.
        const std::string text = child->text().value_or("");
        numbers.push_back(text);
        if (const auto* flag = child->attributes().find("suggested"); flag && *flag == "true") suggested = text;
    }
    // Without a flagged child this passes an empty optional, which clears the label and the
    // selection.
    updateSuggestedPhoneString(suggested);
    info()->proposedPhoneNumbers = std::move(numbers);
}

// Keeps the label, the grab button and `selectedNewNumber` in step. A missing number and an empty
// string are treated alike: both clear the selection.
void Accept::updateSuggestedPhoneString(const std::optional<std::string>& number) {
    if (number && !number->empty()) {
        phoneNumber_->setText(parts().formatNumber(*number, true));
        buttonGetNumber_->setEnabled(true);
        // When viewWillAppear calls this, `number` refers to this very field, so the assignment is
        // to itself. For the same reason the reset in the other branch comes after the last read
        // of `number`.
        info()->selectedNewNumber = number;
    } else {
        phoneNumber_->setText("");
        buttonGetNumber_->setEnabled(false);
        info()->selectedNewNumber.reset();
    }
}

// Derives both buttons from the size of the proposed list, with a missing list counted as zero. It
// overrides the enabled state set by updateSuggestedPhoneString, so it has to run after that
// method.
void Accept::updateButtons() {
    const std::size_t count = info()->proposedPhoneNumbers ? info()->proposedPhoneNumbers->size() : 0;
    buttonChooseDifferentNumber_->setEnabled(count > 0);
    buttonChooseDifferentNumber_->setAlpha(count > 0 ? 1.0 : 0.5);
    buttonGetNumber_->setEnabled(count > 0);
}

void Accept::onGetNumberClicked() {
    // Logged per tap, before the disclaimer is checked, so a tap that only brings up the alert is
    // counted too.
    trackEvent("number_grabbed");
    // Once acknowledged, the disclaimer is not shown again for this registration, even if the grab
    // failed.
    if (info()->accepted911DisclaimerTimestamp) {
        sendGrabNumberRequest();
        return;
    }
    if (!parts().alerts) return;
    std::weak_ptr<Accept> weak = weakSelf<Accept>();
    // Index 0 is "More Info"; "OK" arrives as a nonzero index.
    parts().alerts->showAlertWithTitle(
        "911 Disclaimer", "By clicking OK, you acknowledge Vormelian does not support making 911 calls.", {"More Info"},
        std::string("OK"), 1, [weak](int index, bool) {
            auto self = weak.lock();
            if (!self) return;
            // Stored for either button and before sending, because sendGrabNumberRequest returns
            // at once without it.
            self->info()->accepted911DisclaimerTimestamp = self->runtime().clock.wallNow();
            if (index != 0) {
                self->sendGrabNumberRequest();
                return;
            }
            // The request waits until the browser is closed. The screen may be gone by then, so
            // the inner callback takes the weak pointer again instead of keeping `self`.
            self->parts().showModalBrowser(self->parts().nineOneOneDisclaimerURL(), [weak] {
                if (auto again = weak.lock()) again->sendGrabNumberRequest();
            });
        });
}

void Accept::sendGrabNumberRequest() {
    if (!info()->accepted911DisclaimerTimestamp) return;
    // Tracked before the selection is checked, so the event is logged even when there is no number
    // to send.
    parts().trackAppEvent(10);
    if (!info()->selectedNewNumber || info()->selectedNewNumber->empty()) return;
    info()->fabricPrefix = "reg_grabNumber_";
    // One text serves the three timestamp attributes, so they can't differ from each other.
    const std::string accepted = std::to_string(javaTime(*info()->accepted911DisclaimerTimestamp));
    std::map<std::string, std::string> extras = {{"inb-selected", "true"}, {"inb-check-ts", accepted},
                                                 {"inb-accept-ts", accepted}, {"ewa", "true"}, {"ewa-ts", accepted}};
    std::weak_ptr<Accept> weak = weakSelf<Accept>();
    std::make_shared<GrabPhoneNumberOperation>(parts().operations, *info()->selectedNewNumber, std::move(extras),
                                               [weak](const std::shared_ptr<ZRStanza>& reply) {
                                                   if (auto self = weak.lock()) self->internalProcessGrabNumberResultStanza(reply);
                                               })
        ->enqueue();
}

// Success finishes the registration first and then sets the deck. After another status the
// timestamp and the selection are left alone here, so a further tap on the button sends the grab
// again without an alert.
void Accept::internalProcessGrabNumberResultStanza(const std::shared_ptr<ZRStanza>& reply) {
    const auto status = statusOf(reply);
    if (status == "ok") {
        finishRegistration("ok");
        parts().setOnboardingSpecialDeck(1);
        return;
    }
    processServerErrorWithStatus(status, StreamReadyHUDStanzaOperation::lastEnqueued());
}

void Pick::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setAccessibilityIdentifier("pick");
    labelTop_ = label("pick.top", "Pick a number in the area code of your choice:");
    txt_ = std::make_shared<ui::TextField>();
    txt_->setAccessibilityIdentifier("pick.areaCode");
    txt_->setKeyboardType(ui::KeyboardType::NumberPad);
    tableView_ = std::make_shared<ui::TableView>();
    tableView_->setAccessibilityIdentifier("pick.numbers");
    tableView_->setBackgroundColor(ui::Color::clear());
    stack(*root, {labelTop_, txt_, tableView_});
    // `stack` leaves the last view open at the bottom, so the table is pinned to the root's bottom
    // edge and fills the rest of the screen.
    ui::LayoutConstraint::activate({txt_->heightAnchor().constraintEqualToConstant(44),
                                    tableView_->bottomAnchor().constraintEqualTo(root->bottomAnchor())});
    setView(root);
}

std::string Pick::exampleCodeAreaPlaceholderString() const {
    // The bound is the array's length, so the index stays valid when example codes are added or
    // removed.
    const auto index = runtime().random.nextBelow(std::size(kExampleAreaCodes));
    char text[64];
    // The fixed text is 27 characters and the codes have three digits, so 30 characters and the
    // terminator fit easily into 64.
    std::snprintf(text, sizeof text, "Enter U.S. area code, e.g. %d", kExampleAreaCodes[index]);
    return text;
}

void Pick::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    std::weak_ptr<Pick> weak = weakSelf<Pick>();
    // The name must be the same as the one cellForRow dequeues with.
    tableView_->registerCell("SelectNumberTableViewCell", [] {
        return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "SelectNumberTableViewCell");
    });
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    txt_->setTintColor(ui::Color::white());
    txt_->setDelegate(weak);
    UITextField::styleWith(*txt_, QVRNFontStyle(19));
    UILabel::styleWith(*labelTop_, QVRNFontStyle(19));
    txt_->setPlaceholder(exampleCodeAreaPlaceholderString());
    // Sorts the list in the shared info itself, not a copy for display. A row index can then be
    // used directly on that list in cellForRow and didSelectRow.
    if (info()->proposedPhoneNumbers && !info()->proposedPhoneNumbers->empty())
        info()->proposedPhoneNumbers = sortedPhonesFrom(*info()->proposedPhoneNumbers);
}

void Pick::viewWillAppear(bool animated) {
    RegistrationViewController::viewWillAppear(animated);
    tableView_->reloadData();
}

// Works out the text as it would be after the edit and returns whether to allow it. With "41" in
// the field and "2" typed at the end, the text is "412": it is a number, has three characters, and
// starts the request.
bool Pick::textField(const std::shared_ptr<ui::TextField>& field, ui::TextRange range, std::string_view replacement) {
    const std::string& old = field->text();
    // The range counts UTF-16 units while the string is UTF-8, so both ends are converted to byte
    // offsets before cutting.
    const std::size_t from = ui::byteOffsetOfUtf16(old, range.location);
    const std::size_t to = ui::byteOffsetOfUtf16(old, range.end());
    const std::string text = old.substr(0, from) + std::string(replacement) + old.substr(to);
    // Clearing the field must stay possible, and an empty text would fail the number check below.
    if (text.empty()) return true;
    // One decimal number up to the end, as the platform's scanner reads it: leading blanks and
    // a sign allowed.
    const char* start = text.c_str();
    char* end = nullptr;
    (void)std::strtoll(start, &end, 10);
    // The first test catches text with no number at the start, the second catches anything left
    // after it, as in "4a".
    if (end == start || *end != '\0') return false;
    if (ui::utf16Length(text) > 3) return false;
    // The field still holds the old text until this method returns, so the new code is handed over
    // instead of being read from the field.
    if (ui::utf16Length(text) == 3) updateRequestedAreaCode(text);
    return true;
}

// Starts the delay for one code. The flag covers both the delay and the request that follows, so a
// code completed in the meantime starts nothing.
void Pick::updateRequestedAreaCode(const std::string& code) {
    if (requestPending_) return;
    requestPending_ = true;
    // The callback receives the screen as its base class; the cast holds because the delay was
    // started by a Pick.
    afterDelay(kRequestDelay, [code](RegistrationViewController& self) { static_cast<Pick&>(self).requestNumbersForAreaCode(code); });
}

void Pick::requestNumbersForAreaCode(const std::string& code) {
    if (txt_->isFirstResponder()) txt_->resignFirstResponder();
    info()->fabricPrefix = "reg_getNumbers_";
    std::weak_ptr<Pick> weak = weakSelf<Pick>();
    // The code travels with the callback, so the reply is stored under the code that was asked
    // for, whatever the field holds by then.
    std::make_shared<RequestAvailableNumbersOperation>(parts().operations, code, [weak, code](const std::shared_ptr<ZRStanza>& reply) {
        if (auto self = weak.lock()) self->processResultStanza(reply, code);
    })->enqueue();
}

void Pick::processResultStanza(const std::shared_ptr<ZRStanza>& reply, const std::string& code) {
    // Cleared before the status is looked at, so that after a failure a new code can be asked for
    // too.
    requestPending_ = false;
    const auto status = statusOf(reply);
    if (status != "ok") {
        processServerErrorWithStatus(status, StreamReadyHUDStanzaOperation::lastEnqueued());
        return;
    }
    auto phones = reply->childByName("phones");
    if (!phones) return;
    // Recorded just when a good reply brings a "phones" element; a failure keeps the earlier code
    // and list.
    info()->selectedAreaCode = code;
    std::vector<std::string> numbers;
    for (const auto& child : phones->children()) numbers.push_back(child->text().value_or(""));
    // An empty result is stored as no list at all, which the accept screen and the table both
    // count as zero numbers.
    if (numbers.empty())
        info()->proposedPhoneNumbers.reset();
    else
        info()->proposedPhoneNumbers = sortedPhonesFrom(std::move(numbers));
    tableView_->reloadData();
}

std::vector<std::string> Pick::sortedPhonesFrom(std::vector<std::string> phones) {
    // Compares as text. For numbers of equal length with the same prefix that is also numeric
    // order: +14125550101, +14125550150, +14125550199.
    std::sort(phones.begin(), phones.end());
    return phones;
}

std::size_t Pick::numberOfRows(ui::TableView&, std::size_t) {
    return info()->proposedPhoneNumbers ? info()->proposedPhoneNumbers->size() : 0;
}

std::shared_ptr<ui::TableViewCell> Pick::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell("SelectNumberTableViewCell", indexPath);
    // Relies on numberOfRows having counted this same list, so a change to the list has to be
    // followed by reloadData.
    const std::string& number = info()->proposedPhoneNumbers->at(indexPath.row);
    cell->setAccessibilityIdentifier("pick.number." + number);
    cell->textLabel()->setText(parts().formatNumber(number, true));
    UILabel::styleWith(*cell->textLabel(), QVRNFontStyle(19));
    cell->setBackgroundColor(ui::Color::clear());
    cell->setTintColor(ui::Color::white());
    auto chevron = std::make_shared<ui::ImageView>(ui::Picture::named("ic_rightchevron"));
    chevron->setTintColor(ui::Color::white());
    cell->setAccessoryView(chevron);
    return cell;
}

void Pick::didSelectRow(ui::TableView&, ui::IndexPath indexPath) {
    // Ignores a tap on a row that the current list no longer has.
    if (!info()->proposedPhoneNumbers || indexPath.row >= info()->proposedPhoneNumbers->size()) return;
    info()->selectedNewNumber = info()->proposedPhoneNumbers->at(indexPath.row);
    auto navigation = navigationController();
    // Pops only while this screen is on top, so a second tap during the transition can't remove
    // the accept screen as well.
    if (navigation && navigation->topViewController().get() == this) navigation->popViewController(true);
}

}  // namespace qv
