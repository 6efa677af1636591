#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "settings/Blacklist.h"

namespace qv {

class VCPresentationManager;
class ZREndpointProtocol;

// A blocked number without a saved contact: its picture, the number and the unblock button.
class SettingsBlacklistTableViewCellNoName : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::weak_ptr<ui::ImageView> avatarView;
    std::weak_ptr<ui::Label> phoneLabel;
    std::weak_ptr<ui::Button> unblockButton;
};

// A blocked number of a saved contact: the contact's name above the number.
class SettingsBlacklistTableViewCell : public SettingsBlacklistTableViewCellNoName {
public:
    using SettingsBlacklistTableViewCellNoName::SettingsBlacklistTableViewCellNoName;
    std::weak_ptr<ui::Label> nameLabel;
};

// The blocked numbers, sorted, each with its contact when there is one and a button that unblocks
// it; an empty state with a button that blocks contacts picked from the address book. Changes
// go through the block list's requests and the list redraws from its "BlacklistUpdated"; a
// failed request is reported while the progress overlay is up. Main queue only.
class SettingsBlacklistViewController : public DetailViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsBlacklistViewController";

    // What a row shows of one entry.
    struct Entry {
        std::shared_ptr<ZREndpointProtocol> endpoint;
        // A saved contact's name; none for a number without one.
        std::optional<std::string> contactName;
        ui::PictureRef photo;
        // Opens the contact's details; unset without a contact.
        std::function<void()> openContact;
    };

    struct Links {
        std::shared_ptr<Blacklist> blacklist;
        // The entry's endpoint and contact.
        std::function<Entry(const std::string& entry)> entryFor{};
        std::function<bool()> contactsReady{};
        std::function<void()> showContactsAlert{};
        // The picker of contacts that are not blocked; hands back the chosen contacts' endpoints.
        std::function<void(std::function<void(Blacklist::Endpoints)>)> selectUnblockedContacts{};
        // The progress overlay: shown with its 20 s time-out, hidden, and whether it is up.
        std::function<void()> showHUD{};
        std::function<void()> hideHUD{};
        std::function<bool()> isHUDShown{};
        std::weak_ptr<VCPresentationManager> presentation{};
    };

    SettingsBlacklistViewController(platform::Runtime& runtime, Links links);
    ~SettingsBlacklistViewController() override;

    const std::vector<std::string>& tableList() const { return tableList_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::View>& emptyBlacklistView() const { return emptyBlacklistView_; }

    void viewDidLoad() override;
    void processBlacklist(const std::set<std::string>& entries);
    void onUnblockNumberClicked(ui::Button& sender);
    void onAddContactClicked();
    void blockContactsWith(const Blacklist::Endpoints& endpoints);

    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return tableList_.size(); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    void setupUI();
    void onBlacklistError();

    platform::Runtime& runtime_;
    Links links_;
    std::vector<std::string> tableList_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> emptyBlacklistView_;
    std::shared_ptr<ui::Label> noContactsLabel_;
    std::shared_ptr<ui::Button> addContactButton_;
    std::vector<platform::ObserverToken> observers_;
};

// Registers the two row nibs ("SettingsBlacklistTableViewCell", "SettingsBlacklistTableViewCellNoName").
void installBlacklistNibs(ui::Bundle& bundle);

}  // namespace qv
