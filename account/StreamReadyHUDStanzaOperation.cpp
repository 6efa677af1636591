/*
 * Drives one registration request from the queue to its single completion. execute shows the
 * overlay and checks the network, waitForReady polls the connection, and onReady arms the watchdog
 * and sends. Reply, time-out and missing network all meet in complete, where the first to arrive
 * wins. Timers and reply handlers hold the operation weakly, so it lives only as long as the queue
 * or a caller holds it.
 */
#include "account/StreamReadyHUDStanzaOperation.h"

#include <chrono>

namespace qv {

namespace {

std::weak_ptr<StreamReadyHUDStanzaOperation>& lastEnqueuedSlot() {
    static std::weak_ptr<StreamReadyHUDStanzaOperation> slot;
    return slot;
}

std::chrono::milliseconds millisecondsOf(double seconds) {
    // Fractions of a millisecond are cut off: 1.0 gives 1000 ms, 0.0005 gives 0.
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

// The base class is initialized first and reads the main queue from parts before parts is moved
// into the field.
StreamReadyHUDStanzaOperation::StreamReadyHUDStanzaOperation(RegistrationOperationParts parts, Completion completion)
    : MainQueueBaseOperation(parts.runtime.mainQueue), parts_(std::move(parts)), completion_(std::move(completion)) {}

std::shared_ptr<ZRStanza> StreamReadyHUDStanzaOperation::streamNotReady(const std::string& status) {
    auto element = ZRStanza::initWithName("stream-not-ready");
    element->addAttributeNamed("status", status);
    return element;
}

void StreamReadyHUDStanzaOperation::enqueue() {
    auto self = std::static_pointer_cast<StreamReadyHUDStanzaOperation>(shared_from_this());
    lastEnqueuedSlot() = self;
    parts_.queue.addOperation(self);
}

std::shared_ptr<StreamReadyHUDStanzaOperation> StreamReadyHUDStanzaOperation::lastEnqueued() {
    return lastEnqueuedSlot().lock();
}

void StreamReadyHUDStanzaOperation::execute() {
    if (hudShown_ && parts_.hideHUD) parts_.hideHUD();
    hudShown_ = false;
    if (parts_.showHUD) {
        parts_.showHUD();
        hudShown_ = true;
    }
    // Runs after the overlay is shown, so complete hides it again. An empty isReachable counts as
    // reachable.
    if (parts_.isReachable && !parts_.isReachable()) return complete(streamNotReady("noinet"));
    waitForReady(0);
}

void StreamReadyHUDStanzaOperation::waitForReady(double waited) {
    if (isFinished()) return;
    // Past the time-out the wait ends without testing: a connection ready on tick 21 is too late.
    if (waited > kReadyTimeout) return complete(streamNotReady("timeout"));
    if (!parts_.isReady || parts_.isReady()) return onReady();
    std::weak_ptr<StreamReadyHUDStanzaOperation> weak =
        std::static_pointer_cast<StreamReadyHUDStanzaOperation>(shared_from_this());
    // Passes the time on as an argument: tick 1 gets 1.0 and tick 20 gets 20.0, which is not above
    // the limit and still tests.
    readyCheck_ = parts_.runtime.clock.schedule(millisecondsOf(kReadyCheckInterval), [weak, waited] {
        if (auto self = weak.lock()) self->waitForReady(waited + kReadyCheckInterval);
    });
}

void StreamReadyHUDStanzaOperation::onReady() {
    std::weak_ptr<StreamReadyHUDStanzaOperation> weak =
        std::static_pointer_cast<StreamReadyHUDStanzaOperation>(shared_from_this());
    // Armed before the send, so a reply given during the send finds a timer to cancel. It starts
    // only now, so a request ready on tick 20 may take 30 s in all.
    requestWatchDogTimer_ = parts_.runtime.clock.schedule(millisecondsOf(kWatchdogSeconds), [weak] {
        if (auto self = weak.lock()) self->complete(streamNotReady("timeout"));
    });
    auto handler = parts_.handler ? parts_.handler() : nullptr;
    // Without a world nothing can be sent; the watchdog ends the operation.
    if (handler) sendRequest(*handler);
}

XmppRegistrationStanzaHandler::Completion StreamReadyHUDStanzaOperation::replyHandler() {
    std::weak_ptr<StreamReadyHUDStanzaOperation> weak =
        std::static_pointer_cast<StreamReadyHUDStanzaOperation>(shared_from_this());
    return [weak](const std::shared_ptr<ZRStanza>& reply) {
        if (auto self = weak.lock()) self->complete(reply);
    };
}

void StreamReadyHUDStanzaOperation::complete(const std::shared_ptr<ZRStanza>& reply) {
    if (completed_ || isFinished()) return;
    // Set before the completion runs, so a call back into complete from there returns at once.
    completed_ = true;
    if (hudShown_ && parts_.hideHUD) parts_.hideHUD();
    hudShown_ = false;
    if (completion_) completion_(reply);
    requestWatchDogTimer_.cancel();
    finish();
}

void StreamReadyHUDStanzaOperation::finish() {
    requestWatchDogTimer_.cancel();
    readyCheck_.cancel();
    MainQueueBaseOperation::finish();
}

}  // namespace qv
