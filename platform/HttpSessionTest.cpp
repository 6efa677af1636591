/*
 * Runs HttpSession against a loopback HTTP server and checks what a caller sees: responses, error
 * kinds, cancellation and progress reports. The run loop is the session's callback queue, so
 * completions and reports run only while a test pumps that loop, which runLoopUntil does up to a
 * time limit. Replies are enqueued on the server before the request that should receive them
 * starts. Callbacks write to plain locals captured by reference, and a test pumps until the
 * completion has run before it reads the result.
 */
#include "platform/HttpSession.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/RunLoop.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"

namespace qv::platform {
namespace {

using testing::LoopbackHttpServer;
using testing::runLoopUntil;
using namespace std::chrono_literals;

// Runs one request on `session` and waits (bounded) for its completion on the loop.
HttpResult perform(RunLoop& loop, HttpSession& session, HttpRequest request) {
    std::optional<HttpResult> result;
    bool onLoop = false;
    // The completion is posted to the loop, so it cannot run before the wait below pumps it.
    // Whether the loop is current has to be sampled inside the callback, since that is the moment
    // the rule about the queue applies to.
    auto task = session.start(std::move(request), [&](HttpResult r) {
        onLoop = loop.isCurrent();
        result = std::move(r);
    });
    EXPECT_TRUE(runLoopUntil(loop, [&] { return result.has_value(); }));
    EXPECT_TRUE(onLoop);
    EXPECT_FALSE(task->isRunning());
    // If the wait ran out, the caller gets a result with neither response nor error, so its own
    // checks fail instead of an empty optional being read.
    return result.value_or(HttpResult{});
}

TEST(HttpSession, SendsTheRequestAndHandsBackTheResponse) {
    RunLoop loop;
    LoopbackHttpServer server;
    HttpSession session(loop);

    const Bytes binary = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0xff, 0x0d, 0x0a};  // bytes a text body would mangle
    struct Case {
        std::string method;
        Bytes body;
    };
    // One session serves all four cases in turn. GET and DELETE go without a body, POST carries
    // bytes that include a zero and a CR LF pair, and PUT carries text.
    for (const Case& c : {Case{"GET", {}}, Case{"POST", binary}, Case{"PUT", bytesOf("put body")}, Case{"DELETE", {}}}) {
        // The reply names the method, so an answer that belonged to another case would show up in
        // the body comparison.
        server.enqueue({.status = 201, .headers = {{"X-Answer", "yes"}}, .body = bytesOf("reply to " + c.method)});
        HttpResult result = perform(loop, session,
                                    {.method = c.method,
                                     .url = server.url("/path/x?nc=1f"),
                                     .headers = {{"Content-Type", "application/octet-stream"}, {"qvrn-id", "ios-abc"}},
                                     .body = c.body,
                                     .timeout = 10s});
        ASSERT_TRUE(result.response) << c.method << " " << (result.error ? result.error->message : "");
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.response->status, 201) << c.method;
        // The server sent "X-Answer"; asking in lower case checks that the lookup ignores case.
        EXPECT_EQ(result.response->header("x-answer"), "yes") << c.method;
        EXPECT_EQ(textOf(result.response->body), "reply to " + c.method);

        auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        // The server's list grows with every case, so the request just made is the last entry.
        const auto& seen = requests.back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.path, "/path/x?nc=1f");
        EXPECT_EQ(seen.header("qvrn-id"), "ios-abc");
        EXPECT_EQ(seen.body, c.body) << c.method;
    }
}

TEST(HttpSession, FollowsRedirectsOverHttpOnly) {
    RunLoop loop;
    LoopbackHttpServer server;
    HttpSession session(loop);

    // The first request, for /old, takes the 302, and the follow-up to /moved takes the 200. Both
    // replies must be waiting beforehand because the session follows the redirect without coming
    // back to the test.
    server.enqueue({.status = 302, .headers = {{"Location", server.url("/moved")}}, .body = {}});
    server.enqueue({.status = 200, .headers = {}, .body = bytesOf("here")});
    HttpResult followed = perform(loop, session, {.url = server.url("/old")});
    ASSERT_TRUE(followed.response);
    EXPECT_EQ(textOf(followed.response->body), "here");
    EXPECT_EQ(server.requests().back().path, "/moved");

    // A redirect to a file URL must end as an error: neither the 302 itself nor any file content
    // may come back as a response.
    server.enqueue({.status = 302, .headers = {{"Location", "file:///etc/passwd"}}, .body = {}});
    HttpResult refused = perform(loop, session, {.url = server.url("/to-file")});
    EXPECT_FALSE(refused.response);
    ASSERT_TRUE(refused.error);
}

