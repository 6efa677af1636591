/*
 * Stands in for the agent and allocator with one map of remotes and one event log, so a test can
 * drive an IcePort and then inspect what it reported. A test seeds the map through addRemote, and
 * the port can add to it by reporting a working candidate; lookups by user name and the remote
 * count read that same map. The receive, write and working callbacks append to the shared log in
 * call order, and they also change the remote, so later answers depend on earlier calls.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/ice/IceCandidate.h"
#include "media/ice/IcePort.h"
#include "media/ice/IcePortDelegates.h"

namespace qv::testing {

// Plays the agent and the allocator for a port under test: it holds remote candidates by
// user name, answers a writable path the way the agent does for a remote without a better
// path, and records what the port tells it.
class FakeRepository : public IcePortRemoteRepositoryDelegate,
                       public IcePortCandidateReceiver,
                       public IcePortDataReceiver {
public:
    std::shared_ptr<IceRemoteCandidate> addRemote(const SocketAddress& address, const std::string& username,
                                                  uint64_t type = IceCandidate::kTypeHost) {
        auto remote = IceRemoteCandidate::candidateForAddress(address);
        remote->setUsername(username);
        remote->setType(type);
        remote->setPreference(1.0F);
        // A repeated user name replaces the earlier entry; a test still holding the old pointer
        // then has a remote that lookups no longer return.
        remotes[username] = remote;
        return remote;
    }

    std::shared_ptr<IceRemoteCandidate> icePortRemoteCandidateFor(const std::string& username) override {
        auto found = remotes.find(username);
        return found == remotes.end() ? nullptr : found->second;
    }
    bool icePortContainsRemoteCandidate(const IceRemoteCandidate& remote) override {
        return remotes.contains(remote.username());
    }
    void icePortCanReceiveDataFrom(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) override {
        events.push_back("receive " + remote->username());
        remote->setCanReceiveFrom(true);
        // The receiver is held weakly, so an unset or expired one leaves the port's data receiver
        // unchanged.
        if (auto self = dataReceiver.lock()) port.setDataReceiver(self);
    }
    bool icePortCanWriteDataTo(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) override {
        events.push_back("write " + remote->username());
        // The event is logged before this check, so a refused write still appears in the log. The
        // first report for a port associates the remote and returns true, a repeat for the same
        // port returns false, and another port takes the remote over.
        if (remote->associatedPort().get() == &port) return false;
        remote->setAssociatedPort(port.shared_from_this());
        return true;
    }
    void icePortAddWorkingRemoteCandidate(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) override {
        events.push_back("working " + remote->username());
        // One call logs "working", "write" and "receive" for the user name, in that order. The
        // write result is ignored, so receiving is enabled even if the remote already belonged to
        // this port.
        remotes[remote->username()] = remote;
        icePortCanWriteDataTo(port, remote);
        icePortCanReceiveDataFrom(port, remote);
    }
    void icePortStunRequestTimedOut() override { events.push_back("timed out"); }
    std::size_t icePortRemoteCandidatesCount() override { return remotes.size(); }
    std::size_t icePortLocalCandidatesCount() override { return localCount; }

    void icePortReceivedLocalCandidate(IcePort&, const std::shared_ptr<IceLocalCandidate>& candidate) override {
        reported.push_back(candidate);
    }
    void icePortReceivedDataFrom(IcePort&, std::span<const uint8_t> data, const SocketAddress& from) override {
        // A span does not own its bytes, so they are copied to stay readable after the callback
        // returns.
        data_.push_back({Bytes(data.begin(), data.end()), from});
    }

    struct Received {
        Bytes data;
        SocketAddress from;
    };
    std::map<std::string, std::shared_ptr<IceRemoteCandidate>> remotes;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<IceLocalCandidate>> reported;
    std::vector<Received> data_;
    // Set by the test and independent of `reported`: a port sees one local candidate even before
    // it has reported any.
    std::size_t localCount = 1;
    std::weak_ptr<IcePortDataReceiver> dataReceiver;
};

}  // namespace qv::testing
