#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "foundation/views/Navigation.h"
#include "messaging/screens/MessageInfoPhotoDataSource.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace qv {

class AttachmentItem;
class MessagingContext;
class XmppGroupContact;
class ZRContactProtocol;
class ZREndpointProtocol;

// What the information screens read of the app beyond messaging: who the user is, the
// favourite mark of a contact, the user's initials picture, and the picture viewer.
struct MessageInfoLinks {
    std::function<bool(const ZRContactProtocol&)> isCurrentUserContact{};
    std::function<bool(const ZRContactProtocol&)> isFavorite{};
    std::function<ui::PictureRef()> currentUserSkittleImage{};
    std::function<void(const std::shared_ptr<AttachmentItem>&)> showAttachment{};
    std::function<void(const std::shared_ptr<ZRContactProtocol>&, bool replaceNavStack)> showContactDetails{};
};

// The group's header row: its member names and the service mark.
class GroupChatInfoNameTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "GroupChatInfoNameTableViewCell";
    static std::shared_ptr<GroupChatInfoNameTableViewCell> make();
    GroupChatInfoNameTableViewCell();

    // The group's title and whether any of its endpoints is a service user's; `refresh` shows them.
    void setContact(std::shared_ptr<XmppGroupContact> contact, std::string title);
    void refresh();
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> label = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> imgAvatar = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> imgQvrnBadge = std::make_shared<ui::ImageView>();

private:
    std::shared_ptr<XmppGroupContact> contact_;
    std::string title_;
};

// One member: picture, name, favourite and service marks, and buttons for the contact card, a
// message and a call (hidden on the user's own row).
class GroupChatInfoMemberTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "GroupChatInfoMemberTableViewCell";
    static std::shared_ptr<GroupChatInfoMemberTableViewCell> make(MessageInfoLinks links);
    explicit GroupChatInfoMemberTableViewCell(MessageInfoLinks links);

    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    void setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint);
    void refresh();
    void layoutSubviews() override;

    std::function<void()> onInfoTap, onMsgTap, onCallTap;
    std::shared_ptr<ui::ImageView> imgContact = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> imgQvrnBadge = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> imgFavBadge = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::Button> btnInfo = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    std::shared_ptr<ui::Button> btnMsg = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    std::shared_ptr<ui::Button> btnCall = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    std::shared_ptr<ui::Label> lblName = std::make_shared<ui::Label>();

private:
    void build();
    MessageInfoLinks links_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
};

// The information screen of a group conversation: the header row, one row per member (the user
// last) and the grid of the group's pictures, each of which opens the picture viewer. Follows
// the group's stored membership when it appears and on every contacts update. Main queue only;
// what it hands out holds it weakly.
class MessageGroupInfoViewController : public DetailViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
public:
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr double kHeaderRowHeight = 110;
    static constexpr double kMemberRowHeight = 55;

    MessageGroupInfoViewController(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation, MessageInfoLinks links);
    ~MessageGroupInfoViewController() override;

    const std::shared_ptr<XmppGroupContact>& groupContact() const { return groupContact_; }
    // Takes the group's members and reloads the table.
    void setGroupContact(std::shared_ptr<XmppGroupContact> contact);
    const std::vector<std::shared_ptr<ZREndpointProtocol>>& members() const { return members_; }
    void handleContactUpdated();
    void segueToAttachment(const std::shared_ptr<AttachmentItem>& item);
    // Sizes the table to its rows and the grid to its content.
    void updateViewConstraints();

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::CollectionView>& attachmentView() const { return attachmentView_; }
    const std::shared_ptr<MessageInfoPhotoDataSource>& photoDataSource() const { return photoDataSource_; }
    double tableHeight() const { return tableHeight_->constant(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    std::size_t numberOfSections(ui::TableView&) override { return 2; }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;

private:
    std::string groupTitle() const;

    std::shared_ptr<MessagingContext> context_;
    std::weak_ptr<Navigation> navigation_;
    MessageInfoLinks links_;
    std::shared_ptr<XmppGroupContact> groupContact_;
    std::vector<std::shared_ptr<ZREndpointProtocol>> members_;
    std::shared_ptr<ui::ScrollView> scrollView_ = std::make_shared<ui::ScrollView>();
    std::shared_ptr<ui::View> scrollContents_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::TableView> tableView_ = std::make_shared<ui::TableView>();
    std::shared_ptr<ui::CollectionView> attachmentView_ = std::make_shared<ui::CollectionView>();
    ui::ConstraintRef tableHeight_;
    ui::ConstraintRef photoCollectionHeightConstraint_;
    std::shared_ptr<MessageInfoPhotoDataSource> photoDataSource_;
    platform::ObserverToken contactsObserver_;
    platform::ObserverToken membersObserver_;
};

}  // namespace qv
