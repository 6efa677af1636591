/*
 * Tests how group members are read from XML, from the smallest part up: the wire strings of the
 * member types, the decimal parser behind priorities, one member element, then a whole
 * group-operation-top element. The element tests send text through the real stream parser with
 * `parse` and hand the resulting stanza to a `GroupMemberReader`. The cases are mostly tables
 * whose checks print the failing input. The reader keeps a running number for members without a
 * priority, so it matters whether a test shares a reader or makes a new one.
 */
#include "session/GroupMemberInfo.h"

#include <gtest/gtest.h>

#include <limits>

#include "session/XmppXMLParser.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

// Written in upper case; the operation test also passes the same UUID in lower case and expects it
// to be accepted.
constexpr const char* kGroup = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// Keeps the stanzas in order of arrival. Failures and parse errors are dropped, so broken XML
// shows up only as a missing stanza.
class Collect : public XMLParserDelegate {
public:
    void onStanza(std::shared_ptr<ZRStanza> stanza) override { stanzas.push_back(std::move(stanza)); }
    void onFailure() override {}
    void onParseError(std::string) override {}
    std::vector<std::shared_ptr<ZRStanza>> stanzas;
};

// One element parsed from text, as a stream would hand it over.
std::shared_ptr<ZRStanza> parse(const std::string& xml) {
    auto sink = std::make_shared<Collect>();
    auto parser = XmppXMLParser::initWithDelegate(sink);
    // The root is opened and never closed: the element that follows is then a child of an open
    // stream, which is what the parser reports as a stanza.
    parser->parseData(std::string_view("<stream>"));
    parser->parseData(xml);
    // Null when the text gave no stanza, so callers assert on the result before they dereference
    // it.
    return sink->stanzas.empty() ? nullptr : sink->stanzas.front();
}

// Both arguments go into the markup unescaped: `operations` must be well-formed XML, and `groupId`
// must hold no quote or other character that would end the attribute.
std::string top(const std::string& groupId, const std::string& operations) {
    return "<group-operation-top group-id=\"" + groupId + "\">" + operations + "</group-operation-top>";
}

TEST(GroupMemberType, IsReadOnlyFromItsExactWireString) {
    struct Case { const char* text; std::optional<GroupMemberType> type; };
    // The match is exact: "QVRN" and "oldversion" differ from a wire string only in letter case
    // and give none. The enumerator's own name, "vormelian", gives none too, since its wire string
    // is "qvrn".
    for (Case c : {Case{"qvrn", GroupMemberType::vormelian}, Case{"oldVersion", GroupMemberType::oldVersion},
                   Case{"invalid", GroupMemberType::invalid}, Case{"deleted", GroupMemberType::deleted},
                   Case{"external", GroupMemberType::external}, Case{"QVRN", std::nullopt},
                   Case{"oldversion", std::nullopt}, Case{"", std::nullopt}, Case{"vormelian", std::nullopt}}) {
        EXPECT_EQ(groupMemberTypeFromString(c.text), c.type) << c.text;
        // The way back is checked only where there is a type; dereferencing an empty optional
        // would be undefined.
        if (c.type) {
            EXPECT_EQ(wireString(*c.type), c.text);
        }
    }
}

TEST(GroupMemberInfo, ParsesSignedDecimalsWithinSixtyFourBits) {
    constexpr auto kMax = std::numeric_limits<int64_t>::max();
    constexpr auto kMin = std::numeric_limits<int64_t>::min();
    struct Case { const char* text; std::optional<int64_t> value; };
    // Both 64-bit limits are read exactly, and one step past either gives none rather than a
    // wrapped or clamped number. A sign or leading zeros are accepted, but a lone sign, a leading
    // blank or a trailing character rejects the whole text: "7a" is not 7.
    for (Case c : {Case{"5", 5}, Case{"+7", 7}, Case{"-3", -3}, Case{"007", 7}, Case{"9223372036854775807", kMax},
                   Case{"-9223372036854775808", kMin}, Case{"9223372036854775808", std::nullopt},
                   Case{"-9223372036854775809", std::nullopt}, Case{"7a", std::nullopt}, Case{"", std::nullopt},
                   Case{"+", std::nullopt}, Case{" 7", std::nullopt}, Case{"1.5", std::nullopt}}) {
        EXPECT_EQ(parseDecimalInteger(c.text), c.value) << c.text;
    }
}

