/*
 * Runs one burn per table row with a fake `resetNumber` and checks the outcome text, the
 * notification, the mark and the tracked steps together. The fake answers inside the call, so
 * everything has happened by the time `burn` returns and no loop has to run.
 */
#include "account/NumberBurnRequest.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

TEST(NumberBurnRequest, PostsTheNumberGivenUpOnlyWhenItIsKnown) {
    struct Case {
        const char* number;
        bool success;
        const char* answer;
        const char* outcome;
        const char* posted;  // "" when nothing is posted; "(no number)" for a post without one
    };
    // The third row fails with no text of its own and gets the standard message; the fourth keeps
    // the "Number locked" it was answered with. Neither posts anything.
    const Case cases[] = {
        {"(512) 555-0100", true, "", "ok", "(512) 555-0100"},
        {"", true, "", "ok", "(no number)"},
        {"(512) 555-0100", false, "", "failed: Failed to burn the number, please try again later or contact support.", ""},
        {"(512) 555-0100", false, "Number locked", "failed: Number locked", ""},
    };
    for (const Case& c : cases) {
        // A fresh runtime for each row keeps observers and posts from one case out of the next.
        platform::testing::TestRuntime rt;
        std::vector<std::string> posted;
        auto token = rt.center.addObserver(NumberBurnRequest::kDidBurnNotification, nullptr, [&](const platform::Notification& note) {
            // This default tells a post without a number from no post at all, which leaves
            // `posted` empty.
            std::string number = "(no number)";
            if (const auto* info = note.userInfo.asMap()) {
                const auto found = info->find(NumberBurnRequest::kPreviousNumberKey);
                if (found != info->end() && found->second.asText()) number = *found->second.asText();
            }
            posted.push_back(number);
        });
        std::vector<std::string> steps;
        bool burned = false;
        bool markedWhenSent = false;
        // The first three parts have no default and are given here; the mark and the tracker,
        // which do nothing by default, are replaced below.
        NumberBurnRequest::Parts parts{rt.center,
                                       [&](XmppRegistrationStanzaHandler::RevokeCompletion completion) {
                                           // Takes the mark as it stands when the request goes
                                           // out. Checking `burned` at the end couldn't show this,
                                           // because a failure has cleared it by then.
                                           markedWhenSent = burned;
                                           completion(c.success, c.answer);
                                       },
                                       [&] { return std::string(c.number); }};
        parts.setPhoneNumberPreviouslyBurned = [&](bool mark) { burned = mark; };
        parts.trackStep = [&](const std::string& step) { steps.push_back(step); };
        std::string outcome;
        NumberBurnRequest::burn(parts, [&](bool success, const std::string& message) {
            outcome = success ? "ok" : "failed: " + message;
        });
        EXPECT_EQ(outcome, c.outcome) << c.number;
        // `*c.posted` is the first character, so "" expects an empty list and any other text a
        // single post.
        EXPECT_EQ(posted, *c.posted ? std::vector<std::string>{c.posted} : std::vector<std::string>{}) << c.number;
        // Marked before the request goes out (the profile may come first); taken back on failure.
        EXPECT_TRUE(markedWhenSent);
        // The mark outlives a successful burn, ready for the profile that arrives without a
        // number.
        EXPECT_EQ(burned, c.success);
        const std::vector<std::string> expectedSteps =
            c.success ? std::vector<std::string>{"burn_starting"} : std::vector<std::string>{"burn_starting", "burn_failed"};
        EXPECT_EQ(steps, expectedSteps);
    }
}

}  // namespace
}  // namespace qv
