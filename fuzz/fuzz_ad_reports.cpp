// Writes banner and native reports with outside texts (vendors, actions, placements come from
// the service's configuration) and reads the written stanza back with the stream's parser: the
// values must come back unchanged, whatever characters they hold (but the noncharacters XML
// refuses, which are written as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ads/reporting/NativeAdEventTracker.h"
#include "ads/testing/AdTestContext.h"
#include "session/XmppXMLParser.h"

namespace {

struct Keep : qv::XMLParserDelegate {
    void onStanza(std::shared_ptr<qv::ZRStanza> stanza) override { parsed = std::move(stanza); }
    void onFailure() override {}
    void onParseError(std::string) override {}
    std::shared_ptr<qv::ZRStanza> parsed;
};

// The writer turns the noncharacters U+FFFE and U+FFFF, which XML refuses, into U+FFFD.
std::string writtenAs(std::string text) {
    for (std::size_t at = 0; (at = text.find("\xEF\xBF", at)) != std::string::npos; ++at) {
        if (at + 2 < text.size() && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) text[at + 2] = '\xBD';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* ads = [] {
        auto* context = new qv::testing::AdTestContext();  // one per process, kept to the end
        context->installHandlers();
        context->stream.makeReady();
        return context;
    }();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string vendor(input.substr(0, cut));
    const std::string action(cut == std::string_view::npos ? "" : input.substr(cut + 1));
    const auto& banner = ads->handlers->bannerHandler();
    const auto written = banner->bannerReport(action, qv::ZRUUID::init(), vendor, static_cast<int64_t>(size), 1e-300,
                                              1e30F, static_cast<double>(size) * 1e17);
    qv::NativeAdEventTracker tracker(ads->context, qv::ZRUUID::init(), vendor);
    const auto native = ads->handlers->nativeHandler()->report(tracker, qv::AdReportAction::click);

    for (const auto& stanza : {written, native}) {
        auto keep = std::make_shared<Keep>();
        auto parser = qv::XmppXMLParser::initWithDelegate(keep);
        if (!parser) continue;
        parser->parseData("<stream>" + stanza->description());
        // Text that is not UTF-8 may be refused by the parser; what it does read must match.
        const auto& parsed = keep->parsed;
        if (!parsed) continue;
        for (const auto& [name, value] : stanza->attributes()) {
            // The reader keeps no attribute whose value is empty: it reads as absent.
            if (value.empty()) continue;
            const std::string* read = parsed->attributes().find(name);
            if (!read || *read != writtenAs(value)) std::abort();
        }
    }
    return 0;
}
