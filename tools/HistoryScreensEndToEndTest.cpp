// The recents and voicemail screens end to end, the app launched as the program launches it
// against the local service: the call log the service keeps shows in recents, the screen's read
// marks, swipe deletions and its one voicemail sync reach the service, and the call info screen
// opened from a row leads back to the list by its back button; the voicemail list opened from
// recents loads from the service after the login, its audio comes from the voicemail file site
// once, the list's marks, verdicts and deletions reach the service, and a voicemail chosen for
// the list opens once the list is in. Requests are counted per account, from a moment the app has gone quiet. Real TLS
// and sockets on loopback, every wait bounded; timers on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "calls/screens/CallInfoViewController.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/CallsViewController.h"
#include "history/screens/VoicemailExpandedTableCell.h"
#include "history/screens/VoicemailsTableDelegate.h"
#include "history/screens/VoicemailsViewController.h"
#include "history/screens/testing/InfoButtonCheck.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalService.h"
#include "tools/LocalVoicemailFiles.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class HistoryScreensEndToEndTest : public testing::LaunchedAppFixture {
protected:
    HistoryScreensEndToEndTest() : LaunchedAppFixture("history-screens-end-to-end") {}

    void SetUp() override {
        LaunchedAppFixture::SetUp();
        files = LocalVoicemailFiles::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(files);
    }
    void TearDown() override {
        LaunchedAppFixture::TearDown();
        files.reset();
    }

    // The recents tab selected in the main screen: a new recents screen, shown.
    std::shared_ptr<CallsViewController> selectRecents() {
        auto main = mainScreen();
        if (!main) return nullptr;
        const auto before = main->contentViewController();
        main->callsSelected();
        std::shared_ptr<CallsViewController> recents;
        waitWhileTimePasses([&] {
            recents = std::dynamic_pointer_cast<CallsViewController>(mainScreen()->contentViewController());
            return recents != nullptr && recents != before;
        });
        return recents != before ? recents : nullptr;
    }
    // The recents screen the main screen shows, selected when another tab is shown.
    std::shared_ptr<CallsViewController> showRecents() {
        auto main = mainScreen();
        if (!main) return nullptr;
        if (auto shown = std::dynamic_pointer_cast<CallsViewController>(main->contentViewController())) return shown;
        return selectRecents();
    }
    // The user goes to another app and comes back.
    void comeToForeground() {
        application->setApplicationState(ui::Application::State::Background);
        application->setApplicationState(ui::Application::State::Active);
    }
    std::shared_ptr<VoicemailsViewController> voicemailsShown() const {
        return std::dynamic_pointer_cast<VoicemailsViewController>(visibleDetail());
    }
    // The voicemail list opened with the recents' voicemail button, once it lists `rows` rows.
    std::shared_ptr<VoicemailsViewController> openVoicemails(std::size_t rows) {
        if (!showRecents() || !driver().tap("calls.voicemails")) return nullptr;
        std::shared_ptr<VoicemailsViewController> list;
        waitWhileTimePasses([&] {
            list = voicemailsShown();
            return list && list->tableView()->numberOfRows(0) == rows;
        });
        return list && list->tableView()->numberOfRows(0) == rows ? list : nullptr;
    }
    std::shared_ptr<VoicemailExpandedTableCell> expandedRow(VoicemailsViewController& list) const {
        auto path = list.tableDelegate()->expandedCellPath;
        return path ? std::dynamic_pointer_cast<VoicemailExpandedTableCell>(list.tableView()->cellForRow(*path)) : nullptr;
    }
    long requestsFor(const std::string& path) const {
        return std::count_if(files->requests.begin(), files->requests.end(), [&](const auto& r) { return r.target == path; });
    }
    // How many elements named `name` the phone's account has sent the service.
    int phoneSent(const std::string& name) const { return history->requestsFrom(*service->connection(), name); }
    // Lets `span` of the phone's time pass, so that what the app sends on its own has reached the
    // service before a count is taken.
    void letTimePass(std::chrono::milliseconds span) {
        const auto until = rt.clock.now() + span;
        waitWhileTimePasses([&] { return rt.clock.now() >= until; });
    }
    bool loggedIn() { return delegate->app().hub()->multiplexor()->logged(); }
    long changesNamed(const std::string& name) const {
        return std::count_if(history->voicemailReads.begin(), history->voicemailReads.end(),
                             [&](const std::string& change) { return change.rfind(name + " ", 0) == 0; });
    }
    // The phone's box (its connection is the latest the service accepted).
    LocalCallHistory::Script& box() { return history->boxOf(*service->connection()); }
    LocalCallHistory::Voicemail voicemail(const std::string& id, const std::string& from, const std::string& path, int type = 0) {
        const int64_t now = javaTime(rt.clock.wallNow());
        return {id, from, std::nullopt, 9, now - 10'000 * static_cast<int64_t>(box().voicemails.size() + 1), files->url(path), true,
                type, std::nullopt};
    }
    static Bytes mp3() {
        std::ifstream in(std::string(QV_TESTDATA_DIR) + "/voicemail-2s.mp3", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<LocalVoicemailFiles> files;
};

TEST_F(HistoryScreensEndToEndTest, RecentsShowTheSyncedLogAndTheirMarksAndDeletionsReachTheService) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    letTimePass(1s);
    const int syncsBefore = phoneSent("vm-sync");
    const int readsBefore = phoneSent("mark-calls-read");
    // Each selection of the tab makes a new recents screen (the launch showed one already).
    auto recents = selectRecents();
    ASSERT_TRUE(recents);
    // Made while logged in: the calls are marked read and the voicemail count synced, once each.
    ASSERT_TRUE(waitWhileTimePasses([&] { return phoneSent("mark-calls-read") == readsBefore + 1 && phoneSent("vm-sync") == syncsBefore + 1; }));

    const int64_t now = javaTime(rt.clock.wallNow());
    box().calls = {
        {"c1", "+15550002222", false, true, false, true, 0, now - 60'000, "Bo"},
        {"c2", "+15550003333", true, false, true, false, 75, now - 30'000, std::nullopt},
    };
    history->notifyCallLog(*service->connection());
    ASSERT_TRUE(waitWhileTimePasses([&] { return recents->allCalls().size() == 2 && recents->tableView()->numberOfRows(0) == 2; }));
    driver().settle();
    EXPECT_TRUE(driver().exists("Bo"));
    qv::testing::screenPicture(*delegate->shell().rootViewController()->view(), "history-recents");
    for (std::size_t row = 0; row < 2; ++row)
        EXPECT_EQ(qv::testing::textsUnderInfoButton(*recents->tableView()->cellForRow({0, row})), std::vector<std::string>{}) << row;

    // Each return to the foreground marks the calls read once more, and never syncs voicemails again.
    for (int round = 1; round <= 2; ++round) {
        comeToForeground();
        ASSERT_TRUE(waitWhileTimePasses([&] { return phoneSent("mark-calls-read") == readsBefore + 1 + round; })) << round;
    }
    ASSERT_TRUE(waitWhileTimePasses([&] { return recents->tableView()->numberOfRows(0) == 2; }));

    // The call's info screen opens over the list on the phone and its back button leads back.
    ASSERT_TRUE(driver().tapAccessoryButton("call.0")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<CallInfoViewController>(visibleDetail()) != nullptr; }));
    // The missed call's banner slides in over the top of the screen, the back button included; a
    // person waits for it to go up before touching what lies under it.
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().canTouch(driver().find("navigation.back")); })) << driver().lastError();
    ASSERT_TRUE(driver().tapBack()) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<CallInfoViewController>(visibleDetail()) == nullptr; }));
    driver().settle();
    // Deleting the row with its swipe action tells the service.
    ASSERT_TRUE(driver().swipe("call.0", ui::Driver::Direction::Left)) << driver().lastError();
    ASSERT_TRUE(driver().tapSwipeAction("")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return history->deletedCalls.size() == 1; }));
    EXPECT_EQ(history->deletedCalls[0], "c2");
    EXPECT_EQ(recents->tableView()->numberOfRows(0), 1u);
    EXPECT_EQ(box().calls.size(), 1u);

    // A new login (the connection lost and made again) sends no second voicemail sync.
    service->connection()->drop();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !loggedIn(); }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return loggedIn(); }));
    letTimePass(1s);
    EXPECT_EQ(phoneSent("vm-sync"), syncsBefore + 1);
}

