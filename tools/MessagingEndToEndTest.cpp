// Two app instances texting each other through the local service, in one process over loopback
// TLS: the I/O is real and every wait on it is bounded; timers run on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/StickerCollectionViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "foundation/ManagedObjectContextCounts.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/RecentDisplay.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "messaging/attachments/StickerSearch.h"
#include "tools/LocalAttachmentStore.h"
#include "tools/LocalGroups.h"
#include "tools/LocalMessaging.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"
#include "tools/LocalStickers.h"
#include "tools/LocalSupplemental.h"

namespace qv {
namespace {

using platform::testing::TestCertificates;
constexpr const char* kGroup = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

class MessagingEndToEndTest : public ::testing::Test {
protected:
    struct Side : testing::AppInstance {
        std::unique_ptr<HeadlessApp> app;
        std::vector<std::string> log;

        MessagingContext& messaging() { return app->messaging(); }
        std::string phone() const {
            auto profile = app->hub()->account() ? app->hub()->account()->vCardInfo() : nullptr;
            return profile ? profile->phoneNumber() : std::string();
        }
        std::vector<std::shared_ptr<Message>> messages() { return Message::messages(messaging()).value_or(std::vector<std::shared_ptr<Message>>{}); }
    };

    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        // One per app: an archive keeps the account it loaded.
        archives = {std::make_shared<XmppAccountArchive>(), std::make_shared<XmppAccountArchive>()};
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        LocalMessaging::Script script;
        script.groups[kGroup] = {"+15550001001", "+15550001002", "+15550001003"};
        messaging = std::make_shared<LocalMessaging>(script);
        LocalGroups::Script groups;
        groups.groups[kGroup] = {{"+15550001001", false, "qvrn", "1", false},
                                 {"+15550001002", false, "qvrn", "2", false},
                                 {"+15550001003", false, "qvrn", "3", false}};
        service->addFeature(messaging);
        groupService = std::make_shared<LocalGroups>(groups);
        service->addFeature(groupService);
        storage = LocalAttachmentStore::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(storage);
        LocalSupplemental::Script supplemental;
        supplemental.signer = [this](const ZRStanza& request) { return storage->sign(request); };
        service->addFeature(std::make_shared<LocalSupplemental>(supplemental));
        stickers = std::make_shared<LocalStickers>();
        service->addFeature(stickers);
        // Pictures are stored on the local storage: the service's configuration says where.
        service->setHandler(LocalService::kAuthorizationCallType, [port = storage->port()](LocalService::Connection& connection,
                                                                                           int16_t, const Bytes&) {
            connection.pushConfiguration("attachments", "1", "host.attachments.secure=127.0.0.1:" + std::to_string(port) + "\n");
        });
        makeSide(a, "a");
        makeSide(b, "b");
    }

    void TearDown() override {
        for (Side* side : {&a, &b}) {
            side->app.reset();
            std::filesystem::remove_all(side->folder);
        }
        for (const auto& archive : archives) archive->saveQueue().sync([] {});
        service.reset();
        storage.reset();
    }

    // A new install of the app in a new folder; `again`: the app launched again on what it left there.
    void makeSide(Side& side, const std::string& name, bool again = false) {
        if (again) {
            side.timers = std::make_unique<NamedTimers>(*side.runtime);
            side.endpoints = std::make_unique<EndpointRegistry>();
        } else {
            side.makeParts(rt, std::filesystem::temp_directory_path() /
                                   ("messaging-e2e-" + std::to_string(::getpid()) + "-" + name + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        }
        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), side.folder);
        HeadlessApp::Parts parts{*side.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archives[&side == &a ? 0 : 1], *side.timers, *side.endpoints);
        parts.log = [&side](const std::string& line) { side.log.push_back(line); };
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        side.app = std::move(made.app);
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return platform::testing::runLoopUntil(rt.loop, done, limit);
    }

    // Both apps started and each has its profile (so its own number) from the service.
    void logInBoth() {
        a.app->start();
        b.app->start();
        ASSERT_TRUE(waitFor([&] {
            return !a.phone().empty() && !b.phone().empty() && a.app->hub()->world()->stream()->isReady() &&
                   b.app->hub()->world()->stream()->isReady() &&
                   a.app->serverSettings().s3AttachmentHostString().rfind("127.0.0.1:", 0) == 0 &&
                   b.app->serverSettings().s3AttachmentHostString().rfind("127.0.0.1:", 0) == 0 &&
                   a.app->hub()->supplementalWorld()->stream()->isReady();
        }));
    }

