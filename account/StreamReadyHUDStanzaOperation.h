#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/XmppRegistrationStanzaHandler.h"
#include "foundation/MainQueueBaseOperation.h"
#include "platform/OperationQueue.h"
#include "platform/Runtime.h"

namespace qv {

// What the registration operations need of the app around them.
struct RegistrationOperationParts {
    platform::Runtime& runtime;
    // The one-at-a-time queue they run on (the app's `mainOperationQueue`).
    platform::OperationQueue& queue;
    // The main world's registration handler; none before there is a world.
    std::function<std::shared_ptr<XmppRegistrationStanzaHandler>()> handler;
    std::function<bool()> isReachable;
    // Whether the connection is ready for requests (the multiplexor's `ready`).
    std::function<bool()> isReady;
    // The progress overlay over the main window; empty: none.
    std::function<void()> showHUD{};
    std::function<void()> hideHUD{};
};

// One registration request as a queued operation: it shows the progress overlay, waits up to
// 20 s (checking every second) for the connection to be ready, arms a 10 s watchdog, sends its
// request and completes exactly once: with the reply, the error element, nothing, or a local
// "stream-not-ready" element whose "status" is "timeout" or "noinet". The completion runs on the
// main queue before the operation finishes. Operations run one at a time on the shared queue,
// so an alert a completion raises shows after the request is over. Main queue only.
class StreamReadyHUDStanzaOperation : public MainQueueBaseOperation {
public:
    using Completion = std::function<void(const std::shared_ptr<ZRStanza>& reply)>;

    static constexpr double kReadyTimeout = 20.0;
    static constexpr double kReadyCheckInterval = 1.0;
    static constexpr double kWatchdogSeconds = 10.0;

    StreamReadyHUDStanzaOperation(RegistrationOperationParts parts, Completion completion);

    // The local element of a request that was not answered or not sent.
    static std::shared_ptr<ZRStanza> streamNotReady(const std::string& status);

    // Puts it on the queue and remembers it as the last one queued.
    void enqueue();
    // The operation most recently queued, while anyone (the queue, a screen) still holds it. The
    // retry of a failed request copies that request itself (`RegistrationFlow`), so nothing
    // keeps a finished operation, and the timers and runtime it refers to, alive.
    static std::shared_ptr<StreamReadyHUDStanzaOperation> lastEnqueued();
    // A new operation with the same inputs and completion, not started.
    virtual std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const = 0;

    void execute() override;
    void finish() override;
    // Once: hides the overlay, calls the completion, stops the watchdog and finishes.
    void complete(const std::shared_ptr<ZRStanza>& reply);

protected:
    virtual void sendRequest(XmppRegistrationStanzaHandler& handler) = 0;
    // The request's completion: holds the operation weakly.
    XmppRegistrationStanzaHandler::Completion replyHandler();

    const RegistrationOperationParts& parts() const { return parts_; }
    const Completion& completion() const { return completion_; }

private:
    void waitForReady(double waited);
    void onReady();

    RegistrationOperationParts parts_;
    Completion completion_;
    bool hudShown_ = false;
    bool completed_ = false;
    platform::TimerHandle readyCheck_;
    platform::TimerHandle requestWatchDogTimer_;
};

}  // namespace qv
