/*
 * Feeds the bubble table of one conversation from a fetched results controller and answers its
 * bubbles' gestures. Setting the endpoint replaces the controller and reloads the table. Store
 * changes are then collected between the controller's will-change and did-change calls, applied as
 * one animated batch or a full reload, and cleared by finishUpdates. A message reaches its bubble
 * as a plain ChatMockupObject. Scrolling and finished updates both lead to updateScrollDownButton,
 * which also keeps the list of unread messages. The object must be owned by a shared_ptr, because
 * its callbacks use weak_from_this and shared_from_this.
 */
#include "messaging/screens/ChatTableDelegate.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/DateExtensions.h"
#include "foundation/PhoneNumberDetector.h"
#include "foundation/StringTable.h"
#include "foundation/cells/TableViewExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/HapticHelper.h"
#include "foundation/views/Navigation.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/screens/ChatAssets.h"
#include "messaging/screens/ContextMenuAttachmentViewController.h"
#include "messaging/screens/ContextMenuEndpointViewController.h"
#include "messaging/screens/ScrollDownButtonView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/RefreshControl.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/XmppGroupContact.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace {

using platform::store::ResultsChangeType;

// The store's paths and the table's are separate types with the same meaning: section and row
// carry over unchanged.
ui::IndexPath toList(const platform::store::IndexPath& path) { return {path.section, path.row}; }

// A group conversation: the endpoint's contact is a group's, or the endpoint is a group id whose
// contact is not loaded.
bool isGroupContact(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (!endpoint) return false;
    if (std::dynamic_pointer_cast<XmppGroupContact>(endpoint->contact())) return true;
    auto guid = std::dynamic_pointer_cast<XmppQvrnGuidEndpoint>(endpoint);
    return guid && guid->isGroup();
}

// Trailing characters a link written in a sentence does not take.
bool closesSentence(char c) { return c == '.' || c == ',' || c == '!' || c == '?' || c == ')' || c == ';' || c == ':'; }

}  // namespace

namespace {

// The content view fills the header, so its constraints have the header's size.
void fillWithContent(ui::TableViewHeaderFooterView& header) {
    auto& content = *header.contentView();
    content.setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({
        content.leadingAnchor().constraintEqualTo(header.leadingAnchor()),
        content.trailingAnchor().constraintEqualTo(header.trailingAnchor()),
        content.topAnchor().constraintEqualTo(header.topAnchor()),
        content.bottomAnchor().constraintEqualTo(header.bottomAnchor()),
    });
}

}  // namespace

// The title is held by its centre alone, so the content view has to be pinned to the header first;
// otherwise there would be no defined centre to follow.
std::shared_ptr<ChatTableHeaderView> ChatTableHeaderView::make() {
    auto header = std::make_shared<ChatTableHeaderView>();
    fillWithContent(*header);
    auto& title = *header->titleLabel_;
    title.setTranslatesAutoresizingMaskIntoConstraints(false);
    title.setAccessibilityIdentifier("chat.header");
    UILabel::styleWith(title, 48);
    auto& content = *header->contentView();
    content.addSubview(header->titleLabel_);
    ui::LayoutConstraint::activate({
        title.centerXAnchor().constraintEqualTo(content.centerXAnchor()),
        title.centerYAnchor().constraintEqualTo(content.centerYAnchor()),
    });
    return header;
}

// Stands in for sections that show no date; it is clear, so the table's background shows through.
std::shared_ptr<ChatTableEmptyHeaderView> ChatTableEmptyHeaderView::make() {
    auto header = std::make_shared<ChatTableEmptyHeaderView>();
    fillWithContent(*header);
    header->contentView()->setBackgroundColor(ui::Color::clear());
    return header;
}

// Works in two passes: links first, then phone numbers that do not overlap a link. Positions are
// found in bytes and reported in UTF-16 units, the unit of the text view's ranges.
std::vector<TextCheckingResult> linkableTextResultsFor(const std::string& text) {
    std::vector<TextCheckingResult> results;
    if (ui::utf16Length(text) <= 7) return results;
    auto rangeOf = [&text](std::size_t byteBegin, std::size_t byteEnd) {
        const auto start = ui::utf16Length(std::string_view(text).substr(0, byteBegin));
        return ui::TextRange{start, ui::utf16Length(std::string_view(text).substr(byteBegin, byteEnd - byteBegin))};
    };
    // Links: runs that start with a scheme or "www." and go to the next blank.
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view word(text.data() + at, end - at);
        while (!word.empty() && closesSentence(word.back())) word.remove_suffix(1);
        const bool scheme = word.starts_with("http://") || word.starts_with("https://");
        const bool bare = word.starts_with("www.") && word.size() > 4;
        if ((scheme && word.find("://") + 3 < word.size()) || bare) {
            TextCheckingResult link;
            link.range = rangeOf(at, at + word.size());
            link.url = scheme ? std::string(word) : "http://" + std::string(word);
            results.push_back(std::move(link));
            taken.emplace_back(at, at + word.size());
        }
        at = end;
    }
    // Phone numbers elsewhere in the text.
    static const PhoneNumberDetector detector("US");
    // Each round searches the text behind the previous match. The detector returns the matched
    // text and not its place, so the place is found again within the rest and shifted by `from`.
    std::size_t from = 0;
    while (from < text.size()) {
        const auto rest = std::string_view(text).substr(from);
        auto found = detector.firstMatch(rest);
        if (!found) break;
        const auto offset = rest.find(*found);
        if (offset == std::string_view::npos) break;
        const auto begin = from + offset, end = begin + found->size();
        const bool insideLink = std::any_of(taken.begin(), taken.end(), [&](const auto& span) {
            // Half-open spans overlap when each starts before the other ends. With a link at bytes
            // 0 to 20, digits at 12 to 20 are skipped, and a number starting at 21 is kept.
            return begin < span.second && end > span.first;
        });
        if (!insideLink) {
            TextCheckingResult number;
            number.range = rangeOf(begin, end);
            number.phoneNumber = *found;
            results.push_back(std::move(number));
        }
        from = end;
    }
    // The two passes append links before numbers; sorting puts them into reading order.
    std::sort(results.begin(), results.end(),
              [](const auto& a, const auto& b) { return a.range.location < b.range.location; });
    return results;
}

