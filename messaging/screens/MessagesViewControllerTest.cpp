/*
 * Puts the conversation list on a test UI host, feeds messages into the rig's store and checks
 * what the screen shows and asks of the app around it. The fixture hands the screen links that
 * record into `alerts` and `requests`, while a recording navigation collects the calls and chats
 * it is told to open. Most tests store messages first, then call `show()`, settle the host so that
 * pending work reaches the table, and read the rows back through the screen. An alert stays
 * unanswered until the test calls its stored completion, so a deletion is played in two steps:
 * ask, then answer and settle.
 */
#include "messaging/screens/MessagesViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/testing/ConversationListRig.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Records navigation, also of a new conversation that has no endpoint yet.
class ListNavigation : public testing::RecordingNavigation {
public:
    // Leaves one line per request in `steps`, so a test can compare destination and order in a
    // single vector. The endpoint is tested for null before use because the compose button asks
    // for a conversation without one.
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                       bool replaceNavStack, bool attachImage, bool sendImmidiate) override {
        // The flags become suffixes: a plain row tap reads "chat +15550001 replacing", and a body,
        // an attached image or immediate sending would add " (with options)" and fail the exact
        // comparisons below.
        steps.push_back(std::string("chat ") + (endpoint ? endpoint->normalizedString() : "(new)") +
                        (replaceNavStack ? " replacing" : "") + (body || attachImage || sendImmidiate ? " (with options)" : ""));
    }
};

// The conversation list on the rig's store, in a navigation stack of its own, its alerts answered
// by the test.
class MessagesViewControllerTest : public testing::ConversationListRig {
protected:
    // One alert the screen asked for, kept with its completion so that the test decides when and
    // how it is answered. The cancel text and the priority are not kept.
    struct Alert {
        std::string title, message;
        std::vector<std::string> buttons;
        std::function<void(std::optional<std::size_t>)> completion;
    };

    // Makes the store's background context known to the driver as a queue to wait for. The empty
    // block run with `performAndWait` returns after that context has had its turn; the null check
    // covers a store without such a context.
    MessagesViewControllerTest() {
        host.driver.addBackgroundQueue([this] {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
        });
    }

    // The body runs before the members are destroyed, so the window, the stack and the fixture's
    // hold on the screen go while `alerts`, `requests` and `draftMap` still exist. Left to member
    // order, those three would be destroyed first although the links point into them.
    ~MessagesViewControllerTest() override {
        window.reset();
        root.reset();
        screen.reset();
    }

    // The lambdas capture the fixture, so the screen must not call them after it is gone.
    // `onboardingView` and `detailNavigation` stay empty: there is no pager, and the screen looks
    // for open conversations in its own stack.
    MessagesViewController::Links links() {
        MessagesViewController::Links made;
        made.formatDate = formatDate();
        made.showAlert = [this](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                                const std::optional<std::string>&, int,
                                std::function<void(std::optional<std::size_t>)> completion) {
            // Nothing is answered here. Calling the completion at once would hide the state
            // between the question and the answer, which the deletion test checks.
            alerts.push_back({title, message, buttons, std::move(completion)});
        };
        made.showHUDTillLoggedAndExec = [this](std::function<void()> block) {
            // With a session the block runs before this call returns; without one it is dropped,
            // not queued, so setting `loggedIn` back later does not run it.
            if (loggedIn) return block();
            requests.push_back("connecting alert");
        };
        made.contactsReady = [] { return true; };
        // Membership is derived from the contact's type, so the rig's data decides which menu
        // items a row offers.
        made.isInContactBook = [this](const ZRContactProtocol& contact) { return contact.type() == ZRContactType::ZRContactTypeUser; };
        made.showContactDetails = [this](const std::shared_ptr<ZRContactProtocol>& contact) { requests.push_back("details " + contact->name()); };
        made.addToExistingContact = [this](std::shared_ptr<ZREndpointProtocol> endpoint) {
            requests.push_back("add to contact " + endpoint->normalizedString());
        };
        made.newContact = [this](const std::string& phone) { requests.push_back("new contact " + phone); };
        made.displayEmptyScreen = [this] { requests.push_back("placeholder"); };
        return made;
    }

