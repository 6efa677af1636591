/*
 * Builds a row of the conversation list and fills it from a RecentDisplay. make() registers the
 * pictures, constructs the cell and then runs awakeFromNib(), which lays out the views and
 * subscribes to two notifications. From then on everything shown comes from refresh(), called by
 * setRecentDisplay() for a new row and by the observers when the shown group's members change or
 * an attachment of the shown channel loads. Because one cell can show different rows in turn,
 * refresh() works out styles, pictures and hidden flags afresh, and its later steps deliberately
 * override earlier ones.
 */
#include "messaging/screens/MessagesCell.h"

#include <cmath>
#include <mutex>

#include "contacts/ZRContactFields.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/ToasterAttachmentView.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/GroupChatMembers.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {

ui::TextAttributes styled(QVRNFontStyle style, ui::ColorRef color = nullptr) {
    return ui::TextAttributes{UIFont::fontFor(style), std::move(color), std::nullopt};
}

// The first name in style 14 and the last in style 20, in the device's name order.
ui::AttributedString attributedName(const ZRContactFields& fields) {
    // With "Ann" and "Lee" this gives "Ann Lee", or "Lee Ann" on a device that puts the family
    // name first; "Lee" has style 20 either way. When both parts are empty, the full name in style
    // 14 stands in.
    const auto& first = fields[ZRContactFieldIndex::ZRContactFieldFirstName];
    const auto& last = fields[ZRContactFieldIndex::ZRContactFieldLastName];
    if (first.empty() && last.empty()) return ui::AttributedString(fields.fullName(), styled(14));
    const bool familyFirst = ZRContactFields::deviceNameOrder() == NameOrder::familyNameFirst;
    ui::AttributedString name;
    auto add = [&](const std::string& part, QVRNFontStyle style) {
        if (part.empty()) return;
        // The space goes in only when something precedes it, so a name with a single part has no
        // stray blank at either end.
        if (name.length() > 0) name.append(ui::AttributedString(" ", styled(14)));
        name.append(ui::AttributedString(part, styled(style)));
    };
    add(familyFirst ? last : first, familyFirst ? QVRNFontStyle(20) : QVRNFontStyle(14));
    add(familyFirst ? first : last, familyFirst ? QVRNFontStyle(14) : QVRNFontStyle(20));
    return name;
}

// Turning the autoresizing translation off is needed for views laid out by constraints, since the
// automatic ones would conflict with them. The view also joins its parent here, which must happen
// before constraints between the two are activated. It is returned so that a view made in the call
// can be stored.
template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> view, ui::View& parent, const std::string& identifier) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent.addSubview(view);
    return view;
}

}  // namespace

