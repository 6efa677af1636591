/*
 * Drives the greeting recorder screen as a user would, by tapping its controls and moving virtual
 * time, and checks its state, what it shows and what it hands back. RecorderRig wires a real
 * recorder and player to a known microphone signal, presents the screen in a container and logs
 * what the save closure receives. Each test acts through the rig, which settles the host after a
 * tap or a time step, so that checks see finished work. The rig also sets the shared presentation
 * manager instance and clears it again when it is destroyed.
 */
#include "settings/screens/AudioRecorderViewController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ApplicationState.h"
#include "foundation/NamedTimers.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "media/audio/AudioManager.h"
#include "media/audio/SoundPlayer.h"
#include "media/audio/SoundRecorder.h"
#include "media/audio/WavHeader.h"
#include "platform/SerialQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/testing/UITestHost.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using State = AudioRecorderViewController::State;

// The microphone's known signal: a ramp, so that any sample out of place shows.
std::vector<int16_t> ramp(std::size_t count) {
    // Values run from -10000 to 9999: sample 0 is -10000, sample 1 is -9963, and sample 541 wraps
    // (20017 % 20000 = 17) to -9983. As 37 and 20000 share no factor, the signal repeats only
    // after 20000 samples, 2.5 seconds at 8000 Hz.
    std::vector<int16_t> samples(count);
    // The subtraction is done in unsigned arithmetic and wraps for small remainders; the cast to
    // 16 bits brings back the intended negative value.
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    return samples;
}

// The recorder presented on the presentation queue, recording and playing through the voice
// path's recorder and player on the platform's audio stand-ins, on virtual time.
struct RecorderRig {
    // The members are already built when this body runs, so it only connects them. The window must
    // exist before the screen is presented, because the presentation manager asks it for the
    // controller to present from.
    explicit RecorderRig(bool microphoneGranted = true, bool withCaches = true) {
        session.setRecordPermission(microphoneGranted);
        // Lets the driver wait for the audio queue too: a marker task goes in behind the work
        // already queued, and the main loop runs until the marker has been reached.
        host.driver.addBackgroundQueue([this] {
            // Shared ownership keeps the flag alive for both the queued task and the waiting
            // predicate; it is atomic because the queue's side writes it while the main loop reads
            // it.
            auto done = std::make_shared<std::atomic<bool>>(false);
            queue->async([done, this] {
                *done = true;
                // The empty task gives the main loop something to run after the flag is set, so
                // that a loop with no other work gets to look at the flag again.
                host.rt.loop.async([] {});
            });
            platform::testing::runLoopUntil(host.rt.loop, [done] { return done->load(); });
        });
        VCPresentationManager::setInstance(presentation);
        window = host.show(std::make_shared<ui::ViewController>());
        AudioRecorderViewController::Links links;
        // Left unset, the link stays none, which is how a test asks for a user without a caches
        // folder.
        if (withCaches) links.cachesFolder = folder.path();
        links.requestRecordPermission = [this](std::function<void(bool)> answer) { session.requestRecordPermission(answer); };
        links.makeRecorder = [this](const std::string& path, std::function<void()> completion) {
            std::string error;
            // The ramp takes the place of live input, so the saved bytes can be compared with it
            // sample by sample. The error text is dropped; tests see a failure through the
            // screen's state.
            return SoundRecorder::create(host.rt.runtime, audio, path, std::move(completion), &error, microphone);
        };
        links.makePlayer = [this](const std::string& path, std::function<void()> completion) {
            return std::make_shared<SoundPlayer>(env, path, SoundPlayer::kNoMix | SoundPlayer::kSpeaker, std::nullopt, std::move(completion));
        };
        links.openSettingsPage = [this] { settingsOpened++; };
        links.presentation = presentation;
        screen = std::make_shared<AudioRecorderViewController>(host.rt.runtime, links);
        // One entry is added per call, so an empty list means the closure never ran, while a list
        // holding nullopt means it ran and handed back nothing.
        screen->setSaveClosure([this](std::optional<Bytes> bytes) { saved.push_back(std::move(bytes)); });
        container = DismissibleNavController::presentWithRoot(presentation, screen);
        host.settle();
    }
    // The instance is global, so it must not outlive the rig that set it. With two rigs alive the
    // later one owns the instance, and the earlier one should no longer present or dismiss through
    // it.
    ~RecorderRig() { VCPresentationManager::setInstance(nullptr); }

