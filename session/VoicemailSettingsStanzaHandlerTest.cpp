/*
 * Checks the voicemail handler against a test stream and a clock that the tests move by hand. The
 * fixture records each greeting notification as a line of text, in the order posted, so a test
 * sends or feeds a stanza, advances the time and compares the list. Outgoing XML is compared as
 * whole strings. The timing tests step to either side of a deadline, which shows both that nothing
 * is reported early and that the report then comes.
 */
#include "session/VoicemailSettingsStanzaHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class VoicemailSettingsStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is made ready before the handler is created on it, so each test starts with a
        // handler that can send at once.
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<VoicemailSettingsStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                                     rt.runtime);
        for (const char* name : {VoicemailSettingsStanzaHandler::kSetSuccessNotification,
                                 VoicemailSettingsStanzaHandler::kSetFailureNotification,
                                 VoicemailSettingsStanzaHandler::kNewGreetingNotification}) {
            tokens.push_back(rt.center.addObserver(name, nullptr, [this](const platform::Notification& note) {
                std::string entry = note.name;
                // A notification with audio is recorded as its name, a space and the bytes as
                // text, for example "VocemailGreeting.NewGreeting RIFF audio"; one without audio
                // as the name alone.
                if (auto audio = note.objectAs<platform::Value>(); audio && audio->asBytes()) entry += " " + textOf(*audio->asBytes());
                posted.push_back(entry);
            }));
        }
    }

    // Declared before `under`, which is built on rt.runtime: members are initialised in the order
    // of their declaration.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<VoicemailSettingsStanzaHandler> handler;
    std::vector<platform::ObserverToken> tokens;
    std::vector<std::string> posted;
};

// Covers both values of the flag and the read, and passes empty callbacks where a reply does not
// matter.
TEST_F(VoicemailSettingsStanzaHandlerTest, TheNotificationFlagIsSetAndReadByIq) {
    std::vector<std::string> replies;
    handler->setVoicemailNotification(true, [&](const std::shared_ptr<ZRStanza>&) { replies.push_back("set"); }, nullptr);
    handler->setVoicemailNotification(false, nullptr, nullptr);
    handler->getVoicemailNotification(
        [&](const std::shared_ptr<ZRStanza>& reply) { replies.push_back(reply && reply->text() ? *reply->text() : "?"); },
        nullptr);
    // One answer is given for three requests. It must reach the callback of the read: had it gone
    // to the first request, `replies` would hold "set".
    under.answer("result", "<vm-get-notification>true</vm-get-notification>");
    EXPECT_EQ(under.sent(), (std::vector<std::string>{
                                "<iq from=\"me@svc.test\" type=\"set\" id=\"0\"><vm-set-notification "
                                "xmlns=\"https://www.vormelian.com/vm\">true</vm-set-notification></iq>",
                                "<iq from=\"me@svc.test\" type=\"set\" id=\"1\"><vm-set-notification "
                                "xmlns=\"https://www.vormelian.com/vm\">false</vm-set-notification></iq>",
                                "<iq from=\"me@svc.test\" type=\"get\" id=\"2\"><vm-get-notification "
                                "xmlns=\"https://www.vormelian.com/vm\"></vm-get-notification></iq>",
                            }));
    EXPECT_EQ(replies, (std::vector<std::string>{"true"}));
}

// The 10 bytes of "RIFF audio" become 16 characters, the last two of them padding. No audio still
// sends the element, with empty text, rather than sending nothing.
TEST_F(VoicemailSettingsStanzaHandlerTest, AGreetingUploadIsAPlainStanzaOfBase64) {
    handler->setCustomGreeting(bytesOf("RIFF audio"));
    handler->setCustomGreeting(std::nullopt);
    EXPECT_EQ(under.sent(), (std::vector<std::string>{"<vm-set-custom-greeting>UklGRiBhdWRpbw==</vm-set-custom-greeting>",
                                                      "<vm-set-custom-greeting></vm-set-custom-greeting>"}));
    EXPECT_EQ(under.host->invocations[0].operation(), 2);
}

TEST_F(VoicemailSettingsStanzaHandlerTest, TheGreetingIsAskedForWithABareElement) {
    handler->getCustomGreeting();
    ASSERT_EQ(under.sent().size(), 1u);
    EXPECT_EQ(under.sent()[0], "<vm-get-custom-greeting></vm-get-custom-greeting>");
    EXPECT_EQ(under.host->invocations[0].operation(), 2);
    // Asking for the greeting starts no timer, so it must not look like an upload in progress.
    EXPECT_FALSE(handler->isGreetingUploadPending());
}

