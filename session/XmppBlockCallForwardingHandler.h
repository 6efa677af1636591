#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"

namespace qv {

// The outcome of a call-forwarding request: whether the service accepted it (or reported a
// state), its error text, and the destination (0 off, 1 voicemail, 2 a number, anything else
// unknown) with the number for 2. A plain value.
struct CallForwardingWrapper {
    bool success = false;
    std::optional<std::string> errorMessage;
    int64_t destination = 0;
    std::optional<std::string> forwardingNumber;

    bool isSuccess() const { return success; }
};

// The main world's call-forwarding requests (IQs in the call-forwarding namespace): the state
// query and the change. Each completion runs once, with a wrapper or with none (no reply, or a
// reply it cannot read). It handles no incoming stanzas. Main queue only.
class XmppBlockCallForwardingHandler : public QVRNStanzaHandler {
public:
    using Completion = std::function<void(std::optional<CallForwardingWrapper>)>;
    static constexpr const char* kDefaultErrorMessage =
        "Server couldn't process your request right now. Please try again later.";

    XmppBlockCallForwardingHandler(std::shared_ptr<CommKitElementalStream> stream, const ServiceNamespaces& namespaces)
        : QVRNStanzaHandler(std::move(stream)), namespaceURI_(namespaces.callForwarding()) {}

    void callForwardingStatus(Completion completion);
    void setCallForwarding(const CallForwardingWrapper& wrapper, Completion completion);

    // "off", "vm", "phone:<number>" or "unknown".
    static std::string resultFromWrapper(const CallForwardingWrapper& wrapper);
    // "vm" is voicemail; a text of five or more characters starting "phone" is a number (taken
    // from the seventh character on); everything else is off.
    static CallForwardingWrapper wrapperFromResult(std::string_view text);
    static std::optional<CallForwardingWrapper> parseCurrentDestinationStanzaResult(const std::shared_ptr<ZRStanza>& element);
    static std::optional<CallForwardingWrapper> parseSuccessStanzaResult(const std::shared_ptr<ZRStanza>& element);
    static std::optional<CallForwardingWrapper> parseErrorStanzaResult(const std::shared_ptr<ZRStanza>& stanza);

    const std::string& namespaceURI() const { return namespaceURI_; }

private:
    std::string namespaceURI_;
};

}  // namespace qv
