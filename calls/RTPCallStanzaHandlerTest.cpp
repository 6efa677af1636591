/*
 * Drives the call signalling handler through a rig: requests are fed in as XML text, service
 * replies are scripted, and results are read from call states, posted notifications and the last
 * IQ sent. The string builders below make the requests, and each scenario builds its own CallRig
 * so that no call, clock or count carries over. Much of the work runs later on the rig's loop, so
 * a step that depends on it needs settle() first; checks made without it show what happens
 * synchronously. The scenarios go from outbound calls, keys and redirects through inbound
 * admission and sender checks to stream pauses and reconnects after failed sends.
 */
#include "calls/RTPCallStanzaHandler.h"

#include <gtest/gtest.h>

#include "calls/RTPCallSessionSdp.h"
#include "calls/testing/CallRig.h"
#include "media/ice/testing/UdpPeer.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "media/rtp/RTPUpStream.h"
#include "session/testing/ParseElement.h"
#include "platform/Crypto.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::CallRig;
using testing::FakeEndpoint;

// One voice codec plus touch tones. The voice entry is what makes the offer answerable: a later
// scenario shows that telephone-event alone is declined.
const std::string kOffer =
    "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
    "<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"/>"
    "<rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/>"
    "</rtp:description></jin:content>";

// `extra` is pasted into the opening tag as it is, so it must start with a space, as in "
// server-media=\"true\"". The initiator is fixed, so a request sent from another account carries a
// name that does not match its sender.
std::string initiate(const std::string& sid, const std::string& extra = {}) {
    return "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-initiate\" sid=\"" + sid +
           "\" initiator=\"+15551230000@svc.test\"" + extra + ">" + kOffer + "</jin:jingle>";
}

// Builds the requests that follow an initiate. They name the call by `sid` alone and carry no
// initiator, so the handler has to judge the sender against the call it already knows.
std::string request(const std::string& action, const std::string& sid, const std::string& inside = {}) {
    return "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"" + action + "\" sid=\"" + sid + "\">" + inside + "</jin:jingle>";
}

// The relay's reply to a call's relay query, with or without SRTP keys.
std::string relayReply(bool keys) {
    // The reply is plain key=value lines inside the query element, one per line; each entry must
    // keep its line break or the next one would run into it.
    std::string lines = "username=me\npassword=pw\nrelay.ip=127.0.0.1\nrelay.udp_port=9\n";
    // Thirty bytes become forty base64 characters without padding. Leaving the line out
    // altogether, rather than empty, is how a reply without keys is made.
    if (keys) lines += "srtp.master_keys=" + platform::Crypto::base64Encode(Bytes(30, 0x42)) + "\n";
    return "<query xmlns=\"https://www.vormelian.com/app/relay\">" + lines + "</query>";
}

// Runs what is queued or due within ten milliseconds of rig time. This moves the clock, so
// scenarios that count exact seconds leave it out while they measure.
void settle(CallRig& rig) { rig.rt.advanceBy(10ms); }

TEST(RTPCallStanzaHandler, AnOutboundCallIsInitiatedAcknowledgedAndEstablished) {
    CallRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    // Creating the call only starts the reachability step; the initiate goes out once the loop has
    // run. That gap is what lets the remote name set below still get into the request.
    EXPECT_EQ(call->state(), RTPCallState::outboundReachability);
    EXPECT_EQ(rig.posted, std::vector<std::string>{"rtp.call.outgoing"});
    call->setRemoteName("Ann & Co");
    settle(rig);

    EXPECT_EQ(call->state(), RTPCallState::initiateSent);
    EXPECT_EQ(rig.lastIqAttribute("to"), "+15551234567@svc.test");
    RTPCallSessionSdp offer(true, 0, rig.engine->namespaces());
    // The offer is rebuilt separately and compared as a whole string, so attribute order counts
    // too. The ampersand in the name must arrive escaped, and the guid is still the one the call
    // made for itself.
    EXPECT_EQ(rig.lastBody(), "<jin:jingle action=\"session-initiate\" sid=\"" + call->callID() +
                                  "\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\" remote-name=\"Ann &amp; Co\" guid=\"" +
                                  call->guid() + "\">" + *offer.getLocalSdpOn(false) + "</jin:jingle>");
    EXPECT_EQ(call->callID().size(), 10U);

    // The guid in the service's result replaces the call's own, and the same result moves the call
    // on to looking for local candidates.
    rig.under.answer("result", "<guid>G-1</guid>");
    settle(rig);
    EXPECT_EQ(call->guid(), "G-1");
    EXPECT_EQ(call->state(), RTPCallState::initiateAcknowledged);
    EXPECT_TRUE(call->startedDiscoverCandidates());

    // The accept names a different codec from a plain opus one, so the negotiated codec checked
    // below can only come from this answer. The touch tone entry beside it must not be picked as
    // the voice codec.
    rig.request(request("session-accept", call->callID(),
                        "<jin:content><rtp:description xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
                        "<rtp:payload-type id=\"97\" name=\"3x-opus\"/><rtp:payload-type id=\"101\" name=\"telephone-event\"/>"
                        "</rtp:description></jin:content>"));
    EXPECT_EQ(call->state(), RTPCallState::established);
    EXPECT_EQ(call->negotiatedCodec()->name, "3x-opus");
    EXPECT_EQ(rig.posted, (std::vector<std::string>{"rtp.call.outgoing", "rtp.call.generated", "rtp.call.established"}));
    EXPECT_GT(call->callStartTime(), 0);
}

