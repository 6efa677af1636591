#pragma once

#include <memory>
#include <string>

#include "foundation/views/FetchedResultsAdapter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class MessagingContext;

// One conversation's messages, oldest first, kept current by the fetched-results adapter; its
// title is the conversation's name. A first, plain form of the conversation that the full chat
// screen will replace. Main queue only.
class ConversationScreen : public platform::ui::ViewController {
public:
    static constexpr const char* kCellIdentifier = "message";

    ConversationScreen(std::shared_ptr<MessagingContext> context, std::string channel, std::string name);

    void loadView() override;
    void viewDidLoad() override;

    const std::string& channel() const { return channel_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return table_; }

private:
    std::shared_ptr<MessagingContext> context_;
    std::string channel_;
    std::shared_ptr<platform::ui::TableView> table_ = std::make_shared<platform::ui::TableView>();
    std::shared_ptr<FetchedResultsAdapter> adapter_;
};

}  // namespace qv
