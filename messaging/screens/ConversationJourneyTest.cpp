#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/views/testing/RecordingNavigation.h"
#include "messaging/screens/ConversationScreen.h"
#include "messaging/screens/MessagesViewController.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// Records each request and opens a conversation as the flow manager does without a split view:
// pushed on the list's navigation stack.
class StackNavigation : public testing::RecordingNavigation {
public:
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                       bool replaceNavStack, bool attachImage, bool sendImmidiate) override {
        RecordingNavigation::changeDetailToChatForEndpoint(endpoint, body, false, attachImage, sendImmidiate);
        if (stack && endpoint && replaceNavStack)
            stack->pushViewController(std::make_shared<ConversationScreen>(context, endpoint->normalizedString(), endpoint->normalizedString()), true);
    }
    std::shared_ptr<MessagingContext> context;
    std::shared_ptr<ui::NavigationController> stack;
};

// The conversation list and a conversation on the message store of the messaging fixture, on
// its virtual clock, driven as a user would.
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
    std::shared_ptr<StackNavigation> navigation = std::make_shared<StackNavigation>();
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
    navigation->context = context;
    navigation->stack = root;
    auto window = host.show(root);
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"555-0002", "555-0001"}));  // the numbers in display form
    EXPECT_TRUE(host.driver.exists("hello"));

    // A tap on a row shows its conversation through the navigation service.
    ASSERT_TRUE(host.driver.tap("conversation.+15550001")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"chat +15550001"});
    auto conversation = std::dynamic_pointer_cast<ConversationScreen>(root->topViewController());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->channel(), "+15550001");
    EXPECT_TRUE(host.driver.exists("first"));

    // A message arriving meanwhile shows in the conversation at once.
    receive("<m id=\"A2\" from=\"+15550001\" unread=\"1\" timestamp=\"3000\"><body>again</body></m>");
    host.settle();
    EXPECT_TRUE(host.driver.exists("again"));

    // Back on the list, the row rebuilt in the background has moved to the top, by a move of
    // its row and not by reloading the table.
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_EQ(root->topViewController(), list);
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"555-0001", "555-0002"}));
    EXPECT_TRUE(host.driver.exists("again"));
    std::vector<ui::ListChange::Kind> kinds;
    for (const auto& change : list->tableView()->changeLog()) kinds.push_back(change.kind);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), ui::ListChange::Kind::MoveRow), kinds.end());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ui::ListChange::Kind::ReloadData), 1);  // the first load only
    EXPECT_TRUE(host.inconsistentBatches.empty());
}

}  // namespace
}  // namespace qv
