#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"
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
    // type, entity declarations, elements nested too deep). The parser delivers nothing more;
    // the owner should drop it.
    virtual void onParseError(std::string reason) = 0;
};

// Parses one stream's XML incrementally, from payloads cut at arbitrary points, and hands every
// element at depth 1 (each stanza inside the stream's root) to its delegate as a ZRStanza tree.
// Main thread. Owns its expat parser and frees it when destroyed, without calling back; holds
// its delegate weakly (stanzas finished after the delegate is gone are discarded). The owner may
// release the parser from a delegate callback: the parse in progress keeps it alive until
// `parseData` returns.
class XmppXMLParser : public std::enable_shared_from_this<XmppXMLParser> {
public:
    // Elements nested deeper than this (the stream's root is depth 0) are refused as a parse
    // error, which keeps hostile input from building trees too deep to write or release.
    static constexpr int64_t kMaxDepth = 256;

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

    void refuse(std::string reason);

    XML_ParserStruct* parser_ = nullptr;
    std::weak_ptr<XMLParserDelegate> delegate_;
    std::string currentElementValue_;
    int64_t level_ = 0;
    std::shared_ptr<ZRStanza> topLevelStanza_;
    // The open elements of the stanza being built, deepest last; `topLevelStanza_` owns them.
    std::vector<ZRStanza*> openElements_;
    std::string refusal_;  // why a handler stopped the parser
    bool failed_ = false;
};

}  // namespace qv
