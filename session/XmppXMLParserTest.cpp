#include "session/XmppXMLParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

// The header a stream feeds its parser before the service's payloads.
constexpr std::string_view kStreamHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

class RecordingDelegate : public XMLParserDelegate {
public:
    void onStanza(std::shared_ptr<ZRStanza> stanza) override {
        stanzas.push_back(stanza);
        if (onEachStanza) onEachStanza();
    }
    void onFailure() override { ++failures; }
    void onParseError(std::string reason) override { errors.push_back(std::move(reason)); }

    std::vector<std::string> descriptions() const {
        std::vector<std::string> out;
        for (const auto& stanza : stanzas) out.push_back(stanza->description());
        return out;
    }

    std::vector<std::shared_ptr<ZRStanza>> stanzas;
    int failures = 0;
    std::vector<std::string> errors;
    std::function<void()> onEachStanza;
};

struct Session {
    Session() : delegate(std::make_shared<RecordingDelegate>()), parser(XmppXMLParser::initWithDelegate(delegate)) {
        parser->parseData(kStreamHeader);
    }
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<XmppXMLParser> parser;
};

std::vector<std::string> parseInPieces(std::string_view payload, const std::vector<std::size_t>& cuts) {
    Session session;
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
        session.parser->parseData(payload.substr(start, cut - start));
        start = cut;
    }
    session.parser->parseData(payload.substr(start));
    EXPECT_TRUE(session.delegate->errors.empty());
    return session.delegate->descriptions();
}

// Two stanzas with a namespace of their own, an escaped attribute, a multi-byte character,
// a character reference and an empty element.
constexpr std::string_view kTwoStanzas =
    "<message to='1@h' id='a&amp;b'><body>caf\xC3\xA9 &#x41;</body><x xmlns='urn:x'/></message>"
    "<iq type='result' id='7'><query xmlns='urn:q'><item n='1'>one</item></query></iq>";

TEST(XmppXMLParser, BuildsStanzasFromTheStream) {
    const std::vector<std::string> expected = {
        R"(<message xmlns="jabber:client" to="1@h" id="a&amp;b"><body xmlns="jabber:client">caf)"
        "\xC3\xA9"
        R"( A</body><x xmlns="urn:x"></x></message>)",
        R"(<iq xmlns="jabber:client" type="result" id="7"><query xmlns="urn:q"><item xmlns="urn:q" n="1">one</item></query></iq>)",
    };
    EXPECT_EQ(parseInPieces(kTwoStanzas, {}), expected);
}

