#include <gtest/gtest.h>

#include <map>

#include <boost/asio/ip/udp.hpp>

#include "media/ice/DirectSendPath.h"
#include "media/ice/testing/UdpPeer.h"
#include "media/rtp/RTPBase.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "media/rtp/RTPUpStream.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/G711.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::borrowed;

constexpr uint32_t kSsrc = 0x11223344;
constexpr uint16_t kSeq = 0xFFFE;
constexpr uint32_t kTimestamp = 0xA0B0C0D0;

// A send stream on virtual time: the microphone is a file device paced by the test's clock,
// the networking thread is the test's main loop, and the receiver keeps every packet.
struct UpStreamRig {
    platform::testing::TestRuntime rt;
    testing::ScriptedRandom random{{kSsrc, 0xABCD0000u | kSeq, kTimestamp}};
    std::shared_ptr<testing::RecordingReceiver> receiver = std::make_shared<testing::RecordingReceiver>();
    std::shared_ptr<testing::FakeAudioController> controller = std::make_shared<testing::FakeAudioController>();
    std::unique_ptr<platform::FileAudioDevice> device;
    std::shared_ptr<RTPUpStream> stream;

    explicit UpStreamRig(std::shared_ptr<RTPAudioCodec> codec = RTPAudioCodec::uLaw(), std::shared_ptr<RTPCrypto> crypto = nullptr,
                         std::vector<int16_t> capture = {}, uint32_t periodFrames = 0) {
        platform::FileAudioDevice::Config config;
        config.capture = std::move(capture);
        config.pacingClock = &rt.clock;
        config.periodFrames = periodFrames;
        device = std::make_unique<platform::FileAudioDevice>(config);
        stream = RTPUpStream::create({borrowed(rt.loop), rt.clock, random}, std::move(crypto), *codec, codec->newCustomCodecInstance());
        stream->setDtmfCodec(RTPAudioCodec::dtmfCodec(101));
        stream->setAudioController(controller);
        stream->setPacketReceiver(receiver);
        device->setEnableInputIO(true);
        device->setOutputStreamFormat(codec->transportFormat());
        device->setInputCallback(&RTPUpStream::inputCallback, stream.get());
        device->initialize();
        stream->attach(device.get());
        device->start();
    }
    ~UpStreamRig() {
        device->stop();
        stream->detach();
    }
    void run(std::chrono::milliseconds time) { rt.advanceBy(time); }
};

Bytes header(bool marker, uint8_t pt, uint16_t seq, uint32_t ts) {
    return {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | pt), static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
            static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts),
            0x11, 0x22, 0x33, 0x44};
}

// Golden bytes: version 2, payload type 0, the random sequence number (wrapping), the random
// timestamp plus 160 per packet, the random SSRC, then 160 bytes of mu-law.
TEST(RTPUpStream, SendsAudioPacketsWithTheHeaderOfEachPacket) {
    UpStreamRig rig(RTPAudioCodec::uLaw(), nullptr, std::vector<int16_t>(480, 1000));
    rig.run(60ms);
    ASSERT_EQ(rig.receiver->packets.size(), 3u);
    const uint16_t seqs[] = {0xFFFE, 0xFFFF, 0x0000};
    for (std::size_t i = 0; i < 3; ++i) {
        Bytes expected = header(false, 0, seqs[i], kTimestamp + 160 * static_cast<uint32_t>(i + 1));
        expected.resize(12 + 160, platform::g711::linearToULaw(1000));
        EXPECT_EQ(rig.receiver->packets[i], expected) << i;
    }
    EXPECT_EQ(rig.stream->ssrc(), kSsrc);
}

