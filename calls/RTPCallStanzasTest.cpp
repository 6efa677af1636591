/*
 * Exercises the XML that calls read and write, in the Jingle form (type 0) and the legacy session
 * form (type 1). Where a live call is needed, ring feeds an initiate request through a CallRig and
 * looks the resulting call up by id. The test then acts on that call and compares the text it
 * builds, or the last request the rig recorded, with a complete expected string. Attribute order,
 * prefixes and quoting therefore all count, and changing any of them in the writer breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include "calls/RTPCallCandidates.h"
#include "calls/testing/CallRig.h"
#include "session/testing/ParseElement.h"

namespace qv {
namespace {

using testing::CallRig;
using testing::parseElement;

// The jin prefix is not declared here. It is bound by the jin:jingle element that ring wraps
// around this text, so the fragment does not parse with its namespaces on its own.
const std::string kJingleOffer =
    "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
    "<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"/>"
    "<rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/>"
    "</rtp:description></jin:content>";
// Has no content wrapper, unlike the Jingle offer. The default namespace declared on description
// also covers the unprefixed payload-type inside it.
const std::string kLegacyOffer =
    "<description xmlns=\"urn:test:phone\"><payload-type id=\"0\" name=\"PCMU\" clockrate=\"8000\"/></description>";

// An inbound call of either form, ringing.
std::shared_ptr<RTPCall> ring(CallRig& rig, int64_t type, const std::string& id, const std::string& extra = {}) {
    // Any type other than 0 gives the legacy form. Both id and extra are spliced in as raw XML: id
    // must already be escaped, and extra must start with a space because it directly follows a
    // closing quote.
    if (type == 0) {
        rig.request("<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-initiate\" sid=\"" + id +
                    "\" initiator=\"+15551230000@svc.test\"" + extra + ">" + kJingleOffer + "</jin:jingle>");
    } else {
        rig.request("<ses:session xmlns:ses=\"urn:test:session\" type=\"initiate\" id=\"" + id +
                    "\" initiator=\"+15551230000@svc.test\"" + extra + ">" + kLegacyOffer + "</ses:session>");
    }
    auto calls = rig.handler->allCalls();
    for (const auto& call : calls) {
        // Compares with the id as it was passed in, while a call holds the unescaped one. An id
        // containing an entity, such as a&quot;b, is never matched and yields null even though the
        // call exists.
        if (call->callID() == id) return call;
    }
    return nullptr;
}

// The same kind maps differently per form: reject becomes the action session-terminate in Jingle
// but stays the type reject in legacy. The one row passing true for resolved has a kind that is
// already a Jingle action, and it comes out unchanged.
TEST(RTPCallStanzas, HeadersAndFootersOfBothForms) {
    CallRig rig;
    auto jingle = ring(rig, 0, "J1");
    auto legacy = ring(rig, 1, "L1");
    ASSERT_TRUE(jingle && legacy);
    struct Case {
        std::shared_ptr<RTPCall> call;
        std::string kind;
        bool resolved;
        std::string expected;
    };
    const Case cases[] = {
        {jingle, "accept", false, "<jin:jingle action=\"session-accept\" sid=\"J1\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"},
        {jingle, "reject", false, "<jin:jingle action=\"session-terminate\" sid=\"J1\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"},
        {jingle, "transport-info", true, "<jin:jingle action=\"transport-info\" sid=\"J1\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"},
        {legacy, "reject", false, "<ses:session initiator=\"\" id=\"L1\" type=\"reject\" xmlns:ses=\"urn:test:session\">"},
        {legacy, "candidates", false, "<ses:session initiator=\"\" id=\"L1\" type=\"candidates\" xmlns:ses=\"urn:test:session\">"},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, because the header is appended to whatever the string
        // already holds.
        std::string text;
        c.call->appendHeaderToString(text, c.kind, c.resolved);
        EXPECT_EQ(text, c.expected) << c.kind;
    }
    // Both footers go into one string, which shows that the second call adds to the first one's
    // text instead of replacing it.
    std::string footers;
    jingle->appendFooterToString(footers);
    legacy->appendFooterToString(footers);
    EXPECT_EQ(footers, "</jin:jingle></ses:session>");
}

TEST(RTPCallStanzas, TheOutgoingRequestsOfACallInBothForms) {
    const std::string jingleReject = "<jin:jingle action=\"session-terminate\" sid=\"C\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">";
    const std::string legacyHead = "<ses:session initiator=\"\" id=\"C\" type=\"";
    struct Case {
        int64_t type;
        int64_t stateBeforeEnd;
        std::string expected;
        std::string to;
    };
    const Case cases[] = {
        // A decline of a ringing call.
        {0, RTPCallState::incoming, jingleReject + "</jin:jingle>", "+15551230000@svc.test"},
        {1, RTPCallState::incoming, legacyHead + "reject\" xmlns:ses=\"urn:test:session\"></ses:session>", "+15551230000@svc.test"},
        // A hang-up of an established call carries the legacy-namespace success reason in both forms.
        {0, RTPCallState::established,
         jingleReject + "<ses:reason xmlns:ses=\"urn:test:session\"><ses:success/></ses:reason></jin:jingle>", "+15551230000@svc.test"},
        {1, RTPCallState::established,
         legacyHead + "terminate\" xmlns:ses=\"urn:test:session\"><ses:reason xmlns:ses=\"urn:test:session\"><ses:success/></ses:reason>"
                      "</ses:session>",
         "+15551230000@svc.test"},
    };
    for (const Case& c : cases) {
        // A new rig per row lets every call reuse the id C and keeps lastBody from returning a
        // request left by an earlier row.
        CallRig rig;
        auto call = ring(rig, c.type, "C");
        ASSERT_TRUE(call);
        // Puts the call straight into the state under test without any negotiation. The state at
        // the time of end picks the message: for type 1, incoming gives reject with no reason, and
        // established gives terminate with a success reason. In Jingle both are session-terminate,
        // so only the reason tells them apart.
        call->setState(c.stateBeforeEnd);
        call->end();
        EXPECT_EQ(rig.lastBody(), c.expected) << c.type << " " << c.stateBeforeEnd;
        EXPECT_EQ(rig.lastIqAttribute("to"), c.to);
        EXPECT_EQ(rig.lastIqAttribute("type"), "set");
        // Checked directly after end returns, so the request must have been recorded and the state
        // changed by then.
        EXPECT_EQ(call->state(), RTPCallState::terminated);
        EXPECT_TRUE(call->clientEnded());
    }
}

TEST(RTPCallStanzas, RefusalsWithAndWithoutACall) {
    CallRig rig;
    // No codec offered: refused for the new call in its own form, and the call is gone.
    rig.request("<ses:session xmlns:ses=\"urn:test:session\" type=\"initiate\" id=\"L2\" initiator=\"+15551230000@svc.test\"/>");
    // The reason element is unprefixed and holds plain text here, unlike the ses:reason with a
    // success child that a hang-up sends.
    EXPECT_EQ(rig.lastBody(),
              "<ses:session initiator=\"\" id=\"L2\" type=\"reject\" xmlns:ses=\"urn:test:session\"><reason>No Codec Offered</reason>"
              "</ses:session>");
    EXPECT_EQ(rig.lastIqAttribute("to"), "+15551230000@svc.test");
    // The handler being empty also guarantees that the id in the next request matches no call.
    EXPECT_TRUE(rig.handler->allCalls().empty());

    // A request for a call nobody knows: refused in the Jingle form, whatever form it came in.
    rig.request("<ses:session xmlns:ses=\"urn:test:session\" type=\"candidates\" id=\"nope\" initiator=\"+15559990000@svc.test\"/>");
    EXPECT_EQ(rig.lastBody(),
              "<jin:jingle action=\"session-terminate\" sid=\"\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"
              "<reason>Unknown session</reason></jin:jingle>");
    // The refusal goes to the initiator named in the request itself, here a different number from
    // the first one.
    EXPECT_EQ(rig.lastIqAttribute("to"), "+15559990000@svc.test");
}

TEST(RTPCallStanzas, CandidatesOutInBothFormsAndPremadeOnesNever) {
    CallRig rig;
    auto jingle = ring(rig, 0, "J1");
    auto legacy = ring(rig, 1, "L1");
    ASSERT_TRUE(jingle && legacy);
    // The address result is dereferenced unchecked, so the literal must be a valid IP.
    auto candidate = IceLocalCandidate::candidateForAddress(*SocketAddress::addressWithIp("10.0.0.7", 5004));
    candidate->setUsername("user1");
    candidate->setPassword("pass1");
    // Written with six decimals, so 1 appears as 1.000000 in the expected text.
    candidate->setPreference(1);
    candidate->setGeneration(2);
    candidate->setIfaceName("eth0");
    candidate->setType(IceCandidate::kTypeRelay);
    // A relay candidate's password is the relay's own: it never goes to the other party.
    const std::string element =
        "candidate address=\"10.0.0.7\" port=\"5004\" name=\"rtp\" username=\"user1\" password=\"\" "
        "preference=\"1.000000\" protocol=\"udp\" generation=\"2\" network=\"eth0\" type=\"relay\" />";
    // The shared element text leaves out the opening bracket and prefix because these differ.
    // Jingle writes p:candidate inside content and transport elements, while legacy puts
    // ses:candidate directly under the session.
    EXPECT_EQ(jingle->formatCandidate(*candidate),
              "<jin:jingle action=\"transport-info\" sid=\"J1\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"
              "<jin:content name=\"audio\"><p:transport xmlns:p=\"urn:test:p2p\"><p:" +
                  element + "</p:transport></jin:content></jin:jingle>");
    EXPECT_EQ(legacy->formatCandidate(*candidate),
              "<ses:session initiator=\"\" id=\"L1\" type=\"candidates\" xmlns:ses=\"urn:test:session\"><ses:" + element +
                  "</ses:session>");
    // The flag is the only thing changed since the candidate was formatted successfully above, so
    // it alone accounts for the missing result.
    candidate->setPremade(true);
    EXPECT_EQ(jingle->formatCandidate(*candidate), std::nullopt);
}

TEST(RTPCallStanzas, ReadsCandidateElements) {
    struct Case {
        std::string attributes;
        std::optional<std::string> address;  // none: no candidate
        // Only the low 16 bits of the port attribute are kept: 70000 - 65536 = 4464.
        uint16_t port;
        // The numbers follow the type attribute: local is 0, stun 1 and relay 3, and the
        // unrecognised word host gives 4.
        uint64_t type;
    };
    const Case cases[] = {
        {"address=\"192.0.2.1\" port=\"3478\" type=\"local\"", "192.0.2.1", 3478, 0},
        {"address=\"2001:db8::1\" port=\"70000\" type=\"stun\"", "2001:db8::1", 70000 & 0xFFFF, 1},
        {"address=\"192.0.2.1\" port=\"1\" type=\"relay\"", "192.0.2.1", 1, 3},
        {"address=\"192.0.2.1\" port=\"1\" type=\"host\"", "192.0.2.1", 1, 4},
        {"address=\"not an address\" port=\"1\"", std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        auto element = parseElement("<candidate " + c.attributes +
                                    " preference=\"0.5\" network=\"wlan0\" username=\"u\" password=\"p\" generation=\"3\"/>");
        ASSERT_TRUE(element);
        auto candidate = iceRemoteCandidate(*element);
        if (!c.address) {
            EXPECT_EQ(candidate, nullptr) << c.attributes;
            // An unparsable address yields a null candidate, so the field checks below must be
            // skipped.
            continue;
        }
        ASSERT_TRUE(candidate) << c.attributes;
        EXPECT_EQ(candidate->ip(), c.address);
        EXPECT_EQ(candidate->port(), c.port);
        EXPECT_EQ(candidate->type(), c.type);
        EXPECT_EQ(candidate->typeString(), c.type == 4 ? "unknown" : candidate->typeString());
        EXPECT_FLOAT_EQ(candidate->preference(), 0.5F);
        EXPECT_EQ(candidate->ifaceName(), "wlan0");
        EXPECT_EQ(candidate->username(), "u");
        EXPECT_EQ(candidate->password(), "p");
        EXPECT_EQ(candidate->generation(), 3U);
        // No attribute in the element asks for this: reading a candidate marks it premade by
        // itself.
        EXPECT_TRUE(candidate->isPremade());
    }
}

TEST(RTPCallStanzas, FindsTheOfferAndSessionIdOfEachForm) {
    auto jingle = parseElement("<jingle xmlns=\"urn:xmpp:jingle:1\" sid=\"S\" id=\"I\"><content><description/></content></jingle>");
    auto legacy = parseElement("<session xmlns=\"urn:test:session\" sid=\"S\" id=\"I\"><description/></session>");
    ASSERT_TRUE(jingle && legacy);
    EXPECT_EQ(RTPCall::findSessionID(*jingle, 0), "S");
    EXPECT_EQ(RTPCall::findSessionID(*legacy, 1), "I");
    EXPECT_EQ(RTPCall::findSessionID(*legacy, 2), std::nullopt);
    CallRig rig;
    auto j = ring(rig, 0, "J1");
    auto l = ring(rig, 1, "L1");
    ASSERT_TRUE(j && l);
    // The lookup follows the form of the call it is made on. A Jingle call finds the description
    // inside content, and a legacy call finds it directly under the session. The ids in these
    // elements differ from J1 and L1, so a matching id is not required.
    EXPECT_TRUE(j->findSdpStanza(*jingle));
    EXPECT_EQ(j->findSdpStanza(*legacy), nullptr);
    EXPECT_TRUE(l->findSdpStanza(*legacy));
}

TEST(RTPCallStanzas, EscapesWhatItWritesExactlyOnce) {
    CallRig rig;
    // An initiate whose caller name and id hold markup: the refusal names the id escaped.
    ring(rig, 0, "a&quot;b", " remote-name=\"&lt;Ann &amp; Bob&gt;\"");
    // The result of ring is ignored because its lookup compares the escaped id. The call is taken
    // from the handler instead, and this size check makes front valid.
    ASSERT_EQ(rig.handler->allCalls().size(), 1U);
    auto call = rig.handler->allCalls().front();
    EXPECT_EQ(call->callID(), "a\"b");
    EXPECT_EQ(call->remoteName(), "<Ann & Bob>");
    call->end();
    // The quote in the id is written back as &quot;, where escaping twice would give &amp;quot;.
    // The call was still ringing, so the body holds no reason.
    EXPECT_EQ(rig.lastBody(),
              "<jin:jingle action=\"session-terminate\" sid=\"a&quot;b\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\"></jin:jingle>");
}

}  // namespace
}  // namespace qv
