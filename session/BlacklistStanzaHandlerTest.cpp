/*
 * Checks the XML the block-list requests send and how their answers become completion calls. The
 * tests work through a ready test stream: they call the handler, then feed an answer or let the
 * test clock run out. Two tables pair each kind of answer with its outcome, one for the fetch and
 * one for the changes, because the two judge an empty or unexpected result differently.
 */
#include "session/BlacklistStanzaHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class BlacklistStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<BlacklistStanzaHandler>(under.stream, ServiceNamespaces{});
    }

    platform::testing::TestRuntime rt;
    // Built from `rt.runtime`, so it has to be declared after `rt`.
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<BlacklistStanzaHandler> handler;
};

TEST_F(BlacklistStanzaHandlerTest, EveryRequestIsAnIqGetInTheBlockListNamespace) {
    // Null completions are allowed for these requests. No answer is fed, so the test sees only
    // what is written.
    handler->fetchBlacklist(nullptr);
    handler->clearBlacklist(nullptr);
    handler->addToBlacklist({"+15550001111", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}, nullptr);
    handler->removeFromBlacklist({}, nullptr);
    // Comparing the whole list also proves the order and that nothing else was sent. The ids count
    // up from 0, one for each request, and removing an empty list still sends its empty element.
    EXPECT_EQ(under.sent(),
              (std::vector<std::string>{
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"0\"><blacklist-fetch "
                  "xmlns=\"https://www.vormelian.com/black\"></blacklist-fetch></iq>",
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"1\"><blacklist-clear "
                  "xmlns=\"https://www.vormelian.com/black\"></blacklist-clear></iq>",
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"2\"><blacklist-add xmlns=\"https://www.vormelian.com/black\">"
                  "<blacklist-item>+15550001111</blacklist-item><blacklist-item>3F2504E0-4F89-11D3-9A0C-0305E82C3301"
                  "</blacklist-item></blacklist-add></iq>",
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"3\"><blacklist-remove "
                  "xmlns=\"https://www.vormelian.com/black\"></blacklist-remove></iq>",
              }));
}

TEST_F(BlacklistStanzaHandlerTest, AFetchGivesTheServicesEntriesOrFails) {
    struct Case {
        const char* name;
        const char* type;  // "" for no answer at all
        std::string body;
        std::optional<std::string> from;
        std::set<std::string> entries;
        bool success;
    };
    const Case cases[] = {
        {"items, a duplicate and an empty one", "result",
         "<blacklist><blacklist-item>+1555</blacklist-item><blacklist-item>+1555</blacklist-item><blacklist-item/>"
         "<other>+1666</other></blacklist>",
         std::nullopt, {"+1555"}, true},
        {"no items", "result", "<blacklist/>", std::nullopt, {}, true},
        {"from the service's domain", "result", "<blacklist><blacklist-item>a</blacklist-item></blacklist>",
         "svc.test", {"a"}, true},
        {"from a peer", "result", "<blacklist><blacklist-item>a</blacklist-item></blacklist>", "peer@svc.test", {}, false},
        {"another element", "result", "<block-list/>", std::nullopt, {}, false},
        {"an empty result", "result", "", std::nullopt, {}, false},
        {"an error", "error", "<error type=\"cancel\"/>", std::nullopt, {}, false},
        {"no answer", "", "", std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        int calls = 0;
        // Both results start out wrong on purpose: a completion that never ran, or that passed on
        // no entries, would leave "stale" or the inverted flag behind and fail the checks.
        std::set<std::string> entries{"stale"};
        bool success = !c.success;
        // The callback writes to locals of this round by reference, so the request has to complete
        // before the round ends; the answer or the time-out below sees to that.
        handler->fetchBlacklist([&](std::set<std::string> got, bool ok) {
            ++calls;
            entries = std::move(got);
            success = ok;
        });
        // An empty `type` starts with the terminating zero and so selects the time-out branch.
        if (*c.type) {
            under.answer(c.type, c.body, c.from);
        } else {
            // The step has to be longer than the IQ layer's time-out, or the completion would not
            // have run and `calls` would stay 0.
            rt.advanceBy(150s);
        }
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(entries, c.entries) << c.name;
        EXPECT_EQ(success, c.success) << c.name;
    }
}

TEST_F(BlacklistStanzaHandlerTest, AChangeSucceedsOnAnyResultFromTheService) {
    struct Case {
        const char* name;
        const char* type;
        std::string body;
        std::optional<std::string> from;
        bool success;
    };
    // The first two rows would both fail as a fetch. A change succeeds on them, since it reads
    // nothing from the reply but its sender.
    const Case cases[] = {
        {"an empty result", "result", "", std::nullopt, true},
        {"a result with content", "result", "<whatever/>", std::nullopt, true},
        {"a result from a peer", "result", "<whatever/>", "peer@svc.test", false},
        {"an error", "error", "", std::nullopt, false},
        {"no answer", "", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::vector<bool> outcomes;
        auto record = [&](bool ok) { outcomes.push_back(ok); };
        // Each request is answered before the next is made, so one answer belongs to one request
        // and the outcomes arrive in order.
        for (int request = 0; request < 3; ++request) {
            if (request == 0) handler->clearBlacklist(record);
            if (request == 1) handler->addToBlacklist({"+1555"}, record);
            if (request == 2) handler->removeFromBlacklist({"+1555"}, record);
            if (*c.type) {
                under.answer(c.type, c.body, c.from);
            } else {
                rt.advanceBy(150s);
            }
        }
        // Comparing with three equal values checks the count too: a missing or repeated completion
        // would change the length.
        EXPECT_EQ(outcomes, std::vector<bool>(3, c.success)) << c.name;
    }
}

}  // namespace
}  // namespace qv
