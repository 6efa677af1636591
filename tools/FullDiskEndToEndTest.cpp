// The app with its folder on a full disk, against the local service: it takes in nothing it
// cannot keep, announces nothing it did not keep, tells the user the true cause, and recovers
// without losing a text once there is room again. The disk is a small filesystem of the test's
// own (a tmpfs mounted at the phone's folder, which needs the privilege to mount).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/views/DescriptionViewController.h"
#include "foundation/views/ToasterView.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "platform/store/SQLiteDatabase.h"
#include "platform/testing/SmallFilesystem.h"
#include "platform/ui/Application.h"
#include "session/CommKitMultiplexor.h"
#include "shell/ToasterHelper.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoSpaceTitle = "No space available";
constexpr const char* kNoSpaceText =
    "Vormelian cannot save data because there is no free space on your device. Free some space and restart the application.";

class FullDiskEndToEndTest : public testing::LaunchedAppFixture {
protected:
    // The store tries again every 5 s of the phone's clock: waits move it on in larger steps.
    FullDiskEndToEndTest() : LaunchedAppFixture("full-disk") { waitStep = 100ms; }

    void SetUp() override {
        LaunchedAppFixture::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        disk = platform::testing::SmallFilesystem::mountAt(phone.folder, 16u << 20, why);
        if (!disk) GTEST_SKIP() << why;
    }
    void TearDown() override {
        delegate.reset();
        disk.reset();
        LaunchedAppFixture::TearDown();
    }

    std::filesystem::path storeFile() const {
        return phone.folder / CoreDataHelper::kStoreFolder / CoreDataHelper::kStoreFile;
    }
    // The received texts the phone's store file holds, read from the file itself (the phone
    // stopped), sorted.
    std::vector<std::string> keptTexts() {
        auto db = platform::store::SQLiteDatabase::open(storeFile(), false);
        EXPECT_TRUE(db.ok());
        if (!db.ok()) return {};
        auto rows = db.value()->prepare("SELECT \"text\" FROM \"Message\" WHERE \"type\" = 0");
        EXPECT_TRUE(rows.ok());
        if (!rows.ok()) return {};
        std::vector<std::string> texts;
        while (rows.value().step() == SQLITE_ROW) texts.push_back(rows.value().textColumn(0));
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // Empties the store's log file, so that a commit needs new room on the disk (a log file that
    // had grown would take a few commits into room it holds already).
    void truncateStoreLog() {
        auto db = platform::store::SQLiteDatabase::open(storeFile(), false);
        ASSERT_TRUE(db.ok());
        auto checkpoint = db.value()->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(checkpoint.ok());
        ASSERT_EQ(checkpoint.value().step(), SQLITE_ROW);
        ASSERT_EQ(checkpoint.value().integerColumn(0), 0) << "the checkpoint was blocked";
    }
    void send(const std::string& text) {
        auto endpoint = senderApp->hub()->findOrCreateEndpointForString(phoneNumber, nullptr, false);
        ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, text, nullptr));
    }
    // Whether the service has had `count` of the sender's texts for the phone (echoed to the sender).
    bool serviceHas(std::size_t count) {
        const auto messages = Message::messages(senderApp->messaging());
        if (!messages) return false;
        return static_cast<std::size_t>(std::count_if(messages->begin(), messages->end(), [](const auto& m) {
                   return m->type() == MessageType::OUT;
               })) >= count;
    }
    // Lets the phone run for `duration` of its clock, in steps, serving the loopback meanwhile.
    void runFor(std::chrono::milliseconds duration) {
        for (auto passed = 0ms; passed < duration; passed += 100ms) {
            rt.advanceBy(100ms);
            platform::testing::runLoopUntil(rt.loop, [] { return false; }, 5ms);
        }
    }
    std::shared_ptr<DescriptionViewController> errorScreen() const {
        return std::dynamic_pointer_cast<DescriptionViewController>(presented());
    }
    // The bodies of the text toasts over the phone's window.
    std::vector<std::string> toastBodies() const {
        std::vector<std::string> bodies;
        for (const auto& view : delegate->shell().mainWindow()->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<ToasterView>(view)) bodies.push_back(toast->bodyLabel()->text().value_or(""));
        }
        return bodies;
    }
    // The bodies of the notifications delivered (a conversation's newer one takes its older one's place).
    std::vector<std::string> notificationBodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : delegate->notificationCenter().deliveredNotifications()) bodies.push_back(request.content.body);
        return bodies;
    }
    // Nothing told of a text while the store cannot keep it: no log line, no toast, no
    // notification, no badge.
    void expectNothingAnnounced(const std::vector<std::string>& notificationsBefore, int badgeBefore) {
        EXPECT_FALSE(phone.logged("received a message")) << "a text the store did not keep was announced";
        EXPECT_TRUE(toastBodies().empty()) << ::testing::PrintToString(toastBodies());
        EXPECT_EQ(notificationBodies(), notificationsBefore);
        EXPECT_EQ(application->applicationIconBadgeNumber(), badgeBefore);
    }
    // Whether the phone logged a received text (live or from the login's catch-up).
    bool toldOf(const std::string& text) const {
        const std::string ending = ": " + text;
        return std::any_of(phone.log.begin(), phone.log.end(), [&](const std::string& line) {
            return line.rfind("received a message from ", 0) == 0 && line.size() >= ending.size() &&
                   line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
        });
    }
    // The screen tells the full disk, offers its one way out, and is drawn as a person sees it.
    void expectErrorScreenTellsTheFullDisk(const std::string& pictureName) {
        auto screen = errorScreen();
        ASSERT_TRUE(screen) << "no error screen";
        EXPECT_EQ(screen->mainTitle(), kNoSpaceTitle);
        EXPECT_EQ(screen->desc(), kNoSpaceText);
        EXPECT_EQ(screen->buttonTitle(), "Exit");
        driver().settle();
        EXPECT_TRUE(driver().exists("Exit")) << "its one button cannot be found";
        qv::testing::screenPicture(*delegate->shell().mainWindow(), "full-disk-" + pictureName);
    }
    bool held() { return delegate->app().hub()->multiplexor()->held(); }

    std::unique_ptr<platform::testing::SmallFilesystem> disk;
    std::string phoneNumber;
};