// Creation takes two steps because the table's data source, its delegate and the refresh action
// need a shared or weak pointer to the object, and none exists while the constructor runs.
std::shared_ptr<ChatTableDelegate> ChatTableDelegate::initWithTableView(
    std::shared_ptr<MessagingContext> context, std::shared_ptr<ui::TableView> tableView,
    ShowAttachmentItemBlock showAttachmentItemBlock, DidChangeContentBlock processDidChangeContentBlock,
    DidLongPressMessageBlock longPressMessageBlock, ResendMessageBlock resendMessageBlock, Links links) {
    auto delegate = std::make_shared<ChatTableDelegate>(std::move(context), std::move(tableView), std::move(links));
    auto& table = *delegate->tableView_;
    table.setDataSource(delegate);
    table.setDelegate(delegate);
    delegate->showAttachmentItemBlock_ = std::move(showAttachmentItemBlock);
    delegate->didChangeContentBlock_ = std::move(processDidChangeContentBlock);
    delegate->didLongPressMessageBlock_ = std::move(longPressMessageBlock);
    delegate->resendMessageBlock_ = std::move(resendMessageBlock);
    table.registerHeaderFooter(ChatTableHeaderView::kReuseIdentifier, [] { return ChatTableHeaderView::make(); });
    table.registerHeaderFooter(ChatTableEmptyHeaderView::kReuseIdentifier,
                               [] { return ChatTableEmptyHeaderView::make(); });
    table.registerCell(ChatOpponentCell::kReuseIdentifier, [] {
        auto cell = std::make_shared<ChatOpponentCell>();
        // The cells are created in code, with no nib to load them, so their awakeFromNib set-up
        // has to be called by hand here and for the two other kinds.
        cell->awakeFromNib();
        return cell;
    });
    table.registerCell(ChatAuthorCell::kReuseIdentifier, [] {
        auto cell = std::make_shared<ChatAuthorCell>();
        cell->awakeFromNib();
        return cell;
    });
    table.registerCell(ChatSystemMessageCell::kReuseIdentifier, [] {
        auto cell = std::make_shared<ChatSystemMessageCell>();
        cell->awakeFromNib();
        return cell;
    });
    auto refresh = ui::RefreshControl::create();
    refresh->setAttributedTitle(StringTable::main().localizedString("Fetching old messages..."));
    // The delegate owns the table, which holds the refresh control and its action. A strong
    // capture would close that circle and keep all of them alive.
    std::weak_ptr<ChatTableDelegate> weak = delegate;
    refresh->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->loadOlderMessages();
    });
    table.setRefreshControl(refresh);
    return delegate;
}

// The formatters are built from the member context_, not from the parameter, which has been moved
// from by then. The member must therefore stay declared ahead of them.
ChatTableDelegate::ChatTableDelegate(std::shared_ptr<MessagingContext> context, std::shared_ptr<ui::TableView> tableView,
                                     Links links)
    : context_(std::move(context)),
      tableView_(std::move(tableView)),
      links_(std::move(links)),
      headerDates_(context_->runtime().clock, StringTable::main(), context_->calendar()),
      times_(context_->calendar()) {
    ensureChatResources();
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    // The previews get defaults only where the caller gave none, so a caller can supply its own.
    if (!links_.cells.picturePreview) {
        links_.cells.picturePreview = [](const ui::PictureRef& still, const AnimatedPictureRef& animated) -> std::shared_ptr<ui::ViewController> {
            // An animated picture replaces its still; passing both would leave the preview with
            // two pictures for one attachment.
            return std::make_shared<ContextMenuAttachmentViewController>(animated ? nullptr : still, animated);
        };
    }
    if (!links_.cells.endpointPreview) {
        links_.cells.endpointPreview = [](const std::shared_ptr<ZREndpointProtocol>& endpoint) -> std::shared_ptr<ui::ViewController> {
            return std::make_shared<ContextMenuEndpointViewController>(endpoint);
        };
    }
}

// The table and the controller's callbacks must not reach a delegate that is gone. The table is
// shared and may outlive this object, so it is detached explicitly.
ChatTableDelegate::~ChatTableDelegate() {
    if (fetchedResultsController_) fetchedResultsController_->setDelegate({});
    tableView_->setDataSource({});
    tableView_->setDelegate({});
}

void ChatTableDelegate::setEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    // Compares pointers, not addresses: another object for the same address rebuilds everything.
    if (endpoint == endpoint_) return;
    endpoint_ = endpoint;
    // The old controller is silenced before it is dropped, so no change of the previous
    // conversation arrives during the switch. The group flag is set before the reload, because the
    // bubbles' looks depend on it. With a null endpoint no new controller is made, and the table
    // has no sections.
    if (fetchedResultsController_) fetchedResultsController_->setDelegate({});
    fetchedResultsController_.reset();
    fetchChatMessages();
    isGroupChat_ = isGroupContact(endpoint_);
    tableView_->reloadData();
}

