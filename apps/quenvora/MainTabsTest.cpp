// The main screen's tabs as the program wires them: the app launched through its delegate against
// the local service on loopback (real TLS and sockets, every wait bounded; timers on the virtual
// clock), signed in, each tab tapped as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "calls/screens/CallInfoViewController.h"
#include "calls/screens/KeypadViewController.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "contacts/screens/BlankContactViewController.h"
#include "contacts/screens/ContactDetailsViewController.h"
#include "contacts/screens/ContactsViewController.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/cells/SingleLabelCell.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/MasterViewContentProtocol.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/screens/CallsViewController.h"
#include "history/screens/VoicemailsViewController.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/MessageGroupInfoViewController.h"
#include "messaging/screens/MessageInfoViewController.h"
#include "messaging/screens/MessagesViewController.h"
#include "messaging/screens/StickerCollectionViewController.h"
#include "messaging/screens/StickerDataSource.h"
#include "platform/AtomicFile.h"
#include "tools/LocalStickers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AnimatedImage.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/ScreenSizes.h"
#include "session/SKReachability.h"
#include "session/VormelianState.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/ToasterHelper.h"
#include "account/screens/CloseAccountViewController.h"
#include "account/NumberBurnRequest.h"
#include "account/screens/RegistrationNumberChoiceViewControllers.h"
#include "account/screens/RegistrationViewController.h"
#include "account/screens/SettingsBurnNumberViewController.h"
#include "tools/LocalCloseAccount.h"
#include "tools/LocalGroups.h"
#include "platform/AppleIdProvider.h"
#include "session/ThirdPartyRegAppleAdapter.h"
#include "tools/LocalProfile.h"
#include "tools/LocalReferrals.h"
#include "tools/LocalRegistration.h"
#include "account/screens/SharingInfoPresenter.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class MainTabsTest : public testing::LaunchedAppFixture {
protected:
    MainTabsTest() : LaunchedAppFixture("main-tabs") {}

    // Both signed in, the phone's address book holding Ann Lee, the phone showing the main screen.
    void signedInWithAContact(AddressBook::Authorization access = AddressBook::Authorization::authorized) {
        const auto cards = phone.folder / "cards";
        std::filesystem::create_directories(cards);
        std::ofstream(cards / "ann.vcf")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+12125550100\r\nEND:VCARD\r\n";
        phoneOptions.app.addressBookFolder = cards;
        phoneOptions.app.contactsAccess = access;
        ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
        ASSERT_TRUE(mainScreen());
    }

    template <typename Screen>
    std::shared_ptr<Screen> content() const {
        auto screen = mainScreen();
        return screen ? std::dynamic_pointer_cast<Screen>(screen->contentViewController()) : nullptr;
    }
    // The window once the in-app toasts (the missed call, the text) have had their time.
    void picture(const std::string& name) {
        rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));
        driver().settle();
        qv::testing::screenPicture(*delegate->shell().mainWindow(), "main-tabs-" + name);
    }
    // From the settings list's foot, the "Close Account" row, its warning and the closing screen's
    // notice, to the confirmation with the word typed.
    void openTheAccountClosingAndTypeTheWord() {
        ASSERT_TRUE(driver().tap("Settings"));
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
        for (int page = 0; page < 6 && !driver().exists("settings.row.15"); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
        ASSERT_TRUE(driver().tap("settings.row.15")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Continue"); }));
        ASSERT_TRUE(driver().tap("Continue")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<CloseAccountViewController>(visibleDetail()) != nullptr; }));
        picture("close-account");
        ASSERT_TRUE(driver().tap("closeAccount.continue")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("closeAccount.word"); }));
        ASSERT_TRUE(driver().typeText("closeAccount.word", "CLOSE"));
    }
    // The close button, then the last confirmation's "Continue".
    void closeAndConfirm() {
        ASSERT_TRUE(driver().tap("closeAccount.close")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Continue"); }));
        ASSERT_TRUE(driver().tap("Continue")) << driver().lastError();
    }
    // The Messages tab's compose button, tapped: `chat` is the new chat it opens.
    void openNewChat(std::shared_ptr<ChatViewController>& chat) {
        ASSERT_TRUE(driver().tap("Messages"));
        ASSERT_TRUE(waitWhileTimePasses([&] { return content<MessagesViewController>() && driver().exists("messages.compose"); }));
        ASSERT_TRUE(driver().tap("messages.compose")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));
    }
    // The user taps the detail screen's Back button, and the screen under it shows.
    void goBack() {
        ASSERT_TRUE(driver().tapBack()) << driver().lastError();
        rt.advanceBy(1s);
    }

    // The sign-in with Apple of a test that launches the app with it; it outlives the app.
    platform::AppleIdProvider apple;
};

// Each tab shows its real screen with what the store holds, and answers the main screen's
// questions as its screen does: the dialler alone keeps the status banner and (on a phone) the
// navigation bar away.
TEST_F(MainTabsTest, EachTabShowsItsRealScreenWithWhatTheStoreHolds) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    const std::string sender = numberOf(*senderApp);

    // Calls, the first tab: a call the sender's number missed lands in the recents.
    history->boxOf(*service->connection()).calls.push_back({"call-1", sender, false, true, false, true, 0, javaTime(rt.clock.wallNow()) - 60'000, std::nullopt});
    history->notifyCallLog(*service->connection());
    std::shared_ptr<CallsViewController> calls;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        calls = content<CallsViewController>();
        return calls && calls->allCalls().size() == 1 && driver().exists("call.0");
    }));
    EXPECT_EQ(mainScreen()->title(), "Calls");
    EXPECT_EQ(calls->allCalls().front()->phone(), sender);
    EXPECT_TRUE(driver().exists("calls.voicemails"));  // the voicemail button, copied to the main bar
    // The row's date reads on the app's clock (a minute before its now), not the process's.
    const auto when = calls->allCalls().front()->timestamp();
    const auto shown = CUtilSimpleDateFormatter(rt.clock, StringTable::main()).formatDate(when);
    EXPECT_NE(shown, CUtilSimpleDateFormatter::defaultFormatter().formatDate(when));
    EXPECT_NE(driver().dump().find("\"" + shown + "\""), std::string::npos) << driver().dump();
    picture("calls");

    // Messages: the sender's text is a conversation row.
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "Lunch?", nullptr));
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    std::shared_ptr<MessagesViewController> messages;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        messages = content<MessagesViewController>();
        return messages && messages->tableView()->numberOfRows(0) == 1 && driver().exists("Lunch?");
    }));
    EXPECT_EQ(mainScreen()->title(), "Messages");
    EXPECT_EQ(delegate->app().state().currentTab(), MasterViewController::kMessagesTab);
    picture("messages");

    // Contacts: the address book's card.
    ASSERT_TRUE(driver().tap("Contacts"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return content<ContactsViewController>() && driver().exists("contact.Ann Lee"); }));
    EXPECT_EQ(mainScreen()->title(), "Contacts");
    // Its switch, search and add buttons stand in the main screen's bar.
    EXPECT_EQ(mainScreen()->navigationItem().titleView(), content<ContactsViewController>()->segmentedControl());
    EXPECT_EQ(mainScreen()->navigationItem().leftBarButtonItems().size(), 1u);
    EXPECT_EQ(mainScreen()->navigationItem().rightBarButtonItems().size(), 1u);
    picture("contacts");

    // Keypad: typed keys show formatted; no status banner, no navigation bar on a phone.
    ASSERT_TRUE(driver().tap("Keypad"));
    auto keypad = content<KeypadViewController>();
    ASSERT_TRUE(keypad);
    for (const char* key : {"keypad.key.2", "keypad.key.1", "keypad.key.2", "keypad.key.5", "keypad.key.5", "keypad.key.5"}) {
        ASSERT_TRUE(driver().tap(key)) << key;
    }
    EXPECT_EQ(keypad->text(), "212555");
    EXPECT_NE(labelText("keypad.number"), "<none>");
    auto* answers = dynamic_cast<MasterViewContentProtocol*>(keypad.get());
    ASSERT_TRUE(answers);
    EXPECT_FALSE(answers->showAlert());
    EXPECT_FALSE(answers->showNavigationBar());
    EXPECT_TRUE(answers->showNativeAd());  // a phone screen 844 points high
    picture("keypad");

    // Back on Calls: a fresh recents screen with the same row.
    ASSERT_TRUE(driver().tap("Calls"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return content<CallsViewController>() && content<CallsViewController>() != calls; }));
    EXPECT_EQ(content<CallsViewController>()->allCalls().size(), 1u);
}