// Covers a race: the other side's candidates may arrive while the agent still waits for its own
// relay. Dropping them then would lose them, as nothing here sends them twice.
TEST(RTPCallStanzaHandler, CandidatesThatComeBeforeTheAgentHasOneOfItsOwnAreKept) {
    CallRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    settle(rig);
    rig.under.answer("result", "<guid>G-1</guid>");
    settle(rig);
    rig.request(request("session-accept", call->callID(),
                        "<jin:content><rtp:description xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
                        "<rtp:payload-type id=\"96\" name=\"opus\"/></rtp:description></jin:content>"));
    ASSERT_EQ(call->state(), RTPCallState::established);
    // The relay is still being asked for: the agent exists but has no candidate yet.
    auto ice = call->ice();
    ASSERT_TRUE(ice);
    // Guards the scenario itself: with a local candidate already present, the check at the end
    // would pass without touching the early case.
    ASSERT_EQ(ice->localCandidatesCount(), 0U);

    rig.request(request("transport-info", call->callID(),
                        "<jin:content name=\"audio\"><p:transport xmlns:p=\"urn:test:p2p\">"
                        "<p:candidate address=\"127.0.0.1\" port=\"5000\" username=\"peer\" password=\"pw\" "
                        "preference=\"0.51\" protocol=\"udp\" generation=\"0\" network=\"lo\" type=\"relay\"/>"
                        "</p:transport></jin:content>"));
    settle(rig);
    // Remote candidates are looked up by the username they came with, so "peer" here must match
    // the attribute in the request above.
    auto kept = ice->icePortRemoteCandidateFor("peer");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->port(), 5000);
}

// Established and audible are separate steps: the accept establishes the call, but voice also
// needs the keys from the relay reply, and the two may come in either order.
TEST(RTPCallStanzaHandler, VoiceWaitsForTheCallsKeysAndStartsProtectedOnceTheyCome) {
    CallRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    settle(rig);
    rig.under.answer("result", "");
    settle(rig);
    // The service accepts before the relay query was answered: no voice, and none unprotected.
    rig.request(request("session-accept", call->callID(),
                        "<jin:content><rtp:description xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\"><rtp:payload-type id=\"96\" name=\"opus\"/>"
                        "</rtp:description></jin:content>"));
    settle(rig);
    ASSERT_EQ(call->state(), RTPCallState::established);
    EXPECT_FALSE(rig.voice->voiceActive());
    // The relay query is picked out by its text, since the initiate was a request of its own and
    // has been answered already. Only now do the keys exist, so voice may start.
    ASSERT_TRUE(rig.answerTo("<query", "result", relayReply(true)));
    settle(rig);
    EXPECT_TRUE(rig.voice->voiceActive());
    EXPECT_TRUE(call->encrypted());
    call->end();
    settle(rig);
    EXPECT_FALSE(rig.voice->voiceActive());
}

