/*
 * Runs HTTP and HTTPS requests through libcurl's multi interface on one worker thread per session
 * and hands the results back on a callback queue. `start` and `cancel` only append to lists in the
 * shared core, under its mutex, and wake the worker. The loop in `run` takes those lists, sets up
 * new transfers, applies cancels, lets curl work and collects what is done, while curl's callbacks
 * fill in each response. Every transfer the worker takes ends in `finish`, which frees its curl
 * handle and queues the completion. Progress reports go through their own queue and stop once the
 * completion begins.
 */
#include "platform/HttpSession.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace qv::platform {

namespace detail {

// The progress reports of one transfer, shared by the worker thread, the reports queued on the
// caller's queue and the completion.
class HttpProgressReports : public std::enable_shared_from_this<HttpProgressReports> {
public:
    explicit HttpProgressReports(HttpProgressReporting reporting) : reporting_(std::move(reporting)) {}

    // Worker thread: hands new counts on, no more often than the interval unless `final`.
    void offer(const HttpProgress& counts, bool final) {
        if (counts == lastOffered_) return;
        const auto now = std::chrono::steady_clock::now();
        // The first offer passes at once. Later ones wait for the interval unless a count has
        // grown by a whole step. A dropped offer loses nothing lasting, since the counts are
        // running totals and the next one to pass includes it.
        if (!final && offeredOnce_ && now - lastOfferedAt_ < reporting_.interval && !steppedOn(counts)) return;
        lastOffered_ = counts;
        lastOfferedAt_ = now;
        offeredOnce_ = true;
        {
            // Only the newest counts are kept. If offers of 100, 200 and 300 bytes pass before the
            // queue runs, the first queues a report, the other two just replace `latest_`, and the
            // handler runs once, with 300.
            std::lock_guard lock(stateMutex_);
            latest_ = counts;
            if (pending_) return;  // the queued report will carry these counts
            pending_ = true;
        }
        // `self` keeps this object alive until the queued report has run, even if the transfer is
        // gone by then.
        reporting_.queue->async([self = shared_from_this()] { self->deliver(); });
    }

    // Callback queue, as the completion begins: no report runs from now on.
    void end() {
        // Waits for a handler that is still running, then shuts out the reports still queued: they
        // find `ended_` set and leave the handler uncalled. This holds even when reports and
        // completions use different queues.
        std::lock_guard run(runMutex_);
        ended_ = true;
    }

private:
    bool steppedOn(const HttpProgress& counts) const {
        // A step is a share of the expected total. With a step of 0.1 and 1000 bytes expected,
        // growth of 100 bytes since the last accepted offer is enough. An unknown total (0) never
        // steps, so such a transfer reports by the interval alone.
        auto grew = [this](int64_t from, int64_t to, int64_t expected) {
            return expected > 0 && static_cast<double>(to - from) >= reporting_.step * static_cast<double>(expected);
        };
        return grew(lastOffered_.bytesSent, counts.bytesSent, counts.bytesExpectedToSend) ||
               grew(lastOffered_.bytesReceived, counts.bytesReceived, counts.bytesExpectedToReceive);
    }

    void deliver() {
        // `runMutex_` is held across the handler, `stateMutex_` only for the copy. `offer` needs
        // just the second, so a slow handler does not hold up the worker thread.
        std::lock_guard run(runMutex_);
        HttpProgress counts;
        {
            std::lock_guard lock(stateMutex_);
            // Cleared before the handler runs, so counts offered meanwhile queue a further report
            // instead of being lost.
            pending_ = false;
            counts = latest_;
        }
        if (!ended_) reporting_.handler(counts);
    }

    const HttpProgressReporting reporting_;
    // Held while a report runs and while the completion marks the end.
    std::mutex runMutex_;
    // Guarded by `runMutex_`; once true it stays true.
    bool ended_ = false;
    // Guards `latest_` and `pending_`, which the worker thread writes and the reporting queue
    // reads.
    std::mutex stateMutex_;
    HttpProgress latest_;
    bool pending_ = false;
    // Worker thread only.
    HttpProgress lastOffered_;
    std::chrono::steady_clock::time_point lastOfferedAt_{};
    bool offeredOnce_ = false;
};

// One request as the worker thread runs it. `request` and `completion` are set before the
// transfer is handed over; everything after `finished` belongs to the worker thread.
struct HttpTransfer {
    HttpRequest request;
    HttpCompletion completion;
    std::shared_ptr<HttpProgressReports> progress;
    // Set by the worker and read from other threads through `HttpTask`, hence atomic.
    std::atomic<bool> finished{false};

