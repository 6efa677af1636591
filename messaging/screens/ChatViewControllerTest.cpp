#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/views/testing/RecordingNavigation.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The conversation screen pushed on a navigation stack over a plain screen, on the messaging
// fixture's store and clock, its drafts in a folder of the test's own and the preferences' map
// in memory; the events it tells are recorded.
class ChatViewControllerTest : public testing::MessagingFixture {
protected:
    static constexpr const char* kAnna = "+15550001";

    ChatViewControllerTest() {
        host.driver.addBackgroundQueue([this] {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
        });
        drafts = std::make_shared<ChatDrafts>(
            ChatDrafts::Map{[this] { return draftMap; }, [this](platform::Value::Map next) { draftMap = std::move(next); }},
            folder.path() / "Drafts");
        root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window = host.show(root);
    }

    ~ChatViewControllerTest() override {
        window.reset();
        root.reset();
    }

    std::shared_ptr<ChatViewController> open(const std::string& address) {
        ChatViewController::Links links;
        links.trackEvent = [this](const std::string& name, const platform::Value::Map& info) {
            const auto* track = info.count("track_id") ? info.at("track_id").asText() : nullptr;
            events.push_back(name + (track ? " " + *track : ""));
        };
        links.fireInterstitialEvent = [this](const std::string& name) { events.push_back("interstitial " + name); };
        auto screen = std::make_shared<ChatViewController>(context, navigation, drafts, links);
        screen->setEndpoint(endpoint(address));
        root->pushViewController(screen, true);
        host.settle();
        return screen;
    }

    std::size_t sentContaining(const std::string& part) {
        std::size_t n = 0;
        for (const auto& text : stream.sent()) n += text.find(part) != std::string::npos;
        return n;
    }

    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    platform::Value::Map draftMap;
    std::shared_ptr<ChatDrafts> drafts;
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> events;
};

TEST_F(ChatViewControllerTest, FirstAppearanceMarksTheConversationReadOnce) {
    receive("<m id=\"A1\" from=\"+15550001\" unread=\"1\" timestamp=\"1000\"><body>first</body></m>");
    host.settle();
    ASSERT_TRUE(Message::messageForGUID(*context, "A1")->unread());
    auto screen = open(kAnna);
    EXPECT_EQ(screen->currentChatMode(), 1);
    EXPECT_EQ(screen->title(), "555-0001");  // the endpoint's display name
    host.advanceBy(1s);
    host.settle();
    EXPECT_FALSE(Message::messageForGUID(*context, "A1")->unread());
    EXPECT_EQ(sentContaining("<mark-sms-read>"), 1u);
    EXPECT_EQ(screen->chatBubblesTableView()->alpha(), 1);
    EXPECT_TRUE(host.driver.exists("first"));
}

TEST_F(ChatViewControllerTest, PoppingTellsTheExitOnceAndPushingOnTopTellsNothing) {
    auto screen = open(kAnna);
    root->pushViewController(std::make_shared<ui::ViewController>(), true);
    host.settle();
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_TRUE(events.empty());  // back on the conversation
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_EQ(events, (std::vector<std::string>{"message_chat exit_back", "interstitial chat_exit"}));
}

TEST_F(ChatViewControllerTest, DraftWithTextAndPictureSurvivesReopeningAndGoesOnceSent) {
    auto screen = open(kAnna);
    ASSERT_TRUE(host.driver.typeText("composer", "half a thought"));
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    screen->setItemToSend(AttachmentItem::withGif(gif));
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_EQ(draftMap, (platform::Value::Map{{kAnna, platform::Value("half a thought")}}));
    EXPECT_TRUE(std::filesystem::exists(drafts->pictureFile(kAnna)));

    auto again = open(kAnna);
    EXPECT_EQ(again->textView()->text(), "half a thought");
    ASSERT_TRUE(again->itemToSend());
    EXPECT_EQ(again->itemToSend()->data(), gif);

    // Sent: the composer empties and leaving removes both parts of the draft.
    ASSERT_TRUE(again->sendButton()->isEnabled());
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    EXPECT_TRUE(again->textView()->text().empty());
    EXPECT_FALSE(again->itemToSend());
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_TRUE(draftMap.empty());
    EXPECT_FALSE(std::filesystem::exists(drafts->pictureFile(kAnna)));
}

TEST_F(ChatViewControllerTest, SendStoresASendingBubbleAndWritesTheMessage) {
    auto screen = open(kAnna);
    EXPECT_FALSE(screen->sendButton()->isEnabled());  // nothing to send
    ASSERT_TRUE(host.driver.typeText("composer", "hello there"));
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    EXPECT_EQ(sentContaining("hello there"), 1u);
    auto rows = Message::messages(*context);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front()->type(), MessageType::SENDING);
    EXPECT_TRUE(host.driver.exists("hello there..."));  // the sending look
}

TEST_F(ChatViewControllerTest, CounterAndSendButtonFollowTheByteLimit) {
    auto screen = open(kAnna);
    struct Case { std::string text; bool picture; bool enabled; uint64_t counted; };
    const std::string e = "\xC3\xA9";  // two bytes
    const Case cases[] = {
        {std::string(620, 'a'), false, true, 620},
        {std::string(621, 'a'), false, false, 621},
        {[&] { std::string s; for (int i = 0; i < 310; ++i) s += e; return s; }(), false, true, 620},
        {[&] { std::string s; for (int i = 0; i < 311; ++i) s += e; return s; }(), false, false, 622},
        {std::string(564, 'a'), true, true, 564},
        {std::string(565, 'a'), true, false, 565},
    };
    for (const auto& c : cases) {
        screen->setItemToSend(c.picture ? AttachmentItem::withGif({'G', 'I', 'F', '8', '9', 'a'}) : nullptr);
        screen->textView()->setText(c.text);
        EXPECT_EQ(screen->sendButton()->isEnabled(), c.enabled) << c.counted;
        EXPECT_EQ(screen->textView()->counter()->currentCharCount(), c.counted);
        EXPECT_EQ(screen->textView()->counter()->maxAllowedCharCount(), c.picture ? 564u : 620u);
    }
}

