#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/screens/DialKey.h"
#include "calls/screens/NameGuess.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ContactModel;
class ModalPresentationQueue;
class ZREndpointProtocol;

// The dialler: twelve keys, the typed number formatted as it grows, the name of the stored
// contact that owns it or else the service's location guess, and call, message, add-to-contacts,
// delete, copy and paste. It places calls and opens chats only through `Links` (the flow
// manager's). Main queue only; guess answers hold the keypad weakly.
class KeypadViewController : public platform::ui::ViewController {
public:
    struct Links {
        // The display form of a typed text; a leading "+" becomes the trunk prefix when asked.
        std::function<std::string(const std::string& text, bool replacePlusWithIntlTrunkPrefix)> format;
        std::function<std::string(const std::string& text)> normalize;
        // The name of the stored contact that owns this number, if any.
        std::function<std::optional<std::string>(const std::string& text)> storedContactName;
        // The caller-id look-up; the answer (none on failure) comes on the main queue.
        std::function<void(const std::string& text, std::function<void(std::optional<std::string>)>)> resolvePhone;
        std::function<bool()> isSignedIn;
        std::function<void()> showConnectingAlert;
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& text)> findOrCreateEndpoint;
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&)> showCallScreen;
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&)> openChat;
        // The preference store's last dialled number and the number typed before (kept 300 s).
        std::function<std::string()> previouslyDialedNumber;
        std::function<void(const std::string&)> setPreviouslyDialedNumber;
        std::function<std::optional<std::string>()> previouslyEnteredNumber;
        std::function<void(const std::string&)> setPreviouslyEnteredNumber;
        std::function<void(int tag)> playKeyTone;
        std::function<void(const std::string& event, const std::string& action)> logEvent;
        // Adding the number to contacts: whether the contacts facade is ready (else the
        // presentation manager's contacts alert), the flow manager's new-contact screen for the
        // raw text, and the contacts the single-contact picker offers.
        std::function<bool()> contactsReady;
        std::function<void()> showContactsAlert;
        std::function<void(const std::string& text)> newContact;
        std::shared_ptr<ContactModel> contactModel;
        // The presentation queue the add-number sheet goes through; none: no sheet.
        std::weak_ptr<ModalPresentationQueue> presentation;
        // Text finders for pasting; the formatter's unless set.
        std::function<std::optional<std::string>(const std::string&)> firstSpecialPhoneNumber;
        std::function<std::optional<std::string>(const std::string&)> firstPhoneNumber;
    };

    explicit KeypadViewController(Links links);
    ~KeypadViewController() override;

    const std::string& text() const { return text_; }
    bool isFormatLocalized() const { return isFormatLocalized_; }
    const std::vector<NameGuess>& nameGuesses() const { return nameGuesses_; }
    // The edit menu's actions: copy with a text, paste when the pasteboard holds a number.
    enum class EditAction { copy, paste };
    bool canPerformAction(EditAction action) const;
    bool canCopy() const { return canPerformAction(EditAction::copy); }
    // The edit menu asks the keypad, as first responder, through the responder chain.
    bool canBecomeFirstResponder() const override { return true; }
    std::optional<bool> canPerformAction(const std::string& action) const override;
    bool performAction(const std::string& action) override;
    void copy();
    void paste();
    // The edit menu at `location` of the number label (a long press on the number ends), with
    // the keypad as first responder.
    void showEditMenu(platform::ui::Point location);
    // "Add new contact" or "Add to existing contact" for the typed text.
    void onButtonAddClicked(const std::shared_ptr<platform::ui::View>& sender);

    void loadView() override;
    void viewDidLoad() override;
    // The keys shrink to fit a short screen.
    void viewDidLayoutSubviews() override;

private:
    void fitKeys();
    void onKey(int tag);
    void onLongPressZero();
    void onDelete();
    void onLongPressDelete();
    void onCall();
    void onMessage();
    void addToExistingContact();
    std::optional<std::string> pastedNumber() const;
    void formatText();
    void checkTopViewState();
    void resolvePhone();
    void pickBestName();
    void cleanTopArea();
    std::shared_ptr<platform::ui::Button> makeKey(const std::string& title, const std::string& identifier);

    Links links_;
    std::string text_;
    bool isFormatLocalized_ = false;
    bool dialingAContact_ = false;
    std::vector<NameGuess> nameGuesses_;
    platform::ObserverToken contactsObserver_;
    std::shared_ptr<platform::ui::Label> labelPhoneNumbeer_, labelName_;
    std::shared_ptr<platform::ui::Button> buttonZero_, buttonDelete_, buttonAdd_, buttonMessage_;
    std::vector<DialKey> keys_;  // the twelve and the call key
    std::vector<platform::ui::ConstraintRef> sideWidths_;  // "Add" and delete
    std::shared_ptr<platform::ui::StackView> keyRows_;
    std::vector<std::shared_ptr<platform::ui::StackView>> rows_;
    double keySide_ = 72;
};

}  // namespace qv