    std::shared_ptr<Message> send(Side& from, const std::string& to, const std::string& text, bool group = false) {
        auto endpoint = from.app->hub()->findOrCreateEndpointForString(to, nullptr, group);
        return MessageTransfer::sendMessageTo(from.messaging(), *endpoint, text, nullptr);
    }

    std::shared_ptr<Message> sendPicture(Side& from, const std::string& to, const std::string& caption,
                                         std::shared_ptr<AttachmentItem> picture) {
        auto endpoint = from.app->hub()->findOrCreateEndpointForString(to, nullptr, false);
        return MessageTransfer::sendMessageTo(from.messaging(), *endpoint, caption, std::move(picture));
    }

    static std::shared_ptr<AttachmentItem> photo(uint32_t side = 64) {
        Bytes pixels(static_cast<std::size_t>(side) * side * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
        return AttachmentItem::withImage(*platform::Image::make(side, side, std::move(pixels)));
    }

    std::shared_ptr<Message> find(Side& side, const std::string& text) {
        for (const auto& message : side.messages()) {
            if (message->bodyText() == text) return message;
        }
        return nullptr;
    }

    // Waits until the rows of `side`, which the app builds at start, are built.
    void buildRows(Side& side) { ASSERT_TRUE(waitFor([&] { return side.messaging().rowsBuilt; })); }
    // The unread count of a conversation's row, as the main context holds it; none without a row.
    std::optional<int64_t> unreadOf(Side& side, const std::string& channel) {
        auto row = RecentDisplay::rowFor(*side.app->store().managedObjectContext(), channel);
        if (!row.ok() || !row.value()) return std::nullopt;
        return row.value()->unreadCount();
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    // Kept for the whole run: an account's last save may end on the archive's own queue, which
    // must not be the one to release the archive.
    static inline std::vector<std::shared_ptr<XmppAccountArchive>> archives;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("messaging-e2e-crash-" + std::to_string(::getpid()) + ".log")};
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalMessaging> messaging;
    std::shared_ptr<LocalGroups> groupService;
    std::unique_ptr<LocalAttachmentStore> storage;
    std::shared_ptr<LocalStickers> stickers;
    Side a, b;
};

TEST_F(MessagingEndToEndTest, TwoAccountsExchangeTextsWithRightRowsAndCounts) {
    logInBoth();
    auto sent = send(a, b.phone(), "hello <b> & co");
    ASSERT_TRUE(sent);
    ASSERT_TRUE(waitFor([&] { return find(b, "hello <b> & co") && sent->type() == MessageType::OUT; }));
    auto received = find(b, "hello <b> & co");
    EXPECT_EQ(received->type(), MessageType::IN);
    EXPECT_TRUE(received->unread());
    EXPECT_EQ(received->fromto(), a.phone());
    EXPECT_EQ(received->channelGuid(), a.phone());
    EXPECT_EQ(received->guid(), sent->guid());
    EXPECT_EQ(sent->channelGuid(), b.phone());
    EXPECT_FALSE(sent->unread());

    auto reply = send(b, a.phone(), "hi back");
    ASSERT_TRUE(waitFor([&] { return find(a, "hi back") && reply->type() == MessageType::OUT; }));
    EXPECT_EQ(a.messages().size(), 2u);
    EXPECT_EQ(b.messages().size(), 2u);
    buildRows(a);
    buildRows(b);
    EXPECT_TRUE(waitFor([&] { return unreadOf(b, a.phone()) == 1 && unreadOf(a, b.phone()) == 1; }));

    // The read mark leaves with the store's next save (0.5 s on the app's clock) that holds the
    // cleared flags.
    Message::clearUnreadForEndpoint(b.messaging(), *b.app->hub()->findOrCreateEndpointForString(a.phone()));
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(std::chrono::milliseconds(100));
        return !messaging->requests.empty() && messaging->requests.back().find("mark-sms-read") != std::string::npos;
    }));
    EXPECT_EQ(messaging->requests.back().rfind("<mark-sms-read", 0), 0u);
    EXPECT_NE(messaging->requests.back().find(">" + a.phone() + "</phone>"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return unreadOf(b, a.phone()) == 0; }));
}

