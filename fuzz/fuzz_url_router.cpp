// Offers a URL to the app's router with every place it leads to stubbed: the app's hosts, the
// text-message and telephone links (numbers, bodies), developer settings ("secret" queries, with
// and without the confirmation that applies them) and the share hand-off, whose item the input's
// first byte chooses. Delayed steps run by moving the virtual clock on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "fuzz/FuzzReach.h"
#include "platform/testing/TestRuntime.h"
#include "session/ZREndpointProtocol.h"
#include "shell/URLHelper.h"
#include "shell/URLParts.h"

namespace {

// Shared by all inputs of a run; each input ends by telling it whether the router handled the URL.
qv::fuzzing::FuzzReach reach("the URL router's routes");

// A stand-alone endpoint that repeats one text for every string form except the label. It is
// callable and neither blocked nor an emergency service, and it has no contact, so code that reads
// contact() meets null.
class FuzzEndpoint : public qv::ZREndpointProtocol {
public:
    explicit FuzzEndpoint(std::string text) : text_(std::move(text)) {}
    const std::string& normalizedString() const override { return text_; }
    std::string displayString() const override { return text_; }
    std::string labeledDisplayString() const override { return text_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<qv::ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return true; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }
    std::string contactDisplayName() const override { return text_; }

private:
    std::string text_;
};

}  // namespace

// The first byte steers three links at once, the rest is the URL. Bit 0 answers the close-account
// alert, bit 1 turns developer settings on, and the value modulo 4 picks the shared item. A first
// byte of 3, for example, confirms the alert, enables developer settings and takes the default
// share case.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
    qv::platform::testing::TestRuntime rt;
    // Declared before the router because the links hold references to it and to the URL.
    bool routed = false;
    qv::URLHelper::Links links;
    // Both lookups succeed for any text, even an empty one, so it is up to the router not to pass
    // an empty number on to the call screen.
    links.findOrCreateEndpoint = [](const std::string& text) { return std::make_shared<FuzzEndpoint>(text); };
    links.findExistingEndpoint = [](const std::string& text) { return std::make_shared<FuzzEndpoint>(text); };
    links.sanitizePhone = [](const std::string& text) { return qv::CUtilPhoneNumberFormatter::sharedFormatter().sanitizeURLPhoneString(text); };
    links.showCallScreenForEndpoint = [&routed](const std::shared_ptr<qv::ZREndpointProtocol>& endpoint) {
        if (!endpoint || endpoint->normalizedString().empty()) __builtin_trap();
        routed = true;
    };
    links.changeDetailToChatForEndpoint = [&routed](const std::shared_ptr<qv::ZREndpointProtocol>&, const std::optional<std::string>&,
                                                    bool, const std::optional<qv::Bytes>&, bool) { routed = true; };
    links.changeDetailToScreenWithIdentifier = [&routed](const std::string&) { routed = true; };
    links.showCloseAccountAlert = [choice](std::function<void(bool)> answer) { answer(choice & 1); };
    links.takeSharedItem = [choice, &url]() -> std::optional<std::pair<qv::platform::Value, qv::platform::Value>> {
        // The pairs cover no item, two texts, bytes with an empty second value, and an empty first
        // value beside a number.
        switch (choice % 4) {
            case 0: return std::nullopt;
            case 1: return std::pair{qv::platform::Value(url), qv::platform::Value(url)};
            case 2: return std::pair{qv::platform::Value(qv::Bytes(url.begin(), url.end())), qv::platform::Value()};
            default: return std::pair{qv::platform::Value(), qv::platform::Value(int64_t{1})};
        }
    };
    // Case 2 above offers the URL's own bytes, so an input whose URL starts with G takes the image
    // path. The empty test guards the index.
    links.isImage = [](const qv::Bytes& bytes) { return !bytes.empty() && bytes[0] == 'G'; };
    links.addSecretFromURL = [&routed](const std::string&) { routed = true; };
    links.developerSettings = (choice & 2) != 0;
    // The links are moved from here, so every one of them must be set above this line.
    auto router = std::make_shared<qv::URLHelper>(rt.runtime, std::move(links));
    const bool handled = router->openURL(url);
    // Steps the router delayed run here, before the checks, because they too may set routed.
    rt.advanceBy(std::chrono::seconds(1));

    // The pieces the router reads keep their promises on any input.
    const auto parts = qv::URLParts::parse(url);
    for (char c : parts.scheme) {
        if (c >= 'A' && c <= 'Z') __builtin_trap();
    }
    if (parts.host && parts.host->empty()) __builtin_trap();
    // A secret, when there is one, has a key, and its value is either absent or not empty.
    if (auto secret = qv::URLParts::secretForDisplay(url); secret && (secret->key.empty() || (secret->value && secret->value->empty()))) {
        __builtin_trap();
    }
    if (!parts.scheme.empty() && handled == false && routed) __builtin_trap();  // nothing acts on a URL it refuses
    reach.count(handled);
    return 0;
}
