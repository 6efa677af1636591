// The shell's pieces as the program wires them: the app launched through its delegate against
// the local service on loopback (real TLS and sockets, every wait bounded; timers on the virtual
// clock), signed in, so the normal root is up.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include "purchases/screens/SettingsCreditsViewController.h"
#include "purchases/screens/SettingsVormelianPlusViewController.h"
#include "settings/screens/SettingsSoundNotifViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "shell/MasterViewController.h"
#include "purchases/PurchaseHelper.h"
#include "tools/LocalProfile.h"
#include "tools/LocalPurchases.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/activity/CallActivityIntents.h"
#include "calls/activity/LiveActivityCenter.h"
#include "calls/screens/InCallViewController.h"
#include "calls/screens/PostCallActionsViewController.h"
#include "calls/screens/PostCallRatingViewController.h"
#include "foundation/views/StarRatingControl.h"
#include "foundation/views/SwipeToActionView.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "settings/screens/SettingsSoundNotifViewController.h"
#include "foundation/views/ModalDialogWithImageViewController.h"
#include "media/audio/SoundPlayer.h"
#include "foundation/views/ToasterView.h"
#include "media/audio/AudioManager.h"
#include "media/ice/CallNetworkThread.h"
#include "media/rtp/RTPAudioUnit.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPDtmfTones.h"
#include "media/rtp/RTPManager.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/AudioSession.h"
#include "messaging/attachments/AttachmentHelper.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/AppStore.h"
#include "platform/AtomicFile.h"
#include "platform/Keychain.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "session/PYXPurchaseStanzaHandler.h"
#include "session/XmppVCardInfo.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/LocalNotificationManager.h"
#include "shell/SplitViewControllerDelegate.h"
#include "messaging/screens/ChatMessageToasterView.h"
#include "shell/ToasterHelper.h"
#include "account/screens/PYXGDPRConsentRequestViewController.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "tools/LocalAttachmentStore.h"
#include "settings/Blacklist.h"
#include "tools/LocalBlockList.h"
#include "tools/LocalCalls.h"
#include "tools/LocalRelay.h"
#include "tools/LocalRoster.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalConsent.h"
#include "tools/LocalService.h"
#include "tools/LocalSupplemental.h"
#include "tools/testing/VoiceChecks.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class AppDelegateTest : public testing::LaunchedAppFixture {
protected:
    AppDelegateTest() : LaunchedAppFixture("app-delegate") {}

    void sendText(const std::string& text) {
        auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
        ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, text, nullptr));
    }
    void missACall(const std::string& id) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        history->boxOf(*service->connection()).calls.push_back({id, numberOf(*senderApp), false, true, false, true, 0, now.count(), std::nullopt});
        history->notifyCallLog(*service->connection());
    }
    std::vector<std::string> toastBodies() const {
        std::vector<std::string> bodies;
        for (const auto& view : delegate->shell().mainWindow()->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<ToasterView>(view)) bodies.push_back(toast->bodyLabel()->text().value_or(""));
        }
        return bodies;
    }

    // The sender's number typed on the phone's keypad and called: the in-call screen shows the
    // call's progress until the sender rings, then waits for the answer.
    void dialTheSenderFromTheKeypad() {
        ASSERT_TRUE(driver().tap("Keypad"));
        const std::string number = numberOf(*senderApp);
        ASSERT_FALSE(number.empty());
        for (char digit : number) {
            const std::string key = std::string("keypad.key.") + (digit == '+' ? '0' : digit);
            ASSERT_TRUE(digit == '+' ? driver().longPress(key) : driver().tap(key)) << key << ": " << driver().lastError();
        }
        ASSERT_TRUE(driver().tap("keypad.call")) << driver().lastError();

        ASSERT_TRUE(waitWhileTimePasses([&] {
            auto screen = inCallScreen();
            if (!screen || screen->screenMode() != 2) return false;
            auto handler = senderApp->calls().engine().callStanzaHandler();
            const bool ringing = handler && !handler->allCalls().empty() && handler->allCalls().front()->state() == RTPCallState::incoming;
            return ringing && labelText("call.time") == "Waiting for Answer";
        })) << ::testing::PrintToString(inCallScreen() ? inCallScreen()->shownStatuses() : std::vector<std::string>{});
        // Every status the screen showed since the call began, in order: the network is probed,
        // the call routed, then the other side rings.
        EXPECT_EQ(inCallScreen()->shownStatuses(),
                  (std::vector<std::string>{"Detecting Network Configuration", "Routing Call...", "Waiting for Answer"}));
    }

    // What the phone's sound output was asked to play (the app's audio session records it).
    platform::AudioSession& phoneSpeaker() { return delegate->app().calls().audioSession(); }
    // How many players play `sound` on the phone now.
    long playing(const std::string& sound) {
        const auto sounds = phoneSpeaker().soundsPlaying();
        return std::count(sounds.begin(), sounds.end(), sound);
    }
    // What happened to `sound` on the phone since the `from`-th entry of its record: "start -1"
    // (looping), "start 0" (once), "pause", "stop" or "end".
    std::vector<std::string> soundEvents(const std::string& sound, std::size_t from = 0) {
        using Event = platform::AudioSession::Playback::Event;
        std::vector<std::string> events;
        const auto playbacks = phoneSpeaker().playbacks();
        for (std::size_t i = from; i < playbacks.size(); ++i) {
            const auto& p = playbacks[i];
            if (p.sound != sound) continue;
            switch (p.event) {
                case Event::start: events.push_back("start " + std::to_string(p.loops)); break;
                case Event::pause: events.push_back("pause"); break;
                case Event::stop: events.push_back("stop"); break;
                case Event::end: events.push_back("end"); break;
            }
        }
        return events;
    }
    // The sender's call with the phone that rings now.
    std::shared_ptr<RTPCall> senderRinging() {
        auto handler = senderApp->calls().engine().callStanzaHandler();
        if (!handler) return nullptr;
        for (const auto& call : handler->allCalls()) {
            if (call->state() == RTPCallState::incoming) return call;
        }
        return nullptr;
    }

    // The screen presented over the phone's root, as the call screens are.
    std::shared_ptr<InCallViewController> inCallScreen() const {
        auto root = delegate->shell().rootViewController();
        return root ? std::dynamic_pointer_cast<InCallViewController>(root->presentedViewController()) : nullptr;
    }

    // What the sender's speaker played so far in its call, at 8000 Hz; empty without voice.
    std::vector<int16_t> senderSpeaker() {
        auto unit = senderApp->calls().voice().audioUnit();
        auto device = unit ? dynamic_cast<platform::FileAudioDevice*>(unit->rawAudioUnit()) : nullptr;
        if (!device || device->periodFrames() == 0) return {};
        return platform::Resampler::convert(device->renderedSamples(), device->periodFrames() * 50, 8000);
    }

};

TEST_F(AppDelegateTest, ThePasscodeIsKeptInTheKeychainNotInTheSharedSuite) {
    launchPhone();
    delegate->app().state().setPinCode("2468");
    const platform::Keychain keychain(phone.folder / "private" / "Keychain");
    EXPECT_EQ(keychain.stringForAccount("pn.pn.cd"), "2468");
    EXPECT_FALSE(delegate->app().container().appUserDefaults().objectForKey("pn.pn.cd"));

    // The next launch reads it back.
    delegate.reset();
    launchPhone();
    EXPECT_EQ(delegate->app().state().pinCode(), "2468");
}

TEST_F(AppDelegateTest, TheNormalRootIsTheSplitViewWhoseDetailColumnScreensOpenIn) {
    signInToMainScreen();
    auto svc = std::dynamic_pointer_cast<ui::SplitViewController>(delegate->shell().rootViewController());
    ASSERT_TRUE(svc);
    ASSERT_TRUE(delegate->splitView());
    EXPECT_EQ(delegate->splitView()->svc(), svc);
    // A phone-sized window: one column, the main screen; the detail's placeholder waits aside.
    ASSERT_TRUE(svc->isCollapsed());
    ASSERT_TRUE(visibleDetail());
    ASSERT_TRUE(std::dynamic_pointer_cast<MasterViewController>(visibleDetail()));
    EXPECT_EQ(visibleDetail()->title(), "Calls");  // the first tab, while none is stored
    ASSERT_TRUE(delegate->splitView()->emptyDetailViewController());
    EXPECT_EQ(delegate->splitView()->emptyDetailViewController()->title(), "Vormelian");
    // The main screen holds the banner place, so the banner coordinator has a holder to fill and
    // does not keep polling for one every 100 ms.
    const auto banners = delegate->app().ads()->viewManager();
    ASSERT_TRUE(banners->bannerHolderVC());
    EXPECT_EQ(banners->bannerHolderVC()->selfAsVC(), visibleDetail());
    rt.advanceBy(1s);
    if (const auto& coordinator = banners->coordinator(); coordinator && coordinator->running()) {
        EXPECT_NE(coordinator->updateInterval(), std::optional<double>(0.1));
    }

    // Out of credits: "Buy credits" opens the credits screen above the main screen.
    phone.center->post(FlowManager::kNoCreditsNotification,
                   std::make_shared<NoCreditsPayload>(NoCreditsPayload{"Out of credits", "Calling Ann needs credits."}));
    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] {
        alert = std::dynamic_pointer_cast<ui::AlertController>(svc->presentedViewController());
        return alert != nullptr;
    }));
    ASSERT_TRUE(alert->userTapAction("Buy credits"));
    rt.advanceBy(1s);  // the alert leaves (animated) before its action runs
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<SettingsCreditsViewController>(visibleDetail()) != nullptr; }));
    EXPECT_TRUE(phone.logged("the detail shows \"Credits\""));
}