const std::unique_ptr<platform::store::FetchedResultsController>& ChatTableDelegate::fetchedResultsController() {
    // Made on first use and kept until the endpoint changes. Without an endpoint the returned
    // pointer is empty, so callers test it.
    if (!fetchedResultsController_ && endpoint_) {
        fetchedResultsController_ = Message::controllerForChannel(*context_, endpoint_->normalizedString(), true);
        if (fetchedResultsController_) fetchedResultsController_->setDelegate(weak_from_this());
    }
    return fetchedResultsController_;
}

void ChatTableDelegate::fetchChatMessages() {
    const auto& controller = fetchedResultsController();
    if (!controller || controller->performFetch()) return;
    const auto& objects = controller->fetchedObjects();
    if (!objects.empty()) curDate_ = std::static_pointer_cast<Message>(objects.back())->timestamp();
}

// Look-ups.

std::shared_ptr<Message> ChatTableDelegate::messageForIndexPath(ui::IndexPath path) {
    // Checks the path against the controller's present sections. The table can ask with a path
    // that a change has made obsolete, and null is then the answer instead of an access out of
    // range.
    if (!fetchedResultsController_) return nullptr;
    const auto sections = fetchedResultsController_->sections();
    if (path.section >= sections.size() || path.row >= sections[path.section].numberOfObjects) return nullptr;
    return std::dynamic_pointer_cast<Message>(fetchedResultsController_->objectAtIndexPath({path.section, path.row}));
}

std::optional<platform::store::SectionInfo> ChatTableDelegate::sectionInfoForIndex(std::size_t section) {
    if (!fetchedResultsController_) return std::nullopt;
    auto sections = fetchedResultsController_->sections();
    if (section >= sections.size()) return std::nullopt;
    return sections[section];
}

std::shared_ptr<Message> ChatTableDelegate::messageForCell(ChatMessageCell& cell) {
    // The path is looked up when the gesture arrives, not stored in the cell: cells are reused,
    // and rows shift as messages come and go. A cell that no longer has a row gives null.
    auto path = tableView_->indexPathForCell(cell);
    return path ? messageForIndexPath(*path) : nullptr;
}

std::shared_ptr<AttachmentItem> ChatTableDelegate::attachmentItemForCell(ChatMessageCell& cell) {
    auto message = messageForCell(cell);
    return message ? message->attachmentItem(*context_) : nullptr;
}

std::shared_ptr<ZREndpointProtocol> ChatTableDelegate::senderEndpoint(const Message& message) const {
    return message.fromto().empty() ? nullptr : context_->endpointFor(message.fromto());
}

std::shared_ptr<ZREndpointProtocol> ChatTableDelegate::endpointForCell(ChatMessageCell& cell) {
    auto message = messageForCell(cell);
    if (!message) return nullptr;
    // In a group the person behind the bubble is its sender, while message->endpoint stands for
    // the conversation. Calls and new chats started from a bubble rely on this choice.
    return message->groupGUID() ? senderEndpoint(*message) : message->endpoint(*context_);
}

std::optional<ui::IndexPath> ChatTableDelegate::nextIndexPathFor(ui::IndexPath path) {
    auto info = sectionInfoForIndex(path.section);
    // Neighbours stay within a section: in a section of 3 rows, row 2 has no next row even when
    // another section follows.
    if (!info || path.row + 1 >= info->numberOfObjects) return std::nullopt;
    return ui::IndexPath{path.section, path.row + 1};
}

std::optional<ui::IndexPath> ChatTableDelegate::previousIndexPathFor(ui::IndexPath path) {
    if (path.row == 0 || !sectionInfoForIndex(path.section)) return std::nullopt;
    return ui::IndexPath{path.section, path.row - 1};
}

// Looks.

ChatMockupObject ChatTableDelegate::mockupForMessage(Message& message, ui::IndexPath path) {
    // Collects everything the bubble shows, so that the cell itself reads no store. The type picks
    // the bubble first, the position within a run of one sender then adjusts it, and text, sender
    // and attachment are filled in last.
    ChatMockupObject mockup;
    const auto type = message.type();
    const bool picture = message.hasAttachment();
    switch (type) {
    case MessageType::IN:
        mockup.messageLabelBgImageName = picture ? "ic_bubble_capsule_left" : "ic_chatbubble_left";
        mockup.bubbleColor = UIColor::qvrnIncomingMsgBackgroundColor();
        mockup.messageLabelTextColor = UIColor::qvrnStandardBlack();
        break;
    case MessageType::OUT:
    case MessageType::SENDERR:
        mockup.messageLabelBgImageName = picture ? "ic_bubble_capsule_right" : "ic_chatbubble_right";
        // The user's own bubbles are blue or green by the conversation's flag, not by anything in
        // the message; a failed message keeps the colour and is told apart by showError.
        mockup.bubbleColor = representsVormelianChat_ ? UIColor::qvrnBlue() : UIColor::qvrnGreen();
        mockup.messageLabelTextColor = UIColor::qvrnWhite();
        break;
    case MessageType::SENDING:
        // No bubble colour is set for a message on its way, so the bubble image keeps its own
        // colours.
        mockup.messageLabelBgImageName = picture ? "bubble_sending_capsule" : "bubble_sending";
        mockup.messageLabelTextColor = UIColor::qvrnWhite();
        mockup.processing = true;
        break;
    default:  // INFO, ERR and kinds this version does not know
        mockup.messageLabelBgImageName = "bubble_green";
        mockup.messageLabelTextColor = UIColor::qvrnWhite();
        break;
    }
    mockup.messageLabelFont = UIFont::fontFor(14);
    mockup.showAvatar = shouldShowAvatarForIndexPath(path);
    // A run of the user's own bubbles carries no sender name: its fromto is the group itself.
    mockup.showContactName = type == MessageType::IN && shouldShowNameForIndexPath(path);
    mockup.isGroupChat = isGroupChat_;
    // Within a run, the bubbles before the last have no avatar beside them and take the capsule
    // image instead of the one with a tail.
    if (isGroupChat_ && type == MessageType::IN && !mockup.showAvatar) mockup.messageLabelBgImageName = "ic_bubble_capsule_left";
    mockup.messageLabelText = message.tokenizedSystemMessageText();
    // Searched in the text that is displayed, not in the stored body, since the ranges are applied
    // to the label.
    mockup.linkableTextResults = linkableTextResultsFor(mockup.messageLabelText);
    mockup.timeLabelText = times_->format(message.timestamp(), LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle);
    auto sender = senderEndpoint(message);
    auto contact = sender ? sender->contact() : nullptr;
    // A sender without a contact, or with an empty name, is shown as "Unknown User"; a missing
    // photo is replaced by the grey contact picture below.
    mockup.contactNameText = contact && !contact->name().empty() ? contact->name() : "Unknown User";
    mockup.avatarViewImage = contact ? contact->smallRoundedPhoto() : nullptr;
    if (!mockup.avatarViewImage) mockup.avatarViewImage = ChatAssets::picture("contacts_grey");
    mockup.showAvatarBadge = sender && sender->isVormelian();
    if (picture) {
        // A message can have an attachment whose item is not there yet. Both pictures then stay
        // empty, and the bubble is filled when it is set up again.
        if (auto item = message.attachmentItem(*context_)) {
            if (auto still = item->stillImage()) {
                mockup.attachmentViewImage = ui::Picture::withBitmap(std::make_shared<const platform::Image>(*still));
            }
            mockup.attachmentViewAnimatedImage = animatedPictureOf(item);  // a sticker or GIF plays in its bubble
        }
    }
    // A send the session never took (ERR) is as failed to the user as one the service refused:
    // both show the mark and offer Retry.
    mockup.showError = type == MessageType::SENDERR || type == MessageType::ERR;
    const double width = tableView_->bounds().width;
    // Below kWideTable the whole table width is the limit; from that width on the fixed
    // kWideMaxWidth applies, so lines do not grow with the window.
    mockup.maxWidth = width < kWideTable ? width : kWideMaxWidth;
    return mockup;
}

