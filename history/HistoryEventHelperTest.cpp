/*
 * Drives HistoryEventHelper through its own calls and through posted notifications, then checks
 * the grouped rows, the counts and the side effects that come out. The fixture links the helper to
 * plain members: flags such as active and confirm are inputs a test flips, and vectors such as
 * alerts and deletedOnService record what the helper asked for. The usual path is to load the
 * helper, deliver a batch of calls, let the runtime go idle and only then look at results. The
 * store works in a temporary folder, so one test can close it and open it again.
 */
#include "history/HistoryEventHelper.h"

#include <gtest/gtest.h>

#include <ctime>

#include "foundation/CoreDataHelper.h"
#include "foundation/DateExtensions.h"
#include "foundation/NamedTimers.h"
#include "history/XmppCallLogBlock.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Milliseconds since 1970 of a local time of the device's zone.
int64_t localStamp(int year, int month, int day, int hour, int minute) {
    std::tm local{};
    // A std::tm counts years from 1900 and months from 0, so March 2026 becomes 126 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // -1 lets mktime work out whether summer time applies on that date; a fixed 0 would put summer
    // stamps an hour off in zones that have it.
    local.tm_isdst = -1;
    // Widened to 64 bits before the multiplication, so the milliseconds fit even where time_t is
    // narrower.
    return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

// The defaults describe an answered, incoming call of no length that is already read. A stamp of 0
// means the call carries no time of its own.
ForwardedSipEvent entry(std::string uid, std::string phone, int64_t stamp, bool missed = false, bool outgoing = false,
                        bool unread = false, double duration = 0) {
    ForwardedSipEvent event;
    event.uid = std::move(uid);
    event.phone = std::move(phone);
    event.timestamp = stamp;
    event.isMissed = missed;
    event.isOutgoing = outgoing;
    event.isUnread = unread;
    event.duration = duration;
    return event;
}

class HistoryEventHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The observers are registered before the helper is made, so nothing it posts from its
        // construction on can go uncounted.
        tokens.push_back(rt.center.addObserver(HistoryEventHelper::kRowsChangedNotification, nullptr,
                                               [this](const platform::Notification&) { ++rowsChanged; }));
        tokens.push_back(rt.center.addObserver(HistoryEventHelper::kMissedCountNotification, nullptr,
                                               [this](const platform::Notification& note) {
                                                   const auto* missed = note.userInfo.find("missedCalls");
                                                   const auto* unread = note.userInfo.find("missedUnreadCalls");
                                                   // A missing key is recorded as -1, which keeps it
                                                   // apart from a real count of 0.
                                                   counts.emplace_back(missed ? missed->integerOr(-1) : -1,
                                                                       unread ? unread->integerOr(-1) : -1);
                                               }));
        helper = make();
    }

    std::shared_ptr<HistoryEventHelper> make() {
        HistoryEventHelper::Links links;
        // Reads the store member at each call instead of capturing a context, so the link follows
        // the store when a test replaces it.
        links.context = [this] { return store->managedObjectContext(); };
        links.requestSave = [this] { store->requestSave(); };
        links.deleteCallOnService = [this](const std::string& uid) { deletedOnService.push_back(uid); };
        links.isAppActive = [this] { return active; };
        links.notificationsAuthorized = [this] { return authorized; };
        // The id is dereferenced unchecked: an event that raises an alert must have one.
        links.showMissedCallToast = [this](const ForwardedSipEvent& event) { alerts.push_back("toast " + *event.uid); };
        links.showMissedCallNotification = [this](const ForwardedSipEvent& event) {
            alerts.push_back("notification " + *event.uid);
        };
        links.isLogged = [this] { return logged; };
        // Dismissed at once, so the outcome of a refused deletion is there as soon as the call
        // returns.
        links.showConnectingAlert = [this](std::function<void()> dismissed) {
            alerts.push_back("connecting");
            dismissed();
        };
        links.isContact = [](const std::string& phone) { return phone == "+1contact"; };
        // Answers within the call too, with whatever confirm holds at that moment.
        links.askToDelete = [this](const std::string& question, std::function<void(bool)> answer) {
            questions.push_back(question);
            answer(confirm);
        };
        return HistoryEventHelper::make(rt.runtime, links);
    }

    // Starting alone is not enough: the load finishes while the runtime is run to idle. The helper
    // is a parameter because one test loads a second one.
    void startAndLoad(HistoryEventHelper& which) {
        which.start();
        rt.runUntilIdle();
    }

    // Running to idle lets the queued work finish, but a timed delay needs advanceBy as well.
    void deliver(std::vector<ForwardedSipEvent> events) {
        rt.center.post(XmppCallLogBlock::kEventsReceivedNotification,
                       std::make_shared<XmppCallLogBlock::Events>(std::move(events)));
        rt.runUntilIdle();
    }

    // The order of these members matters: the timers need the runtime, and the store needs both
    // and the folder. They are destroyed in reverse, so the store goes before what it uses.
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    platform::testing::TemporaryFolder folder;
    std::unique_ptr<CoreDataHelper> store = std::make_unique<CoreDataHelper>(
        rt.runtime, timers, folder.path(),
        std::vector<std::shared_ptr<const platform::store::EntityDescription>>{HistoryEventCall::entityDescription()});
    std::shared_ptr<HistoryEventHelper> helper;
    std::vector<platform::ObserverToken> tokens;
    int rowsChanged = 0;
    std::vector<std::pair<int64_t, int64_t>> counts;
    std::vector<std::string> deletedOnService;
    std::vector<std::string> alerts;
    std::vector<std::string> questions;
    // A test starts with the app in front, no permission for notifications, the user logged in and
    // every question answered with yes.
    bool active = true;
    bool authorized = false;
    bool logged = true;
    bool confirm = true;
};