TEST_F(AppDelegateTest, TheSettingsTabShowsTheBalanceTheServicePushes) {
    LocalPurchases::Script purchases;
    purchases.balance = 7.5;
    auto local = std::make_shared<LocalPurchases>(purchases);
    service->addFeature(local);
    signInToMainScreen();
    auto main = std::dynamic_pointer_cast<MasterViewController>(visibleDetail());
    ASSERT_TRUE(main);
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    main->selectTab(MasterViewController::kSettingsTab);
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(main->contentViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(main->title(), "Settings");
    EXPECT_EQ(delegate->app().state().currentTab(), MasterViewController::kSettingsTab);
    ASSERT_TRUE(waitFor([&] { return settings->creditsBalance().has_value(); }));
    EXPECT_GE(local->requests, 1);
    EXPECT_EQ(settings->creditsBalance()->balancePaidFormatted(), "7.50");
    EXPECT_TRUE(driver().exists("7.50")) << driver().dump();

    // The card above the list shows the profile the service pushed, with the user's initials.
    auto header = std::dynamic_pointer_cast<SettingsAboutMeCellHeader>(settings->tableView()->headerView(0));
    ASSERT_TRUE(header);
    const std::string number = numberOf(delegate->app());
    const auto& profiles = messaging->script.profiles;
    const auto pushed = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) { return p.phone == number; });
    ASSERT_NE(pushed, profiles.end()) << number;
    // The service gives every account the last name "Local".
    const std::string name = pushed->firstName + " Local";
    ASSERT_TRUE(waitFor([&] { return header->nameLabel->text() == name; })) << header->nameLabel->text().value_or("(none)");
    // The number in display form: the service's numbers are North American, shown nationally.
    ASSERT_EQ(number.size(), 12u) << number;
    ASSERT_EQ(number.substr(0, 2), "+1") << number;
    EXPECT_EQ(header->phoneNumberLabel->text(), "(" + number.substr(2, 3) + ") " + number.substr(5, 3) + "-" + number.substr(8));
    ASSERT_TRUE(header->imgView->image());
    EXPECT_NE(header->imgView->image()->name(), SettingsAboutMeCellHeader::kDefaultPictureName);
    driver().settle();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-settings-signed-in");
}

// Restoring from the settings list asks the service about the subscription on sale with the
// device's receipt, and tells the user each verdict in its own words.
TEST_F(AppDelegateTest, RestoringFromTheSettingsListReportsTheServicesVerdicts) {
    const std::string plus = "com.vormelian.plus.monthly";
    LocalPurchases::Script purchases;
    purchases.priceList = {{plus, "Vormelian Plus", "9.99", "calls-plus", 1, true}};
    auto local = std::make_shared<LocalPurchases>(purchases);
    service->addFeature(local);
    signInToMainScreen();
    auto& store = delegate->appStore();
    store.setProducts({{plus, "Vormelian Plus", 9.99, "en_US"}});
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    auto main = std::dynamic_pointer_cast<MasterViewController>(visibleDetail());
    ASSERT_TRUE(main);
    ASSERT_TRUE(driver().tap("Settings")) << driver().lastError();
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(main->contentViewController());
    ASSERT_TRUE(settings);
    // The price list brings the Plus row.
    ASSERT_TRUE(waitFor([&] {
        if (store.pendingProductRequests() > 0) store.answerProductRequests();
        return settings->tableSections()[1].size() == 2;
    }));

    auto receipt = [&](const std::string& lines) { ASSERT_TRUE(platform::AtomicFile::write(store.receiptPath(), Bytes(lines.begin(), lines.end()))); };
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* message;
    };
    const Case cases[] = {
        {"no receipt", [&] { std::filesystem::remove(store.receiptPath()); }, "No subscriptions to restore."},
        {"nothing to restore", [&] { receipt("900 com.vormelian.credits.5\n"); }, "No subscriptions to restore."},
        {"the service cannot check",
         [&] {
             receipt("901 " + plus + "\n");
             local->script.refuse = true;
         },
         "Purchases are closed"},  // the service's own words
        {"held by this account",
         [&] {
             local->script.refuse = false;
             local->script.heldByAccount.insert(plus);
         },
         "Your subscriptions are already active on this account."},
        {"bought under another account", [&] { local->script.heldByAccount.clear(); },
         "Vormelian has detected you have at least one active subscription associated with another Vormelian account. It has been "
         "transferred to this Vormelian account."},
    };
    const std::string row = "settings.row." + std::to_string(SettingsViewController::Row::restoreSubscriptions);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        for (int page = 0; page < 4 && !driver().exists(row); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
        ASSERT_TRUE(driver().tap(row)) << driver().lastError();
        std::shared_ptr<ui::AlertController> alert;
        ASSERT_TRUE(waitFor([&] {
            alert = std::dynamic_pointer_cast<ui::AlertController>(presented());
            return alert && alert->alertTitle() == "Restore Subscriptions";
        }));
        EXPECT_EQ(alert->message(), c.message);
        ASSERT_FALSE(alert->actions().empty());
        ASSERT_TRUE(alert->userTapAction(alert->actions().front().title));
        rt.advanceBy(1s);  // the alert leaves
        ASSERT_TRUE(waitFor([&] { return presented() == nullptr; }));
    }
    // The service moved the subscription to this account.
    EXPECT_EQ(local->script.heldByAccount.count(plus), 1U);
}

// The service's consent request in the normal screens brings up the consent dialog; accepting it
// sends the consent.
TEST_F(AppDelegateTest, AConsentRequestOfTheServiceShowsTheConsentDialogWhichSendsTheConsent) {
    auto consent = std::make_shared<LocalConsent>();
    service->addFeature(consent);
    signInToMainScreen();
    ASSERT_EQ(delegate->flowManager().screenMode(), FlowManager::ScreenMode::normal);
    EXPECT_FALSE(driver().exists("consent.accept"));
    consent->ask(*service->connection());
    ASSERT_TRUE(waitFor([&] { return driver().exists("consent.accept"); }));
    driver().settle();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-consent-dialog");
    // The accept button waits for the switch.
    driver().tap("consent.accept");
    rt.advanceBy(1s);
    EXPECT_EQ(consent->consents, 0);
    ASSERT_TRUE(driver().tap("consent.switch"));
    ASSERT_TRUE(driver().tap("consent.accept"));
    ASSERT_TRUE(waitFor([&] { return consent->consents == 1; }));
    rt.advanceBy(1s);  // the dialog leaves, animated
    driver().settle();
    EXPECT_FALSE(driver().exists("consent.accept"));
}

// The flow manager's conversation route opens the conversation screen in the detail column, and
// reuses it for the same person: an immediate send goes out through it to the other account.
TEST_F(AppDelegateTest, TheConversationRouteOpensTheConversationAndSendsThroughIt) {
    signInToMainScreen();
    sendText("are you there?");
    auto sender = delegate->app().hub()->findOrCreateEndpointForString(numberOf(*senderApp), nullptr, false);
    ASSERT_TRUE(sender);
    delegate->flowManager().changeDetailToChatForEndpoint(sender, std::nullopt, false, false, false);
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitFor([&] {
        chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail());
        return chat != nullptr;
    }));
    EXPECT_EQ(chat->endpoint()->normalizedString(), sender->normalizedString());
    ASSERT_TRUE(waitFor([&] { return !chat->chatBubblesTableView()->visibleCells().empty(); }));

    delegate->flowManager().changeDetailToChatForEndpoint(sender, "on my way", false, false, true);
    EXPECT_EQ(visibleDetail(), chat);  // the open conversation, not a second one
    ASSERT_TRUE(waitFor([&] {
        auto received = Message::messages(senderApp->messaging());
        if (!received) return false;
        for (const auto& message : *received) {
            if (message->bodyText() == "on my way" && message->type() == MessageType::IN) return true;
        }
        return false;
    }));
}

// The conversation route reuses the conversation on screen only when it is with the same person;
// another person, a conversation closed meanwhile, or a new conversation get a screen of their own.
TEST_F(AppDelegateTest, TheConversationRouteReusesOnlyTheOpenConversationWithTheSamePerson) {
    signInToMainScreen();
    auto hub = delegate->app().hub();
    auto sender = hub->findOrCreateEndpointForString(numberOf(*senderApp), nullptr, false);
    auto stranger = hub->findOrCreateEndpointForString("+12125550177", nullptr, false);
    ASSERT_TRUE(sender && stranger);
    auto& flow = delegate->flowManager();
    auto shownChat = [&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()); };
    auto closeConversations = [&] {
        auto chat = shownChat();
        if (auto stack = chat ? chat->navigationController() : nullptr) stack->popToRootViewController(false);
        rt.advanceBy(1s);
    };
    struct Case {
        const char* what;
        std::shared_ptr<ZREndpointProtocol> second;  // none: a new conversation
        bool closedBetween;
        bool reused;
    };
    const Case cases[] = {
        {"the same person, still on screen", sender, false, true},
        {"another person", stranger, false, false},
        {"the same person after the conversation closed", sender, true, false},
        {"a new conversation", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flow.changeDetailToChatForEndpoint(sender, std::nullopt, false, false, false);
        std::shared_ptr<ChatViewController> first;
        ASSERT_TRUE(waitFor([&] {
            first = shownChat();
            return first && first->endpoint() && first->endpoint()->normalizedString() == sender->normalizedString() &&
                   first->view()->window();
        }));
        if (c.closedBetween) closeConversations();

        flow.changeDetailToChatForEndpoint(c.second, "see you", false, false, false);
        rt.advanceBy(1s);  // a screen pushed has arrived by now
        std::shared_ptr<ChatViewController> second;
        ASSERT_TRUE(waitFor([&] {
            second = shownChat();
            return second && (c.reused || second != first);
        }));
        EXPECT_EQ(second == first, c.reused);
        if (c.second) {
            EXPECT_EQ(second->endpoint()->normalizedString(), c.second->normalizedString());
        } else {
            EXPECT_FALSE(second->endpoint());
        }
        first.reset();
        second.reset();
        closeConversations();
    }
}

TEST_F(AppDelegateTest, CreditsBoughtOnTheCreditsScreenShowTheBalanceTheServicePushes) {
    LocalPurchases::Script purchases;
    purchases.balance = 2;
    purchases.priceList = {{"com.vormelian.credits.5", "500 Credits", "4.99", "credits", 1, true}};
    purchases.creditsPerProduct = {{"com.vormelian.credits.5", 5}};
    auto local = std::make_shared<LocalPurchases>(purchases);
    service->addFeature(local);
    signInToMainScreen();
    auto& store = delegate->appStore();
    store.setProducts({{"com.vormelian.credits.5", "500 Credits", 4.99, "en_US"}});
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));

    // Out of credits: "Buy credits" opens the credits screen.
    phone.center->post(FlowManager::kNoCreditsNotification,
                       std::make_shared<NoCreditsPayload>(NoCreditsPayload{"Out of credits", "Calling Ann needs credits."}));
    auto svc = std::dynamic_pointer_cast<ui::SplitViewController>(delegate->shell().rootViewController());
    ASSERT_TRUE(svc);
    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] {
        alert = std::dynamic_pointer_cast<ui::AlertController>(svc->presentedViewController());
        return alert != nullptr;
    }));
    ASSERT_TRUE(alert->userTapAction("Buy credits"));
    rt.advanceBy(1s);
    std::shared_ptr<SettingsCreditsViewController> screen;
    ASSERT_TRUE(waitFor([&] {
        screen = std::dynamic_pointer_cast<SettingsCreditsViewController>(visibleDetail());
        if (store.pendingProductRequests() > 0) store.answerProductRequests();
        return screen && !screen->purchaseItems().empty() && screen->creditsBalance().has_value();
    }));
    EXPECT_EQ(screen->creditsBalance()->balancePaidFormatted(), "2.00");

    auto cell = std::dynamic_pointer_cast<SettingsBuyCreditsCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_FALSE(cell->subscribeButton->isHidden());
    cell->subscribeButton->sendActions(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(waitFor([&] { return !store.transactions().empty(); }));
    store.update(store.transactions().back().transactionIdentifier, platform::StoreTransactionState::purchased);
    ASSERT_TRUE(waitFor([&] { return screen->creditsBalance() && screen->creditsBalance()->balancePaidFormatted() == "7.00"; }));
    // The store's transaction is finished once the service has taken it.
    ASSERT_TRUE(waitFor([&] { return store.transactions().empty(); }));
    EXPECT_EQ(store.finishedTransactions().size(), 1U);
    EXPECT_EQ(local->takenTransactions.size(), 1U);
}

