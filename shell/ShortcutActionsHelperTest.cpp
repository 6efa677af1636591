/*
 * Drives the quick actions with a controllable clock and links that write into one log, so the
 * order of tracking, dismissal and navigation can be compared as a list. Known types are checked
 * immediately, just before the delay ends and at its end; unknown ones must answer false and leave
 * the log empty.
 */
#include "shell/ShortcutActionsHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"
#include "session/ZREndpointProtocol.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(ShortcutActionsHelper, EachKnownActionLogsAtOnceAndNavigatesASecondLater) {
    struct Case {
        const char* type;
        std::optional<std::string> reason;  // none: unknown, refused
        const char* navigation;
    };
    // Types are matched exactly: "shortcut.MissedCalls" differs from a known type by letter case
    // alone and is refused like the empty one.
    for (const Case& c : {Case{"shortcut.newmessage", "new_message", "chat (new)"}, Case{"shortcut.voicemails", "check_voicemails", "voicemails"},
                          Case{"shortcut.missedcalls", "missed_calls", "calls tab"}, Case{"shortcut.MissedCalls", std::nullopt, ""},
                          Case{"", std::nullopt, ""}}) {
        SCOPED_TRACE(c.type);
        platform::testing::TestRuntime rt;
        std::vector<std::string> log;
        ShortcutActionsHelper::Links links;
        links.performDeferred = [&log](std::function<void()> work) {
            log.push_back("dismiss transient");
            work();
        };
        links.changeDetailToChatForEndpoint = [&log](const std::shared_ptr<ZREndpointProtocol>& e, const std::optional<std::string>& body,
                                                     bool replace, bool image, bool send) {
            // Any argument other than the defaults for a new chat changes the logged text, so the
            // comparison with "chat (new)" checks all five at once.
            log.push_back(std::string("chat ") + (e ? "someone" : "(new)") + (body || replace || image || send ? " with extras" : ""));
        };
        links.changeDetailToVoicemails = [&log] { log.push_back("voicemails"); };
        links.changeMasterToCalls = [&log] { log.push_back("calls tab"); };
        links.trackEvent = [&log](std::string_view event, platform::Value::Map info) {
            const auto* reason = info["reason"].asText();
            log.push_back(std::string(event) + " " + (reason ? *reason : "?"));
        };
        std::vector<bool> answers;
        ShortcutActionsHelper::handeShortcutWith(rt.runtime, links, c.type, [&answers](bool ok) { answers.push_back(ok); });
        if (!c.reason) {
            EXPECT_EQ(answers, std::vector<bool>{false});
            // Twice the navigation delay passes, so work scheduled by mistake would have shown up
            // in the log.
            rt.advanceBy(2s);
            EXPECT_TRUE(log.empty());
            continue;
        }
        EXPECT_EQ(log, std::vector<std::string>{"app_open_static " + *c.reason});
        // 999 ms and then 1 ms add up to the 1 s delay: nothing is answered one millisecond early,
        // and everything has run on the exact tick.
        rt.advanceBy(999ms);
        EXPECT_TRUE(answers.empty());
        rt.advanceBy(1ms);
        EXPECT_EQ(log, (std::vector<std::string>{"app_open_static " + *c.reason, "dismiss transient", c.navigation}));
        EXPECT_EQ(answers, std::vector<bool>{true});
    }
}

}  // namespace
}  // namespace qv
