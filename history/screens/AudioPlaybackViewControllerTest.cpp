/*
 * Drives the player view in a test window with taps, slides, posted notices and time moved forward
 * by hand, then checks its labels, pictures, session requests and playback state. `show` builds
 * the player on `SessionCounts`, whose plain counters stand for the audio session's owner; two
 * tests put an `AudioManager` on a `platform::AudioSession` there instead. The usual path is
 * `show`, `setAudio`, a tap on play and some time, as play is disabled until there is audio. Tests
 * that end with `stop` expect the request counts back at zero.
 */
#include "history/screens/AudioPlaybackViewController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/views/testing/ScreenPicture.h"
#include "media/audio/AudioManager.h"
#include "media/audio/AudioTestSupport.h"
#include "platform/SerialQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/WavFile.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Encodes a mono clip of 8000 samples a second, each sample holding `level`, so the default is
// silence. The sample count is cut to a whole number: 2.5 seconds gives 20000 samples.
Bytes wavSeconds(double seconds, int16_t level = 0) {
    platform::WavAudio audio{8000, 1, std::vector<int16_t>(static_cast<std::size_t>(seconds * 8000), level)};
    return platform::encodeWav(audio);
}

// Reads the whole clip unaltered. A file that can't be opened gives empty bytes rather than an
// error here, so the failure would first show in the expectations of the calling test.
Bytes fixtureMp3() {
    std::ifstream in(std::string(QV_TESTDATA_DIR) + "/voicemail-2s.mp3", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The audio session's owner as the player sees it: counted requests and a scripted route.
struct SessionCounts {
    // Goes up with a request and down with its release, so 0 means balanced and a negative count
    // would mean a release too many.
    int speaker = 0;
    // Counts the no-mixing and play-and-record pair as one, since the player asks for both through
    // a single function.
    int playback = 0;
    // With the receiver in the route the player asks for the loudspeaker as soon as it gets audio;
    // tests that want no such request change this first.
    std::vector<std::string> outputs{platform::kAudioSessionPortBuiltInReceiver};

    // Fills the functions by position, in the order `AudioPlaybackSession` declares them; the
    // last, `output`, stays empty, so these players have no session to record their sound. The
    // lambdas keep a pointer to this object, which must stay in place and outlive the player. The
    // route is copied at each call, so a test may change `outputs` while the player is in use.
    AudioPlaybackSession links() {
        return {[this] { ++speaker; }, [this] { --speaker; }, [this] { ++playback; }, [this] { --playback; },
                [this] { return outputs; }};
    }
};

// Holds the player's view along its top edge, as the expanded voicemail row does.
class Holder : public ui::ViewController {
public:
    explicit Holder(std::shared_ptr<AudioPlaybackViewController> player) : player_(std::move(player)) {}
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::white());
        addChild(player_);
        auto inner = player_->view();
        view()->addSubview(inner);
        // Sets a fixed band from 60 to 150 below the top at full width, which the screen pictures
        // depend on.
        ui::LayoutConstraint::activate({
            inner->topAnchor().constraintEqualTo(view()->topAnchor(), 60),
            inner->leadingAnchor().constraintEqualTo(view()->leadingAnchor()),
            inner->trailingAnchor().constraintEqualTo(view()->trailingAnchor()),
            inner->heightAnchor().constraintEqualToConstant(90),
        });
    }

private:
    std::shared_ptr<AudioPlaybackViewController> player_;
};

class AudioPlaybackViewControllerTest : public ::testing::Test {
protected:
    // Can be called again within a test: it replaces the player and the window but keeps
    // `session`, `nowPlaying` and `plays` as they are.
    void show() {
        player = std::make_shared<AudioPlaybackViewController>(host.rt.runtime, session.links(), nowPlaying);
        player->playClosure = [this] { ++plays; };
        window = host.show(std::make_shared<Holder>(player));
    }
    std::string dump() { return host.driver.dump(*player->view()); }
    // Joins the labels as "elapsed / remaining"; a label with no text counts as empty.
    std::string times() { return player->playbackTimeLabel()->text().value_or("") + " / " + player->lengthLabel()->text().value_or(""); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // window and the player go before `nowPlaying`, the counters and the runtime, which the player
    // refers to.
    ui::testing::UITestHost host;
    SessionCounts session;
    // Separate from `NowPlaying::shared()`, so that a record left by one test can't hand its
    // playback to the next.
    NowPlaying nowPlaying;
    std::shared_ptr<AudioPlaybackViewController> player;
    std::shared_ptr<ui::Window> window;
    int plays = 0;
};

// Takes one view through no audio, ready, playing and paused, comparing the whole tree each time
// so that a change in an unrelated control shows too.
TEST_F(AudioPlaybackViewControllerTest, ShowsEachStateOfThePlayer) {
    show();
    testing::screenPicture(*window, "player-no-audio");
    EXPECT_EQ(dump(), "View\n"
              "  Slider#player.slider value=0\n"
              "  Label#player.elapsed text=\"00:00\" font=12.65/medium color=colorQvrnGray\n"
              "  Label#player.remaining text=\"00:00\" font=12.65/medium color=colorQvrnGray\n"
              "  Toolbar#player.toolbar items=4\n"
              "    Button#player.play frame=(16,0,30,44) disabled image=ic_bar_play(template)\n"
              "    Button#player.speaker frame=(195,0,30,44) image=ic_bar_internalspeaker(template)\n"
              "  View#player.downloading bg=colorQvrnWhite\n"
              "    ActivityIndicator#player.downloading.spinner animating\n"
              "    Label#player.downloading.label text=\"Downloading audio...\" font=12.65/medium color=colorQvrnGray\n");

    player->setAudio(wavSeconds(10), 0);
    host.advanceBy(1s);
    const platform::Image ready = testing::screenPicture(*window, "player-ready");
    {
        // The play mark is drawn in the button: a triangle pointing right, so more of it lies in
        // the left half of its place than in the right (two pixels a point).
        auto button = host.driver.find("player.play");
        ASSERT_TRUE(button);
        // The picture covers the whole window, so the button's bounds are converted to window
        // coordinates before they are doubled to pixels.
        const ui::Rect place = button->convertRectTo(button->bounds(), window.get());
        int left = 0, right = 0;
        for (double y = place.y * 2; y < place.maxY() * 2; ++y) {
            for (double x = place.x * 2; x < place.maxX() * 2; ++x) {
                const uint8_t* p = ready.pixelAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                // Counts a pixel as drawn when one of its first three channels is below 180; the
                // background is lighter. The conditional picks which counter to raise, by the side
                // of the button's middle the pixel lies on.
                if (p[0] < 180 || p[1] < 180 || p[2] < 180) ++(x < place.midX() * 2 ? left : right);
            }
        }
        // The first check rules out an empty button. The second needs a clear lean to the left: a
        // symmetric mark with 200 pixels on each side would fail it.
        EXPECT_GT(left, 100);
        EXPECT_GT(left, right + 20);
    }
    EXPECT_EQ(dump(), "View\n"
              "  Slider#player.slider value=0\n"
              "  Label#player.elapsed text=\"00:00\" font=12.65/medium color=colorQvrnGray\n"
              "  Label#player.remaining text=\"00:10\" font=12.65/medium color=colorQvrnGray\n"
              "  Toolbar#player.toolbar items=4\n"
              "    Button#player.play frame=(16,0,30,44) image=ic_bar_play(template)\n"
              "    Button#player.speaker frame=(195,0,30,44) image=ic_bar_internalspeaker(template)\n");

    ASSERT_TRUE(host.driver.tap("player.play"));
    // At 1.2 seconds the slider keeps the fraction while the labels show whole seconds that add up
    // to the length: 1 + 9 = 10, although 8.8 seconds are left.
    host.advanceBy(1200ms);
    testing::screenPicture(*window, "player-playing");
    EXPECT_EQ(dump(), "View\n"
              "  Slider#player.slider value=1.2\n"
              "  Label#player.elapsed text=\"00:01\" font=12.65/medium color=colorQvrnGray\n"
              "  Label#player.remaining text=\"00:09\" font=12.65/medium color=colorQvrnGray\n"
              "  Toolbar#player.toolbar items=4\n"
              "    Button#player.play frame=(16,0,30,44) image=ic_bar_pause(template)\n"
              "    Button#player.speaker frame=(195,0,30,44) image=ic_bar_internalspeaker(template)\n");

    ASSERT_TRUE(host.driver.tap("player.play"));
    // Two more seconds pass to show that a paused player stays at 1.2.
    host.advanceBy(2s);
    testing::screenPicture(*window, "player-paused");
    EXPECT_EQ(dump(), "View\n"
              "  Slider#player.slider value=1.2\n"
              "  Label#player.elapsed text=\"00:01\" font=12.65/medium color=colorQvrnGray\n"
              "  Label#player.remaining text=\"00:09\" font=12.65/medium color=colorQvrnGray\n"
              "  Toolbar#player.toolbar items=4\n"
              "    Button#player.play frame=(16,0,30,44) image=ic_bar_play(template)\n"
              "    Button#player.speaker frame=(195,0,30,44) image=ic_bar_internalspeaker(template)\n");
}

// On the voice path's audio manager, playing takes the loudspeaker on the built-in outputs and
// the no-mixing and play-and-record requests (the session goes to play-and-record); stopping
// gives every request back and the session returns to the ambient category.
TEST_F(AudioPlaybackViewControllerTest, PlaysThroughTheAudioManagersRequestsAndGivesThemBack) {
    platform::AudioSession audioSession{host.rt.center};
    auto queue = std::make_shared<platform::SerialQueue>(AudioManager::kQueueName);
    auto manager = AudioManager::create({host.rt.runtime, audioSession, queue, [] { return false; }, [](uint8_t) {}});
    player = std::make_shared<AudioPlaybackViewController>(host.rt.runtime, AudioPlaybackSession::forAudioManager(manager), nowPlaying);
    window = host.show(std::make_shared<Holder>(player));
    player->setAudio(wavSeconds(10), 0);
    ASSERT_TRUE(host.driver.tap("player.play"));
    host.advanceBy(1500ms);
    // The counters are read only after the runtime and the manager's queue have settled, here and
    // again after `stop`; work still waiting there would be missed.
    testing::settle(host.rt, *queue);
    auto counts = manager->counters();
    EXPECT_EQ(counts.speakerRequestCount, 1);
    EXPECT_EQ(counts.mixingDisableRequestCount, 1);
    EXPECT_EQ(counts.playAndRecordCategoryRequestCount, 1);
    EXPECT_EQ(audioSession.category(), platform::AudioSessionCategory::playAndRecord);
    EXPECT_EQ(audioSession.outputOverride(), platform::AudioSessionPortOverride::speaker);

    player->stop();
    testing::settle(host.rt, *queue);
    counts = manager->counters();
    EXPECT_EQ(counts.speakerRequestCount, 0);
    EXPECT_EQ(counts.mixingDisableRequestCount, 0);
    EXPECT_EQ(counts.playAndRecordCategoryRequestCount, 0);
    EXPECT_EQ(audioSession.category(), platform::AudioSessionCategory::ambient);
    EXPECT_EQ(audioSession.outputOverride(), platform::AudioSessionPortOverride::none);
    // The window and the player belong to the fixture and would outlive this test's local session
    // and manager, so they are dropped while those still exist.
    window.reset();
    player.reset();
}

// The sound plays through the manager's session, which records it under the owner's name; once
// the manager has gone (the app ends before the screen), the player is dropped without a word to
// the session, which may be gone with it.
TEST_F(AudioPlaybackViewControllerTest, TheSoundIsRecordedOnTheManagersSessionUntilTheManagerGoes) {
    using Event = platform::AudioSession::Playback::Event;
    // Declared before the manager, which uses it, so it is destroyed after it. It also stays alive
    // past `manager.reset()`, which lets the test see whether anything more is recorded.
    platform::AudioSession audioSession{host.rt.center};
    auto queue = std::make_shared<platform::SerialQueue>(AudioManager::kQueueName);
    auto manager = AudioManager::create({host.rt.runtime, audioSession, queue, [] { return false; }, [](uint8_t) {}});
    player = std::make_shared<AudioPlaybackViewController>(host.rt.runtime, AudioPlaybackSession::forAudioManager(manager), nowPlaying);
    window = host.show(std::make_shared<Holder>(player));
    // Must come before `setAudio`, or the sound would not be recorded under this name.
    player->soundName = "vm7.wav";
    player->setAudio(wavSeconds(10), 0);
    // Reduces the session's log to event and name. It reads the log afresh at each call, so later
    // calls include the earlier events.
    auto events = [&] {
        std::vector<std::pair<Event, std::string>> out;
        for (const auto& playback : audioSession.playbacks()) out.emplace_back(playback.event, playback.sound);
        return out;
    };
    EXPECT_TRUE(events().empty());  // prepared, not heard

    ASSERT_TRUE(host.driver.tap("player.play"));
    EXPECT_EQ(audioSession.soundsPlaying(), std::vector<std::string>{"vm7.wav"});
    host.advanceBy(2s);
    ASSERT_TRUE(host.driver.tap("player.play"));
    EXPECT_TRUE(audioSession.soundsPlaying().empty());
    ASSERT_TRUE(host.driver.tap("player.play"));
    // The second tap paused and the third started again, so each tap left exactly one entry.
    EXPECT_EQ(events(), (std::vector<std::pair<Event, std::string>>{{Event::start, "vm7.wav"}, {Event::pause, "vm7.wav"}, {Event::start, "vm7.wav"}}));

    testing::settle(host.rt, *queue);
    // The player's functions hold the manager weakly, so once this reference goes `output` has no
    // session to give. `stop` must then drop the player and the record without adding a pause,
    // leaving the log at three entries.
    manager.reset();
    player->stop();
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_FALSE(nowPlaying.record());
    EXPECT_EQ(audioSession.playbacks().size(), 3u);
    // Two of the clip's ten seconds were played, so ten more would run well past its end if it
    // were still playing.
    host.advanceBy(10s);  // the clip's end comes to no one
    EXPECT_EQ(audioSession.playbacks().size(), 3u);
    window.reset();
    player.reset();
}

TEST_F(AudioPlaybackViewControllerTest, SeekingPausesAndTheNextPlayStartsAtTheSlider) {
    show();
    player->setAudio(wavSeconds(10), 0);
    ASSERT_TRUE(host.driver.tap("player.play"));
    host.advanceBy(2s);
    // Moving the slider pauses at once and stops the display link, so nothing pulls the slider
    // back to the old position.
    ASSERT_TRUE(host.driver.slide("player.slider", 6.5f));
    EXPECT_FALSE(player->player()->isPlaying());
    EXPECT_FALSE(player->isDisplayLinkRunning());
    EXPECT_EQ(times(), "00:06 / 00:04");
    host.advanceBy(3s);
    EXPECT_EQ(times(), "00:06 / 00:04");  // the position waits for the next play

    ASSERT_TRUE(host.driver.tap("player.play"));
    host.advanceBy(1s);
    // One second on from the slider's 6.5, with a little room because progress is read in display
    // link steps.
    EXPECT_NEAR(player->currentPlaybackInterval(), 7.5, 0.05);
    EXPECT_EQ(times(), "00:07 / 00:03");
    // One for each tap on play; seeking does not run the closure.
    EXPECT_EQ(plays, 2);
}

TEST_F(AudioPlaybackViewControllerTest, BackgroundAndCallNoticesPauseAndOnlyCallsGiveBackTheLoudspeaker) {
    struct Case {
        const char* notice;
        int speakerAfter;
    };
    for (Case c : {Case{ui::Application::didEnterBackgroundNotification, 1},
                   Case{AudioPlaybackViewController::kCallIncomingNotification, 0},
                   Case{AudioPlaybackViewController::kCallOutgoingNotification, 0}}) {
        // Assigns into the same object, so the pointers kept by `links` stay valid, and puts back
        // both the counts and the route.
        session = {};
        show();
        player->setAudio(wavSeconds(10), 0);
        ASSERT_TRUE(host.driver.tap("player.play")) << c.notice;
        host.advanceBy(1500ms);
        // Without a request held at this point, a count of 0 after a call notice would prove
        // nothing.
        ASSERT_EQ(session.speaker, 1) << c.notice;

        host.rt.center.post(c.notice);
        host.advanceBy(2s);
        EXPECT_FALSE(player->player()->isPlaying()) << c.notice;
        EXPECT_FALSE(player->isDisplayLinkRunning()) << c.notice;
        // Paused at 1.5 seconds; had the clip run on through the two seconds after the notice, it
        // would show 00:03.
        EXPECT_EQ(times(), "00:01 / 00:09") << c.notice;
        EXPECT_EQ(session.speaker, c.speakerAfter) << c.notice;
        EXPECT_EQ(session.playback, 1) << c.notice;  // held until stop

        // The rounds share `nowPlaying` and use equal bytes, so a record left behind could carry
        // this playback into the next round.
        player->stop();
        EXPECT_EQ(session.speaker, 0) << c.notice;
        EXPECT_EQ(session.playback, 0) << c.notice;
        window.reset();
        player.reset();
    }
}

TEST_F(AudioPlaybackViewControllerTest, TheLoudspeakerButtonIsLockedForThreeSecondsAfterATap) {
    show();
    player->setAudio(wavSeconds(10), 0);
    ASSERT_EQ(session.speaker, 1);  // the receiver is in the route: the loudspeaker is asked for

    ASSERT_TRUE(host.driver.tap("player.speaker"));
    EXPECT_EQ(session.speaker, 0);
    EXPECT_FALSE(player->speakerButton()->isEnabled());
    // One millisecond short of `kSpeakerButtonLock`; the single millisecond further down completes
    // the 3000.
    host.advanceBy(2999ms);
    EXPECT_FALSE(player->speakerButton()->isEnabled());
    EXPECT_FALSE(host.driver.tap("player.speaker"));  // a second tap in the lock changes nothing
    EXPECT_EQ(session.speaker, 0);
    host.advanceBy(1ms);
    EXPECT_TRUE(player->speakerButton()->isEnabled());
    ASSERT_TRUE(host.driver.tap("player.speaker"));
    EXPECT_EQ(session.speaker, 1);

    // The button's picture follows the route, first match winning.
    struct Case {
        std::vector<std::string> outputs;
        const char* image;
    };
    // The first case lists headphones and the receiver together, to show that the headset picture
    // wins over the receiver's.
    for (const Case& c : {Case{{platform::kAudioSessionPortHeadphones, platform::kAudioSessionPortBuiltInReceiver}, "ic_bar_headset"},
                          Case{{platform::kAudioSessionPortBuiltInReceiver}, "ic_bar_internalspeaker"},
                          Case{{platform::kAudioSessionPortBluetoothA2DP}, "ic_bar_btheadset"},
                          Case{{"BluetoothLE"}, "ic_bar_btheadset"},
                          Case{{platform::kAudioSessionPortBuiltInSpeaker}, "ic_bar_speaker"}}) {
        session.outputs = c.outputs;
        // Changing `outputs` tells the player nothing by itself; the notice makes it read the
        // route again.
        host.rt.center.post(platform::kAudioSessionRouteChangeNotification);
        host.settle();
        EXPECT_EQ(player->speakerButton()->image(ui::ControlStateNormal)->name(), c.image) << c.image;
        // The last tap began a new lock, so the first round also shows the button enabled again
        // after a route change.
        EXPECT_TRUE(player->speakerButton()->isEnabled()) << c.image;
    }
}

// The route is set before the player exists. Only the loudspeaker request depends on it: the
// playback configuration is still taken.
TEST_F(AudioPlaybackViewControllerTest, HeadphonesMakeNoLoudspeakerRequest) {
    session.outputs = {platform::kAudioSessionPortHeadphones};
    show();
    player->setAudio(wavSeconds(3), 0);
    EXPECT_EQ(session.speaker, 0);
    EXPECT_FALSE(player->speakerRequested());
    EXPECT_EQ(session.playback, 1);
    EXPECT_EQ(player->speakerButton()->image(ui::ControlStateNormal)->name(), "ic_bar_headset");
}

TEST_F(AudioPlaybackViewControllerTest, TheSameBytesKeepPlayingAcrossARefillAndOtherBytesStartOver) {
    show();
    const Bytes audio = fixtureMp3();
    // The length is given because the clip's own length shows as 00:03, which would change the
    // remaining time checked below.
    player->setAudio(audio, 2);
    ASSERT_TRUE(host.driver.tap("player.play"));
    host.advanceBy(1200ms);
    const auto running = player->player();

    // The owner refills itself: the same bytes (a fresh copy) keep the player and its position.
    player->setAudio(Bytes(audio), 2);
    EXPECT_EQ(player->player(), running);
    EXPECT_TRUE(running->isPlaying());
    host.advanceBy(300ms);
    // 1.2 seconds before the refill and 0.3 after make 1.5, so playback went on without a break or
    // a restart.
    EXPECT_EQ(times(), "00:01 / 00:01");
    EXPECT_FLOAT_EQ(player->slider()->value(), 1.5f);

    // A second view given the same bytes takes over the same playback.
    auto other = std::make_shared<AudioPlaybackViewController>(host.rt.runtime, session.links(), nowPlaying);
    // This view is never put in a window; sharing `nowPlaying` is enough for it to find the
    // running player.
    other->setAudio(audio, 2);
    EXPECT_EQ(other->player(), running);

    // Other bytes stop it and give back everything the view held.
    player->setAudio(wavSeconds(4), 0);
    EXPECT_FALSE(running->isPlaying());
    EXPECT_NE(player->player(), running);
    EXPECT_EQ(times(), "00:00 / 00:04");
    player->setAudio(std::nullopt, 0);
    EXPECT_EQ(player->player(), nullptr);
    // Both views count on the same `session`, so the totals reach 0 only when each has given back
    // its own requests.
    player->stop();
    other->stop();
    EXPECT_EQ(session.speaker, 0);
    EXPECT_EQ(session.playback, 0);
    EXPECT_FALSE(nowPlaying.record().has_value());
}

TEST_F(AudioPlaybackViewControllerTest, LengthsShowAsMinutesAndSecondsWithTheHourDropped) {
    show();
    struct Case {
        Bytes audio;
        double given;
        const char* shown;
    };
    // A given length wins over the clip's own: 3725 seconds is 1 hour, 2 minutes and 5 seconds,
    // shown as 02:05 for a ten-second clip. The others give 0 and show the clip's own length,
    // where 2.5 seconds appears as 3 and half a second as 0.
    for (const Case& c : {Case{wavSeconds(10), 3725, "00:00 / 02:05"}, Case{wavSeconds(2.5), 0, "00:00 / 00:03"},
                          Case{wavSeconds(0.5), 0, "00:00 / 00:00"}, Case{fixtureMp3(), 0, "00:00 / 00:03"}}) {
        player->setAudio(c.audio, c.given);
        EXPECT_EQ(times(), c.shown) << c.given;
    }
}

TEST_F(AudioPlaybackViewControllerTest, UnreadableBytesGiveNoPlayerAndPlayOnlyTellsTheOwner) {
    show();
    // The cover and the play button depend on there being bytes, not on whether they can be
    // played, and the given 12 seconds is shown even without a player.
    player->setAudio(Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'}, 12);
    host.advanceBy(1s);
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_TRUE(player->downloadingView()->isHidden());
    EXPECT_TRUE(player->playButton()->isEnabled());
    EXPECT_EQ(times(), "00:00 / 00:12");
    ASSERT_TRUE(host.driver.tap("player.play"));
    EXPECT_EQ(plays, 1);
    EXPECT_FALSE(player->isDisplayLinkRunning());

    // Taking the audio away brings the cover back and disables play.
    player->setAudio(std::nullopt, 0);
    host.advanceBy(1s);
    EXPECT_FALSE(player->downloadingView()->isHidden());
    EXPECT_FALSE(player->playButton()->isEnabled());
}

}  // namespace
}  // namespace qv
