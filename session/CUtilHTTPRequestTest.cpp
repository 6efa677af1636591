/*
 * Runs both request forms against a real HTTP server on the loopback interface. The object form is
 * awaited by turning the run loop that serves as main queue; the class form completes on the
 * session's queue, so its test waits on a condition variable instead. Besides the results, the
 * tests check the queue of each completion and how long the request object lives.
 */
#include "session/CUtilHTTPRequest.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"

namespace qv {
namespace {

using platform::testing::LoopbackHttpServer;
using platform::testing::runLoopUntil;

// Member order matters: the session is built from sessionQueue, and destruction runs in reverse,
// so the server and the session go before the queue and the loop.
class CUtilHTTPRequestTest : public ::testing::Test {
protected:
    platform::RunLoop loop;  // stands for the main queue
    platform::SerialQueue sessionQueue{"http.session.test"};
    platform::HttpSession session{sessionQueue};
    LoopbackHttpServer server;
};

TEST_F(CUtilHTTPRequestTest, ObjectFormCompletesOnTheMainQueueWithItselfAndTheBody) {
    server.enqueue({.status = 200, .headers = {}, .body = bytesOf("config")});
    bool done = false;
    std::shared_ptr<CUtilHTTPRequest> seen;
    auto request = CUtilHTTPRequest::initWithRequest(session, loop, platform::HttpRequest{.url = server.url("/c")},
                                                     [&](auto object, auto body, auto error) {
                                                         EXPECT_TRUE(loop.isCurrent());
                                                         seen = object;
                                                         EXPECT_EQ(body, bytesOf("config"));
                                                         EXPECT_FALSE(error);
                                                         done = true;
                                                     });
    ASSERT_TRUE(request);
    std::weak_ptr<CUtilHTTPRequest> weak = request;
    request.reset();  // the running request keeps itself alive
    ASSERT_TRUE(runLoopUntil(loop, [&] { return done; }));
    // While `seen` holds the object the weak pointer still locks. Once `seen` is dropped it must
    // expire, which proves that neither the session nor the queued block kept a reference.
    EXPECT_EQ(seen, weak.lock());
    seen.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(CUtilHTTPRequestTest, ObjectFormHandsOnFailuresWithoutABody) {
    uint16_t closedPort = 0;
    {
        // The server takes a port and gives it up at the end of the scope, which leaves a port
        // number where a connection should be refused.
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    bool done = false;
    auto request = CUtilHTTPRequest::initWithRequest(
        session, loop, platform::HttpRequest{.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/"},
        [&](auto, auto body, auto error) {
            EXPECT_TRUE(loop.isCurrent());
            EXPECT_FALSE(body);
            EXPECT_TRUE(error);
            done = true;
        });
    ASSERT_TRUE(runLoopUntil(loop, [&] { return done; }));
}

TEST_F(CUtilHTTPRequestTest, ObjectFormNeedsARequestAndACompletion) {
    EXPECT_FALSE(CUtilHTTPRequest::initWithRequest(session, loop, platform::HttpRequest{.url = server.url("/")}, nullptr));
    EXPECT_FALSE(CUtilHTTPRequest::initWithRequest(session, loop, std::nullopt, [](auto, auto, auto) {}));
    // Runs whatever may have been posted to the main queue, so that a wrongly started completion
    // would show up here.
    loop.runPending();
    EXPECT_TRUE(server.requests().empty());  // nothing was started
}

TEST_F(CUtilHTTPRequestTest, ClassFormCompletesOnTheSessionsQueueWithTheResponse) {
    server.enqueue({.status = 204, .headers = {{"X-Seen", "1"}}, .body = {}});
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool onSessionQueue = false;
    std::optional<platform::HttpResponse> response;
    CUtilHTTPRequest::sendRequest(session, {.method = "POST", .url = server.url("/t"), .body = bytesOf("doc")},
                                  [&](auto, auto r, auto error) {
                                      // The completion runs outside the test's thread, so the
                                      // mutex guards the locals that both sides use.
                                      std::lock_guard lock(mutex);
                                      onSessionQueue = sessionQueue.isCurrent();
                                      response = std::move(r);
                                      EXPECT_FALSE(error);
                                      done = true;
                                      // Notifying under the lock keeps the test from waking,
                                      // returning and destroying the condition variable while this
                                      // call is still using it.
                                      changed.notify_all();
                                  });
    std::unique_lock lock(mutex);
    // The predicate also covers a completion that ran before the wait began; the ten seconds keep
    // a lost completion from hanging the test.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_TRUE(onSessionQueue);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 204);
    EXPECT_EQ(response->header("X-Seen"), "1");
    EXPECT_EQ(server.requests().at(0).body, bytesOf("doc"));
}

}  // namespace
}  // namespace qv