// Runs its body once per process, however many cells are made and from whichever thread.
void installMessagesAssets() {
    static std::once_flag once;
    std::call_once(once, [] {
        ensureFoundationResources();
        struct Entry {
            const char* name;
            double width;
            double height;
        };
        static const Entry kEntries[] = {
            {"contacts_grey", 40, 40},          {"ic_groupchat2", 40, 40},         {"groupChatIndicatorNew", 16, 16},
            {"qvrnCallIndicatorSmall", 16, 16}, {"ic_person_plus_30x30", 30, 30}, {"ic_add_user_30x30", 30, 30},
            {"messages_empty", 120, 120},       {"ic_blocked_small", 16, 16},       {"avatarGroupChat", 56, 56},
        };
        auto& catalog = ui::Bundle::main().assets();
        for (const auto& e : kEntries) {
            // A picture already in the catalog under this name is kept; the entry with only a size
            // fills the gap where there is none.
            if (catalog.pictureNamed(e.name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {e.width, e.height};
            catalog.addPicture(e.name, entry);
        }
    });
}

// awakeFromNib() calls shared_from_this(), which throws while no shared pointer owns the object,
// so it cannot run from the constructor. The context must not be null, because awakeFromNib()
// dereferences it.
std::shared_ptr<MessagesCell> MessagesCell::make(std::shared_ptr<MessagingContext> context, DateFormat formatDate) {
    installMessagesAssets();
    auto cell = std::make_shared<MessagesCell>(ConstructionKey{}, std::move(context), std::move(formatDate));
    cell->awakeFromNib();
    return cell;
}

MessagesCell::MessagesCell(ConstructionKey, std::shared_ptr<MessagingContext> context, DateFormat formatDate)
    : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier), context_(std::move(context)), formatDate_(std::move(formatDate)) {
    // Without the app's formatter, dates read against this context's clock (the app's own, which a
    // test may drive), never the process's.
    if (!formatDate_ && context_) {
        // The closure shares ownership of the formatter, which thus lives as long as `formatDate_`
        // or a copy of it.
        auto dates = std::make_shared<const CUtilSimpleDateFormatter>(context_->runtime().clock, StringTable::main(),
                                                                      context_->calendar());
        formatDate_ = [dates](platform::Value::Date date) { return dates->formatDate(date); };
    }
}

void MessagesCell::awakeFromNib() {
    auto& content = *contentView();
    placed(avatarView_, content, "row.picture");
    avatarView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    avatarView_->setClipsToBounds(true);
    // Half of the 40 point side set below, which makes the picture a circle; change the two
    // together.
    avatarView_->layer().cornerRadius = 20;
    badgeView_ = placed(BorderedImageView::make(ui::Picture::named("qvrnCallIndicatorSmall"), 1, nullptr), content, "row.badge");
    placed(topLabel_, content, "row.name");
    placed(previewStack_, content, "row.preview");
    previewStack_->setSpacing(0);
    previewStack_->setAlignment(ui::StackView::Alignment::Center);
    senderLabel_->setAccessibilityIdentifier("row.sender");
    statusMarkView_->setAccessibilityIdentifier("row.mark");
    thumbnailView_->setAccessibilityIdentifier("row.thumbnail");
    subtitleLabel_->setAccessibilityIdentifier("row.text");
    // The order of this list is the order on screen: sender, mark, thumbnail, text. A stack view
    // gives hidden parts no room, so refresh() only has to hide a part for the rest to close up.
    for (const std::shared_ptr<ui::View>& part : std::initializer_list<std::shared_ptr<ui::View>>{
             senderLabel_, statusMarkView_, thumbnailView_, subtitleLabel_})
        previewStack_->addArrangedSubview(part);
    // The sender's name keeps its width; the preview text gives way.
    senderLabel_->setContentCompressionResistancePriority(760, ui::View::Axis::Horizontal);
    // The part with the lower priority shrinks first, so 740 has to stay below the sender's 760.
    subtitleLabel_->setContentCompressionResistancePriority(740, ui::View::Axis::Horizontal);
    placed(timestampLabel_, content, "row.time");
    timestampLabel_->setTextAlignment(ui::TextAlignment::Right);
    badgeCounter_ = placed(BadgeCounterView::make(), content, "row.unread");
    // A minimum height of 0 for now; refresh() raises it to one line of the current font. It has
    // to exist before the activation below, which includes it.
    previewLineHeight_ = previewStack_->heightAnchor().constraintGreaterThanOrEqualToConstant(0);

    // The views must all be in the hierarchy by now, or there is no common ancestor to hold the
    // constraints. The name starts 16 + 40 + 12 = 68 points from the left and ends 16 + 80 + 8 =
    // 104 points from the right. The badge overhangs the picture's lower right corner by 2 points.
    // The preview's right edge is only a limit, so a short text is not stretched towards the
    // counter.
    ui::LayoutConstraint::activate({
        avatarView_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        avatarView_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        avatarView_->widthAnchor().constraintEqualToConstant(40),
        avatarView_->heightAnchor().constraintEqualToConstant(40),
        badgeView_->trailingAnchor().constraintEqualTo(avatarView_->trailingAnchor(), 2),
        badgeView_->bottomAnchor().constraintEqualTo(avatarView_->bottomAnchor(), 2),
        badgeView_->widthAnchor().constraintEqualToConstant(16),
        badgeView_->heightAnchor().constraintEqualToConstant(16),
        topLabel_->leadingAnchor().constraintEqualTo(avatarView_->trailingAnchor(), 12),
        topLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 9),
        topLabel_->trailingAnchor().constraintEqualTo(timestampLabel_->leadingAnchor(), -8),
        timestampLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
        timestampLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 10),
        timestampLabel_->widthAnchor().constraintEqualToConstant(80),
        previewStack_->leadingAnchor().constraintEqualTo(topLabel_->leadingAnchor()),
        previewStack_->topAnchor().constraintEqualTo(topLabel_->bottomAnchor(), 3),
        previewStack_->trailingAnchor().constraintLessThanOrEqualTo(badgeCounter_->leadingAnchor(), -8),
        previewStack_->bottomAnchor().constraintLessThanOrEqualTo(content.bottomAnchor(), -9),
        previewLineHeight_,
        statusMarkView_->widthAnchor().constraintEqualToConstant(20),
        statusMarkView_->heightAnchor().constraintEqualToConstant(16),
        thumbnailView_->widthAnchor().constraintEqualToConstant(26),
        thumbnailView_->heightAnchor().constraintEqualToConstant(22),
        badgeCounter_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
        badgeCounter_->centerYAnchor().constraintEqualTo(previewStack_->centerYAnchor()),
    });
    statusMarkView_->setContentMode(ui::ContentMode::Left);
    thumbnailView_->setContentMode(ui::ContentMode::Left);
    badgeView_->setHidden(true);
    senderLabel_->setHidden(true);
    statusMarkView_->setHidden(true);
    thumbnailView_->setHidden(true);

    // The observers capture the cell weakly. A strong capture would form a cycle, as the cell
    // keeps the tokens of observers that would in turn keep the cell.
    std::weak_ptr<MessagesCell> weak = std::static_pointer_cast<MessagesCell>(shared_from_this());
    auto& center = context_->runtime().notificationCenter;
    membersObserver_ = center.addObserver(
        PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification, nullptr, [weak](const platform::Notification& note) {
            auto cell = weak.lock();
            // A notification may carry no object or one of another type, and the cell may have no
            // row yet; each of these ends the handler.
            auto endpoint = note.objectAs<ZREndpointProtocol>();
            if (!cell || !cell->recentDisplay_ || !endpoint) return;
            // Compares the endpoint objects themselves, so news about another group costs no
            // refresh.
            if (endpoint == cell->recentDisplay_->endpoint(*cell->context_)) cell->refresh();
        });
    attachmentObserver_ = center.addObserver(Message::kDidLoadAttachmentNotification, nullptr, [weak](const platform::Notification& note) {
        auto cell = weak.lock();
        auto message = note.objectAs<Message>();
        if (!cell || !cell->recentDisplay_ || !message) return;
        // Any message of the shown channel counts, not just the latest; refresh() then finds the
        // latest one itself.
        if (message->channelGuid() == cell->recentDisplay_->channelGuid()) cell->refresh();
    });
}

