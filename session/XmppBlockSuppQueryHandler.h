#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/AttachmentSignatureResponse.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"

namespace qv {

// The supplemental world's handler (stream -6): reports an install or upgrade, looks up the
// caller id of a number and asks for the signature of a picture upload. It registers no element
// names; answers come back through the IQ layer. Main queue only; no state of its own.
class XmppBlockSuppQueryHandler : public QVRNStanzaHandler {
public:
    using Failure = std::function<void(const std::shared_ptr<ZRStanza>& errorIq)>;
    using CallerIdSuccess = std::function<void(const std::optional<std::string>& location)>;
    using SignatureSuccess = std::function<void(const AttachmentSignatureResponse& response)>;

    XmppBlockSuppQueryHandler(std::shared_ptr<CommKitElementalStream> stream, ServiceNamespaces namespaces)
        : QVRNStanzaHandler(std::move(stream)), namespaces_(std::move(namespaces)) {}

    // A plain "install-or-upgrade" stanza with "version" and, when given, "previous-version".
    void sendInstallOrUpgradeForVersion(const std::string& version, const std::optional<std::string>& previousVersion);
    // The caller's location for `phone`, or none when the service gives none.
    void resolvePhone(const std::string& phone, CallerIdSuccess success, Failure failure);
    // Fails at once with none (sending nothing) when a value is missing, the length is 0 or the
    // stream is not ready.
    void signAttachmentUpload(const std::optional<std::string>& digest, uint64_t length,
                              const std::optional<std::string>& mimeType, const std::optional<std::string>& metaType,
                              const std::optional<std::string>& from, const std::optional<std::string>& to,
                              SignatureSuccess success, Failure failure);

    // The request bodies, as written.
    std::string callerIdBody(const std::string& phone) const;
    std::string signatureBody(const std::string& digest, uint64_t length, const std::string& mimeType,
                              const std::optional<std::string>& metaType, const std::string& from,
                              const std::string& to) const;
    // Reads a signature reply element (null reads as a refusal without text).
    static AttachmentSignatureResponse readSignatureReply(const std::shared_ptr<ZRStanza>& reply);
    // The "caller-location" text of a caller-id reply element.
    static std::optional<std::string> readCallerIdReply(const std::shared_ptr<ZRStanza>& reply);

private:
    ServiceNamespaces namespaces_;
};

}  // namespace qv
