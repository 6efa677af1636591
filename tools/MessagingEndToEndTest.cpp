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
#include "foundation/DateExtensions.h"
#include "foundation/cells/TableViewExtensions.h"
#include "foundation/views/BadgeCounterView.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/screens/ChatMessageCell.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/ScrollDownButtonView.h"
#include "messaging/screens/StickerCollectionViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/testing/UITestHost.h"
#include "foundation/ManagedObjectContextCounts.h"
#include "messaging/model/ChatDrafts.h"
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
        service->setHandler(LocalService::kAuthorizationCallType,
                            [this](LocalService::Connection& connection, int16_t, const Bytes&) { storage->pushLocation(connection); });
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

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = platform::testing::kLoopbackWaitLimit) {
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

    // A photo of several megabytes: noise from an unseeded source, so that JPEG cannot shrink it.
    static std::shared_ptr<AttachmentItem> noisePhoto(uint32_t side) {
        std::random_device source;
        std::uniform_int_distribution<int> noise(0, 255);
        Bytes pixels(static_cast<std::size_t>(side) * side * 4);
        for (auto& byte : pixels) byte = static_cast<uint8_t>(noise(source));
        return AttachmentItem::withImage(*platform::Image::make(side, side, std::move(pixels), 1.0, platform::Image::Alpha::none));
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
    // The recipient's app tells once that the picture is in, with its size; the sender's own
    // picture arrives nowhere. The file is written before the download's answer reaches the main
    // queue, so the look-up above can read the picture a turn before the app hears of it.
    const std::string arrived = "the picture from " + a.phone() + " arrived: 64x64";
    EXPECT_TRUE(waitFor([&] { return std::ranges::find(b.log, arrived) != b.log.end(); }));
    EXPECT_EQ(std::count(b.log.begin(), b.log.end(), arrived), 1) << ::testing::PrintToString(b.log);
    EXPECT_TRUE(std::none_of(a.log.begin(), a.log.end(), [](const std::string& line) { return line.starts_with("the picture from "); }));
}

class ProgressRecorder : public MessageDelegate {
public:
    void attachmentUploadProgressDidUpdate(double fraction) override { fractions.push_back(fraction); }
    std::vector<double> fractions;
};

// A photo of several megabytes: the sender's row follows its upload from the middle to the end, and the recipient, who asked for
// downloaded pictures to be kept, finds it in the photo library.
TEST_F(MessagingEndToEndTest, ALargePictureShowsItsUploadToTheEndAndLandsInTheRecipientsPhotoLibrary) {
    b.app->state().setFlag(VormelianState::Flag::mmsSaveToCameraRoll, true);
    b.app->photoLibrary().setAuthorizationStatus(platform::PhotoLibrary::Authorization::authorized);
    logInBoth();
    constexpr uint32_t kSide = 2048;
    auto picture = noisePhoto(kSide);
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

// The conversation screen on the first app, driven as a user would, against the local service
// and the other app.
class ConversationScreenEndToEndTest : public MessagingEndToEndTest {
protected:
    void TearDown() override {
        // The screens go while the apps are still there.
        if (root) root->popToRootViewController(false);
        host.settle();
        window.reset();
        root.reset();
        MessagingEndToEndTest::TearDown();
    }

    // Shows `screen` on a navigation stack of its own in the test's window.
    std::shared_ptr<ChatViewController> show(std::shared_ptr<ChatViewController> screen) {
        root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window = host.show(root);
        root->pushViewController(screen, false);
        host.settle();
        return screen;
    }

    // The first app's conversation with `with`, by default the second app's number.
    std::shared_ptr<ChatViewController> openConversation(ChatViewController::Links links = {},
                                                         std::shared_ptr<ChatDrafts> drafts = nullptr, std::string with = {}) {
        auto screen = std::make_shared<ChatViewController>(a.messaging().shared_from_this(),
                                                           std::make_shared<testing::RecordingNavigation>(), std::move(drafts),
                                                           std::move(links));
        screen->setEndpoint(a.app->hub()->findOrCreateEndpointForString(with.empty() ? b.phone() : with, nullptr, false));
        return show(screen);
    }

    // The service's end of the first app's connection.
    std::shared_ptr<LocalService::Connection> linkOfTheFirstApp() {
        std::shared_ptr<LocalService::Connection> link;
        for (const auto& candidate : service->connections()) {
            if (candidate->login() && candidate->login()->username == a.app->hub()->account()->accountUsername()) link = candidate;
        }
        return link;
    }

    // The drafts of the first app, kept in its preferences and its private folder as the app keeps them.
    std::shared_ptr<ChatDrafts> draftsOfTheFirstApp() {
        auto& state = a.app->state();
        return std::make_shared<ChatDrafts>(ChatDrafts::Map{[&state] { return state.cachedChatData(); },
                                                            [&state](platform::Value::Map drafts) { state.setCachedChatData(std::move(drafts)); }},
                                            a.app->privateFolder() / "ChatDrafts");
    }

    // Waits while the clock moves on: the store's throttled saves and the screen's timers run.
    bool waitWhileTimePasses(const std::function<bool()>& done) {
        return waitFor([&] {
            host.advanceBy(std::chrono::milliseconds(100));
            return done();
        });
    }

    // How many requests named `name` the service got about texting, those holding `part` when given.
    std::size_t requestsOf(const std::string& name, const std::string& part = {}) const {
        return static_cast<std::size_t>(std::count_if(messaging->requests.begin(), messaging->requests.end(), [&](const std::string& request) {
            const bool named = request.rfind("<" + name, 0) == 0 && request.find_first_of(" >", 1) == name.size() + 1;
            return named && request.find(part) != std::string::npos;
        }));
    }

    // Every request the service got about texting, one a line: what a failed check saw.
    std::string requestsSeen() const {
        std::string lines;
        for (const auto& request : messaging->requests) lines += request + "\n";
        return lines;
    }

    // The titles of the bubble menu of the bubble showing `text`.
    std::vector<std::string> bubbleMenu(const std::string& text) {
        if (!host.driver.openContextMenu(text) || !host.driver.shownMenu()) return {"no menu: " + host.driver.lastError()};
        return host.driver.shownMenu()->actionTitles();
    }

    // Messages from the second app to the first that the service keeps but the first never got,
    // `count` of them a minute apart from a day ago, the oldest first.
    void keepHistoryOnTheService(int count) {
        const std::string first = a.app->hub()->account()->accountUsername();
        const std::string second = b.app->hub()->account()->accountUsername();
        const int64_t dayAgo = javaTime(std::chrono::system_clock::now()) - 24 * 3600 * 1000;
        for (int i = 0; i < count; ++i) {
            LocalMessaging::Stored old;
            old.id = "H-" + std::to_string(i);
            old.timestamp = dayAgo + i * 60 * 1000;
            old.from = b.phone();
            old.to = a.phone();
            old.body = "old " + std::to_string(i);
            old.senderName = "Bo";
            old.sender = second;
            old.recipient = first;
            messaging->messages.push_back(old);
        }
    }

    ui::testing::UITestHost host{rt};
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
};

TEST_F(ConversationScreenEndToEndTest, TheConversationScreenSendsAndShowsTheEchoAndTheReply) {
    logInBoth();
    auto screen = openConversation();

    ASSERT_TRUE(host.driver.typeText("composer", "lunch at noon?"));
    // The keyboard is up: the composer and its send button sit just above it.
    const ui::Rect composer = screen->textView()->convertRectTo(screen->textView()->bounds(), nullptr);
    EXPECT_LE(composer.maxY(), host.app.keyboard().frame().y);
    qv::testing::screenPicture(*window, "conversation-e2e-keyboard");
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
}

// A text on its way when the link goes shows as sending, then ends ERR once the app is back,
// marked failed with a "Retry" (it never left, so it must not look sent); a text the service
// refuses ends SENDERR, and its "Retry" sends it again.
TEST_F(ConversationScreenEndToEndTest, ALostSendEndsErrAndARefusedOneGoesOnItsRetry) {
    logInBoth();
    auto screen = openConversation();
    auto link = linkOfTheFirstApp();
    ASSERT_TRUE(link);
    link->stall();
    ASSERT_TRUE(host.driver.typeText("composer", "in flight"));
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    host.driver.wait(0.5);
    auto lost = find(a, "in flight");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->type(), MessageType::SENDING);
    EXPECT_TRUE(host.driver.exists("in flight..."));  // the sending look
    link->drop();
    ASSERT_TRUE(waitFor([&] { return !a.app->hub()->multiplexor()->connected(); }));
    rt.advanceBy(std::chrono::seconds(1));  // the reconnect delay
    ASSERT_TRUE(waitFor([&] { return a.app->hub()->world()->stream()->isReady(); }));
    EXPECT_EQ(lost->type(), MessageType::ERR);
    host.settle();
    host.driver.wait(0.5);
    EXPECT_TRUE(host.driver.exists("bubble.error.mark"));
    EXPECT_EQ(bubbleMenu("in flight"), (std::vector<std::string>{"Share", "Copy", "Retry"}));
    ASSERT_TRUE(host.driver.chooseMenuItem("Copy"));

    messaging->script.refuseNext = 1;
    ASSERT_TRUE(host.driver.typeText("composer", "second try"));
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    auto refused = find(a, "second try");
    ASSERT_TRUE(refused);
    ASSERT_TRUE(waitWhileTimePasses([&] { return refused->type() == MessageType::SENDERR; }));
    host.settle();
    EXPECT_TRUE(host.driver.exists("bubble.error.mark"));
    EXPECT_EQ(bubbleMenu("second try"), (std::vector<std::string>{"Share", "Copy", "Retry"}));
    ASSERT_TRUE(host.driver.chooseMenuItem("Retry"));
    // The retry is a new send of the stored text: the other app gets it once, and the sender
    // keeps the failed one beside the delivered one.
    ASSERT_TRUE(waitWhileTimePasses([&] { return find(b, "second try") != nullptr; }));
    std::vector<MessageType> kept;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        kept.clear();
        for (const auto& message : a.messages()) {
            if (message->bodyText() == "second try") kept.push_back(message->type());
        }
        return std::count(kept.begin(), kept.end(), MessageType::OUT) == 1;
    }));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), MessageType::SENDERR), 1);
    EXPECT_EQ(kept.size(), 2u);
    std::size_t received = 0;
    for (const auto& message : b.messages()) received += message->bodyText() == "second try";
    EXPECT_EQ(received, 1u);
    EXPECT_FALSE(find(b, "in flight"));
}

