/*
 * Carries report XML from a stanza to an HTTP POST. A report is either queued at once or appended
 * to the pending batch, which a timer later queues as a whole. The queue starts each operation,
 * which calls back into the reporter's send, and there the request is built from the settings and
 * device facts of that moment. Each path through start and send must end in finish, since an
 * operation that never finishes would hold up those queued behind it.
 */
#include "ads/reporting/HttpAdReportOperation.h"

#include "ads/AdContext.h"
#include "foundation/CUtilAppInfo.h"

namespace qv {

namespace {

constexpr std::string_view kBatchOpen = "<ads>";
constexpr std::string_view kBatchClose = "</ads>";

bool isUsableEndpoint(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

void HttpAdReportOperation::start() {
    BaseOperation::start();
    auto reporter = reporter_.lock();
    // With the reporter gone nothing can be sent, but the operation still has to finish to release
    // the queue.
    if (!reporter) {
        finish();
        return;
    }
    reporter->send(std::static_pointer_cast<HttpAdReportOperation>(shared_from_this()));
}

std::shared_ptr<HttpAdReporter> HttpAdReporter::create(AdContext& context, Sender send) {
    return std::make_shared<HttpAdReporter>(ConstructionKey(), context, std::move(send));
}

HttpAdReporter::HttpAdReporter(ConstructionKey, AdContext& context, Sender send)
    : context_(context),
      send_(std::move(send)),
      queue_(platform::OperationQueue::make(context.runtime().mainQueue, kQueueName)) {}

void HttpAdReporter::report(const ZRStanza& stanza) {
    if (!context_.isReachable()) return;
    // The size is tested before appending, so stanzas are never cut: a batch of 20479 bytes still
    // takes one more whole stanza and ends above the limit.
    if (pendingBatch_.size() >= kMaxPendingBytes) return;
    const std::string xml = stanza.description();
    if (xml.empty()) return;
    if (context_.serverSettings().adReportHttpBatchEnabled()) {
        pendingBatch_.insert(pendingBatch_.end(), xml.begin(), xml.end());
        // The timer holds the reporter weakly, so a waiting flush does not prolong its life.
        // Reports at 0 and 3 seconds go out together at 7.
        std::weak_ptr<HttpAdReporter> weak = weak_from_this();
        context_.timers().debounce(kFlushTimerName, kFlushDelay, [weak] {
            if (auto self = weak.lock()) self->flushPending();
        });
        return;
    }
    enqueue(Bytes(xml.begin(), xml.end()));
}

void HttpAdReporter::flushPending() {
    enqueue(std::move(pendingBatch_));
    // Makes the batch empty for certain, whatever state the move left it in.
    pendingBatch_.clear();
}

void HttpAdReporter::enqueue(Bytes requestData) {
    // The operation refers back weakly because the reporter owns the queue; a strong pointer would
    // let a queued operation keep its own reporter alive.
    queue_->addOperation(std::make_shared<HttpAdReportOperation>(weak_from_this(), context_.runtime().mainQueue,
                                                                 std::move(requestData)));
}

std::optional<platform::HttpRequest> HttpAdReporter::makeRequest(const Bytes& requestData) const {
    const std::string& url = context_.serverSettings().httpAdURL();
    if (!isUsableEndpoint(url)) return std::nullopt;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = kRequestTimeout;
    auto& device = context_.device();
    // Read once, so that the "idfa" header and the "idfa-enabled" flag agree within a request.
    const bool tracking = context_.trackingAllowed();
    auto& headers = request.headers;
    headers.emplace_back("platform", "iOS");
    headers.emplace_back("device-id", device.cachedIdentifierForVendor().value_or(""));
    if (tracking) headers.emplace_back("idfa", device.advertisingIdentifier());
    headers.emplace_back("idfa-enabled", tracking ? "1" : "0");
    headers.emplace_back("idfd", device.identifierForVendor().value_or(""));
    headers.emplace_back("model", device.machineName());
    headers.emplace_back("os-version", device.osVersion());
    headers.emplace_back("qvrn-version", CUtilAppInfo::appVersion());
    headers.emplace_back("tz", device.timeZoneOffset());
    headers.emplace_back("locale", device.localeIdentifier());
    headers.emplace_back("carrier", device.carrierName());
    headers.emplace_back("qvrn-id", context_.state().vormelianId());
    if (context_.serverSettings().adReportHttpBatchEnabled()) {
        // Batched stanzas lie end to end without a common root, which the wrapper supplies. It
        // adds 5 and 6 bytes, so 100 bytes of reports reserve 111.
        request.body.reserve(requestData.size() + kBatchOpen.size() + kBatchClose.size());
        request.body.insert(request.body.end(), kBatchOpen.begin(), kBatchOpen.end());
        request.body.insert(request.body.end(), requestData.begin(), requestData.end());
        request.body.insert(request.body.end(), kBatchClose.begin(), kBatchClose.end());
    } else {
        request.body = requestData;
    }
    return request;
}

void HttpAdReporter::send(const std::shared_ptr<HttpAdReportOperation>& operation) {
    // The active state is tested when the operation's turn comes, not when the report was made. An
    // inactive app or an unusable endpoint ends the operation without a request.
    auto request = context_.isActive() ? makeRequest(operation->requestData()) : std::nullopt;
    if (!request) {
        operation->finish();
        return;
    }
    // The operation finishes whatever the outcome; the answer is not read.
    send_(std::move(*request), [operation](const platform::HttpResult&) { operation->finish(); });
}

}  // namespace qv
