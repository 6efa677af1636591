#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "media/rtp/RTPAudioControlProtocol.h"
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

    bool canSend = true;
    std::vector<Bytes> packets;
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

// A shared handle on a loop the test owns, for code that keeps run loops shared.
inline std::shared_ptr<platform::RunLoop> borrowed(platform::RunLoop& loop) {
    return std::shared_ptr<platform::RunLoop>(&loop, [](platform::RunLoop*) {});
}

}  // namespace qv::testing
