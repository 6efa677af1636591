/*
 * Checks the registration requests by the exact XML they put on a test stream, and the completions
 * by what they receive back. A test calls a send method of the handler, reads the text from
 * `under`, then either feeds an answer or moves the clock on until the request gives up. Request
 * ids count up from 0 for each test, because the fixture builds a new stream and handler every
 * time, so the id in an expected string is also the request's place in the test. Stream, handler
 * and expected time stamps share the one runtime `rt`, which keeps the time-outs and form stamps
 * predictable.
 */
#include "account/XmppRegistrationStanzaHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Date = XmppRegistrationStanzaHandler::Date;

// Starts with a space so that it can follow an element name directly; an attribute placed after it
// brings its own leading space.
const std::string kNs = " xmlns=\"https://www.vormelian.com/rvsc-p\"";

// Puts `body` in as it stands, so the expected text must already be escaped: a quote in an
// attribute is written `&quot;` by the caller. The comparison is on text, which makes the order of
// the attributes count too.
std::string iq(int id, const std::string& body) {
    return "<iq from=\"me@svc.test\" type=\"set\" id=\"" + std::to_string(id) + "\">" + body + "</iq>";
}

// Gives midnight UTC at the start of the day. Tests add hours to it to reach other moments of the
// same date.
Date dayOf(int year, unsigned month, unsigned day) {
    return std::chrono::sys_days(std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(month),
                                                             std::chrono::day(day)});
}

class XmppRegistrationStanzaHandlerTest : public ::testing::Test {
protected:
    // The stream is ready before the handler is made on it. The handler gets the same clock that
    // `seconds()` reads, so a form's stamps can be compared exactly.
    void SetUp() override {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<XmppRegistrationStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                                   rt.clock);
    }

    // Turns each reply into one short text: the element name and its status, with "-" for a reply
    // that has no status and "(none)" for a null reply. The closure holds `this`, so it must not
    // be called after the fixture is gone.
    XmppRegistrationStanzaHandler::Completion record() {
        return [this](const std::shared_ptr<ZRStanza>& reply) {
            ++calls;
            replies.push_back(reply ? reply->name() + " " + reply->status().value_or("-") : "(none)");
        };
    }

    // The wall clock's whole seconds, as the forms stamp them.
    std::string seconds() const {
        // Rounds down, never to the nearest second: a clock at 12.9 s gives "12".
        return std::to_string(std::chrono::floor<std::chrono::seconds>(rt.clock.wallNow()).time_since_epoch().count());
    }

    // Declared before `under`, which is built from its runtime; members are initialised in this
    // order and destroyed in reverse.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppRegistrationStanzaHandler> handler;
    int calls = 0;
    std::vector<std::string> replies;
};

// Nine requests give ids 0 to 8 in the order sent, and none of them has a completion, so this also
// shows that a null one is accepted. Comparing the whole list catches an extra or missing stanza
// as well as a changed one.
TEST_F(XmppRegistrationStanzaHandlerTest, TheSimpleRequestsOnTheWire) {
    handler->sendPregisterForEndpointString("+15550001", "phone", nullptr);
    handler->sendPregisterForEndpointString("a\"b@c.d", "email", nullptr);
    handler->sendAuthenticate("x@y.z", "email", nullptr);
    handler->sendResendValidationCode(nullptr);
    handler->sendValidateCode("123456", nullptr);
    // An empty area code drops the attribute altogether instead of sending it empty; the next call
    // shows it with a value.
    handler->sendGetNumbersForAreaCode("", nullptr);
    handler->sendGetNumbersForAreaCode("512", nullptr);
    // The number given as argument wins over a "phone" entry in the extra attributes: +19999 does
    // not reach the wire, while "ewa" is passed through.
    handler->sendGrabNumberForPhone("+15125550100", {{"phone", "+19999"}, {"ewa", "true"}}, nullptr);
    handler->sendRevokeNumber(nullptr);
    EXPECT_EQ(under.sent(), (std::vector<std::string>{
                                iq(0, "<preregister" + kNs + " phone=\"+15550001\"></preregister>"),
                                iq(1, "<preregister" + kNs + " email=\"a&quot;b@c.d\"></preregister>"),
                                iq(2, "<authenticate" + kNs + " email=\"x@y.z\"></authenticate>"),
                                iq(3, "<resend-validation-code" + kNs + "></resend-validation-code>"),
                                iq(4, "<validate-code" + kNs + " code=\"123456\"></validate-code>"),
                                iq(5, "<get-numbers" + kNs + "></get-numbers>"),
                                iq(6, "<get-numbers" + kNs + " area-code=\"512\"></get-numbers>"),
                                iq(7, "<grab-number" + kNs + " ewa=\"true\" phone=\"+15125550100\"></grab-number>"),
                                iq(8, "<revoke-number" + kNs + "></revoke-number>"),
                            }));
}

