// Host ports and the peer checks every port performs, over real loopback sockets on virtual
// time.
#include "media/ice/IceUdpPort.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>

#include "media/ice/testing/FakeRepository.h"
#include "media/ice/testing/IceTestContext.h"
#include "media/ice/testing/UdpPeer.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeRepository;
using testing::UdpPeer;

// Runs one host port against one loopback peer. The repository is both the port's candidate
// receiver and its repository delegate, and its `events` and `data_` record what the port
// reported. `remote` carries the peer's real address under the name "PEER", so checks the port
// sends to it end up in `peer.received`.
class IcePortTest : public ::testing::Test, public testing::IceTestContext {
protected:
    void SetUp() override {
        repository->dataReceiver = repository;
        port = std::make_shared<IceUdpPort>(context, testing::loopbackInterface());
        port->setPreference(1.0F);
        port->startWithCandidateReceiver(repository);
        port->setRepositoryDelegate(repository);
        // The candidate has to be there as soon as the start returns; portAddress() and most tests
        // dereference it.
        ASSERT_TRUE(port->localCandidate());
        remote = repository->addRemote(peer.address(), "PEER");
    }

    // Valid only while the port has a candidate: after stop() the pointer is null.
    SocketAddress portAddress() const { return *port->localCandidate(); }
    // Datagrams that do not parse as STUN are skipped, so sizes taken from this count messages
    // only. Use `peer.received` to count everything.
    std::vector<StunMessage> messagesAtPeer() const {
        std::vector<StunMessage> out;
        for (const auto& datagram : peer.received) {
            if (auto message = datagram.message()) out.push_back(*message);
        }
        return out;
    }
    // For the port to answer, `username` must be the port's ufrag followed by the peer's name, the
    // reverse of the order in the port's own checks.
    StunMessage peerCheck(const std::string& username, uint16_t type = StunMessage::kBindingRequest) {
        auto check = StunMessage::messageWithType(type);
        check.setString(StunAttribute::kUsername, username);
        return check;
    }

    // The port holds its receivers weakly, so the fixture has to own the repository for the whole
    // test.
    std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
    UdpPeer peer{rt.loop};
    std::shared_ptr<IceUdpPort> port;
    std::shared_ptr<IceRemoteCandidate> remote;
};

TEST_F(IcePortTest, AHostPortOffersItsBoundAddressAtOnce) {
    ASSERT_EQ(repository->reported.size(), 1u);
    const auto& candidate = *repository->reported[0];
    EXPECT_EQ(candidate.ip(), "127.0.0.1");
    EXPECT_NE(candidate.port(), 0);
    // The port's own local address must carry the bound port number too, not only the candidate.
    EXPECT_EQ(candidate.port(), port->local().port());
    EXPECT_EQ(candidate.type(), IceCandidate::kTypeHost);
    EXPECT_EQ(candidate.typeString(), "local");
    EXPECT_EQ(candidate.ifaceName(), "lo");
    EXPECT_FLOAT_EQ(candidate.preference(), 1.0F);
    EXPECT_EQ(candidate.associatedPort(), port);
    EXPECT_EQ(candidate.username(), port->ufrag());
    EXPECT_EQ(candidate.username().size(), 16u);
    EXPECT_EQ(candidate.password().size(), 16u);
    EXPECT_NE(candidate.username(), candidate.password());
    EXPECT_EQ(candidate.description(), "{ Local 'lo' -> '127.0.0.1' }");

    // A port that cannot open a socket still reports exactly once, with null, so a receiver
    // counting answers is not left waiting.
    auto broken = std::make_shared<IceUdpPort>(context, LocalAddress(SocketAddress(), "none"));
    broken->startWithCandidateReceiver(repository);
    ASSERT_EQ(repository->reported.size(), 2u);
    EXPECT_EQ(repository->reported[1], nullptr);  // no socket: no candidate
}

