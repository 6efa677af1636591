/*
 * Lists conversations in a table and opens the chosen one. viewDidLoad() fetches the rows through
 * RecentDisplay's controller and hands that controller to an adapter, which fills the cells.
 * didSelectRow() asks the same adapter for the object behind the tapped row and passes a new
 * ConversationScreen to the navigation service.
 */
#include "messaging/screens/ConversationListScreen.h"

#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/screens/ConversationScreen.h"

namespace qv {

namespace ui = platform::ui;

ConversationListScreen::ConversationListScreen(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation)
    : context_(std::move(context)), navigation_(std::move(navigation)) {
    setTitle("Messages");
}

// The table itself is the screen's root view, so it needs no constraints.
void ConversationListScreen::loadView() { setView(table_); }

void ConversationListScreen::viewDidLoad() {
    table_->setAccessibilityIdentifier("conversations");
    table_->registerCell(kCellIdentifier, [] { return std::make_shared<ui::TableViewCell>(ui::CellStyle::Subtitle, kCellIdentifier); });
    // shared_from_this() requires that a shared_ptr already owns the screen, which is why the
    // delegate is set here and not in the constructor.
    table_->setDelegate(std::dynamic_pointer_cast<ConversationListScreen>(shared_from_this()));
    std::shared_ptr<platform::store::FetchedResultsController> controller = RecentDisplay::controller(*context_);
    // A true result from performFetch() means failure. adapter_ then stays null and the table has
    // no rows from the store.
    if (!controller || controller->performFetch()) return;
    adapter_ = FetchedResultsAdapter::forTable(controller, table_, [](ui::TableView& table, ui::IndexPath path, const auto& object) {
        auto cell = table.dequeueReusableCell(kCellIdentifier, path);
        auto row = std::dynamic_pointer_cast<RecentDisplay>(object);
        if (!cell || !row) return cell;
        cell->setAccessibilityIdentifier("conversation." + row->channelGuid());
        cell->textLabel()->setText(row->lastfromtoname());
        cell->detailTextLabel()->setText(row->previewText());
        cell->setAccessoryType(ui::AccessoryType::DisclosureIndicator);
        return cell;
    });
}

void ConversationListScreen::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    // Deselecting comes before the checks, so the highlight clears even when no screen can be
    // opened.
    table.deselectRow(indexPath, true);
    auto row = adapter_ ? std::dynamic_pointer_cast<RecentDisplay>(adapter_->objectAt(indexPath)) : nullptr;
    auto navigation = navigation_.lock();
    if (!row || !navigation) return;
    const std::string channel = row->channelGuid();
    // A group's row is titled with a fixed text, a person's with the channel itself. The channel
    // is passed on in both cases, as it selects the messages.
    auto name = row->groupGUID() ? std::string("Group Chat") : channel;
    navigation->showDetail(std::make_shared<ConversationScreen>(context_, channel, name), *this);
}

}  // namespace qv