TEST_F(AppDelegateTest, ACreditsPurchaseTheServiceDidNotTakeIsResubmittedOnRetry) {
    LocalPurchases::Script purchases;
    purchases.balance = 2;
    purchases.priceList = {{"com.vormelian.credits.5", "500 Credits", "4.99", "credits", 1, true}};
    purchases.creditsPerProduct = {{"com.vormelian.credits.5", 5}};
    auto local = std::make_shared<LocalPurchases>(purchases);
    service->addFeature(local);
    signInToMainScreen();
    auto& store = delegate->appStore();
    store.setProducts({{"com.vormelian.credits.5", "500 Credits", 4.99, "en_US"}});
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    phone.center->post(FlowManager::kNoCreditsNotification,
                       std::make_shared<NoCreditsPayload>(NoCreditsPayload{"Out of credits", "Calling Ann needs credits."}));
    auto svc = std::dynamic_pointer_cast<ui::SplitViewController>(delegate->shell().rootViewController());
    ASSERT_TRUE(svc);
    auto shownAlert = [&]() { return std::dynamic_pointer_cast<ui::AlertController>(svc->presentedViewController()); };
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    ASSERT_TRUE(shownAlert()->userTapAction("Buy credits"));
    rt.advanceBy(1s);
    std::shared_ptr<SettingsCreditsViewController> screen;
    ASSERT_TRUE(waitFor([&] {
        screen = std::dynamic_pointer_cast<SettingsCreditsViewController>(visibleDetail());
        if (store.pendingProductRequests() > 0) store.answerProductRequests();
        return screen && !screen->purchaseItems().empty() && screen->creditsBalance().has_value();
    }));

    // The service is down for purchases: the submission and its resubmission both fail.
    local->script.refuse = true;
    auto cell = std::dynamic_pointer_cast<SettingsBuyCreditsCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    cell->subscribeButton->sendActions(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(waitFor([&] { return !store.transactions().empty(); }));
    store.update(store.transactions().back().transactionIdentifier, platform::StoreTransactionState::purchased);
    ASSERT_TRUE(waitFor([&] { return shownAlert() && shownAlert()->message() ==
                                                         "There was an issue making this purchase. Please retry again or contact Vormelian support."; }));
    EXPECT_GE(local->requests, 4);  // balance, price list, submission, resubmission
    EXPECT_EQ(store.transactions().size(), 1U);  // kept for the next try

    // Back up: Retry submits it once more, and the service takes it.
    local->script.refuse = false;
    ASSERT_TRUE(shownAlert()->userTapAction("Retry"));
    rt.advanceBy(1s);
    ASSERT_TRUE(waitFor([&] { return store.transactions().empty(); }));
    ASSERT_TRUE(waitFor([&] { return screen->creditsBalance() && screen->creditsBalance()->balancePaidFormatted() == "7.00"; }));
    const auto events = analytics.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) { return event.name == "iap_restored_consumable_after_failure"; }));
}

TEST_F(AppDelegateTest, APaidPlanBoughtOnItsScreenRestartsTheSessionAndThePushedProfileRedrawsIt) {
    const std::string plan = "com.vormelian.plus.1";
    LocalPurchases::Script purchases;
    purchases.priceList = {{plan, "Vormelian Plus", "9.99", "calls-plus", 1, true, "/month"}};
    auto local = std::make_shared<LocalPurchases>(purchases);
    service->addFeature(local);
    // The phone's own profile (it logs in first), with the plan's entry still purchasable; the
    // service marks it bought once it holds the purchase.
    LocalProfile::Script profileScript;
    profileScript.attributes = ZRStanza::Attributes{
        {"did", "+15550001001"}, {"qvrnguid", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E101"}, {"fn", "Ada"}, {"ln", "Local"}};
    profileScript.subscriptions = {{plan, "calls-plus", true}};
    profileScript.purchases = local;
    auto profile = std::make_shared<LocalProfile>(profileScript);
    service->addFeature(profile);
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    auto& store = delegate->appStore();
    store.setProducts({{plan, "Vormelian Plus", 9.99, "en_US"}});

    auto main = mainScreen();
    ASSERT_TRUE(main);
    main->selectTab(MasterViewController::kSettingsTab);
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(main->contentViewController());
    ASSERT_TRUE(settings);
    settings->changeDetailToControllerID(std::string(SettingsVormelianPlusViewController::kStoryboardIdentifier));
    std::shared_ptr<SettingsVormelianPlusViewController> screen;
    // The plan's row as the screen last drew it.
    auto row = [&] {
        return screen ? std::dynamic_pointer_cast<SettingsQvrnPlusSubscriptionCell>(screen->tableView()->cellForRow({0, 0})) : nullptr;
    };
    ASSERT_TRUE(waitWhileTimePasses([&] {
        screen = std::dynamic_pointer_cast<SettingsVormelianPlusViewController>(visibleDetail());
        if (store.pendingProductRequests() > 0) store.answerProductRequests();
        return row() && !row()->subscribeButton->isHidden();
    }));
    EXPECT_EQ(row()->subscribeButton->title(ui::ControlStateNormal).value_or(""), "$9.99/month");
    EXPECT_TRUE(row()->descriptionSubtitleLabel->isHidden());
    EXPECT_EQ(labelText("plan.title"), "Vormelian Plus");
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-paid-plan-offered");
    const int pushesBefore = profile->pushes;

    ASSERT_TRUE(driver().tap("purchase.subscribe")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !store.transactions().empty(); }));
    store.update(store.transactions().back().transactionIdentifier, platform::StoreTransactionState::purchased);
    ASSERT_TRUE(waitWhileTimePasses([&] { return local->script.heldByAccount.count(plan) > 0; }));
    // The session starts again; the profile pushed at its login shows the plan as held, and the
    // screen draws what it says.
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return profile->pushes > pushesBefore && row() && !row()->descriptionSubtitleLabel->isHidden();
    }));
    EXPECT_EQ(row()->descriptionSubtitleLabel->text().value_or(""), "You're receiving");
    EXPECT_TRUE(row()->subscribeButton->isHidden());  // bought outside this store: nothing to manage here
    EXPECT_TRUE(phone.logged("disconnected: the connection was stopped"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return store.transactions().empty(); }));
    EXPECT_EQ(local->takenTransactions.size(), 1U);
    EXPECT_EQ(visibleDetail(), screen);
    // The overlay shown while the session came back goes once it is signed in.
    ASSERT_TRUE(waitWhileTimePasses([&] { return !driver().exists("progress.overlay"); }));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-paid-plan-held");
    // The screen's last transitions end while the app's runtime is still there.
    screen.reset();
    rt.advanceBy(1s);
}

TEST_F(AppDelegateTest, WritesEachScreenAsItAppearsIntoTheScreensFolder) {
    const auto folder = phone.folder / "screens";
    phoneOptions.screens = folder;
    signInToMainScreen();
    // The screens written so far, in order: each a picture beside its text tree, each logged.
    auto written = [&] {
        std::vector<std::filesystem::path> pictures;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".png") pictures.push_back(entry.path());
        }
        std::sort(pictures.begin(), pictures.end());
        return pictures;
    };
    ASSERT_TRUE(waitFor([&] { return !written().empty(); }));
    for (const auto& picture : written()) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(picture).replace_extension(".txt"))) << picture;
        EXPECT_TRUE(phone.logged("screen " + picture.string())) << picture;
    }
    EXPECT_EQ(written().front().filename().string().substr(0, 4), "001-");

    // An alert presented over the normal screens is the next screen written.
    const std::size_t before = written().size();
    phone.center->post(FlowManager::kNoCreditsNotification,
                       std::make_shared<NoCreditsPayload>(NoCreditsPayload{"Out of credits", "Calling Ann needs credits."}));
    auto root = delegate->shell().rootViewController();
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() != nullptr; }));
    rt.advanceBy(1s);  // the alert's presentation ends
    ASSERT_TRUE(waitFor([&] { return written().size() > before; }));
    const auto tree = platform::AtomicFile::read(std::filesystem::path(written().back()).replace_extension(".txt"), 1 << 20);
    ASSERT_TRUE(tree);
    EXPECT_NE(std::string(tree->begin(), tree->end()).find("Out of credits"), std::string::npos);
}

TEST_F(AppDelegateTest, InFrontTheAppShowsToastsAndAwayNotificationsWithTheUnknownSendersPicture) {
    signInToMainScreen();
    ASSERT_EQ(application->applicationState(), ui::Application::State::Active);

    // In front: a toast for the text and one for the missed call, and no notifications.
    // A text is told of once the store holds it: with the store's coalesced save, on the phone's clock.
    sendText("Lunch?");
    ASSERT_TRUE(waitWhileTimePasses([&] { return !toastBodies().empty(); }));
    EXPECT_EQ(toastBodies(), std::vector<std::string>{"Lunch?"});
    missACall("call-1");
    ASSERT_TRUE(waitFor([&] { return toastBodies().size() == 2; }));
    EXPECT_EQ(toastBodies().back(), "Missed call");
    EXPECT_FALSE(delegate->notificationCenter().deliveredNotification(LocalNotificationManager::kMessageRequest));
    EXPECT_FALSE(delegate->notificationCenter().deliveredNotification(LocalNotificationManager::kMissedCallRequest));

    // Away: the notification, its sender (no contact here) drawn as the "#" picture.
    application->setApplicationState(ui::Application::State::Inactive);
    delegate->notificationCenter().setSupportsCommunicationNotifications(true);
    sendText("Running late");
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return delegate->notificationCenter().deliveredNotification(LocalNotificationManager::kMessageRequest) != nullptr;
    }));
    const auto& content = delegate->notificationCenter().deliveredNotification(LocalNotificationManager::kMessageRequest)->content;
    EXPECT_EQ(content.body, "Running late");
    ASSERT_TRUE(content.communication);
    ASSERT_TRUE(content.communication->sender.image);
    EXPECT_GT(content.communication->sender.image->width(), 0u);
    EXPECT_EQ(toastBodies().size(), 2u);
}