// The routes the tabs take open real screens: a contact's details (the flow manager's contact
// screens), the voicemail list behind the recents' voicemail button, a conversation from the
// keypad's message key.
// A user signed in on a fresh install gets the upgraded-user deck at the top of the contact list,
// above the address book's card; the deck's link opens the app's own screen, and its close button
// takes it away from every list.
TEST_F(MainTabsTest, TheContactListHeadsItsRowsWithTheOnboardingDeckUntilItIsClosed) {
    service->setHandler(LocalService::kAuthorizationCallType, [](LocalService::Connection& connection, int16_t, const Bytes&) {
        connection.pushConfiguration(
            "onboarding", "1",
            R"(base-onboarding-json={"decks": {"welcome": {"cards": [{"text": "Welcome"}]}, "upgrade": {"cards": )"
            R"([{"text": "<b>New:</b> unlimited calls", "action": {"label": "See plans", "url": "qvrn://internationalcalls"}}]}},)"
            R"( "versions": {"default": {"new_user": "welcome", "upgraded_user": "upgrade"}}})"
            "\n");
    });
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    ASSERT_TRUE(driver().tap("Contacts"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return content<ContactsViewController>() && driver().exists("contact.Ann Lee") && driver().exists("onboarding.text"); }));
    EXPECT_EQ(delegate->app().state().onboardingSpecialDeck(), 2);
    EXPECT_EQ(labelText("onboarding.text"), "New: unlimited calls");
    EXPECT_FALSE(driver().exists("onboarding.pages"));  // one card: no page dots
    auto table = content<ContactsViewController>()->tableView();
    ASSERT_TRUE(table->tableHeaderView());
    EXPECT_GE(table->rectForRow({0, 0}).minY(), table->tableHeaderView()->frame().maxY());  // the rows start below the deck
    picture("contacts-onboarding");

    ASSERT_TRUE(driver().tap("See plans")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return visibleDetail() && visibleDetail()->typeName().find("UnlimitedCalls") != std::string::npos; }));
    goBack();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("onboarding.close"); }));
    ASSERT_TRUE(driver().tap("onboarding.close")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !driver().exists("onboarding.text"); }));
    EXPECT_EQ(table->tableHeaderView(), nullptr);
    EXPECT_EQ(delegate->app().state().cachedDismissedDeckIDs(), std::vector<std::string>{"upgrade"});
    ASSERT_TRUE(driver().tap("Calls"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return content<CallsViewController>() != nullptr; }));
    driver().settle();
    EXPECT_FALSE(driver().exists("onboarding.text"));
}

TEST_F(MainTabsTest, TheTabsRoutesOpenRealScreens) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());

    ASSERT_TRUE(driver().tap("Contacts"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("contact.Ann Lee"); }));
    ASSERT_TRUE(driver().tap("contact.Ann Lee"));
    std::shared_ptr<ContactDetailsViewController> details;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (details = std::dynamic_pointer_cast<ContactDetailsViewController>(visibleDetail())) != nullptr; }));
    picture("contact-details");
    ASSERT_NO_FATAL_FAILURE(goBack());

    const std::string sender = numberOf(*senderApp);
    history->boxOf(*service->connection()).calls.push_back({"call-1", sender, false, true, false, true, 0, javaTime(rt.clock.wallNow()) - 60'000, std::nullopt});
    history->notifyCallLog(*service->connection());
    ASSERT_TRUE(driver().tap("Calls"));
    std::shared_ptr<CallsViewController> calls;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        calls = content<CallsViewController>();
        return calls && calls->allCalls().size() == 1 && driver().exists("calls.voicemails");
    }));
    ASSERT_TRUE(driver().tap("calls.voicemails"));
    std::shared_ptr<VoicemailsViewController> voicemails;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (voicemails = std::dynamic_pointer_cast<VoicemailsViewController>(visibleDetail())) != nullptr; }));
    EXPECT_FALSE(voicemails->endpointStringFilter.has_value());
    EXPECT_TRUE(phone.logged("the detail shows the voicemails"));
    picture("voicemails");
    // Asked again for one caller's, the list shown is reused with that caller's filter.
    calls->showVoicemailsForEvencCall(calls->allCalls().front());
    EXPECT_EQ(visibleDetail(), voicemails);
    ASSERT_TRUE(voicemails->endpointStringFilter.has_value());
    EXPECT_EQ(*voicemails->endpointStringFilter, delegate->app().hub()->findOrCreateEndpointForString(sender)->normalizedString());
    // The flow manager's own route (shortcuts, notifications) reuses it too, back to every caller.
    delegate->flowManager().changeDetailToVoicemailsFor(nullptr, std::string("vm-1"));
    EXPECT_EQ(visibleDetail(), voicemails);
    EXPECT_FALSE(voicemails->endpointStringFilter.has_value());
    EXPECT_EQ(voicemails->activeVoicemailId, std::optional<std::string>("vm-1"));
    ASSERT_NO_FATAL_FAILURE(goBack());
    // With no list shown, it opens a new one.
    delegate->flowManager().changeDetailToVoicemailsFor(nullptr, std::nullopt);
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto shown = std::dynamic_pointer_cast<VoicemailsViewController>(visibleDetail());
        return shown && shown != voicemails;
    }));
    voicemails.reset();
    ASSERT_NO_FATAL_FAILURE(goBack());

    // A recents row's info button (the kit's driver has no tap for a row's accessory) shows the
    // call info of that row: the caller's number and the one call it holds.
    calls->tableView()->delegate()->accessoryButtonTapped(*calls->tableView(), {0, 0});
    std::shared_ptr<CallInfoViewController> info;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (info = std::dynamic_pointer_cast<CallInfoViewController>(visibleDetail())) != nullptr; }));
    ASSERT_TRUE(info->historyEventCall());
    EXPECT_EQ(info->historyEventCall()->phone(), sender);
    driver().settle();
    EXPECT_EQ(info->calls().size(), 1u);
    EXPECT_FALSE(info->actionItems().empty());
    picture("call-info");
    ASSERT_NO_FATAL_FAILURE(goBack());
    info.reset();

    ASSERT_TRUE(driver().tap("Keypad"));
    for (const char* key : {"keypad.key.5", "keypad.key.5", "keypad.key.5"}) ASSERT_TRUE(driver().tap(key));
    ASSERT_TRUE(driver().tap("keypad.message"));
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));
    ASSERT_TRUE(chat->endpoint());
    EXPECT_EQ(chat->endpoint()->normalizedString(), delegate->app().hub()->findOrCreateEndpointForString("555")->normalizedString());
}

// The keypad's add sheet shows and goes through the app's own presentation queue: this app has
// no process-wide one (no shared hub).
TEST_F(MainTabsTest, TheKeypadsAddSheetShowsThroughTheAppsOwnQueue) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    ASSERT_TRUE(driver().tap("Keypad"));
    for (const char* key : {"keypad.key.5", "keypad.key.5", "keypad.key.5"}) ASSERT_TRUE(driver().tap(key));
    ASSERT_TRUE(driver().tap("keypad.add")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ui::AlertController>(presented()) != nullptr; }));
    EXPECT_TRUE(driver().exists("Add new contact"));
    ASSERT_TRUE(driver().tap("Cancel")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
}

