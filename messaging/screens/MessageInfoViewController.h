#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "foundation/views/Navigation.h"
#include "messaging/screens/MessageGroupInfoViewController.h"
#include "messaging/screens/MessageInfoPhotoDataSource.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace qv {

class MessagingContext;
class ZRContactProtocol;
class ZREndpointProtocol;

// What the one-to-one information screen reads and asks of the app beyond messaging.
struct MessageInfoPersonLinks {
    MessageInfoLinks info;
    // An address book person (not a service or group contact), stored in the book or not.
    std::function<bool(const ZRContactProtocol&)> isAddressBookPerson{};
    std::function<bool(const ZRContactProtocol&)> isInContactBook{};
    // Flips the favourite mark (stored and announced by the contacts).
    std::function<void(const std::shared_ptr<ZRContactProtocol>&)> flipFavorite{};
    // The endpoint of an address, looked up again.
    std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> findOrCreateEndpoint{};
    std::function<bool()> hasAccount{};
    std::function<void()> showConnectingAlert{};
    std::function<void(const std::string& message)> showAlert{};
    // The invite sheet for a number, anchored at a rectangle of `view`, tagged with its origin.
    std::function<void(const std::shared_ptr<ZREndpointProtocol>&, ui::View& view, ui::Rect from, const std::string& origin)>
        showInviteFriendsDialog{};
};

// The partner row: picture, name, service and favourite marks, a call button and the detail
// button to the contact card.
class MessageInfoEndpointTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MessageInfoEndpointTableViewCell";
    static std::shared_ptr<MessageInfoEndpointTableViewCell> make(MessageInfoPersonLinks links, std::weak_ptr<Navigation> navigation);
    MessageInfoEndpointTableViewCell(MessageInfoPersonLinks links, std::weak_ptr<Navigation> navigation);

    std::shared_ptr<ZREndpointProtocol> endpoint;
    void refresh();
    void onCallTapped();

    std::shared_ptr<ui::ImageView> photo = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> badge = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> favBadge = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::Label> nameLabel = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Button> callButton = std::make_shared<ui::Button>(ui::Button::Type::Custom);

private:
    void build();
    MessageInfoPersonLinks links_;
    std::weak_ptr<Navigation> navigation_;
};

// The partner row and the action rows ("Add to Favorites" or "Remove from Favorites" for a
// person of the address book, "Invite to Vormelian" for one who does not use the service).
class MessageInfoTableDelegate : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    enum class actionType : uint8_t { favorite = 0, invite = 1, block = 2 };

    static std::shared_ptr<MessageInfoTableDelegate> init(const std::shared_ptr<ui::TableView>& tableView,
                                                          std::shared_ptr<ZREndpointProtocol> endpoint,
                                                          std::function<void(ui::IndexPath)> inviteAction, MessageInfoPersonLinks links,
                                                          std::weak_ptr<Navigation> navigation);
    MessageInfoTableDelegate(std::shared_ptr<ui::TableView> tableView, std::shared_ptr<ZREndpointProtocol> endpoint,
                             std::function<void(ui::IndexPath)> inviteAction, MessageInfoPersonLinks links, std::weak_ptr<Navigation> navigation);

    void updateActions();
    const std::vector<actionType>& actions() const { return actions_; }
    void setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint) { endpoint_ = std::move(endpoint); }
    double actionCellHeight() const { return actionCellHeight_; }
    double channelCellHeight() const { return channelCellHeight_; }

    std::size_t numberOfSections(ui::TableView&) override { return 2; }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void accessoryButtonTapped(ui::TableView&, ui::IndexPath) override;

private:
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    std::weak_ptr<ui::TableView> tableView_;
    std::vector<actionType> actions_;
    std::function<void(ui::IndexPath)> inviteAction_;
    MessageInfoPersonLinks links_;
    std::weak_ptr<Navigation> navigation_;
    double actionCellHeight_ = 0;
    double channelCellHeight_ = 0;
};

// The information screen of a one-to-one conversation: the partner with the favourite and
// invite actions above the grid of the pictures exchanged, each of which opens the picture
// viewer. Follows the contacts. Main queue only; what it hands out holds it weakly.
class MessageInfoViewController : public DetailViewController {
public:
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr const char* kReferralErrorText = "Can't create referral link. Please try again in a few minutes";

    MessageInfoViewController(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation, MessageInfoPersonLinks links);
    ~MessageInfoViewController() override;

    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    // Set by the opener before the view loads.
    void setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint) { endpoint_ = std::move(endpoint); }
    const std::optional<std::string>& phone() const { return phone_; }

    void invite(ui::IndexPath indexPath);
    void showAttachment(const std::shared_ptr<AttachmentItem>& item);
    void refreshEndpoint();
    void updateViewConstraints();

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<MessageInfoTableDelegate>& tableDelegate() const { return tableDelegate_; }
    const std::shared_ptr<MessageInfoPhotoDataSource>& photoDataSource() const { return photoDataSource_; }

    void loadView() override;
    void viewDidLoad() override;
    // Sizes table, grid and scroll content again once the view has its width.
    void viewIsAppearing(bool animated) override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

private:
    std::shared_ptr<MessagingContext> context_;
    std::weak_ptr<Navigation> navigation_;
    MessageInfoPersonLinks links_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    std::optional<std::string> phone_;
    std::shared_ptr<ui::ScrollView> scrollView_ = std::make_shared<ui::ScrollView>();
    std::shared_ptr<ui::View> scrollContents_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::TableView> tableView_ = std::make_shared<ui::TableView>();
    std::shared_ptr<ui::CollectionView> photoCollectionView_ = std::make_shared<ui::CollectionView>();
    ui::ConstraintRef tableViewHeightConstraint_;
    ui::ConstraintRef photoCollectionHeightConstraint_;
    std::shared_ptr<MessageInfoTableDelegate> tableDelegate_;
    std::shared_ptr<MessageInfoPhotoDataSource> photoDataSource_;
    platform::ObserverToken contactsObserver_;
};

}  // namespace qv
