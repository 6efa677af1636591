/*
 * Drives the conversation rows from stored messages through to what the list reads back. Messages
 * come in by `receive`, `insert` or a stanza fed to the stream; rows are then made by a full
 * `build` or by the rebuild of single channels, both working on the background context. That work
 * crosses queues, so a test drains before it looks at a row on the main context. Setting
 * `rowsBuilt` back to false plays the part of a new process, since `build` otherwise answers true
 * without reading anything. The last test follows the unread total instead, which hangs on the
 * test clock.
 */
#include "messaging/model/RecentDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>

#include "messaging/model/UnreadCounters.h"
#include "messaging/testing/MessagingFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class RecentDisplayTest : public testing::MessagingFixture {
protected:
    // Runs one build to its end. The completion writes to a local by reference, so the drain has
    // to deliver it before this returns; a completion that never came counts as a failed build.
    bool buildRows() {
        std::optional<bool> outcome;
        RecentDisplay::build(*context, [&](bool ok) { outcome = ok; });
        drain();
        return outcome.value_or(false);
    }
    // Fetches anew on each call. Null means either that the channel has no row or that the read
    // failed.
    std::shared_ptr<RecentDisplay> row(const std::string& channel) {
        auto main = store.managedObjectContext();
        auto found = RecentDisplay::rowFor(*main, channel);
        return found.ok() ? found.value() : nullptr;
    }
    std::vector<int64_t> totals;
    // Declared after `totals`, which its callback fills, so the token is destroyed before the
    // vector.
    platform::ObserverToken totalToken = rt.center.addObserver(
        UnreadCounters::kTotalUnreadNotification, nullptr, [this](const platform::Notification& note) {
            EXPECT_TRUE(rt.loop.isCurrent());
            if (auto total = note.objectAs<int64_t>()) totals.push_back(*total);
        });
};

TEST_F(RecentDisplayTest, RowsShowTheLatestMessageOfEachConversation) {
    receive("<m id=\"A\" from=\"+15550001\" unread=\"1\" timestamp=\"1000\"><body>first</body></m>");
    receive("<m id=\"B\" from=\"+15550001\" unread=\"1\" timestamp=\"2000\"><body>second</body></m>");
    // A message with a group id is filed under the group, not its sender, so its row is looked up
    // by `kGroup` below.
    receive(std::string("<m id=\"C\" group-id=\"") + kGroup +
            "\" from=\"+15550002\" remote-name=\"Bo\" timestamp=\"3000\"><body>%@ joined</body></m>");
    insert("D", "+15550003", "sent", MessageType::OUT);
    ASSERT_TRUE(buildRows());

    auto person = row("+15550001");
    ASSERT_TRUE(person);
    EXPECT_EQ(person->previewText(), "second");
    // The preview comes from B alone, but the count is taken over the whole channel: A and B are
    // both unread.
    EXPECT_EQ(person->unreadCount(), 2);
    EXPECT_EQ(person->lastfromtoname(), "+15550001");
    EXPECT_EQ(person->timestamp(), platform::Value::Date(2000ms));
    EXPECT_EQ(row(kGroup)->groupGUID(), kGroup);
    // For an outgoing latest message the row names the localized "You" that `build` hands to
    // `rebuildRow`, not the other party's number.
    EXPECT_EQ(row("+15550003")->lastfromtoname(), "You");
    EXPECT_EQ(row("+15550003")->itemtype(), MessageType::OUT);
}

TEST_F(RecentDisplayTest, AGroupEventRowNamesNoSenderAndFillsTheName) {
    auto event = insert("E", "+15550002", "%@ joined");
    // `rebuildRow` fills the sender's name only for the types IN and OUT; another type stores an
    // empty name over whatever the row held.
    event->setValue(Message::kType, platform::Value(int64_t(6)));
    event->setValue(Message::kRemoteName, platform::Value("Bo"));
    ASSERT_TRUE(buildRows());
    EXPECT_EQ(row("+15550002")->previewText(), "Bo joined");
    EXPECT_EQ(row("+15550002")->lastfromtoname(), "");
}

