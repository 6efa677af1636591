/*
 * Checks the invitation texts, the stored invitee and the channel names. Lambdas in Links stand in
 * for the profile, the phone number and the storage, so each provider runs without the rest of the
 * app.
 */
#include "account/screens/InviteActivityProvider.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using Provider = InviteActivityProvider;

TEST(InviteActivityProvider, ChoosesTheTemplateByActivityAndFillsItsPlaceholders) {
    Provider::Templates templates;
    // The name stands here twice to show that each occurrence is replaced, not just the first.
    templates.generic = "G {self_name}|{branch_referral_link}|{self_name}";
    templates.chat = "C {self_name} {branch_referral_link}";
    templates.number = "N {self_name} {qvrn_number} {branch_referral_link}";
    struct Case {
        std::optional<std::string> activity;
        bool showNumber;
        const char* text;
    };
    // The rows with showNumber set repeat activities from above: Twitter and Mail then both give
    // the "N" text, so the flag beats the activity. The unknown "activity.copy" falls back to the
    // generic text, and no activity gives an empty one.
    const std::vector<Case> cases = {
        {Provider::kPostToTwitter, false, "G Ann Lee|https://l.example/r|Ann Lee"},
        {Provider::kPostToFacebook, false, "G Ann Lee|https://l.example/r|Ann Lee"},
        {std::string("activity.copy"), false, "G Ann Lee|https://l.example/r|Ann Lee"},
        {Provider::kMessage, false, "C Ann Lee https://l.example/r"},
        {Provider::kMail, false, "C Ann Lee https://l.example/r"},
        {Provider::kShareExtension, false, "C Ann Lee https://l.example/r"},
        {Provider::kPostToTwitter, true, "N Ann Lee (512) 555-0100 https://l.example/r"},
        {Provider::kMail, true, "N Ann Lee (512) 555-0100 https://l.example/r"},
        {std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        Provider::Links links;
        links.templates = [&] { return templates; };
        links.profileNames = [] { return std::optional<std::pair<std::string, std::string>>({"Ann", "Lee"}); };
        links.myPhoneNumber = [] { return std::string("(512) 555-0100"); };
        Provider provider("https://l.example/r", c.showNumber, std::nullopt, links);
        // The activity and the flag are added to the failure message, since all the rows share
        // this one line.
        EXPECT_EQ(provider.itemForActivityType(c.activity), c.text) << c.activity.value_or("(none)") << c.showNumber;
        EXPECT_EQ(provider.subjectForActivityType(c.activity), "Call me for free using Vormelian!");
    }
}

// Leaves the templates link alone, so the built-in chat text is what gets filled in.
TEST(InviteActivityProvider, DefaultsNamesAndTheShareExtensionsInvitee) {
    std::vector<std::string> stored;
    Provider::Links links;
    links.profileNames = [] { return std::optional<std::pair<std::string, std::string>>({"Ann", ""}); };
    links.storeSharedInvitee = [&](const std::string& number) { stored.push_back(number); };
    const Provider fromContact("L", false, std::string("+15550001111"), links);
    // First and last name are always joined by a space, so an empty last name leaves "Ann ." in
    // the text.
    EXPECT_EQ(fromContact.itemForActivityType(std::string(Provider::kShareExtension)),
              "Hey this is Ann . Join me at Vormelian L \u2014 a free calling/texting app \u2014 and we will both get rewards "
              "from Vormelian!");
    EXPECT_EQ(stored, std::vector<std::string>{"+15550001111"});
    // Without an endpoint there is nobody to store. Both providers write to the same vector, so
    // its size staying at 1 proves that the second one added nothing.
    const Provider fromSettings("L", false, std::nullopt, links);
    fromSettings.itemForActivityType(std::string(Provider::kShareExtension));
    EXPECT_EQ(stored.size(), 1u);

    // Each provider took its own copy of the links, so this change reaches only the one built
    // next. With no profile even a known activity such as Mail gives an empty text.
    links.profileNames = [] { return std::optional<std::pair<std::string, std::string>>(); };
    EXPECT_EQ(Provider("L", false, std::nullopt, links).itemForActivityType(std::string(Provider::kMail)), "");
}

// Goes through the five known activities, an unknown one and none at all; the last two both give
// "Unknown".
TEST(InviteActivityProvider, NamesTheChannelOfACompletedShare) {
    const std::vector<std::pair<std::optional<std::string>, const char*>> cases = {
        {Provider::kPostToFacebook, "Facebook"}, {Provider::kPostToTwitter, "Twitter"}, {Provider::kMessage, "Message"},
        {Provider::kMail, "Mail"},               {Provider::kShareExtension, "Vormelian"}, {std::string("activity.copy"), "Unknown"},
        {std::nullopt, "Unknown"},
    };
    for (const auto& [activity, channel] : cases) EXPECT_EQ(Provider::channelName(activity), channel) << activity.value_or("(none)");
}

}  // namespace
}  // namespace qv
