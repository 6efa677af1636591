/*
 * Checks a player's running time against the host's clock and the text a layer gives for itself.
 * The first test takes one player through a table of actions, each followed by a stretch of host
 * time, so a row builds on the state the rows above left. The second makes player and layer on
 * another thread, then uses them on its own.
 */
#include "platform/ui/PlayerLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using namespace std::chrono_literals;
using testing::UITestHost;

TEST(PlayerLayer, PlayerTimeRunsOnTheClockWhilePlaying) {
    UITestHost host;
    auto player = VideoPlayer::create("/bundle/intro.mp4");
    struct Step {
        const char* action;
        std::chrono::milliseconds then;
        // Seconds expected once `then` has passed, carried on from earlier rows: 1.5 held through
        // the pause plus 0.25 gives 1.75, which the frame name rounds to 1.8s.
        double time;
        const char* frame;
    } steps[] = {
        {"none", 1000ms, 0, "intro.mp4 0.0s"},
        {"play", 1500ms, 1.5, "intro.mp4 1.5s"},
        {"pause", 2000ms, 1.5, "intro.mp4 1.5s"},
        {"play", 250ms, 1.75, "intro.mp4 1.8s"},
        {"seek", 400ms, 0.4, "intro.mp4 0.4s"},  // seeking while playing goes on playing
        {"play", 100ms, 0.5, "intro.mp4 0.5s"},  // playing again changes nothing
    };
    for (const auto& step : steps) {
        const std::string action = step.action;
        if (action == "play") player->play();
        if (action == "pause") player->pause();
        if (action == "seek") player->seekToTime(0);
        host.advanceBy(step.then);
        EXPECT_NEAR(player->currentTime(), step.time, 1e-9) << action;
        EXPECT_EQ(player->currentFrame()->name(), step.frame) << action;
    }
    EXPECT_EQ(player->rate(), 1.0f);
    // A negative target lands on the start; no host time passes before the read, so 0 is exact
    // even while playing.
    player->seekToTime(-3);
    EXPECT_NEAR(player->currentTime(), 0, 1e-9);
}

TEST(PlayerLayer, MadeOnABackgroundQueueAndDescribed) {
    UITestHost host;
    std::shared_ptr<PlayerLayer> layer;
    std::thread background([&] {
        auto player = VideoPlayer::create("/bundle/page1.mp4", host.rt.clock);
        player->setMuted(true);
        layer = PlayerLayer::withPlayer(player);
        layer->videoGravity = PlayerLayer::VideoGravity::ResizeAspectFill;
    });
    // The join must come before `layer` is read, because the thread writes it without a lock.
    background.join();
    ASSERT_TRUE(layer && layer->player);
    EXPECT_EQ(layer->describe(), "player=page1.mp4 muted gravity=aspectFill");
    layer->player->setPresentationSize({640, 360});
    layer->player->play();
    EXPECT_EQ(layer->describe(), "player=page1.mp4 playing muted gravity=aspectFill");
    EXPECT_EQ(layer->player->currentFrame()->size(), (Size{640, 360}));
    EXPECT_EQ(PlayerLayer().describe(), "player gravity=aspect");
}

}  // namespace
}  // namespace qv::platform::ui