// The Messages tab's compose button opens a new chat: a typed number becomes its one recipient,
// and the first send makes the conversation in the store, which the other account receives.
TEST_F(MainTabsTest, ComposeOpensANewChatWhoseFirstSendReachesTheTypedNumber) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    std::shared_ptr<ChatViewController> chat;
    ASSERT_NO_FATAL_FAILURE(openNewChat(chat));
    EXPECT_EQ(chat->currentChatMode(), 2);
    EXPECT_EQ(chat->title(), "New Message");
    EXPECT_FALSE(chat->endpoint());
    EXPECT_TRUE(phone.logged("opens a new chat"));
    picture("new-chat");

    const std::string sender = numberOf(*senderApp);
    const auto expected = delegate->app().hub()->findOrCreateEndpointForString(sender)->normalizedString();
    ASSERT_TRUE(driver().typeText("chat.recipients.text", sender + ",")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return chat->endpoint() != nullptr; }));
    EXPECT_EQ(chat->endpoint()->normalizedString(), expected);
    ASSERT_EQ(chat->addresseeTokenView()->tokens().size(), 1u);

    // The sticker button reaches the flow manager's sticker picker, a sheet on a phone, and its
    // attention animation stops for good; leaving the picker leaves nothing waiting.
    auto window = delegate->shell().mainWindow();
    auto top = [&]() -> std::shared_ptr<ui::ViewController> {
        auto screen = window->rootViewController();
        while (screen && screen->presentedViewController()) screen = screen->presentedViewController();
        return screen;
    };
    ASSERT_TRUE(driver().tap("composer.sticker")) << driver().lastError();
    std::shared_ptr<ui::NavigationController> stickers;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (stickers = std::dynamic_pointer_cast<ui::NavigationController>(top())) != nullptr; }));
    ASSERT_FALSE(stickers->viewControllers().empty());
    // The real picker, answering the chat's pick.
    auto picker = std::dynamic_pointer_cast<StickerCollectionViewController>(stickers->viewControllers().front());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->resultClosure());
    driver().settle();
    picture("sticker-picker");
    EXPECT_TRUE(delegate->app().state().flag(VormelianState::Flag::stopStickerButtonHighlighting));
    ASSERT_TRUE(driver().swipeDownToDismiss()) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return top() != stickers; }));
    stickers.reset();
    picker.reset();
    EXPECT_FALSE(chat->itemToSend());

    ASSERT_TRUE(driver().typeText("composer", "Hello from compose")) << driver().lastError();
    driver().settle();
    EXPECT_TRUE(chat->sendButton()->isEnabled());
    picture("new-chat-recipient");
    ASSERT_TRUE(driver().tap("composer.send")) << driver().lastError();

    auto find = [](MessagingContext& context, const std::string& text) -> std::shared_ptr<Message> {
        for (const auto& message : Message::messages(context).value_or(std::vector<std::shared_ptr<Message>>{})) {
            if (message->bodyText() == text) return message;
        }
        return nullptr;
    };
    std::shared_ptr<Message> sent;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        sent = find(delegate->app().messaging(), "Hello from compose");
        return sent && sent->type() == MessageType::OUT;
    }));
    EXPECT_EQ(sent->channelGuid(), expected);
    std::shared_ptr<Message> received;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (received = find(senderApp->messaging(), "Hello from compose")) != nullptr; }));
    EXPECT_EQ(received->type(), MessageType::IN);
    EXPECT_EQ(received->channelGuid(), senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()))->normalizedString());
    // The new chat became that conversation.
    EXPECT_EQ(chat->currentChatMode(), 1);
    EXPECT_TRUE(chat->addresseeTokenView()->isHidden());
    picture("new-chat-sent");
}

// The app launched on the smallest phone or on a pad.
class MainTabsSizesTest : public MainTabsTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        MainTabsTest::SetUp();
        const auto& size = ui::testing::screenSize(GetParam());
        application = std::make_unique<ui::Application>(*phone.runtime, size.device);
        application->makeCurrent();
        if (size.landscape) application->rotateTo(ui::InterfaceOrientation::LandscapeLeft);
    }
};

// In a new chat the composer and Send stay above the keyboard while a recipient is only half
// typed (no token yet), and still after the recipient field's "next" key. The finger types as soon
// as the new chat shows, while it still slides in.
TEST_P(MainTabsSizesTest, ANewChatKeepsTheComposerAboveTheKeyboardWhileARecipientIsTyped) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    std::shared_ptr<ChatViewController> chat;
    ASSERT_NO_FATAL_FAILURE(openNewChat(chat));
    ASSERT_TRUE(driver().typeText("chat.recipients.text", "+1212555")) << driver().lastError();
    for (const char* step : {"half-typed", "next"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "next") {
            ASSERT_TRUE(driver().pressReturn("chat.recipients.text")) << driver().lastError();
        }
        driver().settle();
        ASSERT_TRUE(application->keyboard().isShown());
        EXPECT_TRUE(chat->addresseeTokenView()->tokens().empty());
        const double keyboardTop = application->keyboard().frame().y;
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{chat->textView(), chat->sendButton()})
            EXPECT_LE(view->convertRectTo(view->bounds(), nullptr).maxY(), keyboardTop) << view->accessibilityIdentifier();
        EXPECT_TRUE(driver().canTouch(chat->textView())) << driver().lastError();
        picture("new-chat-recipient-" + std::string(step) + "-" + GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainTabsSizesTest, ::testing::Values("320x568", "pad"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A new chat's add button opens the address book's contact picker; a chosen contact with one
// number becomes a recipient token under the contact's name.
TEST_F(MainTabsTest, TheStickerPickersTagsShowTheirPicturesFetchedOnceFromTheService) {
    auto stickers = std::make_shared<LocalStickers>();
    auto gif = platform::AtomicFile::read(std::filesystem::path(QV_TESTDATA_DIR) / "animated.gif", 1 << 20);
    ASSERT_TRUE(gif);
    ASSERT_TRUE(stickers->servePictures(rt.loop.context(), certificates->certFile(), certificates->keyFile(), *gif));
    service->addFeature(stickers);
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());

    delegate->flowManager().changeDetailToStickersWithResultClosure([](std::optional<PickedPicture>, int, bool) {});
    auto window = delegate->shell().mainWindow();
    auto top = [&]() -> std::shared_ptr<ui::ViewController> {
        auto screen = window->rootViewController();
        while (screen && screen->presentedViewController()) screen = screen->presentedViewController();
        return screen;
    };
    std::shared_ptr<StickerCollectionViewController> picker;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(top());
        if (sheet && !sheet->viewControllers().empty())
            picker = std::dynamic_pointer_cast<StickerCollectionViewController>(sheet->viewControllers().front());
        return picker != nullptr;
    }));
    // Each tag's cell plays the GIF the service's site served, in place of the placeholder.
    auto playing = [&] {
        auto grid = picker->collectionView();
        if (!grid || grid->visibleCells().size() != stickers->script.tags.size()) return false;
        for (const auto& cell : grid->visibleCells()) {
            auto tag = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImageAndLabel>(cell);
            if (!tag || !tag->imageView->animatedImage() || tag->imageView->animatedImage()->frames.size() < 2) return false;
        }
        return true;
    };
    ASSERT_TRUE(waitWhileTimePasses([&] {
        driver().settle();
        return playing();
    }));
    EXPECT_EQ(stickers->picturesServed(), static_cast<int>(stickers->script.tags.size()));
    qv::testing::screenPicture(*window, "sticker-picker-tags");

    // Shown again, the tags come from the cache: nothing more is fetched.
    picker->collectionView()->reloadData();
    driver().settle();
    rt.advanceBy(1s);
    EXPECT_TRUE(playing());
    EXPECT_EQ(stickers->picturesServed(), static_cast<int>(stickers->script.tags.size()));
}