// With either value empty the call ends silently. The completion isn't run even after 200 s,
// longer than the 150 s that ends an unanswered request in the tests below, so a caller can't wait
// on it.
TEST_F(XmppRegistrationStanzaHandlerTest, AnAuthenticationWithoutEndpointOrKeySendsNothing) {
    handler->sendAuthenticate("", "email", record());
    handler->sendAuthenticate("x@y.z", "", record());
    rt.advanceBy(200s);
    EXPECT_EQ(under.sentCount(), 0u);
    EXPECT_EQ(calls, 0);
}

// The provider's own id travels twice, hashed as `user-id` and plain as `orig-user-id`. The
// digests are written out here, not computed with the handler's code, so any change in how they
// are derived fails the test.
TEST_F(XmppRegistrationStanzaHandlerTest, ProviderRequestsCarryTheHashedIdAndChecksum) {
    handler->sendAuthenticateForThirdParty(ThirdPartyRegistrationProvider::google, "a@b.c", "abc", nullptr);
    EXPECT_EQ(under.lastSent(),
              iq(0, "<authenticate" + kNs +
                        " provider-id=\"1\" user-id=\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\""
                        " orig-user-id=\"abc\" email=\"a@b.c\""
                        " checksum=\"876e14c8862c5c9d6631ee9037fc9455d6a661f7a0270de7eb9198f338de8b72\">"
                        "</authenticate>"));

    // The second and third arguments do not appear as attributes of their own; the request shows
    // just the token, the unique id and the checksum.
    handler->verifyClientIntegrityWithToken("tok", "ios-C1", "iOS 17.2", "U-1", nullptr);
    EXPECT_EQ(under.lastSent(),
              iq(1, "<verify-apple-integrity-request" + kNs +
                        " token=\"tok\" unique-id=\"U-1\""
                        " checksum=\"589872b04eb8d96e9223645a9910292e4a7d549f9bf4a11d019208a21ebd6d79\">"
                        "</verify-apple-integrity-request>"));
}

// Empty names, age, referral and token leave their elements out, but the gender element stays: a
// value outside the enum's named ones, such as 3, gives an empty `<ge></ge>`.
TEST_F(XmppRegistrationStanzaHandlerTest, TheProfileFormLeavesOutWhatIsEmpty) {
    const std::string now = seconds();
    struct Case {
        std::string first, last;
        std::optional<std::string> age;
        VCardGender gender;
        std::string referral;
        std::optional<std::string> token;
        std::string inner;
    };
    // Both kinds of "nothing" are covered for the optional fields. Age is an empty string in the
    // first row and nullopt in the third, the token the other way round, and the form is the same
    // for either.
    const Case cases[] = {
        {"", "", "", VCardGender(3), "", std::nullopt,
         "<email>e@x.y</email><ge></ge>"},
        {"Ann", "Lee", "25-34", VCardGender::female, "ref-9", "t-1",
         "<email>e@x.y</email><first-name>Ann</first-name><last-name>Lee</last-name><ar>25-34</ar><ge>Female</ge>"
         "<referral-id>ref-9</referral-id>"},
        {"", "Q", std::nullopt, VCardGender::male, "", "",
         "<email>e@x.y</email><last-name>Q</last-name><ge>Male</ge>"},
    };
    int id = 0;
    for (const Case& c : cases) {
        // The token goes before the age here, while `Case` lists the age first. Both are optional
        // strings, so swapping them would still compile.
        handler->sendRegisterWithProfileForEmail("e@x.y", c.first, c.last, c.token, c.age, c.gender, c.referral, nullptr);
        std::string body = "<register-with-profile" + kNs + "><sip-reg-info>" + c.inner +
                           "<otb-selected>true</otb-selected><otb-check-ts>" + now + "</otb-check-ts><otb-accept-ts>" +
                           now + "</otb-accept-ts><app-type>classic</app-type></sip-reg-info>";
        // The token stands after `sip-reg-info`, not inside it, unlike in the provider form tested
        // next.
        if (c.token && !c.token->empty()) body += "<token>" + *c.token + "</token>";
        EXPECT_EQ(under.lastSent(), iq(id++, body + "</register-with-profile>")) << c.inner;
    }
}