TEST_F(HistoryScreensEndToEndTest, TheVoicemailListLoadsPlaysAndAnswersTheService) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    files->files["/vm/u1/vm1.mp3"] = mp3();
    files->files["/vm/u1/vm1.txt"] = Bytes{'c', 'a', 'l', 'l'};
    box().voicemails = {voicemail("vm1", "+15550002222", "/vm/u1/vm1.mp3", 1)};
    box().voicemails.push_back(voicemail("vm2", "+15550003333", "/vm/u1/vm2.mp3"));  // no such audio
    ASSERT_TRUE(showRecents());
    letTimePass(1s);  // the recents' own requests: its voicemail sync and the light list it brings

    // Opened while the connection is down, the list asks for the voicemails once, after the login.
    service->connection()->drop();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !loggedIn(); }));
    const int listsBefore = phoneSent("vm-get-list");
    auto list = openVoicemails(2);
    ASSERT_TRUE(list);
    letTimePass(1s);
    EXPECT_EQ(phoneSent("vm-get-list"), listsBefore + 1);
    auto& table = *list->tableView();

    // Expanded, collapsed and expanded again: one download of the audio and one of the transcript,
    // whose text the row shows as a sentence.
    for (int round = 0; round < 2; ++round) {
        table.userSelectRow({0, 0});
        ASSERT_TRUE(waitWhileTimePasses([&] {
            auto row = expandedRow(*list);
            return row && row->playbackViewController()->player() && row->transcriptTextView()->text() == "Call.";
        })) << round << ": " << (expandedRow(*list) ? expandedRow(*list)->transcriptTextView()->text() : "no row");
        if (round == 0) {
            driver().settle();
            qv::testing::screenPicture(*delegate->shell().rootViewController()->view(), "history-voicemails");
            EXPECT_EQ(qv::testing::textsUnderInfoButton(*expandedRow(*list)), std::vector<std::string>{});
            table.userSelectRow({0, 0});
            driver().settle();
        }
    }
    EXPECT_EQ(requestsFor("/vm/u1/vm1.mp3"), 1);
    EXPECT_EQ(requestsFor("/vm/u1/vm1.txt"), 1);

    // Play, pause, play: one read mark.
    for (int tap = 0; tap < 3; ++tap) ASSERT_TRUE(driver().tap("player.play")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return changesNamed("vm-mark-read") == 1; }));

    // "useful" answers the service; the prompt stays gone when the row opens again.
    auto prompt = expandedRow(*list)->usefulOrNotTextView();
    ASSERT_EQ(prompt->actions().size(), 2u);
    prompt->actions()[0].handler();
    ASSERT_TRUE(waitWhileTimePasses([&] { return changesNamed("vm-set-useful") == 1; }));
    EXPECT_EQ(box().voicemails[0].useful, true);
    table.userSelectRow({0, 0});
    driver().settle();
    table.userSelectRow({0, 0});
    ASSERT_TRUE(waitWhileTimePasses([&] { return expandedRow(*list) != nullptr; }));
    driver().settle();
    EXPECT_FALSE(expandedRow(*list)->isUsefulnessPromptVisible());
    EXPECT_EQ(changesNamed("vm-set-useful"), 1);
    EXPECT_EQ(changesNamed("vm-mark-read"), 1);

    // Audio the site does not have: "Network Error", and the next expansion asks again.
    auto alertShown = [&] {
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented());
        return alert && alert->alertTitle() == std::optional<std::string>("Network Error");
    };
    table.userSelectRow({0, 1});
    ASSERT_TRUE(waitWhileTimePasses(alertShown));
    EXPECT_EQ(requestsFor("/vm/u1/vm2.mp3"), 1);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented());
    ASSERT_FALSE(alert->actions().empty());
    ASSERT_TRUE(alert->userTapAction(alert->actions().front().title));
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    table.userSelectRow({0, 1});
    driver().settle();
    table.userSelectRow({0, 1});
    ASSERT_TRUE(waitWhileTimePasses([&] { return requestsFor("/vm/u1/vm2.mp3") == 2; }));

    // A voicemail the service announces is fetched with the list again: the list's one request,
    // besides the light list the recents ask for when the synced count comes back.
    letTimePass(1s);
    const int listsNow = phoneSent("vm-get-list");
    const int syncsNow = phoneSent("vm-sync");
    history->newVoicemail(*service->connection(), voicemail("vm3", "+15550004444", "/vm/u1/vm3.mp3"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return table.numberOfRows(0) == 3; }));
    letTimePass(1s);
    EXPECT_EQ(phoneSent("vm-sync"), syncsNow + 1);
    EXPECT_EQ(phoneSent("vm-get-list"), listsNow + 2);
}