TEST_F(RecentDisplayTest, ASecondBuildWhileOneRunsGetsFalseAtOnce) {
    insert("A", "+15550001", "x");
    std::vector<bool> outcomes;
    RecentDisplay::build(*context, [&](bool ok) { outcomes.push_back(ok); });
    RecentDisplay::build(*context, [&](bool ok) { outcomes.push_back(ok); });
    // The second call finds `rowsBuilding` set and answers inside the call. The first one's answer
    // is posted to the main queue, so it can't be here before the drain.
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    drain();
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    // With the rows built, the completion runs inside the call, so no drain is needed before the
    // check.
    RecentDisplay::build(*context, [&](bool ok) { outcomes.push_back(ok); });
    EXPECT_EQ(outcomes.back(), true);
}

TEST_F(RecentDisplayTest, AnEmptiedConversationLosesItsRowWithoutFailingTheBuild) {
    insert("A", "+15550001", "x");
    insert("B", "+15550002", "y");
    ASSERT_TRUE(buildRows());
    // Once no message is left, `rebuildRow` deletes the row and reports `emptied`, which `build`
    // does not treat as a failure.
    Message::deleteForEndpoint(*context, *endpoint("+15550001"));
    drain();
    EXPECT_FALSE(row("+15550001"));
    // A row whose messages went while the process was down: the next build skips the channel.
    context->rowsBuilt = false;
    EXPECT_TRUE(buildRows());
    EXPECT_TRUE(row("+15550002"));
}

TEST_F(RecentDisplayTest, ABuildInANewProcessUpdatesTheStoredRowsAndAddsTheMissingOnes) {
    insert("A", "+15550001", "old");
    insert("B", "+15550002", "kept");
    ASSERT_TRUE(buildRows());
    // The next process: messages stored before its rows are built, one of them in a new conversation.
    context->rowsBuilt = false;
    // The row shows the message with the highest timestamp, so this one is made very large to sort
    // after the inserted "A".
    receive("<m id=\"C\" from=\"+15550001\" unread=\"1\" timestamp=\"4000000000000\"><body>new</body></m>");
    receive("<m id=\"D\" from=\"+15550003\" unread=\"1\" timestamp=\"4000000000000\"><body>first</body></m>");
    ASSERT_TRUE(buildRows());

    auto rows = store.managedObjectContext()->fetch<RecentDisplay>(platform::store::FetchRequest(RecentDisplay::kEntityName));
    ASSERT_TRUE(rows);
    std::map<std::string, std::pair<std::string, int64_t>> shown;
    for (const auto& each : rows.value()) {
        // `emplace` refuses a channel already seen, which exposes a second row for it. A missing
        // count becomes -1 so that it can't pass for a real 0.
        EXPECT_TRUE(shown.emplace(each->channelGuid(), std::pair(each->previewText(), each->unreadCount().value_or(-1))).second)
            << "two rows for " << each->channelGuid();
    }
    using Shown = std::pair<std::string, int64_t>;
    EXPECT_EQ(shown, (std::map<std::string, Shown>{
                         {"+15550001", {"new", 1}}, {"+15550002", {"kept", 0}}, {"+15550003", {"first", 1}}}));
}

TEST_F(RecentDisplayTest, ServiceMessagesOfAnOlderStoreMoveToTheSystemChannelOnce) {
    insert("R", kOtherService, "already there");
    auto old = insert("S", kService, "notice");
    // Puts the message back outside the system channel, so that the migration's predicate matches
    // it. One message moved makes `build` add the system channel to its list, which already has it
    // from "R".
    old->setValue(Message::kChannelGuid, platform::Value(kService));
    ASSERT_TRUE(buildRows());
    EXPECT_EQ(old->channelGuid(), MessagingContext::kSystemChannelGuid);
    // Set only after a migration that succeeded; `build` reads it at its start and skips the
    // migration from then on.
    EXPECT_TRUE(context->isSystemMessagesFixed());
    // One row for the system channel, though the build meets it twice.
    platform::store::FetchRequest systemRows(RecentDisplay::kEntityName);
    systemRows.predicate = platform::store::Predicate::equal("channelGuid", platform::Value(MessagingContext::kSystemChannelGuid));
    EXPECT_EQ(store.managedObjectContext()->count(systemRows).value(), 1);
}

