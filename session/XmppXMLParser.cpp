#include "session/XmppXMLParser.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace qv {

namespace {

// Expat joins a namespace URI and a local name with this byte. It must be a byte that can occur
// in neither: 0x01 is not an XML character at all (not even as a character reference), so no
// name or URI of a well-formed document can hold it.
constexpr char kNamespaceSeparator = '\x01';

struct SplitName {
    std::string_view namespaceUri;
    std::string_view localName;
    bool hasNamespace = false;
};

SplitName splitQualifiedName(const char* qualifiedName) {
    const std::string_view whole(qualifiedName);
    const auto separator = whole.find(kNamespaceSeparator);
    if (separator == std::string_view::npos) return {{}, whole, false};
    std::string_view rest = whole.substr(separator + 1);
    rest = rest.substr(0, rest.find(kNamespaceSeparator));
    return {whole.substr(0, separator), rest, true};
}

}  // namespace

std::shared_ptr<XmppXMLParser> XmppXMLParser::initWithDelegate(std::weak_ptr<XMLParserDelegate> delegate) {
    auto parser = std::make_shared<XmppXMLParser>(ConstructionKey{}, std::move(delegate));
    if (!parser->parser_) return nullptr;
    return parser;
}

XmppXMLParser::XmppXMLParser(ConstructionKey, std::weak_ptr<XMLParserDelegate> delegate)
    : parser_(XML_ParserCreateNS(nullptr, kNamespaceSeparator)), delegate_(std::move(delegate)) {
    currentElementValue_.reserve(2048);
    if (!parser_) return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmppXMLParser::startElement, &XmppXMLParser::endElement);
    XML_SetCharacterDataHandler(parser_, &XmppXMLParser::characters);
    // A service stream never carries a document type; refusing it also rules out entity
    // declarations and with them entity expansion. External entities are never read.
    XML_SetStartDoctypeDeclHandler(parser_, &XmppXMLParser::startDoctype);
    XML_SetCdataSectionHandler(parser_, &XmppXMLParser::startCdata, &XmppXMLParser::endCdata);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
#if QV_HAVE_XML_REPARSE_DEFERRAL
    // Every payload ends on a stanza boundary as far as we know: deliver what is complete now.
    XML_SetReparseDeferralEnabled(parser_, XML_FALSE);
#endif
}

XmppXMLParser::~XmppXMLParser() {
    // Freed without a final parse call, so that teardown never reaches the handlers.
    if (parser_) XML_ParserFree(parser_);
}

void XmppXMLParser::parseData(const Bytes& data) {
    parseData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void XmppXMLParser::parseData(std::string_view data) {
    if (!parser_ || failed_ || data.empty()) return;
    if (parsing_) {
        // Data for this parser from inside one of its own callbacks (a handler that made the
        // stream receive again): expat cannot be entered twice, and these bytes follow the
        // payload being parsed anyway. They are parsed once it is done.
        deferred_.append(data);
        return;
    }
    // The delegate may release this parser from a callback; stay alive until expat returns.
    const auto keepAlive = shared_from_this();
    parsing_ = true;
    controlCharacters_.feed(data, *this);
    while (!deferred_.empty() && !failed_) {
        const std::string next = std::exchange(deferred_, {});
        controlCharacters_.feed(next, *this);
    }
    deferred_.clear();
    parsing_ = false;
}

bool XmppXMLParser::parse(std::string_view data) {
    while (!data.empty() && !failed_) {
        const auto length = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
        if (XML_Parse(parser_, data.data(), length, XML_FALSE) == XML_STATUS_ERROR) {
            std::string reason = refusal_;
            if (reason.empty()) {
                const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(parser_));
                reason = std::string("XML error: ") + (message ? message : "unknown") + " at line " +
                         std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
                         std::to_string(XML_GetCurrentColumnNumber(parser_));
            }
            failed_ = true;
            topLevelStanza_.reset();
            openElements_.clear();
            if (auto delegate = delegate_.lock()) delegate->onParseError(std::move(reason));
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(length));
    }
    return !failed_;
}

void XmppXMLParser::refuse(std::string reason) {
    if (!refusal_.empty()) return;
    refusal_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
}

bool XmppXMLParser::addToStanza(std::size_t elements, std::size_t bytes) {
    stanzaElements_ += elements;
    stanzaBytes_ += bytes;
    if (stanzaElements_ <= kMaxStanzaElements && stanzaBytes_ <= kMaxStanzaBytes) return true;
    refuse("XML error: a stanza of more than " + std::to_string(kMaxStanzaElements) + " elements or " +
           std::to_string(kMaxStanzaBytes) + " bytes");
    return false;
}

