#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "session/XmppXMLParser.h"
#include "session/ZRStanza.h"

namespace qv::testing {

// The stanzas of `xml` (elements at the top level), parsed as a stream delivers them; empty when
// the text is not well-formed.
inline std::vector<std::shared_ptr<ZRStanza>> stanzasOf(std::string_view xml) {
    struct Collector : XMLParserDelegate {
        std::vector<std::shared_ptr<ZRStanza>> stanzas;
        bool failed = false;
        void onStanza(std::shared_ptr<ZRStanza> stanza) override { stanzas.push_back(std::move(stanza)); }
        void onFailure() override {}
        void onParseError(std::string) override { failed = true; }
    };
    auto collector = std::make_shared<Collector>();
    auto parser = XmppXMLParser::initWithDelegate(collector);
    parser->parseData(std::string_view("<stream>"));
    parser->parseData(xml);
    if (collector->failed) return {};
    return std::move(collector->stanzas);
}

// The first stanza of `xml`, or none.
inline std::shared_ptr<ZRStanza> stanzaOf(std::string_view xml) {
    auto stanzas = stanzasOf(xml);
    return stanzas.empty() ? nullptr : stanzas.front();
}

}  // namespace qv::testing
