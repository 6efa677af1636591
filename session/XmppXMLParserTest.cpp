/*
 * Feeds hand-written XML through a real parser into a recording delegate and checks which stanzas,
 * root endings and errors come out. The shared helper first sends the stream header, so whatever
 * follows lands at depth 1 and counts as a stanza. Many checks repeat one payload with the cut
 * between two calls moved along it, because the result must not depend on where a payload is
 * split. Others write a stanza out, parse it and compare, push the depth and size bounds to their
 * last accepted value and one past it, or re-enter and release the parser from inside a callback.
 */
#include "session/XmppXMLParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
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
    // The stanza is stored before the hook runs, so a hook that looks at the list already finds
    // the stanza it was called for.
    void onStanza(std::shared_ptr<ZRStanza> stanza) override {
        stanzas.push_back(stanza);
        if (onEachStanza) onEachStanza();
    }
    void onFailure() override { ++failures; }
    void onParseError(std::string reason) override { errors.push_back(std::move(reason)); }

    // Serialising the finished trees lets a test compare names, namespaces, attributes, text and
    // children in one string comparison.
    std::vector<std::string> descriptions() const {
        std::vector<std::string> out;
        for (const auto& stanza : stanzas) out.push_back(stanza->description());
        return out;
    }

    std::vector<std::shared_ptr<ZRStanza>> stanzas;
    int failures = 0;
    std::vector<std::string> errors;
    // Optional: an empty function is skipped, so tests that need no re-entry leave it unset.
    std::function<void()> onEachStanza;
};

// A parser that has already read the root's start tag. The parser holds its delegate weakly, so
// the reference kept here is what keeps the delegate alive between payloads.
struct Session {
    Session() : delegate(std::make_shared<RecordingDelegate>()), parser(XmppXMLParser::initWithDelegate(delegate)) {
        parser->parseData(kStreamHeader);
    }
    // Must stay declared before the parser: members are initialised in declaration order, and the
    // parser is created from this pointer.
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<XmppXMLParser> parser;
};

// Cuts are offsets into the whole payload in ascending order, not piece lengths: {3, 10} gives
// bytes 0 to 2, 3 to 9, and 10 to the end. A descending pair would make the unsigned length wrap.
// With no cuts the payload goes in as one piece.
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
    // The writer puts a namespace on each element, so the inherited "jabber:client" shows on the
    // body too. The reference &#x41; comes back as a plain A, and the empty x is written with
    // separate start and end tags.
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
    // Starts at 1 because a cut at 0 would only add an empty piece, which the parser ignores.
    for (std::size_t first = 1; first < kTwoStanzas.size(); ++first) {
        EXPECT_EQ(parseInPieces(kTwoStanzas, {first}), whole) << "cut at " << first;
        // A step of 7 keeps the quadratic number of pairs down; single cuts above still cover each
        // offset.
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
    // The view points at the loop variable, which the next round overwrites, so this also requires
    // that the parser keeps no pointer into its input after the call returns.
    for (char byte : std::string(kStreamHeader) + std::string(kTwoStanzas)) parser->parseData(std::string_view(&byte, 1));
    EXPECT_EQ(delegate->descriptions(), whole);
}

TEST(XmppXMLParser, DeliversAStanzaOnceItsEndTagArrives) {
    Session session;
    session.parser->parseData("<presence from='a@b'><sta");
    session.parser->parseData("tus>away</status></pres");
    // The status element has closed by now, but its end tag is seen at level 3; delivery waits for
    // the end tag at level 2, that of presence.
    EXPECT_TRUE(session.delegate->stanzas.empty());
    session.parser->parseData("ence>");
    ASSERT_EQ(session.delegate->stanzas.size(), 1u);
    EXPECT_EQ(session.delegate->stanzas[0]->childByName("status")->text(), "away");
    EXPECT_EQ(session.delegate->stanzas[0]->childByName("status")->parent(), session.delegate->stanzas[0]);
}

TEST(XmppXMLParser, KeepsTheTextAfterTheLastChildAndDropsEmptyAttributes) {
    Session session;
    // The start of c clears the gathered "before", and its end clears the buffer again, so m
    // closes with "after" alone.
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
    // Expat reports the outer name as the URI, the separator byte and "a". The empty xmlns takes b
    // out of any namespace, so its name comes without a separator and yields no namespace rather
    // than an empty one.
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
    // The closing root tag brings the level from 1 to 0, which calls onFailure; the stanza before
    // it has been delivered by then.
    session.parser->parseData("<a/></stream:stream>");
    EXPECT_EQ(session.delegate->stanzas.size(), 1u);
    EXPECT_EQ(session.delegate->failures, 1);
    EXPECT_TRUE(session.delegate->errors.empty());
}