    // Messages stored before this call belong to the first build of the rows; those stored later
    // arrive as changes to a list already on display. Callers settle the host afterwards.
    void show() {
        screen = std::make_shared<MessagesViewController>(context, navigation, links());
        root = std::make_shared<ui::NavigationController>(screen);
        window = host.show(root);
    }

    // The rows top to bottom, as their channels.
    std::vector<std::string> rows() {
        std::vector<std::string> shown;
        auto& table = *screen->tableView();
        for (std::size_t r = 0; r < table.numberOfRows(0); ++r) {
            auto row = screen->recentDisplayForIndexPath({0, r});
            // A row without a stored conversation becomes "?" instead of being skipped, so a
            // mismatch between the table and the store shows at its position.
            shown.push_back(row ? row->channelGuid() : "?");
        }
        return shown;
    }

    // Kinds of the table changes since the log was last cleared, in logged order and without their
    // index paths.
    std::vector<ui::ListChange::Kind> changes() {
        std::vector<ui::ListChange::Kind> kinds;
        for (const auto& change : screen->tableView()->changeLog()) kinds.push_back(change.kind);
        return kinds;
    }

    std::size_t sentContaining(const std::string& part) {
        std::size_t n = 0;
        // The comparison adds 0 or 1, so this counts sent texts containing `part`, not
        // occurrences: a text with it twice still counts once.
        for (const auto& text : stream.sent()) n += text.find(part) != std::string::npos;
        return n;
    }

    // A conversation screen that is not put on any stack; the test pushes it where it needs it.
    // Its drafts read and replace `draftMap`, so the fixture must outlive it.
    std::shared_ptr<ChatViewController> chatScreen(const std::string& address) {
        auto drafts = std::make_shared<ChatDrafts>(
            ChatDrafts::Map{[this] { return draftMap; }, [this](platform::Value::Map next) { draftMap = std::move(next); }},
            folder.path() / "Drafts");
        auto chat = std::make_shared<ChatViewController>(context, navigation, drafts, ChatViewController::Links{});
        // The second argument marks a group endpoint, and `kGroup` is the one address treated so
        // here; `kOtherGroup` would be taken for a single number.
        chat->setEndpoint(listEndpoint(address, address == kGroup));
        return chat;
    }

    // Declared before the screen, stack and window, and therefore destroyed after them.
    ui::testing::UITestHost host{rt};
    std::shared_ptr<ListNavigation> navigation = std::make_shared<ListNavigation>();
    std::shared_ptr<MessagesViewController> screen;
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
    // In the order asked and never cleared, so within a test the index of an alert is the number
    // of alerts before it.
    std::vector<Alert> alerts;
    std::vector<std::string> requests;
    platform::Value::Map draftMap;
    // Read when a block is handed over, not when the links are made, so a test can end the session
    // while the screen is up.
    bool loggedIn = true;
};

