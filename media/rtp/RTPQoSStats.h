#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/rtp/RTPQoSSnapshot.h"
#include "platform/Clock.h"
#include "platform/Queue.h"
#include "platform/Runtime.h"

namespace qv {

// The two counters the statistics read (the receive stream keeps them as atomics): packets
// played by concealment, and audio packets that reached the jitter ring. Any thread.
class RTPLossCounterSource {
public:
    virtual ~RTPLossCounterSource() = default;
    virtual uint32_t playedMissingPackets() const = 0;
    virtual uint32_t totalPacketsReceivedFromNet() const = 0;
};

// The packet loss of the received audio while voice runs: every 5 s it reads the receive
// stream's concealed and received counters, keeps the interval's loss in a ring of up to 255
// samples, recomputes the average (over the call), median and latest loss, and posts
// "--rtp-qos-updated" on the main queue.
//
// Threads: `start`, `stop` and `collect` on the call's networking thread; the 5 s timer runs
// on the runtime's clock (main loop) and hands each sample to the networking thread; the
// values and `snapshot` may be read from any thread (one mutex).
class RTPQoSStats : public std::enable_shared_from_this<RTPQoSStats> {
public:
    static constexpr const char* kUpdatedNotification = "--rtp-qos-updated";
    static constexpr std::size_t kSamples = 256;
    static constexpr double kInterval = 5.0;

    static std::shared_ptr<RTPQoSStats> create(platform::Runtime& runtime, std::shared_ptr<RTPLossCounterSource> source,
                                               std::weak_ptr<platform::Queue> networkQueue);

    void start();
    void stop();
    void collect();

    double averagePacketLoss() const;
    double medianPacketLoss() const;
    double latestPacketLoss() const;
    std::string rawStatsAsString() const;
    RTPQoSSnapshot snapshot() const;

private:
    RTPQoSStats(platform::Runtime& runtime, std::shared_ptr<RTPLossCounterSource> source, std::weak_ptr<platform::Queue> networkQueue);
    std::string rawLocked() const;
    double nowSeconds() const;

    platform::Runtime& runtime_;
    std::shared_ptr<RTPLossCounterSource> src_;
    std::weak_ptr<platform::Queue> networkQueue_;
    bool started_ = false;             // networking thread
    platform::TimerHandle timer_;      // main loop

    mutable std::mutex mutex_;
    std::array<double, kSamples> samples_{};
    uint32_t samplesStart_ = 0;
    uint32_t samplesEnd_ = 0;
    uint32_t cumulativeLost_ = 0;
    uint32_t cumulativeTotal_ = 0;
    double latestCollection_ = 0;
    double averagePacketLoss_ = 0;
    double medianPacketLoss_ = 0;
    double latestPacketLoss_ = 0;
};

}  // namespace qv
