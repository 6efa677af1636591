/*
 * Drives a tracker against a loopback HTTP server and checks both its queue and the inflated XML
 * of the documents it posts. The tests steer it through a settings object and a reachability flag
 * that they change between calls, so the order of those changes and the calls matters. Time comes
 * from the test runtime's clock, which makes timestamps and session ages exact. Documents are read
 * back through a helper that first waits for the expected number of requests, since posts arrive
 * after the tracker call has returned.
 */
#include "session/QBTracker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/CUtilAppInfo.h"
#include "foundation/Gzip.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"
#include "session/CUtilDeviceProfile.h"
#include "session/QBTrackerAppSettings.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::LoopbackHttpServer;

// Settings held in plain fields. The tracker shares this object through a pointer, so a field
// changed in the middle of a test is what it reads on its next call.
struct FakeSettings : QBTrackerSettings {
    bool enabled = true;
    int64_t batchSize = 20;
    std::string url;
    std::string installId = "INSTALL-1";
    // None and an empty string are different answers here: the push status event reports "no" for
    // none and "yes" for an empty token.
    std::optional<std::string> pushToken;

    bool eventTrackingEnabled() const override { return enabled; }
    int64_t eventTrackingBatchSize() const override { return batchSize; }
    std::string appEventTrackingURL() const override { return url; }
    std::string vormelianId() const override { return installId; }
    std::optional<std::string> regularPushToken() const override { return pushToken; }
};

// Members are destroyed in reverse order, so the fixture's tracker pointer is released before the
// settings, profile, session, server and runtime it was built with. A member the tracker depends
// on should be declared above it.
class QBTrackerTest : public ::testing::Test {
protected:
    QBTrackerTest() {
        // The address must be in place before the first send, because the tracker keeps posting to
        // the address it used then.
        settings->url = server.url("/app-event-tracker/log2/");
        // The lambda captures the fixture and reads the flag when called, so a test can switch the
        // network on and off after the tracker has been made.
        tracker = QBTracker::make({rt.runtime, session, profile, settings, [this] { return reachable; }});
    }

    // Stamps the event with the test clock, not the real time. Until a test advances that clock,
    // the stamp is 1767225600000, in milliseconds since 1970.
    std::shared_ptr<QBTrackerEvent> page(const std::string& path) {
        return QBTrackerEvent::pageEventWithPath(path, std::nullopt, rt.clock.wallNow());
    }

    // The documents the tracker has received, inflated.
    std::vector<std::string> documents(std::size_t count) {
        // Waits for at least this many requests, then returns everything the server holds, which
        // can be more. Tests that need an exact number therefore also check the size of the
        // result.
        EXPECT_TRUE(server.waitForRequests(count));
        std::vector<std::string> out;
        for (const auto& request : server.requests()) {
            auto inflated = gzipInflate(request.body);
            EXPECT_TRUE(inflated);
            // A body that does not inflate adds an empty string, so document i still belongs to
            // request i.
            out.emplace_back(inflated ? std::string(inflated->begin(), inflated->end()) : std::string());
        }
        return out;
    }

    // Counts the places where the part starts. The search resumes one character after each hit, so
    // overlapping matches would count too; the tags counted here cannot overlap.
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    platform::testing::TestRuntime rt;
    LoopbackHttpServer server;
    platform::HttpSession session{rt.loop};
    CUtilDeviceProfile profile{DeviceInfo{.identifierForVendor = "VENDOR-1"}, rt.clock};
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    bool reachable = true;
    std::shared_ptr<QBTracker> tracker;
};