TEST_F(MessagesViewControllerTest, ShowsTheSpinnerUntilBuiltThenTheEmptyPicture) {
    screen = std::make_shared<MessagesViewController>(context, navigation, links());
    root = std::make_shared<ui::NavigationController>(screen);
    // Asking for the view loads it and starts the build. The host has not been shown or settled
    // yet, which leaves the state with the spinner open to inspection.
    screen->view();
    EXPECT_FALSE(screen->spinnerView()->isHidden());  // the rows are being built
    EXPECT_TRUE(screen->messagesImageBG()->isHidden());
    EXPECT_EQ(host.driver.dump(*screen->view()), testing::readScreenGolden("messages-building"));
    // No settle follows before the checks, so the build has to be finished by the time `show`
    // returns.
    window = host.show(root);
    EXPECT_TRUE(screen->spinnerView()->isHidden());
    EXPECT_FALSE(screen->messagesImageBG()->isHidden());
    EXPECT_TRUE(screen->labelLoading()->isHidden());
    testing::screenPicture(*window, "messages-empty");
    EXPECT_EQ(host.driver.dump(*screen->view()), testing::readScreenGolden("messages-empty"));

    // The first message takes the picture away.
    receive("<m id=\"A1\" from=\"+15550001\" timestamp=\"" + at(9h) + "\"><body>hi</body></m>");
    host.settle();
    EXPECT_EQ(rows(), std::vector<std::string>{"+15550001"});
    EXPECT_TRUE(screen->messagesImageBG()->isHidden());
}

TEST_F(MessagesViewControllerTest, AFailedBuildShowsTheFailureTextForGood) {
    // A build already running answers the screen's own with a failure.
    RecentDisplay::build(*context, [](bool) {});
    // The build started above is still running here, so the one the screen starts is refused.
    // Settling before this line would let the first finish and the screen would load normally.
    show();
    host.settle();
    EXPECT_TRUE(screen->spinnerView()->isHidden());
    EXPECT_FALSE(screen->labelLoading()->isHidden());
    EXPECT_FALSE(screen->icAlertView()->isHidden());
    EXPECT_EQ(screen->labelLoading()->text(), "Can't load message threads.\r\nTry to relaunch the app.");
    // The picture is taken out of the view tree, not merely hidden, so a later row count cannot
    // bring it back into view.
    EXPECT_FALSE(screen->messagesImageBG()->superview());
    testing::screenPicture(*window, "messages-failed");
    EXPECT_EQ(host.driver.dump(*screen->view()), testing::readScreenGolden("messages-failed"));
}

