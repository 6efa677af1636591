/*
 * Shows a conversation partner's row, the actions for that partner and the exchanged pictures in
 * one scrolling screen. The table delegate supplies the partner row and the action rows, the photo
 * data source supplies the grid, and both report back through closures that hold the screen
 * weakly. Neither list is left to find its own height: updateViewConstraints measures both and
 * sets their height constraints and the scroll view's content size. It therefore has to run after
 * each change of contact, actions or pictures. Work outside the screen goes through the functions
 * in links_, which are tested before they are called.
 */
#include "messaging/screens/MessageInfoViewController.h"

#include <algorithm>

#include "contacts/ZRContactFields.h"
#include "foundation/StringTable.h"
#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/cells/CollectionViews.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/screens/MessagesCell.h"
#include "platform/ui/Constraint.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace {

std::string localized(const std::string& key) { return StringTable::main().localizedString(key); }

// Adds the view to its parent before any constraint names it, as constraints between two views
// need a common ancestor when they are activated. The view is returned so that the caller can go
// on setting it up in the same statement.
template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> view, ui::View& parent, const std::string& identifier) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent.addSubview(view);
    return view;
}

}  // namespace

// --- Partner row.

std::shared_ptr<MessageInfoEndpointTableViewCell> MessageInfoEndpointTableViewCell::make(MessageInfoPersonLinks links,
                                                                                         std::weak_ptr<Navigation> navigation) {
    installMessagesAssets();
    // build calls shared_from_this, which works only once a shared pointer owns the cell, so it
    // cannot be part of the constructor. A cell made without make has none of its views placed.
    auto cell = std::make_shared<MessageInfoEndpointTableViewCell>(std::move(links), std::move(navigation));
    cell->build();
    return cell;
}

MessageInfoEndpointTableViewCell::MessageInfoEndpointTableViewCell(MessageInfoPersonLinks links, std::weak_ptr<Navigation> navigation)
    : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier), links_(std::move(links)), navigation_(std::move(navigation)) {}

void MessageInfoEndpointTableViewCell::build() {
    auto& content = *contentView();
    placed(photo, content, "partner.picture");
    placed(badge, content, "partner.service-user")->setImage(ui::Picture::named("qvrnCallIndicatorSmall"));
    placed(favBadge, content, "partner.favorite")->setImage(ui::Picture::systemNamed("star.fill"));
    placed(nameLabel, content, "partner.name");
    placed(callButton, content, "partner.call")->setImage(ui::Picture::systemNamed("phone.fill"), ui::ControlStateNormal);
    callButton->setTintColor(UIColor::qvrnBlue());
    // The cell owns the button and the button owns this action; a strong pointer here would close
    // the circle and keep the cell alive for good.
    std::weak_ptr<MessageInfoEndpointTableViewCell> weak = std::static_pointer_cast<MessageInfoEndpointTableViewCell>(shared_from_this());
    callButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto cell = weak.lock()) cell->onCallTapped();
    });
    // The row grows to hold the picture; a row laid out shorter (before it is measured) squeezes it.
    auto photoHeight = photo->heightAnchor().constraintEqualToConstant(56);
    // One step below a required constraint. The picture asks for 56 + 12 + 12 = 80 points of row
    // height, and in a row still 44 high this constraint gives way instead of conflicting with the
    // required margins.
    photoHeight->setPriority(999);
    // The picture's lower margin is a minimum, so the row may be taller than the picture needs.
    // The name is centred in the row and has to end 8 points before the call button, however long
    // it is.
    ui::LayoutConstraint::activate({
        photoHeight,
        photo->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        photo->topAnchor().constraintEqualTo(content.topAnchor(), 12),
        photo->bottomAnchor().constraintLessThanOrEqualTo(content.bottomAnchor(), -12),
        photo->widthAnchor().constraintEqualToConstant(56),
        badge->trailingAnchor().constraintEqualTo(photo->trailingAnchor(), 2),
        badge->bottomAnchor().constraintEqualTo(photo->bottomAnchor(), 2),
        badge->widthAnchor().constraintEqualToConstant(18),
        badge->heightAnchor().constraintEqualToConstant(18),
        favBadge->leadingAnchor().constraintEqualTo(photo->leadingAnchor(), -2),
        favBadge->bottomAnchor().constraintEqualTo(photo->bottomAnchor(), 2),
        favBadge->widthAnchor().constraintEqualToConstant(18),
        favBadge->heightAnchor().constraintEqualToConstant(18),
        nameLabel->leadingAnchor().constraintEqualTo(photo->trailingAnchor(), 12),
        nameLabel->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        nameLabel->trailingAnchor().constraintLessThanOrEqualTo(callButton->leadingAnchor(), -8),
        callButton->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -8),
        callButton->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        callButton->widthAnchor().constraintEqualToConstant(30),
        callButton->heightAnchor().constraintEqualToConstant(30),
    });
}