TEST_F(MessagingEndToEndTest, TheRunningAppKeepsItsConversationRowsAndUnreadCounts) {
    logInBoth();
    for (const char* text : {"one", "two", "three"}) send(a, b.phone(), text);
    send(a, kGroup, "to the group", true);
    // Nobody asks for the rows: the app built them at start and keeps them as messages come.
    EXPECT_TRUE(waitFor([&] { return unreadOf(b, a.phone()) == 3 && unreadOf(b, kGroup) == 1; }));
    EXPECT_TRUE(waitFor([&] { return unreadOf(a, b.phone()) == 0 && unreadOf(a, kGroup) == 0; }));
}

TEST_F(MessagingEndToEndTest, WhatTheServiceCountsAsDeliveredSurvivesAStopRightAfterIt) {
    logInBoth();
    constexpr std::size_t kBurst = 20;
    for (std::size_t i = 0; i < kBurst; ++i) send(a, b.phone(), "burst " + std::to_string(i));
    // Received, but the store's throttled save (virtual time) has not come yet.
    ASSERT_TRUE(waitFor([&] { return b.messages().size() == kBurst; }));
    auto account = b.app->hub()->account();
    EXPECT_EQ(account->smsCutoff(), 0) << "acknowledged before stored";
    b.app->stop();
    b.app.reset();

    // Launched again, it names its cut-off at login: what the service then holds back must be in
    // the store, each message once.
    makeSide(b, "b", true);
    b.app->start();
    ASSERT_TRUE(waitFor([&] { return b.app->hub()->world() && b.app->hub()->world()->stream()->isReady() && !b.phone().empty(); }));
    EXPECT_GT(b.app->hub()->account()->smsCutoff(), 0);
    EXPECT_TRUE(waitFor([&] { return b.messages().size() == kBurst; }, std::chrono::seconds(2)));
    std::set<std::string> ids;
    for (const auto& message : b.messages()) ids.insert(message->guid());
    EXPECT_EQ(b.messages().size(), kBurst);
    EXPECT_EQ(ids.size(), kBurst);
    buildRows(b);
    EXPECT_TRUE(waitFor([&] { return unreadOf(b, a.phone()) == static_cast<int64_t>(kBurst); }));
}

TEST_F(MessagingEndToEndTest, AGroupMessageReachesTheOtherMemberUnderTheGroupChannel) {
    logInBoth();
    auto sent = send(a, kGroup, "to the group", true);
    ASSERT_TRUE(waitFor([&] { return find(b, "to the group") && sent->type() == MessageType::OUT; }));
    auto received = find(b, "to the group");
    EXPECT_EQ(received->channelGuid(), kGroup);
    EXPECT_EQ(received->groupGUID(), kGroup);
    EXPECT_EQ(received->fromto(), a.phone());
    EXPECT_EQ(sent->channelGuid(), kGroup);
    EXPECT_EQ(b.messages().size(), 1u);
    EXPECT_EQ(a.messages().size(), 1u);
    buildRows(b);
    EXPECT_TRUE(waitFor([&] { return unreadOf(b, kGroup) == 1; }));
}

TEST_F(MessagingEndToEndTest, ServiceErrorsAndRenamesEndInTheRightStates) {
    logInBoth();
    messaging->script.refuseNext = 1;
    auto refused = send(a, b.phone(), "refused");
    ASSERT_TRUE(waitFor([&] { return refused->type() == MessageType::SENDERR; }));
    messaging->script.renameNext = 1;
    auto renamed = send(a, b.phone(), "renamed");
    ASSERT_TRUE(waitFor([&] { return renamed->type() == MessageType::OUT && find(b, "renamed"); }));
    EXPECT_EQ(renamed->guid(), "S-1");
    EXPECT_EQ(find(b, "renamed")->guid(), "S-1");
    EXPECT_EQ(a.messages().size(), 2u);
    EXPECT_EQ(b.messages().size(), 1u);
}