TEST(XmppXMLParser, AnySplitOfTheStreamGivesTheSameStanzas) {
    const auto whole = parseInPieces(kTwoStanzas, {});
    ASSERT_EQ(whole.size(), 2u);
    for (std::size_t first = 1; first < kTwoStanzas.size(); ++first) {
        EXPECT_EQ(parseInPieces(kTwoStanzas, {first}), whole) << "cut at " << first;
        for (std::size_t second = first + 1; second < kTwoStanzas.size(); second += 7) {
            EXPECT_EQ(parseInPieces(kTwoStanzas, {first, second}), whole) << "cuts at " << first << ", " << second;
        }
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < kTwoStanzas.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(parseInPieces(kTwoStanzas, everyByte), whole);

    // The header itself may arrive in pieces too.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto parser = XmppXMLParser::initWithDelegate(delegate);
    for (char byte : std::string(kStreamHeader) + std::string(kTwoStanzas)) parser->parseData(std::string_view(&byte, 1));
    EXPECT_EQ(delegate->descriptions(), whole);
}

TEST(XmppXMLParser, DeliversAStanzaOnceItsEndTagArrives) {
    Session session;
    session.parser->parseData("<presence from='a@b'><sta");
    session.parser->parseData("tus>away</status></pres");
    EXPECT_TRUE(session.delegate->stanzas.empty());
    session.parser->parseData("ence>");
    ASSERT_EQ(session.delegate->stanzas.size(), 1u);
    EXPECT_EQ(session.delegate->stanzas[0]->childByName("status")->text(), "away");
    EXPECT_EQ(session.delegate->stanzas[0]->childByName("status")->parent(), session.delegate->stanzas[0]);
}

TEST(XmppXMLParser, KeepsTheTextAfterTheLastChildAndDropsEmptyAttributes) {
    Session session;
    session.parser->parseData("<m a='' b='2'>before<c/>after</m><e></e>");
    ASSERT_EQ(session.delegate->stanzas.size(), 2u);
    const auto& m = session.delegate->stanzas[0];
    EXPECT_EQ(m->attributes(), (ZRStanza::Attributes{{"b", "2"}}));
    EXPECT_EQ(m->text(), "after");
    EXPECT_EQ(m->firstChild()->text(), "");  // no character data gives an empty text, not none
    EXPECT_EQ(session.delegate->stanzas[1]->text(), "");
}

TEST(XmppXMLParser, SeparatesNamesFromNamespaces) {
    Session session;
    session.parser->parseData("<p:a xmlns:p='urn:p'><b xmlns=''/></p:a>");
    ASSERT_EQ(session.delegate->stanzas.size(), 1u);
    const auto& a = session.delegate->stanzas[0];
    EXPECT_EQ(a->name(), "a");
    EXPECT_EQ(a->namespaceUri(), "urn:p");
    EXPECT_EQ(a->firstChild()->name(), "b");
    EXPECT_EQ(a->firstChild()->namespaceUri(), std::nullopt);
}

TEST(XmppXMLParser, ReportsTheEndOfTheRootAsFailureNotAsAStanza) {
    Session session;
    session.parser->parseData("<a/></stream:stream>");
    EXPECT_EQ(session.delegate->stanzas.size(), 1u);
    EXPECT_EQ(session.delegate->failures, 1);
    EXPECT_TRUE(session.delegate->errors.empty());
}

TEST(XmppXMLParser, ReportsErrorsAndThenDeliversNothing) {
    std::string tooDeep;
    for (int i = 0; i <= XmppXMLParser::kMaxDepth; ++i) tooDeep += "<d>";
    struct Case {
        const char* what;
        std::string header;
        std::string payload;
        std::string_view reason;
    };
    const std::string header(kStreamHeader);
    const Case cases[] = {
        {"mismatched tag", header, "<message><body></message>", "mismatched tag"},
        {"unbound prefix", header, "<x:a/>", "unbound prefix"},
        {"data after the root", header, "</stream:stream><a/>", "junk after document element"},
        {"nesting too deep", header, tooDeep, "nested deeper than 256"},
        {"document type", "<!DOCTYPE s [<!ENTITY e 'boom'>]><s>", "<a>&e;</a>", "document type"},
        {"external entity", "<!DOCTYPE s [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><s>", "<a>&e;</a>",
         "document type"},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto parser = XmppXMLParser::initWithDelegate(delegate);
        parser->parseData(c.header);
        parser->parseData(c.payload);
        ASSERT_EQ(delegate->errors.size(), 1u) << c.what;
        EXPECT_NE(delegate->errors[0].find(c.reason), std::string::npos) << c.what << ": " << delegate->errors[0];
        EXPECT_TRUE(parser->hasFailed()) << c.what;
        parser->parseData("<ok/>");
        EXPECT_TRUE(delegate->stanzas.empty()) << c.what;
        EXPECT_EQ(delegate->errors.size(), 1u) << c.what;
    }
}

TEST(XmppXMLParser, AcceptsTheDeepestAllowedNesting) {
    std::string deepest;
    for (int i = 1; i <= XmppXMLParser::kMaxDepth; ++i) deepest += "<d>";
    for (int i = 1; i <= XmppXMLParser::kMaxDepth; ++i) deepest += "</d>";
    Session session;
    session.parser->parseData(deepest);
    EXPECT_TRUE(session.delegate->errors.empty());
    EXPECT_EQ(session.delegate->stanzas.size(), 1u);
}

TEST(XmppXMLParser, DiscardsStanzasOnceTheDelegateIsGone) {
    Session session;
    std::weak_ptr<RecordingDelegate> weak = session.delegate;
    session.delegate.reset();
    EXPECT_TRUE(weak.expired());
    session.parser->parseData("<a/><b>");  // nothing to call; must not crash
    EXPECT_FALSE(session.parser->hasFailed());
}

TEST(XmppXMLParser, TheOwnerMayReleaseTheParserFromACallback) {
    Session session;
    session.delegate->onEachStanza = [&] { session.parser.reset(); };
    std::weak_ptr<XmppXMLParser> weak = session.parser;
    XmppXMLParser* parser = session.parser.get();  // the owner's reference is the only one
    parser->parseData("<a/><b/>");
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(session.delegate->stanzas.size(), 2u);  // the payload in progress is finished
}

}  // namespace
}  // namespace qv