TEST_F(AppDelegateTest, ATextInFrontShowsTheSendersMessageToastWhichOpensTheConversation) {
    signInToMainScreen();
    sendText("Coffee at 4?");
    std::shared_ptr<ChatMessageToasterView> toast;
    // Shown once the store holds the text: with its coalesced save, on the phone's clock.
    ASSERT_TRUE(waitWhileTimePasses([&] {
        for (const auto& view : delegate->shell().mainWindow()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<ChatMessageToasterView>(view)) toast = found;
        }
        return toast != nullptr;
    }));
    // The sender is no contact of the phone's: named by the number the service gave it.
    auto sender = delegate->app().hub()->findOrCreateEndpointForString(numberOf(*senderApp), nullptr, false);
    ASSERT_TRUE(sender && sender->contact());
    EXPECT_EQ(toast->titleLabel()->text(), sender->contact()->name());
    EXPECT_NE(toast->titleLabel()->text().value_or("").find(numberOf(*senderApp).substr(numberOf(*senderApp).size() - 4)), std::string::npos);
    EXPECT_EQ(toast->bodyLabel()->text(), "Coffee at 4?");
    EXPECT_EQ(toast->message()->bodyText(), "Coffee at 4?");

    toast->handleTap();
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail());
        return chat != nullptr;
    }));
    EXPECT_EQ(chat->endpoint()->normalizedString(), sender->normalizedString());
}

// The toast's gear opens the sound and notification settings, unless they are what the detail
// already shows: then it only dismisses the toast.
TEST_F(AppDelegateTest, AToastsGearOpensTheSoundSettingsUnlessTheyAreShown) {
    signInToMainScreen();
    auto toastSaying = [&](const std::string& body) {
        std::shared_ptr<ChatMessageToasterView> toast;
        // Shown once the store holds the text: with its coalesced save, on the phone's clock.
        EXPECT_TRUE(waitWhileTimePasses([&] {
            for (const auto& view : delegate->shell().mainWindow()->subviews()) {
                auto found = std::dynamic_pointer_cast<ChatMessageToasterView>(view);
                if (found && found->bodyLabel()->text() == body) toast = found;
            }
            return toast != nullptr;
        }));
        return toast;
    };
    sendText("Coffee at 4?");
    auto toast = toastSaying("Coffee at 4?");
    ASSERT_TRUE(toast);
    toast->handleGearTap();
    std::shared_ptr<SettingsSoundNotifViewController> sounds;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        sounds = std::dynamic_pointer_cast<SettingsSoundNotifViewController>(visibleDetail());
        return sounds != nullptr;
    }));
    auto stack = sounds->navigationController();
    ASSERT_TRUE(stack);
    const std::size_t depth = stack->viewControllers().size();

    sendText("Still on?");
    toast = toastSaying("Still on?");
    ASSERT_TRUE(toast);
    toast->handleGearTap();
    rt.advanceBy(1s);
    EXPECT_EQ(visibleDetail(), sounds);
    EXPECT_EQ(stack->viewControllers().size(), depth) << "no second settings screen";
    EXPECT_FALSE(toast->superview()) << "the tap still dismisses the toast";
}

TEST_F(AppDelegateTest, APictureInFrontFillsItsToastsThumbnailOnceDownloaded) {
    storePictures();
    signInToMainScreen();
    Bytes pixels(64 * 64 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "look",
                                               AttachmentItem::withImage(*platform::Image::make(64, 64, std::move(pixels)))));
    std::shared_ptr<ChatMessageToasterView> toast;
    // Shown once the store holds the text: with its coalesced save, on the phone's clock.
    ASSERT_TRUE(waitWhileTimePasses([&] {
        for (const auto& view : delegate->shell().mainWindow()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<ChatMessageToasterView>(view)) toast = found;
        }
        return toast != nullptr;
    }));
    EXPECT_TRUE(toast->state().hasAttchment);
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::holds_alternative<ui::PictureRef>(toast->attachView()->image()); }));
    const auto thumbnail = std::get<ui::PictureRef>(toast->attachView()->image());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size().width, 64);
}

TEST_F(AppDelegateTest, AMessagesPictureIsAttachedToItsNotificationOnceItsFileLands) {
    storePictures();
    signInToMainScreen();
    application->setApplicationState(ui::Application::State::Inactive);
    Bytes pixels(64 * 64 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "look",
                                               AttachmentItem::withImage(*platform::Image::make(64, 64, std::move(pixels)))));

    // The file is fetched on receipt; the notification waits for it (polled on the virtual clock).
    std::optional<std::string> file;
    ASSERT_TRUE(waitFor([&] {
        auto& messaging = delegate->app().messaging();
        auto stored = Message::messages(messaging);
        auto received = stored && !stored->empty() ? stored->front() : nullptr;
        file = received ? delegate->app().attachments().localURLForFile(received->guid()) : std::nullopt;
        delegate->app().attachments().flushWrites();
        return file && std::filesystem::is_regular_file(*file);
    }));
    EXPECT_FALSE(delegate->notificationCenter().deliveredNotification(LocalNotificationManager::kMessageRequest));
    rt.advanceBy(500ms);
    const platform::NotificationRequest* request = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return (request = delegate->notificationCenter().deliveredNotification(LocalNotificationManager::kMessageRequest)) != nullptr;
    }));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->content.body, "look");
    ASSERT_EQ(request->content.attachments.size(), 1u);
    const auto& picture = request->content.attachments.front();
    EXPECT_EQ(picture.typeHint, "public.jpeg");
    EXPECT_EQ(picture.url, *file);
}

// The conversation's picture button offers the camera and the library. With no camera "Take
// Photo" shows the permission alert; with one, its shot waits until removed; a cancelled
// library pick leaves nothing waiting; a picture
// picked from the library waits fitted to the service's size, and once sent the other account
// receives it.
TEST_F(AppDelegateTest, APicturePickedFromTheLibraryInTheConversationReachesTheOtherAccount) {
    storePictures();
    signInToMainScreen();
    const auto library = delegate->app().photoLibrary().folder();
    std::filesystem::create_directories(library);
    Bytes pixels(800 * 600 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4) % 251);
    ASSERT_TRUE(platform::AtomicFile::write(library / "sunset.png",
                                            *platform::Image::make(800, 600, std::move(pixels), 1.0, platform::Image::Alpha::none)->pngData()));
    delegate->imagePickerSources().cameraAvailable = false;

    auto sender = delegate->app().hub()->findOrCreateEndpointForString(numberOf(*senderApp), nullptr, false);
    ASSERT_TRUE(sender);
    delegate->flowManager().changeDetailToChatForEndpoint(sender, std::nullopt, false, false, false);
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail());
        return chat != nullptr;
    }));
    auto d = driver();
    d.settle();
    auto choose = [&](const std::string& source) {
        ASSERT_TRUE(d.tap("composer.picture")) << d.lastError();
        d.settle();
        ASSERT_TRUE(d.tap(source)) << d.lastError();
        d.settle();
    };

    // No camera: the alert, no picker.
    ASSERT_NO_FATAL_FAILURE(choose("Take Photo"));
    EXPECT_EQ(labelText("alert.title"), "Camera access required");
    EXPECT_FALSE(d.exists("imagePicker.title"));
    ASSERT_TRUE(d.tap("Cancel"));
    d.settle();
    EXPECT_FALSE(chat->itemToSend());

    // A camera, allowed when first shown: its shot waits, fitted; "Remove" takes it away.
    delegate->imagePickerSources().cameraAvailable = true;
    ASSERT_NO_FATAL_FAILURE(choose("Take Photo"));
    EXPECT_EQ(delegate->imagePickerSources().cameraAuthorization, ui::ImagePickerSources::CameraAuthorization::authorized);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-conversation-camera");
    ASSERT_TRUE(d.tap("imagePicker.shutter")) << d.dump();
    d.settle();
    ASSERT_TRUE(chat->itemToSend() && chat->itemToSend()->stillImage());
    EXPECT_EQ(chat->itemToSend()->stillImage()->width(), 640u);  // the camera's 1280 x 960
    EXPECT_EQ(chat->pickerSourceType(), 0);
    ASSERT_NO_FATAL_FAILURE(choose("Remove"));
    EXPECT_FALSE(chat->itemToSend());

    // The library, cancelled: nothing waits.
    ASSERT_NO_FATAL_FAILURE(choose("Select Photo"));
    ASSERT_TRUE(d.exists("imagePicker.item.sunset.png")) << d.dump();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-conversation-image-picker");
    ASSERT_TRUE(d.tap("imagePicker.cancel"));
    d.settle();
    EXPECT_FALSE(d.exists("imagePicker.title"));
    EXPECT_FALSE(chat->itemToSend());

    // The library, picked: the picture waits, fitted within 640 x 960, and is sent.
    ASSERT_NO_FATAL_FAILURE(choose("Select Photo"));
    ASSERT_TRUE(d.tap("imagePicker.item.sunset.png"));
    d.settle();
    EXPECT_FALSE(d.exists("imagePicker.title"));
    ASSERT_TRUE(chat->itemToSend() && chat->itemToSend()->stillImage());
    EXPECT_EQ(chat->itemToSend()->stillImage()->width(), 640u);
    EXPECT_EQ(chat->itemToSend()->stillImage()->height(), 480u);
    EXPECT_EQ(chat->pickerSourceType(), 1);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-conversation-picture-waiting");
    ASSERT_TRUE(d.tap("composer.send")) << d.lastError();

    std::shared_ptr<Message> received;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto messages = Message::messages(senderApp->messaging());
        if (!messages) return false;
        for (const auto& message : *messages) {
            if (message->type() == MessageType::IN && message->hasAttachment()) received = message;
        }
        return received != nullptr;
    }));
    auto messages = Message::messages(senderApp->messaging());
    ASSERT_TRUE(messages);
    EXPECT_EQ(std::count_if(messages->begin(), messages->end(), [](const auto& m) { return m->type() == MessageType::IN; }), 1);
    // Until its file is fetched the message shows a placeholder; then the picture as sent.
    std::shared_ptr<AttachmentItem> item;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto file = senderApp->attachments().localURLForFile(received->guid());
        senderApp->attachments().flushWrites();
        if (!file || !std::filesystem::is_regular_file(*file)) return false;
        item = received->attachmentItem(senderApp->messaging());
        return item && item->stillImage() && item->stillImage()->width() > 8;
    }));
    EXPECT_EQ(item->stillImage()->width(), 640u);
    EXPECT_EQ(item->stillImage()->height(), 480u);
    d.settle();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-conversation-picture-sent");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(AppDelegateTest, ACallRingsOnTheInCallScreenIsAnsweredThereAndTheScreenGoesWhenItEnds) {
    // The service knows where the caller's number is; its answer comes with a leading comma.
    auto supplemental = std::make_shared<LocalSupplemental>();
    service->addFeature(supplemental);
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    supplemental->script.callerLocations[numberOf(*senderApp)] = ",Springfield, IL";
    auto calls = callService;
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));

    // The phone rings on its own screen, in the ringing layout.
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1; }))
        << "phone calls " << delegate->app().calls().engine().callStanzaHandler()->allCalls().size() << ", sender calls "
        << senderApp->calls().engine().callStanzaHandler()->allCalls().size() << ", routed " << calls->calls().size() << ", number "
        << numberOf(delegate->app()) << " callable "
        << senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()))->callable();
    auto screen = inCallScreen();
    auto call = screen->call();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->state(), RTPCallState::incoming);
    EXPECT_TRUE(driver().exists("call.incoming"));
    // The caller is in no contact book: under the number the ringing screen shows where it is,
    // as the service answered the look-up of the caller's number, without the comma.
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelText("call.incoming.number") == "Springfield, IL"; }))
        << labelText("call.incoming.number");
    EXPECT_EQ(supplemental->callerIdQueries, std::vector<std::string>{numberOf(*senderApp)});
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-incall-ringing-with-location");
    // Its live activity follows the call: offered, then established, then gone.
    auto* activities = delegate->app().calls().liveActivities();
    ASSERT_TRUE(activities);
    auto activityShows = [&](bool offered, bool established) {
        return waitWhileTimePasses([&] {
            auto running = activities->activities();
            return running.size() == 1 && running[0].content.isOffered == offered && running[0].content.isEstablished == established;
        });
    };
    EXPECT_TRUE(activityShows(true, false));

    ASSERT_TRUE(driver().tap("call.accept"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established; })) << call->state() << [&] {
        std::string lines;
        for (const auto& line : phone.log) if (line.find("call") != std::string::npos) lines += line + "\n";
        return lines;
    }();
    EXPECT_EQ(screen->screenMode(), 2);
    EXPECT_FALSE(driver().exists("call.incoming"));
    EXPECT_EQ(labelText("call.time"), "00:00");
    EXPECT_EQ(labelText("call.location"), "Springfield, IL");
    EXPECT_TRUE(activityShows(false, true));
    rt.advanceBy(std::chrono::seconds(61));
    EXPECT_EQ(labelText("call.time"), "01:01");

    // The caller hangs up: the screen is dismissed.
    auto& senderCalls = senderApp->calls();
    auto handler = senderCalls.engine().callStanzaHandler();
    ASSERT_TRUE(handler && !handler->allCalls().empty());
    senderCalls.manager().endCall(handler->allCalls().front());
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::terminated && !inCallScreen(); }));
    EXPECT_TRUE(waitWhileTimePasses([&] { return activities->activities().empty(); }));

    // Then the screen after the call: not the n-th call, so its actions.
    std::shared_ptr<PostCallActionsViewController> actions;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto root = delegate->shell().rootViewController();
        actions = root ? std::dynamic_pointer_cast<PostCallActionsViewController>(root->presentedViewController()) : nullptr;
        return actions != nullptr;
    }));
    EXPECT_EQ(actions->call(), call);
    EXPECT_EQ(labelText("postcall.status"), "Call Ended");
    EXPECT_EQ(labelText("postcall.type"), "Incoming Call");
    EXPECT_EQ(labelText("postcall.duration"), "1m 1s");
}