// Keeps the last decoded animations, so that redrawing a bubble does not decode its GIF again.
// Items are held weakly and compared by identity: a released item does not match, and its entry
// goes when newer ones push it out.
AnimatedPictureRef ChatTableDelegate::animatedPictureOf(const std::shared_ptr<AttachmentItem>& item) {
    constexpr std::size_t kKept = 8;
    if (!item || item->type() != AttachmentItem::Type::animated) return nullptr;
    for (const auto& decoded : decodedAnimations_) {
        if (decoded.item.lock() == item) return decoded.picture;
    }
    const auto gif = item->data();
    auto picture = gif ? animatedPictureWithGif(*gif) : nullptr;
    // With eight entries kept, the ninth drops the one decoded first. A failed decoding is stored
    // as null too and is not repeated while its entry lasts.
    if (decodedAnimations_.size() == kKept) decodedAnimations_.erase(decodedAnimations_.begin());
    decodedAnimations_.push_back({item, picture});
    return picture;
}

// The avatar stands at the last bubble of a run by one sender. For rows from A, A, B it shows at
// rows 1 and 2. The end of the section or a following system line ends a run, and so does a
// neighbour that cannot be read.
bool ChatTableDelegate::shouldShowAvatarForIndexPath(ui::IndexPath path) {
    if (!isGroupChat_) return false;
    auto info = sectionInfoForIndex(path.section);
    if (!info) return true;
    if (path.row + 1 >= info->numberOfObjects) return true;
    auto current = messageForIndexPath(path);
    auto next = messageForIndexPath({path.section, path.row + 1});
    if (!current || !next) return true;
    return next->fromto() != current->fromto() || next->type() == MessageType::GROUPSYSTEM;
}

// The mirror image of the avatar rule: the name stands at the first bubble of a run. For rows from
// A, A, B it shows at rows 0 and 2.
bool ChatTableDelegate::shouldShowNameForIndexPath(ui::IndexPath path) {
    if (!isGroupChat_) return false;
    if (path.row == 0) return true;
    auto current = messageForIndexPath(path);
    auto previous = messageForIndexPath({path.section, path.row - 1});
    if (!current || !previous) return true;
    return previous->fromto() != current->fromto() || previous->type() == MessageType::GROUPSYSTEM;
}

// The first section always has a date. Later ones have it when their bucket number is more than 2
// above the previous one: 10 followed by 12 shows none, 10 followed by 13 does.
bool ChatTableDelegate::shouldDisplayHeaderForSection(std::size_t section) {
    if (section == 0) return true;
    auto current = sectionInfoForIndex(section);
    auto previous = sectionInfoForIndex(section - 1);
    if (!current || !previous) return false;
    try {
        return std::stoll(current->name) - std::stoll(previous->name) > 2;
    } catch (const std::exception&) {
        return false;  // a bucket name that is not a number
    }
}

// Table.

std::size_t ChatTableDelegate::numberOfSections(ui::TableView&) {
    return fetchedResultsController_ ? fetchedResultsController_->sections().size() : 0;
}

std::size_t ChatTableDelegate::numberOfRows(ui::TableView&, std::size_t section) {
    auto info = sectionInfoForIndex(section);
    return info ? info->numberOfObjects : 0;
}