TEST_F(QBTrackerTest, AFullBatchPostsTheGzipDocument) {
    for (int i = 1; i <= 19; ++i) tracker->addEvent(page("/p" + std::to_string(i)));
    // One event short of the batch size of 20, so nothing has been sent yet.
    EXPECT_EQ(tracker->eventQueue().size(), 19u);
    tracker->addEvent(page("/p20"));
    // The queue is emptied within the call that adds the twentieth event, before the server's
    // answer has been waited for.
    EXPECT_TRUE(tracker->eventQueue().empty());

    const auto posted = documents(1);
    ASSERT_EQ(posted.size(), 1u);
    const std::string& doc = posted[0];
    // The percent sign is a placeholder: each pass below copies the template and puts the numbers
    // 1 to 20 in its place, giving /p1 to /p20 in queue order.
    const std::string event = "<appEvent><category>PAGE</category><pageKey>/p%</pageKey><timeStamp>1767225600000</timeStamp></appEvent>";
    std::string batch;
    for (int i = 1; i <= 20; ++i) batch += std::string(event).replace(event.find('%'), 1, std::to_string(i));
    // Compares the whole document, so element order, attribute order and the absence of whitespace
    // are fixed too. The user id joins the vendor and installation identifiers with a bar, and the
    // client version is the app version followed by the letter s.
    EXPECT_EQ(doc, "<trackingRequest xmlns=\"com:vormelian:appevent:jaxb:v1\" sessionid=\"5d32d1377c81fad4c706d6bcdad64b14\""
                   " conntype=\"-1\" version=\"1.0\"><userid>VENDOR-1|INSTALL-1</userid><clientInfo><platformCode>1</platformCode>"
                   "<clientVersion>" + CUtilAppInfo::appVersion() + "s</clientVersion>"
                   "<clientOSVersion>" + profile.osVersion() + "</clientOSVersion>"
                   "<deviceName>" + profile.machineName() + "</deviceName>"
                   "</clientInfo><appEventBatch>" + batch + "</appEventBatch></trackingRequest>");

    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/app-event-tracker/log2/");
    EXPECT_EQ(request.header("Content-Type"), "application/gzip");
    EXPECT_EQ(request.header("Charset"), "UTF-8");
    EXPECT_EQ(request.header("Connection"), "close");
}

TEST_F(QBTrackerTest, BatchSizesOfZeroAndOneSendEveryEvent) {
    // After one event the queue length is 1, which reaches a batch size of 1 and also one of 0, so
    // zero does not mean that events are held back. Both passes use the same tracker, hence two
    // documents in the end.
    for (int64_t size : {0, 1}) {
        settings->batchSize = size;
        tracker->addEvent(page("/one"));
        EXPECT_TRUE(tracker->eventQueue().empty()) << size;
    }
    EXPECT_EQ(documents(2).size(), 2u);
}

TEST_F(QBTrackerTest, EventsOfferedWhileTrackingIsOffAreDropped) {
    tracker->addEvent(page("/kept"));
    // Switching tracking off leaves the event already queued in place; the setting is applied to
    // events as they are offered.
    settings->enabled = false;
    tracker->addEvent(page("/dropped"));
    tracker->addEvent(nullptr);
    settings->enabled = true;
    ASSERT_EQ(tracker->eventQueue().size(), 1u);
    // One event is far below the batch size of 20, so the send has to be forced.
    tracker->flush();
    const auto doc = documents(1).at(0);
    EXPECT_NE(doc.find("/kept"), std::string::npos);
    EXPECT_EQ(doc.find("/dropped"), std::string::npos);
}

TEST_F(QBTrackerTest, TheSessionIdLastsWhileSendsFollowWithinHalfAnHour) {
    tracker->flush();
    const auto first = tracker->sessionID();
    // Also proves that the identifier is present, which the dereference of it further down relies
    // on.
    ASSERT_EQ(first, "5d32d1377c81fad4c706d6bcdad64b14");

    // One row: how far the clock moves before the flush, whether the network is reachable during
    // it, and whether the flush should change the identifier.
    struct Step { std::chrono::seconds after; bool reachable; bool renewed; };
    for (const Step s : {Step{600s, true, false},     // 10 minutes: same
                         Step{1800s, true, false},    // exactly 30 minutes: same
                         Step{1200s, false, false},   // unreachable: nothing sent, time not touched
                         Step{601s, true, true}}) {   // 30 min 1 s after the last reachable send
        // Taken before the clock moves, so the comparison shows what this one flush did. The last
        // row comes 1200 + 601 = 1801 seconds after the last reachable send, one second over the
        // limit of 1800.
        const auto before = tracker->sessionID();
        rt.advanceBy(s.after);
        reachable = s.reachable;
        tracker->flush();
        EXPECT_EQ(tracker->sessionID() != before, s.renewed) << s.after.count();
    }
    // Four reachable sends (they may arrive in any order), each carrying the identifier it was made with.
    const auto posted = documents(4);
    ASSERT_EQ(posted.size(), 4u);
    int withFirst = 0;
    int withRenewed = 0;
    for (const auto& doc : posted) {
        // The comparison adds 0 or 1. The first identifier is carried by the opening flush and the
        // rows at 600 and 1800 seconds, the renewed one by the last row, which gives 3 and 1.
        withFirst += doc.find("sessionid=\"" + *first + "\"") != std::string::npos;
        withRenewed += doc.find("sessionid=\"" + *tracker->sessionID() + "\"") != std::string::npos;
    }
    EXPECT_EQ(withFirst, 3);
    EXPECT_EQ(withRenewed, 1);
    // Seconds since 2001: 788918400 is the clock's start, the same instant as 1767225600 seconds
    // since 1970, and the steps add 4201. The last flush was reachable, so its time is the one
    // recorded.
    EXPECT_EQ(tracker->lastIDAccessedTime(), 788918400.0 + 600 + 1800 + 1200 + 601);
}