// Reads the endpoint field, so the owner has to set that first. Without an endpoint or a contact
// it returns and leaves the views as they are.
void MessageInfoEndpointTableViewCell::refresh() {
    auto contact = endpoint ? endpoint->contact() : nullptr;
    if (!contact) return;
    // The contact's own fields count only when they hold a valid name. Otherwise the endpoint's
    // display name becomes the first name of a fresh set, so fullName below serves both cases.
    const ZRContactFields fields = contact->containsValidName() && contact->fields() ? *contact->fields()
                                                                                     : ZRContactFields::initWithFirstName(endpoint->contactDisplayName());
    UILabel::styleWith(*nameLabel, QVRNFontStyle(14));
    nameLabel->setText(fields.fullName());
    const auto picture = contact->smallRoundedPhoto();
    photo->setImage(picture ? picture : ui::Picture::named("avatarGroupChat"));
    badge->setHidden(!contact->isVormelianUser());
    // The detail button is what leads to accessoryButtonTapped in the table delegate.
    setAccessoryType(ui::AccessoryType::DetailButton);
    setTintColor(UIColor::qvrnBlue());
    // A link that is not set counts as no. The star therefore needs both links, a person from the
    // address book and a favorite.
    const bool person = links_.isAddressBookPerson && links_.isAddressBookPerson(*contact);
    favBadge->setHidden(!(person && links_.info.isFavorite && links_.info.isFavorite(*contact)));
}

// The navigation is held weakly and may be gone by the time of the tap; the tap then does nothing.
void MessageInfoEndpointTableViewCell::onCallTapped() {
    auto navigation = navigation_.lock();
    if (endpoint && navigation) navigation->showCallScreenForEndpoint(endpoint);
}

// --- Table.

namespace {
constexpr double kMinimumRowHeight = 44;
}  // namespace

// The actions are worked out before the table gets its data source, so the first row count is
// already right. The maker registered for partner cells copies the links and the weak navigation
// and not the delegate, so the table does not keep the delegate alive through it.
std::shared_ptr<MessageInfoTableDelegate> MessageInfoTableDelegate::init(const std::shared_ptr<ui::TableView>& tableView,
                                                                         std::shared_ptr<ZREndpointProtocol> endpoint,
                                                                         std::function<void(ui::IndexPath)> inviteAction,
                                                                         MessageInfoPersonLinks links, std::weak_ptr<Navigation> navigation) {
    auto made = std::make_shared<MessageInfoTableDelegate>(tableView, std::move(endpoint), std::move(inviteAction), links, navigation);
    made->updateActions();
    tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(made));
    tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(made));
    UITableView::registerButtonLabelCell(*tableView);
    tableView->registerCell(MessageInfoEndpointTableViewCell::kReuseIdentifier,
                            [links, navigation] { return MessageInfoEndpointTableViewCell::make(links, navigation); });
    return made;
}

MessageInfoTableDelegate::MessageInfoTableDelegate(std::shared_ptr<ui::TableView> tableView, std::shared_ptr<ZREndpointProtocol> endpoint,
                                                   std::function<void(ui::IndexPath)> inviteAction, MessageInfoPersonLinks links,
                                                   std::weak_ptr<Navigation> navigation)
    : endpoint_(std::move(endpoint)), tableView_(std::move(tableView)), inviteAction_(std::move(inviteAction)), links_(std::move(links)),
      navigation_(std::move(navigation)) {}

// The order of the pushes is the order of the rows, since cellForRow indexes this list by row. An
// address book person in the contact book who is not a Vormelian user gets favorite in row 0 and
// invite in row 1; one who is a Vormelian user gets favorite alone.
void MessageInfoTableDelegate::updateActions() {
    auto contact = endpoint_ ? endpoint_->contact() : nullptr;
    if (!contact || !links_.isAddressBookPerson || !links_.isAddressBookPerson(*contact)) return;
    actions_.clear();
    if (links_.isInContactBook && links_.isInContactBook(*contact)) actions_.push_back(actionType::favorite);
    if (!contact->isVormelianUser()) actions_.push_back(actionType::invite);
}

