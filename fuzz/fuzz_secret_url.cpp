// Reads the one developer setting an opened link carries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/VormelianState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto change = qv::VormelianState::secretFromURL(url);
    if (!change) return 0;
    // A key is never empty and never holds "="; a value neither.
    if (change->key.empty() || change->key.find('=') != std::string::npos) __builtin_trap();
    if (change->value && (change->value->empty() || change->value->find('=') != std::string::npos)) __builtin_trap();
    if (change->key.size() + change->value.value_or("").size() > size) __builtin_trap();
    return 0;
}