// An incoming text while the user reads higher up counts on the scroll-down button; scrolling
// down to it marks it read, and the service is told once.
TEST_F(ConversationScreenEndToEndTest, AnArrivalWhileScrolledUpCountsOnTheButtonUntilScrolledTo) {
    logInBoth();
    for (int i = 0; i < 25; ++i) send(b, a.phone(), "earlier " + std::to_string(i));
    ASSERT_TRUE(waitFor([&] { return a.messages().size() == 25; }));
    auto screen = openConversation();
    // Opening marks what was there read, and tells the service.
    ASSERT_TRUE(waitWhileTimePasses([&] { return requestsOf("mark-sms-read") == 1; }));
    const auto button = screen->scrollDownButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->unreadCounter(), 0);

    // Once the screen has settled on its newest text, the user scrolls up to the oldest.
    host.driver.wait(1);
    auto table = screen->chatBubblesTableView();
    table->setContentOffset({0, 0});
    host.driver.wait(1);
    ASSERT_FALSE(UITableView::lastCellIsVisible(*table));
    EXPECT_FALSE(button->isHidden());
    send(b, a.phone(), "are you there?");
    ASSERT_TRUE(waitWhileTimePasses([&] { return button->unreadCounter() == 1; }))
        << "offset " << table->contentOffset().y << ", last row in sight " << UITableView::lastCellIsVisible(*table) << ", "
        << a.messages().size() << " messages, unread " << (find(a, "are you there?") && find(a, "are you there?")->unread()) << "\n"
        << requestsSeen();
    EXPECT_EQ(button->badgeView()->counter(), 1);
    auto arrived = find(a, "are you there?");
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(arrived->unread());
    qv::testing::screenPicture(*window, "conversation-e2e-scrolled-up");
    host.driver.wait(2);
    EXPECT_EQ(requestsOf("mark-sms-read"), 1u);

    ASSERT_TRUE(host.driver.tap("scrollDown"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return requestsOf("mark-sms-read") == 2; }));
    EXPECT_FALSE(arrived->unread());
    EXPECT_EQ(button->unreadCounter(), 0);
    EXPECT_TRUE(UITableView::lastCellIsVisible(*table));
    // Scrolling about at the bottom tells nothing more.
    table->setContentOffset({0, table->contentOffset().y - 1});
    host.driver.wait(2);
    EXPECT_EQ(requestsOf("mark-sms-read"), 2u);
}