TEST_F(QBTrackerTest, AnUnreachableNetworkKeepsTheQueue) {
    reachable = false;
    settings->batchSize = 2;
    for (int i = 0; i < 3; ++i) tracker->addEvent(page("/offline"));
    // The batch size of 2 was reached by the second event, yet neither that one nor the third
    // leaves the queue.
    EXPECT_EQ(tracker->eventQueue().size(), 3u);
    EXPECT_EQ(tracker->lastIDAccessedTime(), 0.0);
    // A blocked send neither creates an identifier nor records an access time, so going offline
    // cannot start or extend a session.
    EXPECT_FALSE(tracker->sessionID());
    reachable = true;
    tracker->addEvent(page("/online"));
    // The next event after the network returns sends the whole backlog in one document: three
    // offline events and the new one, although the batch size is 2.
    EXPECT_EQ(count(documents(1).at(0), "<appEvent>"), 4u);
}

TEST_F(QBTrackerTest, EnteringTheBackgroundSendsEvenAnEmptyBatch) {
    // The tracker made by the fixture listens on the runtime's notification center, so no call on
    // the tracker itself is needed.
    rt.center.post(QBTracker::kDidEnterBackgroundNotification);
    rt.runUntilIdle();
    const auto doc = documents(1).at(0);
    EXPECT_NE(doc.find("<appEventBatch></appEventBatch></trackingRequest>"), std::string::npos);
}

TEST_F(QBTrackerTest, ParametersAreEscapedAndSentAsAscii) {
    // The literal is split after the two bytes of the accented letter because the following e is a
    // hexadecimal digit and would be read as part of the escape. The accent is dropped in the
    // document, and the angle brackets and ampersand become entities.
    tracker->trackActionWithSubCategory("Invite", "sent", QBTrackerEvent::Parameters{{"who", "<Ren\xC3\xA9" "e & co>"}});
    tracker->trackReferral("link", std::nullopt);
    tracker->flush();
    const auto doc = documents(1).at(0);
    EXPECT_NE(doc.find("<param><name>who</name><value>&lt;Renee &amp; co&gt;</value></param>"), std::string::npos) << doc;
    // The timestamp follows the tracking code directly and the event closes after it, so a
    // referral without a second argument writes no parameter element.
    EXPECT_NE(doc.find("<pageKey>Referral</pageKey><trackingCode>link</trackingCode><timeStamp>1767225600000</timeStamp></appEvent>"),
              std::string::npos);
}

TEST_F(QBTrackerTest, TheRequestKeepsTheAddressOfTheFirstSend) {
    tracker->flush();
    settings->url = server.url("/elsewhere/");
    tracker->flush();
    // Waits for both posts, so that the second request exists when its path is read.
    const auto posted = documents(2);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/app-event-tracker/log2/");
}

