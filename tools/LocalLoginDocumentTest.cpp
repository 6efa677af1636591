/*
 * Checks that a login document is read or refused as a whole, starting from one valid sample and
 * changing it by plain text replacement. The accepted cases compare the fields read out of it; the
 * refused ones expect no document and an error text. The last test puts a long, heavily escaped
 * text through the same check and bounds the memory that reading it takes.
 */
#include "tools/LocalLoginDocument.h"

#include <gtest/gtest.h>

#include "platform/testing/AllocationMeter.h"
#include "tools/testing/LoginSamples.h"

namespace qv {
namespace {

using testing::sampleLoginDocument;

// Changes the first match only. When the pattern is not in the text, the test is marked as failed
// and the text comes back unchanged; without that, a case whose pattern had left the sample would
// quietly check the valid document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(LocalLoginDocument, ReadsTheStreamsAccountAndModulesOfAValidLogin) {
    auto check = LocalLoginDocument::check(sampleLoginDocument());
    ASSERT_TRUE(check.document) << check.error;
    const auto& login = *check.document;
    EXPECT_EQ(login.mainStreamIndex, 0);
    EXPECT_EQ(login.username, "15550001234");
    EXPECT_TRUE(login.initial);
    EXPECT_EQ(login.elementalStreams, (std::vector<int8_t>{-4, -6}));
    EXPECT_EQ(login.locale, "en_US");
    EXPECT_EQ(login.moduleTags, (std::vector<std::pair<std::string, std::string>>{{"misc", "v12"}}));
    EXPECT_EQ(login.redirectsCount(), 0u);
    EXPECT_EQ(login.key(), std::nullopt);
    EXPECT_EQ(*login.attribute("keep-alive"), "300");
}

TEST(LocalLoginDocument, ReadsARedirectKeyAndALoginWithoutTheMainStream) {
    // The escaped ampersand in the key must come back as a plain one.
    std::string text = replaced(sampleLoginDocument(), " redirects-count=\"0\"", " redirects-count=\"2\" key=\"k&amp;1\"");
    // Cuts from the start of config up to elemental, which needs config to come first in the
    // sample. The opening bracket in the search keeps it from matching client-config.
    text = text.erase(text.find("<config"), text.find("<elemental>") - text.find("<config"));
    auto check = LocalLoginDocument::check(text);
    ASSERT_TRUE(check.document) << check.error;
    EXPECT_EQ(check.document->redirectsCount(), 2u);
    EXPECT_EQ(check.document->key(), "k&1");
    EXPECT_EQ(check.document->mainStreamIndex, std::nullopt);
}

TEST(LocalLoginDocument, RefusesWhatTheServiceWouldNotTake) {
    const std::string valid = sampleLoginDocument();
    struct Case {
        const char* name;
        std::string text;
    };
    // Apart from the empty text, each case spoils the valid sample in one respect, so a refusal
    // can be put down to that change. Index -129 is one below what an int8_t holds, the type the
    // streams are kept in.
    const Case cases[] = {
        {"empty", ""},
        {"cut short", valid.substr(0, valid.size() - 3)},
        {"not a login", replaced(replaced(valid, "<login ", "<logon "), "</login>", "</logon>")},
        {"two logins", valid + valid},
        {"declaration", "<?xml version='1.0'?>" + valid},
        {"content after the login", valid + "</login-document><x>"},
        {"missing device", replaced(valid, " device=\"x86_64\"", "")},
        {"missing paid-sub-active", replaced(valid, " paid-sub-active=\"false\"", "")},
        {"app-type not empty", replaced(valid, "app-type=\"\"", "app-type=\"x\"")},
        {"redirects-count no number", replaced(valid, "redirects-count=\"0\"", "redirects-count=\"-1\"")},
        {"os without prefix", replaced(valid, "os=\"iOS 6.1.0\"", "os=\"6.1.0\"")},
        {"client id without prefix", replaced(valid, "qvrn-id=\"ios-5f2c\"", "qvrn-id=\"5f2c\"")},
        {"unknown state", replaced(valid, "state=\"active\"", "state=\"asleep\"")},
        {"config without vendor", replaced(valid, "<vendor>SipQvrn</vendor>", "")},
        {"config without username", replaced(valid, "<username>15550001234</username>", "")},
        {"stream index 0", replaced(valid, "<stream index=\"-4\"/>", "<stream index=\"0\"/>")},
        {"stream index -1", replaced(valid, "<stream index=\"-4\"/>", "<stream index=\"-1\"/>")},
        {"stream index out of range", replaced(valid, "<stream index=\"-4\"/>", "<stream index=\"-129\"/>")},
        {"missing accepts", replaced(valid, "<accepts>gzip,auto-proto-ack,network-handoff,redirect-with-port,srtp</accepts>", "")},
        {"missing push", valid.substr(0, valid.find("<push")) + "</login>"},
    };
    for (const Case& c : cases) {
        auto check = LocalLoginDocument::check(c.text);
        EXPECT_FALSE(check.document) << c.name;
        EXPECT_FALSE(check.error.empty()) << c.name;
    }
}

TEST(LocalLoginDocument, GathersATextOfManyPiecesOnce) {
    // Expat hands this text over in 16384 pieces, one per character and one per reference.
    std::string written;
    // Each round writes 6 characters that read as 2, so 49152 characters must come out as 16384.
    std::string expected;
    for (int i = 0; i < 8192; ++i) {
        written += "a&amp;";
        expected += "a&";
    }
    const std::string text =
        replaced(sampleLoginDocument(), "<username>15550001234</username>", "<username>" + written + "</username>");

    platform::testing::AllocationMeter meter;
    auto check = LocalLoginDocument::check(text);
    ASSERT_TRUE(check.document) << check.error;
    EXPECT_EQ(check.document->username, expected);
    // The user name alone puts the limit at about 1.6 million bytes. Copying all the text gathered
    // so far for each of the 16384 pieces would take about 134 million.
    if (platform::testing::AllocationMeter::available()) {
        // Linear in the document: the pieces are not copied again each time one arrives.
        EXPECT_LT(meter.bytes(), 32 * text.size());
    }
}

}  // namespace
}  // namespace qv