// A pull asks the service for what came before the oldest text shown; the page it answers fills
// the table above without pulling the user down to the newest, and the spinner stops after 3 s.
TEST_F(ConversationScreenEndToEndTest, APullLoadsTheOlderHistoryWithoutJumpingToTheBottom) {
    logInBoth();
    keepHistoryOnTheService(30);
    send(b, a.phone(), "latest");
    ASSERT_TRUE(waitFor([&] { return find(a, "latest") != nullptr; }));
    auto screen = openConversation();
    host.driver.wait(1);
    auto table = screen->chatBubblesTableView();
    ASSERT_EQ(table->numberOfSections(), 1u);
    ASSERT_EQ(table->numberOfRows(0), 1u);

    ASSERT_TRUE(host.driver.pullToRefresh("chat.table")) << host.driver.lastError();
    auto refresh = table->refreshControl();
    ASSERT_TRUE(refresh && refresh->isRefreshing());
    // The page before the cut-off (the one text shown), newest part of the history first.
    ASSERT_TRUE(waitFor([&] { return a.messages().size() == 21; }));
    EXPECT_EQ(requestsOf("get-older-messages", "cutoff=\"" + std::to_string(javaTime(find(a, "latest")->timestamp())) + "\""), 1u);
    EXPECT_EQ(requestsOf("get-older-messages", ">" + b.phone() + "</phone>"), 1u) << requestsSeen();
    EXPECT_FALSE(find(a, "old 9"));
    ASSERT_TRUE(find(a, "old 10"));
    EXPECT_FALSE(find(a, "old 10")->unread());
    host.settle();
    host.driver.wait(1);
    std::size_t rows = 0;
    for (std::size_t section = 0; section < table->numberOfSections(); ++section) rows += table->numberOfRows(section);
    EXPECT_EQ(rows, 21u);
    EXPECT_FALSE(UITableView::lastCellIsVisible(*table));  // no jump to the newest
    EXPECT_LE(table->contentOffset().y, 0);
    EXPECT_TRUE(refresh->isRefreshing());
    host.driver.wait(2.5);  // over 3 s after the pull, and still within 5 s of it
    EXPECT_FALSE(refresh->isRefreshing());
    EXPECT_FALSE(UITableView::lastCellIsVisible(*table));
    qv::testing::screenPicture(*window, "conversation-e2e-older-page");
}