TEST_F(HistoryEventHelperTest, NothingBeforeTheFirstLoad) {
    EXPECT_TRUE(helper->mergedEvents().empty());
    deliver({entry("c1", "+1", localStamp(2026, 3, 2, 10, 0))});  // not followed yet
    EXPECT_EQ(rowsChanged, 0);
    helper->resetMissedUnread();
    // The reset posts counts even with nothing loaded. The single pair also shows that the earlier
    // delivery posted none.
    EXPECT_EQ(counts, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
    startAndLoad(*helper);
    EXPECT_TRUE(helper->isReady());
    // The first load announces itself once even though it finds no rows, and the call delivered
    // before the start was not kept for later.
    EXPECT_EQ(rowsChanged, 1);
    EXPECT_TRUE(helper->mergedEvents().empty());
}

// A group is made of the number, the local day and the missed flag. Direction does not split it:
// a1 is outgoing, yet shares a group with the incoming a2 and a4.
TEST_F(HistoryEventHelperTest, RowsGroupADaysCallsOfOneNumberByMissedFlag) {
    startAndLoad(*helper);
    deliver({
        entry("a1", "+1", localStamp(2026, 3, 2, 9, 0), false, true, false, 30),
        entry("a2", "+1", localStamp(2026, 3, 2, 11, 0), false, false, false, 61),
        entry("a3", "+1", localStamp(2026, 3, 2, 12, 0), true, false, true),
        entry("a4", "+1", localStamp(2026, 3, 2, 23, 59)),
        entry("a5", "+1", localStamp(2026, 3, 3, 0, 1)),
        entry("b1", "+2", localStamp(2026, 3, 2, 10, 0)),
    });
    const auto& rows = helper->mergedEvents();
    ASSERT_EQ(rows.size(), 4u);
    // Newest first: the 3rd just after midnight, then the 2nd's answered group, missed group, +2.
    EXPECT_EQ(javaTime(rows[0]->timestamp()), localStamp(2026, 3, 3, 0, 1));
    EXPECT_EQ(rows[0]->count(), 1);
    EXPECT_EQ(rows[1]->phone(), "+1");
    // The three are a1, a2 and a4. a3 is left out as missed, and a5 because it falls two minutes
    // later, on the next day.
    EXPECT_EQ(rows[1]->count(), 3);
    EXPECT_EQ(javaTime(rows[1]->timestamp()), localStamp(2026, 3, 2, 23, 59));
    EXPECT_FALSE(rows[1]->isOutgoing());  // the newest call's direction
    EXPECT_TRUE(rows[2]->isMissed());
    EXPECT_EQ(rows[2]->count(), 1);
    EXPECT_EQ(rows[3]->phone(), "+2");

    // Records run newest first as well: a4, a2, a1. So the second one is the 61 seconds of a2 and
    // the third the outgoing a1.
    const auto records = helper->records(*rows[1]);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].direction, "Incoming Call");
    EXPECT_EQ(records[1].duration, "1 minute");
    EXPECT_EQ(records[2].direction, "Outgoing Call");
    EXPECT_EQ(records[2].duration, "30 seconds");
    EXPECT_EQ(helper->records(*rows[2])[0].duration, "Missed");
    // Only a3 is missed, and it is unread too, hence one in both counts.
    EXPECT_EQ(counts.back(), (std::pair<int64_t, int64_t>{1, 1}));
}

