/*
 * Exercises matching, typed objects, the lifetime of registrations and the choice of delivery
 * thread. The fixture's loop plays the main queue and counts the test's thread as its own, so
 * posts made there are delivered at once. Posts from a worker queue show the deferred and the
 * null-queue paths.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

namespace qv::platform {
namespace {

struct NotificationCenterTest : ::testing::Test {
    RunLoop loop;
    NotificationCenter center{loop};
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderFilter) {
    auto sender = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    std::vector<std::string> seen;
    auto any = center.addObserver("a", nullptr, [&](const Notification& n) { seen.push_back("any:" + n.name); });
    auto fromSender = center.addObserver("a", sender.get(), [&](const Notification&) { seen.push_back("sender"); });
    auto otherName = center.addObserver("b", nullptr, [&](const Notification&) { seen.push_back("b"); });

    center.post("a", sender);
    center.post("a", other);
    center.post("c");
    // The first post reaches both "a" observers in order of registration, the second only the
    // unfiltered one, and "c" nobody.
    EXPECT_EQ(seen, (std::vector<std::string>{"any:a", "sender", "any:a"}));
}

TEST_F(NotificationCenterTest, CarriesObjectAndUserInfo) {
    auto sender = std::make_shared<std::string>("me");
    std::string gotObject;
    int64_t gotCount = 0;
    auto token = center.addObserver("n", nullptr, [&](const Notification& n) {
        // Dereferenced without a check, because the post below carries exactly a `std::string`.
        gotObject = *n.objectAs<std::string>();
        gotCount = n.userInfo.find("count")->integerOr(0);
    });
    center.post("n", sender, Value::Map{{"count", 3}});
    EXPECT_EQ(gotObject, "me");
    EXPECT_EQ(gotCount, 3);
}

TEST_F(NotificationCenterTest, AnObjectOfAnotherTypeReadsAsNone) {
    // A receiver expecting a value must not read a text posted under the same name.
    std::vector<bool> asValue, asText;
    auto token = center.addObserver("n", nullptr, [&](const Notification& n) {
        asValue.push_back(n.objectAs<Value>() != nullptr);
        asText.push_back(n.objectAs<std::string>() != nullptr);
    });
    center.post("n", std::make_shared<std::string>("text"));
    center.post("n", std::make_shared<Value>(7));
    center.post("n");
    // One entry per post: text, value, no object.
    EXPECT_EQ(asValue, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(asText, (std::vector<bool>{true, false, false}));
}

TEST_F(NotificationCenterTest, ReleasedOrRemovedTokensEndTheRegistration) {
    int calls = 0;
    auto kept = center.addObserver("n", nullptr, [&](const Notification&) { ++calls; });
    auto removed = center.addObserver("n", nullptr, [&](const Notification&) { calls += 100; });
    center.removeObserver(removed);
    { auto released = center.addObserver("n", nullptr, [&](const Notification&) { calls += 10; }); }
    center.post("n");
    // The handlers add 1, 100 and 10, so the sum tells which of them ran; 1 means only the kept
    // one.
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, PostFromAnotherThreadIsDeliveredOnTheMainQueue) {
    SerialQueue worker("test.poster");
    bool onMain = false;
    auto token = center.addObserver("n", nullptr, [&](const Notification&) {
        onMain = loop.isCurrent();
        loop.stop();
    });
    worker.async([&] { center.post("n"); });
    // Blocks until the handler calls `stop`, which makes the queued delivery end the test.
    loop.run();
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationCenterTest, RegistrationReleasedBeforeQueuedDeliveryIsNotTold) {
    SerialQueue worker("test.poster");
    bool told = false;
    auto token = center.addObserver("n", nullptr, [&](const Notification&) { told = true; });
    // `sync` returns only after the post is done, so the delivery is certainly queued before the
    // token is released.
    worker.sync([&] { center.post("n"); });  // queued on the main loop, not yet run
    token.reset();
    loop.runPending();
    EXPECT_FALSE(told);
}

TEST_F(NotificationCenterTest, NullQueueDeliversOnThePostingThread) {
    SerialQueue worker("test.poster");
    bool onWorker = false;
    // The explicit null queue picks the four-argument overload; leaving it out would choose the
    // main queue.
    auto token = center.addObserver("n", nullptr, nullptr, [&](const Notification&) { onWorker = worker.isCurrent(); });
    // The handler has already run when `sync` returns, so the loop is not needed.
    worker.sync([&] { center.post("n"); });
    EXPECT_TRUE(onWorker);
}

TEST_F(NotificationCenterTest, HandlerMayReleaseItsOwnTokenWhileRunning) {
    int calls = 0;
    ObserverToken token;
    token = center.addObserver("n", nullptr, [&](const Notification&) {
        ++calls;
        // Drops the last token held outside `post`, whose own reference lets this call finish; the
        // second post then finds the entry expired.
        token.reset();
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qv::platform
