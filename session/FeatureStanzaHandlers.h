#pragma once

// The main world's handlers of other subsystems (messaging, contacts, calls, history, account), as far as the session needs them now (the Jingle relay handler is the
// media engine's own, made through `AppWorld::Parts::makeJingleHandler`): each binds to the main stream and
// makes the registrations the world's handler table relies on. Their subsystems grow them (and
// give them files of their own) as they are built; until then stanzas of these names are
// received and dropped. Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/XmppStreamIqHandlerDelegate.h"

namespace qv {

// A receiver of incoming IQ requests that answers none of them yet.
class XmppIqReceiverWithoutAnswer : public XmppStreamIqHandlerDelegate {
public:
    Answer handleIqWithStanza(const std::shared_ptr<ZRStanza>&, const std::string&, const std::optional<std::string>&,
                              const std::string&) override {
        return {};
    }
};

// Calls: `RTPCallStanzaHandler` (calls/), made for the world by `AppWorld::Parts::makeCallHandler`.
class RTPCallStanzaHandler;

// A handler of a subsystem the program leaves out: it takes the stanzas of its names and
// drops them, so they do not reach another handler. The world makes one where no factory makes
// the subsystem's own handler.
class NamesOnlyStanzaHandler : public QVRNStanzaHandler {
public:
    NamesOnlyStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, std::vector<std::string> names)
        : QVRNStanzaHandler(std::move(stream)), names_(std::move(names)) {}

protected:
    void didBind() override;

private:
    std::vector<std::string> names_;
};

// Account: closing the account (no registrations).
class CloseAccountStanzaHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;

    // Sends "close-account" (with "user-info" holding the Apple authorization code and the Apple
    // provider number when a code is given); `done` is true only for a result whose first child
    // reads "ok", false for anything else, an error, the time-out, or no IQ layer (nothing sent).
    void closeAccount(const ServiceNamespaces& namespaces, const std::optional<std::string>& authCode,
                      std::function<void(bool ok)> done);
};

// Messaging: sticker search (no registrations; searches go through the IQ layer).
class StickerStanzaHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;
};

}  // namespace qv
