#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class VCPresentationManager;

// Wipes the call history or the message history, on the phone and on the service, after the
// user confirms. One section per clearing action, one row each. Main queue only.
class SettingsHistoryViewController : public DetailViewController,
                                      public platform::ui::TableViewDataSource,
                                      public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsHistoryViewController";
    static constexpr const char* kCellIdentifier = "Settings History Cell";
    static constexpr const char* kRowsChangedNotification = "mrpasscomplete";

    struct ClearAction {
        std::string labelString;
        std::string messageString;
        std::function<void()> action;
    };

    // What the clearing needs of the app around it.
    struct Links {
        std::weak_ptr<VCPresentationManager> presentation{};
        // Deletes every stored call group of the call history model (each call's delete request
        // goes to the service) and saves the store.
        std::function<void()> deleteStoredCalls{};
        // "<call-delete-all/>" on the main stream.
        std::function<void()> deleteAllCallLogs{};
        // Deletes every stored message and conversation and announces an unread count of 0.
        std::function<void()> deleteStoredMessages{};
        // "<sms-delete-all/>" on the main stream.
        std::function<void()> deleteAllMessages{};
    };

    SettingsHistoryViewController(platform::Runtime& runtime, Links links);

    void viewDidLoad() override;

    const std::vector<ClearAction>& actions() const { return actions_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    void clearCallsHistory();
    void clearMessagesHistory();

    // Table.
    std::size_t numberOfSections(platform::ui::TableView&) override { return actions_.size(); }
    std::size_t numberOfRows(platform::ui::TableView&, std::size_t) override { return 1; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& table, std::size_t section) override;
    std::optional<double> heightForHeader(platform::ui::TableView&, std::size_t section) override;

private:
    platform::Runtime& runtime_;
    Links links_;
    std::vector<ClearAction> actions_;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

// Two buttons: the knowledge base and the contact-support form. Main queue only.
class SettingsHelpViewController : public DetailViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsHelpViewController";

    struct Links {
        std::function<void()> showKnowledgeBase{};
        // The support form with no error, status code, extra text or completion.
        std::function<void()> showSupportForm{};
    };

    explicit SettingsHelpViewController(Links links);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void onFAQPressed();
    void onContactSupportPressed();

    std::shared_ptr<platform::ui::Label> labelContact() const { return labelContact_.lock(); }
    std::shared_ptr<platform::ui::Button> faqButton() const { return faqButton_.lock(); }
    std::shared_ptr<platform::ui::Button> contactSupportButton() const { return contactSupportButton_.lock(); }

private:
    Links links_;
    std::weak_ptr<platform::ui::Label> labelContact_;
    std::weak_ptr<platform::ui::Button> faqButton_;
    std::weak_ptr<platform::ui::Button> contactSupportButton_;
};

}  // namespace qv
