/*
 * Drives the consent handler through a test stream: stanzas are fed in, the hooks write to plain
 * fixture members, and the sent IQ and its outcomes are compared as text.
 */
#include "session/GDPRStanzaHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class GDPRStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        // `std::exchange` returns the old value while it sets the flag, so this gives true once
        // per fixture and false from then on.
        GDPRStanzaHandler::Links links{
            [this] { return !std::exchange(seen, true); },
            [this] { return normalMode; },
            [this](bool requested) { screenRequested = requested; },
            [this] { ++consentRequests; },
        };
        handler = QVRNStanzaHandler::initWithStream<GDPRStanzaHandler>(under.stream, ServiceNamespaces{}, links);
    }

    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    bool seen = false;
    bool normalMode = false;
    // Empty until the hook runs, which tells a missing call from a call with false.
    std::optional<bool> screenRequested;
    int consentRequests = 0;
    std::shared_ptr<GDPRStanzaHandler> handler;
};

TEST_F(GDPRStanzaHandlerTest, OnlyTheFirstRequestOfTheProcessCountsAndWaitsForTheEndOfSignUp) {
    under.feed("<gdpr-notification/>");
    EXPECT_EQ(screenRequested, true);
    EXPECT_EQ(consentRequests, 0);
    // The flag is already spent, so the change of mode has no effect: the second stanza is dropped
    // before either hook is reached.
    normalMode = true;
    under.feed("<gdpr-notification/>");
    EXPECT_EQ(screenRequested, true);
    EXPECT_EQ(consentRequests, 0);
}

TEST_F(GDPRStanzaHandlerTest, InTheNormalModeTheConsentRequestIsQueuedAtOnce) {
    normalMode = true;
    under.feed("<gdpr-notification/>");
    EXPECT_EQ(screenRequested, false);
    EXPECT_EQ(consentRequests, 1);
}

TEST_F(GDPRStanzaHandlerTest, SendsTheConsentAndReportsTheOutcome) {
    std::vector<std::string> outcomes;
    auto send = [&] {
        handler->sendConsent([&](bool success, const std::optional<std::string>& text) {
            outcomes.push_back((success ? "ok" : "failed") + (text ? " [" + *text + "]" : std::string()));
        });
    };
    send();
    EXPECT_EQ(under.lastSent(), "<iq from=\"me@svc.test\" type=\"set\" id=\"0\"><gdpr-set "
                                "xmlns=\"https://www.vormelian.com/sips-p\">true</gdpr-set></iq>");
    under.answer("result", "");
    send();
    under.answer("error", "<error type=\"auth\"/>");
    send();
    // The third request is never answered. The wait lets it time out, and the completion then gets
    // no text, unlike the "[]" of the error reply above.
    rt.advanceBy(150s);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "failed []", "failed"}));
}

}  // namespace
}  // namespace qv