// On the n-th counted call, with the review put off long enough ago, the review request comes in
// place of the rating screen, and its answer is kept.
TEST_F(AppDelegateTest, TheNthCallWithTheReviewDueAsksForTheReviewAndKeepsTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    auto& state = delegate->app().state();
    delegate->app().serverSettings().setCallRatingInterval(3);
    delegate->app().serverSettings().setDaysBeforeRequestAppReview(1);
    state.setCallCount(2);  // the call below is the 3rd
    const auto putOff = rt.clock.wallNow() - std::chrono::hours(25);
    state.setReviewDelayedDate(putOff);

    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1; }));
    auto call = inCallScreen()->call();
    ASSERT_TRUE(call);
    ASSERT_TRUE(driver().tap("call.accept"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established; })) << call->state();
    rt.advanceBy(std::chrono::seconds(5));
    auto handler = senderApp->calls().engine().callStanzaHandler();
    ASSERT_TRUE(handler && !handler->allCalls().empty());
    senderApp->calls().manager().endCall(handler->allCalls().front());

    std::shared_ptr<ModalDialogWithImageViewController> dialog;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto root = delegate->shell().rootViewController();
        dialog = root ? std::dynamic_pointer_cast<ModalDialogWithImageViewController>(root->presentedViewController()) : nullptr;
        return dialog != nullptr;
    }));
    EXPECT_EQ(state.callCount(), 3);
    EXPECT_EQ(dialog->titleText().value_or(""), "Love Vormelian?");
    EXPECT_FALSE(delegate->flowManager().postCallController());  // the request is no post-call screen

    // "Not Now", tapped: the dialog goes down through the app's queue and the answer is kept.
    const auto answered = rt.clock.wallNow();
    ASSERT_TRUE(driver().tap("Not Now"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->shell().rootViewController()->presentedViewController() != dialog; }));
    ASSERT_TRUE(state.reviewDelayedDate());
    EXPECT_GE(*state.reviewDelayedDate(), answered);
    EXPECT_FALSE(state.reviewDismissedDate());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(AppDelegateTest, ASessionLostWhileTheInCallScreenRingsEndsTheCallFifteenSecondsLater) {
    auto calls = std::make_shared<LocalCalls>(LocalCalls::Script{});
    service->addFeature(calls);
    for (HeadlessCalls::Options* options : {&phoneOptions.app.calls, &senderCalls}) options->loopback = true;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    std::string phoneAddress;
    for (HeadlessApp* app : {senderApp.get(), &delegate->app()}) {
        calls->script().numbers[numberOf(*app)] = app->hub()->multiplexor()->mainStream()->jid()->raw();
    }
    phoneAddress = delegate->app().hub()->multiplexor()->mainStream()->jid()->raw();
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1; }));
    auto call = inCallScreen()->call();
    ASSERT_TRUE(call);

    // The service drops the phone's connection without a word.
    std::shared_ptr<LocalService::Connection> phoneConnection;
    std::string seen;
    for (const auto& connection : service->connections()) {
        seen += connection->mainStreamAddress() + " ";
        if (connection->mainStreamAddress() == phoneAddress) phoneConnection = connection;  // the latest
    }
    ASSERT_TRUE(phoneConnection) << phoneAddress << " among " << seen;
    const auto dropped = rt.clock.now();
    phoneConnection->drop();
    ASSERT_TRUE(waitFor([&] { return !delegate->app().hub()->multiplexor()->connected(); }));
    // Ended 15 s after the loss, well before the 30 s a ringing call is declined at.
    rt.advanceBy(std::chrono::milliseconds(14900) - (rt.clock.now() - dropped));
    EXPECT_EQ(call->state(), RTPCallState::incoming);
    rt.advanceBy(std::chrono::milliseconds(200));
    EXPECT_TRUE(waitFor([&] { return call->state() == RTPCallState::terminated; })) << call->state();
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

// The block swipe on a ringing call: a second later the call ends on both phones and the caller's
// number is in the service's block list.
TEST_F(AppDelegateTest, TheBlockSwipeEndsTheRingingCallASecondLaterAndBlocksTheCallerAtTheService) {
    auto blockList = std::make_shared<LocalBlockList>();
    service->addFeature(blockList);
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1 && driver().exists("call.block"); }));
    auto call = inCallScreen()->call();
    auto handler = senderApp->calls().engine().callStanzaHandler();
    ASSERT_TRUE(handler && !handler->allCalls().empty());
    auto caller = handler->allCalls().front();

    // The handle dragged all the way across, then let go.
    auto block = driver().find<SwipeToActionView>("call.block");
    ASSERT_TRUE(block);
    auto finger = driver();  // one driver keeps the finger down between moves
    ASSERT_TRUE(finger.drag(block->dragIconView(), {{16, 16}}, false));
    for (double dx : {40.0, 150.0, block->bounds().size().width}) {
        ASSERT_TRUE(finger.moveFinger({{16 + dx - block->dragHorizontalContstraint()->constant(), 16}})) << finger.lastError();
    }
    ASSERT_TRUE(finger.liftFinger());
    const auto swiped = rt.clock.now();
    rt.advanceBy(900ms);
    EXPECT_EQ(call->state(), RTPCallState::incoming);
    EXPECT_TRUE(blockList->script.entries.empty());
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::terminated; }));
    EXPECT_GE(rt.clock.now() - swiped, 1s);
    EXPECT_TRUE(waitWhileTimePasses([&] { return caller->state() == RTPCallState::terminated; }));
    EXPECT_TRUE(waitWhileTimePasses([&] { return blockList->script.entries == std::set<std::string>{numberOf(*senderApp)}; }))
        << ::testing::PrintToString(blockList->script.entries);
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