// Section 0 is the partner's single row and section 1 holds the actions. cellForRow and
// heightForRow rely on the same split.
std::size_t MessageInfoTableDelegate::numberOfRows(ui::TableView&, std::size_t section) {
    return section == 0 ? 1 : section == 1 ? actions_.size() : 0;
}

std::shared_ptr<ui::TableViewCell> MessageInfoTableDelegate::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.section == 0) {
        auto cell = std::dynamic_pointer_cast<MessageInfoEndpointTableViewCell>(
            table.dequeueReusableCell(MessageInfoEndpointTableViewCell::kReuseIdentifier, indexPath));
        if (!cell) return std::make_shared<ui::TableViewCell>();
        // refresh reads this field, so the order of these two lines matters.
        cell->endpoint = endpoint_;
        cell->refresh();
        return cell;
    }
    auto contact = endpoint_ ? endpoint_->contact() : nullptr;
    // The contact is looked up and tested again for each action row, because the cases below use
    // it without a check. A row that no longer qualifies gets an empty cell.
    if (indexPath.row >= actions_.size() || !contact || !links_.isAddressBookPerson || !links_.isAddressBookPerson(*contact))
        return std::make_shared<ui::TableViewCell>();
    auto cell = UITableView::dequeueButtonLabelCellFor(table, indexPath);
    if (!cell) return std::make_shared<ui::TableViewCell>();
    // The shared cell leaves its button unplaced: it spans the row here.
    if (auto button = cell->button.lock(); button && button->accessibilityIdentifier() != "action.button") {
        // The identifier also marks the button as placed. Cells are reused, and without the mark
        // each reuse would add the same four constraints once more.
        button->setAccessibilityIdentifier("action.button");
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto& content = *cell->contentView();
        ui::LayoutConstraint::activate({
            button->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
            button->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
            button->topAnchor().constraintEqualTo(content.topAnchor()),
            button->bottomAnchor().constraintEqualTo(content.bottomAnchor()),
        });
    }
    // The favorite handler is kept by a cell inside this table, so it holds the table weakly to
    // avoid a circle.
    std::weak_ptr<ui::TableView> weakTable = tableView_;
    switch (actions_[indexPath.row]) {
        case actionType::invite: {
            cell->setAccessibilityIdentifier("action.invite");
            cell->styleDefaultWithTitle(localized("Invite to Vormelian"));
            auto invite = inviteAction_;
            // Copies the action and the index path, so the handler needs neither the delegate nor
            // the cell. The path lets the screen find the row's rectangle later.
            cell->setHandler([invite, indexPath](ui::Button&) {
                if (invite) invite(indexPath);
            });
            break;
        }
        case actionType::favorite: {
            cell->setAccessibilityIdentifier("action.favorite");
            // Read when the cell is styled, not when it is tapped. That is why the handler flips
            // the state first and then reloads the table, which brings a cell with the new state.
            const bool favorite = links_.info.isFavorite && links_.info.isFavorite(*contact);
            auto flip = links_.flipFavorite;
            cell->styleFavorite(favorite, [flip, contact, weakTable](ui::Button&) {
                if (flip) flip(contact);
                if (auto table = weakTable.lock()) table->reloadData();
            });
            break;
        }
        case actionType::block:
            break;
    }
    return cell;
}

// Measures one sample for each section and uses the result for all its rows from then on. cached
// is a reference to the member, so writing to it fills the cache, and a value above 0 means the
// section has been measured.
std::optional<double> MessageInfoTableDelegate::heightForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.section > 1) return 0.0;
    double& cached = indexPath.section == 0 ? channelCellHeight_ : actionCellHeight_;
    if (cached > 0) return cached;
    std::shared_ptr<ui::TableViewCell> cell;
    if (indexPath.section == 0) {
        // Builds a partner cell outside the table and fills it with the real endpoint, so that the
        // measured content is the content shown.
        auto partner = MessageInfoEndpointTableViewCell::make(links_, navigation_);
        partner->endpoint = endpoint_;
        partner->refresh();
        cell = partner;
    } else {
        auto sample = std::dynamic_pointer_cast<ButtonLabelCell>(table.dequeueReusableCell("ButtonLabelCell", indexPath));
        // The sample title has both tall letters and letters that reach below the line, so it
        // takes the full height of a line of text.
        if (sample) sample->styleDefaultWithTitle("Tstygp");
        cell = sample;
    }
    // Nothing has been stored at this point, so the next call tries to measure again.
    if (!cell) return cached;
    cell->setFrame({0, 0, table.bounds().width, 44});
    // The target height of 0 asks for the smallest height that the constraints allow. For the
    // partner row that is 56 for the picture and 12 above and below it, 80 in all, and 81 with the
    // added point.
    cached = cell->contentView()->systemLayoutSizeFitting({table.bounds().width, 0}).height + 1;
    // A cell whose parts are placed without constraints measures nothing: it keeps a standard row.
    if (cached < kMinimumRowHeight) cached = kMinimumRowHeight;
    return cached;
}