TEST(XmppXMLParser, ReportsErrorsAndThenDeliversNothing) {
    std::string tooDeep;
    // Runs from 0 to 256 inclusive, so it opens 257 elements at depths 1 to 257; the last one
    // passes the bound of 256. No end tags are needed, since the start tag is what gets refused.
    for (int i = 0; i <= XmppXMLParser::kMaxDepth; ++i) tooDeep += "<d>";
    struct Case {
        const char* what;
        // Kept apart from the payload because a document type has to come before the root element,
        // so those cases cannot use the usual stream header.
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
        // The document type cases already fail here, so their payload is ignored and must not add
        // a second error.
        parser->parseData(c.header);
        parser->parseData(c.payload);
        ASSERT_EQ(delegate->errors.size(), 1u) << c.what;
        // Searches for a fragment because expat's own errors are reported with a line and column
        // around the message.
        EXPECT_NE(delegate->errors[0].find(c.reason), std::string::npos) << c.what << ": " << delegate->errors[0];
        EXPECT_TRUE(parser->hasFailed()) << c.what;
        parser->parseData("<ok/>");
        EXPECT_TRUE(delegate->stanzas.empty()) << c.what;
        EXPECT_EQ(delegate->errors.size(), 1u) << c.what;
    }
}

TEST(XmppXMLParser, AcceptsTheDeepestAllowedNesting) {
    std::string deepest;
    // Counting from 1 opens exactly 256 elements, the deepest at depth 256, which is still
    // accepted. They are nested in each other, so they make one stanza.
    for (int i = 1; i <= XmppXMLParser::kMaxDepth; ++i) deepest += "<d>";
    for (int i = 1; i <= XmppXMLParser::kMaxDepth; ++i) deepest += "</d>";
    Session session;
    session.parser->parseData(deepest);
    EXPECT_TRUE(session.delegate->errors.empty());
    EXPECT_EQ(session.delegate->stanzas.size(), 1u);
}

// A text holding every character below U+0020 (the writer's "&#xNN;" cases), the markup
// characters, the whole block of noncharacters U+FDD0...U+FDEF, which the parser uses inside,
// and characters of one to four bytes.
std::string everyAwkwardCharacter() {
    std::string text;
    for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
    text += "<>&'\" A \xC3\xA9 \xEF\xBC\x8C \xF0\x9F\x98\x80 ";
    // The bytes EF B7 90 to EF B7 AF are the 32 code points from U+FDD0 to U+FDEF. The cast is
    // needed because an int does not narrow to char inside braces.
    for (int c = 0; c < 0x20; ++c) text += {'\xEF', '\xB7', static_cast<char>(0x90 + c)};
    return text;
}

TEST(XmppXMLParser, ReadsBackWhatTheWriterWritesWhateverTheCharacters) {
    const std::string text = everyAwkwardCharacter();
    auto message = ZRStanza::initWithNameNamespaceUri("message", "jabber:client");
    // A raw carriage return would be changed by XML's line-end and attribute rules, so it survives
    // at the end of the value only if it is written as a reference.
    message->addAttributeNamed("id", text + "\r");
    auto body = ZRStanza::initWithNameNamespaceUri("body", "jabber:client");
    body->setText(text);
    message->addChild(body);
    const std::string written = message->description();
    // The writer keeps the escaping table's form.
    ASSERT_NE(written.find("<body xmlns=\"jabber:client\">&#x00;&#x01;&#x02;"), std::string::npos) << written;

    const auto whole = parseInPieces(written, {});
    ASSERT_EQ(whole, std::vector<std::string>{written});
    // Moves the cut through the whole text, so it also falls inside references and between the
    // bytes of one character.
    for (std::size_t cut = 1; cut < written.size(); ++cut) {
        EXPECT_EQ(parseInPieces(written, {cut}), whole) << "cut at " << cut;
    }

    // Equal descriptions compare only the written form; this part looks at the decoded strings
    // held in the tree.
    Session session;
    session.parser->parseData(written);
    ASSERT_EQ(session.delegate->stanzas.size(), 1u);
    EXPECT_EQ(*session.delegate->stanzas[0]->attributes().find("id"), text + "\r");
    EXPECT_EQ(session.delegate->stanzas[0]->childByName("body")->text(), text);
}

