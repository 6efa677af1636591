/*
 * Starts HTTP requests and hands their results back in one of two ways. The class form calls the
 * completion straight from the session's callback; the object form moves itself, the completion
 * and the result on to the main queue first. Overloads without a session fill in the shared one
 * and forward. The object knows its task through a weak pointer, so the two do not keep each other
 * alive.
 */
#include "session/CUtilHTTPRequest.h"

#include "platform/Runtime.h"
#include "platform/SerialQueue.h"

namespace qv {

platform::HttpSession& CUtilHTTPRequest::sharedSession() {
    struct Shared {
        // The session is built from the queue, so the queue is declared first; it is also
        // destroyed last.
        platform::SerialQueue queue{"http.session"};
        platform::HttpSession session{queue};
    };
    static Shared shared;
    return shared.session;
}

void CUtilHTTPRequest::sendRequest(const platform::HttpRequest& request, SendCompletion completion) {
    sendRequest(sharedSession(), request, std::move(completion));
}

void CUtilHTTPRequest::sendRequest(platform::HttpSession& session, const platform::HttpRequest& request,
                                   SendCompletion completion) {
    session.start(request, [completion = std::move(completion)](platform::HttpResult result) {
        if (!completion) return;
        std::optional<Bytes> body;
        // Copied, not moved, because the response goes to the completion whole, its body included.
        // The object form drops the response and can move the body out.
        if (result.response) body = result.response->body;
        completion(std::move(body), std::move(result.response), std::move(result.error));
    });
}

std::shared_ptr<CUtilHTTPRequest> CUtilHTTPRequest::initWithRequest(std::optional<platform::HttpRequest> request,
                                                                    Completion completion) {
    return initWithRequest(sharedSession(), platform::Runtime::shared().mainQueue, std::move(request), std::move(completion));
}

std::shared_ptr<CUtilHTTPRequest> CUtilHTTPRequest::initWithRequest(platform::HttpSession& session, platform::Queue& mainQueue,
                                                                    std::optional<platform::HttpRequest> request,
                                                                    Completion completion) {
    if (!request || !completion) return nullptr;
    auto object = std::make_shared<CUtilHTTPRequest>(ConstructionKey());
    // The object travels with the result to the main queue, so nothing else holds it once the
    // completion has run.
    auto task = session.start(std::move(*request), [object, &mainQueue, completion = std::move(completion)](
                                                       platform::HttpResult result) mutable {
        mainQueue.async([object = std::move(object), completion = std::move(completion), result = std::move(result)]() mutable {
            std::optional<Bytes> body;
            if (result.response) body = std::move(result.response->body);
            completion(object, std::move(body), std::move(result.error));
        });
    });
    // The callback captures the object, so it has to exist before the start, while the task is
    // known only after it.
    object->dataTask_ = task;
    return object;
}

CUtilHTTPRequest::~CUtilHTTPRequest() {
    // A task that is already gone does not lock, and nothing is cancelled.
    if (auto task = dataTask_.lock()) task->cancel();
}

}  // namespace qv
