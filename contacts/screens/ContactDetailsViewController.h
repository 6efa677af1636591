#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactsHelper.h"
#include "contacts/screens/ContactsNavigation.h"
#include "foundation/Observers.h"
#include "foundation/views/DetailViewController.h"
#include "foundation/views/ProgressHUD.h"
#include "platform/Queue.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class Blacklist;
class ModalPresentationQueue;
class ContactModel;
class DIDRegistry;
class NMContact;
class ZRContactProtocol;
class ZREndpointProtocol;

// One stored or temporary contact: photo, name, the service-user, blocked and favourite marks,
// a row per number with call and text buttons, and the actions that fit the contact (favourite,
// message, invite, share, add the number to a stored contact, block or unblock). The Edit button
// opens the editor on the same stack. After a contacts reload the screen finds its contact again
// by id, or by its first number (so a temporary contact gives way to the stored one that took
// the number). Main queue only; every closure it hands out holds it weakly.
class ContactDetailsViewController : public DetailViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "ContactDetails";
    static constexpr const char* kEditSegue = "seg_ShowEditContact";

    // The row codes of the table.
    enum Item : int {
        phone = 1,
        favourite = 2,
        sendMessage = 3,
        addToExisting = 4,
        invite = 5,
        share = 6,
        block = 7,
        none = 8,
    };

    struct Parts {
        std::shared_ptr<ContactsHelper> helper;
        std::shared_ptr<ContactModel> model;
        std::weak_ptr<ContactsNavigation> navigation;
        // The block list that sends block and unblock requests (none: a request fails at once).
        std::shared_ptr<Blacklist> blacklist;
        ProgressHUD* hud = nullptr;
        // The presentation queue its alerts and sheets go through; none: they are not shown.
        std::weak_ptr<ModalPresentationQueue> presentation;
        // Re-checks whether the contact's numbers belong to service users; may be none.
        std::shared_ptr<DIDRegistry> registry;
        // Where a shared contact's vCard is written, and the queue that writes it.
        std::filesystem::path documentsFolder;
        platform::Queue* background = nullptr;
        // The editing screen for a stored contact (the Edit button's screen).
        std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<NMContact>&)> makeEditScreen;
        // The endpoint of a normalised number: the stored contact's, or a temporary contact's.
        // None given: the model's.
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> endpointForNumber;
    };

    explicit ContactDetailsViewController(Parts parts);

    // Takes a contact; anything but an `NMContact` is ignored.
    void setContact(const std::shared_ptr<ZRContactProtocol>& contact);
    const std::shared_ptr<NMContact>& contact() const { return contact_; }
    const std::optional<std::string>& contactId() const { return contactId_; }
    const std::optional<std::string>& phoneNumber() const { return phoneNumber_; }
    bool isNmContact() const { return contact_ != nullptr; }
    bool isCallerBlockable() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void updateView();
    void updateData();
    void addCellItem(int item, std::size_t section);
    int itemForIndexPath(ui::IndexPath indexPath) const;
    // The codes of every section in order, for tests.
    std::vector<std::vector<int>> items() const;

    void editTapped();
    void favoriteTapped();
    void sendMessageTapped(const std::shared_ptr<ui::View>& sender);
    void inviteUserTappedForIndexPath(ui::IndexPath indexPath);
    void shareContactTappedForIndexPath(ui::IndexPath indexPath);
    void addToExisingContact();
    void blockUserTapped();
    void onBlacklistError();
    void onContactsUpdated();

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::ImageView>& photo() const { return photo_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::ImageView>& vormelianUserBadge() const { return vormelianUserBadge_; }
    const std::shared_ptr<ui::ImageView>& blockedContactBadge() const { return blockedContactBadge_; }
    const std::shared_ptr<ui::Button>& favoriteButton() const { return favoriteButton_; }
    const std::shared_ptr<ui::BarButtonItem>& editButton() const { return editButton_; }

    // Table data source and delegate.
    std::size_t numberOfSections(ui::TableView&) override { return dataItems_.size(); }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t) override { return 12; }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, std::size_t) override { return std::make_shared<ui::View>(); }

private:
    void fitBannerSlot();
    void setupUI();
    void addObservers();
    std::shared_ptr<ui::TableViewCell> phoneCellForIndexPath(ui::IndexPath indexPath);
    std::shared_ptr<ui::TableViewCell> actionCellForIndexPath(ui::IndexPath indexPath);
    void inviteFor(const std::shared_ptr<ZREndpointProtocol>& endpoint, ui::Rect anchor);
    bool backEndReady() const { return parts_.helper && parts_.helper->isReady(); }
    bool blockListFull() const;
    std::weak_ptr<ContactDetailsViewController> weakSelf();

    Parts parts_;
    std::shared_ptr<NMContact> contact_;
    std::optional<std::string> contactId_;
    std::optional<std::string> phoneNumber_;
    bool isInitialContactSettingsDone_ = false;
    bool isContactEditable_ = false;
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints_;
    std::map<std::size_t, std::vector<int>> dataItems_;

    std::shared_ptr<ui::TableView> tableView_ = std::make_shared<ui::TableView>();
    std::shared_ptr<ui::ImageView> photo_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::Label> nameLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> vormelianUserBadge_;
    std::shared_ptr<ui::ImageView> blockedContactBadge_;
    std::shared_ptr<ui::Button> favoriteButton_ = std::make_shared<ui::Button>();
    std::shared_ptr<ui::BarButtonItem> editButton_;
    std::unique_ptr<ObserverOwner> observers_;  // last: released first
};

}  // namespace qv