// A sticker searched for offline in the picker the composer's sticker button opens: the search
// waits for the network and is sent once when it returns; the chosen sticker's picture comes from
// the service's site, the picker closes and the sticker waits in the composer.
TEST_F(MainTabsTest, AStickerSearchWaitsForTheNetworkAndTheChosenStickerWaitsInTheComposer) {
    auto stickers = std::make_shared<LocalStickers>();
    auto gif = platform::AtomicFile::read(std::filesystem::path(QV_TESTDATA_DIR) / "animated.gif", 1 << 20);
    ASSERT_TRUE(gif);
    ASSERT_TRUE(stickers->servePictures(rt.loop.context(), certificates->certFile(), certificates->keyFile(), *gif));
    service->addFeature(stickers);
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    std::shared_ptr<ChatViewController> chat;
    ASSERT_NO_FATAL_FAILURE(openNewChat(chat));
    ASSERT_FALSE(chat->itemToSend());

    ASSERT_TRUE(driver().tap("composer.sticker")) << driver().lastError();
    auto window = delegate->shell().mainWindow();
    auto top = [&]() -> std::shared_ptr<ui::ViewController> {
        auto screen = window->rootViewController();
        while (screen && screen->presentedViewController()) screen = screen->presentedViewController();
        return screen;
    };
    std::shared_ptr<ui::NavigationController> sheet;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        sheet = std::dynamic_pointer_cast<ui::NavigationController>(top());
        return sheet && driver().exists("tag.cat");
    }));

    // Offline: the typed search waits behind the message and nothing reaches the service.
    phone.reachable = false;
    ASSERT_TRUE(driver().tap("stickers.search")) << driver().lastError();
    rt.advanceBy(200ms);
    for (const char* key : {"c", "a", "t"}) {
        ASSERT_TRUE(driver().typeText("stickers.searchText", key)) << driver().lastError();
        rt.advanceBy(300ms);
    }
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("No Internet Connection"); }));
    rt.advanceBy(2s);
    EXPECT_EQ(stickers->searches, std::vector<std::string>{""});
    EXPECT_FALSE(driver().exists("sticker.c1"));

    // The network back: the waiting text is searched, once.
    phone.reachable = true;
    phone.center->post(SKReachability::kReachabilityChangedNotification);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("sticker.c1"); }));
    EXPECT_EQ(stickers->searches, (std::vector<std::string>{"", "cat"}));
    EXPECT_FALSE(driver().exists("No Internet Connection"));

    // The found sticker plays in the grid: its frames move on as time passes.
    {
        std::function<std::shared_ptr<ui::AnimatedImageView>(const std::shared_ptr<ui::View>&)> player =
            [&](const std::shared_ptr<ui::View>& view) -> std::shared_ptr<ui::AnimatedImageView> {
            if (!view) return nullptr;
            if (auto found = std::dynamic_pointer_cast<ui::AnimatedImageView>(view); found && found->animatedImage()) return found;
            for (const auto& sub : view->subviews()) {
                if (auto found = player(sub)) return found;
            }
            return nullptr;
        };
        std::shared_ptr<ui::AnimatedImageView> shown;
        ASSERT_TRUE(waitWhileTimePasses([&] { return (shown = player(driver().find("sticker.c1"))) != nullptr; }));
        ASSERT_GT(shown->animatedImage()->frameCount(), 1u);
        EXPECT_TRUE(shown->isAnimating());
        std::set<std::size_t> frames;
        for (int step = 0; step < 20; ++step) {
            frames.insert(shown->currentFrameIndex());
            rt.advanceBy(50ms);
        }
        EXPECT_GT(frames.size(), 1u);
    }

    const int servedBefore = stickers->picturesServed();
    ASSERT_TRUE(driver().tap("sticker.c1")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return top() != sheet && chat->itemToSend() != nullptr; }));
    EXPECT_GT(stickers->picturesServed(), servedBefore);
    EXPECT_EQ(chat->itemToSend()->metaType(), AttachmentItem::kStickerMetaType);
    EXPECT_EQ(stickers->searches, (std::vector<std::string>{"", "cat"}));
    sheet.reset();
    picture("new-chat-sticker-waiting");
}

TEST_F(MainTabsTest, ANewChatsAddButtonPicksARecipientFromTheAddressBook) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    ASSERT_TRUE(driver().tap("Messages"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return content<MessagesViewController>() && driver().exists("messages.compose"); }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().contacts()->isReady(); }));
    ASSERT_TRUE(driver().tap("messages.compose")) << driver().lastError();
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));

    ASSERT_TRUE(driver().tap("chat.recipients.add")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("pick.Ann Lee"); }));
    ASSERT_TRUE(driver().tap("pick.Ann Lee")) << driver().lastError();
    picture("new-chat-contact-picker");
    ASSERT_TRUE(driver().tap("Done")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return chat->endpoint() != nullptr; }));
    ASSERT_EQ(chat->addresseeTokenView()->tokens().size(), 1u);
    EXPECT_EQ(chat->addresseeTokenView()->tokens()[0].displayText, "Ann Lee");
    EXPECT_EQ(chat->endpoint()->normalizedString(), delegate->app().hub()->findOrCreateEndpointForString("+12125550100")->normalizedString());
}

// The settings list's "Close Account" row, after its warning, opens the closing screen; the word
// and the last confirmation close the account on the service (a refusal is told and changes
// nothing), and the app starts a new one.
TEST_F(MainTabsTest, TheSettingsListOpensTheAccountClosingWhichClosesTheAccount) {
    auto closing = std::make_shared<LocalCloseAccount>(ServiceNamespaces{});
    service->addFeature(closing);
    // As the program runs: the app's presentation queue is the process's, which the closing's
    // spinner and alerts use.
    phoneOptions.app.sharedHub = true;
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    history->boxOf(*service->connection()).calls.push_back({"call-1", numberOf(*senderApp), false, true, false, true, 0, javaTime(rt.clock.wallNow()) - 60'000, std::nullopt});
    history->notifyCallLog(*service->connection());
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().history()->mergedEvents().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(openTheAccountClosingAndTypeTheWord());
    // The service refuses the first time: the user is told, and the account stays as it was.
    closing->script.refuse = true;
    const std::string number = numberOf(delegate->app());
    ASSERT_NO_FATAL_FAILURE(closeAndConfirm());
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Server Error"); })) << driver().dump();
    EXPECT_EQ(closing->requests.size(), 1u);
    EXPECT_EQ(numberOf(delegate->app()), number);
    EXPECT_EQ(delegate->app().history()->mergedEvents().size(), 1u);
    ASSERT_TRUE(driver().tap("OK")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !driver().exists("Server Error"); }));
    // The second try goes through.
    closing->script.refuse = false;
    ASSERT_NO_FATAL_FAILURE(closeAndConfirm());
    ASSERT_TRUE(waitWhileTimePasses([&] { return closing->requests.size() == 2; }));
    // An account made without Apple sends no Apple code.
    EXPECT_FALSE(closing->requests.back()->childByName("user-info"));
    // Closed: the stored calls gone, a new account made and the connection back.
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().history()->mergedEvents().empty(); }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Account Closed"); })) << driver().dump();
    // Once the user has read it, the app is back on the sign-up screens.
    ASSERT_TRUE(driver().tap("OK")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->flowManager().screenMode() == FlowManager::ScreenMode::registration; }));
    EXPECT_FALSE(delegate->splitView());
    EXPECT_TRUE(waitWhileTimePasses([&] { return delegate->app().hub()->multiplexor()->ready(); }))
        << "connected " << delegate->app().hub()->multiplexor()->connected() << ", logged " << delegate->app().hub()->multiplexor()->logged();
}