    void tap(const std::string& identifier) {
        // A fatal assertion in a helper leaves only the helper, so after a failed tap the test
        // itself goes on and its later checks may fail as well.
        ASSERT_TRUE(host.driver.tap(identifier)) << host.driver.lastError();
        host.settle();
    }
    void advance(platform::Clock::Duration time) {
        host.advanceBy(time);
        host.settle();
    }
    // Compares with this rig's own container, so an alert presented in its place counts as not
    // shown.
    bool shown() { return window->rootViewController()->presentedViewController() == container; }

    // What the screen shows, as the user would read it.
    std::string controls() {
        // An unexpected tint becomes "other", so it shows up as a text difference instead of
        // passing unnoticed.
        auto color = [](const ui::ColorRef& c) -> std::string {
            if (c == UIColor::qvrnBlue()) return "blue";
            if (c == UIColor::qvrnRed()) return "red";
            if (c == UIColor::qvrnGray()) return "grey";
            return "other";
        };
        // Reads the current title and image, which follow the button's state: a running recording
        // gives "Stop <ic_stop_12x12> enabled selected red". "selected" appears only when set,
        // while enabled or disabled is written every time.
        auto button = [&](const std::shared_ptr<ui::Button>& b) {
            std::string out = b->currentTitle().value_or("");
            if (auto image = b->currentImage()) out += " <" + image->name() + ">";
            out += b->isEnabled() ? " enabled" : " disabled";
            if (b->isSelected()) out += " selected";
            return out + " " + color(b->tintColor());
        };
        std::string out;
        out += "title: " + screen->titleLabel()->text().value_or("") + "\n";
        // A label holding a single space gives two spaces after the colon, which the expected
        // texts of the start and idle states rely on.
        out += "activity: " + screen->activityLabel()->text().value_or("") + "\n";
        out += std::string("spinner: ") + (screen->spinner()->isAnimating() ? "running" : "stopped") + "\n";
        out += "play: " + button(screen->playButton()) + "\n";
        out += "record: " + button(screen->recordButton()) + "\n";
        out += "apply: " + button(screen->saveButton()) + "\n";
        out += "icon: " + color(screen->imageIcon()->tintColor()) + "\n";
        out += std::string("pulse: ") + (screen->lineAnimationView()->isHidden() ? "hidden" : "shown") + ", recording: " +
               (screen->spinAnimationView()->isHidden() ? "hidden" : "shown") + "\n";
        return out;
    }

    // The declaration order matters: the session, audio manager, timers and player environment are
    // built from the host and from each other, and are destroyed in the reverse order.
    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    platform::AudioSession session{host.rt.center};
    // The same queue goes to the audio manager and to the driver's wait, so settling covers the
    // audio work as well.
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>(AudioManager::kQueueName);
    std::shared_ptr<AudioManager> audio = AudioManager::create({host.rt.runtime, session, queue, nullptr, nullptr});
    platform::SystemSound vibration{host.rt.runtime};
    ApplicationState appState{AppState::active};
    NamedTimers timers{host.rt.runtime};
    SoundPlayer::Environment env{host.rt.runtime, audio, "", vibration, appState, timers};
    // 25 seconds of signal, 200000 samples, outlast the 20-second limit, so a full take ends
    // because of the limit and not for want of input.
    std::vector<int16_t> microphone = ramp(8000 * 25);
    std::shared_ptr<ui::Window> window;
    // The closure reads the window each time it is called, since the window is still null while
    // the members are being built.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::shared_ptr<AudioRecorderViewController> screen;
    std::shared_ptr<DismissibleNavController> container;
    std::vector<std::optional<Bytes>> saved;
    int settingsOpened = 0;
};