TEST(XmppXMLParser, ReadsRandomTextsBackAsWritten) {
    // Unseeded: each run tries other texts; a failure names its seed.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const std::string pool = everyAwkwardCharacter();
    // The views point into the pool, which therefore has to outlive them unchanged.
    std::vector<std::string_view> characters;  // the pool cut into whole characters
    for (std::size_t i = 0; i < pool.size();) {
        const auto lead = static_cast<unsigned char>(pool[i]);
        // The lead byte gives the length: C3 means 2 bytes, EF 3 and F0 4. Advancing by that
        // length keeps the index off continuation bytes.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        characters.push_back(std::string_view(pool).substr(i, length));
        i += length;
    }
    for (int round = 0; round < 200; ++round) {
        std::string text;
        // Counts characters, not bytes, from 0 to 63, so an empty text can come up as well.
        // Picking whole characters keeps the result valid UTF-8.
        const std::size_t length = random() % 64;
        for (std::size_t i = 0; i < length; ++i) text += characters[random() % characters.size()];
        const std::string written = ZRStanza::initWithNameStringValue("m", text)->description();
        // Both ends are possible; a cut at 0 or at the full size leaves one piece empty and sends
        // the text whole.
        const std::size_t cut = random() % (written.size() + 1);
        Session session;
        session.parser->parseData(std::string_view(written).substr(0, cut));
        session.parser->parseData(std::string_view(written).substr(cut));
        ASSERT_EQ(session.delegate->stanzas.size(), 1u) << "seed " << seed << ": " << written;
        ASSERT_EQ(session.delegate->stanzas[0]->text(), text)
            << "seed " << seed << ", cut at " << cut << ": " << written;
    }
}

