#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "foundation/BaseOperation.h"
#include "platform/Bytes.h"
#include "platform/HttpSession.h"
#include "platform/OperationQueue.h"
#include "session/ZRStanza.h"

namespace qv {

class AdContext;
class HttpAdReporter;

// One POST of ad reports (one stanza's XML, or a batch), run by the reporter's queue one at a
// time: it counts as running until its request completes. Main queue.
class HttpAdReportOperation : public BaseOperation {
public:
    HttpAdReportOperation(std::weak_ptr<HttpAdReporter> reporter, platform::Queue& mainQueue, Bytes requestData)
        : BaseOperation(mainQueue), reporter_(std::move(reporter)), requestData_(std::move(requestData)) {}

    const Bytes& requestData() const { return requestData_; }
    void start() override;

private:
    std::weak_ptr<HttpAdReporter> reporter_;
    Bytes requestData_;
};

// The HTTP way for ad reports written while the ad stream is down: each report is POSTed to the
// service's ad report endpoint ("q15.http") at once, or, with "adreport.batching.enabled", kept in
// a batch sent 4 seconds after the last report of a burst. Delivery is best effort: a report is
// dropped while the network is unreachable, when 20480 bytes or more wait in the batch, and when
// the app is not active at send time; nothing is retried. The request headers are built for
// every request, so a user who stops allowing tracking is never sent the advertising id again.
// Main queue only; the HTTP sender may complete on any queue (the completion is handed back).
class HttpAdReporter : public std::enable_shared_from_this<HttpAdReporter> {
public:
    using Sender = std::function<void(platform::HttpRequest, platform::HttpCompletion)>;

    static constexpr std::size_t kMaxPendingBytes = 20480;
    static constexpr double kFlushDelay = 4.0;
    static constexpr const char* kFlushTimerName = "http.ad.report";
    static constexpr const char* kQueueName = "http.adstanza.report";
    static constexpr std::chrono::seconds kRequestTimeout{60};

    static std::shared_ptr<HttpAdReporter> create(AdContext& context, Sender send);

    // Takes one report stanza (see the class comment for when it is dropped).
    void report(const ZRStanza& stanza);
    // Sends what the batch holds as one request and empties it.
    void flushPending();

    const Bytes& pendingBatch() const { return pendingBatch_; }
    // The request for `requestData` as it would go out now; none without a usable endpoint.
    std::optional<platform::HttpRequest> makeRequest(const Bytes& requestData) const;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    HttpAdReporter(ConstructionKey, AdContext& context, Sender send);

private:
    friend class HttpAdReportOperation;
    void send(const std::shared_ptr<HttpAdReportOperation>& operation);
    void enqueue(Bytes requestData);

    AdContext& context_;
    Sender send_;
    std::shared_ptr<platform::OperationQueue> queue_;
    Bytes pendingBatch_;
};

}  // namespace qv