// Two entries with the same id are one call. The later one overwrites the stored fields, and the
// call changes group when its day or missed flag changes.
TEST_F(HistoryEventHelperTest, TheServicesEntryUpdatesEveryFieldOfAProvisionalCall) {
    startAndLoad(*helper);
    auto provisional = entry("g-1", "+15550001", 0, false, true);
    deliver({provisional});
    ASSERT_EQ(helper->mergedEvents().size(), 1u);
    EXPECT_LT(std::chrono::abs(helper->mergedEvents()[0]->timestamp() - rt.clock.wallNow()), 1ms);  // dated when stored

    // The service says the call was in fact missed, earlier, with a name.
    auto service = entry("g-1", "+15550001", localStamp(2025, 12, 24, 18, 30), true, false, true, 0);
    service.remoteName = "Ann";
    deliver({service});
    const auto& rows = helper->mergedEvents();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->count(), 1);
    EXPECT_TRUE(rows[0]->isMissed());
    EXPECT_FALSE(rows[0]->isOutgoing());
    EXPECT_EQ(rows[0]->remoteName(), "Ann");
    EXPECT_EQ(javaTime(rows[0]->timestamp()), localStamp(2025, 12, 24, 18, 30));
    // The key follows the new date: the call leaves the group of the day it was stored and joins
    // the one of the 24th.
    EXPECT_EQ(rows[0]->mergeKey().day, 24);
    EXPECT_EQ(helper->groupKeys().size(), 1u);  // the old group is gone

    // A later answered version of it moves it back out of the missed group.
    deliver({entry("g-1", "+15550001", 0, false, false, false, 95)});
    ASSERT_EQ(helper->mergedEvents().size(), 1u);
    EXPECT_FALSE(helper->mergedEvents()[0]->isMissed());
    // 95 seconds is about 1.6 minutes and is shown rounded, as 2.
    EXPECT_EQ(helper->records(*helper->mergedEvents()[0])[0].duration, "2 minutes");
}

TEST_F(HistoryEventHelperTest, OnlyANewestNewMissedCallAtTheEndAlerts) {
    startAndLoad(*helper);
    // Both calls are new and missed, but a batch raises one alert at most, for its last and newest
    // call. The toast needs no permission.
    deliver({entry("m1", "+1", 1000, true, false, true), entry("m2", "+2", 2000, true, false, true)});
    EXPECT_EQ(alerts, std::vector<std::string>{"toast m2"});

    alerts.clear();
    // m3 is new, but the batch ends with m1, which is already stored, so m3 stays silent as well.
    deliver({entry("m3", "+3", 3000, true, false, true), entry("m1", "+1", 1000, true, false, true)});
    EXPECT_TRUE(alerts.empty());  // ends with a known call

    active = false;
    deliver({entry("m4", "+4", 4000, true, false, true)});
    EXPECT_TRUE(alerts.empty());  // in the background, without permission
    authorized = true;
    // Permission is not applied backwards: m4 gets no late notification, only m5 does.
    deliver({entry("m5", "+5", 5000, true, false, true)});
    EXPECT_EQ(alerts, std::vector<std::string>{"notification m5"});

    alerts.clear();
    deliver({entry("m6", "+6", 0, true, false, true)});  // a time of 0 never qualifies
    EXPECT_TRUE(alerts.empty());
    // Counting is independent of alerting: m1 to m6 are all counted, and m1 only once although it
    // was delivered twice.
    EXPECT_EQ(counts.back(), (std::pair<int64_t, int64_t>{6, 6}));
    helper->resetMissedUnread();
    // The reset clears the unread count and leaves the number of missed calls alone.
    EXPECT_EQ(counts.back(), (std::pair<int64_t, int64_t>{6, 0}));
}

