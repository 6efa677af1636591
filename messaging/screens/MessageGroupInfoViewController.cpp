/*
 * Builds the information screen of a group chat: a header row and member rows in one table, with a
 * grid of pictures below it in the same scroll view. The screen reads the sorted members from the
 * messaging context, hands one endpoint to each member cell, and routes button taps back through
 * weak references to its navigation and links. Table and grid have fixed heights that
 * updateViewConstraints recalculates, so a change of members or pictures has to end there. The
 * group contact must be set before the view loads, because the grid's data source is created from
 * it once, in viewDidLoad.
 */
#include "messaging/screens/MessageGroupInfoViewController.h"

#include "contacts/ZRContactFields.h"
#include "foundation/StringTable.h"
#include "foundation/cells/CollectionViews.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "messaging/model/GroupChatMembers.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/screens/MessagesCell.h"
#include "platform/ui/Constraint.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/XmppGroupContact.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace {

// Takes the view by its concrete type and returns it as that type, so a caller can go straight on
// to setImage or setNumberOfLines. The parent gets its subview here, before the caller activates
// constraints that tie the two together.
template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> view, ui::View& parent, const std::string& identifier) {
    // Without this, constraints derived from the view's frame would compete with the explicit ones
    // activated later.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent.addSubview(view);
    return view;
}

}  // namespace

// --- Header row.

std::shared_ptr<GroupChatInfoNameTableViewCell> GroupChatInfoNameTableViewCell::make() {
    installMessagesAssets();
    auto cell = std::make_shared<GroupChatInfoNameTableViewCell>();
    auto& content = *cell->contentView();
    placed(cell->imgAvatar, content, "group.picture")->setImage(ui::Picture::named("ic_groupchat2"));
    placed(cell->imgQvrnBadge, content, "group.service-user")->setImage(ui::Picture::named("qvrnCallIndicatorSmall"));
    placed(cell->label, content, "group.name")->setNumberOfLines(2);
    // The 70-point picture is centred in the screen's 110-point header row, which leaves 20 points
    // above and below it. The badge hangs on the picture's lower right corner and the title fills
    // the width that remains.
    ui::LayoutConstraint::activate({
        cell->imgAvatar->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        cell->imgAvatar->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        cell->imgAvatar->widthAnchor().constraintEqualToConstant(70),
        cell->imgAvatar->heightAnchor().constraintEqualToConstant(70),
        cell->imgQvrnBadge->trailingAnchor().constraintEqualTo(cell->imgAvatar->trailingAnchor()),
        cell->imgQvrnBadge->bottomAnchor().constraintEqualTo(cell->imgAvatar->bottomAnchor()),
        cell->imgQvrnBadge->widthAnchor().constraintEqualToConstant(20),
        cell->imgQvrnBadge->heightAnchor().constraintEqualToConstant(20),
        cell->label->leadingAnchor().constraintEqualTo(cell->imgAvatar->trailingAnchor(), 16),
        cell->label->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
        cell->label->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
    });
    return cell;
}

GroupChatInfoNameTableViewCell::GroupChatInfoNameTableViewCell() : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier) {}

void GroupChatInfoNameTableViewCell::layoutSubviews() {
    // The constraints in make are anchored to the content view, so it has to take the cell's
    // current size before the base class lays out.
    contentView()->setFrame(bounds());
    ui::TableViewCell::layoutSubviews();
}

void GroupChatInfoNameTableViewCell::setContact(std::shared_ptr<XmppGroupContact> contact, std::string title) {
    // Both values are stored before refresh, which reads the title from the member and the
    // endpoints from the contact. With a null contact refresh returns at once and the labels stay
    // as they were.
    contact_ = std::move(contact);
    title_ = std::move(title);
    refresh();
}

void GroupChatInfoNameTableViewCell::refresh() {
    if (!contact_) return;
    // One snapshot of the endpoints serves both the choice of title and the badge, so the two
    // can't disagree within a refresh.
    const auto endpoints = contact_->endpoints();
    // The title passed in is shown when the group has at least one endpoint; a group with none
    // falls back to the localized "Group chat".
    if (!endpoints.empty()) {
        UILabel::styleWith(*label, QVRNFontStyle(5));
        label->setText(title_);
    } else {
        UILabel::styleWith(*label, QVRNFontStyle(5));
        label->setText(StringTable::main().localizedString("Group chat"));
    }
    bool service = false;
    // One service endpoint is enough to show the badge: false, true, false gives true. Null
    // entries count as not being one, and an empty list leaves the badge hidden.
    for (const auto& endpoint : endpoints) service = service || (endpoint && endpoint->isVormelian());
    imgQvrnBadge->setHidden(!service);
}

