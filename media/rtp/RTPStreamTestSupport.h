#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "media/rtp/RTPAudioControlProtocol.h"
#include "media/rtp/RTPCrypto.h"
#include "media/rtp/UpStreamReceiver.h"
#include "platform/Bytes.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"

namespace qv::testing {

// Gives the listed values in turn (then zeros): fixes a stream's SSRC, sequence and timestamp.
class ScriptedRandom : public platform::Random {
public:
    explicit ScriptedRandom(std::vector<uint64_t> values) : values_(values.begin(), values.end()) {}
    uint64_t nextUInt64() override {
        if (values_.empty()) return 0;
        const uint64_t v = values_.front();
        values_.pop_front();
        return v;
    }

private:
    std::deque<uint64_t> values_;
};

// Keeps every packet a send stream hands over; sends only while `canSend`.
class RecordingReceiver : public UpStreamReceiver {
public:
    void upStream(RTPUpStream&, const uint8_t* packet, std::size_t length) override { packets.emplace_back(packet, packet + length); }
    bool upStreamCanSend(RTPUpStream&) override { return canSend; }
    void upStreamSendFailed(RTPUpStream&, uint32_t count) override { failedDirectSends += count; }

    bool canSend = true;
    std::vector<Bytes> packets;
    uint32_t failedDirectSends = 0;
};

// The audio side as the engine sees it, counting what is asked of it.
class FakeAudioController : public RTPAudioControlProtocol {
public:
    void dtmfDigit(uint8_t code) override { digits.push_back(code); }
    void requestCallConfiguration() override { ++requests; }
    void releaseCallConfiguration() override { ++releases; }
    bool speakerRouteOverrideOn() override { return speaker; }
    bool isCallConfigurationActive() override { return requests > releases; }
    std::optional<Bytes> onHoldPCMAudioData() override { return holdAudio; }

    std::vector<uint8_t> digits;
    int requests = 0;
    int releases = 0;
    bool speaker = false;
    std::optional<Bytes> holdAudio;
};

// The far end of a loop back: gives a packet we sent back as a peer with a source of its own
// would send it, so that a side hears its own voice without it being a reflection. For a
// protected call it verifies and decrypts our packet with the call's key, as the peer does, and
// protects it again as the peer's stream; the result is in the layout a receiving side takes
// (without the sent roll-over counter field).
class FarEndEcho {
public:
    static constexpr uint32_t kFarSsrc = 0xFA2E2D00;

    explicit FarEndEcho(const std::shared_ptr<RTPCrypto>& ours = nullptr) {
        if (!ours) return;
        receiver_ = RTPCrypto::create(ours->masterKey(), ours->masterSaltKey());
        sender_ = RTPCrypto::create(ours->masterKey(), ours->masterSaltKey());
    }

    std::optional<Bytes> echo(const uint8_t* packet, std::size_t length) {
        Bytes bytes(packet, packet + length);
        if (receiver_) {
            if (bytes.size() < RTPCrypto::kSendOverhead) return std::nullopt;
            bytes.erase(bytes.end() - 14, bytes.end() - 10);
            auto plain = receiver_->decryptPacket(bytes);
            if (!plain) return std::nullopt;
            bytes = std::move(*plain);
        }
        if (bytes.size() < 12) return std::nullopt;
        for (int i = 0; i < 4; ++i) bytes[8 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(kFarSsrc >> (24 - 8 * i));
        if (sender_) {
            auto wire = sender_->encryptPacket(bytes);
            if (!wire) return std::nullopt;
            bytes = std::move(*wire);
            bytes.erase(bytes.end() - 14, bytes.end() - 10);
        }
        return bytes;
    }

private:
    std::shared_ptr<RTPCrypto> receiver_;
    std::shared_ptr<RTPCrypto> sender_;
};

// A shared handle on a loop the test owns, for code that keeps run loops shared.
inline std::shared_ptr<platform::RunLoop> borrowed(platform::RunLoop& loop) {
    return std::shared_ptr<platform::RunLoop>(&loop, [](platform::RunLoop*) {});
}

}  // namespace qv::testing
