#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contacts/screens/ContactsNavigation.h"
#include "foundation/Observers.h"
#include "foundation/views/DetailViewController.h"
#include "foundation/views/ProgressHUD.h"
#include "history/HistoryEventHelper.h"
#include "history/screens/CallsViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class Blacklist;
class ContactModel;
class ContactsHelper;
class ModalPresentationQueue;
class ZRContactProtocol;
class ZREndpointProtocol;

// One recents row in detail: the caller's photo, name and number, each call merged into the row,
// the other numbers of the same contact, and the actions that fit the caller (favourite, add the
// number to a stored contact, block or unblock, delete every call from this caller). The history
// changes only through the history model's delete. Main queue only; every closure and observer
// it hands out holds it weakly.
class CallInfoViewController : public DetailViewController,
                               public CallInfoDisplaying,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "Call Info";

    // The action rows, listed in this order.
    enum ActionItem : int {
        favourite = 1,
        addToExisting = 2,
        block = 3,
        deleteAll = 4,
    };

    struct Parts {
        std::shared_ptr<HistoryEventHelper> history;
        std::shared_ptr<ContactsHelper> helper;
        std::shared_ptr<ContactModel> model;
        std::weak_ptr<ContactsNavigation> navigation;
        // The block list that sends block and unblock requests (none: a request fails at once).
        std::shared_ptr<Blacklist> blacklist;
        ProgressHUD* hud = nullptr;
        // The presentation queue its alerts go through; none: they are not shown.
        std::weak_ptr<ModalPresentationQueue> presentation;
        // The endpoint of a number or service address: the stored contact's, or a temporary one's.
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> findOrCreateEndpoint;
        // The localized long date of a row's day, without time ("March 14, 2026"); none given:
        // the English form in the device's zone.
        std::function<std::string(platform::Value::Date)> longDate;
    };

    explicit CallInfoViewController(Parts parts);

    std::shared_ptr<const MergedHistoryEventCall> historyEventCall() const override { return historyEventCall_; }
    // Set before the view loads; the screen does not follow later changes of the row.
    void setHistoryEventCall(std::shared_ptr<const MergedHistoryEventCall> row) { historyEventCall_ = std::move(row); }

    const std::vector<MergedHistoryCallRecord>& calls() const { return calls_; }
    const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints() const { return endpoints_; }
    const std::vector<int>& actionItems() const { return actionItems_; }

    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;

    void updateView();
    void infoTapped();
    void toggleContactFavourite();
    void toggleContactBlocking();
    void addToExistingContact();
    void deleteAllHistoryTapped(const std::shared_ptr<ui::View>& sender);

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::ImageView>& photo() const { return photo_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& endpointLabel() const { return endpointLabel_; }
    const std::shared_ptr<ui::ImageView>& vormelianUserBadge() const { return vormelianUserBadge_; }
    const std::shared_ptr<ui::ImageView>& blockedContactBadge() const { return blockedContactBadge_; }
    const std::shared_ptr<ui::Button>& favoriteButton() const { return favoriteButton_; }
    const std::shared_ptr<ui::Button>& infoButton() const { return infoButton_; }

    // Table data source and delegate.
    std::size_t numberOfSections(ui::TableView&) override { return 3; }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, std::size_t section) override;

private:
    void setupUI();
    void addObservers();
    void takeCalls();
    void takeEndpoints();
    void rebuildActionItems();
    void onBlacklistError();
    std::shared_ptr<ui::TableViewCell> actionCellForIndexPath(ui::IndexPath indexPath);
    std::shared_ptr<ZREndpointProtocol> rowEndpoint() const;
    std::shared_ptr<ZRContactProtocol> contact() const;
    bool contactsReady() const;
    bool blockListFull() const;
    std::weak_ptr<CallInfoViewController> weakSelf();

    Parts parts_;
    std::shared_ptr<const MergedHistoryEventCall> historyEventCall_;
    std::vector<MergedHistoryCallRecord> calls_;
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints_;
    std::vector<int> actionItems_;

    std::shared_ptr<ui::TableView> tableView_ = std::make_shared<ui::TableView>();
    std::shared_ptr<ui::ImageView> photo_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::Label> nameLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> endpointLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> vormelianUserBadge_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> blockedContactBadge_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::Button> favoriteButton_ = std::make_shared<ui::Button>();
    std::shared_ptr<ui::Button> infoButton_ = std::make_shared<ui::Button>();
    std::unique_ptr<ObserverOwner> observers_;  // last: released first
};

}  // namespace qv