// `remove` gathers the message ids on the background context before the main queue deletes the
// messages, as the ids are still needed afterwards to tell the service.
TEST_F(RecentDisplayTest, RemovingTheSystemConversationDeletesEachServiceMessageAtTheService) {
    receive(std::string("<m id=\"S1\" from=\"") + kService + "\"/>");
    receive(std::string("<m id=\"S2\" from=\"") + kOtherService + "\"/>");
    ASSERT_TRUE(buildRows());
    // Stanzas sent during the set-up are left out: the checks index from this count on.
    const std::size_t before = stream.sentCount();
    row(MessagingContext::kSystemChannelGuid)->remove(*context);
    drain();
    auto sent = stream.sent();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before], "<sms-delete-message><guid>S1</guid></sms-delete-message>");
    EXPECT_EQ(sent[before + 1], "<sms-delete-message><guid>S2</guid></sms-delete-message>");
    EXPECT_FALSE(row(MessagingContext::kSystemChannelGuid));
    EXPECT_EQ(Message::messages(*context)->size(), 0u);
}

TEST_F(RecentDisplayTest, MarkingThreeReadLowersTheCountByThreeNeverBelowZero) {
    std::vector<std::shared_ptr<Message>> unread;
    for (const char* id : {"A", "B", "C"}) {
        unread.push_back(receive(std::string("<m id=\"") + id + "\" from=\"+15550001\" unread=\"1\"/>"));
    }
    ASSERT_TRUE(buildRows());
    ASSERT_EQ(row("+15550001")->unreadCount(), 3);
    Message::markAsRead(*context, unread);
    drain();
    EXPECT_EQ(row("+15550001")->unreadCount(), 0);
    row("+15550001")->setUnreadCount(2);
    // 2 - 5 would give -3; the count has to stop at 0.
    UnreadCounters::updateThreadUnreadCountFor(*context, "+15550001", -5);
    drain();
    EXPECT_EQ(row("+15550001")->unreadCount(), 0);
    // A row without a count is not treated as holding 0: adding 1 must leave 0, not 1.
    row("+15550001")->setUnreadCount(std::nullopt);
    UnreadCounters::updateThreadUnreadCountFor(*context, "+15550001", 1);
    drain();
    EXPECT_EQ(row("+15550001")->unreadCount(), 0);
}

TEST_F(RecentDisplayTest, ABurstRebuildsEachTouchedRowOnceInOneBackgroundSave) {
    ASSERT_TRUE(buildRows());
    auto background = store.backgroundObjectContext();
    ASSERT_TRUE(background);
    // Atomic because the rebuild saves inside its background work, away from the thread that reads
    // the count. The observer is added after the first build, so that build's own save is not
    // counted.
    std::atomic<int> backgroundSaves{0};
    auto saves = rt.center.addObserver(platform::store::ManagedObjectContext::kDidSaveNotification, background.get(),
                                       [&](const platform::Notification&) { ++backgroundSaves; });
    std::string burst;
    // Even numbers go to +15550001 and odd ones to +15550002; R0 to R2 are unread, and times rise
    // from 1000 to 6000. The latest are therefore R4 and R5, both read, while older unread
    // messages still count.
    for (int i = 0; i < 6; ++i) {
        burst += "<m id=\"R" + std::to_string(i) + "\" from=\"+1555000" + std::to_string(1 + i % 2) + "\" unread=\"" +
                 (i < 3 ? "1" : "0") + "\" timestamp=\"" + std::to_string(1000 * (i + 1)) + "\"><body>text " +
                 std::to_string(i) + "</body></m>";
    }
    // One stanza carries all six messages, so the touched channels gather in one main queue turn
    // and share a single background pass.
    stream.feed("<sms-messages>" + burst + "</sms-messages>");
    drain();

    EXPECT_EQ(backgroundSaves.load(), 1);
    EXPECT_EQ(row("+15550001")->previewText(), "text 4");
    EXPECT_EQ(row("+15550001")->unreadCount(), 2);  // R0 and R2
    EXPECT_EQ(row("+15550002")->previewText(), "text 5");
    EXPECT_EQ(row("+15550002")->unreadCount(), 1);  // R1

    // A message of the next turn is rebuilt again.
    receive("<m id=\"R6\" from=\"+15550002\" timestamp=\"9000\"><body>later</body></m>");
    drain();
    EXPECT_EQ(backgroundSaves.load(), 2);
    EXPECT_EQ(row("+15550002")->previewText(), "later");
}