TEST_F(MessagingEndToEndTest, ADroppedConnectionLeavesNoMessageSendingAndNothingTwice) {
    logInBoth();
    auto first = send(a, b.phone(), "before");
    ASSERT_TRUE(waitFor([&] { return first->type() == MessageType::OUT && find(b, "before"); }));
    // The service stops reading: the next message is written but never answered, then the
    // connection drops.
    auto connection = service->connections().front();
    for (const auto& candidate : service->connections()) {
        if (candidate->login() && candidate->login()->username == a.app->hub()->account()->accountUsername()) connection = candidate;
    }
    connection->stall();
    auto lost = send(a, b.phone(), "in flight");
    EXPECT_EQ(lost->type(), MessageType::SENDING);
    connection->drop();
    ASSERT_TRUE(waitFor([&] { return !a.app->hub()->multiplexor()->connected(); }));
    // The app reconnects after its delay (on the virtual clock); the lost message is ERR by then.
    rt.advanceBy(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return a.app->hub()->world()->stream()->isReady(); }));
    EXPECT_EQ(lost->type(), MessageType::ERR);
    // The catch-up batch of the new login brings nothing twice.
    auto later = send(a, b.phone(), "after");
    ASSERT_TRUE(waitFor([&] { return later->type() == MessageType::OUT && find(b, "after"); }));
    std::set<std::string> ids;
    for (const auto& message : a.messages()) EXPECT_TRUE(ids.insert(message->guid()).second);
    EXPECT_EQ(find(a, "before")->type(), MessageType::OUT);
    EXPECT_FALSE(find(b, "in flight"));
}

TEST_F(MessagingEndToEndTest, APictureIsUploadedSignedAndFetchedOnceByTheRecipient) {
    logInBoth();
    auto picture = photo();
    const Bytes sentBytes = *picture->data();
    auto sent = sendPicture(a, b.phone(), "look", picture);
    ASSERT_TRUE(waitFor([&] { return find(b, "look") && sent->type() == MessageType::OUT; }));
    ASSERT_EQ(storage->files.size(), 1u);
    const auto& [fileName, stored] = *storage->files.begin();
    EXPECT_EQ(stored.size(), sentBytes.size());
    // The sender's row points at the stored name; its own picture stays local.
    EXPECT_EQ(sent->attachmentRemoteURL(), "https://127.0.0.1:" + std::to_string(storage->port()) + "/" + fileName);
    EXPECT_EQ(sent->bodyText(), "look");

    auto received = find(b, "look");
    EXPECT_EQ(received->attachmentRemoteURL(), sent->attachmentRemoteURL());
    ASSERT_TRUE(waitFor([&] { return received->attachmentItem(b.messaging()) != AttachmentItem::placeholder(); }));
    EXPECT_EQ(received->attachmentItem(b.messaging())->type(), AttachmentItem::Type::still);
    EXPECT_EQ(storage->gets, 1);
    b.app->attachments().flushWrites();
    auto path = b.app->attachments().localURLForFile(received->guid());
    ASSERT_TRUE(path && std::filesystem::exists(*path));
    EXPECT_EQ(std::filesystem::file_size(*path), stored.size());
    EXPECT_EQ(received->recentBodyText(), "[picture] look");
}

class ProgressRecorder : public MessageDelegate {
public:
    void attachmentUploadProgressDidUpdate(double fraction) override { fractions.push_back(fraction); }
    std::vector<double> fractions;
};

