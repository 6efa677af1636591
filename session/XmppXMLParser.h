#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"
#include "session/XmlControlCharacters.h"
#include "session/ZRStanza.h"

struct XML_ParserStruct;

namespace qv {

// Receives what a stream parser finds. Called on the parser's thread, from inside `parseData`.
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    // A finished stanza: an element directly inside the stream's root element.
    virtual void onStanza(std::shared_ptr<ZRStanza> stanza) = 0;
    // The stream's root element has ended.
    virtual void onFailure() = 0;
    // The data is not well-formed XML, or holds what a service stream never has (a document
    // type, entity declarations, elements nested too deep, a stanza beyond the size bounds). The
    // parser delivers nothing more; the owner should drop it.
    virtual void onParseError(std::string reason) = 0;
};

// Parses one stream's XML incrementally, from payloads cut at arbitrary points, and hands every
// element at depth 1 (each stanza inside the stream's root) to its delegate as a ZRStanza tree.
// Control characters written as references ("&#x01;", as our escaping writes them) are read
// back, although XML 1.0 has no place for them (see XmlControlCharacters).
// Main thread. Owns its expat parser and frees it when destroyed, without calling back; holds
// its delegate weakly (stanzas finished after the delegate is gone are discarded). The owner may
// release the parser from a delegate callback: the parse in progress keeps it alive until
// `parseData` returns. Data given from inside a callback is parsed after the payload in progress.
class XmppXMLParser : public std::enable_shared_from_this<XmppXMLParser>, private XmlControlCharacters::Sink {
public:
    // Elements nested deeper than this (the stream's root is depth 0) are refused as a parse
    // error, which keeps hostile input from building trees too deep to write or release.
    static constexpr int64_t kMaxDepth = 256;
    // One stanza may hold at most this many elements and this many bytes of names, attributes
    // and text; a bigger one is refused as a parse error, so that a payload that inflates to
    // the frame limit cannot become a tree of gigabytes.
    static constexpr std::size_t kMaxStanzaElements = 100'000;
    static constexpr std::size_t kMaxStanzaBytes = 16 * 1024 * 1024;

    // Null when expat cannot create its parser.
    static std::shared_ptr<XmppXMLParser> initWithDelegate(std::weak_ptr<XMLParserDelegate> delegate);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    XmppXMLParser(ConstructionKey, std::weak_ptr<XMLParserDelegate> delegate);
    ~XmppXMLParser();
    XmppXMLParser(const XmppXMLParser&) = delete;
    XmppXMLParser& operator=(const XmppXMLParser&) = delete;

    // Feeds the next piece of the stream. Empty data and data after an error are ignored.
    void parseData(const Bytes& data);
    void parseData(std::string_view data);

    // True once a parse error has been reported.
    bool hasFailed() const { return failed_; }

private:
    static void startElement(void* context, const char* qualifiedName, const char** attributes);
    static void endElement(void* context, const char* qualifiedName);
    static void characters(void* context, const char* text, int length);
    static void startDoctype(void* context, const char*, const char*, const char*, int);
    static void startCdata(void* context);
    static void endCdata(void* context);

    // XmlControlCharacters::Sink: hands bytes to expat; reports a failure to the delegate.
    bool parse(std::string_view bytes) override;
    bool inCdataSection() const override { return inCdata_; }

    void refuse(std::string reason);
    // Counts `bytes` more of the stanza being built; false (having refused it) past the bounds.
    bool addToStanza(std::size_t elements, std::size_t bytes);

    XML_ParserStruct* parser_ = nullptr;
    std::weak_ptr<XMLParserDelegate> delegate_;
    std::string currentElementValue_;
    int64_t level_ = 0;
    std::shared_ptr<ZRStanza> topLevelStanza_;
    // The open elements of the stanza being built, deepest last; `topLevelStanza_` owns them.
    std::vector<ZRStanza*> openElements_;
    std::string refusal_;  // why a handler stopped the parser
    bool failed_ = false;
    bool parsing_ = false;
    std::string deferred_;  // data given while parsing, in order
    bool inCdata_ = false;
    std::size_t stanzaElements_ = 0;
    std::size_t stanzaBytes_ = 0;
    XmlControlCharacters controlCharacters_;
};

}  // namespace qv