// Closing an account made with Apple asks Apple for a fresh authorization code of the account's
// Apple user id and sends it with the closing request.
TEST_F(MainTabsTest, ClosingAnAppleAccountSendsItsFreshAppleCode) {
    auto closing = std::make_shared<LocalCloseAccount>(ServiceNamespaces{});
    service->addFeature(closing);
    phoneOptions.app.sharedHub = true;
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    // The account was made with Apple: its Apple user id is kept, and Apple still authorizes it
    // and hands out a fresh code. The app is launched again with that sign-in.
    apple.scriptCredentialState("apple-user", platform::AppleIdProvider::CredentialState::authorized);
    const std::string code = "apple-code";
    platform::AppleIdProvider::Credential fresh{"apple-user"};
    fresh.authorizationCode = std::vector<std::uint8_t>(code.begin(), code.end());
    apple.script(fresh);
    auto& defaults = delegate->app().container().standardUserDefaults();
    defaults.setObject(platform::Value(std::string("apple-user")), ThirdPartyRegAppleAdapter::kStoredUserIdKey);
    defaults.synchronize();
    delegate.reset();
    auto parts = partsOf(phone);
    parts.appleIdProvider = &apple;
    auto made = AppDelegate::launch({parts, *application}, phoneOptions);
    ASSERT_TRUE(made.delegate) << made.error;
    delegate = std::move(made.delegate);
    ASSERT_TRUE(waitFor([&] { return ready(delegate->app()) && delegate->app().hub()->multiplexor()->logged(); }));

    ASSERT_NO_FATAL_FAILURE(openTheAccountClosingAndTypeTheWord());
    ASSERT_NO_FATAL_FAILURE(closeAndConfirm());
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Account Closed"); })) << driver().dump();
    EXPECT_EQ(apple.requestCount(), 1);
    ASSERT_EQ(closing->requests.size(), 1u);
    auto info = closing->requests.back()->childByName("user-info");
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->childByName("token") && info->childByName("provider-id"));
    EXPECT_EQ(info->childByName("token")->text(), code);
    EXPECT_EQ(info->childByName("provider-id")->text(), "2");
    ASSERT_TRUE(driver().tap("OK")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->flowManager().screenMode() == FlowManager::ScreenMode::registration; }));
}

// The settings list's "Get a New Number" row opens the burn screen, which offers its one burn
// row.
TEST_F(MainTabsTest, TheSettingsListsBurnRowOpensTheBurnScreen) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    ASSERT_TRUE(driver().tap("Settings"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.row.1"); }));
    ASSERT_TRUE(driver().tap("settings.row.1")) << driver().lastError();
    std::shared_ptr<SettingsBurnNumberViewController> burn;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (burn = std::dynamic_pointer_cast<SettingsBurnNumberViewController>(visibleDetail())) != nullptr; }));
    EXPECT_EQ(burn->title(), "Get a New Number");
    // No free burn on the new profile: the paid row, its price once the store lists one.
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Burn Your Number"); }));
    EXPECT_EQ(burn->tableView()->numberOfRows(0), 1u);
    picture("burn-number");
}

// A free burn confirmed after the session is lost waits for it behind the progress overlay, up to
// ten seconds, and then says the app is connecting; nothing is burned.
TEST_F(MainTabsTest, AFreeBurnWithoutASessionWaitsBehindTheOverlayAndEndsInTheConnectingAlert) {
    // A profile with a free burn and without ads: the burn goes straight to its request.
    LocalProfile::Script freeBurn;
    freeBurn.attributes->set("brn-free", "true");
    freeBurn.attributes->set("hr", "false");
    freeBurn.attributes->set("hn", "false");
    service->addFeature(std::make_shared<LocalProfile>(freeBurn));
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    ASSERT_TRUE(driver().tap("Settings"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.row.1"); }));
    ASSERT_TRUE(driver().tap("settings.row.1")) << driver().lastError();
    std::shared_ptr<SettingsBurnNumberViewController> burn;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (burn = std::dynamic_pointer_cast<SettingsBurnNumberViewController>(visibleDetail())) != nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Free Number Burn"); })) << driver().dump();
    ASSERT_TRUE(driver().tap("Burn now")) << driver().lastError();
    std::shared_ptr<ui::AlertController> confirm;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (confirm = std::dynamic_pointer_cast<ui::AlertController>(presented())) != nullptr; }));
    EXPECT_EQ(confirm->alertTitle(), std::optional<std::string>("Burn number"));

    service.reset();
    ASSERT_TRUE(waitFor([&] { return !delegate->app().hub()->multiplexor()->logged(); }));
    ASSERT_TRUE(driver().tap("Burn now")) << driver().lastError();  // the alert's, in front
    confirm.reset();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("progress.overlay"); })) << driver().dump();
    rt.advanceBy(11s);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Vormelian is connecting"); })) << driver().dump();
    EXPECT_FALSE(driver().exists("progress.overlay"));
    EXPECT_FALSE(driver().exists("Burning your old number..."));
    EXPECT_FALSE(delegate->app().state().phoneNumberPreviouslyBurned());
    burn.reset();
}

