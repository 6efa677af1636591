#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "media/ice/SocketAddress.h"

namespace qv {

class IcePort;

// One ICE candidate: an address with the credentials of its user fragment, a kind, a
// preference and the generation of gathering it belongs to. Local candidates are offered by
// a port; remote ones come from the peer through the call signalling. Shared between the
// agent and the ports (`std::shared_ptr`); on the call's networking thread.
class IceCandidate : public StunAddress {
public:
    // Candidate types.
    static constexpr uint64_t kTypeHost = 0;
    static constexpr uint64_t kTypeStun = 1;
    static constexpr uint64_t kTypeRelay = 3;

    IceCandidate() = default;
    explicit IceCandidate(const SocketAddress& address) : StunAddress(LocalAddress(address)) {}

    // Came ready-made from the call signalling: keeps its generation, is never announced.
    bool isPremade() const { return premade_; }
    void setPremade(bool premade) { premade_ = premade; }
    float preference() const { return preference_; }
    void setPreference(float preference) { preference_ = preference; }
    uint64_t type() const { return type_; }
    void setType(uint64_t type) { type_ = type; }
    uint64_t generation() const { return generation_; }
    void setGeneration(uint64_t generation) { generation_ = generation; }
    // The port this candidate is used through: a local candidate's own port; for a remote
    // candidate, the port whose check to it succeeded.
    std::shared_ptr<IcePort> associatedPort() const { return associatedPort_.lock(); }
    void setAssociatedPort(const std::shared_ptr<IcePort>& port) { associatedPort_ = port; }
    void clearAssociatedPort() { associatedPort_.reset(); }
    bool hasAssociatedPort() const { return !associatedPort_.expired(); }

    // "local", "stun", "relay", or "unknown" for 2 and anything above 3.
    static std::string_view typeString(uint64_t type);
    std::string_view typeString() const { return typeString(type_); }

protected:
    // "{ <kind>[ Premade] '<interface>' -> '<ip>' }".
    std::string describe(std::string_view kind) const;

private:
    bool premade_ = false;
    float preference_ = 0;
    uint64_t type_ = kTypeHost;
    uint64_t generation_ = 0;
    std::weak_ptr<IcePort> associatedPort_;
};

class IceLocalCandidate : public IceCandidate {
public:
    using IceCandidate::IceCandidate;
    static std::shared_ptr<IceLocalCandidate> candidateForAddress(const SocketAddress& address) {
        return std::make_shared<IceLocalCandidate>(address);
    }
    std::string description() const override { return describe("Local"); }
};

class IceRemoteCandidate : public IceCandidate {
public:
    using IceCandidate::IceCandidate;
    static std::shared_ptr<IceRemoteCandidate> candidateForAddress(const SocketAddress& address) {
        return std::make_shared<IceRemoteCandidate>(address);
    }
    // A check from this candidate was answered: its media is accepted.
    bool canReceiveFrom() const { return canReceiveFrom_; }
    void setCanReceiveFrom(bool can) { canReceiveFrom_ = can; }
    std::string description() const override { return describe("Remote"); }

private:
    bool canReceiveFrom_ = false;
};

}  // namespace qv