// --- Member row.

std::shared_ptr<GroupChatInfoMemberTableViewCell> GroupChatInfoMemberTableViewCell::make(MessageInfoLinks links) {
    installMessagesAssets();
    auto cell = std::make_shared<GroupChatInfoMemberTableViewCell>(std::move(links));
    // Building is a separate step after make_shared because build calls shared_from_this, which
    // needs a shared_ptr to own the cell already and so can't run in the constructor.
    cell->build();
    return cell;
}

GroupChatInfoMemberTableViewCell::GroupChatInfoMemberTableViewCell(MessageInfoLinks links)
    : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier), links_(std::move(links)) {}

void GroupChatInfoMemberTableViewCell::build() {
    auto& content = *contentView();
    placed(imgContact, content, "member.picture");
    placed(imgQvrnBadge, content, "member.service-user")->setImage(ui::Picture::named("qvrnCallIndicatorSmall"));
    placed(imgFavBadge, content, "member.favorite")->setImage(ui::Picture::systemNamed("star.fill"));
    placed(lblName, content, "member.name");
    // The cell owns its buttons and the buttons own their actions, so a strong reference in an
    // action would keep the cell alive in a cycle.
    std::weak_ptr<GroupChatInfoMemberTableViewCell> weak = std::static_pointer_cast<GroupChatInfoMemberTableViewCell>(shared_from_this());
    // Pairs each button with a pointer to the cell's callback member instead of the callback's
    // value. The callbacks are still empty at this point and are replaced whenever the screen
    // fills the cell for another member.
    const struct {
        std::shared_ptr<ui::Button>& button;
        const char* identifier;
        const char* symbol;
        std::function<void()> GroupChatInfoMemberTableViewCell::*callback;
    } buttons[] = {{btnInfo, "member.info", "info.circle", &GroupChatInfoMemberTableViewCell::onInfoTap},
                   {btnMsg, "member.message", "message.fill", &GroupChatInfoMemberTableViewCell::onMsgTap},
                   {btnCall, "member.call", "phone.fill", &GroupChatInfoMemberTableViewCell::onCallTap}};
    for (const auto& b : buttons) {
        placed(b.button, content, b.identifier)->setImage(ui::Picture::systemNamed(b.symbol), ui::ControlStateNormal);
        b.button->setTintColor(UIColor::qvrnBlue());
        auto callback = b.callback;
        b.button->addAction(ui::ControlEventTouchUpInside, [weak, callback](ui::Control&) {
            auto cell = weak.lock();
            // Looks up the callback at the moment of the tap, so the action added once here
            // follows later assignments. An unset callback makes the tap do nothing, where calling
            // an empty std::function would throw.
            if (cell && (*cell).*callback) ((*cell).*callback)();
        });
    }
    // The buttons are chained from the right edge: 16 points of margin, then three widths of 30
    // with gaps of 12, which puts the left edge of btnInfo 130 points in. The name must end 8
    // points before that, at 138, and being a less-than-or-equal limit it lets short names end
    // earlier.
    ui::LayoutConstraint::activate({
        imgContact->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        imgContact->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        imgContact->widthAnchor().constraintEqualToConstant(40),
        imgContact->heightAnchor().constraintEqualToConstant(40),
        imgQvrnBadge->trailingAnchor().constraintEqualTo(imgContact->trailingAnchor(), 2),
        imgQvrnBadge->bottomAnchor().constraintEqualTo(imgContact->bottomAnchor(), 2),
        imgQvrnBadge->widthAnchor().constraintEqualToConstant(16),
        imgQvrnBadge->heightAnchor().constraintEqualToConstant(16),
        imgFavBadge->leadingAnchor().constraintEqualTo(imgContact->leadingAnchor(), -2),
        imgFavBadge->bottomAnchor().constraintEqualTo(imgContact->bottomAnchor(), 2),
        imgFavBadge->widthAnchor().constraintEqualToConstant(16),
        imgFavBadge->heightAnchor().constraintEqualToConstant(16),
        lblName->leadingAnchor().constraintEqualTo(imgContact->trailingAnchor(), 12),
        lblName->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        lblName->trailingAnchor().constraintLessThanOrEqualTo(btnInfo->leadingAnchor(), -8),
        btnCall->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
        btnMsg->trailingAnchor().constraintEqualTo(btnCall->leadingAnchor(), -12),
        btnInfo->trailingAnchor().constraintEqualTo(btnMsg->leadingAnchor(), -12),
        btnCall->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        btnMsg->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        btnInfo->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
    });
    // Completes the chain above, which fixes the buttons' right edges and vertical centres but not
    // their sizes.
    for (const auto& button : {btnInfo, btnMsg, btnCall})
        ui::LayoutConstraint::activate({button->widthAnchor().constraintEqualToConstant(30), button->heightAnchor().constraintEqualToConstant(30)});
}