// The block swipe follows the block list while the call rings: the list filled up to its limit
// (100 numbers) takes the swipe away, and room made again brings it back.
TEST_F(AppDelegateTest, TheBlockSwipeOfARingingCallFollowsTheBlockList) {
    auto blockList = std::make_shared<LocalBlockList>();
    for (int i = 0; i < 99; ++i) blockList->script.entries.insert("+1212555" + std::to_string(1000 + i));
    service->addFeature(blockList);
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->blockList() && delegate->blockList()->blacklistedStrings().size() == 99; }));
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1 && driver().exists("call.block"); }));
    auto call = inCallScreen()->call();
    auto other = delegate->app().hub()->findOrCreateEndpointForString("+12125550999");

    struct Step {
        const char* name;
        bool block;  // block the other number, or unblock it
        std::size_t entries;
        bool swipe;
    };
    const Step steps[] = {{"the list is full", true, 100, false}, {"there is room again", false, 99, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.block) {
            delegate->blockList()->addWithEndpoints({other});
        } else {
            delegate->blockList()->removeWithEndpoints({other});
        }
        ASSERT_TRUE(waitWhileTimePasses([&] { return blockList->script.entries.size() == step.entries; }));
        ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->blockList()->blacklistedStrings().size() == step.entries; }));
        driver().settle();
        EXPECT_EQ(driver().exists("call.block"), step.swipe) << driver().dump();
        EXPECT_EQ(call->state(), RTPCallState::incoming);
    }
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-incall-block-swipe-back");
    ASSERT_TRUE(driver().tap("call.decline")) << driver().lastError();
    EXPECT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::terminated; }));
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

TEST_F(AppDelegateTest, CallsAndTheVoicemailPlayerShareOneAudioManagerWhoseRoutesReachTheInCallScreen) {
    auto calls = std::make_shared<LocalCalls>(LocalCalls::Script{});
    service->addFeature(calls);
    for (HeadlessCalls::Options* options : {&phoneOptions.app.calls, &senderCalls}) options->loopback = true;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    for (HeadlessApp* app : {senderApp.get(), &delegate->app()}) {
        calls->script().numbers[numberOf(*app)] = app->hub()->multiplexor()->mainStream()->jid()->raw();
    }
    auto& phoneCalls = delegate->app().calls();
    const auto audio = phoneCalls.audioManager();
    ASSERT_TRUE(audio);
    EXPECT_EQ(phoneCalls.voice().audioController(), audio);

    // The voicemail list (and its player) before any call: the voice engine keeps the app's audio
    // manager, and no engine of the process's own appears beside it.
    const auto processEngine = RTPManager::sharedManager();
    delegate->performActionForShortcutItem("shortcut.voicemails", [](bool) {});
    rt.advanceBy(1s);
    ASSERT_TRUE(waitFor([&] { return visibleDetail() && visibleDetail()->title() == "Voicemails"; }));
    EXPECT_EQ(phoneCalls.voice().audioController(), audio);
    EXPECT_EQ(RTPManager::sharedManager(), processEngine);

    // A call: one input, so the route button asks the app's audio manager for the loudspeaker.
    phoneCalls.manager().makeCall(delegate->app().hub()->findOrCreateEndpointForString(numberOf(*senderApp)));
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 2 && inCallScreen()->currentSpeakerDisplayMode() >= 0; }));
    auto screen = inCallScreen();
    EXPECT_FALSE(screen->isRoutePickerEnabled());
    ASSERT_TRUE(driver().tap("call.speaker"));
    EXPECT_EQ(audio->counters().speakerRequestCount, 1);
    EXPECT_FALSE(driver().exists("routes.route.0"));

    // A wired headset is plugged in: the route change, read on the audio manager's queue, reaches
    // the screen, and with two inputs the button now opens the system's route menu instead.
    phoneCalls.audioSession().setAvailableInputs(std::vector<platform::AudioSessionPort>{
        {platform::kAudioSessionPortBuiltInMic, "iPhone Microphone"}, {platform::kAudioSessionPortHeadsetMic, "Headset Microphone"}});
    phoneCalls.audioSession().setCurrentOutputs({{platform::kAudioSessionPortHeadphones, "Headphones"}});
    ASSERT_TRUE(waitWhileTimePasses([&] { return screen->isRoutePickerEnabled(); }))
        << screen->currentSpeakerDisplayMode() << " " << screen->isAudioRequestInProgress() << " " << audio->audioInputCount();
    EXPECT_EQ(screen->currentSpeakerDisplayMode(), 3);
    ASSERT_TRUE(driver().tap("call.speaker"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("routes.route.2"); }));
    EXPECT_EQ(audio->counters().speakerRequestCount, 1);
    // Picking the receiver in the menu moves the app's session there, and the button follows.
    ASSERT_TRUE(driver().tap("routes.route.0"));  // "Receiver"
    ASSERT_TRUE(waitWhileTimePasses([&] { return screen->currentSpeakerDisplayMode() == 0; }));
    EXPECT_EQ(phoneCalls.audioSession().currentOutputs().front().type, platform::kAudioSessionPortBuiltInReceiver);
    EXPECT_FALSE(driver().exists("routes.route.0"));
    phoneCalls.manager().endCall(screen->call());
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

// Dialled from the keypad: the in-call screen shows the call's progress until the other side
// rings, then waits for its answer; hanging up there takes the screen away.
TEST_F(AppDelegateTest, ACallDialledFromTheKeypadWaitsForTheAnswerWhileTheOtherSideRings) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    ASSERT_NO_FATAL_FAILURE(dialTheSenderFromTheKeypad());
    EXPECT_EQ(inCallScreen()->call()->state(), RTPCallState::initiateAcknowledged);

    ASSERT_TRUE(driver().tap("call.end"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

// A call the phone dialled, answered by the sender: both phones' live activities follow it; on
// the phone's screen mute and hold work (mute waits while the call is held), a touch tone goes out
// only while the call is not held, and the activity's hold button holds it too.
TEST_F(AppDelegateTest, AnAnsweredCallIsMutedHeldAndSendsTonesWhileBothLiveActivitiesFollowIt) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    ASSERT_NO_FATAL_FAILURE(dialTheSenderFromTheKeypad());
    auto call = inCallScreen()->call();
    auto callee = senderApp->calls().engine().callStanzaHandler()->allCalls().front();
    LiveActivityCenter* mine = delegate->app().calls().liveActivities();
    LiveActivityCenter* theirs = senderApp->calls().liveActivities();
    ASSERT_TRUE(mine && theirs);
    auto shows = [&](LiveActivityCenter* center, CallAttributes::ContentState expected) {
        std::vector<LiveActivityCenter::Activity> running;
        const bool shown = waitWhileTimePasses([&] {
            running = center->activities();
            if (running.size() != 1) return false;
            auto content = running[0].content;
            content.tmStart = 0;  // the start time is only checked to be set
            return content == expected && (expected.isEstablished == (running[0].content.tmStart > 0));
        });
        if (!shown && running.size() == 1) {
            const auto& c = running[0].content;
            ADD_FAILURE() << "held " << c.isOnHold << " established " << c.isEstablished << " offered " << c.isOffered << " start " << c.tmStart;
        }
        return shown;
    };
    // ContentState: held, established, start, offered.
    EXPECT_TRUE(shows(theirs, {false, false, 0, true}));
    EXPECT_TRUE(shows(mine, {false, false, 0, false}));
    EXPECT_TRUE(theirs->activities().front().attributes.isIncoming);
    EXPECT_FALSE(mine->activities().front().attributes.isIncoming);

    senderApp->calls().manager().acceptIncomingCall(callee);
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return call->state() == RTPCallState::established && callee->state() == RTPCallState::established;
    })) << call->state() << " / " << callee->state();
    EXPECT_TRUE(shows(mine, {false, true, 0, false}));
    EXPECT_TRUE(shows(theirs, {false, true, 0, false}));
    // The voice goes under the call's keys on the call's own thread once it is established; the
    // service did not ask for the protection to be shown, so the connection line names the network.
    EXPECT_TRUE(waitWhileTimePasses([&] { return call->encrypted(); }));
    EXPECT_EQ(labelText("call.connection"), "via WiFi");

    // Each hears the other: the sender's speaker plays the sentence the phone's microphone loops
    // (two seconds of it), and the phone decodes a second of the sender's.
    const auto sentence = qv::testing::sentenceAt8k(std::string(QV_TESTDATA_DIR) + "/speech-en.wav");
    ASSERT_FALSE(sentence.empty());
    double heard = 0;
    std::size_t speechWindows = 0;
    std::size_t judged = 0;  // judged again only once another half second was played
    EXPECT_TRUE(waitWhileTimePasses([&] {
        const auto played = senderSpeaker();
        if (played.size() < judged + 4000) return false;
        judged = played.size();
        heard = qv::testing::speechCorrelation(played, sentence, &speechWindows);
        return speechWindows >= 20 && heard > 0.8;
    })) << "correlation " << heard << " over " << speechWindows << " windows of speech";
    EXPECT_TRUE(waitWhileTimePasses([&] {
        auto down = delegate->app().calls().voice().downStream();
        return down && down->playStats().inputPacketsDecoded >= 50;
    }));

    ASSERT_TRUE(driver().tap("call.mute"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return call->muted(); }));
    EXPECT_EQ(labelText("call.mute.caption"), "Unmute");
    // Muted, the phone sends silence: the sender's speaker goes quiet for a whole second, longer
    // than any pause of the looping sentence.
    int sentencePeak = 0;
    for (int16_t sample : sentence) sentencePeak = std::max(sentencePeak, std::abs(static_cast<int>(sample)));
    const int quiet = sentencePeak / 50;
    EXPECT_TRUE(waitWhileTimePasses([&] {
        const auto played = senderSpeaker();
        return played.size() >= 8000 &&
               std::all_of(played.end() - 8000, played.end(), [&](int16_t sample) { return std::abs(static_cast<int>(sample)) < quiet; });
    }));
    ASSERT_TRUE(driver().tap("call.hold"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->onHold() && labelText("call.hold.caption") == "Unhold"; }));
    EXPECT_FALSE(driver().find<ui::Button>("call.mute")->isEnabled());
    EXPECT_TRUE(shows(mine, {true, true, 0, false}));
    // A key pressed while held is shown but not sent.
    const std::size_t heldTones = phoneSpeaker().playbacks().size();
    const std::size_t heldFrom = senderSpeaker().size();
    ASSERT_TRUE(driver().tap("call.keypad"));
    ASSERT_TRUE(driver().tap("call.key.1"));
    EXPECT_EQ(labelText("call.name"), "1");
    ASSERT_TRUE(driver().tap("call.hide"));

    // Off hold again.
    ASSERT_TRUE(driver().tap("call.hold"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return !call->onHold(); }));
    EXPECT_TRUE(shows(mine, {false, true, 0, false}));
    EXPECT_TRUE(driver().find<ui::Button>("call.mute")->isEnabled());
    // Now a key goes out as a touch tone: the only one of the call.
    const std::size_t beforeTones = phoneSpeaker().playbacks().size();
    const std::size_t keyFrom = senderSpeaker().size();
    ASSERT_TRUE(driver().tap("call.keypad"));
    ASSERT_TRUE(driver().tap("call.key.5"));
    EXPECT_EQ(labelText("call.name"), "15");
    // The keypad as the app shows it: its round keys, "Hide" and the end button, under the
    // layout check.
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-incall-keypad");
    auto tones = [&] {
        std::vector<std::string> lines;
        for (const auto& line : phone.log) if (line.rfind("calls: touch tone", 0) == 0) lines.push_back(line);
        return lines;
    };
    ASSERT_TRUE(waitWhileTimePasses([&] { return !tones().empty(); }));
    rt.advanceBy(1s);
    EXPECT_EQ(tones(), std::vector<std::string>{"calls: touch tone 5"});
    // The phone's speaker played that key's tone once, to its end; the held key's never.
    // (The dialler's key tones of the number may still end after the marks; only starts count.)
    auto starts = [&](const std::string& sound, std::size_t from) {
        const auto events = soundEvents(sound, from);
        return std::count(events.begin(), events.end(), "start 0");
    };
    EXPECT_TRUE(waitWhileTimePasses([&] { return starts("dtmf-5.caf", beforeTones) == 1 && playing("dtmf-5.caf") == 0; }))
        << ::testing::PrintToString(soundEvents("dtmf-5.caf", beforeTones));
    EXPECT_EQ(soundEvents("dtmf-5.caf", beforeTones).back(), "end");
    EXPECT_EQ(starts("dtmf-1.caf", heldTones), 0);
    // The sender's speaker played the tone of "5" (770 and 1336 Hz), though the phone is muted;
    // the held "1" (697 and 1209 Hz) it never did, neither while held nor after.
    double five = 0;
    EXPECT_TRUE(waitWhileTimePasses([&] {
        const auto played = senderSpeaker();
        if (played.size() <= keyFrom) return false;
        five = qv::testing::bestMatch({played.begin() + static_cast<std::ptrdiff_t>(keyFrom), played.end()}, dtmfToneClip(5));
        return five > 0.9;
    })) << "best match of the tone of 5: " << five;
    const auto played = senderSpeaker();
    ASSERT_GE(played.size(), heldFrom);
    EXPECT_LT(qv::testing::bestMatch({played.begin() + static_cast<std::ptrdiff_t>(heldFrom), played.end()}, dtmfToneClip(1)), 0.5);
    ASSERT_TRUE(driver().tap("call.hide"));

    // The live activity's hold button holds the call on the screen too.
    ToggleCallOnHoldStateIntent::perform(*phone.center);
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->onHold() && labelText("call.hold.caption") == "Unhold"; }));
    EXPECT_TRUE(shows(mine, {true, true, 0, false}));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-incall-held");

    ASSERT_TRUE(driver().tap("call.end"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return callee->state() == RTPCallState::terminated; }));
    EXPECT_TRUE(waitWhileTimePasses([&] { return mine->activities().empty() && theirs->activities().empty(); }));
}