// Keys that cannot be used, and no keys at all: the call ends with the failure notice instead
// of running unprotected.
TEST(RTPCallStanzaHandler, KeysThatCannotBeUsedEndTheCallInsteadOfRunningItUnprotected) {
    struct Case { const char* keysLine; const char* failure; };
    // The first line has a character outside the base64 alphabet, so decoding fails; the second
    // leaves the keys out of the reply. Each must give its own failure text, so the two cannot be
    // mixed up.
    const Case cases[] = {{"srtp.master_keys=not*base64\n", RTPCall::kBadKeysFailure}, {"", RTPCall::kMissingKeysFailure}};
    for (const Case& c : cases) {
        CallRig rig;
        std::string failure;
        // The notification carries the failure text as its object. It is captured here because the
        // rig's list keeps only names.
        auto observer = rig.rt.center.addObserver(RTPCall::kAudioFailedNotification, nullptr, [&](const platform::Notification& note) {
            if (auto text = note.objectAs<std::string>()) failure = *text;
        });
        auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
        settle(rig);
        rig.under.answer("result", "");
        settle(rig);
        // The relay answers before the accept this time, the reverse of the previous scenario, so
        // the bad or missing keys are already known when the call is established.
        ASSERT_TRUE(rig.answerTo("<query", "result",
                                 std::string("<query xmlns=\"https://www.vormelian.com/app/relay\">username=me\nrelay.ip=127.0.0.1\n") +
                                     c.keysLine + "</query>"));
        settle(rig);
        rig.request(request("session-accept", call->callID(),
                            "<jin:content><rtp:description xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\"><rtp:payload-type id=\"96\" name=\"opus\"/>"
                            "</rtp:description></jin:content>"));
        settle(rig);
        EXPECT_FALSE(rig.voice->voiceActive()) << c.failure;
        EXPECT_FALSE(call->encrypted()) << c.failure;
        EXPECT_EQ(call->state(), RTPCallState::terminated) << c.failure;
        // The failure notice must be the last one posted; a notice following it would break this
        // check.
        EXPECT_EQ(rig.posted.back(), "rtp.call.audio.failed") << c.failure;
        EXPECT_EQ(failure, c.failure);
    }
}

TEST(RTPCallStanzaHandler, ACallWithoutASessionInterfaceEndsWhileItIsMade) {
    CallRig rig;
    // Must be cleared before the call is created, because the failure happens inside the creation
    // itself: there is no settle() before the checks.
    rig.sessionIface.reset();
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    // The caller still gets a call object, though an ended one, and observers see a full sequence:
    // the call is announced before its end is told.
    EXPECT_EQ(rig.posted, (std::vector<std::string>{"rtp.call.outgoing", "rtp.call.generated", "rtp.call.terminated"}));
    EXPECT_EQ(call->state(), RTPCallState::terminated) << "a destroyed call stays destroyed";
}

// The number is cut at the first dialling mark: "+15551234567,1;2" gives the address part
// "+15551234567" and the digits ",1;2". The leading comma stays with the digits.
TEST(RTPCallStanzaHandler, ANumberWithADialSuffixIsCalledWithoutItAndTheSuffixWaitsAsDigits) {
    CallRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567,1;2"));
    settle(rig);
    EXPECT_EQ(call->remoteJid().raw(), "+15551234567@svc.test");
    EXPECT_EQ(call->fromString(), "+15551234567");
    EXPECT_EQ(call->pendingDtmf(), ",1;2");
}

TEST(RTPCallStanzaHandler, RedirectsAreFollowedUpToTheirLimit) {
    struct Case {
        std::string error;
        bool followed;
    };
    // The target may come with or without the "xmpp:" prefix. An empty target, a missing one, and
    // a usable one under a code that is no redirect all end the call.
    const Case cases[] = {
        {"<error code=\"302\"><redirect>xmpp:+15559990000@svc.test</redirect></error>", true},
        {"<error code=\"301\"><redirect>+15559990000@svc.test</redirect></error>", true},
        {"<error code=\"302\"><redirect>xmpp:</redirect></error>", false},
        {"<error code=\"302\"/>", false},
        {"<error code=\"404\"><redirect>xmpp:+15559990000@svc.test</redirect></error>", false},
    };
    for (const Case& c : cases) {
        CallRig rig;
        auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
        settle(rig);
        // Counted before the error is answered, so that the check below proves exactly one new
        // initiate was sent for the redirect.
        const std::size_t sent = rig.under.sentCount();
        rig.under.answer("error", c.error);
        settle(rig);
        if (!c.followed) {
            EXPECT_EQ(call->state(), RTPCallState::terminated) << c.error;
            continue;
        }
        EXPECT_EQ(rig.under.sentCount(), sent + 1) << c.error;
        EXPECT_EQ(rig.lastIqAttribute("to"), "+15559990000@svc.test");
        // The redirected initiate keeps the call id, so it is the same call at a new address and
        // not a second one.
        EXPECT_NE(rig.lastBody().find("sid=\"" + call->callID() + "\""), std::string::npos);
        EXPECT_EQ(call->state(), RTPCallState::initiateSent);
    }
    // A service that keeps redirecting is not followed for ever.
    CallRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    settle(rig);
    int redirects = 0;
    // The bound of 50 only keeps the scenario from looping for ever if the limit stopped working;
    // a working limit ends the loop by the call's state.
    while (call->state() == RTPCallState::initiateSent && redirects < 50) {
        // The last digit changes each round, so the targets differ. The limit therefore has to
        // count redirects, not spot a repeated address.
        rig.under.answer("error", "<error code=\"303\"><redirect>+1555999000" + std::to_string(redirects % 10) + "@svc.test</redirect></error>");
        settle(rig);
        ++redirects;
    }
    // With a limit of 5, answers one to five each lead to a new initiate and the sixth ends the
    // call. The counter goes up after that one too, hence 6.
    EXPECT_EQ(redirects, RTPCallStanzaHandler::kMaxRedirects + 1);
    EXPECT_EQ(call->state(), RTPCallState::terminated);
}

