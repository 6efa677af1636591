#pragma once

#include <memory>

#include "session/CommKitElementalStream.h"

namespace qv {

// The stream of index 0, which belongs to the signed-in account. Connecting it activates the
// multiplexor and closing it deactivates the multiplexor; while active it keeps its parser
// across reconnects and hands fatal errors to the multiplexor. Closes on a "failure" element
// from the service, except "not-authorized", which the session hub handles. Main queue only.
class CommKitMainStream : public CommKitElementalStream, public CommKitElementalStreamStanzaDelegate {
public:
    static std::shared_ptr<CommKitMainStream> initWithMultiplexor(
        std::weak_ptr<CommKitStreamHost> multiplexor, int8_t index, std::shared_ptr<ZRAccountProtocol> account,
        platform::Runtime& runtime, std::shared_ptr<XmppIqIdSource> ids = XmppIqIdSource::shared());

    CommKitMainStream(ConstructionKey key, std::weak_ptr<CommKitStreamHost> multiplexor, int8_t index,
                      std::shared_ptr<ZRAccountProtocol> account, platform::Runtime& runtime)
        : CommKitElementalStream(key, std::move(multiplexor), index, std::move(account), runtime) {}
    ~CommKitMainStream() override;

    // The base `connect`; the first success since the last close activates the multiplexor.
    // A refusal clears `active`.
    bool connect() override;
    // Only while active: deactivates the multiplexor, then closes as the base does.
    void close() override;

    bool active() const { return active_; }
    bool willReconnect() const override { return active_; }
    bool isReconnecting() const override { return active_; }

    // While active the multiplexor handles the error (as a lost connection); otherwise ignored.
    void handleFatalError(const std::optional<std::string>& reason) override;

    // "failure" from the service.
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

private:
    void closeMainStream();

    bool active_ = false;
};

}  // namespace qv
