/*
 * Feeds raw "sip-vCard" stanzas into a test stream and counts the notifications that come out,
 * which covers the path from parsing through comparison to the coded profile an observer decodes.
 */
#include "session/VCardStanzaHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

TEST(VCardStanzaHandler, AnnouncesEachProfileThatDiffersFromTheLastOne) {
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    under.makeReady();
    auto handler = QVRNStanzaHandler::initWithStream<VCardStanzaHandler>(under.stream, rt.center);
    std::vector<std::string> announced;
    auto token = rt.center.addObserver(VCardStanzaHandler::kVCardUpdatedNotification, nullptr,
                                       [&](const platform::Notification& note) {
                                           const platform::Value* coded = note.userInfo.find(VCardStanzaHandler::kVCardInfoKey);
                                           auto info = coded ? XmppVCardInfo::fromArchive(*coded) : nullptr;
                                           // A notification whose profile is absent or does not
                                           // decode still counts, but its placeholder would fail
                                           // the comparison of names at the end.
                                           announced.push_back(info ? info->firstName() : "(no profile)");
                                       });
    struct Case { const char* push; bool announced; };
    // The order of the rows matters, as each is compared with the last profile announced. In the
    // third, "030" equals "30" and the two added attributes do not count as a change; in the last,
    // a new subscription does, though the name stays the same.
    const Case cases[] = {
        {"<sip-vCard fn=\"Ann\" age=\"30\" did=\"+1555\"/>", true},    // the first always
        {"<sip-vCard fn=\"Ann\" age=\"30\" did=\"+1555\"/>", false},   // the same again
        {"<sip-vCard fn=\"Ann\" age=\"030\" did=\"+1555\" geo-string=\"x\" frw-tml=\"y\"/>", false},  // no news
        {"<sip-vCard fn=\"Bea\" age=\"30\" did=\"+1555\"/>", true},
        {"<sip-vCard fn=\"Bea\" age=\"30\" did=\"+1555\"><subs><sub id=\"s\" g=\"g\"/></subs></sip-vCard>", true},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        under.feed(c.push);
        rt.runUntilIdle();
        // Adds 1 or 0, so the expected count runs 1, 1, 1, 2, 3.
        expected += c.announced;
        EXPECT_EQ(announced.size(), expected) << c.push;
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"Ann", "Bea", "Bea"}));
}

}  // namespace
}  // namespace qv