// Always returns a cell, since the table needs one for each row it asks about; a missing message
// or a cell of the wrong class gives a blank one.
std::shared_ptr<ui::TableViewCell> ChatTableDelegate::cellForRow(ui::TableView& table, ui::IndexPath path) {
    auto message = messageForIndexPath(path);
    if (!message) return std::make_shared<ui::TableViewCell>();
    if (message->type() == MessageType::GROUPSYSTEM) {
        auto cell = std::dynamic_pointer_cast<ChatSystemMessageCell>(table.dequeueReusableCell(ChatSystemMessageCell::kReuseIdentifier, path));
        if (!cell) return std::make_shared<ui::TableViewCell>();
        auto line = NSAttributedString::make(message->tokenizedSystemMessageText(), 48);
        if (auto name = message->remoteName(); name && !name->empty()) {
            const auto body = message->bodyText();
            if (auto at = body.find("%@"); at != std::string::npos) {
                ui::TextAttributes bold;
                bold.font = ui::Font::system(UIFont::fontFor(48).pointSize, ui::FontWeight::Bold);
                // Makes the member's name bold by taking its place from the stored body: for "Hi
                // %@!" and the name Ann the range starts at 3 and is 3 units long. This holds as
                // long as the text before the placeholder is the same in the displayed line.
                line.addAttributes(bold, {ui::utf16Length(std::string_view(body).substr(0, at)), ui::utf16Length(*name)});
            }
        }
        cell->setupWithSystemMessage(line);
        return cell;
    }
    // Only IN messages use the opponent's cell; sent, pending and failed ones, and kinds without a
    // case of their own, use the author's.
    const char* identifier = message->type() == MessageType::IN ? ChatOpponentCell::kReuseIdentifier : ChatAuthorCell::kReuseIdentifier;
    auto cell = std::dynamic_pointer_cast<ChatMessageCell>(table.dequeueReusableCell(identifier, path));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    setupCell(*cell, *message, path);
    return cell;
}

void ChatTableDelegate::setupCell(ChatMessageCell& cell, Message& message, ui::IndexPath path) {
    cell.setLinks(links_.cells);
    cell.setupWithCellObject(mockupForMessage(message, path));
    cell.setDelegate(shared_from_this());
    cell.setAccessibilityIdentifier("bubble." + message.guid());
    // Links the message to the cell that now shows it. Cells are reused for other rows, so this is
    // done again at each set-up.
    message.setDelegate(std::static_pointer_cast<ChatMessageCell>(cell.shared_from_this()));
}

bool ChatTableDelegate::canEditRow(ui::TableView&, ui::IndexPath path) {
    auto message = messageForIndexPath(path);
    // System lines of a group cannot be deleted; the swipe action below keeps the same rule.
    return message && message->type() != MessageType::GROUPSYSTEM;
}

void ChatTableDelegate::commitEditingStyle(ui::TableView&, ui::EditingStyle style, ui::IndexPath path) {
    if (style == ui::EditingStyle::Delete) deleteMessageforIndexPath(path);
}

std::optional<double> ChatTableDelegate::heightForHeader(ui::TableView&, std::size_t section) {
    // Sections without a date keep a height of one point. The decision must be the same as in
    // viewForHeader, or a date would be squeezed into that point.
    return shouldDisplayHeaderForSection(section) ? ChatTableHeaderView::height : 1.0;
}

std::shared_ptr<ui::View> ChatTableDelegate::viewForHeader(ui::TableView& table, std::size_t section) {
    if (shouldDisplayHeaderForSection(section)) {
        // The date is taken from the section's first message. An unreadable message or an empty
        // date string falls through to the blank header.
        if (auto first = messageForIndexPath({section, 0})) {
            const auto title = headerDates_.humanFormattedString(first->timestamp());
            if (!title.empty()) {
                auto header = std::dynamic_pointer_cast<ChatTableHeaderView>(
                    table.dequeueReusableHeaderFooterView(ChatTableHeaderView::kReuseIdentifier));
                if (!header) return nullptr;
                header->titleLabel()->setText(title);
                return header;
            }
        }
    }
    return table.dequeueReusableHeaderFooterView(ChatTableEmptyHeaderView::kReuseIdentifier);
}

std::optional<ui::SwipeActionsConfiguration> ChatTableDelegate::trailingSwipeActions(ui::TableView&, ui::IndexPath path) {
    auto message = messageForIndexPath(path);
    if (!message || message->type() == MessageType::GROUPSYSTEM) return std::nullopt;
    HapticHelper::heavyTap();
    std::weak_ptr<ChatTableDelegate> weak = weak_from_this();
    auto action = std::make_shared<ui::ContextualAction>(
        ui::ContextualAction::Style::Normal, std::nullopt,
        [weak, path](ui::ContextualAction&, ui::View&, std::function<void(bool)> completion) {
            if (auto self = weak.lock()) self->deleteMessageforIndexPath(path);
            // Completion is reported even when the delegate is gone, so the swiped row does not
            // stay open.
            if (completion) completion(true);
        });
    action->image = UIImage::trashCircleIcon();
    action->backgroundColor = UIColor::qvrnBackground();
    return ui::SwipeActionsConfiguration{{action}};
}

void ChatTableDelegate::scrollViewDidScroll(ui::ScrollView&) {
    std::weak_ptr<ChatTableDelegate> weak = weak_from_this();
    // Scrolling reports far more often than the button and the counter need; the throttle limits
    // the work to about one run each 0.1 s. The name identifies the throttle among the context's
    // timers.
    context_->timers().throttle(kScrollThrottleName, 0.1, [weak] {
        if (auto self = weak.lock()) self->updateScrollDownButton();
    });
}

void ChatTableDelegate::prefetchRows(const std::vector<ui::IndexPath>& paths) {
    for (const auto& path : paths) {
        // Asks ahead of display for the item that mockupForMessage will want; the returned value
        // itself is not needed here.
        if (auto message = messageForIndexPath(path)) (void)message->attachmentItem(*context_);
    }
}

// Older messages and deleting.