void MessageInfoTableDelegate::accessoryButtonTapped(ui::TableView&, ui::IndexPath) {
    auto contact = endpoint_ ? endpoint_->contact() : nullptr;
    if (contact && links_.info.showContactDetails) links_.info.showContactDetails(contact, false);
}

// --- Screen.

MessageInfoViewController::MessageInfoViewController(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation,
                                                     MessageInfoPersonLinks links)
    : context_(std::move(context)), navigation_(std::move(navigation)), links_(std::move(links)) {}

MessageInfoViewController::~MessageInfoViewController() = default;

// Table and grid are stacked in one container inside the scroll view, and the grid's bottom edge
// closes the chain that gives the container its height. The container's bottom is not tied to the
// scroll view, which is why updateViewConstraints sets the content size by hand.
void MessageInfoViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    placed(scrollView_, *root, "info.scroll");
    placed(scrollContents_, *scrollView_, "info.contents");
    placed(tableView_, *scrollContents_, "info.table");
    placed(photoCollectionView_, *scrollContents_, "info.pictures");
    // Both heights start at 0 and are kept as members, because updateViewConstraints replaces
    // their constants after each measurement.
    tableViewHeightConstraint_ = tableView_->heightAnchor().constraintEqualToConstant(0);
    photoCollectionHeightConstraint_ = photoCollectionView_->heightAnchor().constraintEqualToConstant(0);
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
        tableViewHeightConstraint_,
        photoCollectionView_->topAnchor().constraintEqualTo(tableView_->bottomAnchor()),
        photoCollectionView_->leadingAnchor().constraintEqualTo(scrollContents_->leadingAnchor()),
        photoCollectionView_->trailingAnchor().constraintEqualTo(scrollContents_->trailingAnchor()),
        photoCollectionHeightConstraint_,
        photoCollectionView_->bottomAnchor().constraintEqualTo(scrollContents_->bottomAnchor()),
    });
    setView(root);
}

// Sets up the lists in the order they depend on each other: cell kinds first, then the two data
// sources, then the observers, and last a reload and the measuring.
void MessageInfoViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    setTitle(localized("Info"));
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // Without an endpoint the screen keeps only its title and an empty table. tableDelegate_ then
    // stays null, which makes later calls of updateViewConstraints return at once.
    if (!endpoint_) return;
    // Kept apart from the endpoint, since refreshEndpoint uses this number to look up the endpoint
    // that replaces it.
    phone_ = endpoint_->normalizedString();
    UICollectionView::registerSingleLabelHeaderViewWithKind(*photoCollectionView_, ui::CollectionView::headerKind);
    UICollectionView::registerViewCellWithImage(*photoCollectionView_);
    // The screen owns both data sources, and they own the closures below. Each closure therefore
    // holds the screen weakly and does nothing once it has closed.
    std::weak_ptr<MessageInfoViewController> weak = std::static_pointer_cast<MessageInfoViewController>(shared_from_this());
    tableDelegate_ = MessageInfoTableDelegate::init(
        tableView_, endpoint_, [weak](ui::IndexPath path) {
            if (auto screen = weak.lock()) screen->invite(path);
        },
        links_, navigation_);
    photoDataSource_ = MessageInfoPhotoDataSource::initWithGuidString(context_, *phone_, photoCollectionView_,
                                                                      [weak](const std::shared_ptr<AttachmentItem>& item) {
                                                                          if (auto screen = weak.lock()) screen->showAttachment(item);
                                                                      });
    // A picture exchanged while the screen is open grows the grid.
    if (photoDataSource_) {
        photoDataSource_->setContentChangedAction([weak] {
            if (auto screen = weak.lock()) screen->updateViewConstraints();
        });
    }
    // Contact changes arrive as notifications, not through the pictures' results controller, so
    // they need an observer of their own.
    contactsObserver_ = context_->runtime().notificationCenter.addObserver(kContactsUpdatedNotification, nullptr,
                                                                           [weak](const platform::Notification&) {
                                                                               if (auto screen = weak.lock()) screen->refreshEndpoint();
                                                                           });
    tableView_->reloadData();
    updateViewConstraints();
}

