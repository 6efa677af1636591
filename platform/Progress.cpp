/*
 * Keeps two counts and reports when the fraction made from them changes. The setters all go
 * through `apply`, which compares the fraction before and after under the data lock, then reports
 * with that lock released so observers can read the counts.
 */
#include "platform/Progress.h"

#include <algorithm>

namespace qv::platform {

double Progress::fraction(int64_t completed, int64_t total) {
    if (total <= 0) return 0.0;
    return std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0);
}

int64_t Progress::totalUnitCount() const {
    std::lock_guard lock(mutex_);
    return total_;
}

int64_t Progress::completedUnitCount() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

double Progress::fractionCompleted() const {
    std::lock_guard lock(mutex_);
    return fraction(completed_, total_);
}

void Progress::setTotalUnitCount(int64_t total) { apply(std::nullopt, total); }

void Progress::setCompletedUnitCount(int64_t completed) { apply(completed, std::nullopt); }

void Progress::update(int64_t completed, int64_t total) { apply(completed, total); }

void Progress::apply(std::optional<int64_t> completed, std::optional<int64_t> total) {
    // Held while observers run and not recursive, so an observer must not change the counts from
    // its callback.
    std::lock_guard report(reportMutex_);
    double before, after;
    {
        std::lock_guard lock(mutex_);
        before = fraction(completed_, total_);
        completed_ = completed.value_or(completed_);
        total_ = total.value_or(total_);
        after = fraction(completed_, total_);
    }
    // Setting a total of 200 with 0 completed leaves 0.0 and reports nothing; 50 completed then
    // reports 0.0 to 0.25.
    if (before != after && hasPropertyObservers()) didChange(kFractionCompletedKey, Value(before), Value(after));
}

Value Progress::valueForKey(std::string_view keyPath) const {
    if (keyPath == kFractionCompletedKey) return Value(fractionCompleted());
    return Value();
}

}  // namespace qv::platform
