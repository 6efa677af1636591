// Inflates arbitrary bytes under a small cap; whatever inflates must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/Gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kCap = 1 << 20;
    const qv::Bytes input(data, data + size);
    const auto inflated = qv::gzipInflate(input, kCap);
    if (!inflated) return 0;
    if (inflated->size() > kCap) std::abort();
    const auto deflated = qv::gzipDeflate(*inflated);
    if (!deflated) std::abort();
    if (qv::gzipInflate(*deflated, kCap) != *inflated) std::abort();
    return 0;
}