TEST_F(HistoryScreensEndToEndTest, AChosenVoicemailOpensThreeTenthsOfASecondAfterTheList) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    box().voicemails = {voicemail("vm1", "+15550002222", "/vm/u1/vm1.mp3")};
    box().voicemails.push_back(voicemail("vm2", "+15550003333", "/vm/u1/vm2.mp3"));
    std::optional<platform::Clock::TimePoint> listed;
    auto token = phone.runtime->notificationCenter.addObserver(VoicemailStanzaHandler::kVMListNotification, nullptr,
                                                               [&](const platform::Notification&) { listed = rt.clock.now(); });

    delegate->flowManager().changeDetailToVoicemailsFor(nullptr, std::string("vm2"));
    std::shared_ptr<VoicemailsViewController> list;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        list = voicemailsShown();
        return list && list->tableView()->numberOfRows(0) == 2;
    }));
    ASSERT_TRUE(listed);
    rt.advanceBy(*listed + 299ms - rt.clock.now());
    EXPECT_FALSE(list->tableDelegate()->expandedCellPath);
    rt.advanceBy(1ms);
    EXPECT_EQ(list->tableDelegate()->expandedCellPath, (ui::IndexPath{0, 1}));
    ASSERT_TRUE(waitWhileTimePasses([&] { return expandedRow(*list) != nullptr; }));
    EXPECT_EQ(expandedRow(*list)->voicemail()->messageID, "vm2");
}