TEST_F(FullDiskEndToEndTest, LaunchedOnAFullDiskItTakesInNothingTellsTheCauseAndRecoversWithRoom) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    phoneNumber = numberOf(delegate->app());
    delegate.reset();
    truncateStoreLog();
    ASSERT_TRUE(disk->fill());
    phone.log.clear();

    ASSERT_NO_FATAL_FAILURE(launchPhone());
    // The store cannot open: the connection is held before it ever starts.
    ASSERT_TRUE(waitWhileTimePasses([&] { return errorScreen() != nullptr; }));
    expectErrorScreenTellsTheFullDisk("launch");
    EXPECT_TRUE(held());
    EXPECT_FALSE(delegate->app().hub()->multiplexor()->connected());

    // Texts sent meanwhile stay with the service.
    const std::vector<std::string> texts{"one", "two", "three", "four", "five"};
    for (const auto& text : texts) ASSERT_NO_FATAL_FAILURE(send(text));
    ASSERT_TRUE(waitFor([&] { return serviceHas(texts.size()); }));
    runFor(3s);
    expectNothingAnnounced({}, 0);
    EXPECT_TRUE(errorScreen());

    // Room again: the store opens, the screen goes, the session resumes and the texts arrive.
    disk->makeRoom();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !errorScreen() && !held() && testing::signedInAndReady(delegate->app()); }));
    ASSERT_TRUE(waitWhileTimePasses([&] {
        const auto stored = Message::messages(delegate->app().messaging());
        return stored && stored->size() >= texts.size();
    }));
    runFor(1s);
    delegate.reset();
    auto expected = texts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keptTexts(), expected) << "each text kept, once";
}

// How the app tells of a text it kept: a toast while it is in front, a notification while not.
struct Telling {
    platform::ui::Application::State state;
    const char* name;
    friend void PrintTo(const Telling& telling, std::ostream* out) { *out << telling.name; }
};

class FullDiskWhileRunningTest : public FullDiskEndToEndTest, public ::testing::WithParamInterface<Telling> {};

TEST_P(FullDiskWhileRunningTest, ADiskThatFillsStopsTheSessionAnnouncesNothingAndLosesNothing) {
    const bool inFront = GetParam().state == platform::ui::Application::State::Active;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    phoneNumber = numberOf(delegate->app());
    application->setApplicationState(GetParam().state);

    // With room, a text is kept and told of.
    ASSERT_NO_FATAL_FAILURE(send("with room"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return phone.logged("received a message"); }));
    if (inFront) {
        ASSERT_TRUE(waitWhileTimePasses([&] { return toastBodies() == std::vector<std::string>{"with room"}; }))
            << ::testing::PrintToString(toastBodies());
    }
    runFor(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 2));
    ASSERT_TRUE(toastBodies().empty()) << "the toast stays: " << ::testing::PrintToString(toastBodies());
    const auto notifications = notificationBodies();
    const int badge = application->applicationIconBadgeNumber();
    EXPECT_EQ(notifications, inFront ? std::vector<std::string>{} : std::vector<std::string>{"with room"});
    EXPECT_EQ(badge, 1);

    // The disk fills: the next texts cannot be kept.
    truncateStoreLog();
    ASSERT_TRUE(disk->fill());
    phone.log.clear();
    const std::vector<std::string> texts{"full 1", "full 2", "full 3", "full 4", "full 5"};
    for (const auto& text : texts) ASSERT_NO_FATAL_FAILURE(send(text));
    ASSERT_TRUE(waitFor([&] { return serviceHas(texts.size() + 1); }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return errorScreen() != nullptr; }));
    expectErrorScreenTellsTheFullDisk(std::string("running-") + GetParam().name);
    EXPECT_TRUE(held());
    runFor(3s);
    expectNothingAnnounced(notifications, badge);

    // Room again: what was received is kept and only now told of; the session resumes.
    disk->makeRoom();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !errorScreen() && !held() && testing::signedInAndReady(delegate->app()); }));
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) { return toldOf(text); });
    })) << "a kept text was never told of";
    runFor(2s);
    delegate.reset();
    std::vector<std::string> expected = texts;
    expected.push_back("with room");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keptTexts(), expected) << "each text kept, once";
}

INSTANTIATE_TEST_SUITE_P(InFrontOrNot, FullDiskWhileRunningTest,
                         ::testing::Values(Telling{platform::ui::Application::State::Active, "InFront"},
                                           Telling{platform::ui::Application::State::Inactive, "Inactive"}),
                         [](const ::testing::TestParamInfo<Telling>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