void GroupChatInfoMemberTableViewCell::layoutSubviews() {
    contentView()->setFrame(bounds());
    ui::TableViewCell::layoutSubviews();
}

void GroupChatInfoMemberTableViewCell::setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint) {
    endpoint_ = std::move(endpoint);
    refresh();
}

void GroupChatInfoMemberTableViewCell::refresh() {
    // Without an endpoint or a contact there is nothing to show, and the method returns before
    // touching a view.
    auto contact = endpoint_ ? endpoint_->contact() : nullptr;
    if (!contact) return;
    // Both links are optional. A missing one counts as false, so the row then appears as an
    // ordinary member without the favourite mark.
    const bool isUser = links_.isCurrentUserContact && links_.isCurrentUserContact(*contact);
    const bool favorite = links_.isFavorite && links_.isFavorite(*contact);
    if (isUser) {
        UILabel::styleWith(*lblName, QVRNFontStyle(20));
        lblName->setText(StringTable::main().localizedString("You"));
        imgContact->setImage(links_.currentUserSkittleImage ? links_.currentUserSkittleImage() : nullptr);
    } else {
        // Uses the contact's own fields only when it has a valid name and the fields exist.
        // Otherwise the endpoint's display name is wrapped as a first name, so fullName works for
        // both cases; a member without a stored name can then appear as a bare number.
        const ZRContactFields fields = contact->containsValidName() && contact->fields()
                                           ? *contact->fields()
                                           : ZRContactFields::initWithFirstName(endpoint_->contactDisplayName());
        UILabel::styleWith(*lblName, QVRNFontStyle(14));
        lblName->setText(fields.fullName());
        const auto photo = contact->smallRoundedPhoto();
        // A contact without a photo gets the grey placeholder, which also replaces the picture a
        // reused cell showed for its previous member.
        imgContact->setImage(photo ? photo : ui::Picture::named("contacts_grey"));
    }
    // Visibility is set in both directions on every full refresh, because a reused cell may come
    // from the user's own row, where the buttons were hidden, or from another member's.
    for (const auto& button : {btnInfo, btnMsg, btnCall}) button->setHidden(isUser);
    imgFavBadge->setHidden(!favorite);
    imgQvrnBadge->setHidden(!contact->isVormelianUser());
}

// --- Screen.

MessageGroupInfoViewController::MessageGroupInfoViewController(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation,
                                                               MessageInfoLinks links)
    : context_(std::move(context)), navigation_(std::move(navigation)), links_(std::move(links)) {}

MessageGroupInfoViewController::~MessageGroupInfoViewController() = default;

void MessageGroupInfoViewController::setGroupContact(std::shared_ptr<XmppGroupContact> contact) {
    groupContact_ = std::move(contact);
    // A null contact empties the list, so the table keeps just its header row.
    members_ = groupContact_ ? GroupChatMembers::sortedEndpoints(*context_, groupContact_->groupGuid())
                             : std::vector<std::shared_ptr<ZREndpointProtocol>>{};
    // Works before loadView too, since the table object exists from construction. The table's
    // height isn't touched here; viewDidLoad and handleContactUpdated see to that.
    tableView_->reloadData();
}

std::string MessageGroupInfoViewController::groupTitle() const {
    return groupContact_ ? GroupChatMembers::name(*context_, groupContact_->groupGuid()) : std::string();
}

void MessageGroupInfoViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    placed(scrollView_, *root, "groupinfo.scroll");
    placed(scrollContents_, *scrollView_, "groupinfo.contents");
    placed(tableView_, *scrollContents_, "groupinfo.table");
    placed(attachmentView_, *scrollContents_, "groupinfo.pictures");
    // Both height constraints start at the size of an empty screen, 110 points for the header and
    // 0 for the grid, and are kept as members so that updateViewConstraints can change their
    // constants. They don't exist before this method runs.
    tableHeight_ = tableView_->heightAnchor().constraintEqualToConstant(kHeaderRowHeight);
    photoCollectionHeightConstraint_ = attachmentView_->heightAnchor().constraintEqualToConstant(0);
    // The contents view has no height of its own. Its top is tied to the table's and its bottom to
    // the grid's, so its height becomes the sum of the two constants. It isn't pinned to the
    // scroll view's bottom, which is why the content size is set by hand in updateViewConstraints.
    ui::LayoutConstraint::activate({
        scrollView_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top)),
        scrollView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scrollView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        scrollView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        scrollContents_->topAnchor().constraintEqualTo(scrollView_->topAnchor()),
        scrollContents_->leadingAnchor().constraintEqualTo(scrollView_->leadingAnchor()),
        scrollContents_->widthAnchor().constraintEqualTo(scrollView_->widthAnchor()),
        tableView_->topAnchor().constraintEqualTo(scrollContents_->topAnchor()),
        tableView_->leadingAnchor().constraintEqualTo(scrollContents_->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(scrollContents_->trailingAnchor()),
        tableHeight_,
        attachmentView_->topAnchor().constraintEqualTo(tableView_->bottomAnchor()),
        attachmentView_->leadingAnchor().constraintEqualTo(scrollContents_->leadingAnchor()),
        attachmentView_->trailingAnchor().constraintEqualTo(scrollContents_->trailingAnchor()),
        photoCollectionHeightConstraint_,
        attachmentView_->bottomAnchor().constraintEqualTo(scrollContents_->bottomAnchor()),
    });
    setView(root);
}

void MessageGroupInfoViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    setTitle(StringTable::main().localizedString("Group Info"));
    auto me = std::static_pointer_cast<MessageGroupInfoViewController>(shared_from_this());
    // The callbacks registered below outlive this call and are stored in objects the screen owns
    // or in the notification centre, so they capture the weak pointer and do nothing once the
    // screen is gone.
    std::weak_ptr<MessageGroupInfoViewController> weak = me;
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->registerCell(GroupChatInfoNameTableViewCell::kReuseIdentifier, [] { return GroupChatInfoNameTableViewCell::make(); });
    // The factory keeps its own copy of the links, so making a cell needs no reference to the
    // screen.
    tableView_->registerCell(GroupChatInfoMemberTableViewCell::kReuseIdentifier,
                             [links = links_] { return GroupChatInfoMemberTableViewCell::make(links); });
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(me));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(me));
    UICollectionView::registerViewCellWithImage(*attachmentView_);
    UICollectionView::registerSingleLabelHeaderViewWithKind(*attachmentView_, ui::CollectionView::headerKind);
    const auto endpoints = groupContact_ ? groupContact_->endpoints() : std::vector<std::shared_ptr<ZREndpointProtocol>>{};
    // The pictures are looked up by the normalized string of the group's first endpoint. With no
    // contact, no endpoints or a null first one, no data source is made and photoDataSource stays
    // null.
    if (!endpoints.empty() && endpoints.front()) {
        photoDataSource_ = MessageInfoPhotoDataSource::initWithGuidString(
            context_, endpoints.front()->normalizedString(), attachmentView_, [weak](const std::shared_ptr<AttachmentItem>& item) {
                if (auto screen = weak.lock()) screen->segueToAttachment(item);
            });
        // A picture exchanged while the screen is open grows the grid.
        if (photoDataSource_) {
            photoDataSource_->setContentChangedAction([weak] {
                if (auto screen = weak.lock()) screen->updateViewConstraints();
            });
        }
    }
    // Registered for a null object, so updates are taken whoever they concern; the member list is
    // simply read again.
    contactsObserver_ = context_->runtime().notificationCenter.addObserver(kContactsUpdatedNotification, nullptr,
                                                                           [weak](const platform::Notification&) {
                                                                               if (auto screen = weak.lock()) screen->handleContactUpdated();
                                                                           });
    // The member list the phone asks for when the group's first message comes may arrive after
    // the screen opened.
    membersObserver_ = context_->runtime().notificationCenter.addObserver(
        PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification, nullptr, [weak](const platform::Notification& note) {
            auto screen = weak.lock();
            auto endpoint = note.objectAs<ZREndpointProtocol>();
            const auto group = screen && screen->groupContact_ ? screen->groupContact_->endpoint() : nullptr;
            // Compares normalized strings, not pointers, because the sender may post a different
            // endpoint object for the same group. Updates for other groups are dropped here.
            if (group && endpoint && endpoint->normalizedString() == group->normalizedString()) screen->handleContactUpdated();
        });
    // The first measurement comes last, when the cells, the table's sources and the grid's data
    // source are in place.
    updateViewConstraints();
}

void MessageGroupInfoViewController::viewIsAppearing(bool animated) {
    DetailViewController::viewIsAppearing(animated);
    // The members are read again on each appearance, so changes made while another screen was in
    // front are picked up.
    handleContactUpdated();
}

void MessageGroupInfoViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    DetailViewController::viewWillTransitionToSize(size, coordinator);
    updateViewConstraints();
}

void MessageGroupInfoViewController::handleContactUpdated() {
    // Without a group contact the current list is kept, and the reload and measurement still run.
    if (groupContact_) members_ = GroupChatMembers::sortedEndpoints(*context_, groupContact_->groupGuid());
    tableView_->reloadData();
    updateViewConstraints();
}

void MessageGroupInfoViewController::updateViewConstraints() {
    // The height constraints are created in loadView, so an earlier call has nothing to set and
    // must stop here.
    if (!isViewLoaded()) return;
    // Four members give 55 * 4 + 110 = 330 points, enough to show the whole table without it
    // scrolling inside the outer scroll view.
    tableHeight_->setConstant(kMemberRowHeight * static_cast<double>(members_.size()) + kHeaderRowHeight);
    // The order of the next steps matters. This first pass settles the grid's width, which decides
    // how its pictures wrap; the reload and the grid's own pass then yield a content height for
    // that width, and only after that can the height constraint take it.
    view()->layoutIfNeeded();
    attachmentView_->reloadData();
    attachmentView_->layoutIfNeeded();
    photoCollectionHeightConstraint_->setConstant(attachmentView_->contentSize().height);
    // The second pass applies the new grid height to the contents view, whose bounds are read on
    // the next line. Reading them sooner would give the scroll view the old height.
    view()->layoutIfNeeded();
    scrollView_->setContentSize(scrollContents_->bounds().size());
}

void MessageGroupInfoViewController::segueToAttachment(const std::shared_ptr<AttachmentItem>& item) {
    // A null item or a missing viewer link makes the tap on a picture do nothing.
    if (item && links_.showAttachment) links_.showAttachment(item);
}

std::size_t MessageGroupInfoViewController::numberOfRows(ui::TableView&, std::size_t section) {
    return section == 0 ? 1 : section == 1 ? members_.size() : 0;
}

std::shared_ptr<ui::TableViewCell> MessageGroupInfoViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.section == 0) {
        auto cell = std::dynamic_pointer_cast<GroupChatInfoNameTableViewCell>(
            table.dequeueReusableCell(GroupChatInfoNameTableViewCell::kReuseIdentifier, indexPath));
        // The title is worked out anew each time the header is requested, so reloading the table
        // is enough to make it follow the members.
        if (cell) cell->setContact(groupContact_, groupTitle());
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<GroupChatInfoMemberTableViewCell>(
        table.dequeueReusableCell(GroupChatInfoMemberTableViewCell::kReuseIdentifier, indexPath));
    // A row past the end of the list gets the cell as dequeued, which avoids indexing outside the
    // vector.
    if (!cell || indexPath.row >= members_.size()) return cell;
    auto endpoint = members_[indexPath.row];
    cell->setAccessibilityIdentifier("member." + endpoint->normalizedString());
    // The screen owns the table and the table its cells, so the cell callbacks must not own the
    // screen.
    std::weak_ptr<MessageGroupInfoViewController> weak = std::static_pointer_cast<MessageGroupInfoViewController>(shared_from_this());
    // Captures the endpoint and not the row number, so a tap still reaches the person shown if the
    // list has been sorted anew. The contact is looked up at tap time, and nothing opens if it is
    // gone.
    cell->onInfoTap = [weak, endpoint] {
        auto screen = weak.lock();
        if (screen && screen->links_.showContactDetails && endpoint->contact()) screen->links_.showContactDetails(endpoint->contact(), false);
    };
    cell->onMsgTap = [weak, endpoint] {
        auto screen = weak.lock();
        // The navigation is held weakly as well, so a tap after either the screen or the
        // navigation has gone is ignored.
        auto navigation = screen ? screen->navigation_.lock() : nullptr;
        if (navigation) navigation->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
    };
    cell->onCallTap = [weak, endpoint] {
        auto screen = weak.lock();
        auto navigation = screen ? screen->navigation_.lock() : nullptr;
        if (navigation) navigation->showCallScreenForEndpoint(endpoint);
    };
    cell->setEndpoint(endpoint);
    return cell;
}

std::optional<double> MessageGroupInfoViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    // These heights have to stay the same as those in updateViewConstraints, which computes the
    // table's height from the two constants without asking the table.
    return indexPath.section == 0 ? kHeaderRowHeight : kMemberRowHeight;
}

}  // namespace qv