TEST_F(IcePortTest, ACheckIsSentAgainUntilAnsweredAndGivenUpAfterItsTime) {
    port->bindToRemoteCandidate(remote);
    settle();
    auto sent = messagesAtPeer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), StunMessage::kBindingRequest);
    EXPECT_EQ(sent[0].stunCookie(), StunMessage::kDefaultCookie);
    ASSERT_EQ(sent[0].attrCount(), 1u);
    // The peer's name leads, because the peer looks for its own name at the front.
    EXPECT_EQ(sent[0][StunAttribute::kUsername]->string(), "PEER" + port->ufrag());

    // Sent at 0, 0.275, 0.55, 0.825, 1.1 and 1.375 s with the same transaction; given up at 1.6 s.
    for (int tick = 1; tick <= 5; ++tick) {
        rt.advanceBy(275ms);
        EXPECT_EQ(messagesAtPeer().size(), static_cast<std::size_t>(tick + 1)) << tick;
    }
    EXPECT_TRUE(repository->events.empty());
    // Five ticks of 275 ms make 1375 ms; 225 ms more reach the 1600 ms limit exactly.
    rt.advanceBy(225ms);
    EXPECT_EQ(repository->events, std::vector<std::string>{"timed out"});
    // Long after the limit the count must still be six: the first send and five repeats.
    rt.advanceBy(10s);
    sent = messagesAtPeer();
    EXPECT_EQ(sent.size(), 6u);
    // Each repeat has to match the first, or an answer to an earlier send would no longer find its
    // check.
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [&](const StunMessage& m) { return m.isEqualToMessage(sent[0]); }));
    EXPECT_EQ(port->pendingMessagesCount(), 0u);
}