TEST(GroupMemberReader, ReadsAMemberByItsTypeAddressPriorityAndAdminFlag) {
    struct Case {
        const char* xml;
        std::optional<GroupMemberInfo> member;
    };
    // The first row has both a guid and a phone, and the guid is expected as the address. A
    // missing priority becomes 1, the first number a new reader gives out, and "TRUE" does not
    // count as the admin flag.
    const Case cases[] = {
        {"<member member-type=\"qvrn\" guid=\"G\" phone=\"+1\" priority=\"4\" admin=\"true\"/>",
         GroupMemberInfo{"G", 4, true, GroupMemberType::vormelian}},
        {"<member member-type=\"external\" phone=\"+15550001111\"/>",
         GroupMemberInfo{"+15550001111", 1, false, GroupMemberType::external}},
        {"<member member-type=\"qvrn\" guid=\"G\" admin=\"TRUE\"/>", GroupMemberInfo{"G", 1, false, GroupMemberType::vormelian}},
        {"<member guid=\"G\"/>", std::nullopt},                                 // no type
        {"<member member-type=\"Qvrn\" guid=\"G\"/>", std::nullopt},            // another letter case
        {"<member member-type=\"invalid\" guid=\"G\"/>", std::nullopt},         // not allowed in pushes
        {"<member member-type=\"qvrn\"/>", std::nullopt},                       // no address
        {"<person member-type=\"qvrn\" guid=\"G\"/>", std::nullopt},            // not a member
    };
    for (const Case& c : cases) {
        // A new reader for each row starts its numbering afresh, so no row depends on the ones
        // before it.
        GroupMemberReader reader;
        auto element = parse(c.xml);
        // Five rows expect no member; this keeps text that failed to parse from being mistaken for
        // a member the reader refused.
        ASSERT_TRUE(element) << c.xml;
        EXPECT_EQ(reader.readMember(*element, GroupMemberReader::pushedAndQueriedTypes()), c.member) << c.xml;
    }
}

// The running number moves on only when a priority is missing or unreadable, and it carries on
// into the next operation: b takes 1, d 2, then f, g and h take 3, 4 and 5. Priorities are
// therefore not unique, as c brings its own 2 and d is given 2.
TEST(GroupMemberReader, NumbersMembersWithoutAReadablePriorityInTheirOrder) {
    // 5, (absent), 2, (absent) give 5, 1, 2, 2; then "+9", "3x", "", and a number beyond 64 bits.
    auto element = parse(top(kGroup,
                             "<group-operation operation-type=\"initial\">"
                             "<member member-type=\"qvrn\" guid=\"a\" priority=\"5\"/>"
                             "<member member-type=\"qvrn\" guid=\"b\"/>"
                             "<member member-type=\"qvrn\" guid=\"c\" priority=\"2\"/>"
                             "<member member-type=\"qvrn\" guid=\"d\"/>"
                             "</group-operation><group-operation operation-type=\"create\">"
                             "<member member-type=\"oldVersion\" guid=\"e\" priority=\"+9\"/>"
                             "<member member-type=\"qvrn\" guid=\"f\" priority=\"3x\"/>"
                             "<member member-type=\"qvrn\" guid=\"g\" priority=\"\"/>"
                             "<member member-type=\"qvrn\" guid=\"h\" priority=\"99999999999999999999\"/>"
                             "</group-operation>"));
    ASSERT_TRUE(element);
    GroupMemberReader reader;
    std::vector<int64_t> priorities;
    // Each guid is one letter, so the joined text shows both that no member was lost and that
    // document order was kept.
    std::string addresses;
    for (const auto& member : reader.readGroupOperationTop(*element)) {
        priorities.push_back(member.priority);
        addresses += member.endpointString;
    }
    EXPECT_EQ(addresses, "abcdefgh");
    EXPECT_EQ(priorities, (std::vector<int64_t>{5, 1, 2, 2, 9, 3, 4, 5}));
    // A second list read with the same reader numbers from 1 again.
    EXPECT_EQ(reader.readGroupOperationTop(*element)[1].priority, 1);
}

TEST(GroupMemberReader, TakesOnlyCreateAndInitialOperationsOfAGroupWithAUuid) {
    // Each operation carries one member of an accepted type and one deleted member. An accepted
    // operation thus counts 1, not 2, and 0 means that the operation or the element around it was
    // refused.
    const std::string members = "<member member-type=\"qvrn\" guid=\"a\"/><member member-type=\"deleted\" guid=\"x\"/>";
    struct Case { std::string xml; std::size_t count; };
    const Case cases[] = {
        {top(kGroup, "<group-operation operation-type=\"initial\">" + members + "</group-operation>"), 1},
        {top("7c9e6679-7425-40de-944b-e07fc1f90ae7", "<group-operation operation-type=\"create\">" + members + "</group-operation>"), 1},
        {top(kGroup, "<group-operation operation-type=\"remove\">" + members + "</group-operation>"), 0},
        {top(kGroup, "<group-operation>" + members + "</group-operation>"), 0},
        {top("not-a-uuid", "<group-operation operation-type=\"initial\">" + members + "</group-operation>"), 0},
        {"<group-operation-top><group-operation operation-type=\"initial\">" + members + "</group-operation></group-operation-top>", 0},
        {"<group-operations group-id=\"" + std::string(kGroup) + "\"><group-operation operation-type=\"initial\">" + members +
             "</group-operation></group-operations>", 0},
    };
    for (const Case& c : cases) {
        auto element = parse(c.xml);
        ASSERT_TRUE(element) << c.xml;
        GroupMemberReader reader;
        // A wrong element name, a missing or malformed group id and another operation type all end
        // in an empty list, not in an error.
        EXPECT_EQ(reader.readGroupOperationTop(*element).size(), c.count) << c.xml;
    }
}

}  // namespace
}  // namespace qv