TEST_F(RecentDisplayTest, ABurstOverManyConversationsUpdatesEachRowInPlace) {
    // More conversations than one look-up of rows takes, some of them with a row already (in
    // the first and the last of the look-ups); two turns, each touching all of them.
    constexpr int kConversations = 70;
    // Adding 100 keeps the ending at three digits (100 to 169), so the sorted set of channels
    // follows `n`. With 64 channels to a read, 0 to 63 fall in the first and 64 to 69 in the
    // second.
    auto channel = [](int n) { return "+1555100" + std::to_string(100 + n); };
    for (int n : {0, 40, 69}) {
        receive("<m id=\"Old" + std::to_string(n) + "\" from=\"" + channel(n) + "\" timestamp=\"1000\"><body>old</body></m>");
    }
    ASSERT_TRUE(buildRows());
    for (const std::string turn : {"first", "second"}) {
        const std::string time = turn == "first" ? "2000" : "3000";
        std::string burst;
        for (int n = 0; n < kConversations; ++n) {
            burst += "<m id=\"" + turn + std::to_string(n) + "\" from=\"" + channel(n) + "\" unread=\"" + (n % 2 ? "1" : "0") +
                     "\" timestamp=\"" + time + "\"><body>" + turn + " " + std::to_string(n) + "</body></m>";
        }
        stream.feed("<sms-messages>" + burst + "</sms-messages>");
        drain();
        auto rows = store.managedObjectContext()->count(platform::store::FetchRequest(RecentDisplay::kEntityName));
        ASSERT_TRUE(rows.ok());
        // The first turn reuses three rows and inserts 67; the second must insert none. A row
        // missed by the look-up would be inserted again and push the count above 70.
        EXPECT_EQ(rows.value(), kConversations) << turn;
        for (int n = 0; n < kConversations; ++n) {
            auto shown = row(channel(n));
            ASSERT_TRUE(shown) << channel(n);
            EXPECT_EQ(shown->previewText(), turn + " " + std::to_string(n));
            // Odd conversations gain one unread message a turn, so they show 1 and then 2. The
            // "Old" message of 69 carries no unread mark and adds nothing.
            EXPECT_EQ(shown->unreadCount(), n % 2 ? (turn == "first" ? 1 : 2) : 0) << channel(n);
        }
    }
}

TEST_F(RecentDisplayTest, ARebuiltRowChangesWhatItShowsButNotItsConversation) {
    receive("<m id=\"A\" from=\"+15550001\" timestamp=\"1000\"><body>first</body></m>");
    ASSERT_TRUE(buildRows());
    // Saved before the second message arrives, so that the change marks checked below belong to
    // its rebuild.
    ASSERT_EQ(store.managedObjectContext()->save(), std::nullopt);
    receive("<m id=\"B\" from=\"+15550001\" timestamp=\"2000\"><body>second</body></m>");
    drain();

    auto shown = row("+15550001");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->previewText(), "second");
    const auto changed = [&](RecentDisplay::Attribute attribute) {
        // The attribute's enum value is its bit position: `kChannelGuid` is bit 0, `kText` bit 3.
        // The shift binds tighter than the `&`.
        return (shown->changedAttributes() >> attribute & 1) != 0;
    };
    EXPECT_TRUE(changed(RecentDisplay::kText));
    EXPECT_TRUE(changed(RecentDisplay::kTimestamp));
    EXPECT_FALSE(changed(RecentDisplay::kChannelGuid)) << "an indexed value set again would be written again";
}

TEST_F(RecentDisplayTest, ABurstOfUnreadMessagesPostsTheTotalOnceOnTheMainQueue) {
    for (int i = 0; i < 10; ++i) {
        receive("<m id=\"U" + std::to_string(i) + "\" from=\"+15550001\" unread=\"1\"/>");
        rt.advanceBy(50ms);
        drain();
    }
    // Ten steps of 50 ms put the clock 500 ms past the first message. A wait counted from that
    // message would have ended by now, so each new message must start it again.
    EXPECT_TRUE(totals.empty());
    rt.advanceBy(340ms);  // 390 ms after the last one
    drain();
    EXPECT_TRUE(totals.empty());
    // Reaches 400 ms after the last message, which brings one post with the final total rather
    // than one for each message.
    rt.advanceBy(10ms);
    drain();
    EXPECT_EQ(totals, std::vector<int64_t>{10});
}

}  // namespace
}  // namespace qv