TEST(XmppXMLParser, ReadsEveryFormOfACharacterReferenceAndLeavesLiteralTextAlone) {
    struct Case {
        const char* what;
        std::string payload;
        std::optional<std::string> text;  // none: a parse error
    };
    // Two spellings matter when adding cases: a text with a NUL needs an explicit length, and a
    // hex escape followed by a letter such as b needs a split literal, or the letter is read as
    // another hex digit.
    const Case cases[] = {
        {"hexadecimal", "<m>&#x01;</m>", "\x01"},
        {"decimal", "<m>&#1;&#31;</m>", "\x01\x1f"},
        {"leading zeros, upper-case digits", "<m>&#x000000001F;</m>", "\x1f"},
        {"nul", "<m>a&#x00;b</m>", std::string("a\0b", 3)},
        {"in an attribute", "<m a='&#x02;&#x0a;'/>", std::nullopt},  // checked below
        {"an ordinary reference", "<m>&#x41;&#66;&amp;</m>", "AB&"},
        {"a noncharacter as a reference", "<m>&#xFDD1;&#64990;</m>", "\xEF\xB7\x91\xEF\xB7\x9E"},
        {"a noncharacter as it is", "<m>\xEF\xB7\x99\xEF\xB7\x91</m>", "\xEF\xB7\x99\xEF\xB7\x91"},
        {"literal text of a CDATA section", "<m><![CDATA[&#x01; \xEF\xB7\x91]]>&#x01;</m>",
         "&#x01; \xEF\xB7\x91\x01"},
        {"a comment", "<m><!-- &#x01; &#x --> x</m>", " x"},
        {"beyond Unicode", "<m>&#x110000;</m>", std::nullopt},
        {"far beyond Unicode", "<m>&#99999999999999999999;</m>", std::nullopt},
        {"no digits", "<m>&#x;</m>", std::nullopt},
        {"upper-case x", "<m>&#X01;</m>", std::nullopt},
        {"unfinished", "<m>&#x01 </m>", std::nullopt},
        {"a surrogate", "<m>&#xD800;</m>", std::nullopt},
        {"a raw control character", "<m>\x01</m>", std::nullopt},
        // XML refuses U+FFFE and U+FFFF however written; they read as U+FFFD, not as a broken stream.
        {"the two noncharacters as they are", "<m>a\xEF\xBF\xBE\xEF\xBF\xBF" "b</m>", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
        {"the two noncharacters as references", "<m>&#xFFFE;&#65535;&#x0FFFF;</m>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"the two noncharacters in CDATA", "<m><![CDATA[\xEF\xBF\xBF&#xFFFE;\xEF\xB7\x91\xEF\xBF\xBD]]></m>",
         "\xEF\xBF\xBD&#xFFFE;\xEF\xB7\x91\xEF\xBF\xBD"},
        {"their neighbours", "<m>\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF</m>", "\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF"},
    };
    for (const Case& c : cases) {
        // A cut at 0 sends an empty first piece, which is ignored, so the first round parses the
        // payload in one go.
        for (std::size_t cut = 0; cut < c.payload.size(); ++cut) {
            Session session;
            session.parser->parseData(std::string_view(c.payload).substr(0, cut));
            session.parser->parseData(std::string_view(c.payload).substr(cut));
            // The attribute case has no expected text but is not an error, so it must be picked
            // out before the text is tested. A new payload containing " a=" would land here too.
            if (c.payload.find(" a=") != std::string::npos) {
                ASSERT_EQ(session.delegate->stanzas.size(), 1u) << c.what << ", cut at " << cut;
                // The newline is kept because it came from a reference; a literal one would be
                // normalised to a space.
                EXPECT_EQ(*session.delegate->stanzas[0]->attributes().find("a"), "\x02\n") << c.what;
            } else if (c.text) {
                ASSERT_EQ(session.delegate->stanzas.size(), 1u) << c.what << ", cut at " << cut;
                EXPECT_EQ(session.delegate->stanzas[0]->text(), c.text) << c.what << ", cut at " << cut;
            } else {
                EXPECT_EQ(session.delegate->errors.size(), 1u) << c.what << ", cut at " << cut;
                EXPECT_TRUE(session.delegate->stanzas.empty()) << c.what;
            }
        }
    }
}

TEST(XmppXMLParser, BoundsTheSizeOfOneStanza) {
    // The count includes the outer s: 3 gives s with two a elements. At 100,000 elements the
    // names, 15 bytes each with namespace and separator, come to 1.5 million bytes, well within
    // the byte bound, so the element bound alone decides.
    auto elements = [](std::size_t count) {
        std::string payload = "<s>";
        for (std::size_t i = 1; i < count; ++i) payload += "<a/>";
        return payload + "</s>";
    };
    // One byte of name ("s", in no namespace) and the rest text.
    auto bytes = [](std::size_t count) { return "<s xmlns=''>" + std::string(count - 1, 'x') + "</s>"; };
    struct Case {
        const char* what;
        std::string stanza;
        bool refused;
    };
    const Case cases[] = {
        {"the most elements", elements(XmppXMLParser::kMaxStanzaElements), false},
        {"one element more", elements(XmppXMLParser::kMaxStanzaElements + 1), true},
        {"the most bytes", bytes(XmppXMLParser::kMaxStanzaBytes), false},
        {"one byte more", bytes(XmppXMLParser::kMaxStanzaBytes + 1), true},
    };
    for (const Case& c : cases) {
        Session session;
        // The bounds are for each stanza: one just within them before it counts for nothing.
        session.parser->parseData(elements(XmppXMLParser::kMaxStanzaElements));
        session.parser->parseData(c.stanza);
        // The first stanza is delivered in each case, so a refused second one leaves 1 and an
        // accepted one makes 2.
        EXPECT_EQ(session.delegate->stanzas.size(), c.refused ? 1u : 2u) << c.what;
        ASSERT_EQ(session.delegate->errors.size(), c.refused ? 1u : 0u) << c.what;
        if (c.refused) {
            EXPECT_NE(session.delegate->errors[0].find("a stanza of more than"), std::string::npos);
        }
    }
}

TEST(XmppXMLParser, DataGivenFromInsideACallbackFollowsThePayloadInProgress) {
    Session session;
    // Without this flag the delivery of b would feed another b, and the parser's loop over
    // deferred data would never end.
    bool fed = false;
    session.delegate->onEachStanza = [&] {
        if (fed) return;
        fed = true;
        // As a handler would that makes the stream receive its next payload at once.
        session.parser->parseData("<b/>");
        EXPECT_EQ(session.delegate->stanzas.size(), 1u);  // not parsed inside the callback
    };
    session.parser->parseData("<a/><c/>");
    ASSERT_TRUE(session.delegate->errors.empty()) << session.delegate->errors[0];
    std::vector<std::string> names;
    for (const auto& stanza : session.delegate->stanzas) names.push_back(stanza->name());
    // The c was already in the payload being parsed, so it comes before the b that was put aside
    // meanwhile.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "b"}));
}

TEST(XmppXMLParser, DiscardsStanzasOnceTheDelegateIsGone) {
    Session session;
    std::weak_ptr<RecordingDelegate> weak = session.delegate;
    session.delegate.reset();
    // Shows that the parser holds no owning reference of its own.
    EXPECT_TRUE(weak.expired());
    // The finished a is dropped, and b is left open so that the parser is also destroyed with a
    // half-built stanza.
    session.parser->parseData("<a/><b>");  // nothing to call; must not crash
    EXPECT_FALSE(session.parser->hasFailed());
}

TEST(XmppXMLParser, TheOwnerMayReleaseTheParserFromACallback) {
    Session session;
    // Runs for both stanzas; the second reset finds an empty pointer and does nothing.
    session.delegate->onEachStanza = [&] { session.parser.reset(); };
    std::weak_ptr<XmppXMLParser> weak = session.parser;
    // A raw pointer adds no reference, so after the reset only the one taken inside parseData
    // keeps the parser alive.
    XmppXMLParser* parser = session.parser.get();  // the owner's reference is the only one
    parser->parseData("<a/><b/>");
    // That inner reference ends with the call, so the parser must be gone by now.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(session.delegate->stanzas.size(), 2u);  // the payload in progress is finished
}

}  // namespace
}  // namespace qv
