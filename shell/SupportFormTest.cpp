/*
 * Checks the form's address by taking it apart again, and the legal pages by title. A helper
 * splits the query back into decoded fields, so the tests compare what a server would read rather
 * than the encoded text. The form tests start from one shared request and add an error, a status
 * or a profile as the case needs. The first covers full content with hostile characters, the
 * second which fields appear and which bases are refused.
 */
#include "shell/SupportForm.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/URLParts.h"

namespace qv {
namespace {

// The form's query as fields, each value decoded.
std::multimap<std::string, std::string> fields(const std::string& url) {
    // A multimap keeps repeated names, so a field sent twice shows up in the counts, and it
    // returns names in sorted order.
    std::multimap<std::string, std::string> out;
    const auto parts = URLParts::parse(url);
    // Owns the text that the views below point into; a view of the value_or temporary would
    // dangle.
    const std::string whole = parts.query.value_or("");
    std::string_view query = whole;
    while (!query.empty()) {
        const auto amp = query.find('&');
        // For the last field amp is npos, so substr takes all that remains.
        const std::string_view field = query.substr(0, amp);
        const auto equals = field.find('=');
        // A field without "=" becomes a name with an empty value. Failed decoding yields "(bad)",
        // which no expected value equals.
        out.emplace(std::string(field.substr(0, equals)),
                    URLParts::percentDecoded(equals == std::string_view::npos ? "" : field.substr(equals + 1)).value_or("(bad)"));
        // Must come before the next line: npos + 1 wraps to 0, and the same query would be read
        // forever.
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return out;
}

// Contacts and microphone are granted and the other permissions stay at their false default, so
// the description shows both Yes and No.
SupportForm::Request request() {
    SupportForm::Request r;
    r.deviceId = "device-1";
    r.appVersion = "1.0 (1)";
    r.osVersion = "16.0";
    r.deviceModel = "iPhone14,2";
    r.contactsPermission = true;
    r.micPermission = true;
    r.connected = true;
    return r;
}

TEST(SupportForm, FillsTheFormAndNoTextCanAddOrOverrideAField) {
    auto r = request();
    // Holds "&", "=" and "+", which would split the query or change the text if they went in
    // unencoded.
    r.error = "Payment failed & email=evil@example.com+name=Mallory";
    r.statusCode = "402";
    r.profile = SupportForm::Profile{"ann+tag@example.com", "Ann", "Lee", std::string("Boston, US")};
    const auto url = SupportForm::url("https://support.example.com/form?old=1", r);
    ASSERT_TRUE(url);
    // The base is 32 characters long, and the next seven are "?messag": the base's old=1 is gone
    // and message comes first.
    EXPECT_EQ(url->substr(0, 39), "https://support.example.com/form?messag");
    const auto f = fields(*url);
    // The five are message, email, name, issue and description; an injected email or name would
    // raise the count.
    EXPECT_EQ(f.size(), 5U);
    EXPECT_EQ(f.count("email"), 1U);
    EXPECT_EQ(f.find("email")->second, "ann+tag@example.com");
    EXPECT_EQ(f.find("name")->second, "Ann Lee");
    EXPECT_EQ(f.find("issue")->second, "Payment failed & email=evil@example.com+name=Mallory");
    EXPECT_EQ(f.find("message")->second,
              "Replace this text with the details of your issue.\n\n------ Please don't edit below this line ------\n\nIssue: "
              "Payment failed & email=evil@example.com+name=Mallory");
    // No Extra line is expected, as the request leaves extraString unset.
    EXPECT_EQ(f.find("description")->second,
              "Status: 402\nDevice: device-1\nClient Version: 1.0 (1)\nOS Version: 16.0\nDevice Info: iPhone14,2\nPlatform: iOS\n"
              "Contacts permission: Yes\nLocation permission: No\nPush notification permission: No\nMic permission: Yes\n"
              "Idfa permission: No\nLocation: Boston, US\nConnected: true");
}

TEST(SupportForm, CarriesOnlyWhatItHasAndOpensOnlyOverHttps) {
    struct Case {
        const char* name;
        const char* base;
        std::optional<std::string> error;
        bool profile;
        // Listed alphabetically, because the names are read back from a sorted multimap.
        std::vector<std::string> fieldNames;  // none: no form
    };
    const std::vector<Case> cases = {
        {"no profile, no error", "https://support.example.com/form", std::nullopt, false, {"description", "message"}},
        {"no profile, an error", "https://support.example.com/form", std::string("x"), false, {"description", "issue", "message"}},
        {"a profile", "https://support.example.com/form", std::nullopt, true, {"description", "email", "message", "name"}},
        {"plain http", "http://support.example.com/form", std::nullopt, true, {}},
        {"not configured", "", std::nullopt, true, {}},
        {"no host", "https:///form", std::nullopt, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request();
        r.error = c.error;
        // The empty e-mail and last name show that a profile adds both fields even when its values
        // are blank.
        if (c.profile) r.profile = SupportForm::Profile{"", "Ann", "", std::nullopt};
        const auto url = SupportForm::url(c.base, r);
        if (c.fieldNames.empty()) {
            EXPECT_FALSE(url);
            continue;
        }
        ASSERT_TRUE(url);
        std::vector<std::string> names;
        for (const auto& [name, value] : fields(*url)) names.push_back(name);
        EXPECT_EQ(names, c.fieldNames);
    }
    // The accented letter is two bytes in UTF-8, C3 and A9, and each is encoded by itself.
    EXPECT_EQ(SupportForm::strictlyEncoded("aZ09-._~ &=+/é"), "aZ09-._~%20%26%3D%2B%2F%C3%A9");
}

TEST(SupportForm, LegalTitlesOpenTheirPages) {
    // The legal notices address is left empty, so a known title with no address gives the same
    // result as an unknown title.
    const SupportForm::LegalPages pages{"https://x/911", "https://x/privacy", "https://x/terms", ""};
    struct Case {
        const char* title;
        std::optional<std::string> url;
    };
    for (const Case& c : {Case{"911 Disclaimer", "https://x/911"}, Case{"Privacy Policy", "https://x/privacy"},
                          Case{"Terms of Use", "https://x/terms"}, Case{"Legal Notices", std::nullopt}, Case{"Privacy Options", std::nullopt}}) {
        EXPECT_EQ(SupportForm::aboutItemURL(pages, c.title), c.url) << c.title;
    }
}

}  // namespace
}  // namespace qv