// The cells of the grid take their sizes from its width, which may not be final when viewDidLoad
// measures. Measuring again here corrects the heights before the screen is seen.
void MessageInfoViewController::viewIsAppearing(bool animated) {
    DetailViewController::viewIsAppearing(animated);
    updateViewConstraints();
}

void MessageInfoViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    if (isViewLoaded() && view()->window()) updateViewConstraints();
    DetailViewController::viewWillTransitionToSize(size, coordinator);
}

// Looks the partner up again by number after the contacts changed. When the lookup finds nothing,
// the earlier endpoint stays in use.
void MessageInfoViewController::refreshEndpoint() {
    if (!phone_ || !links_.findOrCreateEndpoint) return;
    if (auto again = links_.findOrCreateEndpoint(*phone_)) endpoint_ = again;
    if (tableDelegate_) {
        // updateActions reads the delegate's endpoint, so the new one has to be set first. The
        // number of actions may change with it, hence the table reload and the new measuring
        // below.
        tableDelegate_->setEndpoint(endpoint_);
        tableDelegate_->updateActions();
    }
    tableView_->reloadData();
    updateViewConstraints();
}

// Takes the first case that fits: without an account the connecting alert, for a phone number the
// invite dialog, and for any other endpoint the referral error text.
void MessageInfoViewController::invite(ui::IndexPath indexPath) {
    if (!links_.hasAccount || !links_.hasAccount()) {
        if (links_.showConnectingAlert) links_.showConnectingAlert();
        return;
    }
    if (endpoint_ && endpoint_->isPhoneNumber()) {
        ui::Rect from = tableView_->rectForRow(indexPath);
        // rectForRow answers in the table's coordinates, while the dialog is given the screen's
        // view. Without the conversion a scrolled screen would pass a rectangle in the wrong
        // place.
        from = tableView_->convertRectTo(from, view().get());
        if (links_.showInviteFriendsDialog) links_.showInviteFriendsDialog(endpoint_, *view(), from, "chatDetails_invite");
        return;
    }
    if (links_.showAlert) links_.showAlert(localized(kReferralErrorText));
}

void MessageInfoViewController::showAttachment(const std::shared_ptr<AttachmentItem>& item) {
    if (item && links_.info.showAttachment) links_.info.showAttachment(item);
}

// Each step uses the one before it: the table's height, the grid's content, the grid's height, the
// layout of the whole view, and only then the scroll view's content size. It reloads the grid but
// does not touch the store, so the content changed callback that leads here is not set off again.
void MessageInfoViewController::updateViewConstraints() {
    if (!isViewLoaded() || !tableDelegate_) return;
    auto& table = *tableView_;
    const double channel = tableDelegate_->heightForRow(table, {0, 0}).value_or(0);
    // With no actions there is no row {1, 0} to measure. The stored height serves instead, and as
    // it is multiplied by 0 its value does not matter.
    const double action = tableDelegate_->actions().empty() ? tableDelegate_->actionCellHeight()
                                                            : tableDelegate_->heightForRow(table, {1, 0}).value_or(0);
    // With a partner row of 81 and two actions of 44 each, the table gets 81 + 2 + 88 = 171
    // points. The full height leaves the scrolling to the outer scroll view.
    tableViewHeightConstraint_->setConstant(channel + 2 + action * static_cast<double>(tableDelegate_->actions().size()));
    photoCollectionView_->reloadData();
    // The content size read next comes from the grid's layout, so the reload has to be laid out
    // first or the height would be that of the former pictures.
    photoCollectionView_->layoutIfNeeded();
    photoCollectionHeightConstraint_->setConstant(photoCollectionView_->contentSize().height);
    // Applies both new heights, so that the container's bounds are up to date when the next line
    // copies them.
    view()->layoutIfNeeded();
    scrollView_->setContentSize(scrollContents_->bounds().size());
}

}  // namespace qv