// A picture sent from the screen shows the upload ring over its bubble while the upload runs; the
// ring goes once the picture is stored, and the other app gets the picture.
TEST_F(ConversationScreenEndToEndTest, APictureSendShowsItsUploadRingUntilItIsStored) {
    logInBoth();
    auto screen = openConversation();
    screen->setItemToSend(noisePhoto(2048));
    host.settle();
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    ASSERT_EQ(a.messages().size(), 1u);
    auto sent = a.messages().front();
    auto table = screen->chatBubblesTableView();
    // What the ring of the bubble showed, each time the loop turned.
    std::vector<double> shown;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& cell : table->visibleCells()) {
                auto bubble = std::dynamic_pointer_cast<ChatMessageCell>(cell);
                if (bubble && bubble->progressView() && !bubble->progressView()->isHidden()) shown.push_back(bubble->progressView()->progress());
            }
            return sent->type() == MessageType::OUT;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](double p) { return p > 0 && p < 1; }));
    host.settle();
    host.driver.wait(0.5);
    for (const auto& cell : table->visibleCells()) {
        if (auto bubble = std::dynamic_pointer_cast<ChatMessageCell>(cell); bubble && bubble->progressView()) {
            EXPECT_TRUE(bubble->progressView()->isHidden());
        }
    }
    EXPECT_FALSE(host.driver.exists("bubble.picture.dimmed"));
    ASSERT_TRUE(waitFor([&] {
        for (const auto& message : b.messages()) {
            if (message->hasAttachment()) return true;
        }
        return false;
    }));
}

