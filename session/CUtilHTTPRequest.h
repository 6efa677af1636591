#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Bytes.h"
#include "platform/HttpSession.h"
#include "platform/Queue.h"

namespace qv {

// Single HTTP requests on one shared HTTP session, in two forms: `sendRequest`, whose completion
// runs on the session's own callback queue, and a request object whose completion runs on the
// main queue. The shared session lives for the whole process with a serial callback queue of its
// own ("http.session"); tests pass their own session and main queue.
class CUtilHTTPRequest : public std::enable_shared_from_this<CUtilHTTPRequest> {
public:
    // The body (none on failure), the response (none on failure) and the error (none on success).
    using SendCompletion = std::function<void(std::optional<Bytes> body, std::optional<platform::HttpResponse> response,
                                              std::optional<platform::HttpError> error)>;
    // The request object, the body and the error; the response is not passed on.
    using Completion = std::function<void(std::shared_ptr<CUtilHTTPRequest> request, std::optional<Bytes> body,
                                          std::optional<platform::HttpError> error)>;

    static platform::HttpSession& sharedSession();

    // Starts the request at once and keeps nothing.
    static void sendRequest(const platform::HttpRequest& request, SendCompletion completion);
    static void sendRequest(platform::HttpSession& session, const platform::HttpRequest& request, SendCompletion completion);

    // None, and nothing started, when the request or the completion is missing. The running
    // request keeps the object alive until its completion has run on `mainQueue`.
    static std::shared_ptr<CUtilHTTPRequest> initWithRequest(std::optional<platform::HttpRequest> request, Completion completion);
    static std::shared_ptr<CUtilHTTPRequest> initWithRequest(platform::HttpSession& session, platform::Queue& mainQueue,
                                                             std::optional<platform::HttpRequest> request, Completion completion);

    // Cancels the request when it still runs.
    ~CUtilHTTPRequest();

private:
    // Only the class's own factories can name this, so they alone construct it.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    explicit CUtilHTTPRequest(ConstructionKey) {}

private:

    std::weak_ptr<platform::HttpTask> dataTask_;
};

}  // namespace qv
