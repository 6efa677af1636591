#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/views/testing/RecordingNavigation.h"
#include "messaging/screens/MessagesViewController.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// The conversation list on the message store of the messaging fixture, on its virtual clock,
// driven as a user would. Opening the conversation itself is the flow manager's (the launched-app
// and end-to-end tests follow it into the chat screen); here the list hands it the row's endpoint.
class ConversationJourneyTest : public testing::MessagingFixture {
protected:
    ConversationJourneyTest() {
        host.driver.addBackgroundQueue([this] {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
        });
    }

    // The names of the rows the list shows, top to bottom.
    std::vector<std::string> rows(MessagesViewController& screen) {
        std::vector<std::string> names;
        auto& table = *screen.tableView();
        for (std::size_t r = 0; r < table.numberOfRows(0); ++r) {
            auto cell = std::dynamic_pointer_cast<MessagesCell>(table.cellForRow({0, r}));
            names.push_back(cell && cell->topLabel()->attributedText() ? cell->topLabel()->attributedText()->string() : "(none)");
        }
        return names;
    }

    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
};

TEST_F(ConversationJourneyTest, OpensAConversationAndFollowsTheStore) {
    receive("<m id=\"A1\" from=\"+15550001\" unread=\"1\" timestamp=\"1000\"><body>first</body></m>");
    receive("<m id=\"B1\" from=\"+15550002\" unread=\"1\" timestamp=\"2000\"><body>hello</body></m>");
    std::optional<bool> built;
    RecentDisplay::build(*context, [&](bool ok) { built = ok; });
    host.settle();
    ASSERT_EQ(built, true);

    auto list = std::make_shared<MessagesViewController>(context, navigation, MessagesViewController::Links{});
    auto root = std::make_shared<ui::NavigationController>(list);
    auto window = host.show(root);
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"555-0002", "555-0001"}));  // the numbers in display form
    EXPECT_TRUE(host.driver.exists("hello"));

    // A tap on a row asks the navigation service for its conversation, replacing the detail stack.
    ASSERT_TRUE(host.driver.tap("conversation.+15550001")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"chat +15550001 (with options)"});  // replace-stack

    // A message arriving meanwhile moves its row to the top and shows its text, by a move of the
    // row rebuilt in the background and not by reloading the table.
    receive("<m id=\"A2\" from=\"+15550001\" unread=\"1\" timestamp=\"3000\"><body>again</body></m>");
    host.settle();
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"555-0001", "555-0002"}));
    EXPECT_TRUE(host.driver.exists("again"));
    EXPECT_FALSE(host.driver.exists("first"));  // the row shows the latest message only
    std::vector<ui::ListChange::Kind> kinds;
    for (const auto& change : list->tableView()->changeLog()) kinds.push_back(change.kind);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), ui::ListChange::Kind::MoveRow), kinds.end());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ui::ListChange::Kind::ReloadData), 1);  // the first load only
    EXPECT_TRUE(host.inconsistentBatches.empty());
}

}  // namespace
}  // namespace qv
