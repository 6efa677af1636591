#pragma once

#include <string>

namespace qv::testing {

// A login document as the app sends it at the start of a connection, written by hand: the
// main stream of user 15550001234, elemental streams -4 and -6, one configuration module held.
inline std::string sampleLoginDocument() {
    return "<login state=\"active\" keep-alive=\"300\" app-type=\"\" redirects-count=\"0\" device=\"x86_64\" "
           "os=\"iOS 6.1.0\" qvrn=\"1.0\" qvrn-id=\"ios-5f2c\" vnd-id=\"6B1D0F3A-8E2C-4C55-9A41-0E7D2B9C1F00\" "
           "ad-id=\"00000000-0000-0000-0000-000000000000\" firebase-app-instance-id=\"\" ad-id-disabled=\"true\" "
           "tz=\"+0100\" locale=\"en_US\" scale=\"2.0\" carrier=\"Not found\" paid-sub-active=\"false\">"
           "<config index=\"0\" initial=\"true\"><username>15550001234</username><password>word</password>"
           "<vendor>SipQvrn</vendor><sms-cutoff>0</sms-cutoff><server-call-log cutoff=\"0\">true</server-call-log>"
           "<new-features>3</new-features></config>"
           "<elemental><stream index=\"-4\"/><stream index=\"-6\"/></elemental>"
           "<accepts>gzip,auto-proto-ack,network-handoff,redirect-with-port,srtp</accepts>"
           "<client-config locale=\"en_US\"><misc>v12</misc></client-config>"
           "<push kind=\"iOS\" duration=\"5184000\"><token></token><token-voip></token-voip><remind>1</remind>"
           "<env>vormelian_mixed_prod</env><tones><ring>r.caf</ring><text>t.caf</text>"
           "<summary-only>false</summary-only></tones></push>"
           "<initial-relay-params q=\"h\" pe=\"true\"></initial-relay-params></login>";
}

}  // namespace qv::testing