// A call's own socket and a peer on loopback, for the audio thread's sends on the direct path.
struct DirectRig : UpStreamRig {
    std::shared_ptr<DirectSendPath> path = std::make_shared<DirectSendPath>();
    boost::asio::ip::udp::socket socket{rt.loop.context(), boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
    testing::UdpPeer peer{rt.loop};

    DirectRig() : UpStreamRig(RTPAudioCodec::uLaw(), nullptr, std::vector<int16_t>(4800, 1000)) {
        EXPECT_TRUE(path->publish(socket.native_handle(), peer.address()));
        stream->setDirectPath(path);
    }
    std::vector<Bytes> atPeer() const {
        std::vector<Bytes> packets;
        for (const auto& d : peer.received) packets.push_back(d.data);
        return packets;
    }
};

Bytes audioPacket(uint16_t seq, uint32_t ts) {
    Bytes packet = header(false, 0, seq, ts);
    packet.resize(12 + 160, platform::g711::linearToULaw(1000));
    return packet;
}

// The same packets as handed over, sent by the audio thread itself while a route is
// published: nothing is handed to the networking thread. Without a route they are handed over
// again, numbered on from the direct ones.
TEST(RTPUpStream, SendsOnTheDirectPathWhileARouteIsPublishedAndHandsOverWithoutOne) {
    DirectRig rig;
    rig.run(60ms);
    EXPECT_EQ(rig.atPeer(), (std::vector<Bytes>{audioPacket(0xFFFE, kTimestamp + 160), audioPacket(0xFFFF, kTimestamp + 320),
                                                audioPacket(0x0000, kTimestamp + 480)}));
    EXPECT_TRUE(rig.receiver->packets.empty());
    EXPECT_EQ(rig.stream->handedOverPackets(), 0u);
    EXPECT_EQ(rig.stream->directPackets(), 3u);

    rig.path->clear();  // a relay path, or none
    rig.run(20ms);
    EXPECT_EQ(rig.receiver->packets, std::vector<Bytes>{audioPacket(0x0001, kTimestamp + 640)});
    EXPECT_EQ(rig.stream->handedOverPackets(), 1u);

    ASSERT_TRUE(rig.path->publish(rig.socket.native_handle(), rig.peer.address()));
    rig.run(20ms);
    ASSERT_EQ(rig.peer.received.size(), 4u);
    EXPECT_EQ(rig.peer.received[3].data, audioPacket(0x0002, kTimestamp + 800));
    EXPECT_EQ(rig.stream->directPackets(), 4u);
}

// A digit's events are built and paced on the networking thread; the audio after them goes
// direct again, and the numbering runs on across both ways.
TEST(RTPUpStream, DigitsGoThroughTheNetworkingThreadAndAudioReturnsToTheDirectPath) {
    DirectRig rig;
    rig.run(20ms);
    rig.stream->sendDtmf("1");
    rig.run(20ms * 20);
    std::map<uint16_t, uint8_t> typeBySequence;
    for (const auto& p : rig.receiver->packets) typeBySequence[RTPBase::sequenceNumber(p.data())] = RTPBase::payloadType(p.data());
    for (const auto& p : rig.atPeer()) typeBySequence[RTPBase::sequenceNumber(p.data())] = RTPBase::payloadType(p.data());
    EXPECT_EQ(typeBySequence.size(), rig.receiver->packets.size() + rig.peer.received.size());  // no number twice
    std::size_t events = 0;
    for (const auto& p : rig.receiver->packets) events += RTPBase::payloadType(p.data()) == 101 ? 1 : 0;
    EXPECT_EQ(events, 15u);
    EXPECT_EQ(RTPBase::payloadType(rig.peer.received.back().data.data()), 0);
    EXPECT_GE(rig.peer.received.size(), 3u);  // before and after the digit
    EXPECT_EQ(rig.controller->digits, (std::vector<uint8_t>{1}));
}

// Datagrams the system refuses on the direct path are told to the receiver (the call counts
// them towards a reconnect) on the networking thread.
TEST(RTPUpStream, RefusedDirectSendsAreToldToTheReceiver) {
    DirectRig rig;
    ASSERT_TRUE(rig.path->publish(rig.socket.native_handle(), *SocketAddress::addressWithIp("::1", 9)));  // IPv6 on IPv4
    rig.run(60ms);
    EXPECT_EQ(rig.receiver->failedDirectSends, 3u);
    EXPECT_TRUE(rig.receiver->packets.empty());
    EXPECT_EQ(rig.path->failedPackets(), 3u);
}

// RFC 4733 events of digit 1: twelve packets with growing durations and the marker on the first,
// three end packets of duration 2080, one silent slot, at least 0.2 s of audio; then the comma
// gives 2 s more audio before digit 2. All packets of one event share the timestamp the next
// audio packet would have had, and the stream's timestamp moves on by 160 per event packet.
TEST(RTPUpStream, SendsDigitsAsTelephoneEventsWithPauses) {
    UpStreamRig rig;
    rig.run(20ms);
    ASSERT_EQ(rig.receiver->packets.size(), 1u);
    rig.stream->sendDtmf("1,2");
    rig.run(20ms * 13);
    auto& p = rig.receiver->packets;
    ASSERT_EQ(p.size(), 1u + 12u + 3u);
    const uint32_t eventTs = kTimestamp + 320;
    for (std::size_t i = 0; i < 12; ++i) {
        Bytes expected = header(i == 0, 101, static_cast<uint16_t>(kSeq + 1 + i), eventTs);
        const auto duration = static_cast<uint16_t>(160 * (i + 1));
        expected.insert(expected.end(), {1, 0x0A, static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)});
        EXPECT_EQ(p[1 + i], expected) << i;
    }
    for (std::size_t i = 12; i < 15; ++i) {
        Bytes expected = header(false, 101, static_cast<uint16_t>(kSeq + 1 + i), eventTs);
        expected.insert(expected.end(), {1, 0x8A, 0x08, 0x20});
        EXPECT_EQ(p[1 + i], expected) << i;
    }
    EXPECT_EQ(rig.controller->digits, (std::vector<uint8_t>{1}));
    rig.run(20ms);  // the silent slot after the end packets
    EXPECT_EQ(p.size(), 16u);
    rig.run(20ms);
    ASSERT_EQ(p.size(), 17u);
    // First audio after the event: 15 event packets moved the timestamp, plus the normal step.
    EXPECT_EQ(RTPBase::timestamp(p[16].data()), kTimestamp + 160 + 15 * 160 + 160);
    EXPECT_EQ(RTPBase::payloadType(p[16].data()), 0);
    // The event ended at 300 ms: 0.2 s of audio, then the comma's 2 s, so digit 2 starts at 2.5 s.
    rig.run(2480ms - 340ms);
    std::size_t firstEventOfTwo = 0;
    for (std::size_t i = 17; i < p.size(); ++i) {
        if (RTPBase::payloadType(p[i].data()) == 101) {
            firstEventOfTwo = i;
            break;
        }
    }
    EXPECT_EQ(firstEventOfTwo, 0u) << "digit 2 came before the pause ended";
    rig.run(100ms);
    for (std::size_t i = 17; i < p.size() && firstEventOfTwo == 0; ++i) {
        if (RTPBase::payloadType(p[i].data()) == 101) firstEventOfTwo = i;
    }
    ASSERT_NE(firstEventOfTwo, 0u);
    EXPECT_EQ(p[firstEventOfTwo][12], 2);
    EXPECT_EQ(p[firstEventOfTwo][1], 0x80 | 101);
    EXPECT_EQ(rig.controller->digits, (std::vector<uint8_t>{1, 2}));
}

