#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateExtensions.h"
#include "foundation/cells/TableViewExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/SignedInProfile.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/AtomicFile.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/RefreshControl.h"
#include "session/XmppGroupContact.h"
#include "session/XmppVCardInfo.h"
#include "platform/ui/testing/ScreenSizes.h"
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
        return open(address.empty() ? nullptr : endpoint(address));
    }

    std::shared_ptr<ChatViewController> open(std::shared_ptr<ZREndpointProtocol> with) {
        ChatViewController::Links links = extraLinks;
        links.trackEvent = [this](const std::string& name, const platform::Value::Map& info) {
            const auto* track = info.count("track_id") ? info.at("track_id").asText() : nullptr;
            events.push_back(name + (track ? " " + *track : ""));
        };
        links.fireInterstitialEvent = [this](const std::string& name) { events.push_back("interstitial " + name); };
        links.signature = [this] { return signature; };
        auto screen = std::make_shared<ChatViewController>(context, navigation, drafts, links);
        screen->setEndpoint(std::move(with));
        root->pushViewController(screen, true);
        host.settle();
        return screen;
    }

    // Thirty texts from Anna, more than a screen holds: "message 0" to "message 29", ids `prefix`0...
    void insertThirtyTexts(const std::string& prefix) {
        for (int i = 0; i < 30; ++i) insert(prefix + std::to_string(i), kAnna, "message " + std::to_string(i));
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
    std::string signature;
    ChatViewController::Links extraLinks;
};

// The flow manager's sticker picker: the pickers asked for.
class StickerPickerStub : public StickerPickerDelegate {
public:
    void changeDetailToStickersWithResultClosure(ResultClosure closure) override { closures.push_back(std::move(closure)); }
    std::vector<ResultClosure> closures;
};

const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};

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