// Burning the number as the user does, from the settings' burn screen: the app goes straight to
// the number choice, with no word of an expired number, whichever reaches it first: the
// service's answer to the burn, or the profile without the number (the service pushes that one
// first).
class NumberBurnOrderTest : public MainTabsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NumberBurnOrderTest, ABurntNumberLeadsStraightToTheNumberChoice) {
    const bool answerFirst = GetParam();
    // The profile feature pushes nothing at login (each account has its number from the service's
    // messaging side); the registration pushes the numberless profile through it.
    auto profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
    auto registration = std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile);
    service->addFeature(profile);
    service->addFeature(registration);
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    // A free burn on a profile without ads: the burn goes straight to its request.
    const auto current = delegate->app().hub()->account()->vCardInfo();
    ASSERT_TRUE(current && !current->phoneNumber().empty());
    ZRStanza::Attributes attributes = current->rawStanza()->attributes();
    attributes.set("brn-free", "true");
    attributes.set("hr", "false");
    attributes.set("hn", "false");
    profile->script.attributes = attributes;
    profile->push(*service->connection());
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().hub()->account()->vCardInfo()->hasFreeBurns(); }));
    // Answer first: the service keeps the numberless profile back until the app has the answer.
    LocalService::Connection* heldBack = nullptr;
    if (answerFirst) registration->script.signedIn = [&heldBack](LocalService::Connection& connection, const std::string&) { heldBack = &connection; };
    bool answered = false;
    auto burnNotice = phone.runtime->notificationCenter.addObserver(NumberBurnRequest::kDidBurnNotification, nullptr,
                                                                  [&answered](const platform::Notification&) { answered = true; });

    ASSERT_TRUE(driver().tap("Settings"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.row.1"); }));
    ASSERT_TRUE(driver().tap("settings.row.1")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Free Number Burn"); })) << driver().dump();
    ASSERT_TRUE(driver().tap("Burn now")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Burn number"); }));  // the confirmation
    ASSERT_TRUE(driver().tap("Burn now")) << driver().lastError();  // the alert's, in front

    const std::string expired = "Your phone number has expired due to inactivity";
    bool toldExpired = false;
    auto watch = [&] {
        toldExpired = toldExpired || driver().exists(expired);
        return toldExpired;
    };
    if (answerFirst) {
        ASSERT_TRUE(waitWhileTimePasses([&] { return watch() || (answered && heldBack); }));
        rt.advanceBy(2s);
        EXPECT_FALSE(watch());
        EXPECT_TRUE(driver().exists("Burning your old number..."));  // waiting for the new profile
        attributes.set("did", "");
        profile->script.attributes = attributes;
        profile->push(*heldBack);
    }
    auto choice = [&] {
        auto stack = std::dynamic_pointer_cast<RegistrationNavigationController>(delegate->shell().rootViewController());
        return stack && stack->viewControllers().size() == 1 &&
               std::dynamic_pointer_cast<RegistrationAcceptQvrnNumberViewController>(stack->topViewController()) != nullptr;
    };
    ASSERT_TRUE(waitWhileTimePasses([&] { return watch() || choice(); }));
    rt.advanceBy(2s);  // time for an alert queued behind the switch
    driver().settle();
    EXPECT_FALSE(watch()) << "the user was told the burnt number expired";
    EXPECT_TRUE(choice());
    EXPECT_TRUE(answered);
    EXPECT_EQ(delegate->flowManager().screenMode(), FlowManager::ScreenMode::registrationChooseNumber);
    EXPECT_TRUE(delegate->app().hub()->account()->vCardInfo()->phoneNumber().empty());
    EXPECT_FALSE(delegate->app().state().phoneNumberPreviouslyBurned());  // read once, by the switch
    EXPECT_TRUE(std::any_of(registration->requests.begin(), registration->requests.end(),
                            [](const auto& request) { return request->name() == "revoke-number"; }));
}

INSTANTIATE_TEST_SUITE_P(Orders, NumberBurnOrderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AnswerFirst" : "ProfileFirst"; });

// The settings list's "Invite Friends" row reaches the app's one sharing presenter through the
// flow manager: the service's referral link for the campaign, in a share sheet over the main
// screen whose mail names the signed-in profile. Sharing by mail and cancelling both close it;
// each showing asked the service for the link.
TEST_F(MainTabsTest, AnInvitationSharesTheServicesReferralLink) {
    auto referrals = std::make_shared<LocalReferrals>(ServiceNamespaces{});
    service->addFeature(referrals);
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    auto window = delegate->shell().mainWindow();
    auto top = [&]() -> std::shared_ptr<ui::ViewController> {
        auto screen = window->rootViewController();
        while (screen && screen->presentedViewController()) screen = screen->presentedViewController();
        return screen;
    };
    auto profile = delegate->app().hub()->account()->vCardInfo();
    ASSERT_TRUE(profile);
    const std::string mail = "Hey this is " + profile->firstName() + " " + profile->lastName() +
                             ". Join me at Vormelian https://links.vormelian.example/r/ann";
    ASSERT_TRUE(driver().tap("Settings"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
    for (bool share : {true, false}) {
        for (int page = 0; page < 6 && !driver().exists("settings.row.8"); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
        ASSERT_TRUE(driver().tap("settings.row.8")) << driver().lastError();
        std::shared_ptr<InviteShareSheet> sheet;
        ASSERT_TRUE(waitWhileTimePasses([&] { return (sheet = std::dynamic_pointer_cast<InviteShareSheet>(top())) != nullptr; }));
        EXPECT_NE(sheet->itemForActivityType(std::string(InviteActivityProvider::kMail)).find(mail), std::string::npos)
            << sheet->itemForActivityType(std::string(InviteActivityProvider::kMail));
        if (share) {
            picture("invite");
            sheet->userFinish(std::string(InviteActivityProvider::kMail), true);
        } else {
            // Each showing asked the service for the link.
            EXPECT_EQ(referrals->campaigns, (std::vector<std::string>{"InviteFriends", "InviteFriends"}));
            // A second request while the sheet is up asks for the link again and, as the presentation
            // queue does for a request of the same priority, takes the sheet's place; the first sheet
            // comes back once the second is done.
            delegate->flowManager().showInviteFriendsDialogFor(0, {0, 0, 10, 10}, nullptr, "Settings");
            std::shared_ptr<InviteShareSheet> second;
            ASSERT_TRUE(waitWhileTimePasses([&] {
                second = std::dynamic_pointer_cast<InviteShareSheet>(top());
                return second && second != sheet;
            }));
            EXPECT_EQ(referrals->campaigns.size(), 3u);
            second->userFinish(std::nullopt, false);
            ASSERT_TRUE(waitWhileTimePasses([&] { return top() == sheet; }));
            sheet->userFinish(std::nullopt, false);
        }
        ASSERT_TRUE(waitWhileTimePasses([&] { return !std::dynamic_pointer_cast<InviteShareSheet>(top()); })) << share;
    }
}

// The address book shared in part: the contacts list's own-number row offers the system's
// contact-access picker, and once it is done the list shows the contacts shared meanwhile.
TEST_F(MainTabsTest, TheOwnNumberRowWidensALimitedShareOfTheAddressBook) {
    ui::DeviceDescription device;
    device.systemVersion = 18;
    application = std::make_unique<ui::Application>(*phone.runtime, device);
    application->makeCurrent();
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact(AddressBook::Authorization::limited));
    ASSERT_TRUE(driver().tap("Contacts"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("contact.Ann Lee"); }));
    // The own-number row shows the signed-in number, and the button beside it.
    auto ownNumber = driver().find<SingleLabelCell>("myNumber");
    ASSERT_TRUE(ownNumber && ownNumber->labelName->text());
    EXPECT_EQ(*ownNumber->labelName->text(), "MY NUMBER: " + CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(numberOf(delegate->app()), true));
    ASSERT_TRUE(driver().exists("limitedContactAccess.button"));
    picture("contacts-limited-access");
    ASSERT_TRUE(driver().tap("limitedContactAccess.button")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("contactAccessPicker.done"); }));
    std::ofstream(phone.folder / "cards" / "bo.vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bo\r\nN:Ray;Bo;;;\r\nFN:Bo Ray\r\nTEL;TYPE=CELL:+12125550101\r\nEND:VCARD\r\n";
    ASSERT_TRUE(driver().tap("contactAccessPicker.done")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("contact.Bo Ray"); }));
    driver().settle();  // the picker's dismissal ends while the app is up
    EXPECT_FALSE(driver().exists("contactAccessPicker.done"));
    EXPECT_TRUE(driver().exists("contact.Ann Lee"));
}

// On a pad both columns show: the contacts tab puts its blank contact in the detail column, the
// other tabs put the app's placeholder back, and the dialler keeps the navigation bar.
TEST_F(MainTabsTest, OnAPadEachTabPutsItsPlaceholderInTheDetailColumn) {
    application = std::make_unique<ui::Application>(*phone.runtime, ui::DeviceDescription::pad());
    application->makeCurrent();
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    auto split = delegate->splitView();
    ASSERT_TRUE(split && split->svc());
    ASSERT_FALSE(split->svc()->isCollapsed());
    auto placeholder = [&] { return split->emptyDetailViewController(); };

    struct Step {
        const char* tab;
        bool blankContact;  // else the app's own placeholder
    };
    for (const Step& step : {Step{"Contacts", true}, Step{"Calls", false}, Step{"Contacts", true}, Step{"Keypad", false},
                             Step{"Contacts", true}, Step{"Messages", false}}) {
        ASSERT_TRUE(driver().tap(step.tab)) << step.tab << ": " << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return placeholder() != nullptr; })) << step.tab;
        EXPECT_EQ(std::dynamic_pointer_cast<BlankContactViewController>(placeholder()) != nullptr, step.blankContact) << step.tab;
        if (!step.blankContact) {
            EXPECT_EQ(placeholder()->title(), "Vormelian") << step.tab;
        }
        EXPECT_EQ(visibleDetail(), placeholder()) << step.tab;  // nothing chosen: the placeholder shows
    }

    picture("pad-messages");

    ASSERT_TRUE(driver().tap("Keypad"));
    auto* answers = dynamic_cast<MasterViewContentProtocol*>(content<KeypadViewController>().get());
    ASSERT_TRUE(answers);
    EXPECT_TRUE(answers->showNavigationBar());
    EXPECT_TRUE(answers->showNativeAd());
    EXPECT_FALSE(answers->showAlert());
    picture("pad-keypad");
}

