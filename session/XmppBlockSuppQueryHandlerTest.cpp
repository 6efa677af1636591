/*
 * Checks the supplemental handler, and the referral handler at the end, by comparing the exact XML
 * written and then answering it through the stream under test. An answer goes to a request made
 * before it, so each request comes first. Letting the clock run 150 seconds stands for a service
 * that never answers. Results are collected in fields or local lists, where a null error is
 * recorded as "(none)" or as a fixed text.
 */
#include "session/XmppBlockSuppQueryHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/QvrnSipXmppBlockReferrals.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class XmppBlockSuppQueryHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The address given here returns as the "from" attribute of the queries expected below.
        under.makeReady("svc.test");
        handler = QVRNStanzaHandler::initWithStream<XmppBlockSuppQueryHandler>(under.stream, ServiceNamespaces{});
    }

    // Everything but the length and the meta type is fixed. A new response replaces the previous
    // one, while failures add up over the whole test.
    void sign(uint64_t length, std::optional<std::string> meta) {
        handler->signAttachmentUpload(
            "1B2M2Y8AsgTpgAmY7PhCfg==", length, "image/jpeg", std::move(meta), "+15550001234", "+15550005678",
            [this](const AttachmentSignatureResponse& response) { signature = response; },
            [this](const std::shared_ptr<ZRStanza>& error) { failures.push_back(error ? error->name() : "(none)"); });
    }

    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime, -6};
    std::shared_ptr<XmppBlockSuppQueryHandler> handler;
    std::optional<AttachmentSignatureResponse> signature;
    std::vector<std::string> failures;
};

TEST_F(XmppBlockSuppQueryHandlerTest, TheInstallReportIsAPlainStanzaWithThePreviousVersionWhenThereIsOne) {
    handler->sendInstallOrUpgradeForVersion("2.4", std::nullopt);
    handler->sendInstallOrUpgradeForVersion("2.4", "2.3&b");
    // The namespace comes before the added attributes, which keep the order in which they were
    // added. The "&" in the previous version is escaped once.
    EXPECT_EQ(under.sent(), (std::vector<std::string>{
                                "<install-or-upgrade xmlns=\"https://www.vormelian.com/sip-msg\" version=\"2.4\">"
                                "</install-or-upgrade>",
                                "<install-or-upgrade xmlns=\"https://www.vormelian.com/sip-msg\" version=\"2.4\" "
                                "previous-version=\"2.3&amp;b\"></install-or-upgrade>",
                            }));
    // The report goes out as a stream write with operation 2.
    EXPECT_EQ(under.host->invocations[0].operation(), 2);
}

TEST_F(XmppBlockSuppQueryHandlerTest, ACallerIdLookUpSendsTheNumberEscapedOnceAndReadsTheLocation) {
    std::vector<std::optional<std::string>> locations;
    auto resolve = [&] {
        // Failures enter the same list as locations, so a single comparison checks both the
        // outcomes and their order.
        handler->resolvePhone("+1 555 & 0001", [&](const std::optional<std::string>& location) { locations.push_back(location); },
                              [&](const std::shared_ptr<ZRStanza>&) { locations.push_back("failed"); });
    };
    resolve();
    EXPECT_EQ(under.lastSent(), "<iq from=\"svc.test\" type=\"get\" id=\"0\"><supplemental-query "
                                "xmlns=\"https://www.vormelian.com/supplemental\" type=\"caller-id\">+1 555 &amp; 0001"
                                "</supplemental-query></iq>");
    under.answer("result", "<supplemental-query><caller-location>Springfield, IL</caller-location></supplemental-query>");
    resolve();
    // A successful reply without a location: the success callback gets none, and the failure
    // callback is not used.
    under.answer("result", "<supplemental-query/>");
    resolve();
    under.answer("error", "");
    EXPECT_EQ(locations, (std::vector<std::optional<std::string>>{"Springfield, IL", std::nullopt, "failed"}));
}

TEST_F(XmppBlockSuppQueryHandlerTest, AnUploadSignatureRequestListsItsValuesInOrder) {
    sign(12345, std::nullopt);
    // An empty meta type must give the same body as a missing one.
    sign(12345, "");
    sign(12345, "stk");
    // The two blanks after the element name are intended and have to match exactly.
    const std::string start = "<supplemental-query  xmlns=\"https://www.vormelian.com/supplemental\" "
                              "type=\"attachment-signature-v2\"><m>1B2M2Y8AsgTpgAmY7PhCfg==</m><l>12345</l><mime>image/jpeg"
                              "</mime><from>+15550001234</from><to>+15550005678</to>";
    const auto sent = under.sent();
    // None of the three has been answered, so several queries can be open at once, with ids
    // counting up from 0.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "<iq from=\"svc.test\" type=\"get\" id=\"0\">" + start + "</supplemental-query></iq>");
    EXPECT_EQ(sent[1], "<iq from=\"svc.test\" type=\"get\" id=\"1\">" + start + "</supplemental-query></iq>");
    EXPECT_EQ(sent[2], "<iq from=\"svc.test\" type=\"get\" id=\"2\">" + start + "<meta>stk</meta></supplemental-query></iq>");
}