TEST(RTPCallStanzaHandler, IncomingInitiatesRingOnceEachAndMakeTheAppBusyOnceOneIsEstablished) {
    CallRig rig;
    rig.request(initiate("A"));
    rig.request(initiate("B"));
    EXPECT_EQ(rig.handler->allCalls().size(), 2U);
    EXPECT_EQ(rig.posted, (std::vector<std::string>{"rtp.call.incoming", "rtp.call.incoming"}));

    // The same initiate again is the same call: no second call, no second ring.
    rig.request(initiate("A"));
    EXPECT_EQ(rig.handler->allCalls().size(), 2U);
    EXPECT_EQ(rig.posted.size(), 2U);

    // allCalls() promises no order, so the call is chosen by id. Looking at front and back is
    // enough only because exactly two calls exist here.
    auto callA = rig.handler->allCalls().front()->callID() == "A" ? rig.handler->allCalls().front() : rig.handler->allCalls().back();
    settle(rig);
    callA->answer();
    settle(rig);
    ASSERT_EQ(callA->state(), RTPCallState::established);
    EXPECT_EQ(rig.lastIqAttribute("to"), "+15551230000@svc.test");
    EXPECT_NE(rig.lastBody().find("action=\"session-accept\""), std::string::npos);

    const std::size_t sent = rig.under.sentCount();
    // The check for a known id must come before the busy check. In the other order this repeat
    // would be answered busy, telling the caller of a live call that it was refused.
    rig.request(initiate("A"));  // known id while established: nothing at all
    EXPECT_EQ(rig.under.sentCount(), sent);
    // The busy answer has an empty sid and creates no call, so the count stays at two.
    rig.request(initiate("C"));  // a new one: busy
    EXPECT_EQ(rig.handler->allCalls().size(), 2U);
    EXPECT_EQ(rig.lastBody(),
              "<jin:jingle action=\"session-terminate\" sid=\"\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"
              "<reason>Busy Now</reason></jin:jingle>");
}

TEST(RTPCallStanzaHandler, OnlyTheServiceAndTheCallsPartyActOnACall) {
    CallRig rig;
    rig.request(initiate("A"));
    auto call = rig.handler->allCalls().front();
    settle(rig);
    // An initiate in another party's name from someone else rings nothing.
    rig.request(initiate("B"), "+15550000666@svc.test/res");
    EXPECT_EQ(rig.handler->allCalls().size(), 1U);

    rig.request(request("session-terminate", "A"), "+15550000666@svc.test");
    EXPECT_EQ(call->state(), RTPCallState::incoming) << "a stranger cannot end the call";
    // The sender has a resource, "/phone", that the initiator did not have. It is still accepted
    // because only the bare addresses are compared.
    rig.request(request("session-terminate", "A"), "+15551230000@svc.test/phone");
    EXPECT_EQ(call->state(), RTPCallState::terminated);

    rig.request(initiate("C"));
    auto second = rig.handler->allCalls().front();
    rig.request(request("session-reject", "C"), "svc.test");  // the service itself
    EXPECT_EQ(second->state(), RTPCallState::terminated);
}

