#include "session/XmppXMLParser.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>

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
    // The delegate may release this parser from a callback; stay alive until expat returns.
    const auto keepAlive = shared_from_this();
    while (!data.empty()) {
        const auto length = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
        if (XML_Parse(parser_, data.data(), length, XML_FALSE) == XML_STATUS_ERROR) {
            std::string reason = refusal_;
            if (reason.empty()) {
                reason = std::string("XML error: ") + XML_ErrorString(XML_GetErrorCode(parser_)) + " at line " +
                         std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
                         std::to_string(XML_GetCurrentColumnNumber(parser_));
            }
            failed_ = true;
            topLevelStanza_.reset();
            openElements_.clear();
            if (auto delegate = delegate_.lock()) delegate->onParseError(std::move(reason));
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(length));
    }
}

void XmppXMLParser::refuse(std::string reason) {
    if (!refusal_.empty()) return;
    refusal_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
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

    const SplitName split = splitQualifiedName(qualifiedName);
    auto node = ZRStanza::fromParsedName(
        split.localName, split.hasNamespace ? std::optional<std::string_view>(split.namespaceUri) : std::nullopt);

    std::size_t count = 0;
    while (attributes[count * 2]) ++count;
    if (count > 0) {
        ZRStanza::Attributes parsed;
        parsed.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const char* name = attributes[i * 2];
            const char* value = attributes[i * 2 + 1];
            // Empty values are dropped; expat has already refused duplicate names.
            if (*name == '\0' || *value == '\0') continue;
            parsed.appendUnique(name, value);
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
    self->currentElementValue_.append(text, static_cast<std::size_t>(length));
}

void XmppXMLParser::startDoctype(void* context, const char*, const char*, const char*, int) {
    static_cast<XmppXMLParser*>(context)->refuse("XML error: document type declarations are not allowed");
}

}  // namespace qv
