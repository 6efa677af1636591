#pragma once

#include <string>

namespace qv {

// The packet-loss summary of a call (loss fractions 0-1 and the raw samples as text), as the
// loss statistics give it to the call and to the call rating. An immutable value.
class RTPQoSSnapshot {
public:
    RTPQoSSnapshot(double averagePacketLoss, double medianPacketLoss, double latestPacketLoss, std::string rawString)
        : averagePacketLoss_(averagePacketLoss),
          medianPacketLoss_(medianPacketLoss),
          latestPacketLoss_(latestPacketLoss),
          rawString_(std::move(rawString)) {}

    double averagePacketLoss() const { return averagePacketLoss_; }
    double medianPacketLoss() const { return medianPacketLoss_; }
    double latestPacketLoss() const { return latestPacketLoss_; }
    const std::string& rawString() const { return rawString_; }

private:
    double averagePacketLoss_;
    double medianPacketLoss_;
    double latestPacketLoss_;
    std::string rawString_;
};

}  // namespace qv
