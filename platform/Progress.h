#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/KeyValueObserving.h"

namespace qv::platform {

// How far a piece of work has got: completed and total unit counts (bytes, for a transfer) and
// the observable "fractionCompleted" made from them (0 while the total is unknown, never over 1).
// Thread-safe: the counts may change on any thread, and observers of "fractionCompleted" are
// told on the thread that changed them, only when the fraction changed.
class Progress : public KeyValueObservable {
public:
    static constexpr const char* kFractionCompletedKey = "fractionCompleted";

    explicit Progress(int64_t totalUnitCount = 0) : total_(totalUnitCount) {}

    int64_t totalUnitCount() const;
    int64_t completedUnitCount() const;
    double fractionCompleted() const;
    void setTotalUnitCount(int64_t total);
    void setCompletedUnitCount(int64_t completed);
    // Both counts at once, with at most one report.
    void update(int64_t completed, int64_t total);

    Value valueForKey(std::string_view keyPath) const override;

private:
    static double fraction(int64_t completed, int64_t total);
    void apply(std::optional<int64_t> completed, std::optional<int64_t> total);

    mutable std::mutex mutex_;
    int64_t completed_ = 0;
    int64_t total_ = 0;
    // Serialises reports, so observers see the fractions in the order the counts changed.
    std::mutex reportMutex_;
};

}  // namespace qv::platform