void ChatTableDelegate::loadOlderMessages() {
    auto refresh = tableView_->refreshControl();
    if (!endpoint_) {
        // Pulling starts the spinner by itself, so it has to be ended here when there is no
        // conversation to ask about.
        if (refresh) refresh->endRefreshing();
        return;
    }
    auto oldest = messageForIndexPath({0, 0});
    // Asks for messages before the first row's time; an empty list uses the present time instead
    // and so asks for the latest ones.
    const auto cutoff = javaTime(oldest ? oldest->timestamp() : context_->now());
    lastOlderRequestTimestamp_ =
        std::chrono::duration<double>(context_->runtime().clock.wallNow().time_since_epoch()).count();
    if (auto handler = context_->messagingHandler()) handler->getOlderMessageByEndpoint(*endpoint_, cutoff);
    std::weak_ptr<ui::RefreshControl> weakRefresh = refresh;
    // The spinner ends after three seconds whether or not an answer has come, so a lost request
    // cannot leave it turning. Storing the timer in a member keeps it alive after this method
    // returns.
    refreshTimer_ = context_->runtime().clock.schedule(std::chrono::seconds(3), [weakRefresh] {
        if (auto control = weakRefresh.lock()) control->endRefreshing();
    });
}

// Deletes from the store first and then tells the messaging handler. The table is not touched
// here: the row goes when the results controller reports the deletion. Without an id neither side
// could name the message, so nothing happens.
void ChatTableDelegate::deleteMessageforIndexPath(ui::IndexPath path) {
    auto message = messageForIndexPath(path);
    if (!message) return;
    const auto guid = message->guid();
    if (guid.empty()) return;
    Message::deleteForGUID(*context_, guid);
    if (auto handler = context_->messagingHandler()) handler->deleteMessageByGuid(guid);
}

// Store changes.

void ChatTableDelegate::controllerWillChangeContent(platform::store::FetchedResultsController&) {
    // Measured before the rows change, since a new last row would itself be out of view. Once
    // true, the flag is kept until the delayed scroll has run, so a second batch arriving in
    // between does not lose the wish to follow.
    if (!atTheBottomOfTheTable_) atTheBottomOfTheTable_ = UITableView::lastCellIsVisible(*tableView_);
}

void ChatTableDelegate::controllerDidChangeSection(platform::store::FetchedResultsController&,
                                                   const platform::store::SectionInfo&, std::size_t index,
                                                   ResultsChangeType type) {
    // Sets are used so that each section is named once in the batch, in ascending order.
    switch (type) {
    case ResultsChangeType::Insert: insertedSections_.insert(index); break;
    case ResultsChangeType::Delete: deletedSections_.insert(index); break;
    case ResultsChangeType::Update: updatedSections_.insert(index); break;
    default: break;
    }
}

void ChatTableDelegate::controllerDidChangeObject(platform::store::FetchedResultsController&,
                                                  const std::shared_ptr<platform::store::ManagedObject>& object,
                                                  std::optional<platform::store::IndexPath> path, ResultsChangeType type,
                                                  std::optional<platform::store::IndexPath> newPath) {
    auto message = std::dynamic_pointer_cast<Message>(object);
    switch (type) {
    case ResultsChangeType::Insert:
        if (!newPath) return;
        insertedRows_.push_back(toList(*newPath));
        contentSizeExpanded_ = true;
        if (message) {
            // Without a known date, the first inserted message sets the mark one second before
            // itself and so counts as unread if it is incoming. A message stamped 12:00:00 gives
            // the mark 11:59:59. Older messages fetched later lie before the mark and are not
            // counted.
            if (!curDate_) curDate_ = message->timestamp() - std::chrono::seconds(1);
            if (message->type() == MessageType::IN && message->timestamp() > *curDate_) unreadRows_.push_back(message);
        }
        break;
    case ResultsChangeType::Delete:
        if (path) deletedRows_.push_back(toList(*path));
        // A deleted message must leave the unread list too, or the counter would go on including a
        // bubble that nobody can scroll to.
        if (message) unreadRows_.erase(std::remove(unreadRows_.begin(), unreadRows_.end(), message), unreadRows_.end());
        break;
    case ResultsChangeType::Move:
        if (!path || !newPath) return;
        // A move onto its own place is a changed row and is redrawn. A real move becomes a
        // deletion at the old path and an insertion at the new one.
        if (*path == *newPath) {
            updatedRows_.push_back(toList(*path));
            contentSizeExpanded_ = true;
        } else {
            deletedRows_.push_back(toList(*path));
            insertedRows_.push_back(toList(*newPath));
        }
        break;
    case ResultsChangeType::Update:
        if (!path) return;
        updatedRows_.push_back(toList(*path));
        contentSizeExpanded_ = true;
        break;
    }
}

void ChatTableDelegate::controllerDidChangeContent(platform::store::FetchedResultsController&) {
    // Exactly one changed row is animated; anything else reloads the table. A real move counts as
    // two, one deleted and one inserted, and a change that names sections alone counts as zero, so
    // both reload. The collected changes are cleared in either case.
    if (insertedRows_.size() + deletedRows_.size() + updatedRows_.size() == 1) {
        updateDataWithAnimation();
    } else {
        tableView_->reloadData();
    }
    finishUpdates();
}