TEST(HttpSession, ReportsFailuresAsErrors) {
    RunLoop loop;
    LoopbackHttpServer server;
    // The limit of 1024 bytes is what the 4096-byte reply of the first case exceeds.
    HttpSession session(loop, {.caFile = std::nullopt, .maxResponseBytes = 1024, .maxRedirects = 10});

    // Borrows a port from a server that is gone when the block ends, so that the later connection
    // finds nobody listening there.
    uint16_t closedPort = 0;
    {
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        // Left empty where the request is not meant to reach this server. A reply enqueued anyway
        // would stay in line and be handed to a later request.
        std::optional<LoopbackHttpServer::Reply> reply;
        HttpRequest request;
        HttpError::Kind expected;
    };
    const Case cases[] = {
        {"too large", LoopbackHttpServer::Reply{.status = 200, .headers = {}, .body = Bytes(4096, 'x')},
         {.url = server.url("/big")}, HttpError::Kind::TooLarge},
        {"no answer in time", LoopbackHttpServer::Reply{.status = 200, .headers = {}, .body = {}, .hang = true},
         {.url = server.url("/slow"), .timeout = 300ms}, HttpError::Kind::TimedOut},
        {"nobody listening", std::nullopt, {.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/"},
         HttpError::Kind::Transport},
        {"not http", std::nullopt, {.url = "file:///etc/passwd"}, HttpError::Kind::InvalidRequest},
        {"header injection", std::nullopt, {.url = server.url("/"), .headers = {{"X-A", "1\r\nX-B: 2"}}},
         HttpError::Kind::InvalidRequest},
    };
    for (const Case& c : cases) {
        if (c.reply) server.enqueue(*c.reply);
        HttpResult result = perform(loop, session, c.request);
        EXPECT_FALSE(result.response) << c.name;
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->kind, c.expected) << c.name << ": " << result.error->message;
    }
    EXPECT_EQ(server.requests().size(), 2u);  // the refused requests never reached the server
}

TEST(HttpSession, CancelEndsARunningRequestWithACancelledError) {
    RunLoop loop;
    LoopbackHttpServer server;
    HttpSession session(loop);
    server.enqueue({.status = 200, .headers = {}, .body = {}, .hang = true});

    std::optional<HttpResult> result;
    auto task = session.start({.url = server.url("/hang")}, [&](HttpResult r) { result = std::move(r); });
    // Waits until the server has the request, so that the cancel meets a transfer under way and
    // not one that has yet to begin.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(task->isRunning());
    task->cancel();
    ASSERT_TRUE(runLoopUntil(loop, [&] { return result.has_value(); }));
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->kind, HttpError::Kind::Cancelled);
    task->cancel();  // a second cancel after the end does nothing
}

TEST(HttpSession, EndingTheSessionCompletesWhatStillRuns) {
    RunLoop loop;
    LoopbackHttpServer server;
    server.enqueue({.status = 200, .headers = {}, .body = {}, .hang = true});
    std::optional<HttpResult> result;
    // Declared outside the block so that the handle outlives the session and can be used after it.
    std::shared_ptr<HttpTask> task;
    {
        // Leaving the block destroys the session, which cancels the hanging transfer and joins the
        // worker. The completion is only posted at that point; it runs when the loop is pumped
        // below, so the loop and the result must outlive the session.
        HttpSession session(loop);
        task = session.start({.url = server.url("/hang")}, [&](HttpResult r) { result = std::move(r); });
        ASSERT_TRUE(server.waitForRequests(1));
    }
    task->cancel();  // the session is gone: nothing happens
    ASSERT_TRUE(runLoopUntil(loop, [&] { return result.has_value(); }));
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->kind, HttpError::Kind::Cancelled);
}