TEST(AudioRecorderViewController, EveryStateSetsEveryControl) {
    RecorderRig rig;
    struct Step {
        const char* name;
        std::function<void()> act;
        State state;
        std::string controls;
    };
    // The steps share one screen and depend on their order, each starting from the state the one
    // before it left. The last one starts playback of the two-second take and waits three seconds,
    // so it ends by itself in idle and not in stopPlaying.
    const std::vector<Step> steps = {
        {"start", [] {}, State::start,
         "title: Tap record button to start recording your greeting\nactivity:  \nspinner: stopped\n"
         "play: Play <ic_play_12x12> disabled grey\nrecord: Record <ic_record_12x12> enabled red\napply: Apply disabled grey\n"
         "icon: blue\npulse: hidden, recording: hidden\n"},
        {"recording", [&] { rig.tap("recorder.record"); }, State::recording,
         "title: Tap stop to stop recording\nactivity: Recording audio...\nspinner: running\n"
         "play: Play <ic_play_12x12> disabled grey\nrecord: Stop <ic_stop_12x12> enabled selected red\napply: Apply disabled grey\n"
         "icon: red\npulse: hidden, recording: shown\n"},
        {"stopRecording", [&] { rig.advance(2s); rig.tap("recorder.record"); }, State::stopRecording,
         "title: You can apply your greeting\nactivity: Recording stopped\nspinner: stopped\n"
         "play: Play <ic_play_12x12> enabled blue\nrecord: Record <ic_record_12x12> enabled red\napply: Apply enabled blue\n"
         "icon: blue\npulse: hidden, recording: hidden\n"},
        {"playing", [&] { rig.tap("recorder.play"); }, State::playing,
         "title: You can apply your greeting\nactivity: Playing audio...\nspinner: running\n"
         "play: Stop <ic_stop_12x12> enabled selected blue\nrecord: Record <ic_record_12x12> disabled grey\napply: Apply enabled blue\n"
         "icon: blue\npulse: shown, recording: hidden\n"},
        {"stopPlaying", [&] { rig.tap("recorder.play"); }, State::stopPlaying,
         "title: Play or record new voice greeting\nactivity: Playing stopped\nspinner: stopped\n"
         "play: Play <ic_play_12x12> enabled blue\nrecord: Record <ic_record_12x12> enabled red\napply: Apply enabled blue\n"
         "icon: blue\npulse: hidden, recording: hidden\n"},
        {"idle", [&] { rig.tap("recorder.play"); rig.advance(3s); }, State::idle,
         "title: Tap apply to save your greeting\nactivity:  \nspinner: stopped\n"
         "play: Play <ic_play_12x12> enabled blue\nrecord: Record <ic_record_12x12> enabled red\napply: Apply enabled blue\n"
         "icon: blue\npulse: hidden, recording: hidden\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(rig.screen->state(), step.state);
        EXPECT_EQ(rig.controls(), step.controls);
        qv::testing::screenPicture(*rig.window, std::string("recorder-") + step.name);
    }
    // Play and Record stand as a pair centred on the screen, as Apply is.
    const auto root = rig.screen->view();
    // Frames are converted to the root view's coordinates first, because buttons in different
    // parent views could not be compared otherwise.
    const auto play = rig.screen->playButton()->convertRectTo(rig.screen->playButton()->bounds(), root.get());
    const auto record = rig.screen->recordButton()->convertRectTo(rig.screen->recordButton()->bounds(), root.get());
    const auto apply = rig.screen->saveButton()->convertRectTo(rig.screen->saveButton()->bounds(), root.get());
    // The middle of the span from Play's left edge to Record's right edge must fall on the
    // screen's middle, whatever the widths of the two buttons.
    EXPECT_DOUBLE_EQ((play.x + record.maxX()) / 2, root->bounds().midX());
    EXPECT_DOUBLE_EQ(apply.midX(), root->bounds().midX());
    EXPECT_LT(play.maxX(), record.x);
    // Applying closes the screen and hands the take back once, however often it is tapped.
    rig.screen->saveTapped();
    // The second tap comes before anything has settled, while the screen is still closing; the
    // third, further down, comes after it has closed. Neither may add a second entry to the saved
    // list.
    rig.screen->saveTapped();
    rig.host.settle();
    rig.screen->saveTapped();
    rig.host.settle();
    EXPECT_FALSE(rig.shown());
    ASSERT_EQ(rig.saved.size(), 1u);
    ASSERT_TRUE(rig.saved[0]);
    // Two seconds of the microphone's ramp behind the canonical header.
    const auto& wav = *rig.saved[0];
    // Two seconds at 8000 samples of 2 bytes make 32000 bytes, so 32044 with the header.
    ASSERT_EQ(wav.size(), 44u + 2 * 8000 * 2);
    EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 44), wavHeader(2 * 8000 * 2));
    // A stride of 997 checks 17 samples spread over the take, from 0 to 15952, enough to notice a
    // shift or a gap without comparing all 16000.
    for (std::size_t i = 0; i < 2 * 8000; i += 997) {
        // Samples are stored low byte first: -10000 is the bytes F0 D8, which join to 55536, and
        // the cast turns that back into -10000.
        const auto sample = static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
        EXPECT_EQ(sample, rig.microphone[i]) << i;
    }
}