TEST_F(ChatViewControllerTest, RightwardSwipesSlideTheBubblesAndTapsLeaveTheComposer) {
    insert("s1", kAnna, "one");
    insert("s2", kAnna, "two", MessageType::OUT);
    auto screen = open(kAnna);
    host.advanceBy(1s);
    host.settle();
    auto table = screen->chatBubblesTableView();
    auto offsets = [&] {
        std::vector<double> out;
        for (const auto& cell : table->visibleCells()) {
            if (auto bubble = std::dynamic_pointer_cast<ChatMessageCell>(cell)) out.push_back(bubble->containerLeftPadding()->constant());
        }
        return out;
    };
    ASSERT_EQ(offsets().size(), 2u);
    struct Case { std::vector<ui::Point> path; bool slides; };
    const Case cases[] = {
        {{{100, 100}, {140, 102}, {180, 104}, {220, 105}}, true},   // to the right
        {{{100, 300}, {102, 250}, {104, 200}, {105, 150}}, false},  // mostly down
        {{{300, 100}, {260, 100}, {220, 100}, {180, 100}}, false},  // to the left
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(host.driver.drag(table, c.path, false));
        host.advanceBy(300ms);
        for (double offset : offsets()) EXPECT_EQ(offset > 0, c.slides) << c.path.back().x;
        ASSERT_TRUE(host.driver.liftFinger());
        host.advanceBy(300ms);
        for (double offset : offsets()) EXPECT_EQ(offset, 0);
    }

    ASSERT_TRUE(screen->textView()->becomeFirstResponder());
    ASSERT_TRUE(host.driver.tap(table, ui::Point{200, 20}));
    host.settle();
    EXPECT_FALSE(screen->textView()->isFirstResponder());
}

// On systems before bubble context menus a long press on a bubble opens the screen's own menu.
TEST_F(ChatViewControllerTest, LongPressMenuOffersRetryOnlyForFailedTexts) {
    ui::testing::UITestHost oldSystem{rt, ui::DeviceDescription{ui::InterfaceIdiom::Phone, {390, 844}, 3, 15}};
    std::vector<std::string> shared;
    auto oldRoot = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    auto oldWindow = oldSystem.show(oldRoot);
    ChatViewController::Links links;
    links.table.shareText = [&](const std::string& text, ui::View&) { shared.push_back(text); };
    auto screen = std::make_shared<ChatViewController>(context, navigation, drafts, links);
    insert("ok", kAnna, "delivered fine", MessageType::OUT);
    insert("bad", kAnna, "did not go", MessageType::SENDERR);
    screen->setEndpoint(endpoint(kAnna));
    oldRoot->pushViewController(screen, false);
    oldSystem.settle();
    oldSystem.advanceBy(1s);
    oldSystem.settle();
    struct Case { const char* text; std::vector<std::string> items; };
    for (const Case& c : {Case{"delivered fine", {"Share"}}, Case{"did not go", {"Share", "Retry"}}}) {
        oldSystem.app.editMenu().hide();
        ASSERT_TRUE(oldSystem.driver.longPress(c.text, 0.5)) << oldSystem.driver.lastError();
        ASSERT_TRUE(oldSystem.app.editMenu().isVisible()) << c.text;
        std::vector<std::string> titles;
        for (const auto& item : oldSystem.app.editMenu().items()) titles.push_back(item.title);
        EXPECT_EQ(titles, c.items) << c.text;
    }
    ASSERT_TRUE(oldSystem.driver.chooseEditMenuItem("Retry"));
    oldSystem.settle();
    EXPECT_EQ(sentContaining("did not go"), 1u);  // sent again
    ASSERT_TRUE(oldSystem.driver.longPress("delivered fine", 0.5));
    ASSERT_TRUE(oldSystem.driver.chooseEditMenuItem("Share"));
    EXPECT_EQ(shared, std::vector<std::string>{"delivered fine"});
    oldRoot->popViewController(false);
    oldSystem.settle();
}

TEST_F(ChatViewControllerTest, ATappedPictureOpensTheViewer) {
    auto message = insert("p", kAnna, "");
    message->setAttachmentRemoteURL("http://qvrn.link/p");
    auto item = AttachmentItem::withImage(*platform::Image::make(40, 30, Bytes(40 * 30 * 4, 200)));
    message->setAttachmentItem(*context, item);
    std::vector<std::shared_ptr<AttachmentItem>> opened;
    ChatViewController::Links links;
    links.showAttachment = [&](const std::shared_ptr<AttachmentItem>& shown) { opened.push_back(shown); };
    auto screen = std::make_shared<ChatViewController>(context, navigation, drafts, links);
    screen->setEndpoint(endpoint(kAnna));
    root->pushViewController(screen, false);
    host.settle();
    host.advanceBy(1s);
    host.settle();
    ASSERT_TRUE(host.driver.tap("bubble.picture")) << host.driver.lastError();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], item);
}

}  // namespace
}  // namespace qv