TEST(RTPCallStanzaHandler, WhatOnlyTheServiceSendsIsTakenFromTheServiceAlone) {
    // The service forwards any call request between accounts in the sender's name: a caller
    // must not answer its own call on the callee's phone, nor choose its relay and keys.
    const std::string caller = "+15551230000@svc.test/phone";
    struct Case {
        std::string action;
        // An empty value means an IQ that names no sender, which counts as the service itself,
        // just as its own address does.
        std::optional<std::string> from;
        bool taken;
    };
    const Case cases[] = {
        {"session-auto-answered", caller, false},
        {"session-auto-answered", "+15551230000@svc.test", false},
        {"session-auto-answered", "+15550000666@svc.test", false},
        {"session-auto-answered", std::nullopt, true},
        {"session-auto-answered", "svc.test", true},
        {"session-media-start", caller, false},
        {"session-media-start", "+15551230000@svc.test", false},
        {"session-media-start", std::nullopt, true},
        {"session-media-start", "svc.test", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + " from " + c.from.value_or("(none)"));
        CallRig rig;
        // The call must use server media, since a media-start is refused for other calls whoever
        // sends it, and the sender check would then not be what is tested.
        rig.request(initiate("A", " server-media=\"true\""));
        ASSERT_EQ(rig.handler->allCalls().size(), 1U);
        auto call = rig.handler->allCalls().front();
        settle(rig);
        if (c.action == "session-auto-answered") {
            // An auto-answer carries its own offer, so the refused cases fail because of their
            // sender and not for want of a codec.
            rig.request(request(c.action, "A", "<will-transcode>0</will-transcode>" + kOffer), c.from);
            settle(rig);
            EXPECT_EQ(call->state() == RTPCallState::established, c.taken);
        } else {
            rig.request(request(c.action, "A", "<route has=\"false\" generation=\"3\"/>"), c.from);
            settle(rig);
            // Comparing each result with `taken` checks both directions in one place: a taken
            // request sets generation 3, clears the server media flag and brings a relay
            // configuration, and a refused one must change none of these.
            EXPECT_EQ(call->localCandidateStartGeneration() == 3, c.taken);
            EXPECT_EQ(call->serverMedia(), !c.taken);
            EXPECT_EQ(call->relayConfig() != nullptr, c.taken);
        }
        if (!c.taken) {
            // A refused request must leave the call ringing as before, with no voice and no
            // established notice, so the user can still answer it.
            EXPECT_TRUE(call->isIncoming()) << call->state();
            EXPECT_FALSE(rig.voice->voiceActive());
            EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "rtp.call.established"), 0);
        }
    }
}

TEST(RTPCallStanzaHandler, AnInitiateWithoutAnIdIsRefusedAndRingsNothing) {
    // The sid is empty because the request gave none to repeat. The reply goes to the initiator
    // named in the request.
    const std::string refusal =
        "<jin:jingle action=\"session-terminate\" sid=\"\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"
        "<reason>Unknown session</reason></jin:jingle>";
    // An absent id, an empty one and the legacy form without one are treated alike; the legacy
    // request gets its refusal in the Jingle form as well.
    for (const std::string& body : {
             "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-initiate\" initiator=\"+15551230000@svc.test\">" +
                 kOffer + "</jin:jingle>",
             initiate(""),
             std::string("<ses:session xmlns:ses=\"urn:test:session\" type=\"initiate\" initiator=\"+15551230000@svc.test\">"
                         "<description xmlns=\"urn:test:phone\"><payload-type id=\"0\" name=\"PCMU\"/></description>"
                         "</ses:session>"),
         }) {
        SCOPED_TRACE(body);
        CallRig rig;
        rig.request(body);
        settle(rig);
        EXPECT_TRUE(rig.posted.empty());
        EXPECT_EQ(rig.librarian.count(), 0U);
        EXPECT_EQ(rig.lastBody(), refusal);
        EXPECT_EQ(rig.lastIqAttribute("to"), "+15551230000@svc.test");
    }
}