// The conversation list of a pad with a one-to-one and two group conversations from the other
// account: a swipe and the row menu each ask, then delete the conversation on the phone and on the
// service and close it when it is open beside the list; without a session the delete ends in the
// connecting alert and keeps the conversation.
TEST_F(MainTabsTest, DeletingFromTheListAsksDeletesHereAndOnTheServiceAndClosesTheOpenConversation) {
    // A pad held sideways shows the list beside the open conversation.
    application = std::make_unique<ui::Application>(*phone.runtime, ui::DeviceDescription::pad());
    application->makeCurrent();
    application->rotateTo(ui::InterfaceOrientation::LandscapeLeft);
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    const std::string sender = numberOf(*senderApp);
    const std::string kFamily = "6B29FC40-CA47-4C1D-9A3F-8F1E2D3C4B51";
    const std::string kTeam = "6B29FC40-CA47-4C1D-9A3F-8F1E2D3C4B52";
    for (const auto& group : {kFamily, kTeam}) messaging->script.groups[group] = {numberOf(delegate->app()), sender, "+15550001003"};
    auto send = [&](const std::string& to, bool group, const std::string& text) {
        auto endpoint = senderApp->hub()->findOrCreateEndpointForString(to, nullptr, group);
        ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, text, nullptr));
    };
    send(kTeam, true, "Standup moved to 10");
    send(kFamily, true, "Dinner on Sunday?");
    send(numberOf(delegate->app()), false, "Lunch?");
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    std::shared_ptr<MessagesViewController> list;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        list = content<MessagesViewController>();
        return list && list->tableView()->numberOfRows(0) == 3;
    }));
    auto channels = [&] {
        std::vector<std::string> shown;
        for (std::size_t row = 0; row < list->tableView()->numberOfRows(0); ++row) {
            auto recent = list->recentDisplayForIndexPath({0, row});
            shown.push_back(recent ? recent->channelGuid() : "?");
        }
        return shown;
    };
    const std::string person = delegate->app().hub()->findOrCreateEndpointForString(sender)->normalizedString();
    const auto all = channels();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], person);  // newest first
    const std::string family = all[1], team = all[2];
    picture("pad-messages-person-and-groups");

    // Each delete asks first; the alert's buttons are the delete and the cancel.
    auto alert = [&] { return std::dynamic_pointer_cast<ui::AlertController>(presented()); };
    auto answerDelete = [&](const std::string& button) {
        std::shared_ptr<ui::AlertController> shown;
        ASSERT_TRUE(waitWhileTimePasses([&] { return (shown = alert()) != nullptr; }));
        EXPECT_EQ(shown->alertTitle(), std::optional<std::string>("Delete messages?"));
        ASSERT_TRUE(driver().tap(button)) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return alert() == nullptr; }));
    };
    auto deletesAsked = [&] {
        std::vector<std::string> asked;
        for (const auto& request : messaging->requests) {
            // The conversation's delete, not a delete of one message or of all.
            if (request.rfind("<sms-delete", 0) == 0 && request.rfind("<sms-delete-", 0) != 0) asked.push_back(request);
        }
        return asked;
    };
    auto stored = [&](const std::string& channel) {
        std::size_t n = 0;
        for (const auto& message : Message::messages(delegate->app().messaging()).value_or(std::vector<std::shared_ptr<Message>>{}))
            n += message->channelGuid() == channel;
        return n;
    };

    // The person's conversation open beside the list; a swipe on its row, cancelled, keeps it.
    ASSERT_TRUE(driver().tap("conversation." + person)) << driver().lastError();
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));
    EXPECT_EQ(chat->endpoint()->normalizedString(), person);
    auto swipeToDelete = [&](const std::string& row) {
        auto d = driver();
        ASSERT_TRUE(d.swipe("conversation." + row, ui::Driver::Direction::Left)) << d.lastError();
        ASSERT_TRUE(d.tapSwipeAction("")) << d.lastError();
    };
    ASSERT_NO_FATAL_FAILURE(swipeToDelete(person));
    ASSERT_NO_FATAL_FAILURE(answerDelete("Cancel"));
    rt.advanceBy(1s);
    EXPECT_EQ(channels(), all);
    EXPECT_EQ(visibleDetail(), chat);

    // Swiped and confirmed: gone from the phone and the service, the open conversation closed.
    ASSERT_NO_FATAL_FAILURE(swipeToDelete(person));
    ASSERT_NO_FATAL_FAILURE(answerDelete("Delete"));
    auto requests = [&] {
        std::string all;
        for (const auto& request : messaging->requests) all += request + "\n";
        return all;
    };
    ASSERT_TRUE(waitWhileTimePasses([&] { return channels().size() == 2 && deletesAsked().size() == 1; }))
        << channels().size() << " rows; asked:\n" << requests();
    EXPECT_EQ(channels(), (std::vector<std::string>{family, team}));
    EXPECT_EQ(stored(person), 0u);
    EXPECT_NE(deletesAsked()[0].find(">" + person + "<"), std::string::npos) << deletesAsked()[0];
    ASSERT_TRUE(waitWhileTimePasses([&] { return !std::dynamic_pointer_cast<ChatViewController>(visibleDetail()); }));
    auto split = delegate->splitView();
    ASSERT_TRUE(split);
    EXPECT_EQ(visibleDetail(), split->emptyDetailViewController());
    chat.reset();

    // The row menu's "Delete" of a group, confirmed: the group's conversation goes here and there.
    {
        auto d = driver();
        ASSERT_TRUE(d.openContextMenu("conversation." + family)) << d.lastError();
        ASSERT_TRUE(d.shownMenu());
        EXPECT_EQ(d.shownMenu()->actionTitles(), std::vector<std::string>{"Delete"});
        ASSERT_TRUE(d.chooseMenuItem("Delete")) << d.lastError();
    }
    ASSERT_NO_FATAL_FAILURE(answerDelete("Delete"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return channels().size() == 1 && deletesAsked().size() == 2; }))
        << channels().size() << " rows; asked:\n" << requests();
    EXPECT_EQ(channels(), std::vector<std::string>{team});
    EXPECT_EQ(stored(family), 0u);
    EXPECT_NE(deletesAsked()[1].find(">" + family + "<"), std::string::npos) << deletesAsked()[1];

    // Without a session: after the wait the connecting alert, and nothing deleted.
    service.reset();
    ASSERT_TRUE(waitFor([&] { return !delegate->app().hub()->multiplexor()->logged(); }));
    {
        auto d = driver();
        ASSERT_TRUE(d.openContextMenu("conversation." + team)) << d.lastError();
        ASSERT_TRUE(d.chooseMenuItem("Delete")) << d.lastError();
    }
    ASSERT_NO_FATAL_FAILURE(answerDelete("Delete"));
    // The overlay waits up to ten seconds for the session.
    EXPECT_TRUE(driver().exists("progress.overlay"));
    rt.advanceBy(11s);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Vormelian is connecting"); })) << driver().dump();
    EXPECT_FALSE(driver().exists("progress.overlay"));
    EXPECT_EQ(channels(), std::vector<std::string>{team});
    EXPECT_EQ(stored(team), 1u);
    EXPECT_EQ(deletesAsked().size(), 2u);
}

// The info button of a conversation with a person of the address book who does not use the
// service opens the person's information screen: the partner row, "Add to Favorites" (which
// stores the mark and flips) and "Invite to Vormelian" (the service's referral link in a share
// sheet); its detail button opens the contact card.
TEST_F(MainTabsTest, AConversationsInfoButtonOpensThePersonsInformationScreen) {
    auto referrals = std::make_shared<LocalReferrals>(ServiceNamespaces{});
    service->addFeature(referrals);
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    auto ann = [&] { return std::dynamic_pointer_cast<NMContact>(delegate->app().hub()->findOrCreateEndpointForString("+12125550100")->contact()); };
    ASSERT_TRUE(waitWhileTimePasses([&] { return ann() && ann()->isInContactBook(); }));
    auto endpoint = delegate->app().hub()->findOrCreateEndpointForString("+12125550100");
    delegate->flowManager().changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));

    ASSERT_TRUE(driver().tap("chat.info")) << driver().lastError();
    std::shared_ptr<MessageInfoViewController> info;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (info = std::dynamic_pointer_cast<MessageInfoViewController>(visibleDetail())) != nullptr; }));
    EXPECT_EQ(info->endpoint()->normalizedString(), endpoint->normalizedString());
    // Pushed over the conversation, the screen says what it is and leads back to it.
    EXPECT_EQ(labelText("navigation.title"), "Info");
    EXPECT_TRUE(driver().exists("navigation.back")) << driver().dump();
    using Action = MessageInfoTableDelegate::actionType;
    ASSERT_TRUE(info->tableDelegate());
    EXPECT_EQ(info->tableDelegate()->actions(), (std::vector<Action>{Action::favorite, Action::invite}));
    EXPECT_EQ(labelText("partner.name"), "Ann Lee");
    ASSERT_TRUE(driver().exists("Invite to Vormelian")) << driver().dump();

    // The favourite mark is stored with the contacts and the row says so.
    ASSERT_TRUE(driver().tap("Add to Favorites")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Remove from Favorites"); })) << driver().dump();
    EXPECT_TRUE(delegate->app().contacts()->getFavouriteFor(*ann()));
    EXPECT_FALSE(driver().find("partner.favorite")->isHidden());
    picture("chat-info");

    // The invitation goes through the flow manager to the service's referral link.
    ASSERT_TRUE(driver().tap("Invite to Vormelian")) << driver().lastError();
    std::shared_ptr<InviteShareSheet> sheet;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (sheet = std::dynamic_pointer_cast<InviteShareSheet>(presented())) != nullptr; }));
    EXPECT_NE(sheet->itemForActivityType(std::string("copy")).find("https://links.vormelian.example/r/ann"), std::string::npos)
        << sheet->itemForActivityType(std::string("copy"));
    sheet->userFinish(std::nullopt, false);  // closed without sharing
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    sheet.reset();

    // The partner row's detail button opens the contact card.
    ASSERT_TRUE(driver().tapAccessoryButton("partner.name")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ContactDetailsViewController>(visibleDetail()) != nullptr; }))
        << driver().dump();
    // Back from the card to the information screen, and from there to the conversation.
    ASSERT_TRUE(driver().tap("navigation.back")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return visibleDetail() == info; }));
    ASSERT_TRUE(driver().tap("navigation.back")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return visibleDetail() == chat; }));
}