void XmppXMLParser::startElement(void* context, const char* qualifiedName, const char** attributes) {
    auto* self = static_cast<XmppXMLParser*>(context);
    if (!self->refusal_.empty()) return;
    const int64_t depth = self->level_++;
    if (depth == 0) return;  // the stream's root element
    if (depth > kMaxDepth) {
        self->refuse("XML error: elements nested deeper than " + std::to_string(kMaxDepth));
        return;
    }

    if (depth == 1) self->stanzaElements_ = self->stanzaBytes_ = 0;
    std::size_t count = 0;
    std::size_t bytes = std::strlen(qualifiedName);
    for (; attributes[count * 2]; ++count) {
        bytes += std::strlen(attributes[count * 2]) + std::strlen(attributes[count * 2 + 1]);
    }
    if (!self->addToStanza(1, bytes)) return;

    const SplitName split = splitQualifiedName(qualifiedName);
    std::optional<std::string_view> namespaceUri;
    std::string restoredNamespace;
    if (split.hasNamespace) {
        namespaceUri = split.namespaceUri;
        if (XmlControlCharacters::mayHoldStandIns(split.namespaceUri)) {
            restoredNamespace = split.namespaceUri;
            XmlControlCharacters::restore(restoredNamespace);
            namespaceUri = restoredNamespace;
        }
    }
    auto node = ZRStanza::fromParsedName(split.localName, namespaceUri);

    if (count > 0) {
        ZRStanza::Attributes parsed;
        parsed.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const char* name = attributes[i * 2];
            const char* value = attributes[i * 2 + 1];
            // Empty values are dropped; expat has already refused duplicate names.
            if (*name == '\0' || *value == '\0') continue;
            if (XmlControlCharacters::mayHoldStandIns(name) || XmlControlCharacters::mayHoldStandIns(value)) {
                std::string restoredName(name);
                std::string restoredValue(value);
                XmlControlCharacters::restore(restoredName);
                XmlControlCharacters::restore(restoredValue);
                parsed.appendUnique(restoredName, restoredValue);
            } else {
                parsed.appendUnique(name, value);
            }
        }
        node->setAttributes(std::move(parsed));
    }

    ZRStanza* raw = node.get();
    if (depth == 1) {
        self->topLevelStanza_ = std::move(node);
        self->openElements_.clear();
    } else {
        self->openElements_.back()->addChild(std::move(node));
    }
    self->openElements_.push_back(raw);
    self->currentElementValue_.clear();
}

void XmppXMLParser::endElement(void* context, const char*) {
    auto* self = static_cast<XmppXMLParser*>(context);
    if (!self->refusal_.empty()) return;
    if (!self->openElements_.empty()) {
        // An element's text is what follows its last child; earlier runs were cleared.
        XmlControlCharacters::restore(self->currentElementValue_);
        self->openElements_.back()->setText(self->currentElementValue_);
        self->openElements_.pop_back();
    }
    self->currentElementValue_.clear();

    const int64_t depth = self->level_--;
    if (depth == 1) {
        if (auto delegate = self->delegate_.lock()) delegate->onFailure();
    } else if (depth == 2) {
        auto stanza = std::move(self->topLevelStanza_);
        if (auto delegate = self->delegate_.lock()) delegate->onStanza(std::move(stanza));
    }
}

void XmppXMLParser::characters(void* context, const char* text, int length) {
    auto* self = static_cast<XmppXMLParser*>(context);
    // Text directly inside the root (between stanzas) is never used; don't gather it.
    if (self->openElements_.empty() || !self->refusal_.empty()) return;
    const std::string_view run(text, static_cast<std::size_t>(length));
    if (!self->addToStanza(0, run.size())) return;
    if (self->inCdata_) {
        XmlControlCharacters::appendLiteral(self->currentElementValue_, run);
    } else {
        self->currentElementValue_.append(run);
    }
}

void XmppXMLParser::startDoctype(void* context, const char*, const char*, const char*, int) {
    static_cast<XmppXMLParser*>(context)->refuse("XML error: document type declarations are not allowed");
}

void XmppXMLParser::startCdata(void* context) { static_cast<XmppXMLParser*>(context)->inCdata_ = true; }

void XmppXMLParser::endCdata(void* context) { static_cast<XmppXMLParser*>(context)->inCdata_ = false; }

}  // namespace qv
