// Reads arbitrary bytes as the calling-rates file and searches what came out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "purchases/CallRate.h"

// Nothing is checked by value: a run fails only by crashing, hanging or tripping a sanitizer, and
// input that yields no rate list skips the search and formatting.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    auto result = CallRate::parseRatesFile(Bytes(data, data + size));
    if (const auto* rates = std::get_if<std::vector<CallRate>>(&result)) {
        // The term is the input's own first byte, so input starting with "[" searches for "["; the
        // size test keeps empty input from reading data[0].
        const std::string term = size ? std::string(1, static_cast<char>(data[0])) : std::string();
        for (const auto& rate : CallRate::filter(*rates, term)) {
            (void)CallRate::shortestDecimal(rate.usd);
            (void)CallRate::shortestDecimal(rate.credit);
        }
    }
    return 0;
}
