/*
 * Runs the bubble table's delegate against a real table in a test window, with messages coming
 * from the fixture's store and stream. A test first stores messages with put, timed from a common
 * start, then calls open, which builds the screen, the delegate and the scroll-down button and
 * chooses the conversation. After that it acts through the host's driver or calls the delegate
 * directly, and settles the host so queued work is done before it looks. Results are read from the
 * worked-out looks, the table's cells and change log, the texts sent on the stream, and the
 * vectors the owner's callbacks fill.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/DateExtensions.h"
#include "foundation/cells/TableViewExtensions.h"
#include "foundation/views/GraphicsImageRenderer.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/screens/ChatTableDelegate.h"
#include "messaging/screens/ScrollDownButtonView.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A screen that is the bubble table with the scroll-down button over its lower trailing corner.
class TableScreen : public ui::ViewController {
public:
    void viewDidLoad() override {
        auto& root = *view();
        // Without this the table's autoresizing mask would add constraints of its own, which would
        // conflict with the four below that tie it to the edges.
        table->setTranslatesAutoresizingMaskIntoConstraints(false);
        root.addSubview(table);
        ui::LayoutConstraint::activate({
            table->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
            table->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
            table->topAnchor().constraintEqualTo(root.topAnchor()),
            table->bottomAnchor().constraintEqualTo(root.bottomAnchor()),
        });
    }
    // Both constraints start from the root's edge, so the positive 16 puts the button inside the
    // screen: root trailing = button trailing + 16. Written from the button's side the constant
    // would have to be -16.
    void place(const std::shared_ptr<ScrollDownButtonView>& button) {
        auto& root = *view();
        root.addSubview(button);
        ui::LayoutConstraint::activate({
            root.trailingAnchor().constraintEqualTo(button->trailingAnchor(), 16),
            root.bottomAnchor().constraintEqualTo(button->bottomAnchor(), 16),
        });
    }
    // Made together with the screen, before its view is loaded, so open can hand the table to the
    // delegate and the button ahead of showing the window.
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();
};

// The bubble table of one conversation on the messaging fixture's store and clock, in a window
// of a phone, with a scroll-down button, recording what it tells its owner.
class ChatTableDelegateTest : public testing::MessagingFixture {
protected:
    // These strings serve both as the sender of a stored message and as the conversation to open.
    static constexpr const char* kAnna = "+15550001";
    static constexpr const char* kBob = "+15550002";

    ChatTableDelegateTest() {
        // An empty block run with performAndWait returns after the work queued ahead of it on the
        // background context, which lets the host wait for that context too. The context is asked
        // for on each call and may be null.
        host.driver.addBackgroundQueue([this] {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
        });
        // Read once per test, so the times given to put stay relative to one instant even after
        // the test moves the clock on.
        base = rt.clock.wallNow();
    }

    ~ChatTableDelegateTest() override {
        // The table's cells and the timers go before the fixture's store does.
        window.reset();
        // Letting go of the delegate here, in the destructor's body, matters because its callbacks
        // write to shown, reports and resent through this. Left to member destruction, those
        // vectors, declared later, would go first.
        delegate.reset();
        screen.reset();
    }

    // A stored message `seconds` after the test's start.
    std::shared_ptr<Message> put(const std::string& id, const std::string& fromto, MessageType type, double seconds,
                                 const std::string& text = "text", std::optional<std::string> group = std::nullopt) {
        // Builds the message in its wire form and has the model turn it into a stored one.
        // Negative seconds give a time before the start, as -3600 gives an hour earlier. Without a
        // group it belongs to a one-to-one conversation. It asks for no save itself; a test that
        // depends on saved data calls the store.
        XmppMessage wire;
        wire.uid = id;
        wire.fromto = fromto;
        wire.text = text;
        wire.type = type;
        wire.groupGUID = std::move(group);
        // The seconds are a double, and the clock's duration counts whole ticks, so the conversion
        // needs an explicit duration_cast.
        wire.timestamp = base + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
        return Message::messageFor(*context, wire);
    }

    // May be called again within a test, replacing the screen and the delegate while the stored
    // messages stay. The order counts: the button needs the table, and the delegate gets the
    // button before the endpoint, so it is there when the conversation's rows first load.
    void open(const std::string& channel) {
        screen = std::make_shared<TableScreen>();
        screen->table->setAccessibilityIdentifier("chat.table");
        // The links are passed by value, so a test must fill them before calling open; later
        // changes to the member do not reach this delegate. The empty braces stand for the
        // long-press callback, which no test here records.
        delegate = ChatTableDelegate::initWithTableView(
            context, screen->table, [this](const auto& item) { shown.push_back(item); },
            [this](bool follow) { reports.push_back(follow); }, {},
            [this](const auto& message) { resent.push_back(message->guid()); }, links);
        button = ScrollDownButtonView::initWith(screen->table);
        // Hidden to begin with, so a test that finds it visible knows the delegate showed it.
        button->setHidden(true);
        screen->place(button);
        delegate->setScrollDownButton(button);
        delegate->setEndpoint(endpoint(channel));
        window = host.show(screen);
        host.settle();
    }

    // Searches everything sent since the test began, not just the latest text. A count that stays
    // at 1 across two checks therefore proves nothing was sent a second time.
    std::vector<std::string> sentContaining(const std::string& part) {
        std::vector<std::string> found;
        for (const auto& text : stream.sent()) {
            if (text.find(part) != std::string::npos) found.push_back(text);
        }
        return found;
    }

    // Declared ahead of the screen, delegate and window, so it is destroyed after them.
    ui::testing::UITestHost host{rt};
    platform::Value::Date base;
    std::shared_ptr<TableScreen> screen;
    std::shared_ptr<ChatTableDelegate> delegate;
    std::shared_ptr<ScrollDownButtonView> button;
    std::shared_ptr<ui::Window> window;
    ChatTableDelegate::Links links;
    std::vector<std::shared_ptr<AttachmentItem>> shown;
    std::vector<bool> reports;
    std::vector<std::string> resent;
};

TEST_F(ChatTableDelegateTest, BubbleLooksByType) {
    // One row of expectations: the message's type, whether it has a picture and whether the chat
    // is a Vormelian one go in; the bubble image, colours, flags and cell identifier should come
    // out.
    struct Case {
        MessageType type;
        bool picture, vormelian;
        const char* image;
        ui::ColorRef bubble, text;
        bool processing, error;
        const char* cell;
    };
    // The Vormelian flag turns an outgoing bubble from green to blue, and a picture swaps the
    // tailed image for the capsule one, except for INFO and ERR, which keep bubble_green. A null
    // bubble colour means none is set. The last case passes the raw value 9 and expects the same
    // look as INFO.
    const Case cases[] = {
        {MessageType::IN, false, false, "ic_chatbubble_left", UIColor::qvrnIncomingMsgBackgroundColor(), UIColor::qvrnStandardBlack(), false, false, "ChatOpponentCell"},
        {MessageType::IN, true, false, "ic_bubble_capsule_left", UIColor::qvrnIncomingMsgBackgroundColor(), UIColor::qvrnStandardBlack(), false, false, "ChatOpponentCell"},
        {MessageType::OUT, false, true, "ic_chatbubble_right", UIColor::qvrnBlue(), UIColor::qvrnWhite(), false, false, "ChatAuthorCell"},
        {MessageType::OUT, true, false, "ic_bubble_capsule_right", UIColor::qvrnGreen(), UIColor::qvrnWhite(), false, false, "ChatAuthorCell"},
        {MessageType::SENDERR, false, false, "ic_chatbubble_right", UIColor::qvrnGreen(), UIColor::qvrnWhite(), false, true, "ChatAuthorCell"},
        {MessageType::SENDING, false, false, "bubble_sending", nullptr, UIColor::qvrnWhite(), true, false, "ChatAuthorCell"},
        {MessageType::SENDING, true, false, "bubble_sending_capsule", nullptr, UIColor::qvrnWhite(), true, false, "ChatAuthorCell"},
        {MessageType::INFO, false, false, "bubble_green", nullptr, UIColor::qvrnWhite(), false, false, "ChatAuthorCell"},
        {MessageType::ERR, true, false, "bubble_green", nullptr, UIColor::qvrnWhite(), false, true, "ChatAuthorCell"},
        {static_cast<MessageType>(9), false, false, "bubble_green", nullptr, UIColor::qvrnWhite(), false, false, "ChatAuthorCell"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Times rise by one second per case, so case n ends up in row n of the first section,
        // which the paths below rely on.
        put("M" + std::to_string(n), kAnna, c.type, n);
        ++n;
    }
    open(kAnna);
    n = 0;
    for (const auto& c : cases) {
        const std::string id = "M" + std::to_string(n);
        SCOPED_TRACE(id);
        auto message = Message::messageForGUID(*context, id);
        ASSERT_TRUE(message);
        // The remote address alone makes the look that of a picture message; no picture data is
        // stored.
        if (c.picture) message->setAttachmentRemoteURL("http://qvrn.link/" + id);
        // The flag belongs to the whole delegate, not to a message, so it has to be set again
        // before each look is worked out.
        delegate->setRepresentsVormelianChat(c.vormelian);
        auto mockup = delegate->mockupForMessage(*message, {0, static_cast<std::size_t>(n)});
        EXPECT_EQ(mockup.messageLabelBgImageName, c.image);
        EXPECT_EQ(mockup.bubbleColor, c.bubble);
        EXPECT_EQ(mockup.messageLabelTextColor, c.text);
        EXPECT_EQ(mockup.processing, c.processing);
        EXPECT_EQ(mockup.showError, c.error);
        EXPECT_FALSE(mockup.showAvatar);  // not a group chat
        EXPECT_FALSE(mockup.showContactName);
        // For picture cases just the look is checked; a cell is built for the text ones alone.
        if (!c.picture) {
            auto cell = delegate->cellForRow(*screen->table, {0, static_cast<std::size_t>(n)});
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->reuseIdentifier(), c.cell);
        }
        ++n;
    }
}

TEST_F(ChatTableDelegateTest, MaxWidthAndDateHeaders) {
    // Buckets of 15 minutes: 20 minutes apart may be 2 buckets apart (no header between),
    // 50 minutes apart at least 3 (a header).
    put("A", kAnna, MessageType::IN, 0);
    // Whole multiples of 900 seconds keep the bucket distances exact wherever the start falls
    // within its quarter hour: 1800 s is two buckets on, and 4500 s is three beyond that. A
    // distance of 2 gives no header, 3 gives one, and the first section has one regardless.
    put("B", kAnna, MessageType::IN, 2 * 900);
    put("C", kAnna, MessageType::IN, 5 * 900);
    open(kAnna);
    auto sections = delegate->fetchedResultsController()->sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_TRUE(delegate->shouldDisplayHeaderForSection(0));
    EXPECT_FALSE(delegate->shouldDisplayHeaderForSection(1));
    EXPECT_TRUE(delegate->shouldDisplayHeaderForSection(2));
    // The section still gets a header view where no date is due: the clear one, 1 point high,
    // instead of the 22-point dated one.
    EXPECT_EQ(delegate->heightForHeader(*screen->table, 1), 1.0);
    EXPECT_EQ(delegate->heightForHeader(*screen->table, 2), 22.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<ChatTableHeaderView>(delegate->viewForHeader(*screen->table, 0)));
    EXPECT_TRUE(std::dynamic_pointer_cast<ChatTableEmptyHeaderView>(delegate->viewForHeader(*screen->table, 1)));

    auto message = Message::messageForGUID(*context, "A");
    struct Case { double width, maxWidth; };
    // The limit is inclusive: at 779 the bubbles may use the table's own width, while at 780 the
    // maximum jumps to 1148, wider than the table itself.
    for (Case c : {Case{390, 390}, Case{779, 779}, Case{780, 1148}, Case{800, 1148}}) {
        screen->table->setFrame({0, 0, c.width, 600});
        EXPECT_EQ(delegate->mockupForMessage(*message, {0, 0}).maxWidth, c.maxWidth) << c.width;
    }
}

TEST_F(ChatTableDelegateTest, GroupRunsShowNameFirstAndAvatarLast) {
    // A, A, A, B; then A, a group event, A.
    int t = 0;
    for (const auto& [id, from, type] : std::vector<std::tuple<std::string, std::string, MessageType>>{
             {"g1", kAnna, MessageType::IN}, {"g2", kAnna, MessageType::IN}, {"g3", kAnna, MessageType::IN},
             {"g4", kBob, MessageType::IN}, {"g5", kAnna, MessageType::IN}, {"g6", kAnna, MessageType::GROUPSYSTEM},
             {"g7", kAnna, MessageType::IN}}) {
        // The rising second keeps the rows in list order, so message g1 is row 0 and g7 is row 6.
        put(id, from, type, t++, "%@ joined", std::string(kGroup));
    }
    open(kGroup);
    ASSERT_TRUE(delegate->isGroupChat());
    struct Case { std::size_t row; bool name, avatar; const char* image; };
    // A run shows the name on its first row and the avatar, with the tailed bubble, on its last:
    // rows 0 to 2 share one name and one avatar. Row 3 is a run of one and has both. The group
    // event in row 5 breaks the run although its sender is the same, so rows 4 and 6 each stand
    // alone.
    const Case cases[] = {
        {0, true, false, "ic_bubble_capsule_left"}, {1, false, false, "ic_bubble_capsule_left"},
        {2, false, true, "ic_chatbubble_left"},     {3, true, true, "ic_chatbubble_left"},
        {4, true, true, "ic_chatbubble_left"},      {6, true, true, "ic_chatbubble_left"},
    };
    for (const auto& c : cases) {
        auto message = delegate->messageForIndexPath({0, c.row});
        ASSERT_TRUE(message) << c.row;
        auto mockup = delegate->mockupForMessage(*message, {0, c.row});
        EXPECT_EQ(mockup.showContactName, c.name) << c.row;
        EXPECT_EQ(mockup.showAvatar, c.avatar) << c.row;
        EXPECT_EQ(mockup.messageLabelBgImageName, c.image) << c.row;
        EXPECT_TRUE(mockup.isGroupChat);
    }
    EXPECT_TRUE(delegate->shouldShowAvatarForIndexPath({7, 0}));  // beyond the sections
    // A group event gets its own cell class and can be neither edited nor swiped, whereas the
    // ordinary message just above it can.
    auto system = delegate->cellForRow(*screen->table, {0, 5});
    ASSERT_TRUE(std::dynamic_pointer_cast<ChatSystemMessageCell>(system));
    EXPECT_FALSE(delegate->canEditRow(*screen->table, {0, 5}));
    EXPECT_FALSE(delegate->trailingSwipeActions(*screen->table, {0, 5}));
    EXPECT_TRUE(delegate->canEditRow(*screen->table, {0, 4}));
}

TEST_F(ChatTableDelegateTest, AnArrivalWhileScrolledUpCountsUntilSeen) {
    // Thirty rows are more than the window shows, which the test needs in order to scroll away
    // from the last one. Odd rows are incoming, so a count of stored messages would not come out
    // as 0.
    for (int i = 0; i < 30; ++i) put("h" + std::to_string(i), kAnna, i % 2 ? MessageType::IN : MessageType::OUT, i);
    store.save();
    open(kAnna);
    auto& table = *screen->table;
    // Stored messages never count as new arrivals.
    EXPECT_EQ(delegate->unreadRowCount(), 0u);
    EXPECT_EQ(button->badgeView()->counter(), 0);

    table.setContentOffset({0, 0});
    // Gives the delegate time to react to the scroll before the button is looked at.
    host.driver.wait(0.2);
    EXPECT_FALSE(button->isHidden());  // the last row is out of sight

    // An outgoing message never counts; an incoming one does.
    put("out", kAnna, MessageType::OUT, 100);
    host.settle();
    // 120 seconds puts the arrival after the outgoing message at 100, so it becomes the last row,
    // out of sight at the bottom.
    const auto at = javaTime(base + std::chrono::seconds(120));
    receive("<m id=\"new\" from=\"" + std::string(kAnna) + "\" unread=\"1\" timestamp=\"" + std::to_string(at) +
            "\"><body>are you there?</body></m>");
    host.settle();
    // The arrival's save and the recount of the unread total (which waits for a save of its own)
    // are over before the scroll, so the save asked for by the scroll comes half a second after it.
    host.driver.wait(1.0);
    EXPECT_EQ(delegate->unreadRowCount(), 1u);
    EXPECT_EQ(button->unreadCounter(), 1);
    EXPECT_EQ(button->badgeView()->counter(), 1);
    // Nothing may be reported as read while the row is still below the visible part.
    EXPECT_TRUE(sentContaining("<mark-sms-read>").empty());

    // Scrolling down to it marks it read and, once the store holds that, tells the service once.
    ASSERT_TRUE(host.driver.tap("scrollDown"));
    host.settle();
    host.driver.wait(0.5);
    EXPECT_EQ(delegate->unreadRowCount(), 0u);
    EXPECT_EQ(button->badgeView()->counter(), 0);
    EXPECT_FALSE(Message::messageForGUID(*context, "new")->unread());
    EXPECT_TRUE(sentContaining("<mark-sms-read>").empty());
    // The message is already read in memory at this point, but the service hears of it only once
    // the store has saved the change; this save sets that off.
    store.save();
    host.settle();
    EXPECT_EQ(sentContaining("<mark-sms-read>").size(), 1u);
    // A scroll of one point has the visible rows looked at again. The message was reported
    // already, so the count of sent marks must stay at 1.
    table.setContentOffset({0, table.contentOffset().y - 1});
    host.driver.wait(0.5);
    EXPECT_EQ(sentContaining("<mark-sms-read>").size(), 1u);
}

TEST_F(ChatTableDelegateTest, PullAsksForOlderMessagesAndStopsAfterThreeSeconds) {
    struct Case { bool withMessages; };
    // Both rounds share one fixture: the first runs on an empty conversation, the second on the
    // same one with a single message in it.
    for (Case c : {Case{false}, Case{true}}) {
        if (c.withMessages) put("old", kAnna, MessageType::IN, -3600);
        open(kAnna);
        // Counted after opening, so neither the previous round's request nor anything sent while
        // opening is mistaken for this pull's.
        const auto before = stream.sentCount();
        ASSERT_TRUE(host.driver.pullToRefresh("chat.table")) << host.driver.lastError();
        auto refresh = screen->table->refreshControl();
        ASSERT_TRUE(refresh);
        ASSERT_EQ(stream.sentCount(), before + 1);
        // The request asks for messages older than the oldest one held, here an hour before the
        // start, or older than now if there are none. The second form matches only while the test
        // clock stands still between the request and this line.
        const auto cutoff = c.withMessages ? javaTime(base - std::chrono::hours(1)) : javaTime(rt.clock.wallNow());
        EXPECT_NE(stream.lastSent().find("<get-older-messages cutoff=\"" + std::to_string(cutoff) + "\">"), std::string::npos)
            << stream.lastSent();
        EXPECT_GT(delegate->lastOlderRequestTimestamp(), 0);
        EXPECT_TRUE(refresh->isRefreshing());
        // 2900 ms and then 100 ms more bracket the 3-second limit: the spinner is still turning
        // just before it and has stopped once it is reached, with no answer from the service.
        host.advanceBy(2900ms);
        EXPECT_TRUE(refresh->isRefreshing());
        host.advanceBy(100ms);
        EXPECT_FALSE(refresh->isRefreshing());
    }
}

TEST_F(ChatTableDelegateTest, SwipeDeletesOnTheDeviceAndTheService) {
    put("keep", kAnna, MessageType::IN, 0);
    put("gone", kAnna, MessageType::OUT, 1);
    open(kAnna);
    // Row 1 is the message "gone", stored one second after "keep".
    auto swipe = screen->table->userSwipeRow({0, 1}, ui::TableView::SwipeEdge::Trailing);
    ASSERT_TRUE(swipe);
    ASSERT_EQ(swipe->actions.size(), 1u);
    EXPECT_FALSE(swipe->actions[0]->title);
    bool completed = false;
    // The handler is called by hand, as the table would on a tap, with a completion that notes
    // whether the delegate reported the deletion as done.
    swipe->actions[0]->handler(*swipe->actions[0], *screen->table, [&](bool done) { completed = done; });
    host.settle();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(Message::messageForGUID(*context, "gone"));
    EXPECT_TRUE(Message::messageForGUID(*context, "keep"));
    EXPECT_EQ(sentContaining("<sms-delete-message><guid>gone</guid>").size(), 1u);
    EXPECT_EQ(screen->table->numberOfRows(0), 1u);
}

TEST_F(ChatTableDelegateTest, OneRowAnimatesAndABurstReloads) {
    put("a", kAnna, MessageType::IN, 0);
    put("b", kAnna, MessageType::IN, 1);
    open(kAnna);
    // Returns the kinds of change in the order the table saw them and empties the log, so each
    // call covers just what happened since the one before.
    auto kinds = [this] {
        std::vector<ui::ListChange::Kind> out;
        for (const auto& change : screen->table->changeLog()) out.push_back(change.kind);
        screen->table->clearChangeLog();
        return out;
    };
    // Throws away what opening the conversation logged.
    kinds();
    put("c", kAnna, MessageType::IN, 2);
    host.settle();
    EXPECT_EQ(kinds(), (std::vector<ui::ListChange::Kind>{ui::ListChange::Kind::BeginUpdates, ui::ListChange::Kind::InsertRows,
                                                         ui::ListChange::Kind::EndUpdates}));
    // One row in, another out: the whole table is reloaded.
    put("d", kAnna, MessageType::IN, 3);
    // The insertion and the deletion both happen before the host settles, so they reach the
    // delegate as one burst of two changed rows. With a, b and c present, adding d and removing a
    // leaves three.
    Message::deleteForGUID(*context, "a");
    host.settle();
    EXPECT_EQ(kinds(), (std::vector<ui::ListChange::Kind>{ui::ListChange::Kind::ReloadData}));
    EXPECT_EQ(screen->table->numberOfRows(0), 3u);
    // Within 0.4 s of quiet the owner hears once.
    reports.clear();
    host.driver.wait(0.5);
    // The two changes are reported to the owner together, as one call; the 0.5 s wait outlasts the
    // 0.4 s of quiet it takes.
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ChatTableDelegateTest, MenuChoicesCopyShareRetryAndNavigate) {
    auto navigation = std::make_shared<testing::RecordingNavigation>();
    // The links hold the navigation weakly, so the local variable is what keeps it alive through
    // the test.
    links.navigation = navigation;
    std::vector<std::string> pasted;
    links.copyGif = [&](const Bytes& gif) { pasted.push_back("gif " + std::to_string(gif.size())); };
    links.copyImage = [&](const platform::Image& image) { pasted.push_back("image " + std::to_string(image.width())); };
    std::vector<std::string> shared;
    links.shareText = [&](const std::string& text, ui::View&) { shared.push_back(text); };
    // A message that failed to send has both text to copy and a reason to retry, so one row serves
    // for all the text choices.
    put("t", kAnna, MessageType::SENDERR, 0, "hello there");
    open(kAnna);
    auto cell = std::dynamic_pointer_cast<ChatMessageCell>(screen->table->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    delegate->onContextMenuItemActivated(*cell, ChatContextMenuOption::copyText);
    EXPECT_EQ(host.app.pasteboard().string(), "hello there");
    delegate->onContextMenuItemActivated(*cell, ChatContextMenuOption::shareText);
    EXPECT_EQ(shared, std::vector<std::string>{"hello there"});
    delegate->onContextMenuItemActivated(*cell, ChatContextMenuOption::retry);
    EXPECT_EQ(resent, std::vector<std::string>{"t"});
    delegate->onContextMenuItemActivated(*cell, ChatContextMenuOption::call);
    delegate->onContextMenuItemActivated(*cell, ChatContextMenuOption::sendMessage);
    EXPECT_EQ(navigation->steps.size(), 2u);
    EXPECT_EQ(navigation->steps.at(0), std::string("call ") + kAnna);
    delegate->onContextMenuItemActivated(*cell, static_cast<ChatContextMenuOption>(42));  // nothing
    EXPECT_EQ(navigation->steps.size(), 2u);
    // A long press keeps the text for the owner's Copy command.
    delegate->onMessageLongPressed(*cell);
    // The owner's long-press callback is empty in these tests, so this also shows that the
    // delegate copes with having none to call.
    EXPECT_EQ(delegate->textToCopy(), "hello there");

    // Copy of a picture: GIF bytes for an animated one, the image for a still one.
    auto message = Message::messageForGUID(*context, "t");
    message->setAttachmentRemoteURL("http://qvrn.link/t");
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    // The cell was set up while the message was plain text. The copy must therefore take the item
    // from the message when the choice is made, not from what the cell was first given.
    message->setAttachmentItem(*context, AttachmentItem::withGif(gif));
    delegate->onContextMenuItemActivated(*cell, ChatContextMenuOption::copyImage);
    // Three by two pixels at 4 bytes each make 24 bytes; the width 3 is what shows up as "image 3"
    // below.
    auto still = platform::Image::make(3, 2, Bytes(3 * 2 * 4, 255), 1);
    ASSERT_TRUE(still);
    message->setAttachmentItem(*context, AttachmentItem::withImage(*still));
    delegate->onContextMenuItemActivated(*cell, ChatContextMenuOption::copyImage);
    EXPECT_EQ(pasted, (std::vector<std::string>{"gif " + std::to_string(gif.size()), "image 3"}));
}

// Scrolling a conversation of pictures and texts reuses the bubble cells: a text's bubble keeps
// no empty picture frame from a picture its cell showed before.
TEST_F(ChatTableDelegateTest, TextsInReusedCellsKeepNoPictureFrame) {
    auto still = platform::Image::make(40, 30, Bytes(40 * 30 * 4, 128), 1);
    ASSERT_TRUE(still);
    // Even rows hold a picture with no text and odd rows hold text alone, so a reused cell often
    // passes from one kind to the other.
    for (int i = 0; i < 16; ++i) {
        const std::string id = "m" + std::to_string(i);
        auto message = put(id, kAnna, MessageType::OUT, i, i % 2 ? "words " + std::to_string(i) : "");
        if (i % 2) continue;
        message->setAttachmentRemoteURL("http://qvrn.link/" + id);
        message->setAttachmentItem(*context, AttachmentItem::withImage(*still));
    }
    open(kAnna);
    auto& table = *screen->table;
    table.scrollToRow({0, 0}, ui::TableView::ScrollPosition::Top, false);
    host.settle();
    std::set<std::string> textsChecked;
    // Walks down one step at a time, checking the texts in view before each scroll. It ends as
    // soon as the last row is visible, without checking that final view, which is why m13 and not
    // m15 is asked for afterwards.
    while (!UITableView::lastCellIsVisible(table)) {
        for (const auto& cell : table.visibleCells()) {
            auto bubble = std::dynamic_pointer_cast<ChatMessageCell>(cell);
            auto message = bubble ? delegate->messageForCell(*bubble) : nullptr;
            // Skips cells that are not bubbles of this table as well as rows with a picture, where
            // a frame is expected.
            if (!message || message->hasAttachment()) continue;
            textsChecked.insert(message->guid());
            const auto tree = host.driver.dump(*bubble);
            EXPECT_EQ(tree.find("bubble.picture.frame"), std::string::npos) << message->guid() << "\n" << tree;
        }
        ASSERT_TRUE(host.driver.scroll("chat.table", ui::Driver::Direction::Down, 300)) << host.driver.lastError();
        host.settle();
    }
    // The rows further down were shown in cells that had held pictures.
    EXPECT_TRUE(textsChecked.count("m13")) << textsChecked.size();
    testing::screenPicture(*window, "conversation-reused-bubbles");
}

TEST_F(ChatTableDelegateTest, BubblesAreDrawnInTheirColours) {
    put("in", kAnna, MessageType::IN, 0, "Hi! Are we still on for lunch?");
    put("out", kAnna, MessageType::OUT, 60, "Yes");
    open(kAnna);
    const double scale = 2;
    // The picture is 390 by 844 points at scale 2, so positions in points must be doubled to find
    // their pixels.
    auto image = GraphicsImageRenderer({390, 844}, scale).image(*window, true);
    // A point inside a bubble's picture, away from its text.
    auto colourInside = [&](const std::string& id) {
        auto cell = std::dynamic_pointer_cast<ChatMessageCell>(host.driver.find("bubble." + id));
        EXPECT_TRUE(cell) << id;
        // A lambda that returns a value cannot use ASSERT_TRUE, which returns nothing, so a
        // missing cell is recorded above and an empty colour is returned instead of following a
        // null pointer.
        if (!cell) return ui::RGBA{};
        const auto& background = *cell->imgTextBackground();
        const auto frame = background.convertRectTo({0, 0, background.frame().width, background.frame().height}, nullptr);
        // Samples halfway across the bubble and 3 points below its top edge, above the text. A
        // frame at x 100, y 200 with width 80 gives pixel (280, 406).
        const auto* pixel = image.pixelAt(static_cast<uint32_t>((frame.x + frame.width / 2) * scale),
                                          static_cast<uint32_t>((frame.y + 3) * scale));
        return ui::RGBA{pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0, 1};
    };
    // A difference of 0.06 is about 15 steps out of 255 per channel, enough to absorb rounding
    // while still telling the two bubble colours apart. Alpha is not compared.
    auto near = [](ui::RGBA a, ui::RGBA b) {
        return std::abs(a.red - b.red) < 0.06 && std::abs(a.green - b.green) < 0.06 && std::abs(a.blue - b.blue) < 0.06;
    };
    EXPECT_TRUE(near(colourInside("in"), UIColor::qvrnIncomingMsgBackgroundColor()->light()));
    // Green and not blue, because the delegate's Vormelian flag is false unless a test sets it.
    EXPECT_TRUE(near(colourInside("out"), UIColor::qvrnGreen()->light()));
}

}  // namespace
}  // namespace qv