TEST_F(QBTrackerTest, FixedAppEvents) {
    struct Case { QBAppEventType type; std::optional<std::string> token; const char* category; const char* key; std::optional<std::string> code; };
    // The two push status rows differ in the token alone, none against empty, and so show that its
    // presence decides the code, not its text.
    for (const Case& c : {
             Case{QBAppEventType::launch, {}, "PAGE", "/launch", "first"},
             Case{QBAppEventType::deactivate, {}, "PAGE", "/deactivate", std::nullopt},
             Case{QBAppEventType::autoDeclinedCall, {}, "ACT", "Call", "auto-decline"},
             Case{QBAppEventType::pushStatus, std::nullopt, "PAGE", "st-push-on", "no"},
             Case{QBAppEventType::pushStatus, "", "PAGE", "st-push-on", "yes"},
             Case{QBAppEventType::emergencyTermsAccepted, {}, "ACT", "SipRegNew", "reg_911_accept"},
         }) {
        settings->pushToken = c.token;
        QBTracker::trackAppEvent(c.type, tracker);
        ASSERT_FALSE(tracker->eventQueue().empty());
        // Six events stay below the batch size of 20, so nothing is sent during the loop and the
        // newest event is at the back.
        const auto& event = *tracker->eventQueue().back();
        EXPECT_EQ(event.category(), c.category);
        EXPECT_EQ(event.pageKey(), c.key);
        EXPECT_EQ(event.trackingCode(), c.code) << c.key;
        EXPECT_FALSE(event.parameters());
    }
    const auto queued = tracker->eventQueue().size();
    // A value without a fixed event must leave the queue as it was.
    QBTracker::trackAppEvent(static_cast<QBAppEventType>(11), tracker);
    EXPECT_EQ(tracker->eventQueue().size(), queued);
}

TEST_F(QBTrackerTest, EventsFromOtherThreadsAreQueuedOnTheMainQueueInOrder) {
    // Far above the 50 events, so no send empties the queue while the test waits for it to fill.
    // It is set before the thread starts, so the two threads do not touch it at once.
    settings->batchSize = 1000;
    std::thread worker([this] {
        for (int i = 0; i < 50; ++i) tracker->trackActionWithSubCategory("Worker", std::to_string(i), std::nullopt);
    });
    // Nothing reaches the queue before the main loop runs the posted work.
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return tracker->eventQueue().size() == 50; }));
    worker.join();
    // The worker used its loop counter as tracking code, so the code at index i must be i if the
    // order was kept.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(tracker->eventQueue()[static_cast<std::size_t>(i)]->trackingCode(), std::to_string(i));
}

// The app's view of its configuration and preferences, handed to the process-wide tracker, which
// outlives them.
TEST_F(QBTrackerTest, TheAppsSettingsViewFollowsThemAndOutlivesThem) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-tracker-XXXXXX").string();
    // The call replaces the X characters inside the string itself, so the folder path is taken
    // from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    {
        platform::UserDefaults suite(folder, "group.com.vormelian.main");
        platform::UserDefaults standard(folder, "standard");
        auto state = std::make_shared<VormelianState>(
            VormelianState::Parts{rt.runtime, suite, standard, folder, std::string("VENDOR-1"), "4.2.1"});
        // The request function does nothing and never reports completion, so the values checked
        // below come without any answer from the service.
        auto configuration = ServerSettings::create(
            {rt.runtime, standard, [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {}, "4.2.1",
             "iphone"});
        auto view = std::make_shared<QBTrackerAppSettings>(configuration, state);
        // Reported as unreachable, so added events stay in the queue and can be counted.
        auto appTracker = QBTracker::make({rt.runtime, session, profile, view, [] { return false; }});

        EXPECT_TRUE(view->eventTrackingEnabled());
        EXPECT_EQ(view->eventTrackingBatchSize(), 12);
        EXPECT_EQ(view->appEventTrackingURL(), configuration->appEventTrackingURL());
        EXPECT_EQ(view->vormelianId(), state->vormelianId());
        EXPECT_EQ(view->regularPushToken(), std::nullopt);
        state->setRegularPushToken("token-1");
        EXPECT_EQ(view->regularPushToken(), "token-1");  // read when asked, not copied
        appTracker->addEvent(page("/before"));
        EXPECT_EQ(appTracker->eventQueue().size(), 1u);

        // The app lets go of its configuration and preferences; the tracker lives on.
        configuration.reset();
        state.reset();
        // With both owners gone the view answers with neutral values: false, 0, empty strings and
        // no token. It therefore must not keep the two objects alive itself.
        EXPECT_FALSE(view->eventTrackingEnabled());
        EXPECT_EQ(view->eventTrackingBatchSize(), 0);
        EXPECT_EQ(view->appEventTrackingURL(), "");
        EXPECT_EQ(view->vormelianId(), "");
        EXPECT_EQ(view->regularPushToken(), std::nullopt);
        appTracker->addEvent(page("/after"));
        // Still the event from before: tracking now reads as off, so the new one is dropped and
        // the tracker keeps working.
        EXPECT_EQ(appTracker->eventQueue().size(), 1u);
    }
    // Runs after the inner scope has ended, when the preference stores that use the folder are
    // destroyed.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv
