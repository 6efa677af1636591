// A voicemail heard in the running app: the app launched through its delegate against the local
// service on loopback, a voicemail announced by the service, its audio (a real MP3) on the
// service's voicemail file site. The user opens the voicemail list from the recents, taps the row
// open and taps play: the sound plays through the app's own audio session (whose record is what a
// person would hear), the player's position moves with the clock, pausing and collapsing the row
// are heard, and at the end of the clip the player stands ready to play it again from the start.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/quenvora/HeadlessCalls.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "history/screens/VoicemailExpandedTableCell.h"
#include "history/screens/VoicemailsTableDelegate.h"
#include "history/screens/VoicemailsViewController.h"
#include "platform/audio/AudioSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalVoicemailFiles.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;
using Event = platform::AudioSession::Playback::Event;

class VoicemailPlaybackTest : public testing::LaunchedAppFixture {
protected:
    VoicemailPlaybackTest() : LaunchedAppFixture("voicemail-playback") {}

    void SetUp() override {
        LaunchedAppFixture::SetUp();
        files = LocalVoicemailFiles::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(files);
        std::ifstream in(std::string(QV_TESTDATA_DIR) + "/voicemail-2s.mp3", std::ios::binary);
        files->files["/vm/u1/vm1.mp3"] = Bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(files->files["/vm/u1/vm1.mp3"].empty());
    }
    void TearDown() override {
        LaunchedAppFixture::TearDown();
        files.reset();
    }

    // Signed in, a voicemail announced, the list opened from the recents' voicemail button and
    // its row tapped open, its player holding the downloaded audio.
    void openTheAnnouncedVoicemail() {
        ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        const int64_t now = javaTime(rt.clock.wallNow());
        history->newVoicemail(*service->connection(),
                              {"vm1", numberOf(*senderApp), std::nullopt, 2, now - 10'000, files->url("/vm/u1/vm1.mp3"), true, 0, std::nullopt});
        ASSERT_TRUE(driver().tap("Calls")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("calls.voicemails"); }));
        picture("announced");
        // The news of the voicemail lies over the bar a while, as it would for a person.
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().tap("calls.voicemails"); })) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] {
            list = std::dynamic_pointer_cast<VoicemailsViewController>(visibleDetail());
            return list && list->tableView()->numberOfRows(0) == 1 && driver().exists("voicemail.name");
        }));
        ASSERT_TRUE(driver().tap("voicemail.name")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] {
            auto row = expandedRow();
            return row && row->playbackViewController()->player() && driver().exists("player.play");
        }));
        driver().settle();
        player = expandedRow()->playbackViewController();
    }

    std::shared_ptr<VoicemailExpandedTableCell> expandedRow() const {
        auto path = list ? list->tableDelegate()->expandedCellPath : std::nullopt;
        return path ? std::dynamic_pointer_cast<VoicemailExpandedTableCell>(list->tableView()->cellForRow(*path)) : nullptr;
    }
    // The phone's audio session: what its output was asked to play.
    platform::AudioSession& session() { return delegate->app().calls().audioSession(); }
    std::vector<std::pair<Event, std::string>> heard() {
        std::vector<std::pair<Event, std::string>> events;
        for (const auto& playback : session().playbacks()) events.emplace_back(playback.event, playback.sound);
        return events;
    }
    double secondsBetween(std::size_t first, std::size_t second) {
        const auto playbacks = session().playbacks();
        return std::chrono::duration<double>(playbacks.at(second).at - playbacks.at(first).at).count();
    }
    std::string times() { return labelText("player.elapsed") + " / " + labelText("player.remaining"); }
    std::string playMark() {
        auto button = driver().find<ui::Button>("player.play");
        auto image = button ? button->image(ui::ControlStateNormal) : nullptr;
        return image ? image->name() : "<none>";
    }
    void picture(const std::string& name) {
        driver().settle();
        qv::testing::screenPicture(*delegate->shell().mainWindow(), "voicemail-playback-" + name);
    }

    std::unique_ptr<LocalVoicemailFiles> files;
    std::shared_ptr<VoicemailsViewController> list;
    std::shared_ptr<AudioPlaybackViewController> player;
};