void ChatTableDelegate::updateDataWithAnimation() {
    // Adds the redrawn neighbours after the caller has counted the changes; counted with them, an
    // insertion between two bubbles would come to three and force a reload.
    if (isGroupChat_) didUpdateContentForGroupChat();
    // Rows of a section that comes or goes travel with their section.
    auto outside = [](std::vector<ui::IndexPath> rows, const std::set<std::size_t>& sections) {
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const auto& p) { return sections.count(p.section) > 0; }),
                   rows.end());
        return rows;
    };
    const auto deleted = outside(deletedRows_, deletedSections_);
    const auto inserted = outside(insertedRows_, insertedSections_);
    // Neighbours that are redrawn must still exist before and after the batch.
    std::vector<ui::IndexPath> updated;
    for (const auto& path : outside(updatedRows_, deletedSections_)) {
        // A row that is deleted in the same batch must not be reloaded as well, and a row must not
        // be reloaded twice, because a table view treats such batches as contradictory.
        if (std::find(deleted.begin(), deleted.end(), path) == deleted.end() &&
            std::find(updated.begin(), updated.end(), path) == updated.end()) {
            updated.push_back(path);
        }
    }
    auto& table = *tableView_;
    // Deletions and reloads name rows by their place before the batch, insertions by their place
    // after it. All of them have to be in one batch for those paths to fit together.
    table.performBatchUpdates([&] {
        if (!deletedSections_.empty()) table.deleteSections({deletedSections_.begin(), deletedSections_.end()}, ui::RowAnimation::Fade);
        if (!insertedSections_.empty()) table.insertSections({insertedSections_.begin(), insertedSections_.end()}, ui::RowAnimation::Fade);
        if (!updatedSections_.empty()) table.reloadSections({updatedSections_.begin(), updatedSections_.end()}, ui::RowAnimation::Fade);
        if (!deleted.empty()) table.deleteRows(deleted, ui::RowAnimation::Fade);
        if (!inserted.empty()) table.insertRows(inserted, ui::RowAnimation::Fade);
        if (!updated.empty()) table.reloadRows(updated, ui::RowAnimation::Automatic);
    });
}

// The neighbours of an inserted or deleted bubble redraw their avatar, name and tail. Their
// paths are those before the change, which is what a batch's reloads name.
void ChatTableDelegate::didUpdateContentForGroupChat() {
    std::optional<ui::IndexPath> changed;
    // At most one row was inserted or deleted when this runs. A pure update leaves `changed`
    // empty, as it does not alter the runs of senders.
    if (!insertedRows_.empty()) changed = insertedRows_.front();
    else if (!deletedRows_.empty()) changed = deletedRows_.front();
    if (!changed) return;
    if (changed->row > 0) updatedRows_.push_back({changed->section, changed->row - 1});
    const bool inserted = !insertedRows_.empty();
    // After an insertion the row after it in the new order was at the same place before.
    const ui::IndexPath after = inserted ? *changed : ui::IndexPath{changed->section, changed->row + 1};
    if (tableView_->numberOfSections() > after.section && after.row < tableView_->numberOfRows(after.section) &&
        !(deletedSections_.count(after.section) > 0)) {
        // When the insertion brought its own section, the old path belongs to a different section,
        // so no following row is redrawn.
        if (!inserted || insertedSections_.count(after.section) == 0) updatedRows_.push_back(after);
    }
}

void ChatTableDelegate::finishUpdates() {
    insertedRows_.clear();
    deletedRows_.clear();
    updatedRows_.clear();
    insertedSections_.clear();
    deletedSections_.clear();
    updatedSections_.clear();
    // The change lists are emptied first, so that the next batch starts clean even though the
    // scrolling runs later.
    scrollToBottom();
    updateScrollDownButton();
}

// Debounced by 0.4 s, so a burst of store changes leads to one call of the owner's block. That
// block does the scrolling; here it is merely told whether to follow.
void ChatTableDelegate::scrollToBottom() {
    std::weak_ptr<ChatTableDelegate> weak = weak_from_this();
    context_->timers().debounce(kScrollToBottomName, 0.4, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Follows only if the last row was visible before the change and the content may have
        // grown. A deletion alone does not set the second flag, so it does not move the list. Both
        // flags are reset for the next burst.
        const bool follow = self->atTheBottomOfTheTable_ && self->contentSizeExpanded_;
        if (self->didChangeContentBlock_) self->didChangeContentBlock_(follow);
        self->atTheBottomOfTheTable_ = false;
        self->contentSizeExpanded_ = false;
    });
}

void ChatTableDelegate::updateScrollDownButton() {
    auto& table = *tableView_;
    const bool lastVisible = UITableView::lastCellIsVisible(table);
    if (scrollDownButton_) {
        if (lastVisible) scrollDownButton_->hide();
        else scrollDownButton_->show();
    }
    if (unreadRows_.empty()) return;
    // Seeing the last row counts as having read everything. The list is emptied before the loop,
    // so no single messages are collected, and the endpoint's unread state is cleared at the end.
    if (lastVisible) unreadRows_.clear();
    std::vector<std::shared_ptr<Message>> seen;
    for (const auto& path : table.indexPathsForVisibleRows()) {
        auto message = messageForIndexPath(path);
        auto it = std::find(unreadRows_.begin(), unreadRows_.end(), message);
        // Any visible part of a bubble is enough to count it as read. A path without a message
        // gives null, which is not in the list and is passed over.
        if (it == unreadRows_.end() || !UITableView::isCellPartlyVisibleForIndexPath(table, path)) continue;
        unreadRows_.erase(it);
        seen.push_back(message);
    }
    if (unreadRows_.size() == 1 && fetchedResultsController_) {
        // A single remaining message is dropped as well when its measured offset is below 8. It
        // does not go into `seen`; the emptied list leads to the clearing of the whole endpoint
        // below.
        if (auto path = fetchedResultsController_->indexPathForObject(*unreadRows_.front());
            path && UITableView::visibleVerticalOffsetForCellAtIndexPath(table, toList(*path)) < 8) {
            unreadRows_.clear();
        }
    }
    if (scrollDownButton_) scrollDownButton_->setUnreadCounter(static_cast<int64_t>(unreadRows_.size()));
    if (!seen.empty()) {
        std::weak_ptr<MessagingContext> context = context_;
        // Marking is put off to a later turn of the main queue, outside the current scroll or
        // update callback. The context is held weakly, so the work is skipped if it is gone by
        // then.
        context_->runtime().mainQueue.async([context, seen] {
            if (auto c = MessagingContext::alive(context)) Message::markAsRead(*c, seen);
        });
    }
    // Runs when this pass has emptied the list; with nothing unread at the start the method has
    // returned earlier, so ordinary scrolling does not write to the store.
    if (unreadRows_.empty() && endpoint_) Message::clearUnreadForEndpoint(*context_, *endpoint_);
}