// Runs each way an upload can end through the same steps on one handler, so a timer or report left
// over from one case would show up in the next.
TEST_F(VoicemailSettingsStanzaHandlerTest, AnUploadIsReportedExactlyOnce) {
    struct Case {
        const char* name;
        std::chrono::milliseconds resultAfter;
        const char* result;
        std::vector<std::string> posted;
    };
    const std::string success = VoicemailSettingsStanzaHandler::kSetSuccessNotification;
    const std::string failure = VoicemailSettingsStanzaHandler::kSetFailureNotification;
    // The upload of "a" is 4 characters of Base64 and so waits the bare 3 seconds; 2999 ms falls
    // just inside that wait and 3001 ms just outside. A null `result` means that the service does
    // not answer.
    const Case cases[] = {
        {"in time", 2999ms, "<vm-set-custom-greeting-result><result/></vm-set-custom-greeting-result>", {success}},
        {"an error", 10ms, "<vm-set-custom-greeting-result><error/></vm-set-custom-greeting-result>", {failure}},
        {"no child", 10ms, "<vm-set-custom-greeting-result/>", {failure}},
        {"too late", 3001ms, "<vm-set-custom-greeting-result><result/></vm-set-custom-greeting-result>", {failure}},
        {"never", 10000ms, nullptr, {failure}},
    };
    for (const Case& c : cases) {
        posted.clear();
        handler->setCustomGreeting(bytesOf("a"));
        rt.advanceBy(c.resultAfter);
        if (c.result) under.feed(c.result);
        // Ten more seconds run out any timer still active, so a result that failed to cancel its
        // timer would add a second report here.
        rt.advanceBy(10s);
        under.feed("<vm-set-custom-greeting-result><result/></vm-set-custom-greeting-result>");  // unasked
        EXPECT_EQ(posted, c.posted) << c.name;
        EXPECT_FALSE(handler->isGreetingUploadPending()) << c.name;
    }
}

// The uploads go out at 0 and 2 seconds. At 4 seconds the first wait, due at 3, must have been
// dropped; at 5 seconds the second ends, with a single failure for both uploads.
TEST_F(VoicemailSettingsStanzaHandlerTest, ASecondUploadWaitsItsOwnThreeSeconds) {
    handler->setCustomGreeting(bytesOf("a"));
    rt.advanceBy(2s);
    handler->setCustomGreeting(bytesOf("b"));
    rt.advanceBy(2s);
    EXPECT_TRUE(posted.empty());
    rt.advanceBy(1s);
    EXPECT_EQ(posted, (std::vector<std::string>{VoicemailSettingsStanzaHandler::kSetFailureNotification}));
}

// 24,573 bytes make 32,764 characters, just short of the first extra second, and 24,576 make
// exactly 32,768. The 322,560 bytes make 430,080 characters, which hold 13 full steps and so wait
// 16 seconds.
TEST_F(VoicemailSettingsStanzaHandlerTest, ALongGreetingWaitsLongerForItsResult) {
    struct Case {
        std::size_t audioBytes;
        std::chrono::seconds wait;
    };
    // Base64 is 4 characters for every 3 bytes: 24576 bytes make 32 KiB of text.
    for (const Case& c : {Case{0, 3s}, Case{24573, 3s}, Case{24576, 4s}, Case{322'560, 16s}}) {
        SCOPED_TRACE(c.audioBytes);
        posted.clear();
        handler->setCustomGreeting(Bytes(c.audioBytes, 0x52));
        // One millisecond before the deadline the upload must still be pending and unreported; the
        // next millisecond must bring the failure.
        rt.advanceBy(c.wait - 1ms);
        EXPECT_TRUE(posted.empty());
        EXPECT_TRUE(handler->isGreetingUploadPending());
        rt.advanceBy(1ms);
        EXPECT_EQ(posted, (std::vector<std::string>{VoicemailSettingsStanzaHandler::kSetFailureNotification}));
    }
    // A 20-second greeting's result after 10 seconds still counts.
    posted.clear();
    // The bare 3 seconds are long over when this result arrives, but the wait of 16 seconds is
    // not, so it is reported as a success.
    handler->setCustomGreeting(Bytes(322'560, 0x52));
    rt.advanceBy(10s);
    under.feed("<vm-set-custom-greeting-result><result/></vm-set-custom-greeting-result>");
    EXPECT_EQ(posted, (std::vector<std::string>{VoicemailSettingsStanzaHandler::kSetSuccessNotification}));
}

// Line breaks and spaces inside the Base64 are skipped. An empty result and one made up only of
// skipped characters announce a greeting without audio, while an error or a missing child
// announces nothing.
TEST_F(VoicemailSettingsStanzaHandlerTest, TheCurrentGreetingIsAnnouncedWithItsAudio) {
    const std::string greeting = VoicemailSettingsStanzaHandler::kNewGreetingNotification;
    struct Case { const char* stanza; std::vector<std::string> posted; };
    const Case cases[] = {
        {"<vm-get-custom-greeting-result><result>UklG\nRiBh dWRpbw==</result></vm-get-custom-greeting-result>",
         {greeting + " RIFF audio"}},
        {"<vm-get-custom-greeting-result><result></result></vm-get-custom-greeting-result>", {greeting}},
        {"<vm-get-custom-greeting-result><result>***</result></vm-get-custom-greeting-result>", {greeting}},
        {"<vm-get-custom-greeting-result><error/></vm-get-custom-greeting-result>", {}},
        {"<vm-get-custom-greeting-result/>", {}},
    };
    for (const Case& c : cases) {
        posted.clear();
        under.feed(c.stanza);
        EXPECT_EQ(posted, c.posted) << c.stanza;
    }
}

}  // namespace
}  // namespace qv
