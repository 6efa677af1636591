#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/QVRNStanzaHandler.h"
#include "session/ZRUUID.h"

namespace qv {

class ZRStanza;

// The size code of a server-to-server request: by the app's interface orientation (1 is
// portrait) and whether the device is a pad.
int64_t s2sSizeCode(int64_t interfaceOrientation, bool isPad);

// Carries the server-to-server banner requests and replies on the ad stream: writes a request
// for a banner above a minimum price, and hands every "ad" element it receives to its adapter's
// reply handler (the handler holds the adapter weakly). Main queue only.
class S2SStanzaHandler : public QVRNStanzaHandler {
public:
    struct Parts {
        // The web view's user agent text; none while it is unknown.
        std::function<std::optional<std::string>()> userAgent;
        // The size code for the app's orientation and device now.
        std::function<int64_t()> sizeCode;
        // Called with each received "ad" element.
        std::function<void(const ZRStanza&)> onReply;
    };

    S2SStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, Parts parts)
        : QVRNStanzaHandler(std::move(stream)), parts_(std::move(parts)) {}

    // False, writing nothing, while the stream is not ready or no user agent is known.
    bool sendRequest(const ZRUUID& uuid, float minimumECPM) const;
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    // The request as it is written: the user agent raw (the writer escapes it), the price range
    // open above and only for a minimum above 0.
    static std::shared_ptr<ZRStanza> requestStanza(const ZRUUID& uuid, float minimumECPM, const std::string& userAgent,
                                                   int64_t sizeCode);

protected:
    void didBind() override { addStanzaHandlerForNames({"ad"}); }

private:
    Parts parts_;
};

}  // namespace qv
