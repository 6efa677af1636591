/*
 * Shows the messages of one channel as plain text rows. viewDidLoad() builds a fetch limited to
 * that channel, runs it, and gives the controller to an adapter that supplies the table's cells.
 */
#include "messaging/screens/ConversationScreen.h"

#include "messaging/model/Message.h"
#include "messaging/model/MessagingContext.h"
#include "platform/store/Predicate.h"

namespace qv {

namespace ui = platform::ui;

ConversationScreen::ConversationScreen(std::shared_ptr<MessagingContext> context, std::string channel, std::string name)
    : context_(std::move(context)), channel_(std::move(channel)) {
    setTitle(std::move(name));
}

void ConversationScreen::loadView() { setView(table_); }

void ConversationScreen::viewDidLoad() {
    table_->setAccessibilityIdentifier("messages");
    table_->registerCell(kCellIdentifier, [] { return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, kCellIdentifier); });
    auto main = context_->store().managedObjectContext();
    // Without a main context there is nothing to query, and the table stays without an adapter.
    if (!main) return;
    platform::store::FetchRequest request(Message::kEntityName);
    // The predicate keeps other conversations out, and the ascending timestamp puts the newest
    // message at the bottom.
    request.predicate = platform::store::Predicate::equal("channelGuid", channel_);
    request.sortDescriptors = {{"timestamp", true}};
    auto controller = std::make_shared<platform::store::FetchedResultsController>(main, request);
    // A true result is a failure, so the adapter is made just for a fetch that succeeded.
    if (controller->performFetch()) return;
    adapter_ = FetchedResultsAdapter::forTable(controller, table_, [](ui::TableView& table, ui::IndexPath path, const auto& object) {
        auto cell = table.dequeueReusableCell(kCellIdentifier, path);
        // A message without text gets an empty string. Setting it also clears what a reused cell
        // showed before.
        if (cell) cell->textLabel()->setText(object->value(Message::kText).textOr(""));
        return cell;
    });
}

}  // namespace qv
