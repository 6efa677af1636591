#pragma once

#include <cstddef>

namespace qv::platform::testing {

// Counts what the current thread allocates while the meter lives, for tests that bound the
// memory an operation may take (a hostile count must not turn into a giant reservation, text
// must not be copied again for every piece). Counting uses AddressSanitizer's allocator hooks,
// so it works in the sanitizer build the tests run in; elsewhere `available()` is false and
// such a test should skip. Meters nest: each counts everything allocated during its life.
class AllocationMeter {
public:
    static bool available();

    AllocationMeter();
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    // Bytes asked for so far, freed ones included.
    std::size_t bytes() const { return bytes_; }
    // The largest single allocation so far.
    std::size_t largest() const { return largest_; }

private:
    // Run by the allocator for every allocation and release, on the allocating thread.
    static void onMalloc(const volatile void* block, std::size_t size);
    static void onFree(const volatile void* block);

    AllocationMeter* outer_;
    std::size_t bytes_ = 0;
    std::size_t largest_ = 0;
};

}  // namespace qv::platform::testing