// A photo of several megabytes (noise from an unseeded source, so JPEG cannot shrink it): the
// sender's row follows its upload from the middle to the end, and the recipient, who asked for
// downloaded pictures to be kept, finds it in the photo library.
TEST_F(MessagingEndToEndTest, ALargePictureShowsItsUploadToTheEndAndLandsInTheRecipientsPhotoLibrary) {
    b.app->state().setFlag(VormelianState::Flag::mmsSaveToCameraRoll, true);
    b.app->photoLibrary().setAuthorizationStatus(platform::PhotoLibrary::Authorization::authorized);
    logInBoth();
    constexpr uint32_t kSide = 2048;
    std::random_device source;
    std::uniform_int_distribution<int> noise(0, 255);
    Bytes pixels(static_cast<std::size_t>(kSide) * kSide * 4);
    for (auto& byte : pixels) byte = static_cast<uint8_t>(noise(source));
    auto picture = AttachmentItem::withImage(*platform::Image::make(kSide, kSide, std::move(pixels), 1.0,
                                                                    platform::Image::Alpha::none));
    const Bytes sentBytes = *picture->data();
    ASSERT_GT(sentBytes.size(), 3u * 1024 * 1024);

    auto recorder = std::make_shared<ProgressRecorder>();
    auto sent = sendPicture(a, b.phone(), "big", picture);
    ASSERT_TRUE(sent);
    sent->setDelegate(recorder);
    ASSERT_TRUE(waitFor([&] { return find(b, "big") && sent->type() == MessageType::OUT; }, std::chrono::seconds(60)));
    ASSERT_EQ(storage->files.size(), 1u);
    EXPECT_EQ(storage->files.begin()->second, sentBytes);
    const auto& fractions = recorder->fractions;
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(sent->attachmentUploadProgress());  // cleared once stored

    auto received = find(b, "big");
    ASSERT_TRUE(waitFor([&] { return received->attachmentItem(b.messaging()) != AttachmentItem::placeholder(); }, std::chrono::seconds(60)));
    b.app->photoLibrary().flush();
    const auto saved = b.app->photoLibrary().savedItems();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".jpg");
    std::ifstream in(saved[0], std::ios::binary);
    auto kept = platform::Image::decodeJpeg(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width(), kSide);
    EXPECT_EQ(kept->height(), kSide);
    EXPECT_TRUE(a.app->photoLibrary().savedItems().empty());  // the sender's preference is off
}

TEST_F(MessagingEndToEndTest, ARefusedUploadEndsInSendErrAndSendsNoMessage) {
    logInBoth();
    storage->refuseUploads = true;
    auto sent = sendPicture(a, b.phone(), "", photo());
    ASSERT_TRUE(waitFor([&] { return sent->type() == MessageType::SENDERR; }));
    EXPECT_EQ(storage->refusedPuts, 1);
    EXPECT_TRUE(messaging->messages.empty());
    EXPECT_EQ(a.app->attachments().pendingUploads(), 0u);
}

TEST_F(MessagingEndToEndTest, AStickerFoundBySearchIsSentAsAnAnimatedPicture) {
    logInBoth();
    std::optional<StickerFetchResult> tags, cats;
    const auto& handler = *a.app->hub()->world()->stickerHandler();
    StickerSearch::fetchStickers(handler, "https://www.vormelian.com", "", [&](auto result) { tags = result; });
    StickerSearch::fetchStickers(handler, "https://www.vormelian.com", "cat", [&](auto result) { cats = result; });
    ASSERT_TRUE(waitFor([&] { return tags && cats; }));
    EXPECT_TRUE(tags->showsTags());
    EXPECT_EQ(tags->items.size(), 2u);
    ASSERT_EQ(cats->items.size(), 2u);
    EXPECT_EQ(cats->query, "cat");
    EXPECT_EQ(std::get<StickerElement::Sticker>(cats->items[0].value).title, "Cat & hat");
    EXPECT_EQ(stickers->searches, (std::vector<std::string>{"", "cat"}));

    // A tiny GIF plays the sticker's picture.
    const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    auto sticker = AttachmentItem::withGif(Bytes(gif.begin(), gif.end()));
    sticker->setMetaType(AttachmentItem::kStickerMetaType);
    auto sent = sendPicture(a, b.phone(), "", sticker);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& message : b.messages()) {
            if (message->hasAttachment()) return sent->type() == MessageType::OUT;
        }
        return false;
    }));
    ASSERT_EQ(storage->files.size(), 1u);
    EXPECT_EQ(storage->files.begin()->second, Bytes(gif.begin(), gif.end()));
    EXPECT_NE(storage->files.begin()->first.find(".gif"), std::string::npos);
}