// A group conversation's info button opens the group's information screen: the members the
// service names, the user last as "You" with the user's initials and no buttons; a member's
// message button opens that member's conversation on top of it.
TEST_F(MainTabsTest, AGroupConversationsInfoButtonListsTheMembersWithTheUserLast) {
    const std::string kTeam = "6B29FC40-CA47-4C1D-9A3F-8F1E2D3C4B53";
    auto groups = std::make_shared<LocalGroups>();
    service->addFeature(groups);
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    const std::string own = numberOf(delegate->app());
    const std::string sender = numberOf(*senderApp);
    messaging->script.groups[kTeam] = {own, sender, "+12125550100"};
    // Asked by the phone when the group's first message comes: the user first by priority.
    groups->script.groups[kTeam] = {LocalGroups::Member{own, false, "qvrn", "1"}, LocalGroups::Member{sender, false, "qvrn", "2"},
                                    LocalGroups::Member{"+12125550100", false, "external", "3"}};
    auto groupEndpoint = senderApp->hub()->findOrCreateEndpointForString(kTeam, nullptr, true);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *groupEndpoint, "Standup moved to 10", nullptr));
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    std::shared_ptr<MessagesViewController> list;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        list = content<MessagesViewController>();
        return list && list->tableView()->numberOfRows(0) == 1;
    }));
    const auto recent = list->recentDisplayForIndexPath({0, 0});
    ASSERT_TRUE(recent);
    // The message's banner slides in over the top of the list and the first row; a person waits
    // for it to go up before touching the row under it.
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().canTouch(driver().find("conversation." + recent->channelGuid())); }))
        << driver().lastError();
    ASSERT_TRUE(driver().tap("conversation." + recent->channelGuid())) << driver().lastError();
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));

    ASSERT_TRUE(driver().tap("chat.info")) << driver().lastError();
    std::shared_ptr<MessageGroupInfoViewController> info;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        info = std::dynamic_pointer_cast<MessageGroupInfoViewController>(visibleDetail());
        return info && info->members().size() == 3;
    })) << (info ? std::to_string(info->members().size()) + " members" : "shown: " + (visibleDetail() ? typeid(*visibleDetail()).name() + std::string(" ") + visibleDetail()->title() : std::string("none")));
    EXPECT_EQ(info->tableHeight(), 275);  // three members of 55 points and the 110-point header
    EXPECT_EQ(labelText("navigation.title"), "Group Info");
    EXPECT_TRUE(driver().exists("navigation.back")) << driver().dump();

    // The members in the service's order, the user moved last; the sender has no name here.
    struct Row {
        std::string member;
        std::optional<std::string> name;
        bool buttons;
    };
    auto normalized = [&](const std::string& number) { return delegate->app().hub()->findOrCreateEndpointForString(number)->normalizedString(); };
    const std::vector<Row> rows{{normalized(sender), std::nullopt, true}, {normalized("+12125550100"), "Ann Lee", true}, {normalized(own), "You", false}};
    auto cellAt = [&](std::size_t row) { return std::dynamic_pointer_cast<GroupChatInfoMemberTableViewCell>(info->tableView()->cellForRow({1, row})); };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto& expected = rows[row];
        auto cell = cellAt(row);
        ASSERT_TRUE(cell) << expected.member;
        EXPECT_EQ(cell->endpoint()->normalizedString(), expected.member);
        if (expected.name) {
            EXPECT_EQ(cell->lblName->text(), *expected.name);
        }
        EXPECT_EQ(!cell->btnMsg->isHidden(), expected.buttons) << expected.member;
        EXPECT_TRUE(cell->imgContact->image()) << expected.member;
    }
    picture("group-info");

    // The sender's message button opens the one-to-one conversation above the group's screens.
    auto stack = [&] {
        auto nav = visibleDetail() ? visibleDetail()->navigationController() : nullptr;
        return nav ? nav->viewControllers() : std::vector<std::shared_ptr<ui::ViewController>>{};
    };
    const std::size_t depth = stack().size();
    cellAt(0)->btnMsg->sendActions(ui::ControlEventTouchUpInside);
    std::shared_ptr<ChatViewController> person;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (person = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));
    EXPECT_EQ(person->endpoint()->normalizedString(), cellAt(0)->endpoint()->normalizedString());
    EXPECT_EQ(stack().size(), depth + 1);
}

// The texting settings' "Autocorrect" switch reaches the composer: switched off, the next
// conversation's composer asks the keyboard for no autocorrection (and its text tree says so);
// switched on again, the composer leaves it to the system.
TEST_F(MainTabsTest, TheAutocorrectSwitchReachesTheComposer) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "Lunch?", nullptr));
    struct Case {
        bool autocorrect;
        ui::TextAutocorrectionType composer;
        bool shown;  // the composer's line names its autocorrection
    };
    const Case cases[] = {
        {false, ui::TextAutocorrectionType::No, true},
        {true, ui::TextAutocorrectionType::Default, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autocorrect ? "switched on" : "switched off");
        ASSERT_TRUE(driver().tap("Settings"));
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
        for (int page = 0; page < 6 && !driver().exists("Texting"); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
        ASSERT_TRUE(driver().tap("Texting")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("texting.switch.0"); }));
        auto toggle = driver().find<ui::Switch>("texting.switch.0");
        ASSERT_TRUE(toggle);
        EXPECT_NE(toggle->isOn(), c.autocorrect);
        ASSERT_TRUE(driver().tap("texting.switch.0")) << driver().lastError();
        EXPECT_EQ(delegate->app().state().flag(VormelianState::Flag::disableAutocorrect), !c.autocorrect);
        // The text's in-app toast may lie over the bar for its time.
        rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));
        ASSERT_NO_FATAL_FAILURE(goBack());

        ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Lunch?"); })) << driver().dump();
        ASSERT_TRUE(driver().tap("Lunch?")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()) && driver().exists("composer"); }));
        auto composer = driver().find<ui::TextView>("composer");
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->autocorrectionType(), c.composer);
        const std::string tree = driver().dump(*composer);
        EXPECT_EQ(tree.find("autocorrection=no") != std::string::npos, c.shown) << tree;
        ASSERT_TRUE(driver().tap("composer")) << driver().lastError();  // the keyboard asks as the composer does
        ASSERT_TRUE(waitWhileTimePasses([&] { return application->keyboard().isShown(); }));
        EXPECT_EQ(application->keyboard().traits().autocorrectionType, c.composer);
        ASSERT_NO_FATAL_FAILURE(goBack());
    }
}

}  // namespace
}  // namespace qv
