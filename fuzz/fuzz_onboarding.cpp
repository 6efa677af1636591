// Reads arbitrary text as the onboarding document for two app versions and chooses a deck for
// each kind of user: a chosen deck always has cards, and every card action has an address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/PYXOnboardingDeck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* version : {"9.9", "1.0"}) {
        auto configuration = qv::PYXOnboardingConfiguration::load(text, version, std::string("tips"), {"closed"});
        if (!configuration) continue;
        for (int64_t special : {0, 1, 2}) {
            auto deck = configuration->currentDeck(special);
            if (!deck) continue;
            if (deck->cards.empty()) std::abort();
            for (const auto& card : deck->cards)
                if (card.action && card.action->actionURLString.empty()) std::abort();
        }
    }
    return 0;
}