TEST_F(MessagingEndToEndTest, TheStickerPickerShowsTheServicesTagsAndSearchesOnceAfterTyping) {
    logInBoth();
    ui::testing::UITestHost host{rt};
    auto root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    auto window = host.show(root);
    StickerCollectionViewController::Links links;
    links.data.waitTillLogged = [](double, double, std::function<void(StickerDataSource::LoginWait)> answer) {
        answer(StickerDataSource::LoginWait::logged);
    };
    auto handler = a.app->hub()->world()->stickerHandler();
    links.data.fetchStickers = [handler](const std::string& search, StickerSearch::Completion completion) {
        StickerSearch::fetchStickers(*handler, "https://www.vormelian.com", search, std::move(completion));
    };
    auto screen = std::make_shared<StickerCollectionViewController>(rt.runtime, links);
    root->pushViewController(screen, false);
    host.settle();
    ASSERT_TRUE(waitFor([&] {
        host.settle();
        return host.driver.exists("tag.dog");
    }));
    EXPECT_TRUE(host.driver.exists("Tap to search or press and hold to use sticker"));

    ASSERT_TRUE(host.driver.tap("stickers.search"));
    host.advanceBy(std::chrono::milliseconds(200));
    for (const char* key : {"c", "a", "t"}) {
        ASSERT_TRUE(host.driver.typeText("stickers.searchText", key));
        host.advanceBy(std::chrono::milliseconds(300));
    }
    host.advanceBy(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitFor([&] {
        host.settle();
        return host.driver.exists("sticker.c2");
    }));
    EXPECT_EQ(stickers->searches, (std::vector<std::string>{"", "cat"}));
    EXPECT_TRUE(host.driver.exists("sticker.c1"));
    EXPECT_FALSE(host.driver.exists("Tap to search or press and hold to use sticker"));
    root->popViewController(false);
    host.settle();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The conversation screen on one app, driven as a user would, against the local service and the
// other app.
TEST_F(MessagingEndToEndTest, TheConversationScreenSendsAndShowsTheEchoAndTheReply) {
    logInBoth();
    ui::testing::UITestHost host{rt};
    auto root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    auto window = host.show(root);
    auto navigation = std::make_shared<testing::RecordingNavigation>();
    auto screen = std::make_shared<ChatViewController>(a.messaging().shared_from_this(), navigation, nullptr,
                                                       ChatViewController::Links{});
    screen->setEndpoint(a.app->hub()->findOrCreateEndpointForString(b.phone(), nullptr, false));
    root->pushViewController(screen, false);
    host.settle();

    ASSERT_TRUE(host.driver.typeText("composer", "lunch at noon?"));
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    auto sent = find(a, "lunch at noon?");
    ASSERT_TRUE(sent);
    ASSERT_TRUE(waitFor([&] { return sent->type() == MessageType::OUT && find(b, "lunch at noon?"); }));
    host.settle();
    host.driver.wait(0.5);
    EXPECT_TRUE(host.driver.exists("lunch at noon?"));
    EXPECT_FALSE(host.driver.exists("lunch at noon?..."));

    // The reply shows in the open conversation.
    send(b, a.phone(), "yes, see you");
    ASSERT_TRUE(waitFor([&] { return find(a, "yes, see you") != nullptr; }));
    host.settle();
    host.driver.wait(0.5);
    EXPECT_TRUE(host.driver.exists("yes, see you"));
    EXPECT_TRUE(host.inconsistentBatches.empty());
    root->popViewController(false);
    host.settle();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A new chat on one app: recipients typed into the token field, the group made on the service
// and the first message sent to it, or the service's refusal naming one member.
class NewChatEndToEndTest : public MessagingEndToEndTest {
protected:
    static constexpr const char* kNewGroup = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    static constexpr const char* kThird = "+15550001003";

    std::shared_ptr<ChatViewController> openNewChat() {
        root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window = host.show(root);
        ChatViewController::Links links;
        auto hub = a.app->hub();
        auto& recipients = links.recipients;
        recipients.tokens.findExistingEndpoint = [hub](const std::string& text) { return hub->findExistingEndpointForString(text); };
        recipients.tokens.findOrCreateEndpoint = [hub](const std::string& text) { return hub->findOrCreateEndpointForString(text); };
        recipients.groupHandler = [hub] { return hub->world() ? hub->world()->groupHandler() : nullptr; };
        recipients.showAlert = [this](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); };
        recipients.showProgress = [this] { overlay.push_back("show"); };
        recipients.hideProgress = [this] { overlay.push_back("hide"); };
        auto screen = std::make_shared<ChatViewController>(a.messaging().shared_from_this(),
                                                           std::make_shared<testing::RecordingNavigation>(), nullptr, links);
        root->pushViewController(screen, false);
        host.settle();
        return screen;
    }

    // Types the other app's number and the third member's, then the text, and sends.
    void addressAndSend(const std::string& text) {
        ASSERT_TRUE(host.driver.typeText("chat.recipients.text", b.phone() + ","));
        ASSERT_TRUE(host.driver.typeText("chat.recipients.text", std::string(kThird) + ","));
        ASSERT_TRUE(host.driver.typeText("composer", text));
        host.settle();
        ASSERT_TRUE(host.driver.tap("composer.send"));
        host.settle();
    }

    ui::testing::UITestHost host{rt};
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> alerts;
    std::vector<std::string> overlay;
};

TEST_F(NewChatEndToEndTest, TwoRecipientsBecomeAGroupMadeOnTheServiceThatGetsTheFirstMessage) {
    groupService->script.newGroupIds = {kNewGroup};
    messaging->script.groups[kNewGroup] = {"+15550001001", "+15550001002", kThird};
    logInBoth();
    auto screen = openNewChat();
    addressAndSend("welcome, both");
    ASSERT_TRUE(waitFor([&] {
        host.settle();
        return find(b, "welcome, both") != nullptr;
    }));
    auto received = find(b, "welcome, both");
    EXPECT_EQ(received->groupGUID(), kNewGroup);
    EXPECT_EQ(received->fromto(), a.phone());
    ASSERT_EQ(groupService->madeGroups.size(), 1u);
    EXPECT_EQ(groupService->madeGroups[0], (std::vector<std::string>{b.phone(), kThird}));
    EXPECT_EQ(overlay, (std::vector<std::string>{"show", "hide"}));
    EXPECT_EQ(screen->currentChatMode(), 1);
    ASSERT_TRUE(screen->endpoint());
    EXPECT_EQ(screen->endpoint()->normalizedString(), kNewGroup);
    EXPECT_TRUE(screen->isGroupChat());
    auto sent = find(a, "welcome, both");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->channelGuid(), kNewGroup);
    EXPECT_TRUE(alerts.empty());
    root->popViewController(false);
    host.settle();
}