TEST_F(HistoryScreensEndToEndTest, MarkingAllAndDeletingAllOfACallerSendOneRequestEach) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    box().voicemails = {voicemail("vm1", "+15550002222", "/vm/u1/vm1.mp3")};
    box().voicemails.push_back(voicemail("vm2", "+15550003333", "/vm/u1/vm2.mp3"));
    box().voicemails.push_back(voicemail("vm3", "+15550002222", "/vm/u1/vm3.mp3"));
    auto list = openVoicemails(3);
    ASSERT_TRUE(list);
    auto& rows = *list->tableDelegate();

    // Marking all: one read mark each, then one sync.
    const int syncsBefore = history->voicemailSyncs;
    rows.markAllPlayed();
    ASSERT_TRUE(waitWhileTimePasses([&] { return history->voicemailSyncs == syncsBefore + 1; }));
    driver().settle();
    EXPECT_EQ(history->voicemailReads,
              (std::vector<std::string>{"vm-mark-read vm1", "vm-mark-read vm2", "vm-mark-read vm3"}));
    EXPECT_EQ(history->voicemailSyncs, syncsBefore + 1);
    history->voicemailReads.clear();

    // Deleting all of one caller's: one deletion each and no sync.
    const auto caller = rows.voicemails[0];
    ASSERT_EQ(caller.fromPhoneString, rows.voicemails[2].fromPhoneString);
    rows.deleteAllVoicemails(caller);
    ASSERT_TRUE(waitWhileTimePasses([&] { return history->voicemailReads.size() == 2 && list->tableView()->numberOfRows(0) == 1; }));
    driver().settle();
    EXPECT_EQ(history->voicemailReads, (std::vector<std::string>{"vm-delete vm1", "vm-delete vm3"}));
    EXPECT_EQ(history->voicemailSyncs, syncsBefore + 1);
    ASSERT_EQ(box().voicemails.size(), 1u);
    EXPECT_EQ(box().voicemails[0].id, "vm2");
}

}  // namespace
}  // namespace qv