TEST_F(VoicemailPlaybackTest, PlayingAVoicemailIsHeardThroughTheAppsSessionAndEndsReadyToPlayAgain) {
    ASSERT_NO_FATAL_FAILURE(openTheAnnouncedVoicemail());
    EXPECT_TRUE(heard().empty());  // downloaded and prepared, not heard
    EXPECT_EQ(times(), "00:00 / 00:02");
    picture("ready");
    const double clip = player->player()->duration();
    ASSERT_GT(clip, 1.9);

    ASSERT_TRUE(driver().tap("player.play")) << driver().lastError();
    EXPECT_EQ(session().soundsPlaying(), std::vector<std::string>{"vm1.mp3"});
    EXPECT_EQ(session().playbacks().back().loops, 0);
    EXPECT_EQ(playMark(), "ic_bar_pause");
    rt.advanceBy(1200ms);
    EXPECT_EQ(times(), "00:01 / 00:01");
    EXPECT_NEAR(player->slider()->value(), 1.2, 0.05);
    picture("playing");
    ASSERT_TRUE(waitWhileTimePasses([&] { return history->voicemailReads == std::vector<std::string>{"vm-mark-read vm1"}; }));

    // Paused: heard as a pause, and the position stays while time passes.
    ASSERT_TRUE(driver().tap("player.play")) << driver().lastError();
    EXPECT_TRUE(session().soundsPlaying().empty());
    EXPECT_EQ(playMark(), "ic_bar_play");
    const std::string pausedAt = times();
    const float sliderAtPause = player->slider()->value();
    rt.advanceBy(3s);
    EXPECT_EQ(times(), pausedAt);
    EXPECT_EQ(player->slider()->value(), sliderAtPause);

    // Played on to the end of the clip: the end is heard once the rest of the clip has played,
    // and the player stands at the start with play offered again.
    ASSERT_TRUE(driver().tap("player.play")) << driver().lastError();
    const double rest = clip - player->player()->currentTime();
    EXPECT_GT(rest, 0.5);
    rt.advanceBy(std::chrono::milliseconds(static_cast<int>(std::ceil(rest * 1000)) + 100));
    driver().settle();
    EXPECT_EQ(heard(), (std::vector<std::pair<Event, std::string>>{
                           {Event::start, "vm1.mp3"}, {Event::pause, "vm1.mp3"}, {Event::start, "vm1.mp3"}, {Event::end, "vm1.mp3"}}));
    EXPECT_NEAR(secondsBetween(2, 3), rest, 0.02);
    EXPECT_TRUE(session().soundsPlaying().empty());
    EXPECT_FALSE(player->player()->isPlaying());
    EXPECT_EQ(times(), "00:00 / 00:02");
    EXPECT_EQ(player->slider()->value(), 0);
    EXPECT_EQ(playMark(), "ic_bar_play");
    picture("ended");

    // Play again starts from the beginning; tapping the row closed stops what is heard.
    ASSERT_TRUE(driver().tap("player.play")) << driver().lastError();
    rt.advanceBy(500ms);
    EXPECT_EQ(session().soundsPlaying(), std::vector<std::string>{"vm1.mp3"});
    EXPECT_NEAR(player->player()->currentTime(), 0.5, 0.05);
    ASSERT_TRUE(driver().tap("voicemail.name")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !list->tableDelegate()->expandedCellPath; }));
    EXPECT_TRUE(session().soundsPlaying().empty());
    ASSERT_EQ(heard().size(), 6u);
    EXPECT_EQ(heard()[4].first, Event::start);
    EXPECT_EQ(heard()[5].first, Event::pause);  // the row's stop pauses the clip and lets it go
    EXPECT_EQ(history->voicemailReads, std::vector<std::string>{"vm-mark-read vm1"});
}

}  // namespace
}  // namespace qv
