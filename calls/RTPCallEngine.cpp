/*
 * Makes call objects for both directions and hands them what they need from the parts given at
 * creation. Outbound and inbound calls meet in the same `RTPCall` factory, differing in who
 * supplies the id and type. Optional parts fall back to system defaults, and the weakly held
 * handlers and factory are locked at each use, so a vanished one gives an empty result.
 */
#include "calls/RTPCallEngine.h"

#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "media/ice/LocalNetworkInterfaceHelper.h"
#include "platform/Crypto.h"

namespace qv {

namespace {

// The static is built on first use and returned by reference, so the setter replaces the very
// pointer the getter copies.
std::shared_ptr<RTPCallEngine>& sharedSlot() {
    static std::shared_ptr<RTPCallEngine> engine;
    return engine;
}

}  // namespace

// Shared ownership is required, because making a call uses `shared_from_this`.
std::shared_ptr<RTPCallEngine> RTPCallEngine::create(Parts parts) { return std::make_shared<RTPCallEngine>(std::move(parts)); }

std::shared_ptr<RTPCallEngine> RTPCallEngine::shared() { return sharedSlot(); }

void RTPCallEngine::setShared(std::shared_ptr<RTPCallEngine> engine) { sharedSlot() = std::move(engine); }

RTPCallEngine::RTPCallEngine(Parts parts) : parts_(std::move(parts)) {}

std::unique_ptr<RTPCallThread> RTPCallEngine::makeThread() const {
    // Calling an empty `std::function` throws, hence the test first.
    if (parts_.makeThread) return parts_.makeThread();
    return std::make_unique<RTPCallNetworkThread>();
}

std::optional<LocalAddress> RTPCallEngine::interfaceForAddress(const SocketAddress& address) const {
    if (parts_.interfaceForAddress) return parts_.interfaceForAddress(address);
    return LocalNetworkInterfaceHelper::localAddressByIP(address);
}

std::string RTPCallEngine::randomCallId() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::size_t kLength = 10;
    const auto bytes = platform::Crypto::randomBytes(kLength).value_or(Bytes(kLength, 0));
    std::string id;
    // The low six bits give an index from 0 to 63, matching the alphabet's size; byte 0xC1 gives
    // 1, "B". Four byte values map to each character, so none is favoured.
    for (uint8_t byte : bytes) id += kAlphabet[byte & 0x3F];
    return id;
}

std::shared_ptr<RTPCall> RTPCallEngine::createOutboundCallOnEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    // The service carries no emergency calls: such a number is dialled by the phone itself.
    if (!endpoint || endpoint->isEmergencyService()) return nullptr;
    auto call = RTPCall::initWithEndpoint(shared_from_this(), endpoint, 0, randomCallId(), true);
    // A call its making already ended stays ended.
    if (call && call->state() != RTPCallState::terminated) call->setState(RTPCallState::outboundReachability);
    // An already terminated call is still returned, so a non-null result does not mean a live
    // call.
    return call;
}

std::shared_ptr<RTPCall> RTPCallEngine::createCallOnString(const std::string& node, int64_t type, const std::string& callId) {
    auto factory = endpointFactory_.lock();
    if (!factory || node.empty()) return nullptr;
    auto endpoint = factory->findOrCreateEndpointForString(node);
    if (!endpoint) return nullptr;
    // The caller's id and type are kept, and no state is set here, unlike the outbound path.
    return RTPCall::initWithEndpoint(shared_from_this(), std::move(endpoint), type, callId, false);
}

std::string RTPCallEngine::stanzaToJoinPushCall(const std::string& callId, const std::string& callType, bool answer) {
    auto handler = callStanzaHandler();
    return handler ? handler->stanzaToJoinPushCall(callId, callType, answer) : std::string();
}

}  // namespace qv
