// Feeds native ad configuration documents to the reader. A document is taken whole or not at
// all: whatever comes out names partners the app knows, a chosen unit is always usable, and
// reading the same text again gives the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ads/native/NativeAdCoordinatorConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const auto config = qv::NativeAdCoordinatorConfiguration::decode(document);
    if (!config) return 0;
    if (config->mediatorPrefix.size() > size) std::abort();
    for (const auto& adapter : config->adapterConfigs) {
        if (qv::rawValue(adapter.partnerID).empty() || adapter.logPrefix.size() > size) std::abort();
        for (const bool isPad : {false, true}) {
            const auto unit = adapter.selectUnit(isPad);
            if (unit && (!unit->isUsable() || !(unit->cycleTime > 0) || !(unit->expirationTime > 0))) std::abort();
        }
    }
    const auto again = qv::NativeAdCoordinatorConfiguration::decode(document);
    if (!again || !(*again == *config)) std::abort();
    return 0;
}
