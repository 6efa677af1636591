/*
 * Turns typed text into a list of matching endpoints and shows them as table rows. updateMatchText
 * rebuilds matchedEndpoints_ from the contacts and reloads the table; row count, cells and taps
 * then read that same vector by row index. Objects must come from initWithTableView, which
 * registers the cell and connects the table, as the constructor does neither. Table and delegate
 * are linked by weak pointers both ways, so the caller has to hold the returned pointer for as
 * long as suggestions are wanted.
 */
#include "messaging/screens/ChatAddresseeDelegate.h"

#include "foundation/TextConversions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIImageIcons.h"
#include "messaging/screens/MessagesCell.h"
#include "platform/ui/Constraint.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// Inner whitespace stays: " ANN " has its first kept character at 1 and its last at 3, giving
// "ANN". Text of whitespace alone returns early, because substr would throw if started at npos.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Matches anywhere in the name, whatever the case: "ee" finds "Ann Lee". Empty text is found in
// any name, so both callers deal with it first.
bool nameContains(const std::string& name, const std::string& text) {
    return lowercasedString(name).find(lowercasedString(text)) != std::string::npos;
}

}  // namespace

// The constructor only passes on the style and reuse identifier. Without build() the content view
// would hold none of the pictures or labels.
std::shared_ptr<ChatViewControllerCell> ChatViewControllerCell::make() {
    auto cell = std::make_shared<ChatViewControllerCell>();
    cell->build();
    return cell;
}

ChatViewControllerCell::ChatViewControllerCell() : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier) {}

void ChatViewControllerCell::build() {
    installMessagesAssets();
    auto& content = *contentView();
    // The order matters: both badges are added after the avatar, so they are drawn over it where
    // they overlap.
    const std::pair<std::shared_ptr<ui::View>, const char*> parts[] = {
        {imageViewAvatar_, "suggestion.picture"}, {imageViewQvrnBadge_, "suggestion.service-user"},
        {imageViewBlockedBadge_, "suggestion.blocked"}, {topLabel_, "suggestion.name"}, {bottomLabel_, "suggestion.number"}};
    for (const auto& [view, identifier] : parts) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        view->setAccessibilityIdentifier(identifier);
        content.addSubview(view);
    }
    imageViewQvrnBadge_->setImage(ui::Picture::named("qvrnCallIndicatorSmall"));
    imageViewBlockedBadge_->setImage(ui::Picture::named("ic_blocked_small"));
    // The avatar spans 16 to 52 across. The service badge covers 40 to 54 and the blocked badge 14
    // to 28, so both can show at once; the labels start at 64. Nothing is tied to the content's
    // bottom edge, so these constraints give the row no height.
    ui::LayoutConstraint::activate({
        imageViewAvatar_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        imageViewAvatar_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        imageViewAvatar_->widthAnchor().constraintEqualToConstant(36),
        imageViewAvatar_->heightAnchor().constraintEqualToConstant(36),
        imageViewQvrnBadge_->trailingAnchor().constraintEqualTo(imageViewAvatar_->trailingAnchor(), 2),
        imageViewQvrnBadge_->bottomAnchor().constraintEqualTo(imageViewAvatar_->bottomAnchor(), 2),
        imageViewQvrnBadge_->widthAnchor().constraintEqualToConstant(14),
        imageViewQvrnBadge_->heightAnchor().constraintEqualToConstant(14),
        imageViewBlockedBadge_->leadingAnchor().constraintEqualTo(imageViewAvatar_->leadingAnchor(), -2),
        imageViewBlockedBadge_->bottomAnchor().constraintEqualTo(imageViewAvatar_->bottomAnchor(), 2),
        imageViewBlockedBadge_->widthAnchor().constraintEqualToConstant(14),
        imageViewBlockedBadge_->heightAnchor().constraintEqualToConstant(14),
        topLabel_->leadingAnchor().constraintEqualTo(imageViewAvatar_->trailingAnchor(), 12),
        topLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
        topLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 6),
        bottomLabel_->leadingAnchor().constraintEqualTo(topLabel_->leadingAnchor()),
        bottomLabel_->trailingAnchor().constraintEqualTo(topLabel_->trailingAnchor()),
        bottomLabel_->topAnchor().constraintEqualTo(topLabel_->bottomAnchor(), 2),
    });
}

void ChatViewControllerCell::layoutSubviews() {
    contentView()->setFrame(bounds());
    ui::TableViewCell::layoutSubviews();
}

// The weak pointers can only be taken once a shared pointer owns the object, which is why the
// table is connected here and not in the constructor.
std::shared_ptr<ChatAddresseeDelegate> ChatAddresseeDelegate::initWithTableView(
    const std::shared_ptr<ui::TableView>& tableView, AllContacts allContacts,
    std::function<void(std::shared_ptr<ZREndpointProtocol>)> addEndpointBlock) {
    auto made = std::make_shared<ChatAddresseeDelegate>(tableView, std::move(allContacts), std::move(addEndpointBlock));
    tableView->registerCell(ChatViewControllerCell::kReuseIdentifier, [] { return ChatViewControllerCell::make(); });
    tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(made));
    tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(made));
    return made;
}