// The content view takes the full bounds before the base class lays out, so that the layout works
// with the row's current size.
void MessagesCell::layoutSubviews() {
    contentView()->setFrame(bounds());
    ui::TableViewCell::layoutSubviews();
}

// A null row is allowed: refresh() then returns at once and the observers ignore what they receive
// until a row is set again.
void MessagesCell::setRecentDisplay(std::shared_ptr<RecentDisplay> row) {
    recentDisplay_ = std::move(row);
    refresh();
}

// Gives null unless the preview text starts with the picture marker. Only then does it run a fetch
// on the channel, so ordinary text rows cost no query. The caller must have checked
// `recentDisplay_`.
ui::PictureRef MessagesCell::attachmentThumbnail() const {
    // rfind() with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the text.
    if (recentDisplay_->previewText().rfind(Message::kPicturePreviewPrefix, 0) != 0) return nullptr;
    auto latest = Message::controllerForChannel(*context_, recentDisplay_->channelGuid(), false);
    // The order of the conditions matters: performFetch() fills the results that fetchedObjects()
    // returns, and a true value from it means the fetch failed.
    if (!latest || latest->performFetch() || latest->fetchedObjects().empty()) return nullptr;
    auto message = std::dynamic_pointer_cast<Message>(latest->fetchedObjects().front());
    auto item = message ? message->attachmentItem(*context_) : nullptr;
    auto still = item ? item->stillImage() : std::nullopt;
    // A message without a still image passes null on, leaving it to alertThumbnailFor() what to
    // show.
    return UIImage::alertThumbnailFor(still ? ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*still))) : nullptr);
}