// Opened from the main tab screen in compact width, the unread count of the other conversations
// sits beside the back button, which keeps the tab screen's title; the title view takes the
// middle of the bar and leaves the back button and the badge clear.
TEST_F(ChatViewControllerTest, BackBadgeShowsBesideTheBackButtonOverTheMainTabScreen) {
    auto tabs = root->viewControllers().front();
    tabs->setTitle("Calls");
    extraLinks.isMainTabScreen = [tabs](const ui::ViewController& screen) { return &screen == tabs.get(); };
    receive("<m id=\"B1\" from=\"+15550002\" unread=\"1\" timestamp=\"1000\"><body>elsewhere</body></m>");
    host.settle();
    auto screen = open(kAnna);
    host.advanceBy(1s);
    host.settle();
    const auto& item = screen->navigationItem();
    EXPECT_TRUE(item.leftItemsSupplementBackButton());
    ASSERT_TRUE(item.leftBarButtonItem());
    const auto holder = item.leftBarButtonItem()->customView();
    ASSERT_TRUE(holder);
    EXPECT_EQ(screen->backBadgeView()->superview(), holder);
    EXPECT_EQ(screen->backBadgeView()->badgeCount(), 1);
    EXPECT_EQ(item.backButtonTitle(), "Chat");
    EXPECT_EQ(tabs->navigationItem().backButtonTitle(), "Calls");

    auto bar = root->navigationBar();
    bar->layoutIfNeeded();
    auto back = bar->backButton();
    ASSERT_TRUE(back);
    // The back title is kept, but the button shows the chevron alone.
    EXPECT_EQ(tabs->navigationItem().backButtonDisplayMode(), ui::NavigationItem::BackButtonDisplayMode::Minimal);
    EXPECT_EQ(item.backButtonDisplayMode(), ui::NavigationItem::BackButtonDisplayMode::Minimal);
    EXPECT_EQ(back->currentTitle().value_or(""), "");
    EXPECT_TRUE(back->currentImage());
    const ui::Rect backFrame = back->frame();
    const ui::Rect badgeFrame = holder->frame();
    // The counter itself lies inside its holder, not over the back button.
    EXPECT_GE(screen->backBadgeView()->frame().x + screen->backBadgeView()->badgeView()->frame().x, 0);
    const ui::Rect titleFrame = screen->titleView()->frame();
    EXPECT_GT(backFrame.width, 0);
    EXPECT_GE(badgeFrame.x, backFrame.maxX()) << host.driver.dump(*bar, {.frames = true});
    EXPECT_GE(titleFrame.x, badgeFrame.maxX()) << host.driver.dump(*bar, {.frames = true});
    EXPECT_NEAR(titleFrame.midX(), bar->bounds().midX(), 0.5) << host.driver.dump(*bar, {.frames = true});
    qv::testing::screenPicture(*window, "conversation-back-badge");

    // Without the tab screen below there is no badge item, and popping gives the back title back.
    extraLinks.isMainTabScreen = nullptr;
    auto other = open("+15550003");
    EXPECT_FALSE(other->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    other.reset();
    screen.reset();
    host.settle();
    EXPECT_EQ(tabs->navigationItem().backButtonTitle(), std::nullopt);
}

TEST_F(ChatViewControllerTest, DraftWithTextAndPictureSurvivesReopeningAndGoesOnceSent) {
    auto screen = open(kAnna);
    ASSERT_TRUE(host.driver.typeText("composer", "half a thought"));
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    auto sticker = AttachmentItem::withGif(gif);
    sticker->setMetaType(AttachmentItem::kStickerMetaType);
    screen->setItemToSend(sticker);
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_EQ(draftMap, (platform::Value::Map{{kAnna, platform::Value("half a thought")}}));
    EXPECT_TRUE(std::filesystem::exists(drafts->pictureFile(kAnna)));

    // Reopened, the sticker waits as a sticker, on the sticker button.
    auto again = open(kAnna);
    host.settle();
    EXPECT_EQ(again->textView()->text(), "half a thought");
    ASSERT_TRUE(again->itemToSend());
    EXPECT_EQ(again->itemToSend()->data(), gif);
    EXPECT_EQ(again->itemToSend()->metaType(), AttachmentItem::kStickerMetaType);
    auto thumbnailOn = [](const ui::Button& button) {
        for (const auto& view : button.subviews()) {
            if (view->tag() == ChatViewController::kThumbnailTag) return true;
        }
        return false;
    };
    EXPECT_TRUE(thumbnailOn(*again->pickStickerButton()));
    EXPECT_FALSE(thumbnailOn(*again->pickImageButton()));

    // Sent: the composer empties and leaving removes both parts of the draft.
    ASSERT_TRUE(again->sendButton()->isEnabled());
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    EXPECT_EQ(again->textView()->text(), "half a thought");  // cleared a moment after the send
    host.advanceBy(100ms);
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
    // Send is tapped with the keyboard up, which the composer stays above.
    host.settle();
    ASSERT_TRUE(host.app.keyboard().isShown());
    qv::testing::screenPicture(*window, "conversation-keyboard");
    ASSERT_TRUE(host.driver.tap("composer.send")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(sentContaining("hello there"), 1u);
    auto rows = Message::messages(*context);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front()->type(), MessageType::SENDING);
    EXPECT_TRUE(host.driver.exists("hello there..."));  // the sending look
}

// The typed text is held to 620 UTF-8 bytes, however many characters that is; the counter
// counts the text with the signature, against a smaller maximum while a picture waits.
TEST_F(ChatViewControllerTest, TypingStopsAtTheByteLimitAndTheCounterFollows) {
    signature = "-- Ann 123";  // 10 bytes
    auto screen = open(kAnna);
    const std::string e = "\xC3\xA9";  // two bytes
    auto repeat = [](const std::string& part, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += part;
        return out;
    };
    struct Case { std::string before; std::string inserted; bool picture; std::size_t bytesAfter; uint64_t counted; uint64_t maximum; };
    const Case cases[] = {
        {std::string(619, 'a'), "a", false, 620, 631, 620},
        {std::string(620, 'a'), "a", false, 620, 631, 620},       // the 621st byte is refused
        {std::string(618, 'a'), e, false, 620, 631, 620},
        {std::string(619, 'a'), e, false, 619, 630, 620},         // a character is never split
        {repeat(e, 309), e, false, 620, 631, 620},                // 310 two-byte characters fit
        {"", std::string(621, 'b'), false, 0, 11, 620},            // a paste over the limit, whole
        {std::string(600, 'a'), "a", true, 601, 612, 564},        // a waiting picture lowers the maximum
        {std::string(605, 'a'), "", false, 605, 616, 620},        // nothing typed: nothing changes
    };
    for (const auto& c : cases) {
        screen->setItemToSend(c.picture ? AttachmentItem::withGif({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}) : nullptr);
        screen->textView()->setText(c.before);
        ASSERT_TRUE(screen->textView()->becomeFirstResponder());
        screen->textView()->insertText(c.inserted);
        host.settle();
        EXPECT_EQ(screen->textView()->text().size(), c.bytesAfter) << c.before.size() << " + " << c.inserted.size();
        const auto& counter = *screen->textView()->counter();
        EXPECT_EQ(counter.currentCharCount(), c.counted) << c.before.size() << " + " << c.inserted.size();
        EXPECT_EQ(counter.maxAllowedCharCount(), c.maximum);
        // Over the counter's maximum with the signature, the text may still be sent.
        EXPECT_EQ(screen->sendButton()->isEnabled(), c.bytesAfter > 0 || c.picture);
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
    // The system's copy comes first: the screen offers it for a pressed bubble with text.
    for (const Case& c : {Case{"delivered fine", {"Copy", "Share"}}, Case{"did not go", {"Copy", "Share", "Retry"}}}) {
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

// Which menu actions the screen offers follows the menu opened last and the field being edited:
// copy by the edited text (blanks and line breaks do not count), else by the pressed bubble;
// retry only from the bubble menu, "Paste Image" only from the composer's; share always.
TEST_F(ChatViewControllerTest, MenuActionsFollowTheMenuAndTheEditedText) {
    using Action = ChatViewController::MenuAction;
    insert("m1", kAnna, "hello there", MessageType::OUT);
    auto screen = open(kAnna);
    host.advanceBy(1s);
    host.settle();
    auto offers = [&](Action action) { return screen->canPerformAction(action); };
    EXPECT_EQ(offers(Action::copy), std::nullopt);  // nothing edited, no bubble pressed
    EXPECT_EQ(offers(Action::other), std::nullopt);

    struct Case {
        const char* what;
        std::function<void()> act;
        std::optional<bool> copy, retry, paste;
    };
    const Case cases[] = {
        {"composer menu, blank text",
         [&] {
             ASSERT_TRUE(host.driver.longPress("composer"));
             screen->textView()->setText(" \n\t ");
         },
         false, std::nullopt, true},
        {"composer menu, text", [&] { screen->textView()->setText("  hi\n"); }, true, std::nullopt, true},
        // The bubble table's long press (the systems before the context menus).
        {"bubble menu", [&] { screen->processLongPressOnView(screen->view(), {}, Message::messageForGUID(*context, "m1")); },
         true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        c.act();
        host.settle();
        EXPECT_EQ(offers(Action::copy), c.copy) << c.what;
        EXPECT_EQ(offers(Action::shareText), true) << c.what;
        EXPECT_EQ(offers(Action::retrySend), c.retry) << c.what;
        EXPECT_EQ(offers(Action::pasteImage), c.paste) << c.what;
    }

    // A new message: the recipient field being edited decides copy.
    root->popViewController(false);
    host.settle();
    auto fresh = open("");
    ASSERT_TRUE(fresh->addresseeTokenView()->textField()->isFirstResponder());
    for (const auto& [typed, copy] : {std::pair{"   ", false}, std::pair{"Ann", true}}) {
        fresh->addresseeTokenView()->textField()->setText(typed);
        EXPECT_EQ(fresh->canPerformAction(Action::copy), copy) << typed;
    }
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

    // Without an opener of its own the screen pushes its viewer, and tells no exit for it.
    root->popViewController(false);
    host.settle();
    auto own = open(kAnna);
    host.advanceBy(1s);
    host.settle();
    ASSERT_TRUE(host.driver.tap("bubble.picture"));
    host.settle();
    auto viewer = std::dynamic_pointer_cast<AttachmentViewVC>(root->topViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->itemToShow(), item);
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_TRUE(events.empty());
}

// A picture goes to people outside the service only while the service allows it; a refused
// picture is dropped once the user has read why, and the text stays.
TEST_F(ChatViewControllerTest, PicturesToPeopleOutsideTheServiceFollowTheServiceSetting) {
    struct Case { const char* address; bool allowed; bool sent; };
    const Case cases[] = {
        {kAnna, true, true},
        {kAnna, false, false},
        {kService, false, true},  // a service user always gets pictures
    };
    for (const auto& c : cases) {
        settings->parse(std::string("llw.extr.pict=") + (c.allowed ? "1" : "0") + "\n");
        alerts.clear();
        auto screen = open(c.address);
        screen->textView()->setText("look");
        screen->setItemToSend(AttachmentItem::withGif(kGif));
        const std::size_t before = sentContaining("<m");
        ASSERT_TRUE(host.driver.tap("composer.send")) << host.driver.lastError();
        host.advanceBy(100ms);
        host.settle();
        if (c.sent) {
            EXPECT_TRUE(alerts.empty()) << c.address;
            EXPECT_GT(Message::messages(*context)->size(), 0u) << c.address;
            EXPECT_TRUE(screen->textView()->text().empty()) << c.address;
        } else {
            EXPECT_EQ(alerts, std::vector<std::string>{"You can't send pictures to other users at this time."});
            EXPECT_EQ(sentContaining("<m"), before);
            EXPECT_TRUE(screen->itemToSend()) << "dropped only once the alert is gone";
            ASSERT_TRUE(dismissAlert);
            dismissAlert();
            EXPECT_FALSE(screen->itemToSend());
            EXPECT_EQ(screen->textView()->text(), "look");
        }
        root->popViewController(false);
        host.settle();
        Message::deleteAll(*context);
        drain();
    }
}

TEST_F(ChatViewControllerTest, OnlyCameraPicturesAreKeptInTheAlbumAndOnlyWhenWished) {
    std::vector<int> saved;
    int source = 0;
    extraLinks.saveToPhotoAlbum = [&](const platform::Image&) { saved.push_back(source); };
    struct Case { int source; bool wish; bool saves; };
    for (const Case c : {Case{0, true, true}, Case{0, false, false}, Case{1, true, false}, Case{2, true, false}, Case{-1, true, false}}) {
        saved.clear();
        source = c.source;
        extraLinks.mmsSaveToCameraRoll = c.wish;
        auto screen = open(kService);
        screen->setItemToSend(AttachmentItem::withImage(*platform::Image::make(4, 4, Bytes(4 * 4 * 4, 90))));
        screen->setPickerSourceType(c.source);
        ASSERT_TRUE(host.driver.tap("composer.send"));
        host.advanceBy(100ms);
        EXPECT_EQ(saved.size(), c.saves ? 1u : 0u) << c.source << " " << c.wish;
        EXPECT_EQ(screen->pickerSourceType(), -1);
        root->popViewController(false);
        host.settle();
    }
}

// The composer grows with its lines between 32 and 150 points and scrolls only at the top.
TEST_F(ChatViewControllerTest, ComposerGrowsWithItsLinesBetweenItsHeights) {
    auto screen = open(kAnna);
    // The composer writes in the chat's text style (15 points on a narrow phone), on its own colours.
    EXPECT_EQ(screen->textView()->font(), UIFont::fontFor(QVRNFontStyle(14)));
    EXPECT_EQ(screen->textView()->textColor(), UIColor::qvrnChatTextColor());
    EXPECT_EQ(screen->textView()->backgroundColor(), UIColor::qvrnChatTextBackgroundColor());
    struct Case { int lines; double low; double high; bool scrolls; };
    for (const Case c : {Case{1, 32, 36, false}, Case{3, 50, 100, false}, Case{30, 150, 150, true}, Case{1, 32, 36, false}}) {
        std::string text = "line";
        for (int i = 1; i < c.lines; ++i) text += "\nline";
        screen->textView()->setText(text);
        host.advanceBy(300ms);
        host.settle();
        const double height = screen->textViewHeightConstraint()->constant();
        EXPECT_GE(height, c.low) << c.lines;
        EXPECT_LE(height, c.high) << c.lines;
        EXPECT_EQ(screen->textView()->frame().height, height) << c.lines;
        EXPECT_EQ(screen->textView()->isScrollEnabled(), c.scrolls) << c.lines;
    }
}

// The banner slot under the composer is there only for an account that shows ads; without, the
// composer sits on the safe area's bottom edge.
TEST_F(ChatViewControllerTest, TheBannerSlotUnderTheComposerIsThereOnlyWithAds) {
    for (const bool ads : {true, false}) {
        SCOPED_TRACE(ads ? "with ads" : "without ads");
        auto stanza = ZRStanza::initWithName("sip-vCard");
        stanza->addAttributeNamed("hr", ads ? "true" : "false");
        std::shared_ptr<const XmppVCardInfo> profile = XmppVCardInfo::initWithStanza(stanza);
        SignedInProfile::setSource([profile] { return profile; });
        auto screen = open(kAnna);
        auto slot = host.driver.find("detail.banner");
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->frame().height, ads ? 50 : 0);
        const auto composer = screen->textView()->convertRectTo(screen->textView()->bounds(), screen->view().get());
        EXPECT_LE(composer.maxY(), slot->frame().y);
        EXPECT_GE(composer.maxY(), slot->frame().y - 20);
        root->popToRootViewController(false);
        host.settle();
    }
    SignedInProfile::setSource({});
}

// With the keyboard up the composer rests 8 points above it and Send is in reach, on the
// smallest phone, the usual one and a pad either way round, whether or not the banner slot of an
// account that shows ads lies under the content (the keyboard covers that slot too).
TEST_F(ChatViewControllerTest, TheComposerRestsJustAboveTheKeyboardOnEverySize) {
    for (const bool ads : {true, false}) {
        auto stanza = ZRStanza::initWithName("sip-vCard");
        stanza->addAttributeNamed("hr", ads ? "true" : "false");
        std::shared_ptr<const XmppVCardInfo> profile = XmppVCardInfo::initWithStanza(stanza);
        SignedInProfile::setSource([profile] { return profile; });
        for (const auto& size : ui::testing::screenSizes()) {
            const std::string name = size.name + (ads ? " with ads" : "");
            SCOPED_TRACE(name);
            ui::testing::UITestHost sized{rt, size.device};
            if (size.landscape) sized.app.rotateTo(ui::InterfaceOrientation::LandscapeLeft);
            auto stack = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
            auto shown = sized.show(stack);
            auto screen = std::make_shared<ChatViewController>(context, navigation, drafts, extraLinks);
            screen->setEndpoint(endpoint(kAnna));
            stack->pushViewController(screen, false);
            sized.settle();
            ASSERT_TRUE(sized.driver.typeText("composer", "See you at eight")) << sized.driver.lastError();
            sized.advanceBy(1s);
            sized.settle();
            ASSERT_TRUE(sized.app.keyboard().isShown());
            const auto composer = screen->textView()->convertRectTo(screen->textView()->bounds(), nullptr);
            EXPECT_EQ(sized.app.keyboard().frame().y - composer.maxY(), 8);
            EXPECT_TRUE(sized.driver.canTouch(screen->sendButton())) << sized.driver.lastError();
            qv::testing::screenPicture(*shown, "conversation-keyboard-" + size.name + (ads ? "-ads" : ""));
            screen->textView()->resignFirstResponder();
            stack->popViewController(false);
            sized.settle();
        }
    }
    SignedInProfile::setSource({});
}

// A former member of a group may not post: the send button stays off, and a tap on it says why
// once per toast.
TEST_F(ChatViewControllerTest, AFormerGroupMemberIsToldWhyNothingIsSent) {
    auto groupContact = XmppGroupContact::initWithGroupGuid(registry, kGroup);
    auto screen = open(groupContact->endpoint());
    ASSERT_TRUE(screen->isGroupChat());
    ASSERT_FALSE(screen->canPostToChat());
    ASSERT_TRUE(host.driver.typeText("composer", "anyone?"));
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    ASSERT_TRUE(host.driver.tap("composer.send.disabled")) << host.driver.lastError();
    host.advanceBy(300ms);
    ASSERT_TRUE(screen->toaster());
    EXPECT_TRUE(host.driver.exists("Can't send message"));
    EXPECT_TRUE(host.driver.exists("You are no longer a member of this group."));
    ASSERT_TRUE(host.driver.tap("composer.send.disabled"));  // the same toast shakes
    EXPECT_EQ(events, std::vector<std::string>{"groupchat_send_attempt_not_in_group"});
    EXPECT_EQ(sentContaining("anyone?"), 0u);
    host.advanceBy(5s);
    host.settle();
    EXPECT_FALSE(host.driver.exists("Can't send message"));
}

// Opened without a recipient the screen starts a new message; with one, its bar offers the
// information screen, and a call for a phone number.
TEST_F(ChatViewControllerTest, BarAndTitleFollowTheKindOfConversation) {
    auto fresh = open("");
    EXPECT_EQ(fresh->currentChatMode(), 2);
    EXPECT_EQ(fresh->title(), "New Message");
    EXPECT_TRUE(fresh->navigationItem().hidesBackButton());
    EXPECT_EQ(fresh->navigationItem().rightBarButtonItems(), std::vector<std::shared_ptr<ui::BarButtonItem>>{fresh->backButton()});
    EXPECT_FALSE(fresh->sendButton()->isEnabled());
    fresh->backButton()->tap();
    host.settle();
    EXPECT_EQ(root->viewControllers().size(), 1u);

    auto phone = open(kAnna);
    EXPECT_EQ(phone->navigationItem().rightBarButtonItems(),
              (std::vector<std::shared_ptr<ui::BarButtonItem>>{phone->infoButton(), phone->callBarButton()}));
    phone->callBarButton()->tap();
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"call " + std::string(kAnna)});
    phone->infoButton()->tap();
    host.settle();
    EXPECT_EQ(root->viewControllers().size(), 3u);  // the information screen's stand-in
    root->popToRootViewController(false);
    host.settle();

    auto groupContact = XmppGroupContact::initWithGroupGuid(registry, kGroup);
    auto group = open(groupContact->endpoint());
    EXPECT_EQ(group->navigationItem().rightBarButtonItems(), std::vector<std::shared_ptr<ui::BarButtonItem>>{group->infoButton()});
    ASSERT_TRUE(group->titleView());
    EXPECT_EQ(group->navigationItem().titleView(), group->titleView());
}

TEST_F(ChatViewControllerTest, FollowsCallsAndGroupChangesOfItsOwnEndpoint) {
    auto groupContact = XmppGroupContact::initWithGroupGuid(registry, kGroup);
    auto screen = open(groupContact->endpoint());
    ASSERT_TRUE(screen->textView()->becomeFirstResponder());
    rt.center.post("rtp.call.incoming", nullptr);
    host.settle();
    EXPECT_FALSE(screen->textView()->isFirstResponder());

    auto title = screen->titleView();
    ASSERT_TRUE(title);
    const auto before = title->title();
    title->setTitle("stale");
    rt.center.post("contact.group.memberupdated.notification", endpoint(kService));  // another endpoint
    EXPECT_EQ(title->title(), "stale");
    rt.center.post("contact.group.memberupdated.notification", screen->endpoint());
    EXPECT_EQ(title->title(), before);
}

TEST_F(ChatViewControllerTest, ImmediateSendWaitsForTheLoadedScreen) {
    ChatViewController::Links links;
    auto screen = std::make_shared<ChatViewController>(context, navigation, drafts, links);
    screen->setEndpoint(endpoint(kAnna));
    screen->sendImmidiateMessage("too early");
    host.settle();
    EXPECT_EQ(sentContaining("too early"), 0u);
    root->pushViewController(screen, false);
    host.settle();
    screen->sendImmidiateMessage("on time");
    host.settle();
    EXPECT_EQ(sentContaining("on time"), 1u);
}

// Time labels follow the process's time zone; the goldens are written in UTC.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// The keyboard takes room under the composer; the last bubble stays in sight when it was, and an
// older part of the conversation does not move.
TEST_F(ChatViewControllerTest, KeyboardMakesRoomAndKeepsTheLastBubbleInSight) {
    insertThirtyTexts("k");
    auto screen = open(kAnna);
    host.advanceBy(1s);
    host.settle();
    auto table = screen->chatBubblesTableView();
    ASSERT_TRUE(UITableView::lastCellIsVisible(*table));
    ASSERT_TRUE(screen->textView()->becomeFirstResponder());
    host.advanceBy(1s);
    host.settle();
    ASSERT_TRUE(screen->isKeyboardVisible());
    const double space = screen->keyboardSpacerConstraint()->constant();
    EXPECT_GT(space, 200);
    EXPECT_TRUE(UITableView::lastCellIsVisible(*table));
    const auto composer = screen->textView()->convertRectTo(screen->textView()->bounds(), nullptr);
    EXPECT_LE(composer.maxY(), host.app.keyboard().frame().minY());

    screen->textView()->resignFirstResponder();
    host.advanceBy(1s);
    EXPECT_EQ(screen->keyboardSpacerConstraint()->constant(), 0);
    table->setContentOffset({0, 0});
    ASSERT_TRUE(screen->textView()->becomeFirstResponder());
    host.advanceBy(1s);
    host.settle();
    EXPECT_EQ(table->contentOffset().y, 0);  // reading older messages: no jump

    // Dragged down with the finger, the room follows and never goes below nothing.
    const double height = screen->view()->bounds().size().height - screen->view()->safeAreaInsets().bottom;
    for (double y : {height - 100, height + 40}) {
        rt.center.post(ChatViewController::kKeyboardDidMoveNotification, std::make_shared<ui::Point>(ui::Point{0, y}));
        EXPECT_EQ(screen->keyboardSpacerConstraint()->constant(), std::max(0.0, height - y)) << y;
    }
}

// A pull at the top of the conversation asks for what came before; the page the service answers
// fills the table above without a jump to the newest, and when the spinner goes after 3 s the
// oldest message sits at the top of the table again, not a spinner's height further down.
TEST_F(ChatViewControllerTest, AnOlderPageFillsTheTopAndTheSpinnersRoomGoesWithIt) {
    insertThirtyTexts("n");
    auto screen = open(kAnna);
    host.advanceBy(1s);
    host.settle();
    auto table = screen->chatBubblesTableView();
    const double top = -table->adjustedContentInset().top;
    table->setContentOffset({0, top});
    ASSERT_TRUE(host.driver.pullToRefresh("chat.table")) << host.driver.lastError();
    auto refresh = table->refreshControl();
    ASSERT_TRUE(refresh && refresh->isRefreshing());
    ASSERT_EQ(sentContaining("<get-older-messages"), 1u);

    const auto hourAgo = javaTime(rt.clock.wallNow() - std::chrono::hours(1));
    std::string page = "<sms-messages initial=\"true\">";
    for (int i = 0; i < 20; ++i) {
        page += "<m id=\"o" + std::to_string(i) + "\" timestamp=\"" + std::to_string(hourAgo + i * 1000) +
                "\" from=\"+15550001\"><body>old " + std::to_string(i) + "</body></m>";
    }
    stream.feed(page + "</sms-messages>");
    host.settle();
    host.advanceBy(1s);
    host.settle();
    ASSERT_EQ(table->numberOfSections(), 2u);
    EXPECT_EQ(table->numberOfRows(0), 20u);
    EXPECT_TRUE(refresh->isRefreshing());
    EXPECT_FALSE(UITableView::lastCellIsVisible(*table));  // no jump to the newest

    host.advanceBy(2s);  // 3 s after the pull, within 5 s of it
    host.settle();
    EXPECT_FALSE(refresh->isRefreshing());
    EXPECT_EQ(table->contentOffset().y, top);
    EXPECT_EQ(table->rectForHeader(0).y - table->contentOffset().y, -top);  // right under the bar
    EXPECT_TRUE(host.driver.exists("old 0"));
    EXPECT_FALSE(UITableView::lastCellIsVisible(*table));
    testing::screenPicture(*window, "conversation-older-page-loaded");
}

// Turning the device keeps the row that was last in sight at the bottom, and rebuilds the title.
TEST_F(ChatViewControllerTest, SizeTransitionsKeepTheLastRowInSight) {
    insertThirtyTexts("r");
    auto screen = open(kAnna);
    auto table = screen->chatBubblesTableView();
    // The table takes its new size during the transition, which moves what shows of it; with the
    // keyboard open the table is left where it is.
    struct Case { bool keyboard; bool keepsRow; };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        if (c.keyboard) {
            ASSERT_TRUE(screen->textView()->becomeFirstResponder());
        }
        host.advanceBy(1s);
        host.settle();
        table->scrollToRow({0, 12}, ui::TableView::ScrollPosition::Bottom, false);
        const double before = table->contentOffset().y;
        ui::TransitionCoordinator coordinator(0.3);
        screen->viewWillTransitionToSize({844, 390}, coordinator);
        table->setContentOffset({0, table->contentOffset().y - 30});
        coordinator.run();
        host.advanceBy(1s);
        host.settle();
        EXPECT_EQ(table->contentOffset().y, c.keepsRow ? before : before - 30) << c.keyboard;
    }
}

// Scrolled up from the last bubble, the scroll-down button shows 8 points inside the table's
// lower trailing corner, and a tap on it brings the last bubble back.
TEST_F(ChatViewControllerTest, TheScrollDownButtonSitsInsideTheTablesCornerAndScrollsDown) {
    insertThirtyTexts("r");
    auto screen = open(kAnna);
    auto table = screen->chatBubblesTableView();
    host.advanceBy(1s);
    host.settle();
    const double bottom = table->contentOffset().y;
    table->scrollToRow({0, 0}, ui::TableView::ScrollPosition::Top, false);
    host.advanceBy(1s);
    host.settle();
    auto button = screen->scrollDownButton();
    ASSERT_TRUE(button);
    ASSERT_FALSE(button->isHidden());
    auto& view = *screen->view();
    const ui::Rect corner = table->convertRectTo(table->bounds(), &view);
    const ui::Rect shown = button->convertRectTo(button->bounds(), &view);
    EXPECT_EQ(shown.maxX(), corner.maxX() - 8);
    EXPECT_EQ(shown.maxY(), corner.maxY() - 8);
    EXPECT_EQ(shown.size(), (ui::Size{36, 36}));
    ASSERT_TRUE(host.driver.tap("scrollDown")) << host.driver.lastError();
    host.advanceBy(1s);
    host.settle();
    EXPECT_EQ(table->contentOffset().y, bottom);
}

// The composer's looks: the placeholder, the counter hidden below 155 counted bytes, shown from
// there and marked over the maximum, the signature mark and a waiting picture's thumbnail; each
// as its text tree against the golden, and as its picture.
TEST_F(ChatViewControllerTest, ComposerShowsTheCounterOnlyNearTheLimit) {
    struct Case { const char* name; std::string signatureText; std::string text; bool picture; bool counterShown; bool placeholder; };
    const Case cases[] = {
        {"composer-placeholder", "", "", false, false, true},
        {"composer-counter-hidden", "", std::string(154, 'a'), false, false, false},
        {"composer-counter-shown", "", std::string(155, 'a'), false, true, false},
        {"composer-over-limit", "-- Ann 123", std::string(615, 'a'), false, true, false},
        {"composer-signature", "-- Ann 123", "hello", false, false, false},
        {"composer-picture", "", "look", true, false, false},
    };
    std::string written;
    for (const auto& c : cases) {
        signature = c.signatureText;
        auto screen = open(kAnna);
        screen->textView()->setText(c.text);
        if (c.picture) screen->setItemToSend(AttachmentItem::withImage(*platform::Image::make(80, 60, Bytes(80 * 60 * 4, 90))));
        host.advanceBy(1s);
        host.settle();
        const auto& counter = *screen->textView()->counter();
        EXPECT_EQ(counter.alpha() > 0, c.counterShown) << c.name;
        EXPECT_EQ(!screen->textView()->placeholderLabel()->isHidden(), c.placeholder) << c.name;
        EXPECT_EQ(screen->textView()->showSignature(), !c.signatureText.empty()) << c.name;
        written += std::string(c.name) + "\n" + host.driver.dump(*screen->textView()->superview());
        qv::testing::screenPicture(*window, c.name);
        root->popViewController(false);
        host.settle();
    }
    EXPECT_EQ(written, qv::testing::readScreenGolden("conversation-composer"));
}

// Each kind of conversation as the screen shows it: its text tree against a golden, and its picture.
TEST_F(ChatViewControllerTest, ConversationsReadAsWritten) {
    ScopedTimeZone utc("UTC");
    auto groupContact = XmppGroupContact::initWithGroupGuid(registry, kGroup);
    auto inGroup = [&](const std::string& id, const std::string& from, const std::string& text, MessageType type) {
        XmppMessage wire;
        wire.uid = id;
        wire.fromto = from;
        wire.text = text;
        wire.type = type;
        wire.groupGUID = kGroup;
        if (type == MessageType::GROUPSYSTEM) wire.remoteName = "Cy";
        wire.timestamp = rt.clock.wallNow();
        return Message::messageFor(*context, wire);
    };
    struct Case { const char* name; std::function<std::shared_ptr<ZREndpointProtocol>()> fill; };
    const Case cases[] = {
        {"conversation-phone",
         [&] {
             insert("d1", kAnna, "Are you coming tonight?");
             rt.clock.advanceBy(2min);
             insert("d2", kAnna, "Yes, at eight.", MessageType::OUT);
             rt.clock.advanceBy(std::chrono::hours(26));
             insert("d3", kAnna, "Still sending", MessageType::SENDING);
             insert("d4", kAnna, "This one failed", MessageType::SENDERR);
             auto picture = insert("d5", kAnna, "");
             picture->setAttachmentRemoteURL("http://qvrn.link/p");
             picture->setAttachmentItem(*context, AttachmentItem::withImage(*platform::Image::make(60, 40, Bytes(60 * 40 * 4, 180))));
             auto sticker = insert("d6", kAnna, "", MessageType::OUT);
             sticker->setAttachmentRemoteURL("http://qvrn.link/s");
             auto gif = AttachmentItem::withGif(platform::AtomicFile::read(std::filesystem::path(QV_TESTDATA_DIR) / "animated.gif", 1 << 20).value());
             gif->setMetaType(AttachmentItem::kStickerMetaType);
             sticker->setAttachmentItem(*context, gif);
             return endpoint(kAnna);
         }},
        {"conversation-group",
         [&] {
             inGroup("g1", "+15550002", "Hello all", MessageType::IN);
             inGroup("g2", "+15550002", "Second from Bo", MessageType::IN);
             inGroup("g3", "+15550003", "Hi Bo", MessageType::IN);
             inGroup("g4", "+15550003", "%@ joined the group", MessageType::GROUPSYSTEM);
             inGroup("g5", kGroup, "Welcome", MessageType::OUT);
             return groupContact->endpoint();
         }},
        {"conversation-system",
         [&] {
             insert("s1", kService, "Your number is ready.");
             return endpoint(MessagingContext::kSystemChannelGuid);
         }},
        {"conversation-new", [&] { return std::shared_ptr<ZREndpointProtocol>(); }},
    };
    for (const auto& c : cases) {
        auto screen = open(c.fill());
        host.advanceBy(1s);
        host.settle();
        EXPECT_EQ(host.driver.dump(), qv::testing::readScreenGolden(c.name)) << c.name;
        auto system = host.driver.find<ui::TextView>("bubble.system");
        EXPECT_EQ(system != nullptr, std::string(c.name) == "conversation-group") << c.name;
        if (system) {
            // The group's event is one line, as wide as its text and centred in its row.
            const auto row = system->superview();
            ASSERT_TRUE(row);
            EXPECT_EQ(system->frame().width, system->sizeThatFits({0, 0}).width);
            EXPECT_DOUBLE_EQ(system->frame().midX(), row->bounds().midX());
        }
        // A sticker plays in its bubble; a still picture stays still.
        std::size_t playing = 0, still = 0;
        for (const auto& row : screen->chatBubblesTableView()->visibleCells()) {
            auto bubble = std::dynamic_pointer_cast<ChatMessageCell>(row);
            if (!bubble || !bubble->imgAttachment() || bubble->imgAttachment()->isHidden() || !bubble->imgAttachment()->image()) continue;
            const bool animated = bubble->imgAttachment()->animatedImage() != nullptr;
            (animated ? playing : still) += 1;
            if (!animated) continue;
            EXPECT_TRUE(bubble->imgAttachment()->isAnimating()) << c.name;
            std::set<std::size_t> frames;
            for (int step = 0; step < 20; ++step) {
                frames.insert(bubble->imgAttachment()->currentFrameIndex());
                host.advanceBy(50ms);
            }
            EXPECT_GT(frames.size(), 1u) << c.name;
        }
        const bool pictures = std::string(c.name) == "conversation-phone";
        EXPECT_EQ(playing, pictures ? 1u : 0u) << c.name;
        EXPECT_EQ(still, pictures ? 1u : 0u) << c.name;
        qv::testing::screenPicture(*window, c.name);
        root->popToRootViewController(false);
        host.settle();
        Message::deleteAll(*context);
        drain();
    }
}

// Which picker button shows, and with which thumbnail, for what waits in the composer.
TEST_F(ChatViewControllerTest, ThePickerButtonsFollowTheWaitingItem) {
    auto screen = open(kAnna);
    auto thumbnail = [](const ui::Button& button) -> std::shared_ptr<ui::View> {
        for (const auto& view : button.subviews()) {
            if (view->tag() == ChatViewController::kThumbnailTag) return view;
        }
        return nullptr;
    };
    auto sticker = AttachmentItem::withGif(kGif);
    sticker->setMetaType(AttachmentItem::kStickerMetaType);
    struct Case {
        const char* name;
        std::shared_ptr<AttachmentItem> item;
        double pictureWidth, stickerWidth;
        bool pictureThumbnail, stickerThumbnail;
    };
    const std::vector<Case> cases = {
        {"nothing", nullptr, 36, 36, false, false},
        {"picture", AttachmentItem::withImage(*platform::Image::make(80, 60, Bytes(80 * 60 * 4, 90))), 36, 0, true, false},
        {"sticker", sticker, 0, 36, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->setItemToSend(c.item);
        host.advanceBy(1s);
        host.settle();
        EXPECT_EQ(screen->pickImageButton()->frame().width, c.pictureWidth);
        EXPECT_EQ(screen->pickStickerButton()->frame().width, c.stickerWidth);
        auto onPicture = thumbnail(*screen->pickImageButton());
        auto onSticker = thumbnail(*screen->pickStickerButton());
        EXPECT_EQ(onPicture != nullptr, c.pictureThumbnail);
        EXPECT_EQ(onSticker != nullptr, c.stickerThumbnail);
        for (const auto& shown : {onPicture, onSticker}) {
            if (!shown) continue;
            EXPECT_EQ(shown->frame().width, 32);
            EXPECT_EQ(shown->frame().height, 32);
            EXPECT_EQ(shown->frame().midY(), 32 / 2.0 - 3);
        }
        EXPECT_EQ(screen->pickImageButton()->image(ui::ControlStateNormal) != nullptr, !c.item);
        qv::testing::screenPicture(*window, std::string("composer-item-") + c.name);
    }
}

// The picker is asked with the remove choice when an item of its kind waits; removing clears it.
TEST_F(ChatViewControllerTest, ChoosingAStickerWhileOneWaitsOffersItsRemoval) {
    std::vector<std::vector<std::string>> sheets;
    std::function<void(int, bool)> answer;
    int stopped = 0;
    extraLinks.stopStickerHighlighting = [&] { ++stopped; };
    auto stickers = std::make_shared<StickerPickerStub>();
    extraLinks.makeAttachmentPicker = [&](bool withClear) {
        AttachmentPicker::Platform platform{rt.runtime.mainQueue};
        platform.showSheet = [&](const std::string&, const std::vector<std::string>& buttons, const std::string&,
                                 const AttachmentPicker::Anchor&, ui::Rect, std::function<void(int, bool)> done) {
            sheets.push_back(buttons);
            answer = std::move(done);
        };
        platform.stickers = stickers;
        return withClear ? AttachmentPicker::initWithClearOption(platform) : AttachmentPicker::init(platform);
    };
    auto screen = open(kAnna);

    // Nothing waits: straight to the sticker picker, whose sticker then waits.
    ASSERT_TRUE(host.driver.tap("composer.sticker"));
    ASSERT_EQ(stickers->closures.size(), 1u);
    EXPECT_TRUE(sheets.empty());
    EXPECT_EQ(stopped, 1);
    stickers->closures[0](PickedPicture{std::nullopt, kGif}, 2, false);
    host.settle();
    ASSERT_TRUE(screen->itemToSend());
    EXPECT_EQ(screen->itemToSend()->metaType(), AttachmentItem::kStickerMetaType);
    EXPECT_EQ(screen->pickerSourceType(), 2);
    EXPECT_FALSE(screen->attachmentPicker());

    ASSERT_TRUE(host.driver.tap("composer.sticker"));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], (std::vector<std::string>{"Choose sticker", "Remove Selected Sticker"}));
    answer(1, false);
    host.advanceBy(1s);
    host.settle();
    EXPECT_FALSE(screen->itemToSend());
    EXPECT_EQ(screen->pickStickerButton()->frame().width, 36);
    EXPECT_EQ(screen->pickImageButton()->frame().width, 36);
}

