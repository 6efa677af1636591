// Reads SRV records out of arbitrary DNS answer messages; whatever is read must be a clean name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/DnsResolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto records = qv::platform::parseSrvAnswer(data, size, "_qvrn._tcp.example.test");
    if (!records) return 0;
    for (const auto& record : *records) {
        if (record.target.empty() || record.target.back() != '.' || record.target.size() > 255) std::abort();
        if (record.ttl > 0x7FFFFFFF) std::abort();
    }
    return 0;
}