TEST_F(XmppBlockSuppQueryHandlerTest, AnUploadSignatureRequestMissingAValueOrAReadyStreamFailsAtOnce) {
    // A length of 0 is refused even though every other value is present.
    sign(0, std::nullopt);
    // The success callback may be null here because the request fails before it could be used.
    handler->signAttachmentUpload(std::nullopt, 10, "image/png", std::nullopt, "a", "b", nullptr,
                                  [&](const std::shared_ptr<ZRStanza>&) { failures.push_back("missing digest"); });
    // Takes the stream out of the ready state, so the next call fails although all its values are
    // good.
    under.feed("<connection state=\"reconnecting\"/>");
    sign(10, std::nullopt);
    EXPECT_EQ(failures, (std::vector<std::string>{"(none)", "missing digest", "(none)"}));
    // Covers all three attempts: a refused request leaves nothing on the stream.
    EXPECT_EQ(under.sentCount(), 0u);
}

TEST_F(XmppBlockSuppQueryHandlerTest, ASignatureReplyIsReadIntoTheResponse) {
    sign(10, std::nullopt);
    under.answer("result", "<supplemental-query><status>ok</status><signature>c2ln</signature><post-url>https://up.test/p"
                           "</post-url><date>Mon</date><headers><x-amz-acl>private</x-amz-acl><Content-Type>image/jpeg"
                           "</Content-Type></headers></supplemental-query>");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(signature->success);
    EXPECT_EQ(signature->signature, "c2ln");
    EXPECT_EQ(signature->postURL, "https://up.test/p");
    EXPECT_EQ(signature->date, "Mon");
    // The reply has no "file-name", which leaves the field none and the response still a success.
    EXPECT_EQ(signature->fileName, std::nullopt);
    EXPECT_EQ(signature->extraHeaders,
              (std::map<std::string, std::string>{{"x-amz-acl", "private"}, {"Content-Type", "image/jpeg"}}));

    sign(10, std::nullopt);
    // Carries a signature next to a status other than "ok", to show that the status alone decides
    // whether it is read.
    under.answer("result", "<supplemental-query><status>quota</status><signature>ignored</signature><error>Too big"
                           "</error></supplemental-query>");
    EXPECT_FALSE(signature->success);
    EXPECT_EQ(signature->errorText, "Too big");
    // Also shows that nothing is left over from the first response, since each reply fills a fresh
    // one.
    EXPECT_EQ(signature->signature, std::nullopt);

    sign(10, std::nullopt);
    // Only the third request is still open, so exactly one failure is recorded. Running out of
    // time reports a null error, hence "(none)".
    rt.advanceBy(150s);
    EXPECT_EQ(failures, (std::vector<std::string>{"(none)"}));
}

TEST(QvrnSipXmppBlockReferrals, GivesTheLinkOrOneGenericTextForEveryFailure) {
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    under.makeReady();
    auto handler = QVRNStanzaHandler::initWithStream<QvrnSipXmppBlockReferrals>(under.stream, ServiceNamespaces{});
    std::vector<std::string> outcomes;
    auto request = [&] {
        handler->requestBranchLinkForCampaign("spring & summer", [&](bool success, const std::string& text) {
            outcomes.push_back((success ? "ok " : "failed ") + text);
        });
    };
    request();
    EXPECT_EQ(under.lastSent(), "<iq from=\"me@svc.test\" type=\"get\" id=\"0\"><generate-share-link "
                                "xmlns=\"https://www.vormelian.com/ref\" campaign=\"spring &amp; summer\">"
                                "</generate-share-link></iq>");
    // The escaped "&amp;" in the link must reach the caller as a plain "&".
    under.answer("result", "<link>https://l.test/x?a=1&amp;b=2</link>");
    request();
    // A normal reply without a "link" element counts as a failure.
    under.answer("result", "<unlinked>https://l.test/y</unlinked>");
    request();
    // The service's own error text must not reach the caller, who gets the generic one.
    under.answer("error", "<error><text>quota reached</text></error>");
    request();
    // The fourth request is left unanswered, so its outcome comes from the time running out.
    rt.advanceBy(150s);
    const std::string generic = "failed Failed to generate invite link";
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok https://l.test/x?a=1&b=2", generic, generic, generic}));
}

}  // namespace
}  // namespace qv
