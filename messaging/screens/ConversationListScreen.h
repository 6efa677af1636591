#pragma once

#include <memory>

#include "foundation/views/FetchedResultsAdapter.h"
#include "foundation/views/Navigation.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class MessagingContext;

// The conversations, newest first: one row per conversation row of the store (its name and
// the latest message's preview), kept current by the fetched-results adapter. Choosing a row
// shows that conversation through the navigation service. A first, plain form of the list that
// the full conversation list will replace. Main queue only.
class ConversationListScreen : public platform::ui::ViewController, public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "conversation";

    ConversationListScreen(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation);

    void loadView() override;
    void viewDidLoad() override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return table_; }
    const std::shared_ptr<FetchedResultsAdapter>& adapter() const { return adapter_; }

private:
    std::shared_ptr<MessagingContext> context_;
    std::weak_ptr<Navigation> navigation_;
    std::shared_ptr<platform::ui::TableView> table_ = std::make_shared<platform::ui::TableView>();
    std::shared_ptr<FetchedResultsAdapter> adapter_;
};

}  // namespace qv