    // Owned from `prepare` until `release`, which sets it back to null. Null tells `run` that a
    // cancel came after the transfer had ended.
    CURL* easy = nullptr;
    // curl uses this list without copying it, so it must outlive the easy handle's use of it.
    curl_slist* headerList = nullptr;
    HttpResponse response;
    std::size_t maxResponseBytes = 0;
    // Lets `errorFor` tell a body over the limit from other write errors, as curl gives the same
    // code for both.
    bool tooLarge = false;
    // curl holds a pointer to this buffer, so the transfer must stay at one address while its
    // handle lives.
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// What the session, its worker and its tasks share. `options` and `multi` are set before the
// worker starts; `mutex` guards the two lists and `stopping`.
struct HttpCore {
    HttpSession::Options options;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::vector<std::shared_ptr<HttpTransfer>> incoming;
    std::vector<std::shared_ptr<HttpTransfer>> cancelled;
    bool stopping = false;

    // `curl_multi_wakeup` may be called from any thread, unlike the other multi calls, which are
    // left to the worker while it runs.
    void wake() { curl_multi_wakeup(multi); }
};

}  // namespace detail

namespace {

using detail::HttpCore;
using detail::HttpProgressReports;
using detail::HttpTransfer;

// The longest wait between two rounds of the transfer thread, with and without transfers.
constexpr int kBusyWaitMs = 1000;
constexpr int kIdleWaitMs = 24 * 60 * 60 * 1000;

// The size check must come first, since this form of `std::equal` reads as many characters from
// `b` as `a` has. The casts keep negative `char` values away from `tolower`, where they are
// undefined.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<HttpTransfer*>(context);
    const size_t length = size * count;
    auto& body = transfer.response.body;
    // Checked before appending, so the body never exceeds the limit. With a limit of 10 and 8
    // bytes held, 2 more are taken but 3 are refused whole. This also covers bodies whose length
    // was not announced.
    if (body.size() + length > transfer.maxResponseBytes) {
        transfer.tooLarge = true;
        return 0;  // makes curl stop the transfer with a write error
    }
    body.insert(body.end(), data, data + length);
    return length;
}

size_t writeHeader(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<HttpTransfer*>(context);
    const size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a redirect or an interim answer): keep only the last one's fields.
        transfer.response.headers.clear();
        return length;
    }
    // curl passes one line at a time, line ending included, which `trimmed` removes. Only the
    // first colon splits, so "X: a:b" gives "X" and "a:b". Lines without a colon, such as the
    // blank one that ends the header, are passed over.
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer.response.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                               std::string(trimmed(line.substr(colon + 1))));
    }
    return length;
}

int reportProgress(void* context, curl_off_t receiveTotal, curl_off_t received, curl_off_t sendTotal, curl_off_t sent) {
    auto& transfer = *static_cast<HttpTransfer*>(context);
    // curl gives the download counts first and each total before its count; `HttpProgress` wants
    // sending first and the count before its total. A return value other than 0 would abort the
    // transfer.
    transfer.progress->offer({sent, sendTotal, received, receiveTotal}, false);
    return 0;
}

// The counts of a finished transfer; an expected count that was never told is what came.
HttpProgress finalProgress(CURL* easy) {
    auto info = [easy](CURLINFO what) {
        curl_off_t value = 0;
        curl_easy_getinfo(easy, what, &value);
        // curl gives -1 for a length it does not know, which becomes 0 here. Thus 500 bytes
        // received without an announced length end as 500 of 500.
        return std::max<curl_off_t>(value, 0);
    };
    HttpProgress counts{info(CURLINFO_SIZE_UPLOAD_T), info(CURLINFO_CONTENT_LENGTH_UPLOAD_T),
                        info(CURLINFO_SIZE_DOWNLOAD_T), info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T)};
    if (counts.bytesExpectedToSend == 0) counts.bytesExpectedToSend = counts.bytesSent;
    if (counts.bytesExpectedToReceive == 0) counts.bytesExpectedToReceive = counts.bytesReceived;
    return counts;
}