// Popping the conversation tells "message_chat" and "chat_exit" once; the viewer pushed over it
// for a picture from the other app tells neither.
TEST_F(ConversationScreenEndToEndTest, PoppingTellsTheExitOnceAndTheViewerOverItNothing) {
    logInBoth();
    sendPicture(b, a.phone(), "", photo(48));
    std::shared_ptr<Message> received;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& message : a.messages()) {
            if (message->hasAttachment()) received = message;
        }
        return received && received->attachmentItem(a.messaging()) != AttachmentItem::placeholder();
    }));
    std::vector<std::string> events;
    ChatViewController::Links links;
    links.trackEvent = [&](const std::string& name, const platform::Value::Map&) { events.push_back(name); };
    links.fireInterstitialEvent = [&](const std::string& name) { events.push_back(name); };
    auto screen = openConversation(links);
    host.driver.wait(1);
    ASSERT_TRUE(host.driver.tap("bubble.picture")) << host.driver.lastError();
    host.settle();
    auto viewer = std::dynamic_pointer_cast<AttachmentViewVC>(root->topViewController());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->itemToShow() && viewer->itemToShow()->stillImage());
    EXPECT_EQ(viewer->itemToShow()->stillImage()->width(), 48u);
    qv::testing::screenPicture(*window, "conversation-e2e-viewer");
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_EQ(root->topViewController(), screen);
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_EQ(events, (std::vector<std::string>{"message_chat", "chat_exit"}));
}

// A draft of a text and a picture outlives the app: the text in the preferences, the picture in a
// file of the app's own. Sent once the app is back, both reach the other app, and leaving the
// conversation then leaves no draft behind.
TEST_F(ConversationScreenEndToEndTest, ADraftWithAPictureOutlivesARelaunchAndGoesOnceSent) {
    logInBoth();
    auto drafts = draftsOfTheFirstApp();
    auto screen = openConversation({}, drafts);
    ASSERT_TRUE(host.driver.typeText("composer", "see this"));
    screen->setItemToSend(photo(40));
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    screen.reset();
    const auto pictureFile = drafts->pictureFile(b.phone());
    EXPECT_TRUE(std::filesystem::exists(pictureFile));
    EXPECT_EQ(a.app->state().cachedChatData().count(b.phone()), 1u);
    drafts.reset();
    a.app->stop();
    a.app.reset();

    makeSide(a, "a", true);
    a.app->start();
    ASSERT_TRUE(waitFor([&] {
        return a.app->hub()->world() && a.app->hub()->world()->stream()->isReady() && !a.phone().empty() &&
               a.app->serverSettings().s3AttachmentHostString().rfind("127.0.0.1:", 0) == 0 &&
               a.app->hub()->supplementalWorld()->stream()->isReady();
    }));
    drafts = draftsOfTheFirstApp();
    screen = openConversation({}, drafts);
    EXPECT_EQ(screen->textView()->text(), "see this");
    ASSERT_TRUE(screen->itemToSend() && screen->itemToSend()->stillImage());
    EXPECT_EQ(screen->itemToSend()->stillImage()->width(), 40u);
    ASSERT_TRUE(host.driver.tap("composer.send"));
    ASSERT_TRUE(waitFor([&] {
        auto got = find(b, "see this");
        return got && got->hasAttachment();
    }));
    host.driver.wait(0.5);
    EXPECT_TRUE(screen->textView()->text().empty());
    EXPECT_FALSE(screen->itemToSend());
    ASSERT_TRUE(host.driver.tapBack());
    host.settle();
    EXPECT_EQ(a.app->state().cachedChatData().count(b.phone()), 0u);
    EXPECT_FALSE(std::filesystem::exists(pictureFile));
}