// An offer naming no voice codec the app has is declined at once, as the user's decline is sent:
// nothing rings, and nothing is told of a call that never was (not even its end). An initiate
// without any offer is refused with its reason, as quietly.
TEST(RTPCallStanzaHandler, AnOfferTheAppCannotAnswerIsDeclinedBeforeItRings) {
    // A decline for codecs repeats the call's sid and gives no reason, unlike the refusal of an
    // initiate without any offer, which has "No Codec Offered" in it.
    const std::string jingleDecline =
        "<jin:jingle action=\"session-terminate\" sid=\"A\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\"></jin:jingle>";
    auto jingle = [](const std::string& payloadTypes) {
        return "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-initiate\" sid=\"A\" "
               "initiator=\"+15551230000@svc.test\"><jin:content name=\"audio\"><rtp:description media=\"audio\" "
               "xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">" +
               payloadTypes + "</rtp:description></jin:content></jin:jingle>";
    };
    struct Case { const char* name; std::string request; std::string answer; };
    // A familiar name is not enough. PCMA's standard payload type is 8, not 9, and PCMU runs at
    // 8000, not 48000, so those entries must not match. The legacy request is declined in its own
    // form, as a reject with the same id.
    const Case cases[] = {
        {"a codec the app lacks", jingle("<rtp:payload-type id=\"18\" name=\"G729\" clockrate=\"8000\"/>"), jingleDecline},
        {"touch tones alone", jingle("<rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/>"),
         jingleDecline},
        {"known codecs at values the app lacks",
         jingle("<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"16000\"/><rtp:payload-type id=\"9\" name=\"PCMA\"/>"
                "<rtp:payload-type id=\"0\" name=\"PCMU\" clockrate=\"48000\"/>"),
         jingleDecline},
        {"no payload types", jingle(""), jingleDecline},
        {"the legacy form",
         "<ses:session xmlns:ses=\"urn:test:session\" type=\"initiate\" id=\"A\" initiator=\"+15551230000@svc.test\">"
         "<description xmlns=\"urn:test:phone\"><payload-type id=\"9\" name=\"G722\"/></description></ses:session>",
         "<ses:session initiator=\"\" id=\"A\" type=\"reject\" xmlns:ses=\"urn:test:session\"></ses:session>"},
        {"no offer at all",
         "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-initiate\" sid=\"A\" initiator=\"+15551230000@svc.test\"/>",
         "<jin:jingle action=\"session-terminate\" sid=\"A\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"
         "<reason>No Codec Offered</reason></jin:jingle>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallRig rig;
        rig.request(c.request);
        settle(rig);
        EXPECT_TRUE(rig.posted.empty()) << ::testing::PrintToString(rig.posted);
        EXPECT_TRUE(rig.handler->allCalls().empty());
        EXPECT_EQ(rig.lastBody(), c.answer);
        EXPECT_EQ(rig.lastIqAttribute("to"), "+15551230000@svc.test");
        // The same caller's next call, with an offer the app can answer, rings.
        rig.request(initiate("B"));
        settle(rig);
        EXPECT_EQ(rig.posted, std::vector<std::string>{"rtp.call.incoming"});
    }
}

TEST(RTPCallStanzaHandler, InitiatesAreBoundedPerSenderAndRingingCallsInAll) {
    const std::string busy =
        "<jin:jingle action=\"session-terminate\" sid=\"\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"
        "<reason>Busy Now</reason></jin:jingle>";
    // Gives a distinct address for each single digit; sender 1 is +15551230001.
    auto from = [](int sender) { return "+1555123000" + std::to_string(sender); };
    // Returns the call that now exists under `sid`, or null when the initiate made none. Nothing
    // is settled in here, so the clock stands still and admission is seen to be decided at once.
    auto ringFrom = [&](CallRig& rig, const std::string& sid, int sender) {
        rig.request("<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-initiate\" sid=\"" + sid +
                    "\" initiator=\"" + from(sender) + "@svc.test\">" + kOffer + "</jin:jingle>");
        for (const auto& call : rig.handler->allCalls()) {
            if (call->callID() == sid) return call;
        }
        return std::shared_ptr<RTPCall>();
    };
    {
        // One sender: a few calls a minute, each declined at once, then busy until the minute has passed.
        CallRig rig;
        for (int i = 0; i < RTPCallStanzaHandler::kMaxInitiatesPerSender; ++i) {
            auto call = ringFrom(rig, "A" + std::to_string(i), 1);
            ASSERT_TRUE(call) << i;
            // Ended at once so that only the limit per sender is tested. Left ringing, the fifth
            // call would already be refused by the limit of four ringing calls.
            call->end();
            rig.rt.advanceBy(1s);
        }
        // The five admitted initiates came at seconds 0 to 4, and it is now second 5, so a sixth
        // falls inside the window.
        EXPECT_FALSE(ringFrom(rig, "A-over", 1));
        EXPECT_EQ(rig.lastBody(), busy);
        EXPECT_EQ(rig.lastIqAttribute("to"), from(1) + "@svc.test");
        EXPECT_TRUE(ringFrom(rig, "B", 2)) << "another sender still rings";
        // Moves on by 60 - 5 - 1 = 54 seconds, to second 59, where the initiate of second 0 still
        // counts.
        rig.rt.advanceBy(RTPCallStanzaHandler::kInitiateWindow - std::chrono::seconds(RTPCallStanzaHandler::kMaxInitiatesPerSender) -
                         1s);
        EXPECT_FALSE(ringFrom(rig, "A-early", 1));
        rig.rt.advanceBy(1s);
        // At second 60 the first initiate has left the window and four remain. The refused ones at
        // seconds 5 and 59 must not have been counted, or the sender would still be over the
        // limit.
        EXPECT_TRUE(ringFrom(rig, "A-later", 1));
    }
    // Many senders: no more calls ring at once than are kept; one ending makes room.
    CallRig rig;
    std::vector<std::shared_ptr<RTPCall>> ringing;
    // Each call comes from a different sender, so the limit per sender stays out of play and only
    // the total of ringing calls can refuse the next one.
    for (int sender = 0; sender < static_cast<int>(RTPCallStanzaHandler::kMaxRingingCalls); ++sender) {
        ringing.push_back(ringFrom(rig, "R" + std::to_string(sender), sender));
        ASSERT_TRUE(ringing.back()) << sender;
    }
    settle(rig);
    const std::size_t threads = rig.librarian.count();
    EXPECT_FALSE(ringFrom(rig, "R-over", 8));
    EXPECT_EQ(rig.lastBody(), busy);
    EXPECT_EQ(rig.librarian.count(), threads) << "no call object, no thread, no agent";
    ringing.front()->end();
    // Works without settle(): an ended call stops counting as ringing at once. Sender 8 is on its
    // second initiate, well within its own limit.
    EXPECT_TRUE(ringFrom(rig, "R-room", 8));
}

TEST(RTPCallStanzaHandler, MediaStartIsForServerMediaCallsOnly) {
    CallRig rig;
    // What the handler answers a request with: none (an error for the IQ layer) or a body.
    auto answer = [&](const std::string& body) {
        auto element = testing::parseElement(body);
        return rig.handler->handleIqWithStanza(element, "set", std::string(RTPCallNamespaces::kJingle), "jingle");
    };
    rig.request(initiate("A"));
    auto plain = rig.handler->allCalls().front();
    const auto refused = answer(request("session-media-start", "A", "<route has=\"false\" generation=\"3\"/>"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(refused));
    EXPECT_EQ(plain->localCandidateStartGeneration(), 0);

    rig.request(initiate("S", " server-media=\"true\""));
    std::shared_ptr<RTPCall> served;
    for (const auto& call : rig.handler->allCalls()) {
        if (call->callID() == "S") served = call;
    }
    ASSERT_TRUE(served && served->serverMedia());
    settle(rig);
    // For a server media call the relay is not asked for when it rings, unlike for a plain one;
    // media-start below is what brings the configuration.
    EXPECT_FALSE(served->relayConfig()) << "the route brings the media path";
    served->answer();
    settle(rig);
    EXPECT_EQ(served->state(), RTPCallState::established);
    EXPECT_FALSE(rig.voice->voiceActive()) << "no voice before the call's keys are known";
    // A media-start without a route is refused and must leave the call unchanged, since the
    // complete one that follows has to be accepted.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(answer(request("session-media-start", "S"))));  // no route
    const auto taken = answer(request("session-media-start", "S", "<route has=\"false\" generation=\"3\"/>"));
    EXPECT_TRUE(std::holds_alternative<std::string>(taken));
    // Taking the route turns the call into one with an ordinary relay path: the flag goes,
    // candidates are sent without delay and their generation starts at the number in the route.
    EXPECT_FALSE(served->serverMedia());
    EXPECT_TRUE(served->iceNoDelay());
    EXPECT_EQ(served->localCandidateStartGeneration(), 3);
    EXPECT_TRUE(served->relayConfig());
}

// With nothing established, a reconnect ends the ringing calls and tells of each. One established
// call keeps them all, even the one still ringing, while a full disconnect drops every call.
TEST(RTPCallStanzaHandler, AReconnectingStreamKeepsCallsOnlyWhileOneIsEstablished) {
    {
        CallRig rig;
        rig.request(initiate("A"));
        rig.request(initiate("B"));
        rig.handler->onStreamReconnected(*rig.under.stream);
        EXPECT_TRUE(rig.handler->allCalls().empty());
        EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "rtp.call.terminated"), 2);
    }
    CallRig rig;
    rig.request(initiate("A"));
    rig.request(initiate("B"));
    settle(rig);
    rig.handler->allCalls().front()->answer();
    settle(rig);
    rig.handler->onStreamReconnected(*rig.under.stream);
    EXPECT_EQ(rig.handler->allCalls().size(), 2U);
    rig.handler->onStreamDisconnected(*rig.under.stream);
    EXPECT_TRUE(rig.handler->allCalls().empty());
}