TEST_F(HistoryEventHelperTest, StoredCallsComeBackOnTheNextStart) {
    startAndLoad(*helper);
    deliver({entry("p1", "+1", 1000), entry("p2", "+1", 2000), entry("", "+1", 3000)});
    // Saved explicitly, so the result does not hang on when a requested save would run.
    store->save();
    // Dropped first, because the assignment below would otherwise build the new store on the same
    // folder while the old one is still open.
    store.reset();
    store = std::make_unique<CoreDataHelper>(
        rt.runtime, timers, folder.path(),
        std::vector<std::shared_ptr<const platform::store::EntityDescription>>{HistoryEventCall::entityDescription()});
    auto again = make();
    startAndLoad(*again);
    // Stamps of 1000 and 2000 are a second apart in 1970, so both calls fall in one group.
    ASSERT_EQ(again->mergedEvents().size(), 1u);
    EXPECT_EQ(again->mergedEvents()[0]->count(), 2);  // the entry without an id was never stored
}

TEST_F(HistoryEventHelperTest, DurationTexts) {
    struct Case {
        double seconds;
        bool missed;
        const char* text;
    };
    // A larger unit starts only above its limit: 60 is still in seconds and 3600 still in minutes.
    // Minutes and hours are rounded with an exact half going down, so 90 gives 1 and 91 gives 2,
    // while seconds are cut off, so 2.9 gives 2. Zero takes the singular, and a missed call
    // ignores its duration.
    const Case cases[] = {
        {3600, false, "60 minutes"}, {60, false, "60 seconds"}, {61, false, "1 minute"}, {90, false, "1 minute"},
        {91, false, "2 minutes"},    {5400, false, "1 hour"},   {5401, false, "2 hours"}, {0, false, "0 second"},
        {1, false, "1 second"},      {2.9, false, "2 seconds"}, {7200, true, "Missed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryEventHelper::durationText(c.seconds, c.missed).text(), c.text) << c.seconds;
}

TEST_F(HistoryEventHelperTest, DeletingACallersHistoryAsksThenRemovesEveryGroupOfTheNumber) {
    startAndLoad(*helper);
    // Sorted by time the rows are d3, d2, d4, d1. The two of +1 differ in both day and missed
    // flag, so they are separate groups.
    deliver({entry("d1", "+1", localStamp(2026, 3, 1, 9, 0)), entry("d2", "+1", localStamp(2026, 3, 2, 9, 0), true),
             entry("d3", "+1contact", localStamp(2026, 3, 2, 9, 30)), entry("d4", "+2", localStamp(2026, 3, 2, 8, 0))});
    const auto row = helper->mergedEvents().back();  // +1 on the 1st
    ASSERT_EQ(row->phone(), "+1");
    std::vector<bool> outcomes;
    auto keep = [&](bool deleted) { outcomes.push_back(deleted); };

    logged = false;
    // Logged out, the connecting alert takes the place of the question, and the outcome is false
    // once it is dismissed.
    helper->deleteHistoryWithUIFor(*row, keep);
    logged = true;
    confirm = false;
    // Here the question is put and refused, which also ends in false and leaves the rows alone.
    helper->deleteHistoryWithUIFor(*row, keep);
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
    EXPECT_EQ(helper->mergedEvents().size(), 4u);

    confirm = true;
    helper->deleteHistoryWithUIFor(*row, keep);
    EXPECT_EQ(outcomes.size(), 2u);  // waits 0.3 s
    rt.advanceBy(300ms);
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false, true}));
    // Only the row of d1 was passed in, but d2 went with it because the number is the same; d3 and
    // d4 remain.
    ASSERT_EQ(helper->mergedEvents().size(), 2u);
    // Sorted because the order in which the service is told does not matter here.
    std::sort(deletedOnService.begin(), deletedOnService.end());
    EXPECT_EQ(deletedOnService, (std::vector<std::string>{"d1", "d2"}));
    // Two questions for three attempts: the logged-out one never got that far.
    EXPECT_EQ(questions, (std::vector<std::string>(2, HistoryEventHelper::kCallerQuestion)));
    EXPECT_EQ(alerts, std::vector<std::string>{"connecting"});

    const auto contactRow = helper->mergedEvents()[0];
    ASSERT_EQ(contactRow->phone(), "+1contact");
    EXPECT_TRUE(helper->deleteRow(*contactRow));
    // The row is gone by now, so a second deletion reports false and changes nothing.
    EXPECT_FALSE(helper->deleteRow(*contactRow));
    EXPECT_EQ(helper->mergedEvents().size(), 1u);
}

}  // namespace
}  // namespace qv
