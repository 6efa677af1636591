/*
 * Walks one received message through a table of upload steps and checks which progress fractions
 * its delegate hears after each. A step acts, the test checks that nothing was told yet, then it
 * runs the main queue and compares what was recorded. The steps share the message and both
 * uploads, so they only make sense in this order.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "messaging/model/Message.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/Progress.h"

namespace qv {
namespace {

class RecordingDelegate : public MessageDelegate {
public:
    void attachmentUploadProgressDidUpdate(double fraction) override {
        // `onMain` must be set before the first report, as calling an empty std::function throws.
        EXPECT_TRUE(onMain());
        fractions.push_back(fraction);
    }
    std::function<bool()> onMain;
    std::vector<double> fractions;
};

class MessageUploadProgressTest : public testing::MessagingFixture {};

// A message follows one upload at a time: each new fraction reaches its delegate on the main
// queue, whatever thread moved it; an old or cleared upload is no longer followed.
TEST_F(MessageUploadProgressTest, TheDelegateFollowsOnlyTheCurrentUploadOnTheMainQueue) {
    auto message = receive("<m id=\"P\" from=\"+15550001\"><body>pic</body></m>");
    ASSERT_TRUE(message);
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->onMain = [this] { return rt.runtime.mainQueue.isCurrent(); };
    message->setDelegate(delegate);
    // Both uploads stay owned here to the end, so a silent step cannot be put down to an upload
    // that has gone away.
    auto first = std::make_shared<platform::Progress>(1000);
    auto second = std::make_shared<platform::Progress>(200);

    // `told` is count over total: 250 of 1000 gives 0.25, 20 of 200 gives 0.1. The single 0.5 also
    // shows that setting the same upload twice does not double its reports.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<double> told;
    } steps[] = {
        {"follow the first", [&] { message->setAttachmentUploadProgress(*context, first); }, {}},
        {"a quarter, from another thread",
         [&] { std::thread([&] { first->setCompletedUnitCount(250); }).join(); }, {0.25}},
        {"the same count again", [&] { first->setCompletedUnitCount(250); }, {}},
        {"the same upload again", [&] { message->setAttachmentUploadProgress(*context, first); }, {}},
        {"still one report each", [&] { first->setCompletedUnitCount(500); }, {0.5}},
        {"another upload", [&] { message->setAttachmentUploadProgress(*context, second); }, {}},
        {"the old one moves", [&] { first->setCompletedUnitCount(1000); }, {}},
        {"the new one moves", [&] { second->setCompletedUnitCount(20); }, {0.1}},
        {"cleared", [&] { message->setAttachmentUploadProgress(*context, nullptr); }, {}},
        {"the cleared one moves", [&] { second->setCompletedUnitCount(200); }, {}},
    };
    for (const auto& step : steps) {
        delegate->fractions.clear();
        step.act();
        EXPECT_TRUE(delegate->fractions.empty()) << step.name << ": told before the main queue ran";
        rt.runUntilIdle();
        EXPECT_EQ(delegate->fractions, step.told) << step.name;
    }
    EXPECT_FALSE(message->attachmentUploadProgress());

    // The message holds its upload weakly.
    auto third = std::make_shared<platform::Progress>(10);
    message->setAttachmentUploadProgress(*context, third);
    EXPECT_EQ(message->attachmentUploadProgress(), third);
    // Drops the test's only strong reference, so a getter that still answered would mean the
    // message kept one.
    third.reset();
    EXPECT_FALSE(message->attachmentUploadProgress());
}

}  // namespace
}  // namespace qv
