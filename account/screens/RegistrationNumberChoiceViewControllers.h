/*
 * Declares two cooperating screens of the registration flow, one that offers and grabs a number
 * and one that lists numbers for an area code. They don't call each other: what passes between
 * them lies in the registration info, namely the proposed numbers, the selected number and the
 * selected area code. In both, a request method starts an operation and a matching process method
 * takes its reply.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/screens/RegistrationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace qv {

// The last step of a sign-up: the number the service suggests, taken with "grab-number" once the
// user has acknowledged that the service places no emergency calls; or another one picked by
// area code. A grabbed number finishes the registration. Main queue only.
class RegistrationAcceptQvrnNumberViewController : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(const std::string& identifier, const std::shared_ptr<platform::ui::ViewController>& destination) override;

    void onGetNumberClicked();
    void onRetryButtonTapped();
    // Does nothing while proposed numbers exist, so it is also the retry path after a failure.
    void requestAvailableNumbers();
    void processRequestAvailableNumberStanza(const std::shared_ptr<ZRStanza>& reply);
    void processPhonesStanza(const ZRStanza& phones);
    // An empty optional or an empty string clears the shown number and the selection.
    void updateSuggestedPhoneString(const std::optional<std::string>& number);
    void updateButtons();
    // Requires the disclaimer timestamp and a selected number; without either, no request is sent.
    void sendGrabNumberRequest();
    void internalProcessGrabNumberResultStanza(const std::shared_ptr<ZRStanza>& reply);

private:
    std::shared_ptr<platform::ui::Label> phoneNumber_;
    std::shared_ptr<platform::ui::Label> labelTop_;
    std::shared_ptr<platform::ui::Label> labelBottom_;
    std::shared_ptr<platform::ui::Button> buttonGetNumber_;
    std::shared_ptr<platform::ui::Button> buttonChooseDifferentNumber_;
    std::shared_ptr<platform::ui::Button> buttonRetryGetNumber_;
    // Opens the inbound terms ("opentos").
    std::shared_ptr<platform::ui::Button> buttonTerms_;
    // Set on the first appearance and not reset, so the automatic request is made once per screen
    // object.
    bool didRequestNumber_ = false;
};

// Numbers of a typed three-digit U.S. area code, sorted; choosing one offers it on the
// accept-number screen. Main queue only.
class RegistrationPickNewQvrnNumberViewController : public RegistrationViewController,
                                                    public platform::ui::TextFieldDelegate,
                                                    public platform::ui::TableViewDataSource,
                                                    public platform::ui::TableViewDelegate {
public:
    // Used only for the example in the placeholder; the codes a user may type are not limited to
    // these.
    static constexpr int kExampleAreaCodes[] = {540, 315, 360, 715, 724, 814, 978, 781, 412};
    // Time between the third digit and the request.
    static constexpr auto kRequestDelay = std::chrono::milliseconds(200);

    using RegistrationViewController::RegistrationViewController;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Decides on an edit before it takes effect, and starts the request when the result has three
    // characters.
    bool textField(const std::shared_ptr<platform::ui::TextField>& field, platform::ui::TextRange range,
                   std::string_view replacement) override;
    void updateRequestedAreaCode(const std::string& code);
    void requestNumbersForAreaCode(const std::string& code);
    // `code` is the area code the reply belongs to, not necessarily what the field shows now.
    void processResultStanza(const std::shared_ptr<ZRStanza>& reply, const std::string& code);
    static std::vector<std::string> sortedPhonesFrom(std::vector<std::string> phones);
    std::string exampleCodeAreaPlaceholderString() const;

    std::size_t numberOfRows(platform::ui::TableView& table, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

    // True from the third digit until the reply is handled, the delay included.
    bool requestPending() const { return requestPending_; }

private:
    std::shared_ptr<platform::ui::TextField> txt_;
    std::shared_ptr<platform::ui::Label> labelTop_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    bool requestPending_ = false;
};

}  // namespace qv
