#pragma once

#include <memory>
#include <string>

#include "session/XmppXMLParser.h"
#include "session/ZRStanza.h"

namespace qv::testing {

// The one element of an XML text, read with the stream parser (namespace prefixes resolved as
// on the wire); null when it does not parse.
inline std::shared_ptr<ZRStanza> parseElement(const std::string& text) {
    struct Sink : XMLParserDelegate {
        void onStanza(std::shared_ptr<ZRStanza> stanza) override { element = std::move(stanza); }
        void onFailure() override {}
        void onParseError(std::string) override {}
        std::shared_ptr<ZRStanza> element;
    };
    auto sink = std::make_shared<Sink>();
    auto parser = XmppXMLParser::initWithDelegate(sink);
    parser->parseData("<stream>" + text);
    return sink->element;
}

}  // namespace qv::testing
