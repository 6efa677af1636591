/*
 * Pins the exact text of the login, the state update and the device attributes. The full
 * comparisons fix the order of the pieces as well as the escaping, so moving an append in the
 * writer fails here even if no value changes. Sparse documents and cleared fields then show which
 * parts vanish and which are written even when empty.
 */
#include "session/CommKitLoginDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(CommKitLoginDocument, WritesEveryPieceInOrderEscapingTheAppsValues) {
    CommKitLoginDocument document;
    document.appState = 0;
    document.keepAliveInterval = 300;
    document.geo = "US|NY&NJ";
    document.redirectsCount = 2;
    document.redirectKey = "k<1>\"";
    document.loginAttributes = " device=\"x86_64\" os=\"iOS 6.1\"";
    // Filled by position: stream index, initial, username, password, extra fragment. Reordering
    // the fields of `Config` would change the meaning here, and swapping the strings among
    // themselves would still compile.
    document.config = CommKitLoginDocument::Config{
        0, false, "ann&bob", "qvrn",
        "<sms-cutoff>5</sms-cutoff><server-call-log cutoff=\"7\">true</server-call-log><new-features>3</new-features>"};
    // Elemental indexes are negative and come out in the order of the vector.
    document.elementalStreams = {-6, -4};
    document.locale = "en_US";
    document.moduleTags = "<ads>t1</ads>";
    document.pushElement = "<push kind=\"iOS\" duration=\"5184000\"><token></token></push>";
    document.pushReconnect = true;
    document.relayParams = "<initial-relay-params q=\"h\" pe=\"true\"></initial-relay-params>";

    EXPECT_EQ(document.text(),
              "<login state=\"active\" keep-alive=\"300\" geo=\"US|NY&amp;NJ\" app-type=\"\" redirects-count=\"2\" "
              "key=\"k&lt;1&gt;&quot;\" device=\"x86_64\" os=\"iOS 6.1\">"
              "<config index=\"0\" initial=\"false\"><username>ann&amp;bob</username><password>qvrn</password>"
              "<vendor>SipQvrn</vendor><sms-cutoff>5</sms-cutoff><server-call-log cutoff=\"7\">true</server-call-log>"
              "<new-features>3</new-features></config>"
              "<elemental><stream index=\"-6\"/><stream index=\"-4\"/></elemental>"
              "<accepts>gzip,auto-proto-ack,network-handoff,redirect-with-port,srtp</accepts>"
              "<client-config locale=\"en_US\"><ads>t1</ads></client-config>"
              "<push kind=\"iOS\" duration=\"5184000\"><token></token></push>"
              "<push-reconnect/>"
              "<initial-relay-params q=\"h\" pe=\"true\"></initial-relay-params>"
              "</login>");
}

// With nearly everything at its default, the elemental, accepts and client-config elements still
// appear, and so does a redirect count of 0. Config, geo, key, push, push-reconnect and relay
// parameters are gone without an empty element or attribute in their place.
TEST(CommKitLoginDocument, LeavesOutWhatIsNotHeld) {
    CommKitLoginDocument document;
    document.appState = 7;  // no state attribute: two blanks after the element name
    document.locale = "de_DE";
    EXPECT_EQ(document.text(),
              "<login  app-type=\"\" redirects-count=\"0\"><elemental></elemental>"
              "<accepts>gzip,auto-proto-ack,network-handoff,redirect-with-port,srtp</accepts>"
              "<client-config locale=\"de_DE\"></client-config></login>");
}

TEST(CommKitLoginDocument, StateAttributeAndUpdate) {
    struct Case {
        uint64_t appState;
        uint64_t keepAlive;
        const char* attribute;
    };
    // States 3 and 9 have no name. With an interval of 300 the result is the keep-alive with its
    // leading blank, and with 0 it is empty.
    for (const Case c : {Case{0, 0, "state=\"active\""}, Case{1, 60, "state=\"limited\" keep-alive=\"60\""},
                         Case{2, 0, "state=\"background\""}, Case{3, 300, " keep-alive=\"300\""}, Case{9, 0, ""}}) {
        EXPECT_EQ(CommKitLoginDocument::stateAttribute(c.appState, c.keepAlive), c.attribute) << c.appState;
    }
    EXPECT_EQ(CommKitLoginDocument::updateText(2, 300), "<update state=\"background\" keep-alive=\"300\"/>");
}

TEST(CommKitLoginDeviceAttributes, WritesEveryValueEscapedInTheServiceOrder) {
    CommKitLoginDeviceAttributes device;
    device.machineName = "x86_64";
    device.osVersion = "6.1";
    device.appVersion = "1.0";
    device.fullClientID = "V|ID";
    device.identifierForVendor = "A-B";
    // The quote in this value and the markup in the consent string must come out as entities, or
    // they would end the attribute early. Carrier and advertising identifier keep their defaults,
    // which are written like set values.
    device.appInstanceId = "i\"d";
    device.timeZoneOffset = "+0100";
    device.localeIdentifier = "en_US";
    device.screenScale = "2.0";
    device.eeaStatus = 1;
    device.gdprConsentString = "a&b\"<c>";
    EXPECT_EQ(device.text(),
              " device=\"x86_64\" os=\"iOS 6.1\" qvrn=\"1.0\" qvrn-id=\"ios-V|ID\" vnd-id=\"A-B\""
              " ad-id=\"00000000-0000-0000-0000-000000000000\" firebase-app-instance-id=\"i&quot;d\""
              " ad-id-disabled=\"true\" tz=\"+0100\" locale=\"en_US\" scale=\"2.0\" carrier=\"Not found\""
              " paid-sub-active=\"false\" eea=\"true\" gdpr-string=\"a&amp;b&quot;&lt;c&gt;\"");

    // Turning tracking on removes the disabled mark, status 0 removes the `eea` attribute instead
    // of writing "false", and an empty consent string is not written at all.
    device.advertisingTrackingEnabled = true;
    device.eeaStatus = 0;
    device.gdprConsentString.clear();
    const auto text = device.text();
    EXPECT_EQ(text.find("ad-id-disabled"), std::string::npos);
    EXPECT_EQ(text.find("eea="), std::string::npos);
    EXPECT_EQ(text.find("gdpr-string"), std::string::npos);
}

}  // namespace
}  // namespace qv