// Makes and configures the easy handle on the worker thread. When it returns false, the handle and
// header list may already exist; the caller passes the transfer to `finish`, whose `release` frees
// them. curl keeps raw pointers into `transfer`, so the caller must hold it until then.
bool prepare(HttpTransfer& transfer, const HttpSession::Options& options) {
    const HttpRequest& request = transfer.request;
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    transfer.easy = easy;
    transfer.maxResponseBytes = options.maxResponseBytes;

    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirects have their own protocol list, so a server cannot lead a request on to another
    // scheme.
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    if (!ok) return false;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    // Keeps curl from using signals for time-outs, which does not suit a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile->c_str());
    // Stops a response whose announced length is over the limit before its body is read;
    // `writeBody` counts what really comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxResponseBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    if (transfer.progress) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        // curl leaves the progress callback uncalled unless this is switched off.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
        // The body stays in `transfer.request` for the whole transfer, so curl need not copy it.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Setting this makes the request a POST, so any other method, even GET with a body, needs
        // its name put back by the next line. The size is set explicitly because the body may hold
        // zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Send the body at once instead of waiting for a "100 Continue".
    transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
    for (const auto& [name, value] : request.headers) {
        if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            return false;  // a field that would split into another header line
        }
        transfer.headerList = curl_slist_append(transfer.headerList, (name + ": " + value).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
    return true;
}

// Turns curl's code into the session's error kinds. curl does not fill the error buffer for every
// failure, so the general text for the code stands in when it is empty.
HttpError errorFor(CURLcode code, const HttpTransfer& transfer) {
    std::string message = transfer.errorBuffer[0] ? transfer.errorBuffer : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {HttpError::Kind::TimedOut, message};
    case CURLE_FILESIZE_EXCEEDED:
        return {HttpError::Kind::TooLarge, "response larger than " + std::to_string(transfer.maxResponseBytes) + " bytes"};
    case CURLE_WRITE_ERROR:
        if (transfer.tooLarge) {
            return {HttpError::Kind::TooLarge, "response larger than " + std::to_string(transfer.maxResponseBytes) + " bytes"};
        }
        return {HttpError::Kind::Transport, message};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return {HttpError::Kind::InvalidRequest, message};
    default:
        return {HttpError::Kind::Transport, message};
    }
}

// Worker thread only. The handle leaves the multi handle before it is cleaned up, and the header
// list is freed last, when curl no longer uses it. Also works on a transfer that was only partly
// prepared.
void release(CURLM* multi, HttpTransfer& transfer) {
    if (transfer.easy) {
        curl_multi_remove_handle(multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
    }
    curl_slist_free_all(transfer.headerList);
    transfer.headerList = nullptr;
}

void globalInit() {
    // curl's global set-up must run once before any handle is made, however many sessions the
    // process creates.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // Returns the first match; when a field is repeated, the later values are found only in
    // `headers`.
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name)) return value;
    }
    return std::nullopt;
}

// Only asks for the cancel: the worker carries it out and the completion then reports `Cancelled`.
// If the transfer ends first, the request has no effect and the completion keeps its own result.
void HttpTask::cancel() {
    if (transfer_->finished) return;
    if (auto core = core_.lock()) {
        {
            std::lock_guard lock(core->mutex);
            core->cancelled.push_back(transfer_);
        }
        core->wake();
    }
}

// Turns false just before the completion is queued, so the completion may not have run yet.
bool HttpTask::isRunning() const { return !transfer_->finished; }

HttpSession::HttpSession(Queue& callbackQueue, Options options)
    : callbackQueue_(callbackQueue), core_(std::make_shared<HttpCore>()) {
    globalInit();
    core_->options = std::move(options);
    core_->multi = curl_multi_init();
    // Started last, because `run` reads the options and the multi handle without taking the lock.
    worker_ = std::thread([this] { run(); });
}

// Blocks until the worker has ended every open transfer as `Cancelled`. The multi handle is
// cleaned up only after the join, when no easy handle is left in it. Completions may still be
// waiting on the callback queue afterwards; they hold no pointer to the session.
HttpSession::~HttpSession() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->wake();
    worker_.join();
    curl_multi_cleanup(core_->multi);
}