// A picture to a number outside the service goes only while the service allows it: with
// "llw.extr.pict" off the user is told why, the picture is dropped and the text stays.
TEST_F(ConversationScreenEndToEndTest, APictureToANumberOutsideTheServiceFollowsTheServiceSetting) {
    logInBoth();
    const std::string outsider = "+15550007777";
    auto link = linkOfTheFirstApp();
    ASSERT_TRUE(link);
    struct Case { bool allowed; };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.allowed);
        link->pushConfiguration("pictures", c.allowed ? "2" : "1", std::string("llw.extr.pict=") + (c.allowed ? "1" : "0") + "\n");
        ASSERT_TRUE(waitFor([&] { return a.app->serverSettings().allowExternalPictures() == c.allowed; }));
        const std::size_t before = messaging->messages.size();
        const std::size_t alerts = std::count(a.log.begin(), a.log.end(), "no screen for the alert: You can't send pictures to other users at this time.");
        auto screen = openConversation({}, nullptr, outsider);
        ASSERT_TRUE(host.driver.typeText("composer", "a view"));
        screen->setItemToSend(photo(32));
        host.settle();
        ASSERT_TRUE(host.driver.tap("composer.send"));
        ASSERT_TRUE(waitWhileTimePasses([&] { return c.allowed ? messaging->messages.size() > before : !screen->itemToSend(); }));
        const std::size_t told = std::count(a.log.begin(), a.log.end(), "no screen for the alert: You can't send pictures to other users at this time.");
        if (c.allowed) {
            EXPECT_EQ(told, alerts);
            EXPECT_NE(messaging->messages.back().body.find("a view"), std::string::npos);
            EXPECT_EQ(messaging->messages.back().to, outsider);
        } else {
            EXPECT_EQ(told, alerts + 1);
            host.driver.wait(1);
            EXPECT_EQ(messaging->messages.size(), before);
            EXPECT_EQ(screen->textView()->text(), "a view");
            EXPECT_TRUE(storage->files.empty());
        }
        root->popToRootViewController(false);
        host.settle();
    }
}

// A swipe deletes the text on this device and asks the service to delete it too.
TEST_F(ConversationScreenEndToEndTest, ASwipeDeletesOnTheDeviceAndTheService) {
    logInBoth();
    send(b, a.phone(), "keep me");
    send(b, a.phone(), "delete me");
    ASSERT_TRUE(waitFor([&] { return find(a, "delete me") && find(a, "keep me"); }));
    const std::string gone = find(a, "delete me")->guid();
    auto screen = openConversation();
    host.driver.wait(1);
    ASSERT_TRUE(host.driver.swipe("delete me", ui::Driver::Direction::Left)) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tapSwipeAction("")) << host.driver.lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return requestsOf("sms-delete-message") == 1; }));
    EXPECT_EQ(requestsOf("sms-delete-message", ">" + gone + "</guid>"), 1u) << requestsSeen();
    EXPECT_FALSE(find(a, "delete me"));
    EXPECT_TRUE(find(a, "keep me"));
    host.driver.wait(1);
    EXPECT_FALSE(host.driver.exists("delete me"));
    EXPECT_TRUE(host.driver.exists("keep me"));
    EXPECT_TRUE(find(b, "delete me"));  // the other side keeps its copy
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A new chat on one app: recipients typed into the token field, the group made on the service
// and the first message sent to it, or the service's refusal naming one member.
class NewChatEndToEndTest : public ConversationScreenEndToEndTest {
protected:
    static constexpr const char* kNewGroup = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    static constexpr const char* kThird = "+15550001003";

    std::shared_ptr<ChatViewController> openNewChat() {
        ChatViewController::Links links;
        auto hub = a.app->hub();
        auto& recipients = links.recipients;
        recipients.tokens.findExistingEndpoint = [hub](const std::string& text) { return hub->findExistingEndpointForString(text); };
        recipients.tokens.findOrCreateEndpoint = [hub](const std::string& text) { return hub->findOrCreateEndpointForString(text); };
        recipients.groupHandler = [hub] { return hub->world() ? hub->world()->groupHandler() : nullptr; };
        recipients.showAlert = [this](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); };
        recipients.showProgress = [this] { overlay.push_back("show"); };
        recipients.hideProgress = [this] { overlay.push_back("hide"); };
        return show(std::make_shared<ChatViewController>(a.messaging().shared_from_this(),
                                                         std::make_shared<testing::RecordingNavigation>(), nullptr, links));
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
