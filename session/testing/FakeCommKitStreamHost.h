/*
 * Gives streams under test a host whose connection state the test sets by hand. Calls made by a
 * stream end up in public counters and in a list of invocations, which the test reads afterwards,
 * while the public addresses and the `acceptsInvocations` switch decide what the stream gets back.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "session/CommKitStreamHost.h"

namespace qv::testing {

// A stand-in for the multiplexor under tests of streams: records what the streams send and
// ask, and lets the test turn "connected" on and off.
class FakeCommKitStreamHost : public CommKitStreamHost {
public:
    struct Invocation {
        int16_t callType;
        Bytes payload;
        // Takes the low byte as a signed number: 0x0102 gives 2 and 0x01FF gives -1.
        int8_t operation() const { return static_cast<int8_t>(callType & 0xFF); }
        std::string text() const { return textOf(payload); }
    };

    bool connected() const override { return connected_; }
    void setConnected(bool value) {
        // Setting the same value again notifies nobody. On a real change the field is stored
        // first, so an observer that asks `connected()` from its callback gets the new value.
        if (value == connected_) return;
        connected_ = value;
        didChange(kConnectedKey, platform::Value(!value), platform::Value(value));
    }
    platform::Value valueForKey(std::string_view keyPath) const override {
        return keyPath == kConnectedKey ? platform::Value(connected_) : platform::Value();
    }

    bool invoke(int16_t callType, std::span<const uint8_t> payload) override {
        // A refused call is not recorded, so `invocations` holds accepted ones only.
        if (!acceptsInvocations) return false;
        invocations.push_back({callType, Bytes(payload.begin(), payload.end())});
        return true;
    }
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }
    void handleStreamError() override { ++streamErrors; }
    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const override { return local; }
    std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const override { return remote; }

    std::vector<Invocation> invocations;
    bool acceptsInvocations = true;
    int activations = 0;
    int deactivations = 0;
    int streamErrors = 0;
    std::optional<boost::asio::ip::tcp::endpoint> local;
    std::optional<boost::asio::ip::tcp::endpoint> remote;

private:
    bool connected_ = false;
};

}  // namespace qv::testing