// The headset's buttons on the in-call screen: on a call the phone dialled from the keypad,
// play/pause holds and takes off hold, next track hangs up; on a ringing call previous track
// answers. Each press shows what it did over the screen for a moment.
TEST_F(AppDelegateTest, TheHeadsetButtonsHoldHangUpAndAnswerCallsOnTheInCallScreen) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    using Command = platform::RemoteCommandCenter::Command;
    auto press = [&](Command command) { return delegate->app().calls().remoteCommands().press(command); };
    auto overlay = [&] { return driver().exists("call.command") ? labelText("call.command.title") : "<none>"; };
    ASSERT_NO_FATAL_FAILURE(dialTheSenderFromTheKeypad());
    auto call = inCallScreen()->call();
    auto callee = senderApp->calls().engine().callStanzaHandler()->allCalls().front();
    senderApp->calls().manager().acceptIncomingCall(callee);
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established; })) << call->state();
    // The screen hears the buttons once it has appeared: its presentation runs on the phone's
    // clock, and the call is set up against the local service in less time than that takes.
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen()->appearance() == ui::ViewController::Appearance::Appeared; }));

    EXPECT_EQ(press(Command::togglePlayPause), std::vector<platform::RemoteCommandCenter::Status>{platform::RemoteCommandCenter::Status::success});
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->onHold() && labelText("call.hold.caption") == "Unhold"; })) << overlay();
    EXPECT_EQ(overlay(), "Hold");
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-incall-headset-hold");
    rt.advanceBy(2s);
    EXPECT_EQ(overlay(), "<none>");
    press(Command::togglePlayPause);
    ASSERT_TRUE(waitWhileTimePasses([&] { return !call->onHold() && labelText("call.hold.caption") == "Hold"; })) << overlay();
    EXPECT_EQ(overlay(), "Unhold");
    press(Command::nextTrack);
    EXPECT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::terminated && callee->state() == RTPCallState::terminated; }))
        << call->state() << " / " << callee->state();
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));

    // The sender calls back over the screen after the call; the ringing screen is answered from
    // the headset.
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<PostCallActionsViewController>(presented()) != nullptr; }));
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1; }));
    auto incoming = inCallScreen()->call();
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->appearance() == ui::ViewController::Appearance::Appeared; }));
    press(Command::togglePlayPause);  // nothing to hold while it rings
    rt.advanceBy(100ms);
    EXPECT_EQ(overlay(), "<none>");
    EXPECT_EQ(incoming->state(), RTPCallState::incoming);
    press(Command::previousTrack);
    ASSERT_TRUE(waitWhileTimePasses([&] { return incoming->state() == RTPCallState::established; })) << incoming->state();
    EXPECT_EQ(inCallScreen()->screenMode(), 2);
    EXPECT_EQ(overlay(), "Accepted");
    press(Command::nextTrack);
    EXPECT_TRUE(waitWhileTimePasses([&] { return incoming->state() == RTPCallState::terminated; })) << incoming->state();
}

// After a call with a user of the service, the screen after the call learns from the service that
// the number is a user's and offers to block it (not to invite it); blocked, it offers "Unblock"
// and the number is in the service's block list.
TEST_F(AppDelegateTest, AServiceUserBlockedOnTheScreenAfterTheCallCanBeUnblockedThere) {
    auto roster = std::make_shared<LocalRoster>();
    auto blockList = std::make_shared<LocalBlockList>();
    service->addFeature(roster);
    service->addFeature(blockList);
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    const std::string sender = numberOf(*senderApp);
    roster->script.users = {sender};
    ASSERT_NO_FATAL_FAILURE(dialTheSenderFromTheKeypad());
    auto call = inCallScreen()->call();
    auto callee = senderApp->calls().engine().callStanzaHandler()->allCalls().front();
    senderApp->calls().manager().acceptIncomingCall(callee);
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established; })) << call->state();
    rt.advanceBy(3s);
    ASSERT_TRUE(driver().tap("call.end"));

    std::shared_ptr<PostCallActionsViewController> actions;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (actions = std::dynamic_pointer_cast<PostCallActionsViewController>(presented())) != nullptr; }));
    auto title = [&] {
        auto button = driver().find<ui::Button>("postcall.inviteblock");
        return button ? button->title(ui::ControlStateNormal).value_or("") : "<none>";
    };
    ASSERT_TRUE(waitWhileTimePasses([&] { return title() == "Block"; })) << title();
    EXPECT_NE(std::find(roster->asked.begin(), roster->asked.end(), sender), roster->asked.end())
        << ::testing::PrintToString(roster->asked);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-postcall-service-user");

    // The service sits on the request: the screen shows its progress over itself, where a second
    // tap lands on the overlay and sends nothing.
    blockList->script.silent = true;
    const int asked = blockList->requests;
    ASSERT_TRUE(driver().tap("postcall.inviteblock")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return blockList->requests == asked + 1; }));
    rt.advanceBy(500ms);  // the overlay has faded in
    EXPECT_TRUE(driver().exists("progress.overlay"));
    EXPECT_FALSE(driver().tap("postcall.inviteblock"));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-postcall-service-user-blocking");
    // Unanswered, the request times out: the overlay goes and the button still offers "Block".
    waitStep = 1s;
    EXPECT_TRUE(waitWhileTimePasses([&] { return !driver().exists("progress.overlay"); }));
    waitStep = 20ms;
    EXPECT_EQ(blockList->requests, asked + 1);
    EXPECT_EQ(title(), "Block");
    EXPECT_TRUE(blockList->script.entries.empty());

    blockList->script.silent = false;
    ASSERT_TRUE(driver().tap("postcall.inviteblock")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return title() == "Unblock"; })) << title();
    EXPECT_FALSE(driver().exists("progress.overlay"));
    EXPECT_EQ(blockList->requests, asked + 2);
    EXPECT_EQ(blockList->script.entries, std::set<std::string>{sender});
    EXPECT_EQ(presented(), actions);  // the screen stays
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-postcall-service-user-blocked");
}

// A call dialled from the keypad, answered and talked through, then hung up on the rating call:
// half a second later the rating screen comes, and the stars given there reach the service's call
// log with the call's GUID and length.
TEST_F(AppDelegateTest, TheStarsGivenAfterAHungUpCallReachTheService) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    auto& state = delegate->app().state();
    delegate->app().serverSettings().setCallRatingInterval(2);
    state.setCallCount(1);  // the call below is the 2nd
    state.setReviewDismissedDate(rt.clock.wallNow());  // the review is not asked for again
    ASSERT_NO_FATAL_FAILURE(dialTheSenderFromTheKeypad());
    auto call = inCallScreen()->call();
    auto handler = senderApp->calls().engine().callStanzaHandler();
    auto callee = handler->allCalls().front();
    senderApp->calls().manager().acceptIncomingCall(callee);
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return call->state() == RTPCallState::established && callee->state() == RTPCallState::established;
    })) << call->state() << " / " << callee->state();
    rt.advanceBy(7s);
    EXPECT_EQ(labelText("call.time"), "00:07");

    ASSERT_TRUE(driver().tap("call.end"));
    ASSERT_TRUE(waitFor([&] { return call->state() == RTPCallState::terminated; })) << call->state();
    auto ratingScreen = [&] { return std::dynamic_pointer_cast<PostCallRatingViewController>(presented()); };
    rt.advanceBy(400ms);
    EXPECT_FALSE(ratingScreen());
    ASSERT_TRUE(waitWhileTimePasses([&] { return ratingScreen() && driver().exists("rating.stars"); }));
    EXPECT_EQ(state.callCount(), 2);
    EXPECT_TRUE(waitWhileTimePasses([&] { return callee->state() == RTPCallState::terminated; }));

    // Three stars, then "Submit": the service records one rating of this call.
    auto stars = driver().find<StarRatingControl>("rating.stars");
    ASSERT_TRUE(stars);
    const auto size = stars->bounds().size();
    ASSERT_TRUE(driver().tap(stars, ui::Point{size.width / 5 * 2.5, size.height / 2}));
    EXPECT_EQ(labelText("rating.summary"), "Fair");
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-postcall-rating-3-stars");
    ASSERT_TRUE(driver().tap("rating.submit")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !history->ratings.empty(); }));
    ASSERT_EQ(history->ratings.size(), 1u);
    const std::string& rating = history->ratings.front();
    auto entry = [&](const std::string& name) {
        std::smatch found;
        return std::regex_search(rating, found, std::regex("<" + name + "[^>]*>([^<]*)</" + name + ">")) ? found[1].str() : "<none>";
    };
    EXPECT_EQ(entry("stars"), "3") << rating;
    EXPECT_FALSE(call->guid().empty());
    EXPECT_EQ(entry("call-guid"), call->guid()) << rating;
    EXPECT_TRUE(std::regex_match(entry("duration"), std::regex("7[0-9]{3}"))) << rating;  // 7 s and a little, in milliseconds
    EXPECT_TRUE(waitWhileTimePasses([&] { return !ratingScreen(); }));
}