// Empty text, the localized "You" and anything that is not a phone number come back unchanged. A
// number becomes its contact's name if that is a useful one, and otherwise the number formatted
// for reading.
std::string MessagesCell::senderName(const std::string& lastfromtoname) const {
    if (lastfromtoname.empty() || lastfromtoname == StringTable::main().localizedString("You")) return lastfromtoname;
    if (!CUtilPhoneNumberFormatter::isPhoneNumberAddress(lastfromtoname)) return lastfromtoname;
    auto endpoint = context_->endpointFor(lastfromtoname);
    // A number's stand-in contact without a name of its own counts as no contact.
    auto contact = endpoint ? endpoint->contact() : nullptr;
    if (contact && contact->containsUsefulName()) return contact->name();
    return CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(lastfromtoname, true);
}

// The order of the steps counts. The unread state sets the base styles, a failed or pending
// message then overrides the preview's style, and the group sender at the end adapts to what the
// two left behind.
void MessagesCell::refresh() {
    if (!recentDisplay_) return;
    const RecentDisplay& row = *recentDisplay_;
    // Clears what the previous row left, so that its picture or tint cannot show through.
    avatarView_->setImage(nullptr);
    avatarView_->setTintColor(nullptr);
    badgeCounter_->setBackgroundColor(UIColor::qvrnBlue());

    const auto endpoint = row.endpoint(*context_);
    const auto contact = endpoint ? endpoint->contact() : nullptr;
    // The contact's own fields come first. Failing those, a service user's display name is parsed
    // as a full name, while another endpoint's goes in whole as the first name, so that a number
    // is not taken apart. Without an endpoint the fields stay empty.
    ZRContactFields fields;
    if (contact && contact->containsValidName() && contact->fields()) {
        fields = *contact->fields();
    } else if (endpoint && endpoint->isVormelian()) {
        fields = ZRContactFields::initWithString(endpoint->contactDisplayName());
    } else if (endpoint) {
        fields = ZRContactFields::initWithFirstName(endpoint->contactDisplayName());
    }

    // A row without a count is treated as read.
    const int64_t unread = row.unreadCount().value_or(0);
    const bool isUnread = unread > 0;
    UILabel::styleWith(*topLabel_, isUnread ? QVRNFontStyle(20) : QVRNFontStyle(14));
    UILabel::styleWith(*subtitleLabel_, isUnread ? QVRNFontStyle(57) : QVRNFontStyle(54));
    UILabel::styleWith(*timestampLabel_, isUnread ? QVRNFontStyle(32) : QVRNFontStyle(35));

    const auto group = row.groupGUID();
    // A missing group identifier and an empty one both mean a one-to-one conversation.
    const bool isGroup = group && !group->empty();
    if (isGroup) {
        const std::string title = GroupChatMembers::name(*context_, *group);
        topLabel_->setAttributedText(ui::AttributedString(title, styled(14)));
    } else {
        topLabel_->setAttributedText(attributedName(fields));
    }

    badgeCounter_->setCounter(unread);

    if (row.timestamp() != platform::Value::Date{} && formatDate_) timestampLabel_->setText(formatDate_(row.timestamp()));

    // The mark of a message that failed or is still being sent.
    ui::PictureRef mark;
    const MessageType type = row.itemtype();
    // The colour is set after the style, so it stands whatever colour the style brings along.
    if (type == MessageType::ERR || type == MessageType::SENDERR) {
        UILabel::styleWith(*subtitleLabel_, QVRNFontStyle(55));
        subtitleLabel_->setTextColor(UIColor::qvrnRed());
        mark = UIImage::alertThumbnail();
    } else if (type == MessageType::SENDING) {
        UILabel::styleWith(*subtitleLabel_, QVRNFontStyle(55));
        subtitleLabel_->setTextColor(UIColor::qvrnGray());
        mark = UIImage::symbolThumbnail("clock", UIColor::qvrnGray());
        // Without the clock symbol the alert picture takes its place. Otherwise a pending message
        // would have no mark and would count as undecorated below.
        if (!mark) mark = UIImage::alertThumbnail();
    }
    statusMarkView_->setImage(mark);
    statusMarkView_->setHidden(!mark);

    // The preview: with a picture, its thumbnail and the caption after the "[picture]" marker.
    std::string text = row.previewText();
    // The bracket search is a cheap first filter. A text such as "see [1]" passes it, but is
    // turned away by the prefix test in attachmentThumbnail() before any fetch.
    const auto thumbnail = text.find(']') != std::string::npos ? attachmentThumbnail() : nullptr;
    if (thumbnail) {
        // "[picture] Lunch" leaves " Lunch", whose leading space keeps the caption off the
        // thumbnail. A bare "[picture]" leaves nothing, so " [picture]" is shown instead.
        std::string caption = text.substr(text.find(']') + 1);
        if (caption.empty() || caption == " ") caption = " [picture]";
        text = caption;
    }
    thumbnailView_->setImage(thumbnail);
    thumbnailView_->setHidden(!thumbnail);
    const bool decorated = mark || thumbnail;

    std::string sender;
    // Only a group names the sender. In a one-to-one row `sender` stays empty, which hides its
    // label below.
    if (isGroup) {
        avatarView_->setImage(ui::Picture::named("ic_groupchat2"));
        badgeView_->setBorderedImage(ui::Picture::named("groupChatIndicatorNew"));
        badgeView_->setHidden(false);
        sender = senderName(row.lastfromtoname());
    } else {
        const auto photo = contact ? contact->smallRoundedPhoto() : nullptr;
        avatarView_->setImage(photo ? photo : ui::Picture::named("contacts_grey"));
        badgeView_->setBorderedImage(ui::Picture::named("qvrnCallIndicatorSmall"));
        badgeView_->setHidden(!endpoint || !endpoint->isVormelian());
    }

    senderLabel_->setHidden(sender.empty());
    if (!sender.empty()) {
        if (isUnread) {
            UILabel::styleWith(*senderLabel_, QVRNFontStyle(57));
            // Without a mark or thumbnail in between, the sender takes the preview's colour so
            // that the two read as one line.
            senderLabel_->setTextColor(decorated ? UIColor::qvrnDarkGray() : subtitleLabel_->textColor());
        } else {
            UILabel::styleWith(*senderLabel_, QVRNFontStyle(55));
            senderLabel_->setTextColor(UIColor::qvrnGray());
            // A decorated row keeps the preview style set earlier. For a read group message that
            // failed, the sender is gray while the text stays red; without this check the red
            // would be lost.
            if (!decorated) {
                UILabel::styleWith(*subtitleLabel_, QVRNFontStyle(54));
                subtitleLabel_->setTextColor(UIColor::qvrnGray());
            }
        }
        // The stack's spacing is 0, so the blank after the colon is the gap before the next part.
        senderLabel_->setText(sender + ": ");
    }
    subtitleLabel_->setText(text);
    // Comes last because the steps above may still change the preview's font. Rounding up, for
    // example 16.7 to 17, keeps the line from being cut, and the minimum height holds the line
    // open even when the text is empty.
    previewLineHeight_->setConstant(std::ceil(subtitleLabel_->font().lineHeight()));
}

}  // namespace qv