// A picture-sized upload and download on real loopback: the reports arrive on the named queue,
// never go back, pass through the middle and end at the full size before the completion runs.
TEST(HttpSession, ReportsProgressOnTheNamedQueueUpToTheEndBeforeTheCompletion) {
    RunLoop loop;
    LoopbackHttpServer server;
    HttpSession session(loop);
    // 12 MiB stays under the session's default limit of 16 MiB, so the download is not cut off.
    constexpr int64_t kSize = 12 * 1024 * 1024;
    Bytes big(static_cast<std::size_t>(kSize));
    // The pattern repeats every 256 bytes and moves up by one with each block of 8192: byte 1 is
    // 131, byte 8193 is 132.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 131 + (i >> 13));

    struct Case {
        const char* name;
        std::string method;
        bool upload;
    };
    for (const Case& c : {Case{"upload", "PUT", true}, Case{"download", "GET", false}}) {
        server.enqueue({.status = 200, .headers = {}, .body = c.upload ? Bytes{} : big});
        std::vector<HttpProgress> reports;
        bool offLoop = false;
        std::optional<HttpResult> result;
        std::size_t reportsAtCompletion = 0;
        HttpRequest request{.method = c.method, .url = server.url("/big"), .headers = {}, .body = c.upload ? big : Bytes{}};
        // The returned task is dropped, which does not stop the request, since the session holds
        // it while it runs. The interval of 0ms counts as passed at once, so changed counts can be
        // reported without a pause and the middle of the transfer is seen.
        session.start(
            std::move(request),
            [&](HttpResult r) {
                // Remembers how many reports had run when the completion began; a larger number
                // after the wait would mean one came too late.
                reportsAtCompletion = reports.size();
                result = std::move(r);
            },
            {&loop, [&](const HttpProgress& p) {
                 offLoop = offLoop || !loop.isCurrent();
                 reports.push_back(p);
             },
             0ms});
        ASSERT_TRUE(runLoopUntil(loop, [&] { return result.has_value(); }, 30s)) << c.name;
        ASSERT_TRUE(result->response) << c.name;
        EXPECT_FALSE(offLoop);
        ASSERT_FALSE(reports.empty()) << c.name;
        EXPECT_EQ(reportsAtCompletion, reports.size()) << c.name << ": a report came after the completion";
        auto done = [&](const HttpProgress& p) { return c.upload ? p.bytesSent : p.bytesReceived; };
        auto expected = [&](const HttpProgress& p) { return c.upload ? p.bytesExpectedToSend : p.bytesExpectedToReceive; };
        std::size_t between = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (i > 0) {
                // Equal neighbours are allowed, because a report may be due to a change in one of
                // the other counts.
                EXPECT_GE(done(reports[i]), done(reports[i - 1])) << c.name;
            }
            // An expected count of 0 means not known yet, so early reports may carry it. Once
            // known, it must be the full size.
            if (expected(reports[i]) != 0) {
                EXPECT_EQ(expected(reports[i]), kSize) << c.name;
            }
            // Adds one for each report strictly between nothing and everything.
            between += done(reports[i]) > 0 && done(reports[i]) < kSize;
        }
        EXPECT_GT(between, 0u) << c.name << ": no report between the start and the end";
        EXPECT_EQ(done(reports.back()), kSize) << c.name;
        EXPECT_EQ(expected(reports.back()), kSize) << c.name;
    }
}

// A server that takes the whole body and never answers: the last report shows every byte sent
// while the request still runs, and nothing is reported once it was cancelled.
TEST(HttpSession, ProgressReachesTheEndBeforeTheAnswerAndStopsWithTheCompletion) {
    RunLoop loop;
    LoopbackHttpServer server;
    HttpSession session(loop);
    server.enqueue({.status = 200, .headers = {}, .body = {}, .hang = true});
    std::vector<HttpProgress> reports;
    std::optional<HttpResult> result;
    std::size_t reportsAtCompletion = 0;
    auto task = session.start(
        {.method = "PUT", .url = server.url("/hang"), .headers = {}, .body = Bytes(1 << 20, 7)},
        [&](HttpResult r) {
            reportsAtCompletion = reports.size();
            result = std::move(r);
        },
        {&loop, [&](const HttpProgress& p) { reports.push_back(p); }, 0ms});
    // 1 << 20 is 1048576, the size of the body. The server holds back its answer, so this count is
    // reached while the request is still open.
    ASSERT_TRUE(runLoopUntil(loop, [&] { return !reports.empty() && reports.back().bytesSent == (1 << 20); }));
    EXPECT_TRUE(task->isRunning());
    task->cancel();
    ASSERT_TRUE(runLoopUntil(loop, [&] { return result.has_value(); }));
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->kind, HttpError::Kind::Cancelled);
    EXPECT_EQ(reportsAtCompletion, reports.size());
    // Nothing more arrives after the completion.
    const std::size_t seen = reports.size();
    // Gives a report still waiting on the loop its chance to run, so that a late one would change
    // the count.
    loop.context().poll();
    EXPECT_EQ(reports.size(), seen);
}

}  // namespace
}  // namespace qv::platform