TEST(AudioRecorderViewController, ApplyingTurnsEveryControlOff) {
    // Shown without a container, the screen stays in its applying state and hands back nothing.
    RecorderRig rig;
    rig.presentation->dismissPresentedViewController(rig.container, nullptr);
    rig.host.settle();
    // Dismissing the first screen may itself have handed something back, so the list is emptied
    // before the bare screen takes over.
    rig.saved.clear();
    auto bare = std::make_shared<AudioRecorderViewController>(rig.host.rt.runtime, AudioRecorderViewController::Links{});
    bool handedBack = false;
    bare->setSaveClosure([&](std::optional<Bytes>) { handedBack = true; });
    rig.window->setRootViewController(bare);
    rig.host.settle();
    // From here controls() reads the bare screen, because it goes through this pointer.
    rig.screen = bare;
    rig.screen->saveTapped();
    EXPECT_EQ(rig.screen->state(), State::saving);
    EXPECT_EQ(rig.controls(),
              "title: Apply new voice greeting\nactivity: Apply your greeting...\nspinner: running\n"
              "play: Play <ic_play_12x12> disabled grey\nrecord: Record <ic_record_12x12> disabled grey\napply: Apply disabled selected grey\n"
              "icon: blue\npulse: hidden, recording: hidden\n");
    qv::testing::screenPicture(*rig.window, "recorder-saving");
    EXPECT_FALSE(handedBack);
}

TEST(AudioRecorderViewController, AFullTakeStopsByItselfAndPlaysBack) {
    RecorderRig rig;
    rig.tap("recorder.record");
    rig.advance(19s);
    EXPECT_EQ(rig.screen->state(), State::recording);
    // The twentieth second reaches the limit, and the screen goes straight on to play the take
    // without a tap.
    rig.advance(1s);
    EXPECT_EQ(rig.screen->state(), State::playing);
    EXPECT_TRUE(rig.screen->player());
    // One second more than the take's length lets playback reach its end, which leads to idle.
    rig.advance(21s);
    EXPECT_EQ(rig.screen->state(), State::idle);
    EXPECT_EQ(rig.screen->titleLabel()->text(), "Tap apply to save your greeting");
    rig.tap("recorder.apply");
    ASSERT_EQ(rig.saved.size(), 1u);
    ASSERT_TRUE(rig.saved[0]);
    // 20 seconds make 320000 bytes of samples, 320044 with the header.
    EXPECT_EQ(rig.saved[0]->size(), 44u + 20 * 8000 * 2);
    // No request for the record category may remain once the take is done, or the audio session
    // would stay set up for recording.
    EXPECT_EQ(rig.audio->counters().recordCategoryRequestCount, 0);
}