TEST_F(NewChatEndToEndTest, OneTypedRecipientBecomesTheConversationThatGetsTheFirstMessage) {
    logInBoth();
    auto screen = openNewChat();
    ASSERT_TRUE(host.driver.typeText("chat.recipients.text", b.phone() + ","));
    ASSERT_TRUE(host.driver.typeText("composer", "just you"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    ASSERT_TRUE(waitFor([&] {
        host.settle();
        auto sent = find(a, "just you");
        return sent && sent->type() == MessageType::OUT && find(b, "just you");
    }));
    EXPECT_EQ(find(b, "just you")->fromto(), a.phone());
    EXPECT_FALSE(find(b, "just you")->groupGUID());
    EXPECT_TRUE(groupService->madeGroups.empty());
    EXPECT_EQ(screen->currentChatMode(), 1);
    ASSERT_TRUE(screen->endpoint());
    EXPECT_EQ(screen->endpoint()->normalizedString(), b.phone());
    root->popViewController(false);
    host.settle();
}

TEST_F(NewChatEndToEndTest, ARefusalNamingOneMemberSelectsItsTokenAndShowsTheServicesText) {
    groupService->script.refuseMakeGroup = true;
    groupService->script.refusedMembers = {{kThird, "invalid"}};
    groupService->script.message = "One member can't be added.";
    logInBoth();
    auto screen = openNewChat();
    addressAndSend("anyone there?");
    ASSERT_TRUE(waitFor([&] {
        host.settle();
        return overlay.size() == 2;
    }));
    EXPECT_EQ(alerts, (std::vector<std::string>{"Server Message: One member can't be added."}));
    EXPECT_EQ(screen->currentChatMode(), 2);
    EXPECT_EQ(screen->endpoint(), nullptr);
    EXPECT_EQ(screen->addresseeTokenView()->tokens().size(), 2u);
    EXPECT_EQ(screen->addresseeTokenView()->selectedTokenIndex(), std::optional<std::size_t>(1));
    EXPECT_EQ(screen->textView()->text(), "anyone there?");
    EXPECT_EQ(find(a, "anyone there?"), nullptr);
    root->popViewController(false);
    host.settle();
}

}  // namespace
}  // namespace qv