TEST_F(AppDelegateTest, PreviewingAToneGoesThroughTheAppsAudioManagerAndLeavesTheEnginesController) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    auto& phoneCalls = delegate->app().calls();
    const auto audio = phoneCalls.audioManager();
    ASSERT_TRUE(audio);
    const auto controller = phoneCalls.voice().audioController();
    EXPECT_EQ(controller, audio);
    const auto processEngine = RTPManager::sharedManager();

    // The sounds settings, the ring tone chooser, and a tone picked: it is previewed.
    ASSERT_TRUE(driver().tap("Settings"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
    for (int page = 0; page < 6 && !driver().exists("settings.row.9"); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
    ASSERT_TRUE(driver().tap("settings.row.9")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("sounds.row.0.2"); }));
    ASSERT_TRUE(driver().tap("sounds.row.0.2")) << driver().lastError();
    std::shared_ptr<SettingsToneViewController> chooser;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (chooser = std::dynamic_pointer_cast<SettingsToneViewController>(visibleDetail())) != nullptr; }));
    auto table = chooser->tableView();
    ASSERT_TRUE(table);
    auto cell = table->cellForRow({0, 4});
    ASSERT_TRUE(cell);
    const auto playersBefore = SoundPlayer::activePlayerCount();
    ASSERT_TRUE(driver().tap(cell));
    EXPECT_EQ(delegate->app().state().tone(VormelianState::Tone::ringtone), "phone");
    // The tone's sound is shipped: its player is held while it plays.
    EXPECT_EQ(SoundPlayer::activePlayerCount(), playersBefore + 1);

    // The preview is made with the app's audio manager: the voice engine keeps its controller,
    // and no engine of the process's own appears beside it (the process-wide audio manager
    // would register one as it is made).
    rt.advanceBy(1s);
    EXPECT_EQ(phoneCalls.voice().audioController(), controller);
    EXPECT_EQ(RTPManager::sharedManager(), processEngine);
}

TEST_F(AppDelegateTest, TheServicesRtpIntervalsReachTheCallsEngineAndItsRelayConfigurations) {
    service->setHandler(LocalService::kAuthorizationCallType, [](LocalService::Connection& connection, int16_t, const Bytes&) {
        connection.pushConfiguration("sip", "1", "rtp.KeepAliveInterval=15\nrtp.RetryInterval=0.5\nrtp.CancelInterval=40\n");
    });
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    const auto expectIntervals = [&](const char* when) {
        SCOPED_TRACE(when);
        auto& voice = delegate->app().calls().voice();
        EXPECT_EQ(voice.keepAliveInterval(), 15.0);
        EXPECT_EQ(voice.retryInterval(), 0.5);
        EXPECT_EQ(voice.cancelInterval(), 40.0);
        // A call's relay configuration takes them from the same engine.
        auto relay = delegate->app().calls().engine().jingleStanzaHandler();
        ASSERT_TRUE(relay);
        auto config = relay->relayConfigForRemoteParty(XmppJid(numberOf(*senderApp) + "@vormelian.com"), false);
        EXPECT_EQ(config->keepAliveInterval, 15.0);
        EXPECT_EQ(config->retryInterval, 0.5);
        EXPECT_EQ(config->cancelInterval, 40.0);
    };
    ASSERT_TRUE(waitFor([&] { return delegate->app().serverSettings().rtpKeepAliveInterval() == 15.0; }));
    expectIntervals("as the service configures them");

    // The next launch reads the saved configuration before its calls exist: the engine has them too.
    service->setHandler(LocalService::kAuthorizationCallType, [](LocalService::Connection&, int16_t, const Bytes&) {});
    delegate.reset();
    launchPhone();
    ASSERT_TRUE(waitFor([&] { return delegate->app().calls().engine().jingleStanzaHandler() != nullptr; }));
    expectIntervals("after a relaunch");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

constexpr const char* kRingback = "new-ring-outbound.caf";
constexpr const char* kRingtone = "elation.caf";  // the ringtone preference's default

// The phone calls the sender: from the moment the call goes out until the sender answers or
// declines, or the phone hangs up, the phone's speaker loops the ringback, started once per call.
TEST_F(AppDelegateTest, TheCallerHearsRingbackUntilTheCallIsAnsweredDeclinedOrHungUp) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<RTPCall>& callee)> end;
        int64_t after;
    };
    const Case cases[] = {
        {"declined by the sender", [&](const std::shared_ptr<RTPCall>& callee) { senderApp->calls().manager().endCall(callee); },
         RTPCallState::terminated},
        {"hung up on the phone", [&](const std::shared_ptr<RTPCall>&) { ASSERT_TRUE(driver().tap("call.end")) << driver().lastError(); },
         RTPCallState::terminated},
        {"answered by the sender", [&](const std::shared_ptr<RTPCall>& callee) { senderApp->calls().manager().acceptIncomingCall(callee); },
         RTPCallState::established},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = phoneSpeaker().playbacks().size();
        ASSERT_NO_FATAL_FAILURE(dialTheSenderFromTheKeypad());
        auto call = inCallScreen()->call();
        auto callee = senderRinging();
        ASSERT_TRUE(call && callee);
        ASSERT_TRUE(waitWhileTimePasses([&] { return playing(kRingback) == 1; })) << ::testing::PrintToString(soundEvents(kRingback, from));
        // It keeps looping while the other side rings.
        rt.advanceBy(3s);
        EXPECT_EQ(playing(kRingback), 1);
        EXPECT_EQ(playing(kRingtone), 0);

        c.end(callee);
        ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == c.after && playing(kRingback) == 0; }))
            << call->state() << " " << ::testing::PrintToString(phoneSpeaker().soundsPlaying());
        EXPECT_EQ(soundEvents(kRingback, from), (std::vector<std::string>{"start -1", "stop"}));
        if (c.after == RTPCallState::terminated) {
            ASSERT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
        }
    }
    // The answered call stays quiet until it is hung up.
    const std::size_t answered = phoneSpeaker().playbacks().size();
    rt.advanceBy(2s);
    ASSERT_TRUE(driver().tap("call.end"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
    EXPECT_TRUE(soundEvents(kRingback, answered).empty());
}

// The sender calls the phone: its ringing screen loops the ringtone until the call is answered
// or declined there, or the sender gives up; once per call.
TEST_F(AppDelegateTest, TheCalleeHearsTheRingtoneUntilTheCallIsAnsweredDeclinedOrGivenUp) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    struct Case {
        const char* name;
        std::function<void()> end;
        int64_t after;
    };
    const Case cases[] = {
        {"declined on the phone", [&] { ASSERT_TRUE(driver().tap("call.decline")) << driver().lastError(); }, RTPCallState::terminated},
        {"given up by the sender",
         [&] {
             auto handler = senderApp->calls().engine().callStanzaHandler();
             ASSERT_TRUE(handler && !handler->allCalls().empty());
             senderApp->calls().manager().endCall(handler->allCalls().front());
         },
         RTPCallState::terminated},
        {"answered on the phone", [&] { ASSERT_TRUE(driver().tap("call.accept")) << driver().lastError(); }, RTPCallState::established},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = phoneSpeaker().playbacks().size();
        senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
        ASSERT_TRUE(waitWhileTimePasses([&] { return inCallScreen() && inCallScreen()->screenMode() == 1; }));
        auto call = inCallScreen()->call();
        ASSERT_TRUE(call);
        ASSERT_TRUE(waitWhileTimePasses([&] { return playing(kRingtone) == 1; })) << ::testing::PrintToString(soundEvents(kRingtone, from));
        rt.advanceBy(3s);
        EXPECT_EQ(playing(kRingtone), 1);
        EXPECT_EQ(playing(kRingback), 0);

        c.end();
        ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == c.after && playing(kRingtone) == 0; }))
            << call->state() << " " << ::testing::PrintToString(phoneSpeaker().soundsPlaying());
        EXPECT_EQ(soundEvents(kRingtone, from), (std::vector<std::string>{"start -1", "stop"}));
        if (c.after == RTPCallState::terminated) {
            ASSERT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
        }
    }
    ASSERT_TRUE(driver().tap("call.end"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

// The service asks for protected calls to be announced: once the call the phone dialled is
// answered, its voice protected with the keys the service handed out, the line under the name
// says "Secure connection".
TEST_F(AppDelegateTest, AProtectedCallShowsSecureConnectionWhenTheServiceAsks) {
    service->setHandler(LocalService::kAuthorizationCallType, [](LocalService::Connection& connection, int16_t, const Bytes&) {
        connection.pushConfiguration("sip", "1", "ui.call.showSRTPInfo=true\n");
    });
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    ASSERT_TRUE(waitFor([&] { return delegate->app().serverSettings().showSRTPUI(); }));
    ASSERT_NO_FATAL_FAILURE(dialTheSenderFromTheKeypad());
    auto call = inCallScreen()->call();
    auto callee = senderRinging();
    ASSERT_TRUE(call && callee);
    senderApp->calls().manager().acceptIncomingCall(callee);
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established && labelText("call.connection") == "Secure connection"; }))
        << call->state() << " " << labelText("call.connection");
    EXPECT_TRUE(call->encrypted());
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-incall-secure");
    ASSERT_TRUE(driver().tap("call.end"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return !inCallScreen(); }));
}

}  // namespace
}  // namespace qv
