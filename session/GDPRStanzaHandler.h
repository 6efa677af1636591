#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"

namespace qv {

// The main world's consent handler: sends the user's consent ("gdpr-set") and follows the
// service's request to ask for it ("gdpr-notification"; only the first of the process counts).
// Main queue only.
class GDPRStanzaHandler : public QVRNStanzaHandler {
public:
    // What the handler needs of the app around it (the flow manager and the operation queue).
    struct Links {
        // True only the first time it is asked in the process.
        std::function<bool()> takeFirstNotification{};
        // The flow manager is in its normal, signed-in mode.
        std::function<bool()> isNormalMode{};
        std::function<void(bool requested)> setGdprScreenRequested{};
        // Queues the consent request on the one-at-a-time operation queue.
        std::function<void()> queueConsentRequest{};
    };
    using Completion = std::function<void(bool success, const std::optional<std::string>& failureText)>;

    GDPRStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, ServiceNamespaces namespaces, Links links)
        : QVRNStanzaHandler(std::move(stream)), namespaces_(std::move(namespaces)), links_(std::move(links)) {}

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    // Sends "gdpr-set" with "true": true and none on a result; false and the error IQ's own
    // character data (none after a time-out) on a failure.
    void sendConsent(Completion completion);

protected:
    void didBind() override { addStanzaHandlerForNames({"gdpr-notification"}); }

private:
    ServiceNamespaces namespaces_;
    Links links_;
};

}  // namespace qv