// The provider form keeps ids, token and checksum inside `sip-reg-info`. Its gender element is
// empty in both calls although a gender is passed, and with no token the token type "access" is
// left out too.
TEST_F(XmppRegistrationStanzaHandlerTest, TheProviderFormEndsWithItsIdsTokenAndChecksum) {
    const std::string now = seconds();
    const std::string tail = "<otb-selected>true</otb-selected><otb-check-ts>" + now + "</otb-check-ts><otb-accept-ts>" +
                             now + "</otb-accept-ts><app-type>classic</app-type>";
    // 23 May 1990 at any hour of the day in UTC is that day.
    handler->sendRegisterForThirdParty(ThirdPartyRegistrationProvider::apple, "x@y.z", "u.1", std::nullopt, "access",
                                       "", "", dayOf(1990, 5, 23) + 23h, VCardGender::male, "", nullptr);
    const std::string sent = under.lastSent();
    EXPECT_EQ(sent, iq(0, "<register-with-thirdparty" + kNs +
                              "><sip-reg-info><email>x@y.z</email><dob>05/23/1990</dob><ge></ge>" + tail +
                              "<orig-user-id>u.1</orig-user-id><provider-id>2</provider-id>"
                              "<user-id>b11dff129f23d95f9880e34d1c3baf3e5757ae480ebda7deabe083a437678aa4</user-id>"
                              "<checksum>655190e315748510121e89031175fcc913e16baeb96c7f47802457e0c93b868a</checksum>"
                              "</sip-reg-info></register-with-thirdparty>"));

    handler->sendRegisterForThirdParty(ThirdPartyRegistrationProvider::facebook, "x@y.z", "u.1", "T&1", "auth", "Jo", "",
                                       dayOf(2001, 12, 1), VCardGender::female, "r", nullptr);
    const std::string withToken = under.lastSent();
    // Type and token come as a pair right before the checksum, with the ampersand of "T&1"
    // escaped. The search stops at the opening checksum tag, so the digest itself is not compared
    // here.
    const auto type = withToken.find("<token-type>auth</token-type><token>T&amp;1</token><checksum>");
    EXPECT_NE(type, std::string::npos) << withToken;
    // The date is month first with two digits each, so 1 December 2001 becomes 12/01/2001. The
    // empty last name leaves no gap between first name and birthday.
    EXPECT_NE(withToken.find("<first-name>Jo</first-name><dob>12/01/2001</dob><ge></ge><referral-id>r</referral-id>"),
              std::string::npos)
        << withToken;
}

TEST_F(XmppRegistrationStanzaHandlerTest, RepliesGiveTheFirstChildTheErrorOrNothing) {
    struct Case {
        const char* type;  // "" for no answer
        const char* body;
        const char* reply;
    };
    // A result hands over its first child and ignores the rest, hence "r" and not "other". An
    // error is searched for a child named `error`, so the `<x/>` before it is skipped. Where there
    // is no such child, or no answer at all, the completion gets null.
    const Case cases[] = {
        {"result", "<r status=\"sms_sent\" expires=\"60\"/><other/>", "r sms_sent"},
        {"result", "", "(none)"},
        {"error", "<x/><error status=\"bad_code\"/>", "error bad_code"},
        {"error", "<x/>", "(none)"},
        {"", "", "(none)"},
    };
    for (const Case& c : cases) {
        calls = 0;
        replies.clear();
        handler->sendValidateCode("1", record());
        // An empty type has the terminator as its first character, which selects the branch
        // without an answer.
        if (*c.type) {
            under.answer(c.type, c.body);
        } else {
            // Long enough for the request to time out; the completion must then run once, with
            // null.
            rt.advanceBy(150s);
        }
        // Stops the test before `replies[0]` is read from an empty list.
        ASSERT_EQ(calls, 1) << c.body;
        EXPECT_EQ(replies[0], c.reply);
    }
}

// An empty result is enough for success. An error and a time-out give the same fixed message, so
// the server's own status "x" does not reach the caller.
TEST_F(XmppRegistrationStanzaHandlerTest, BurningTheNumberSucceedsOnAnyResult) {
    std::vector<std::pair<bool, std::string>> outcomes;
    auto keep = [&](bool ok, const std::string& message) { outcomes.emplace_back(ok, message); };
    handler->sendRevokeNumber(keep);
    under.answer("result", "");
    handler->sendRevokeNumber(keep);
    under.answer("error", "<error status=\"x\"/>");
    handler->sendRevokeNumber(keep);
    rt.advanceBy(150s);
    EXPECT_EQ(outcomes, (std::vector<std::pair<bool, std::string>>{
                            {true, ""},
                            {false, XmppRegistrationStanzaHandler::kRevokeFailedMessage},
                            {false, XmppRegistrationStanzaHandler::kRevokeFailedMessage},
                        }));
}

// Midnight and 23h are the hours that would slip to 22 or 24 May if the text were made in a local
// time zone west or east of UTC.
TEST(XmppRegistrationBirthdayTest, TheBirthdayTextIsTheGivenDayWhateverTheHour) {
    for (auto hour : {0h, 1h, 12h, 23h})
        EXPECT_EQ(XmppRegistrationStanzaHandler::birthdayText(dayOf(1990, 5, 23) + hour), "05/23/1990");
}

}  // namespace
}  // namespace qv