TEST_F(IcePortTest, AnAnswerMakesThePathWritableAndKeepsItAlive) {
    port->bindToRemoteCandidate(remote);
    settle();
    auto request = messagesAtPeer().at(0);

    auto wrong = request.responseMessageFor(peer.address());
    // This answer matches the pending request in all but the username, so only the username
    // comparison in validateStunResponse() turns it down. The check has to survive it, since the
    // right answer below still needs it.
    wrong.setString(StunAttribute::kUsername, "PEERsomeoneelse");
    peer.send(wrong, portAddress());
    settle();
    EXPECT_TRUE(repository->events.empty());  // a different user name answers nothing

    peer.send(request.responseMessageFor(portAddress()), portAddress());
    settle();
    EXPECT_EQ(repository->events, std::vector<std::string>{"write PEER"});
    EXPECT_EQ(remote->associatedPort(), port);
    EXPECT_EQ(port->allPeerKeepAliveUfrags(), std::set<std::string>{"PEER"});
    EXPECT_TRUE(port->hasPeerKeepAliveTimer());
    EXPECT_EQ(port->pendingMessagesCount(), 0u);
    peer.send(request.responseMessageFor(portAddress()), portAddress());  // again: nothing pending
    settle();
    EXPECT_EQ(repository->events.size(), 1u);

    // Every 17.8 s a fresh check runs on the kept path; its answer is no new path.
    rt.advanceBy(17'799ms);
    EXPECT_EQ(messagesAtPeer().size(), 1u);
    rt.advanceBy(1ms);
    auto keepAlive = messagesAtPeer().back();
    // A keep-alive is a new request, not a repeat of the old one, so late answers to the first
    // check cannot match it.
    EXPECT_FALSE(keepAlive.isEqualToMessage(request));
    peer.send(keepAlive.responseMessageFor(portAddress()), portAddress());
    settle();
    EXPECT_EQ(repository->events, (std::vector<std::string>{"write PEER", "write PEER"}));
    // The repository is told of each answer, but the name is kept only once.
    EXPECT_EQ(port->allPeerKeepAliveUfrags().size(), 1u);

    // "PEER" is the only name kept, so removing it also stops the timer.
    port->cancelKeepAliveForRemoteCandidate(*remote);
    EXPECT_FALSE(port->hasPeerKeepAliveTimer());
}

// Only the address a check went to can answer it: a right answer sent from anywhere else
// proves no path and validates no source for media.
TEST_F(IcePortTest, AnAnswerFromAnotherAddressThanTheChecksProvesNothing) {
    UdpPeer elsewhere(rt.loop);
    port->bindToRemoteCandidate(remote);
    settle();
    const auto request = messagesAtPeer().at(0);
    // The answer itself is right in every part; only the wasSentTo() test in handleStunResponse()
    // can reject it.
    elsewhere.send(request.responseMessageFor(portAddress()), portAddress());
    settle();
    EXPECT_TRUE(repository->events.empty());
    EXPECT_FALSE(remote->hasAssociatedPort());
    EXPECT_FALSE(port->isValidatedSource(elsewhere.address()));
    EXPECT_EQ(port->pendingMessagesCount(), 1u);  // still waiting for the real answer

    peer.send(request.responseMessageFor(portAddress()), portAddress());
    settle();
    EXPECT_EQ(repository->events, std::vector<std::string>{"write PEER"});
    EXPECT_TRUE(port->isValidatedSource(peer.address()));
}

// Datagrams are told apart by their first byte before anything parses them: RTP whose small
// sequence number makes it read as a STUN header is still media, and what is neither STUN nor
// RTP is dropped.
TEST_F(IcePortTest, TellsMediaFromStunByTheFirstByte) {
    // The peer must be proved first. Otherwise deliverData() would drop everything, and the two
    // cases that expect no delivery would pass without testing the first byte.
    peer.send(peerCheck(port->ufrag() + "PEER"), portAddress());
    settle();
    ASSERT_TRUE(port->isValidatedSource(peer.address()));
    Bytes rtp(12 + 160, 0x55);
    rtp[0] = 0x80;
    rtp[2] = 0;
    rtp[3] = 160;  // sequence number 160: a plausible length when read as STUN
    // Every 8 bytes from offset 20, where a STUN header ends, this writes an attribute header of
    // type 0x0020 and length 4, followed by 4 payload bytes as its value. The 152 bytes left hold
    // 19 of them.
    for (std::size_t i = 20; i + 4 <= rtp.size(); i += 8) {  // payload bytes that read as attributes
        rtp[i] = 0x00;
        rtp[i + 1] = 0x20;
        rtp[i + 2] = 0x00;
        rtp[i + 3] = 0x04;
    }
    // If the packet stopped parsing as STUN, its delivery below would say nothing about the order
    // of the tests.
    ASSERT_TRUE(StunMessage::readFromData(rtp)) << "not the packet that used to be taken for STUN";
    Bytes notStun = rtp;
    // The first byte now says STUN, while the length field reads 255 with only 152 bytes after the
    // header. A failed parse must end in a drop, not in delivery as media.
    notStun[0] = 0x01;
    notStun[3] = 0xFF;
    Bytes neither = rtp;
    // 0x40 is 64, between the STUN range, which ends at 3, and the media range, which starts at
    // 128.
    neither[0] = 0x40;
    struct Case { const Bytes* datagram; bool delivered; };
    for (const Case c : {Case{&rtp, true}, Case{&notStun, false}, Case{&neither, false}}) {
        repository->data_.clear();
        peer.send(*c.datagram, portAddress());
        settle();
        EXPECT_EQ(repository->data_.size(), c.delivered ? 1u : 0u) << int((*c.datagram)[0]);
    }
}

TEST_F(IcePortTest, AnAnswerAfterTheCheckWasGivenUpIsIgnored) {
    port->bindToRemoteCandidate(remote);
    settle();
    auto request = messagesAtPeer().at(0);
    // Two seconds are past the 1.6 s limit, so the check is gone and the answer finds nothing
    // pending.
    rt.advanceBy(2s);
    peer.send(request.responseMessageFor(portAddress()), portAddress());
    settle();
    EXPECT_EQ(repository->events, std::vector<std::string>{"timed out"});
    EXPECT_FALSE(remote->hasAssociatedPort());
}

TEST_F(IcePortTest, PeerChecksAreAnsweredOnlyForKnownCandidates) {
    const std::string own = port->ufrag();
    struct Case {
        std::string username;
        uint16_t type;
        bool answered;
    };
    // Only the first case passes every test. The others fail in turn on an unknown peer name, an
    // own name that is not at the very front, an empty peer name and a request type other than
    // Binding.
    const Case cases[] = {
        {own + "PEER", StunMessage::kBindingRequest, true},
        {own + "STRANGER", StunMessage::kBindingRequest, false},
        {"x" + own + "PEER", StunMessage::kBindingRequest, false},
        {own, StunMessage::kBindingRequest, false},  // empty rest: no remote of that name yet
        {own + "PEER", StunMessage::kSharedSecretRequest, false},
    };
    for (const auto& c : cases) {
        peer.received.clear();
        auto check = peerCheck(c.username, c.type);
        peer.send(check, portAddress());
        settle();
        auto answers = messagesAtPeer();
        ASSERT_EQ(answers.size(), c.answered ? 1u : 0u) << c.username;
        if (!c.answered) continue;
        EXPECT_EQ(answers[0].type(), StunMessage::kBindingResponse);
        // The types differ, yet the two count as equal: this is the comparison by which the asking
        // side finds its pending check.
        EXPECT_TRUE(answers[0].isEqualToMessage(check));
        EXPECT_EQ(answers[0][StunAttribute::kUsername]->string(), c.username);
        // The answer tells the peer the address its check was seen to come from.
        EXPECT_EQ(answers[0][StunAttribute::kMappedAddr]->addr(), peer.address());
    }
    // One event for all five cases: a check that gets no answer must not reach the repository
    // either.
    EXPECT_EQ(repository->events, std::vector<std::string>{"receive PEER"});
    EXPECT_TRUE(remote->canReceiveFrom());

    // With a remote of empty name registered, the username refused above is answered: an empty
    // rest is a name like any other, and only the lookup decides.
    repository->addRemote(peer.address(), "");
    peer.received.clear();
    peer.send(peerCheck(own), portAddress());
    settle();
    EXPECT_EQ(messagesAtPeer().size(), 1u);
}

TEST_F(IcePortTest, MediaIsTakenOnlyFromAddressesAChecksProved) {
    UdpPeer stranger(rt.loop);
    // Three bytes will do, since only the first one, 0x80, decides that this is media.
    const Bytes media{0x80, 0x00, 0x01};
    peer.send(media, portAddress());
    settle();
    EXPECT_TRUE(repository->data_.empty());  // before any check: dropped

    peer.send(peerCheck(port->ufrag() + "PEER"), portAddress());
    // Sent together with the peer's check, to show that proving one address does not open the port
    // to others.
    stranger.send(media, portAddress());
    settle();
    EXPECT_TRUE(repository->data_.empty());  // a check was answered, but not for the stranger

    peer.send(media, portAddress());
    settle();
    ASSERT_EQ(repository->data_.size(), 1u);
    EXPECT_EQ(repository->data_[0].data, media);
    EXPECT_EQ(repository->data_[0].from, peer.address());
    EXPECT_TRUE(port->isValidatedSource(peer.address()));
    EXPECT_FALSE(port->isValidatedSource(stranger.address()));
}

TEST_F(IcePortTest, AStoppedPortSendsNothingMoreForItsChecks) {
    port->bindToRemoteCandidate(remote);
    settle();
    port->stop();
    rt.advanceBy(5s);
    // The single message is the one sent before stop(). With the timers stopped there is neither a
    // repeat nor, after 1.6 s, a "timed out" event.
    EXPECT_EQ(messagesAtPeer().size(), 1u);
    EXPECT_TRUE(repository->events.empty());
    EXPECT_FALSE(port->localCandidate());
    EXPECT_TRUE(port->socketHelper() == nullptr);
}

TEST_F(IcePortTest, QualityOfServiceMarksVoiceWithoutTheEcnBits) {
    port->setEnableQoS(true);
    EXPECT_FALSE(port->everSentPayload());
    EXPECT_TRUE(port->sendData(Bytes{1, 2, 3}, peer.address()));
    EXPECT_TRUE(port->everSentPayload());
    // 0xC0 is 11000000 in binary: the upper six bits give the traffic class, 48, and the lowest
    // two, the ECN bits, stay zero.
    EXPECT_EQ(port->socketHelper()->ToS(), 0xC0);
    int tos = 0;
    socklen_t length = sizeof tos;
    // Read back from the system socket, so the value is known to be set there and not just
    // remembered by the helper.
    ASSERT_EQ(::getsockopt(port->socketHelper()->nativeHandle(), IPPROTO_IP, IP_TOS, &tos, &length), 0);
    EXPECT_EQ(tos, 0xC0);
    settle();
    // Counted in raw datagrams, because three bytes are too short for a STUN message and
    // messagesAtPeer() would skip them.
    EXPECT_EQ(peer.received.size(), 1u);
}

}  // namespace
}  // namespace qv