// The menus show what the responder chain offers: the composer (first responder) answers the
// system's paste, the screen behind it copy by the composer's text and "Paste Image" by the
// menu opened last; a pressed bubble's menu asks the screen from the bubble up.
TEST_F(ChatViewControllerTest, TheMenusShowWhatTheScreenOffers) {
    insert("m1", kAnna, "hello there", MessageType::OUT);
    auto screen = open(kAnna);
    host.advanceBy(1s);
    host.settle();
    auto& board = host.app.pasteboard();
    auto shown = [&] {
        std::vector<std::string> titles;
        for (const auto& item : host.app.editMenu().items()) titles.push_back(item.title);
        return titles;
    };
    struct Case {
        const char* what;
        std::string composer;
        bool picture;  // else a text on the pasteboard
        bool bubble;   // the bubble's menu, else the composer's
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"composer empty, text to paste", "", false, false, {"Paste"}},
        {"composer with text, text to paste", "draft", false, false, {"Copy", "Paste"}},
        {"composer blank, picture to paste", "  \n", true, false, {"Paste Image"}},
        {"composer with text, picture to paste", "draft", true, false, {"Copy", "Paste Image"}},
        {"bubble, picture on the pasteboard", "draft", true, true, {"Copy", "Share"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->textView()->setText(c.composer);
        if (c.picture) {
            board.setData(kGif, ui::Pasteboard::typeGif);
        } else {
            board.setString("pasted words");
        }
        host.app.editMenu().hide();
        if (c.bubble) {
            // The bubble table's long press (the systems before the context menus), on the bubble.
            auto bubble = host.driver.find<ui::View>("hello there");
            ASSERT_TRUE(bubble) << host.driver.lastError();
            screen->processLongPressOnView(bubble, {}, Message::messageForGUID(*context, "m1"));
        } else {
            ASSERT_TRUE(host.driver.longPress("composer")) << host.driver.lastError();
        }
        host.settle();
        ASSERT_TRUE(host.app.editMenu().isVisible());
        EXPECT_EQ(shown(), c.items);
    }

    // The chosen system item reaches the responder that offered it: paste into the composer.
    screen->textView()->setText("");
    board.setString("pasted words");
    ASSERT_TRUE(host.driver.longPress("composer"));
    host.settle();
    ASSERT_TRUE(host.driver.chooseEditMenuItem("Paste")) << host.driver.lastError();
    EXPECT_EQ(screen->textView()->text(), "pasted words");
}

// What the pasteboard holds becomes the waiting item: a GIF as a sticker, a photo fitted.
TEST_F(ChatViewControllerTest, PastingTakesAGifAsAStickerAndFitsAPhoto) {
    auto screen = open(kAnna);
    auto& board = host.app.pasteboard();
    board.setString("words only");
    ASSERT_TRUE(host.driver.longPress("composer"));
    host.settle();
    EXPECT_TRUE(std::none_of(host.app.editMenu().items().begin(), host.app.editMenu().items().end(),
                             [](const auto& item) { return item.title == "Paste Image"; }));

    board.setData(kGif, ui::Pasteboard::typeGif);
    ASSERT_TRUE(host.driver.longPress("composer"));
    host.settle();
    ASSERT_TRUE(host.driver.chooseEditMenuItem("Paste Image"));
    host.settle();
    ASSERT_TRUE(screen->itemToSend());
    EXPECT_EQ(screen->itemToSend()->metaType(), AttachmentItem::kStickerMetaType);
    EXPECT_EQ(screen->itemToSend()->type(), AttachmentItem::Type::animated);

    board.setData(*platform::Image::make(2000, 1000, Bytes(2000 * 1000 * 4, 120))->pngData(), ui::Pasteboard::typePng);
    screen->pasteImage();
    ASSERT_TRUE(screen->itemToSend() && screen->itemToSend()->stillImage());
    EXPECT_EQ(screen->itemToSend()->metaType(), 0u);
    EXPECT_EQ(screen->itemToSend()->stillImage()->width(), 640u);
    EXPECT_EQ(screen->itemToSend()->stillImage()->height(), 320u);
    EXPECT_EQ(screen->pickerSourceType(), -1);
}

TEST_F(ChatViewControllerTest, TheStickerButtonTurnsUntilTheUserHasTappedIt) {
    bool stoppedForGood = false;
    extraLinks.stickerHighlightingStopped = [&] { return stoppedForGood; };
    extraLinks.stopStickerHighlighting = [&] { stoppedForGood = true; };
    auto screen = open(kAnna);
    for (const char* key : {"rott", "scaleup-0", "scaledown-0"}) EXPECT_TRUE(screen->pickStickerButton()->layer().animationForKey(key)) << key;
    ASSERT_TRUE(host.driver.tap("composer.sticker"));
    root->popViewController(false);
    host.settle();
    auto again = open(kAnna);
    EXPECT_FALSE(again->pickStickerButton()->layer().animationForKey("rott"));
}

// A send waits for the logged-in session behind the overlay; a time-out or no network brings
// its alert and leaves the composer as it was.
TEST_F(ChatViewControllerTest, ASendWaitsForTheSessionAndEndsInTheConnectionAlerts) {
    using LoginWait = ChatViewController::Links::LoginWait;
    struct Case {
        const char* name;
        LoginWait result;
        std::vector<std::string> alerts;
        std::size_t sent;
        std::string composerAfter;
    };
    const std::vector<Case> cases = {
        {"logged in", LoginWait::logged, {}, 1, ""},
        {"timed out", LoginWait::timedOut, {"connecting"}, 0, "see you"},
        {"no network", LoginWait::notReachable, {"no connection"}, 0, "see you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> waits, alerts;
        extraLinks.waitTillLogged = [&](double timeout, double interval, std::function<void(LoginWait)> done) {
            waits.push_back(std::to_string(static_cast<int>(timeout)) + "/" + std::to_string(static_cast<int>(interval)));
            done(c.result);
        };
        extraLinks.showConnectingAlert = [&] { alerts.push_back("connecting"); };
        extraLinks.showNoConnectionAlert = [&] { alerts.push_back("no connection"); };
        const std::size_t before = sentContaining("see you");
        draftMap.clear();  // the text an unsent case kept as the draft
        auto screen = open(kAnna);
        ASSERT_TRUE(host.driver.typeText("composer", "see you"));
        ASSERT_TRUE(host.driver.tap("composer.send"));
        host.advanceBy(1s);
        host.settle();
        EXPECT_EQ(waits, (std::vector<std::string>{"10/1"}));
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(sentContaining("see you") - before, c.sent);
        EXPECT_EQ(screen->textView()->text(), c.composerAfter);
        root->popToRootViewController(false);
        host.settle();
    }
}

// The app's preferences as far as the screen follows them.
class TabPreference : public platform::KeyValueObservable {
public:
    void setCurrentTab(int64_t tab) {
        const int64_t old = tab_;
        tab_ = tab;
        didChange("currentTab", platform::Value(old), platform::Value(tab));
    }

private:
    int64_t tab_ = 0;
};

TEST_F(ChatViewControllerTest, ChangingTabEndsEditing) {
    TabPreference preferences;
    extraLinks.preferences = &preferences;
    auto screen = open(kAnna);
    ASSERT_TRUE(screen->textView()->becomeFirstResponder());
    preferences.setCurrentTab(2);
    EXPECT_FALSE(screen->textView()->isFirstResponder());
    root->popToRootViewController(false);
    host.settle();
    screen.reset();
    preferences.setCurrentTab(1);  // the screen has gone: nothing follows the preference
}

}  // namespace
}  // namespace qv
