// Reads arbitrary bytes as the service's redirect and configuration-push payloads. Whatever is
// read must lie inside the payload, and a redirect taken must name a host and a key that the
// login document can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "session/CommKitGlobalOperation.h"
#include "session/CommKitLoginDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> payload(data, size);

    const auto redirect = qv::CommKitGlobalOperation::parseRedirect(payload);
    using Kind = qv::CommKitGlobalOperation::Redirect::Kind;
    if (redirect.kind == Kind::redirect) {
        if (redirect.host.empty() || redirect.host.size() + redirect.key.size() >= size) std::abort();
        if (redirect.host.find('/') != std::string::npos || redirect.key.find('/') != std::string::npos) std::abort();
        qv::CommKitLoginDocument document;
        document.redirectKey = redirect.key;
        if (document.text().find('<', 1) == std::string::npos) std::abort();
    } else if (!redirect.host.empty() || !redirect.key.empty() || redirect.port != 0) {
        std::abort();
    }

    if (const auto push = qv::CommKitGlobalOperation::parseConfigurationPush(payload)) {
        if (4 + push->module.size() + push->tag.size() + push->body.size() != size) std::abort();
    }
    return 0;
}
