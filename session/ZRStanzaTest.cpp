/*
 * Exercises a tree node for XML elements through its serialised text, its edits and lookups, its
 * observers and its archive. The table-driven tests loop over a local array of cases and pass a
 * label or the input as the failure message, so a broken row can be told from its neighbours. In
 * the archive tests a node becomes a `Value` map through `archive`, and `fromArchive` turns such a
 * map back into a tree or gives null. `sampleTree` supplies the tree for both the restoring and
 * the refusing test.
 */
#include "session/ZRStanza.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace qv {
namespace {

using platform::PropertyChange;
using platform::Value;

TEST(ZRStanza, WritesXmlByteExactly) {
    struct Case {
        const char* what;
        // A function rather than a finished node, so rows that need several calls can set up their
        // tree in place; it runs when the loop reaches the row.
        std::function<std::shared_ptr<ZRStanza>()> build;
        std::string_view expected;
    };
    const Case cases[] = {
        {"empty element is never self-closing", [] { return ZRStanza::initWithName("ping"); }, "<ping></ping>"},
        {"namespace on parent and child",
         [] {
             // The child repeats the namespace although its parent has the same one: each node
             // writes its own and nothing is inherited or left out as redundant.
             auto iq = ZRStanza::initWithNameNamespaceUri("iq", "jabber:client");
             iq->addChild(ZRStanza::initWithNameNamespaceUri("query", "jabber:client"));
             return iq;
         },
         R"(<iq xmlns="jabber:client"><query xmlns="jabber:client"></query></iq>)"},
        {"xmlns attribute is not written from the map",
         [] {
             // The written namespace comes from the node's own field. An attribute called xmlns is
             // skipped on output, as writing both would give the element the same attribute twice,
             // which is not well-formed XML.
             auto node = ZRStanza::initWithNameNamespaceUri("a", "urn:real");
             node->setAttributes({{"xmlns", "urn:ignored"}, {"id", "1"}});
             return node;
         },
         R"(<a xmlns="urn:real" id="1"></a>)"},
        {"empty namespace is not written", [] { return ZRStanza::initWithNameNamespaceUri("a", ""); }, "<a></a>"},
        {"namespace is escaped", [] { return ZRStanza::initWithNameNamespaceUri("a", "urn:a&b"); },
         R"(<a xmlns="urn:a&amp;b"></a>)"},
        {"text is escaped", [] { return ZRStanza::initWithNameStringValue("body", "a < b & c"); },
         "<body>a &lt; b &amp; c</body>"},
        {"attribute values are escaped once",
         [] {
             // The ampersands that escaping itself brings in must not be escaped again: `<` has to
             // end as `&lt;`, not as `&amp;lt;`.
             auto node = ZRStanza::initWithName("m");
             node->addAttributeNamed("v", R"(< & " ' >)");
             return node;
         },
         R"(<m v="&lt; &amp; &quot; &#x27; &gt;"></m>)"},
        {"line breaks and tabs in attribute values survive a reader",
         [] {
             // An XML reader turns a literal tab or line break in an attribute value into a space,
             // so these are written as character references. Element text is not normalised that
             // way, and its newline stays as it is.
             auto node = ZRStanza::initWithNameStringValue("m", "one\ntwo");
             node->addAttributeNamed("v", "a\tb\r\nc");
             return node;
         },
         "<m v=\"a&#x09;b&#x0d;&#x0a;c\">one\ntwo</m>"},
        {"attributes in the order they were added, text before children",
         [] {
             // The names are added as to, type, id, which is not alphabetical, so an output sorted
             // by name would fail here.
             auto message = ZRStanza::initWithNameStringValue("message", "hi");
             message->addAttributeNamed("to", "1555@host");
             message->addAttributeNamed("type", "chat");
             message->addAttributeNamed("id", "7");
             message->addChild(ZRStanza::initWithNameLongLongValue("n", 3));
             message->addChild(ZRStanza::initWithName("x"));
             return message;
         },
         R"(<message to="1555@host" type="chat" id="7">hi<n>3</n><x></x></message>)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.build()->description(), c.expected) << c.what;
    }
}

TEST(ZRStanza, AppendsToExistingText) {
    std::string out = "prefix:";
    // The call must append and not assign: the text already in `out` has to survive in front of
    // the element.
    ZRStanza::initWithName("a")->appendDescriptionToString(out);
    EXPECT_EQ(out, "prefix:<a></a>");
}

TEST(ZRStanza, TypedInitialisersWriteTheirText) {
    struct Case {
        std::shared_ptr<ZRStanza> node;
        std::string_view text;
    };
    // The smallest int64 has no positive counterpart, so code that negates first and then prints
    // digits would overflow on it. Whole doubles lose their fraction, 3.0 giving "3", and -0.1
    // must come out short, without the digits of its binary rounding.
    const Case cases[] = {
        {ZRStanza::initWithNameBoolValue("b", false), "false"},
        {ZRStanza::initWithNameBoolValue("b", true), "true"},
        {ZRStanza::initWithNameLongLongValue("n", -5), "-5"},
        {ZRStanza::initWithNameLongLongValue("n", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {ZRStanza::initWithNameDoubleValue("d", 1.5), "1.5"},
        {ZRStanza::initWithNameDoubleValue("d", 3.0), "3"},
        {ZRStanza::initWithNameDoubleValue("d", -0.1), "-0.1"},
        {ZRStanza::initWithNameStringValue("s", ""), ""},
    };
    for (const auto& c : cases) {
        // Stops the test before the next line would dereference an empty optional. The row with
        // the empty string needs this check too: its text is present but empty, which differs from
        // having none.
        ASSERT_TRUE(c.node->text().has_value()) << c.text;
        EXPECT_EQ(*c.node->text(), c.text);
    }
    EXPECT_FALSE(ZRStanza::initWithName("a")->text().has_value());
    EXPECT_FALSE(ZRStanza::initWithName("a")->namespaceUri().has_value());
}

TEST(ZRStanza, EditsNameAndAttributes) {
    auto node = ZRStanza::initWithName("old");
    // An empty name is ignored and the old one stays, so a node can't lose its name through this
    // setter.
    node->setName("");
    EXPECT_EQ(node->name(), "old");
    node->setName("new");
    EXPECT_EQ(node->name(), "new");

    node->addAttributeNamed("a", "1");
    // An empty attribute name and a missing value are both dropped without an error, so neither
    // this call nor the next adds an entry.
    node->addAttributeNamed("", "ignored");
    node->addAttributeNamed("b", std::nullopt);
    node->addAttributeNamed("a", "2");  // replaces in place
    // Merges into what is there: the earlier calls leave a=2, then c is added and a is
    // overwritten, which gives a=4 and c=3.
    node->addAttributes({{"c", "3"}, {"a", "4"}});
    EXPECT_EQ(node->attributes(), (ZRStanza::Attributes{{"a", "4"}, {"c", "3"}}));

    EXPECT_EQ(node->status(), std::nullopt);
    node->setStatus("ok");
    EXPECT_EQ(node->status(), "ok");
    // The status has no storage apart from the attributes: setting it creates the attribute
    // "status", which can then be found under that name.
    ASSERT_NE(node->attributes().find("status"), nullptr);

    // Unlike `addAttributes`, this replaces the whole set, so a, c and the status set above are
    // gone.
    node->setAttributes({{"z", "9"}});
    EXPECT_EQ(node->attributes(), (ZRStanza::Attributes{{"z", "9"}}));
    node->setText("t");
    node->setText(std::nullopt);
    EXPECT_FALSE(node->text().has_value());
}

TEST(ZRStanza, FindsChildrenAndTracksTheParentWeakly) {
    auto parent = ZRStanza::initWithName("p");
    auto first = ZRStanza::initWithNameStringValue("item", "1");
    auto second = ZRStanza::initWithNameStringValue("item", "2");
    parent->addChild(first);
    // A null child is ignored, so the size below is 2 and `second` gets index 1.
    parent->addChild(nullptr);
    parent->addChild(second);

    ASSERT_EQ(parent->children().size(), 2u);
    // Both children are called "item"; a lookup by name gives the first one added. Names are
    // compared with regard to case, so "Item" finds nothing.
    EXPECT_EQ(parent->childByName("item"), first);
    EXPECT_EQ((*parent)["item"], first);
    EXPECT_EQ(parent->childByName("Item"), nullptr);
    EXPECT_EQ(parent->childByIndex(1), second);
    EXPECT_EQ((*parent)[1], second);
    // An index equal to the size gives null instead of reading past the end.
    EXPECT_EQ(parent->childByIndex(2), nullptr);
    EXPECT_EQ(parent->firstChild(), first);
    EXPECT_EQ(first->parent(), parent);

    parent->clearChildren();
    EXPECT_EQ(parent->firstChild(), nullptr);
    EXPECT_EQ(first->parent(), parent);  // the link stays until the parent goes away
    // This was the only shared pointer to the parent, so the node is destroyed here and the
    // child's link expires. Were the link an owning one, `parent()` would still return the node.
    parent.reset();
    EXPECT_EQ(first->parent(), nullptr);
}

TEST(ZRStanza, NewNodesStartBlankWhateverWasReleasedBefore) {
    // Trees are built and released one after the other, as a stream does, once on another thread.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::shared_ptr<ZRStanza>> nodes;
        for (int i = 0; i < 300; ++i) {
            // Alternates between the two ways of making a node, odd numbers with the plain
            // initialiser and even ones with `fromParsedName`, so both have to deliver a blank
            // node.
            auto node = i % 2 ? ZRStanza::initWithNameNamespaceUri("n", "urn:x")
                              : ZRStanza::fromParsedName("p", std::string_view("urn:p"));
            EXPECT_EQ(node->name(), i % 2 ? "n" : "p");
            EXPECT_EQ(node->namespaceUri(), i % 2 ? "urn:x" : "urn:p");
            EXPECT_TRUE(node->attributes().empty());
            EXPECT_TRUE(node->children().empty());
            EXPECT_EQ(node->text(), std::nullopt);
            EXPECT_EQ(node->parent(), nullptr);
            // From here on the node is filled in every field checked above, so anything carried
            // over from a released node would show up in a later round.
            node->addAttributeNamed("a", "1");
            node->addChild(ZRStanza::initWithNameStringValue("c", "t"));
            node->setText("x");
            // Hangs each node under the one before it, which builds a single chain 300 nodes deep.
            // It has to come before the push, which moves `node` away.
            if (!nodes.empty()) nodes.back()->addChild(node);
            nodes.push_back(std::move(node));
        }
        // In the middle round the nodes are moved into a thread and released there; the other
        // rounds release them on this thread when `nodes` goes out of scope. The join makes sure
        // the release is over before the next round builds.
        if (round == 1) std::thread([released = std::move(nodes)]() mutable { released.clear(); }).join();
    }
    EXPECT_EQ(ZRStanza::fromParsedName("q", std::nullopt)->namespaceUri(), std::nullopt);
}

TEST(ZRStanza, ReadsNumericChildrenInTheCLocale) {
    struct Case {
        std::optional<std::string> text;
        std::optional<double> expected;
    };
    // The whole text has to be a finite number. A leading space, trailing letters, a decimal
    // comma, "inf" and "nan" all give none rather than a partial result such as 12 for "12abc". An
    // expected `{}` means none.
    const Case cases[] = {
        {"42", 42.0},  {"-1.5", -1.5},       {"2e3", 2000.0},       {"1700000000123", 1700000000123.0},
        {"1,5", {}},   {"abc", {}},          {"12abc", {}},         {" 1", {}},
        {"", {}},      {"inf", {}},          {"nan", {}},           {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto parent = ZRStanza::initWithName("p");
        auto child = ZRStanza::initWithName("n");
        // In the last row this sets no text at all, so the child exists but has nothing to read.
        // The check after the loop covers the other case, a child that isn't there.
        child->setText(c.text);
        parent->addChild(child);
        EXPECT_EQ(parent->numericChild("n"), c.expected) << c.text.value_or("(none)");
    }
    EXPECT_EQ(ZRStanza::initWithName("p")->numericChild("n"), std::nullopt);
}

TEST(ZRStanza, ReportsNameAndAttributeChanges) {
    auto node = ZRStanza::initWithName("a");
    node->addAttributeNamed("k", "1");
    // The callbacks write into this vector by reference, so it is declared before the tokens and
    // is destroyed after them.
    std::vector<PropertyChange> changes;
    // With true the observer is told the current value at once, marked as initial; the one for
    // "attributes" passes false and hears only of later changes.
    auto nameToken = node->addPropertyObserver("name", true, [&](const PropertyChange& c) { changes.push_back(c); });
    auto attributesToken =
        node->addPropertyObserver("attributes", false, [&](const PropertyChange& c) { changes.push_back(c); });

    node->setName("");  // ignored, so not reported
    node->setName("b");
    node->setAttributes({{"k", "2"}});

    // One initial report of "a", one change from "a" to "b" and one change of the attributes make
    // three. Asserted, because the lines below index into the vector.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes[0].initial);
    EXPECT_EQ(changes[0].newValue, Value("a"));
    EXPECT_EQ(changes[1].keyPath, "name");
    EXPECT_EQ(changes[1].oldValue, Value("a"));
    EXPECT_EQ(changes[1].newValue, Value("b"));
    EXPECT_EQ(changes[2].keyPath, "attributes");
    EXPECT_EQ(changes[2].oldValue, Value(Value::Map{{"k", Value("1")}}));
    EXPECT_EQ(changes[2].newValue, Value(Value::Map{{"k", Value("2")}}));
}

// Adds the attributes out of name order, with an ampersand in one value, and gives one child text
// and the other none, so that a round trip shows what happens to each.
std::shared_ptr<ZRStanza> sampleTree() {
    auto vcard = ZRStanza::initWithNameNamespaceUri("sip-vCard", "urn:x:vcard");
    vcard->setAttributes({{"number", "15550001"}, {"name", "A & B"}});
    vcard->addChild(ZRStanza::initWithNameStringValue("email", "a@b.c"));
    vcard->addChild(ZRStanza::initWithName("empty"));
    return vcard;
}

TEST(ZRStanza, ArchivesAsAClassMap) {
    auto node = ZRStanza::initWithNameNamespaceUri("p", "urn:p");
    node->addAttributeNamed("k", "v");
    node->addChild(ZRStanza::initWithNameStringValue("c", "t"));

    // Attributes and children are written even when empty, while a missing namespace or text
    // leaves its key out: the child has no "namespace" and the parent no "text".
    const Value child(Value::Map{{"$class", Value("ZRStanza")},
                                 {"name", Value("c")},
                                 {"attributes", Value(Value::Map{})},
                                 {"children", Value(Value::Array{})},
                                 {"text", Value("t")}});
    const Value expected(Value::Map{{"$class", Value("ZRStanza")},
                                    {"name", Value("p")},
                                    {"namespace", Value("urn:p")},
                                    {"attributes", Value(Value::Map{{"k", Value("v")}})},
                                    {"children", Value(Value::Array{child})}});
    EXPECT_EQ(node->archive(), expected);
}

TEST(ZRStanza, RestoresFromItsArchive) {
    const auto original = sampleTree();
    const auto restored = ZRStanza::fromArchive(original->archive());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->namespaceUri(), "urn:x:vcard");
    EXPECT_EQ(restored->childByName("email")->text(), "a@b.c");
    EXPECT_FALSE(restored->childByName("empty")->text().has_value());
    // Attributes come back in name order: the archive map keeps no other.
    EXPECT_EQ(restored->description(),
              R"(<sip-vCard xmlns="urn:x:vcard" name="A &amp; B" number="15550001"><email>a@b.c</email><empty></empty></sip-vCard>)");
}

TEST(ZRStanza, RefusesMalformedArchives) {
    const Value good = sampleTree()->archive();
    struct Case {
        const char* what;
        std::function<void(Value&)> spoil;
    };
    // Each row breaks one thing. The root of the sample has no text, so the "text" row adds that
    // key with a wrong kind, where the "name" row overwrites an existing one. The last row shows
    // that a fault in a child refuses the whole tree.
    const Case cases[] = {
        {"not a map", [](Value& v) { v = Value("ZRStanza"); }},
        {"other class", [](Value& v) { v["$class"] = Value("XmppAccount"); }},
        {"no class", [](Value& v) { v.asMap()->erase("$class"); }},
        {"no name", [](Value& v) { v.asMap()->erase("name"); }},
        {"no attributes", [](Value& v) { v.asMap()->erase("attributes"); }},
        {"no children", [](Value& v) { v.asMap()->erase("children"); }},
        {"unknown key", [](Value& v) { v["extra"] = Value(1); }},
        {"name of wrong kind", [](Value& v) { v["name"] = Value(5); }},
        {"text of wrong kind", [](Value& v) { v["text"] = Value(true); }},
        {"attribute value not text", [](Value& v) { v["attributes"]["number"] = Value(15550001); }},
        {"children not an array", [](Value& v) { v["children"] = Value(Value::Map{}); }},
        {"bad child", [](Value& v) { (*v["children"].asArray())[0].asMap()->erase("name"); }},
    };
    // The unspoiled archive has to restore; otherwise the refusals below would prove nothing.
    ASSERT_NE(ZRStanza::fromArchive(good), nullptr);
    for (const auto& c : cases) {
        // Every row spoils a copy of its own, so a key erased for one case is still there for the
        // next.
        Value spoiled = good;
        c.spoil(spoiled);
        EXPECT_EQ(ZRStanza::fromArchive(spoiled), nullptr) << c.what;
    }
}

TEST(ZRStanza, BoundsArchiveNesting) {
    auto nested = [](int depth) {
        Value coded = ZRStanza::initWithName("leaf")->archive();
        // Starts at 1 because the leaf is itself one level: `nested(1)` is the leaf alone, and
        // `nested(3)` is two wrappers around it.
        for (int i = 1; i < depth; ++i) {
            Value parent = ZRStanza::initWithName("n")->archive();
            parent["children"].asArray()->push_back(std::move(coded));
            coded = std::move(parent);
        }
        return coded;
    };
    // The limit is inclusive: a tree of exactly this many levels restores, and one more is
    // refused.
    EXPECT_NE(ZRStanza::fromArchive(nested(ZRStanza::kMaxArchiveDepth)), nullptr);
    EXPECT_EQ(ZRStanza::fromArchive(nested(ZRStanza::kMaxArchiveDepth + 1)), nullptr);
}

}  // namespace
}  // namespace qv