TEST(RTPUpStream, DropsUnknownCharactersWithoutAnEventOrPause) {
    UpStreamRig rig;
    rig.stream->sendDtmf("Ap#");
    rig.run(60ms);
    auto& p = rig.receiver->packets;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(RTPBase::payloadType(p[0].data()), 0);  // "A": audio
    EXPECT_EQ(RTPBase::payloadType(p[1].data()), 0);  // "p": audio
    EXPECT_EQ(RTPBase::payloadType(p[2].data()), 101);
    EXPECT_EQ(p[2][12], 11);
}

TEST(RTPUpStream, MuteSendsSilenceHoldSendsTheHoldAudioAndDropsDigits) {
    UpStreamRig rig(RTPAudioCodec::uLaw(), nullptr, std::vector<int16_t>(8000, 3000));
    rig.stream->setMuted(true);
    rig.run(20ms);
    ASSERT_EQ(rig.receiver->packets.size(), 1u);
    EXPECT_EQ(rig.receiver->packets[0][12], 0xFF);  // mu-law silence
    Bytes hold(640);
    for (std::size_t i = 0; i < hold.size(); i += 2) hold[i + 1] = static_cast<uint8_t>(i < 320 ? 0x10 : 0xF0);  // 4096, then -4096
    rig.controller->holdAudio = hold;
    rig.stream->setHolded(true);
    rig.stream->sendDtmf("5");
    rig.run(60ms);
    auto& p = rig.receiver->packets;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1][12], platform::g711::linearToULaw(4096));
    EXPECT_EQ(p[2][12], platform::g711::linearToULaw(-4096));
    EXPECT_EQ(p[3][12], platform::g711::linearToULaw(4096));  // the hold audio starts again
    EXPECT_TRUE(rig.controller->digits.empty());
}

// Without a writable path nothing is sent, and nothing is caught up when the path comes.
TEST(RTPUpStream, SendsNothingWithoutAPathAndDoesNotCatchUp) {
    UpStreamRig rig;
    rig.receiver->canSend = false;
    rig.run(100ms);
    EXPECT_TRUE(rig.receiver->packets.empty());
    rig.receiver->canSend = true;
    rig.run(20ms);
    ASSERT_EQ(rig.receiver->packets.size(), 1u);
    EXPECT_EQ(RTPBase::timestamp(rig.receiver->packets[0].data()), kTimestamp + 160);
}

// A capture of 50 ms does not fit the 20 ms packet buffer: it is split into whole packets and
// the rest waits for the next capture.
TEST(RTPUpStream, SplitsCapturesLargerThanAPacket) {
    UpStreamRig rig(RTPAudioCodec::uLaw(), nullptr, {}, 400);
    rig.run(50ms);
    EXPECT_EQ(rig.receiver->packets.size(), 2u);
    rig.run(50ms);
    EXPECT_EQ(rig.receiver->packets.size(), 5u);
}

TEST(RTPUpStream, ProtectsEveryPacketWhenTheCallHasKeys) {
    const Bytes key(16, 7);
    const Bytes salt(14, 9);
    UpStreamRig rig(RTPAudioCodec::uLaw(), RTPCrypto::create(key, salt));
    rig.run(20ms);
    rig.stream->sendDtmf("9");
    rig.run(20ms);
    auto receiver = RTPCrypto::create(key, salt);
    ASSERT_EQ(rig.receiver->packets.size(), 2u);
    EXPECT_EQ(rig.receiver->packets[0].size(), 12u + 160u + 14u);
    EXPECT_EQ(rig.receiver->packets[1].size(), 12u + 4u + 14u);
    for (Bytes packet : rig.receiver->packets) {
        packet.erase(packet.end() - 14, packet.end() - 10);
        EXPECT_TRUE(receiver->decryptPacket(packet));
    }
}

}  // namespace
}  // namespace qv
