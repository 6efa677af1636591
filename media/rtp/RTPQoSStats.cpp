/*
 * Samples a call's packet loss at a fixed interval and keeps the latest, median and average loss
 * along with a ring of recent samples. The timer runs on the main loop and passes each sample to
 * the networking queue, where collect turns the source's running totals into fractions. Results
 * are stored under mutex_, which the readers take too, and are then announced by a notification on
 * the main queue. start begins the sampling; stop ends it and may take one last sample.
 */
#include "media/rtp/RTPQoSStats.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/ThreadHelpers.h"

namespace qv {

// The object has to be owned by a shared_ptr, because start, stop and collect make pointers to
// themselves from it.
std::shared_ptr<RTPQoSStats> RTPQoSStats::create(platform::Runtime& runtime, std::shared_ptr<RTPLossCounterSource> source,
                                                 std::weak_ptr<platform::Queue> networkQueue) {
    return std::shared_ptr<RTPQoSStats>(new RTPQoSStats(runtime, std::move(source), std::move(networkQueue)));
}

RTPQoSStats::RTPQoSStats(platform::Runtime& runtime, std::shared_ptr<RTPLossCounterSource> source, std::weak_ptr<platform::Queue> networkQueue)
    : runtime_(runtime), src_(std::move(source)), networkQueue_(std::move(networkQueue)) {}

double RTPQoSStats::nowSeconds() const { return std::chrono::duration<double>(runtime_.clock.now().time_since_epoch()).count(); }

void RTPQoSStats::start() {
    if (started_) return;
    started_ = true;
    std::weak_ptr<RTPQoSStats> weak = weak_from_this();
    // Timers live on the main loop; each sample is taken on the networking thread.
    runtime_.mainQueue.async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        // The callbacks hold the object weakly and check again after each hop. A strong reference
        // in the repeating timer would keep the object alive until someone stopped it.
        self->timer_ = self->runtime_.clock.scheduleRepeating(platform::seconds(kInterval), [weak] {
            const auto stats = weak.lock();
            if (!stats) return;
            invokeBlock(stats->networkQueue_, [weak] {
                if (const auto s = weak.lock()) s->collect();
            });
        });
    });
}

void RTPQoSStats::stop() {
    if (!started_) return;
    started_ = false;
    // Cancelled on the main queue, behind the block that start posted there, so a stop right after
    // a start still finds the timer. The strong reference keeps the object alive until then.
    runtime_.mainQueue.async([self = shared_from_this()] { self->timer_.cancel(); });
    bool sampled = false;
    double last = 0;
    {
        std::lock_guard lock(mutex_);
        // Equal indices mean an empty ring: a call that ended before its first sample gets no
        // final one.
        sampled = samplesStart_ != samplesEnd_;
        last = latestCollection_;
    }
    // Done after the lock is released, since collect takes mutex_ itself. The last sample is
    // skipped if the previous one is at most a second old: with one at 10.0 s, a stop at 10.6 s
    // adds nothing and a stop at 12 s does.
    if (sampled && nowSeconds() - last > 1.0) collect();
}

void RTPQoSStats::collect() {
    const uint32_t lost = src_ ? src_->playedMissingPackets() : 0;
    const uint32_t received = src_ ? src_->totalPacketsReceivedFromNet() : 0;
    double average = 0;
    double median = 0;
    double latest = 0;
    {
        std::lock_guard lock(mutex_);
        latestCollection_ = nowSeconds();
        // The counters are running totals and are expected only to grow. The unsigned subtraction
        // also gives the right difference when a counter wraps past its maximum.
        const double deltaLost = static_cast<double>(lost - cumulativeLost_);
        uint32_t deltaReceived = received - cumulativeTotal_;
        // At least 1, so an interval without traffic gives 0 / 1 = 0 and not 0 / 0. With 5 lost
        // and 45 received the sample is 5 / 50 = 0.1.
        if (deltaReceived <= 1) deltaReceived = 1;
        latest = deltaLost / (deltaLost + deltaReceived);
        samples_[samplesEnd_] = latest;
        cumulativeLost_ = lost;
        cumulativeTotal_ = received;
        samplesEnd_ = (samplesEnd_ + 1) % kSamples;
        // When the end catches up with the start, the oldest sample is given up. The ring thus
        // holds at most kSamples - 1 samples, and equal indices can only mean empty.
        if (samplesEnd_ == samplesStart_) samplesStart_ = (samplesStart_ + 1) % kSamples;
        // Taken from the call's totals, not from the samples, so busy intervals weigh more and
        // samples that left the ring still count.
        average = lost + received == 0 ? 0.0 : static_cast<double>(lost) / (static_cast<double>(lost) + received);
        std::vector<double> live;
        live.reserve(kSamples);
        for (uint32_t i = samplesStart_; i != samplesEnd_; i = (i + 1) % kSamples) live.push_back(samples_[i]);
        // Sorts a copy; the ring itself must stay in time order for the raw text.
        std::sort(live.begin(), live.end());
        // With an even count this is the upper of the two middle values: 0, 0.1, 0.2, 0.4 gives
        // 0.2.
        median = live[live.size() / 2];
        averagePacketLoss_ = average;
        medianPacketLoss_ = median;
        latestPacketLoss_ = latest;
    }
    platform::Value::Map info{{"averagePacketLoss", platform::Value(average)},
                              {"medianPacketLoss", platform::Value(median)},
                              {"latestPacketLoss", platform::Value(latest)}};
    // Posted with the lock released and with its own copy of the figures, so observers can call
    // the getters and see this sample's values even if another follows at once.
    runtime_.mainQueue.async([self = shared_from_this(), info = std::move(info)]() mutable {
        self->runtime_.notificationCenter.post(kUpdatedNotification, platform::NotificationObject(self), platform::Value(std::move(info)));
    });
}

double RTPQoSStats::averagePacketLoss() const {
    std::lock_guard lock(mutex_);
    return averagePacketLoss_;
}
double RTPQoSStats::medianPacketLoss() const {
    std::lock_guard lock(mutex_);
    return medianPacketLoss_;
}
double RTPQoSStats::latestPacketLoss() const {
    std::lock_guard lock(mutex_);
    return latestPacketLoss_;
}

// The caller must hold mutex_. Writes the samples from oldest to newest: 0, 0.1 and 0.25 become
// "0,0.1,0.25", and an empty ring gives an empty text.
std::string RTPQoSStats::rawLocked() const {
    std::string text;
    char number[32];
    for (uint32_t i = samplesStart_; i != samplesEnd_; i = (i + 1) % kSamples) {
        std::snprintf(number, sizeof number, "%g,", samples_[i]);
        text += number;
    }
    // Removes the comma after the last number; the check is needed because pop_back on an empty
    // string is undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

std::string RTPQoSStats::rawStatsAsString() const {
    std::lock_guard lock(mutex_);
    return rawLocked();
}

// One lock covers all four values, so they belong to the same sample. It uses rawLocked because
// rawStatsAsString would lock mutex_ a second time.
RTPQoSSnapshot RTPQoSStats::snapshot() const {
    std::lock_guard lock(mutex_);
    return RTPQoSSnapshot(averagePacketLoss_, medianPacketLoss_, latestPacketLoss_, rawLocked());
}

}  // namespace qv
