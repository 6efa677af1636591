#include "platform/testing/AllocationMeter.h"

#include <algorithm>

// Declared here rather than through <sanitizer/allocator_interface.h>, which g++ does not ship.
// Weak, so that a build without the sanitizer runtime still links (and has no meter).
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, std::size_t), void (*freeHook)(const volatile void*));

namespace qv::platform::testing {
namespace {

// The innermost live meter of this thread. Plain static thread storage: the hooks run inside
// the allocator and must not allocate.
thread_local AllocationMeter* tCurrent = nullptr;

}  // namespace

bool AllocationMeter::available() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
    return installed;
}

AllocationMeter::AllocationMeter() : outer_(tCurrent) {
    available();
    tCurrent = this;
}

AllocationMeter::~AllocationMeter() { tCurrent = outer_; }

void AllocationMeter::onMalloc(const volatile void*, std::size_t size) {
    for (AllocationMeter* meter = tCurrent; meter != nullptr; meter = meter->outer_) {
        meter->bytes_ += size;
        meter->largest_ = std::max(meter->largest_, size);
    }
}

void AllocationMeter::onFree(const volatile void*) {}

}  // namespace qv::platform::testing
