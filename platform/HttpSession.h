#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Queue.h"

namespace qv::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as the app builds it.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers{};
    Bytes body{};
    std::chrono::milliseconds timeout{60'000};
    // Off: a redirect is answered as it came (a 3xx response), never followed.
    bool followRedirects = true;
};

// What the server answered: status, header fields in the order received, body.
struct HttpResponse {
    long status = 0;
    HttpHeaders headers{};
    Bytes body{};

    // The first header field of that name (compared without case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

// Why a request gave no response.
struct HttpError {
    enum class Kind { InvalidRequest = 1, Transport = 2, TimedOut = 3, Cancelled = 4, TooLarge = 5 };
    Kind kind = Kind::Transport;
    std::string message{};
};

// The outcome of one request: a response or an error, never both.
struct HttpResult {
    std::optional<HttpResponse> response{};
    std::optional<HttpError> error{};
};

using HttpCompletion = std::function<void(HttpResult)>;

// How far a transfer has got, in bytes; an expected count of 0 is not known (yet).
struct HttpProgress {
    int64_t bytesSent = 0;
    int64_t bytesExpectedToSend = 0;
    int64_t bytesReceived = 0;
    int64_t bytesExpectedToReceive = 0;

    bool operator==(const HttpProgress&) const = default;
};

// Where and how often a request reports its progress. Reports run on `queue`, only when the
// counts changed: the first at once, then one when `interval` has passed or the bytes sent or
// received grew by `step` of their expected size since the last one (so a fast transfer still
// shows its way, and a slow one is not reported on every packet); a report not yet run takes in
// the newer counts instead of queueing another. A transfer that succeeds queues a report of its
// final counts before its completion, so with the callback queue as `queue` the end is always
// reported first. No report runs once the completion has begun (on another queue, one still
// waiting then is dropped); a running report holds the completion back until it returns, so it
// must not wait for the callback queue.
struct HttpProgressReporting {
    Queue* queue = nullptr;
    std::function<void(const HttpProgress&)> handler{};
    std::chrono::milliseconds interval{100};
    double step = 0.05;
};

namespace detail {
struct HttpCore;
struct HttpTransfer;
}  // namespace detail

// A running request. The session holds it until its completion has been queued; callers may
// keep it (strongly or weakly) to cancel. Thread-safe.
class HttpTask {
public:
    // Stops the transfer; the completion then gets a `Cancelled` error. No effect once finished.
    void cancel();
    bool isRunning() const;

    HttpTask(std::weak_ptr<detail::HttpCore> core, std::shared_ptr<detail::HttpTransfer> transfer)
        : core_(std::move(core)), transfer_(std::move(transfer)) {}

private:
    std::weak_ptr<detail::HttpCore> core_;
    std::shared_ptr<detail::HttpTransfer> transfer_;
};

// One libcurl session shared by many requests: a curl multi handle on a worker thread of its own,
// which runs all transfers (reusing connections); every completion is posted to the callback
// queue given at construction. TLS peers are always verified (against the system's CA store, or
// the CA file of the options for tests); responses are cut off at `maxResponseBytes`. Only http
// and https URLs are followed, redirects included. `start` is thread-safe; destroying the
// session cancels what still runs (their completions are still posted) and joins the thread.
class HttpSession {
public:
    struct Options {
        std::optional<std::string> caFile{};
        std::size_t maxResponseBytes = 16 * 1024 * 1024;
        std::size_t maxRedirects = 10;
    };

    explicit HttpSession(Queue& callbackQueue) : HttpSession(callbackQueue, Options{}) {}
    HttpSession(Queue& callbackQueue, Options options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Starts the request at once. The completion runs exactly once, on the callback queue.
    std::shared_ptr<HttpTask> start(HttpRequest request, HttpCompletion completion);
    // The same, with progress reports as `progress` says (none without a queue or handler).
    std::shared_ptr<HttpTask> start(HttpRequest request, HttpCompletion completion, HttpProgressReporting progress);

    Queue& callbackQueue() const { return callbackQueue_; }

private:
    void run();

    Queue& callbackQueue_;
    std::shared_ptr<detail::HttpCore> core_;
    std::thread worker_;
};

}  // namespace qv::platform