// The messages are stored out of order on purpose: the expected rows follow the timestamps 10h,
// 9h, 8h, 7h, -20h and -72h. Group messages are listed under their group, so the sender of the 10h
// message gets no row of its own.
TEST_F(MessagesViewControllerTest, ListsNewestFirstAndOpensConversations) {
    names["+15550001"] = "Ann Lee";
    serviceUsers.insert("+15550001");
    receive("<m id=\"A1\" from=\"+15550001\" unread=\"1\" timestamp=\"" + at(9h) + "\"><body>see you at noon</body></m>");
    insertAt("B1", "+15550002", "not sent", MessageType::SENDERR, at(-20h));
    insertAt("C1", "+15550003", "on its way", MessageType::SENDING, at(-3 * 24h));
    receive("<m id=\"D1\" from=\"+15550004\" timestamp=\"" + at(8h) + "\"><body>look\nhttp://qvrn.link/f.jpg\n</body></m>");
    receive(std::string("<m id=\"G1\" group-id=\"") + kGroup + "\" from=\"+15550006\" unread=\"1\" timestamp=\"" + at(10h) +
            "\"><body>who is in</body></m>");
    insertGroupAt("G2", "+15550001", "me too", MessageType::OUT, at(7h), kOtherGroup);
    show();
    host.settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{kGroup, "+15550001", "+15550004", kOtherGroup, "+15550002", "+15550003"}));
    testing::screenPicture(*window, "messages-full");
    EXPECT_EQ(host.driver.dump(*screen->view()), testing::readScreenGolden("messages-full"));

    ASSERT_TRUE(host.driver.tap("conversation.+15550001")) << host.driver.lastError();
    host.settle();
    ASSERT_TRUE(host.driver.tap(std::string("conversation.") + kGroup)) << host.driver.lastError();
    host.settle();
    ASSERT_TRUE(host.driver.tap("messages.compose")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(navigation->steps, (std::vector<std::string>{"chat +15550001 replacing", std::string("chat ") + kGroup + " replacing",
                                                           "chat (new) replacing"}));
    // Opening a conversation must not leave its row selected after three taps in a row.
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

TEST_F(MessagesViewControllerTest, AppliesEachChangeBatchWithoutReloadingTheList) {
    receive("<m id=\"A1\" from=\"+15550001\" timestamp=\"" + at(1h) + "\"><body>a</body></m>");
    receive("<m id=\"B1\" from=\"+15550002\" timestamp=\"" + at(2h) + "\"><body>b</body></m>");
    show();
    host.settle();
    ASSERT_EQ(rows(), (std::vector<std::string>{"+15550002", "+15550001"}));
    // Drops what the first load logged; a reload counted from there would fail the first case.
    screen->tableView()->clearChangeLog();

    struct Case {
        std::string what;
        std::function<void()> change;
        std::vector<std::string> rows;
        ui::ListChange::Kind expected;
    };
    // The cases build on each other: each starts from the rows the one before left. The last goes
    // from two rows to two rows, so a check of the count alone would miss it; both changes are
    // made without settling in between.
    const std::vector<Case> cases{
        {"a new conversation", [&] { receive("<m id=\"C1\" from=\"+15550003\" timestamp=\"" + at(3h) + "\"><body>c</body></m>"); },
         {"+15550003", "+15550002", "+15550001"}, ui::ListChange::Kind::InsertRows},
        {"a conversation gone", [&] { Message::deleteForEndpoint(*context, *listEndpoint("+15550002", false)); },
         {"+15550003", "+15550001"}, ui::ListChange::Kind::DeleteRows},
        {"one gone and one new in the same turn",
         [&] {
             Message::deleteForEndpoint(*context, *listEndpoint("+15550003", false));
             receive("<m id=\"D1\" from=\"+15550004\" timestamp=\"" + at(4h) + "\"><body>d</body></m>");
         },
         {"+15550004", "+15550001"}, ui::ListChange::Kind::InsertRows},
    };
    for (const auto& c : cases) {
        c.change();
        host.settle();
        EXPECT_EQ(rows(), c.rows) << c.what;
        const auto kinds = changes();
        // Looks for the expected kind anywhere in the batch because other kinds may accompany it,
        // as the removal does in the last case.
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), c.expected), kinds.end()) << c.what;
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ui::ListChange::Kind::ReloadData), 0) << c.what;
        screen->tableView()->clearChangeLog();
    }
    EXPECT_TRUE(host.inconsistentBatches.empty());
}