// The bubbles' requests.

void ChatTableDelegate::onImageTapped(ChatMessageCell& cell) {
    auto message = messageForCell(cell);
    // An attachment without a loaded item ignores the tap, because there is nothing to show yet.
    if (!message || !message->hasAttachment()) return;
    if (auto item = message->attachmentItem(*context_); item && showAttachmentItemBlock_) showAttachmentItemBlock_(item);
}

void ChatTableDelegate::onGroupMemberAvatarTapped(ChatMessageCell& cell) {
    auto message = messageForCell(cell);
    // Works in group conversations alone, and for senders known by a phone number; other senders
    // have no details to open. The context menu's showDetails comes here too and follows the same
    // conditions.
    if (!message || !isGroupContact(message->endpoint(*context_))) return;
    auto sender = senderEndpoint(*message);
    auto contact = sender && sender->isPhoneNumber() ? sender->contact() : nullptr;
    if (!contact) return;
    HapticHelper::heavyTap();
    if (links_.showContactDetails) links_.showContactDetails(contact);
}

void ChatTableDelegate::onMessageLongPressed(ChatMessageCell& cell) {
    auto message = messageForCell(cell);
    if (!message) return;
    // Keeps the text as it was when the press began and forgets a picture kept earlier, so the two
    // cannot both be waiting to be copied.
    textToCopy_ = message->bodyText();
    attachmentItemToCopy_.reset();
    if (didLongPressMessageBlock_) didLongPressMessageBlock_(cell.textViewMessage(), message, cell.longPressLocation());
}

void ChatTableDelegate::onContextMenuItemActivated(ChatMessageCell& cell, ChatContextMenuOption option) {
    // Has no default case, so the compiler can warn when an option is added without an action.
    switch (option) {
    case ChatContextMenuOption::call: startCallForCell(cell); break;
    case ChatContextMenuOption::sendMessage: openChatForCell(cell); break;
    case ChatContextMenuOption::showDetails: onGroupMemberAvatarTapped(cell); break;
    case ChatContextMenuOption::retry: retryMessageSendForCell(cell); break;
    case ChatContextMenuOption::copyImage: copyImageToPasteboardForCell(cell); break;
    case ChatContextMenuOption::shareImage: shareAttachmentForCell(cell); break;
    case ChatContextMenuOption::copyText: copyTextToPasteboardForCell(cell); break;
    case ChatContextMenuOption::shareText: shareTextForCell(cell); break;
    }
}

std::shared_ptr<ZREndpointProtocol> ChatTableDelegate::endpointForSender(ChatMessageCell& cell) {
    return endpointForCell(cell);
}

void ChatTableDelegate::startCallForCell(ChatMessageCell& cell) {
    // In a group this calls the member who wrote the bubble, not the group.
    auto endpoint = endpointForCell(cell);
    if (!endpoint) return;
    HapticHelper::heavyTap();
    if (auto navigation = links_.navigation.lock()) navigation->showCallScreenForEndpoint(endpoint);
}

void ChatTableDelegate::openChatForCell(ChatMessageCell& cell) {
    auto endpoint = endpointForCell(cell);
    if (!endpoint) return;
    HapticHelper::heavyTap();
    if (auto navigation = links_.navigation.lock()) {
        navigation->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
    }
}

void ChatTableDelegate::retryMessageSendForCell(ChatMessageCell& cell) {
    // Hands the failed message to the owner, which does the sending; nothing is changed in the
    // message here.
    if (auto message = messageForCell(cell); message && resendMessageBlock_) resendMessageBlock_(message);
}

void ChatTableDelegate::copyImageToPasteboardForCell(ChatMessageCell& cell) {
    auto item = attachmentItemForCell(cell);
    if (!item) return;
    // An animated item is copied as its GIF data so that it keeps moving. If the data or the link
    // is missing, nothing is copied; there is no fallback to the still picture.
    if (item->type() == AttachmentItem::Type::animated) {
        if (auto data = item->data(); data && links_.copyGif) links_.copyGif(*data);
        return;
    }
    if (auto still = item->stillImage(); still && links_.copyImage) links_.copyImage(*still);
}

void ChatTableDelegate::shareAttachmentForCell(ChatMessageCell& cell) {
    auto item = attachmentItemForCell(cell);
    // The picture view goes along with the item, so the receiver knows where in the window the
    // request came from.
    if (item && cell.imgAttachment() && links_.shareAttachment) links_.shareAttachment(item, *cell.imgAttachment());
}

void ChatTableDelegate::copyTextToPasteboardForCell(ChatMessageCell& cell) {
    // Copies the text the bubble displays, while shareTextForCell passes on the stored body; the
    // two can differ where placeholders were filled in.
    ui::Application::shared().pasteboard().setString(cell.textViewMessage()->text());
}

void ChatTableDelegate::shareTextForCell(ChatMessageCell& cell) {
    auto message = messageForCell(cell);
    if (message && links_.shareText) links_.shareText(message->bodyText(), *cell.textViewMessage());
}

}  // namespace qv