TEST(AudioRecorderViewController, ClosingOrARefusedMicrophoneHandsBackNothing) {
    struct Case {
        const char* name;
        bool granted;
        bool fileLeft;
        std::string alert;
    };
    const std::vector<Case> cases = {
        {"closed", true, false, "(none)"},
        {"microphone refused", false, false,
         "Microphone access required: Vormelian can't record audio without microphone permissions. Please go to settings and allow "
         "access for Vormelian."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts with an empty saved list and a settings count of zero.
        RecorderRig rig(c.granted);
        rig.tap("recorder.record");
        if (c.granted) {
            rig.advance(1s);
            // The second tap stops the recording, so the close button meets a finished take whose
            // file is on disk and has to be deleted.
            rig.tap("recorder.record");
            ASSERT_TRUE(rig.screen->cacheURL());
            EXPECT_TRUE(std::filesystem::exists(*rig.screen->cacheURL()));
            rig.container->onCloseButtonTapped();
            rig.host.settle();
        }
        EXPECT_FALSE(rig.shown());
        // Exactly one entry, holding nothing: the closure is told that no greeting came, and is
        // told only once.
        EXPECT_EQ(rig.saved, (std::vector<std::optional<Bytes>>{std::nullopt}));
        EXPECT_EQ(rig.audio->counters().recordCategoryRequestCount, 0);
        // The URL may be unset when the microphone is refused, and then there is no path to look
        // for.
        if (rig.screen->cacheURL()) {
            EXPECT_EQ(std::filesystem::exists(*rig.screen->cacheURL()), c.fileLeft);
        }
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(rig.window->rootViewController()->presentedViewController());
        // The alert is looked for on the root controller, where it stands once the recorder's
        // container has gone; "(none)" stands for no alert in both the expected and the actual
        // text.
        EXPECT_EQ(alert ? alert->alertTitle().value_or("") + ": " + alert->message().value_or("") : "(none)", c.alert);
        if (alert) {
            ASSERT_TRUE(rig.host.driver.tap("Open Settings")) << rig.host.driver.lastError();
            rig.host.settle();
            EXPECT_EQ(rig.settingsOpened, 1);
        }
    }
}

TEST(AudioRecorderViewController, RecordingAgainReplacesTheTakeAndAnIncomingCallClosesWithoutAWord) {
    RecorderRig rig;
    rig.tap("recorder.record");
    rig.advance(3s);
    rig.tap("recorder.record");
    // Recording starts again while the three-second take is still there, so the new take must
    // overwrite it. If it were appended, the four seconds would give 64044 bytes instead of the
    // 16044 expected below.
    rig.tap("recorder.record");
    rig.advance(1s);
    rig.tap("recorder.record");
    rig.tap("recorder.apply");
    ASSERT_EQ(rig.saved.size(), 1u);
    ASSERT_TRUE(rig.saved[0]);
    EXPECT_EQ(rig.saved[0]->size(), 44u + 8000 * 2);  // the second take alone

    RecorderRig called;
    called.tap("recorder.record");
    called.advance(1s);
    called.host.rt.center.post(AudioRecorderViewController::kCallIncomingNotification);
    called.host.settle();
    EXPECT_FALSE(called.shown());
    // The list stays empty, unlike after the close button, which leaves one entry holding nothing:
    // a call ends the screen without running the closure at all.
    EXPECT_TRUE(called.saved.empty());
}

TEST(AudioRecorderViewController, WithoutACachesFolderRecordingFallsBackToIdle) {
    RecorderRig rig(true, false);
    rig.tap("recorder.record");
    EXPECT_EQ(rig.screen->state(), State::idle);
    EXPECT_FALSE(rig.screen->cacheURL());
    // Idle after playback has Play enabled; here no take exists, so the same state must leave Play
    // off.
    EXPECT_FALSE(rig.screen->playButton()->isEnabled());
}

}  // namespace
}  // namespace qv