TEST_F(MessagesViewControllerTest, RowMenusFollowTheEndpoint) {
    names["+15550001"] = "Ann Lee";
    inContactBook.insert("+15550001");
    receive("<m id=\"A1\" from=\"+15550001\" timestamp=\"" + at(4h) + "\"><body>a</body></m>");
    receive("<m id=\"B1\" from=\"+15550002\" timestamp=\"" + at(3h) + "\"><body>b</body></m>");
    // The row of this sender is found under the system channel's identifier, not under the
    // sender's address, as the cases below show.
    receive(std::string("<m id=\"S1\" from=\"") + kService + "\" timestamp=\"" + at(2h) + "\"><body>s</body></m>");
    receive(std::string("<m id=\"G1\" group-id=\"") + kGroup + "\" from=\"+15550006\" timestamp=\"" + at(1h) + "\"><body>g</body></m>");
    show();
    host.settle();
    struct Case {
        std::string row;
        std::vector<std::string> titles;
    };
    // A number already in the address book loses the two items that would add it, leaving four of
    // six. The service and group rows offer deletion alone.
    const std::vector<Case> cases{
        {"+15550001", {"Call", "Send message", "Show info", "Delete"}},
        {"+15550002", {"Call", "Send message", "Show info", "Add to contact", "New contact", "Delete"}},
        {MessagingContext::kSystemChannelGuid, {"Delete"}},
        {kGroup, {"Delete"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(host.driver.openContextMenu("conversation." + c.row)) << host.driver.lastError();
        ASSERT_TRUE(host.driver.shownMenu());
        EXPECT_EQ(host.driver.shownMenu()->actionTitles(), c.titles) << c.row;
        // Choosing the first item gives two calls from the number rows and two deletion questions
        // from the others. Those questions stay unanswered, so the rows remain for the next loop.
        ASSERT_TRUE(host.driver.chooseMenuItem(c.titles.front()));
        host.settle();
    }
    for (const std::string title : {"Send message", "Show info", "Add to contact", "New contact"}) {
        ASSERT_TRUE(host.driver.openContextMenu("conversation.+15550002"));
        ASSERT_TRUE(host.driver.chooseMenuItem(title)) << title;
        host.settle();
    }
    // The two calls come from the first loop and the chat from "Send message" in the second; the
    // other three items of that loop land in `requests`.
    EXPECT_EQ(navigation->steps, (std::vector<std::string>{"call +15550001", "call +15550002", "chat +15550002 replacing"}));
    EXPECT_EQ(requests, (std::vector<std::string>{"details ", "add to contact +15550002", "new contact +15550002"}));
    // "Delete" of the service and group rows asked.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].title, "Delete messages?");
}

TEST_F(MessagesViewControllerTest, DeletingAsksThenDeletesHereAndAtTheServiceAndClosesTheConversation) {
    names["+15550001"] = "Ann Lee";
    receive("<m id=\"A1\" from=\"+15550001\" timestamp=\"" + at(4h) + "\"><body>a</body></m>");
    receive("<m id=\"B1\" from=\"+15550002\" timestamp=\"" + at(3h) + "\"><body>b</body></m>");
    show();
    host.settle();
    // Pushed on the list's own stack, which is where the screen looks when no detail stack is
    // linked.
    root->pushViewController(chatScreen("+15550001"), false);
    host.settle();
    ASSERT_EQ(root->viewControllers().size(), 2u);

    // Cancelled from a swipe: the swipe hears no, the row stays.
    std::vector<bool> swipes;
    // Row 0 is Ann's, whose message at 4h is newer than the other at 3h.
    auto swipe = screen->trailingSwipeActions(*screen->tableView(), {0, 0});
    ASSERT_TRUE(swipe && swipe->actions.size() == 1);
    EXPECT_FALSE(swipe->actions[0]->title);
    ui::View from;
    // Reuses the same action for both attempts. That works because cancelling leaves the rows as
    // they were, so the action still means Ann's conversation.
    auto act = [&] { swipe->actions[0]->handler(*swipe->actions[0], from, [&](bool done) { swipes.push_back(done); }); };
    act();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Delete messages?");
    EXPECT_EQ(alerts[0].message, "All messages with Ann Lee will be deleted.");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Delete"});
    alerts[0].completion(std::nullopt);
    host.settle();
    EXPECT_EQ(swipes, std::vector<bool>{false});
    EXPECT_EQ(rows().size(), 2u);

    // Chosen: deleted on the device and the service, the open conversation closed.
    act();
    // Index 0 is the single "Delete" button; cancelling is the absent value, not an index.
    alerts[1].completion(0);
    host.settle();
    EXPECT_EQ(swipes, (std::vector<bool>{false, true}));
    EXPECT_EQ(rows(), std::vector<std::string>{"+15550002"});
    EXPECT_FALSE(Message::messageForGUID(*context, std::string("A1")));
    // One request for the whole conversation, and none from the cancelled attempt before it.
    EXPECT_EQ(sentContaining("<sms-delete>"), 1u);
    EXPECT_EQ(root->viewControllers().size(), 1u);

    // Without a session: the connecting alert, nothing deleted.
    loggedIn = false;
    ASSERT_TRUE(host.driver.swipe("conversation.+15550002", ui::Driver::Direction::Left)) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tapSwipeAction("")) << host.driver.lastError();
    // The question comes before the session is checked, so a third alert appears even though
    // nothing can be deleted.
    ASSERT_EQ(alerts.size(), 3u);
    alerts[2].completion(0);
    host.settle();
    EXPECT_EQ(requests, std::vector<std::string>{"connecting alert"});
    EXPECT_EQ(rows(), std::vector<std::string>{"+15550002"});
    // Still the one request from Ann's conversation: without a session neither the store nor the
    // service is touched.
    EXPECT_EQ(sentContaining("<sms-delete>"), 1u);

    // A row that does not exist.
    screen->deleteMessagesForIndexPath({0, 7}, [](bool) { ADD_FAILURE() << "no completion without a row"; });
    ASSERT_EQ(alerts.size(), 4u);
    EXPECT_EQ(alerts[3].title, "");
    EXPECT_EQ(alerts[3].message, "Failed to delete messages, try restarting the app or contact support.");
}

TEST_F(MessagesViewControllerTest, ClosesTheDeletedConversationWhereverItIsInTheDetail) {
    receive("<m id=\"A1\" from=\"+15550001\" timestamp=\"" + at(4h) + "\"><body>a</body></m>");
    show();
    host.settle();
    std::shared_ptr<ui::NavigationController> detail;
    auto withDetail = links();
    // Captures the local by reference, so the stack assigned further down is seen when the link is
    // called. The link is valid only while this test body runs.
    withDetail.detailNavigation = [&] { return detail; };
    // Replaces the fixture's screen with one that has a detail stack. It is never put in a window:
    // closing conversations is called on it directly.
    screen = std::make_shared<MessagesViewController>(context, navigation, withDetail);
    auto other = chatScreen("+15550002");
    auto chat = chatScreen("+15550001");
    detail = std::make_shared<ui::NavigationController>(other);
    detail->pushViewController(std::make_shared<ui::ViewController>(), false);
    // The stack is now conversation 2, a plain screen, conversation 1. Closing the last cuts it to
    // two; conversation 2 at the bottom has no screen before it, which is the case for the
    // placeholder.
    detail->pushViewController(chat, false);
    host.show(detail);

    screen->closeDetailChatsForEndpoint(listEndpoint("+15550003", false));  // not open: nothing
    host.settle();
    EXPECT_EQ(detail->viewControllers().size(), 3u);
    screen->closeDetailChatsForEndpoint(listEndpoint("+15550001", false));  // cut back to the screen before
    host.settle();
    EXPECT_EQ(detail->viewControllers().size(), 2u);
    // Cutting back to an earlier screen leaves something to show, so no placeholder is asked for.
    EXPECT_TRUE(requests.empty());
    screen->closeDetailChatsForEndpoint(nullptr);  // the first conversation: the placeholder
    host.settle();
    EXPECT_EQ(requests, std::vector<std::string>{"placeholder"});
}

TEST_F(MessagesViewControllerTest, ContactChangesRedrawTheVisibleRows) {
    receive("<m id=\"A1\" from=\"+15550001\" timestamp=\"" + at(4h) + "\"><body>a</body></m>");
    show();
    host.settle();
    // Holds on to the displayed cell so that the check after the notification looks at the same
    // object; a redraw that put another cell in its place would not show here.
    auto cell = std::dynamic_pointer_cast<MessagesCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->topLabel()->attributedText()->string(), "+15550001");
    // Changes the contact in place. The notification that follows is what tells the screen to
    // redraw.
    listEndpoint("+15550001", false)->contact()->updateFieldsFromString("Ann Lee");
    rt.center.post(MessagesViewController::kContactsUpdatedNotification);
    // No settle since the post, so the visible rows have to be redrawn before `post` returns.
    EXPECT_EQ(cell->topLabel()->attributedText()->string(), "Ann Lee");
}

}  // namespace
}  // namespace qv