std::shared_ptr<HttpTask> HttpSession::start(HttpRequest request, HttpCompletion completion) {
    return start(std::move(request), std::move(completion), HttpProgressReporting{});
}

std::shared_ptr<HttpTask> HttpSession::start(HttpRequest request, HttpCompletion completion,
                                             HttpProgressReporting progress) {
    auto transfer = std::make_shared<HttpTransfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    // Both parts are needed. Otherwise `progress` stays null and `prepare` leaves curl's progress
    // callback off.
    if (progress.queue && progress.handler) {
        transfer->progress = std::make_shared<HttpProgressReports>(std::move(progress));
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->incoming.push_back(transfer);
    }
    core_->wake();
    return std::make_shared<HttpTask>(core_, transfer);
}

void HttpSession::run() {
    CURLM* multi = core_->multi;
    std::map<CURL*, std::shared_ptr<HttpTransfer>> active;

    // The one way a transfer ends. The last counts are read before `release` destroys the handle,
    // and only for a transfer that brought a response. Callers take the transfer out of `active`
    // first, except at shutdown, when the whole map is dropped.
    auto finish = [&](const std::shared_ptr<HttpTransfer>& transfer, HttpResult result) {
        if (transfer->progress && result.response && transfer->easy) {
            transfer->progress->offer(finalProgress(transfer->easy), true);
        }
        release(multi, *transfer);
        transfer->finished = true;
        callbackQueue_.async([completion = std::move(transfer->completion), progress = std::move(transfer->progress),
                              result = std::move(result)]() mutable {
            // Ends the reports before the completion starts, so the handler is not called during
            // or after it.
            if (progress) progress->end();
            if (completion) completion(std::move(result));
        });
    };

    for (;;) {
        std::vector<std::shared_ptr<HttpTransfer>> incoming;
        std::vector<std::shared_ptr<HttpTransfer>> cancelled;
        bool stopping;
        {
            // All three are taken under one lock, which is let go before any curl work, so `start`
            // and `cancel` wait only for the swaps.
            std::lock_guard lock(core_->mutex);
            incoming.swap(core_->incoming);
            cancelled.swap(core_->cancelled);
            stopping = core_->stopping;
        }
        // New transfers come before cancels, so one started and cancelled in the same round is
        // already in `active` when its cancel is looked up.
        for (auto& transfer : incoming) {
            if (!prepare(*transfer, core_->options) || curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
                finish(transfer, {std::nullopt, HttpError{HttpError::Kind::InvalidRequest, "request could not be set up"}});
                continue;
            }
            active.emplace(transfer->easy, transfer);
        }
        for (auto& transfer : cancelled) {
            // A transfer cancelled twice, or already ended, has a null handle by now and is
            // skipped, so its completion is not queued again.
            auto found = active.find(transfer->easy);
            if (transfer->easy == nullptr || found == active.end()) continue;
            active.erase(found);
            finish(transfer, {std::nullopt, HttpError{HttpError::Kind::Cancelled, "cancelled"}});
        }
        // Checked after the new transfers were added, so those taken in this last round get their
        // completion too.
        if (stopping) {
            for (auto& [easy, transfer] : active) {
                finish(transfer, {std::nullopt, HttpError{HttpError::Kind::Cancelled, "session ended"}});
            }
            return;
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto found = active.find(message->easy_handle);
            if (found == active.end()) continue;
            // A copy, since erasing the map entry may drop the last other reference.
            auto transfer = found->second;
            active.erase(found);
            // Read before `finish`, because curl's message is no longer valid once its handle is
            // removed.
            CURLcode code = message->data.result;
            // This means only that the exchange worked: a 404 also arrives here and is handed on
            // as a response with that status, not as an error.
            if (code == CURLE_OK) {
                long status = 0;
                curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
                transfer->response.status = status;
                finish(transfer, {std::move(transfer->response), std::nullopt});
            } else {
                finish(transfer, {std::nullopt, errorFor(code, *transfer)});
            }
        }
        // With transfers under way libcurl shortens the wait to its own next time-out. With none,
        // there is nothing to time: the thread sleeps until `wake` (a request, a cancel, the end
        // of the session), whose signal is kept should it come before the wait begins.
        curl_multi_poll(multi, nullptr, 0, active.empty() ? kIdleWaitMs : kBusyWaitMs, nullptr);
    }
}

}  // namespace qv::platform
