/*
 * Checks the codec negotiation by comparing complete strings and codec fields. Local offers are
 * built from a flag and a form number, while remote offers and answers come from small XML texts
 * that pass through parseElement. The tests go from the written offer, through the answer made
 * from a remote offer, to the parsing rules of single elements and the reading of an answer. Most
 * are tables of cases with a fresh object per row, because an RTPCallSessionSdp keeps its cached
 * list and its negotiated codecs.
 */
#include "calls/RTPCallSessionSdp.h"

#include <gtest/gtest.h>

#include "session/testing/ParseElement.h"

namespace qv {
namespace {

using testing::parseElement;

// These differ from the built-in values, so the expected texts show that the configured ones are
// written.
RTPCallNamespaces namespaces() { return {"urn:test:session", "urn:test:phone", "urn:test:p2p"}; }

// Payload-type elements inside a Jingle description, read as a remote offer or answer.
std::shared_ptr<ZRStanza> jingleDescription(const std::string& payloadTypes) {
    // Callers pass only payload-type elements. initWithRemoteSdp and setSdpAnswer look at the
    // children of the description, so nothing has to surround it.
    return parseElement("<description xmlns=\"urn:xmpp:jingle:apps:rtp:1\" media=\"audio\">" + payloadTypes + "</description>");
}

TEST(RTPCallSessionSdp, TheLocalOfferInBothFormsWithAndWithoutRelayTranscoding) {
    // The part common to both Jingle cases: opus and 3x-opus lead the offer whether or not the
    // relay transcodes, with the bitrate in a nested parameter element.
    const std::string jingleHead =
        "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
        "<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"><rtp:parameter bitrate=\"11000\"/></rtp:payload-type>"
        "<rtp:payload-type id=\"97\" name=\"3x-opus\" clockrate=\"8000\"><rtp:parameter bitrate=\"11000\"/></rtp:payload-type>";
    // Telephone-event has no bitrate, so its element closes at once, and the transport element
    // follows the description inside the content.
    const std::string jingleTail =
        "<rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/>"
        "</rtp:description><p:transport xmlns:p=\"urn:test:p2p\"/></jin:content>";
    const std::string legacyHead =
        "<description xmlns=\"urn:test:phone\">"
        "<payload-type id=\"96\" name=\"opus\" clockrate=\"8000\" bitrate=\"11000\"/>"
        "<payload-type id=\"97\" name=\"3x-opus\" clockrate=\"8000\" bitrate=\"11000\"/>";
    const std::string legacyTail = "<payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/></description>";
    struct Case {
        bool transcode;
        int64_t type;
        std::string expected;
    };
    // With transcoding, one PCMU entry marked as 3x-opus takes the place of PCMU and PCMA. Form 7
    // is unknown and gives an empty text, which is still a value and not a missing one.
    const Case cases[] = {
        {false, 0,
         jingleHead +
             "<rtp:payload-type id=\"0\" name=\"PCMU\" clockrate=\"8000\"><rtp:parameter bitrate=\"64000\"/></rtp:payload-type>"
             "<rtp:payload-type id=\"8\" name=\"PCMA\" clockrate=\"8000\"><rtp:parameter bitrate=\"64000\"/></rtp:payload-type>" +
             jingleTail},
        {true, 0,
         jingleHead +
             "<rtp:payload-type id=\"0\" name=\"PCMU\" clockrate=\"8000\" original=\"3x-opus\"><rtp:parameter bitrate=\"64000\"/>"
             "</rtp:payload-type>" +
             jingleTail},
        {false, 1,
         legacyHead +
             "<payload-type id=\"0\" name=\"PCMU\" clockrate=\"8000\" bitrate=\"64000\"/>"
             "<payload-type id=\"8\" name=\"PCMA\" clockrate=\"8000\" bitrate=\"64000\"/>" +
             legacyTail},
        {true, 1, legacyHead + "<payload-type id=\"0\" name=\"PCMU\" clockrate=\"8000\" bitrate=\"64000\" original=\"3x-opus\"/>" + legacyTail},
        {false, 7, ""},
    };
    for (const Case& c : cases) {
        RTPCallSessionSdp sdp(c.transcode, c.type, namespaces());
        EXPECT_EQ(sdp.getLocalSdpOn(false), c.expected) << c.transcode << " " << c.type;
        // The second call uses the cached list again; the cellular filter drops only rates above
        // 8000.
        EXPECT_EQ(sdp.getLocalSdpOn(true), c.expected) << "cellular changes nothing at 8000 Hz";
        EXPECT_EQ(sdp.negotiatedCodec(), nullptr) << "the offering side negotiates nothing yet";
    }
    // The substitute codec travels as PCMU but is 3x-opus underneath, and leads the codec type.
    RTPCallSessionSdp transcoding(true, 0, namespaces());
    // Index 2 is the place after opus and 3x-opus. The reference points into the list cached in
    // the object, which stays alive to the end of the test.
    const auto& substitute = transcoding.localCodecs(false)[2];
    EXPECT_EQ(substitute->name, "3x-opus");
    EXPECT_EQ(substitute->payloadType, 0);
    EXPECT_EQ(substitute->codecType, 0);
    // Opus has 110 and each redundant copy adds one in the expected values, so two copies give
    // 112.
    EXPECT_EQ(substitute->priority, 112);
}

TEST(RTPCallSessionSdp, TheAnsweringSideTakesTheBestOfferedCodecAndItsDigits) {
    // PCMU stands after opus, so only the sort by priority can bring it to the front.
    const auto offer = jingleDescription(
        "<payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"/>"
        "<payload-type id=\"0\" name=\"PCMU\" clockrate=\"8000\"/>"
        "<payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/>");
    ASSERT_TRUE(offer);
    struct Case {
        bool transcode;
        std::string answer;
        std::string codec;
    };
    // With transcoding, PCMU becomes 3x-opus at 112 and beats opus at 110. Without it PCMU has 5,
    // so opus is answered. The digits keep the offer's id 101 in both rows.
    const Case cases[] = {
        {true,
         "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
         "<rtp:payload-type id=\"0\" name=\"PCMU\" clockrate=\"8000\" original=\"3x-opus\"><rtp:parameter bitrate=\"64000\"/>"
         "</rtp:payload-type><rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/></rtp:description>"
         "<p:transport xmlns:p=\"urn:test:p2p\"/></jin:content>",
         "3x-opus"},
        {false,
         "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
         "<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"><rtp:parameter bitrate=\"11000\"/></rtp:payload-type>"
         "<rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/></rtp:description>"
         "<p:transport xmlns:p=\"urn:test:p2p\"/></jin:content>",
         "opus"},
    };
    for (const Case& c : cases) {
        auto sdp = RTPCallSessionSdp::initWithRemoteSdp(*offer, c.transcode, 0, namespaces());
        ASSERT_TRUE(sdp) << c.transcode;
        EXPECT_EQ(sdp->getLocalSdpOn(false), c.answer) << c.transcode;
        // Set by the getLocalSdpOn call above, which does the negotiating on the answering side;
        // before it this would be null.
        ASSERT_TRUE(sdp->negotiatedCodec());
        EXPECT_EQ(sdp->negotiatedCodec()->name, c.codec);
        ASSERT_TRUE(sdp->dtmfCodec());
        EXPECT_EQ(sdp->dtmfCodec()->payloadType, 101);
    }
}

TEST(RTPCallSessionSdp, AnOfferOfNothingUsableMakesNoAnswer) {
    // No supported codec at all: no object. Only digits: an object, but no answer, since a
    // telephone-event codec carries no voice.
    EXPECT_EQ(RTPCallSessionSdp::initWithRemoteSdp(*jingleDescription("<payload-type id=\"8\" name=\"PCMA\" clockrate=\"16000\"/>"),
                                                   false, 0),
              nullptr);
    // Telephone-event parses as a supported codec, so the list is not empty and an object is made.
    auto digitsOnly = RTPCallSessionSdp::initWithRemoteSdp(
        *jingleDescription("<payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/>"), false, 0);
    ASSERT_TRUE(digitsOnly);
    EXPECT_EQ(digitsOnly->getLocalSdpOn(false), std::nullopt);
    // getLocalSdpOn returns before it stores anything when no voice codec is found.
    EXPECT_EQ(digitsOnly->negotiatedCodec(), nullptr);
}

TEST(RTPCallSessionSdp, ParsesEachPayloadTypeByItsRules) {
    struct Case {
        std::string element;
        bool transcode;
        std::optional<std::string> name;  // none: not supported
        int payloadType;
        int priority;
    };
    // Rows without a name expect null, and their last two numbers are not read. The id 352 is 256
    // + 96, so its low 8 bits give 96, which is accepted where 95 is not. In x-opus names the
    // number counts all copies: 2x-opus has one redundant copy and priority 111, while 1x-opus has
    // none and is refused.
    const Case cases[] = {
        {"id=\"96\" name=\"opus\" clockrate=\"8000\"", false, "opus", 96, 110},
        {"id=\"96\" name=\"opus\"", false, "opus", 96, 110},  // 8000 when absent
        {"id=\"95\" name=\"opus\" clockrate=\"8000\"", false, std::nullopt, 0, 0},
        {"id=\"96\" name=\"opus\" clockrate=\"16000\"", false, std::nullopt, 0, 0},
        {"id=\"352\" name=\"opus\" clockrate=\"8000\"", false, "opus", 96, 110},  // the low 8 bits
        {"id=\"0\" name=\"PCMU\" clockrate=\"8000\"", false, "PCMU", 0, 5},
        {"id=\"0\" name=\"PCMU\" clockrate=\"8000\"", true, "3x-opus", 0, 112},
        {"id=\"3\" name=\"PCMU\" clockrate=\"8000\"", false, std::nullopt, 0, 0},
        {"id=\"0\" name=\"PCMU\" clockrate=\"16000\"", true, std::nullopt, 0, 0},
        {"id=\"8\" name=\"PCMA\" clockrate=\"8000\"", false, "PCMA", 8, 5},
        {"id=\"8\" name=\"PCMA\" clockrate=\"16000\"", false, std::nullopt, 0, 0},
        {"id=\"101\" name=\"telephone-event\" clockrate=\"16000\"", false, "telephone-event", 101, -1},
        {"id=\"90\" name=\"telephone-event\" clockrate=\"8000\"", false, std::nullopt, 0, 0},
        {"id=\"98\" name=\"2x-opus\" clockrate=\"8000\"", false, "2x-opus", 98, 111},
        {"id=\"97\" name=\"3x-opus\" clockrate=\"8000\"", false, "3x-opus", 97, 112},
        {"id=\"97\" name=\"1x-opus\" clockrate=\"8000\"", false, std::nullopt, 0, 0},
        {"id=\"97\" name=\"x-opus\" clockrate=\"8000\"", false, std::nullopt, 0, 0},
        {"id=\"97\" name=\"3x-opus\" clockrate=\"8000\"", false, "3x-opus", 97, 112},
        {"id=\"9\" name=\"G722\" clockrate=\"8000\"", false, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        RTPCallSessionSdp sdp(c.transcode, 0);
        const auto element = parseElement("<payload-type " + c.element + "/>");
        ASSERT_TRUE(element) << c.element;
        const auto codec = sdp.parseCodec(*element);
        if (!c.name) {
            EXPECT_EQ(codec, nullptr) << c.element;
            continue;
        }
        ASSERT_TRUE(codec) << c.element;
        EXPECT_EQ(codec->name, *c.name) << c.element;
        EXPECT_EQ(codec->payloadType, c.payloadType) << c.element;
        EXPECT_EQ(codec->priority, c.priority) << c.element;
    }
}

TEST(RTPCallSessionSdp, TakesTheFirstVoiceAndDigitCodecsOfAnAnswerInAnyOrder) {
    struct Case {
        std::string answer;
        bool negotiated;
        std::string codec;
        bool digits;
    };
    // Elements without a clockrate count as 8000, which PCMU needs to be taken. In the third row
    // G722 is skipped and PCMU wins over PCMA by standing first. The last row stores a digits
    // codec but reports false, since no voice codec was found.
    const Case cases[] = {
        {"<payload-type id=\"101\" name=\"telephone-event\"/><payload-type id=\"96\" name=\"opus\"/>", true, "opus", true},
        {"<payload-type id=\"8\" name=\"PCMA\" clockrate=\"8000\"/>", true, "PCMA", false},
        {"<payload-type id=\"9\" name=\"G722\"/><payload-type id=\"0\" name=\"PCMU\"/><payload-type id=\"8\" name=\"PCMA\"/>", true, "PCMU",
         false},
        {"<payload-type id=\"101\" name=\"telephone-event\"/>", false, "", true},
    };
    for (const Case& c : cases) {
        // Needed per row: setSdpAnswer never replaces a codec it already holds.
        RTPCallSessionSdp sdp(false, 0);
        EXPECT_EQ(sdp.setSdpAnswer(*jingleDescription(c.answer)), c.negotiated) << c.answer;
        EXPECT_EQ(sdp.negotiatedCodec() ? sdp.negotiatedCodec()->name : "", c.codec) << c.answer;
        EXPECT_EQ(sdp.dtmfCodec() != nullptr, c.digits) << c.answer;
    }
    // The relay's own answer: "PCMU" is the substitute once the relay says it transcodes.
    RTPCallSessionSdp relayed(false, 0);
    ASSERT_TRUE(relayed.setNegotiatedCodecs(*jingleDescription("<payload-type id=\"0\" name=\"PCMU\"/>"), true));
    EXPECT_EQ(relayed.negotiatedCodec()->name, "3x-opus");
    EXPECT_TRUE(relayed.useRelayTranscode());
}

}  // namespace
}  // namespace qv