TEST(RTPCallStanzaHandler, EveryTwentiethFailedSendWhileEstablishedTriesAReconnect) {
    CallRig rig;
    rig.request(initiate("A"));
    auto call = rig.handler->allCalls().front();
    settle(rig);
    // Set directly, without answering, so the call counts as established but has no working media
    // path, and each send below fails.
    call->setState(RTPCallState::established);
    const auto before = *call->localAddress();
    // The session now runs on another interface. A reconnect takes over that address, so a change
    // of the call's local address shows whether one was tried.
    rig.sessionIface = LocalAddress(*SocketAddress::addressWithIp("127.0.0.2", 0), "lo");
    const uint8_t packet[12] = {0x80};
    for (int i = 1; i <= 19; ++i) EXPECT_FALSE(call->networkSendPacket(packet));
    settle(rig);
    EXPECT_TRUE(call->localAddress()->isEqualToAddress(before));
    EXPECT_EQ(call->sentPacketsFailedCount(), 19);
    // The twentieth failure in a row sets off the reconnect; nineteen leave the address as it was.
    EXPECT_FALSE(call->networkSendPacket(packet));
    settle(rig);
    EXPECT_EQ(call->localAddress()->ip(), "127.0.0.2");
}

// The audio thread's sends on the direct path count in the same run: refused ones (told by the
// send stream) towards the reconnect, and one that went ends the run.
TEST(RTPCallStanzaHandler, SendsOnTheDirectPathCountInTheSameRunOfFailures) {
    CallRig rig;
    rig.request(initiate("A"));
    auto call = rig.handler->allCalls().front();
    settle(rig);
    call->setState(RTPCallState::established);
    rig.sessionIface = LocalAddress(*SocketAddress::addressWithIp("127.0.0.2", 0), "lo");
    testing::ScriptedRandom random({1, 2, 3});
    // Needed only as the argument of upStreamSendFailed(); no voice is run through it.
    auto stream = RTPUpStream::create({testing::borrowed(rig.rt.loop), rig.rt.clock, random}, nullptr, *RTPAudioCodec::uLaw(), nullptr);
    ASSERT_TRUE(stream);
    const uint8_t packet[12] = {0x80};

    for (int i = 0; i < 10; ++i) call->networkSendPacket(packet);
    EXPECT_EQ(call->sentPacketsFailedCount(), 10);
    boost::asio::ip::udp::socket socket(rig.rt.loop.context(), boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    testing::UdpPeer peer(rig.rt.loop);
    // Until the path is published, sends fail and the run grows to 10. The path gets the raw
    // handle, so the socket above must stay open for as long as the path is in use.
    ASSERT_TRUE(call->directPath()->publish(socket.native_handle(), peer.address()));
    // One packet that really went out ends the run, so the ten earlier failures no longer count
    // towards the reconnect.
    EXPECT_EQ(call->directPath()->trySender().send(packet), DirectSendPath::Outcome::sent);
    EXPECT_EQ(call->sentPacketsFailedCount(), 0);

    const auto before = *call->localAddress();
    for (int i = 0; i < 5; ++i) call->networkSendPacket(packet);
    // Failures can be reported in bulk: 5 from the call plus 14 from the stream make 19, one short
    // of the reconnect.
    call->upStreamSendFailed(*stream, 14);
    settle(rig);
    EXPECT_EQ(call->sentPacketsFailedCount(), 19);
    EXPECT_TRUE(call->localAddress()->isEqualToAddress(before));
    // The twentieth failure comes from the stream, not from the call's own send, and still sets
    // off the reconnect, so both sources share one count.
    call->upStreamSendFailed(*stream, 1);
    settle(rig);
    EXPECT_EQ(call->localAddress()->ip(), "127.0.0.2");
    // Cleared before the socket goes out of scope. The call was created earlier and so outlives
    // the socket, and its path must not keep a closed handle.
    call->directPath()->clear();
}

}  // namespace
}  // namespace qv
