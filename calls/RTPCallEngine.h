#pragma once

#include <functional>
#include <memory>
#include <string>

#include "calls/RTPCallNamespaces.h"
#include "calls/RTPCallThread.h"
#include "media/ice/IceAllocator.h"
#include "media/ice/SocketAddress.h"
#include "platform/Runtime.h"
#include "session/RTPEndpointFactoryProtocol.h"
#include "session/ZRObjectLibrarian.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class RTPCall;
class RTPCallStanzaHandler;
class RTPJingleInfoStanzaHandler;
class RTPManager;
class IceRelayGeography;

// The calls' side of the voice engine: makes call objects (outbound when the user dials,
// inbound when an initiate request arrives) and keeps what they reach through it: the voice
// engine, the main world's call signalling and relay handlers and the endpoint factory (held
// weakly: the session hub joins them on every new main world), the service's domain, the call
// namespaces, the librarian calls live in and the maker of call threads. The app has one
// (`shared`); tests make their own. Main queue, except `voice`, `runtime` and the plain values.
class RTPCallEngine : public std::enable_shared_from_this<RTPCallEngine> {
public:
    struct Parts {
        platform::Runtime& runtime;
        std::shared_ptr<RTPManager> voice{};
        ZRObjectLibrarian& librarian;
        // The domain of the addresses calls are signalled to.
        std::string serviceDomain{};
        RTPCallNamespaces namespaces{};
        // A call's networking thread; by default a "call.networking" thread of its own.
        std::function<std::unique_ptr<RTPCallThread>()> makeThread{};
        // The interfaces a call's agent gathers on (the system's when empty).
        IceAllocator::InterfaceSource interfaces{};
        // The interface that holds the session connection's local address; by default the
        // system's interface of that IP, none when no interface holds it.
        std::function<std::optional<LocalAddress>(const SocketAddress&)> interfaceForAddress{};
        // The relay geography premade configurations report to (the media engine's).
        IceRelayGeography* geography = nullptr;
    };

    static std::shared_ptr<RTPCallEngine> create(Parts parts);
    // The app's engine; none before the app made it.
    static std::shared_ptr<RTPCallEngine> shared();
    static void setShared(std::shared_ptr<RTPCallEngine> engine);

    explicit RTPCallEngine(Parts parts);

    // The call the user dials: Jingle form, a random 10-character call id, state 101 once made
    // (unless the making already ended it).
    std::shared_ptr<RTPCall> createOutboundCallOnEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    // An inbound call from the address node `node`; none without an endpoint factory, with an
    // empty node, or when no endpoint is made for it.
    std::shared_ptr<RTPCall> createCallOnString(const std::string& node, int64_t type, const std::string& callId);
    // The request that joins a call announced by a push (the signalling handler's).
    std::string stanzaToJoinPushCall(const std::string& callId, const std::string& callType, bool answer);

    void setCallStanzaHandler(const std::shared_ptr<RTPCallStanzaHandler>& handler) { callStanzaHandler_ = handler; }
    std::shared_ptr<RTPCallStanzaHandler> callStanzaHandler() const { return callStanzaHandler_.lock(); }
    void setJingleStanzaHandler(const std::shared_ptr<RTPJingleInfoStanzaHandler>& handler) { jingleStanzaHandler_ = handler; }
    std::shared_ptr<RTPJingleInfoStanzaHandler> jingleStanzaHandler() const { return jingleStanzaHandler_.lock(); }
    void setEndpointFactory(const std::shared_ptr<RTPEndpointFactoryProtocol>& factory) { endpointFactory_ = factory; }

    platform::Runtime& runtime() const { return parts_.runtime; }
    const std::shared_ptr<RTPManager>& voice() const { return parts_.voice; }
    ZRObjectLibrarian& librarian() const { return parts_.librarian; }
    const std::string& serviceDomain() const { return parts_.serviceDomain; }
    const RTPCallNamespaces& namespaces() const { return parts_.namespaces; }
    std::unique_ptr<RTPCallThread> makeThread() const;
    const IceAllocator::InterfaceSource& interfaces() const { return parts_.interfaces; }
    std::optional<LocalAddress> interfaceForAddress(const SocketAddress& address) const;
    IceRelayGeography* geography() const { return parts_.geography; }

    // Ten characters of the 64-character set "A"-"Z", "a"-"z", "0"-"9", "+", "/", from the
    // crypto library's random bytes.
    static std::string randomCallId();

private:
    Parts parts_;
    std::weak_ptr<RTPCallStanzaHandler> callStanzaHandler_;
    std::weak_ptr<RTPJingleInfoStanzaHandler> jingleStanzaHandler_;
    std::weak_ptr<RTPEndpointFactoryProtocol> endpointFactory_;
};

}  // namespace qv