ChatAddresseeDelegate::ChatAddresseeDelegate(std::shared_ptr<ui::TableView> tableView, AllContacts allContacts,
                                             std::function<void(std::shared_ptr<ZREndpointProtocol>)> addEndpointBlock)
    : tableView_(std::move(tableView)), allContacts_(std::move(allContacts)), addEndpointBlock_(std::move(addEndpointBlock)) {}

// Rebuilds the list in contact order, then endpoint order. A contact whose name matches gives all
// its endpoints, otherwise only those whose number holds the text: "ann" brings both of Ann's
// numbers, "3333" just the one containing it.
void ChatAddresseeDelegate::updateMatchText(const std::string& text, const std::vector<std::shared_ptr<ZREndpointProtocol>>& excludeEndpoints) {
    if (text == matchText_) return;
    // Kept as typed; cellForRow trims it again to decide which line to emphasise, so it has to
    // belong to the current list.
    matchText_ = text;
    matchedEndpoints_.clear();
    const std::string wanted = trimmed(text);
    // Compares normalized numbers, not pointers, so another object for the same number is left out
    // too. Null entries are skipped.
    auto excluded = [&](const ZREndpointProtocol& endpoint) {
        for (const auto& other : excludeEndpoints)
            if (other && other->normalizedString() == endpoint.normalizedString()) return true;
        return false;
    };
    // Blank text leaves the list empty; without this test an empty search string would match every
    // user contact.
    if (!wanted.empty() && allContacts_) {
        for (const auto& contact : allContacts_()) {
            if (!contact || contact->type() != ZRContactType::ZRContactTypeUser) continue;
            const bool byName = nameContains(contact->name(), wanted);
            for (const auto& endpoint : contact->endpoints()) {
                if (!endpoint || excluded(*endpoint)) continue;
                if (byName || endpoint->normalizedString().find(wanted) != std::string::npos) matchedEndpoints_.push_back(endpoint);
            }
        }
    }
    // Reloads even when nothing matched, so that earlier rows disappear. If the table is gone, the
    // list is still updated.
    if (auto table = tableView_.lock()) table->reloadData();
}

std::size_t ChatAddresseeDelegate::numberOfRows(ui::TableView&, std::size_t) { return matchedEndpoints_.size(); }

std::shared_ptr<ui::TableViewCell> ChatAddresseeDelegate::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<ChatViewControllerCell>(table.dequeueReusableCell(ChatViewControllerCell::kReuseIdentifier, indexPath));
    if (!cell || indexPath.row >= matchedEndpoints_.size()) return cell;
    const auto& endpoint = matchedEndpoints_[indexPath.row];
    // An endpoint may have no contact: the name is then empty and the picture cleared. Each
    // property is set on every call, since a reused cell still carries the previous row's values.
    auto contact = endpoint->contact();
    const std::string name = contact ? contact->name() : std::string();
    cell->setAccessibilityIdentifier("suggestion." + endpoint->normalizedString());
    cell->topLabel()->setText(name);
    cell->bottomLabel()->setText(endpoint->labeledDisplayString());
    cell->imageViewAvatar()->setImage(contact ? contact->smallRoundedPhoto() : nullptr);
    cell->imageViewQvrnBadge()->setHidden(!endpoint->isVormelian());
    cell->imageViewBlockedBadge()->setHidden(!endpoint->isBlocked());
    // The line that matched the text is the emphasised one; a service user's row is blue, any other green.
    const std::string wanted = trimmed(matchText_);
    // Repeats the name test from updateMatchText; if name and number both match, the name is
    // emphasised. For "555000" Ann's name fails, so her number line is.
    const bool nameMatched = wanted.empty() || nameContains(name, wanted);
    if (endpoint->isVormelian()) {
        UILabel::styleWith(*cell->topLabel(), nameMatched ? QVRNFontStyle(22) : QVRNFontStyle(15));
        UILabel::styleWith(*cell->bottomLabel(), nameMatched ? QVRNFontStyle(32) : QVRNFontStyle(42));
    } else {
        UILabel::styleWith(*cell->topLabel(), nameMatched ? QVRNFontStyle(23) : QVRNFontStyle(18));
        UILabel::styleWith(*cell->bottomLabel(), nameMatched ? QVRNFontStyle(33) : QVRNFontStyle(43));
    }
    return cell;
}

// A row past the end of the list is ignored. The list itself stays as it is until updateMatchText
// rebuilds it.
void ChatAddresseeDelegate::didSelectRow(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row < matchedEndpoints_.size() && addEndpointBlock_) addEndpointBlock_(matchedEndpoints_[indexPath.row]);
}

}  // namespace qv
