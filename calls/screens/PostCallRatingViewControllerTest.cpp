/*
 * Drives the post-call rating screen in a window on a test host and checks both what it displays
 * and what leaves through its links. Tests of the screen build a RatingRig, which records ratings,
 * events and dismissals; after show() they move the clock, tap controls by identifier and compare
 * the records or the text dump of the view tree. The screen learns of an incoming call, and
 * reports its own departure, through the runtime's notification center. The last test needs no rig
 * and covers only the duration buckets of the closing event.
 */
#include "calls/screens/PostCallRatingViewController.h"

#include <gtest/gtest.h>

#include "calls/RTPCall.h"
#include "calls/screens/PostCallEvents.h"
#include "calls/testing/CallRig.h"
#include "foundation/views/StarRatingControl.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ui::testing::UITestHost;
using testing::CallRig;
using testing::FakeEndpoint;
namespace ui = platform::ui;

// Events stay in the order they were logged, so once the screen has been shown index 0 is the
// shown event and index 1 the closing one.
struct Logged {
    std::string event;
    platform::Value::Map parameters;
};

// The rating screen shown in a window of its own, its links recorded; the window's root stands
// for the presentation queue's root.
struct RatingRig : CallRig {
    // Built on the base rig's runtime, which is constructed before this member and destroyed after
    // it, so the window and the calls run on the same runtime.
    UITestHost host{rt};
    std::vector<Logged> events;
    // The call is kept as a shared pointer so a test can compare it with the one it showed; it is
    // null when the screen had no call.
    std::vector<std::pair<std::shared_ptr<RTPCall>, std::map<std::string, std::string>>> ratings;
    // Counts requests made through the dismiss link, so a swipe or another path that bypasses the
    // link leaves it alone.
    int dismissals = 0;
    int bannerNotices = 0;
    int dismissedNotices = 0;
    // The usePinLock link reads this on every query, so a test can flip it while the screen
    // exists.
    bool pinLock = false;
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<PostCallRatingViewController> screen;
    std::shared_ptr<ui::Window> window;
    // Declared last, so the tokens are destroyed before the counters their callbacks write to.
    std::vector<platform::ObserverToken> tokens;

    RatingRig() {
        // The links capture the rig itself, so the screen must not use them once the rig is gone;
        // the destructor lets go of the screen first for that reason.
        PostCallRatingViewController::Links links;
        links.submitCallRating = [this](const std::shared_ptr<RTPCall>& call, const std::map<std::string, std::string>& extra) {
            ratings.emplace_back(call, extra);
        };
        links.logEvent = [this](const std::string& event, const platform::Value::Map& parameters) { events.push_back({event, parameters}); };
        links.dismiss = [this](const std::shared_ptr<ui::ViewController>& shown, std::function<void()> completion) {
            ++dismissals;
            // The screen is really dismissed and its completion handed on, so whatever it does
            // after leaving is part of the test too.
            shown->dismiss(false, std::move(completion));
        };
        links.usePinLock = [this] { return pinLock; };
        screen = std::make_shared<PostCallRatingViewController>(std::move(links));
        tokens.push_back(rt.center.addObserver("BannerAdHolderDismissed", nullptr, [this](const platform::Notification&) { ++bannerNotices; }));
        tokens.push_back(
            rt.center.addObserver("didDismissPostcallScreenNotification", nullptr, [this](const platform::Notification&) { ++dismissedNotices; }));
    }
    // Lets go of the window and then the screen before the first member is destroyed, while the
    // counters, the observers and the runtime that their teardown could reach still exist.
    ~RatingRig() {
        window.reset();
        screen.reset();
    }
    // The call is set before presenting, because by the time settle() returns the shown event has
    // been logged with the call's direction in it.
    void show(std::shared_ptr<RTPCall> call) {
        screen->setCall(std::move(call));
        window = host.show(root);
        root->present(screen, false);
        host.settle();
    }
    // Tells a label that isn't found from one without text: the first gives the marker, the second
    // an empty string.
    std::string text(const std::string& id) {
        auto label = host.driver.find<ui::Label>(id);
        return label ? label->text().value_or("") : "<hidden>";
    }
    // A control that isn't found counts as not enabled.
    bool enabled(const std::string& id) {
        auto control = host.driver.find<ui::Control>(id);
        return control && control->isEnabled();
    }
    // The assertions in this helper end only the helper when they fail; the calling test goes on
    // to its next line.
    void choose(int64_t stars) {
        auto control = host.driver.find<StarRatingControl>("rating.stars");
        ASSERT_TRUE(control);
        // Zero has no star to tap, so the value is set directly and the value-changed action is
        // sent by hand.
        if (stars == 0) {
            control->setNumberSelected(0);
            control->sendActions(ui::ControlEventValueChanged);
            return;
        }
        // A finger on the chosen star, which the stars share the control's width.
        const auto size = control->bounds().size();
        // Aims at the middle of the star: with a width of 250, star 3 is tapped at 250 / 5 * 2.5 =
        // 125.
        const ui::Point at{size.width / 5 * (static_cast<double>(stars) - 0.5), size.height / 2};
        ASSERT_TRUE(host.driver.tap(control, at));
    }
    // A missing key and a value that isn't text both give the marker, so a comparison fails with a
    // readable message instead of dereferencing nothing.
    std::string parameter(const Logged& logged, const std::string& key) {
        auto found = logged.parameters.find(key);
        return found != logged.parameters.end() && found->second.asText() ? *found->second.asText() : "<none>";
    }
    std::shared_ptr<RTPCall> outboundCall() { return engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567", "Ann Lee")); }
};

// The rows run in order on one screen, so each also checks that the verdict before it is replaced;
// the last returns to zero stars and must disable submit again.
TEST(PostCallRating, StarsShowTheirVerdictAndOnlyAChoiceEnablesSubmit) {
    RatingRig rig;
    rig.show(rig.outboundCall());
    EXPECT_EQ(rig.text("rating.description"), "Select star to rate call");
    // Before the first choice the summary is a single space, while going back to zero stars in the
    // last row leaves it empty.
    EXPECT_EQ(rig.text("rating.summary"), " ");
    EXPECT_FALSE(rig.enabled("rating.submit"));

    struct Case {
        int64_t stars;
        std::string summary, description;
        bool submit;
    };
    for (const Case& c : {Case{1, "Very Bad", "Terrible calling experience, unusable", true},
                          Case{2, "Poor", "Poor experience for most of the call", true},
                          Case{3, "Fair", "Needs improvement", true},
                          Case{4, "Good", "Good quality with only minor issues", true},
                          Case{5, "Excellent", "Great quality, no complaints", true},
                          Case{0, "", "Select star to rate call", false}}) {
        rig.choose(c.stars);
        EXPECT_EQ(rig.text("rating.summary"), c.summary) << c.stars;
        EXPECT_EQ(rig.text("rating.description"), c.description) << c.stars;
        EXPECT_EQ(rig.enabled("rating.submit"), c.submit) << c.stars;
    }
    rig.choose(3);
    qv::testing::screenPicture(*rig.window, "postcall-rating-3-stars");
    // With 3 chosen, the first three images are the selected ones and submit is no longer
    // disabled; close still is, as its five seconds haven't passed.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
              "  Button#rating.close bg=colorQvrnBackground disabled title=\"Close\" font=19.55/regular titleColor=colorQvrnLightBlue\n"
              "  StackView axis=vertical spacing=16 alignment=center\n"
              "    Label#rating.header text=\"How was the call quality?\" font=17.25/regular color=colorQvrnBlack\n"
              "    StarRatingControl#rating.stars\n"
              "      ImageView image=rating_star_selected\n"
              "      ImageView image=rating_star_selected\n"
              "      ImageView image=rating_star_selected\n"
              "      ImageView image=rating_star\n"
              "      ImageView image=rating_star\n"
              "    Label#rating.summary text=\"Fair\" font=27.6/medium color=colorQvrnBlack\n"
              "    Label#rating.description text=\"Needs improvement\" font=17.25/regular color=colorQvrnGray lines=0\n"
              "    Button#rating.submit bg=colorQvrnBackground title=\"Submit\" font=19.55/regular titleColor=colorQvrnBlue\n"
              "  ScrollView#rating.recommendation.scroll\n"
              "    View#rating.recommendation\n");
}

TEST(PostCallRating, TheCloseButtonAndTheSwipeWaitFiveSecondsAfterTheFirstAppearance) {
    RatingRig rig;
    rig.show(rig.outboundCall());
    // Stops the test when the count is wrong, since the next lines index the first event.
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].event, "post_call_rating_shown");
    EXPECT_EQ(rig.parameter(rig.events[0], "call_direction"), "outbound");
    EXPECT_FALSE(rig.enabled("rating.close"));
    // The modal flag is what holds off the swipe; it has to lift at the same moment the close
    // button becomes enabled.
    EXPECT_TRUE(rig.screen->isModalInPresentation());
    qv::testing::screenPicture(*rig.window, "postcall-rating-before");
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
              "  Button#rating.close bg=colorQvrnBackground disabled title=\"Close\" font=19.55/regular titleColor=colorQvrnLightBlue\n"
              "  StackView axis=vertical spacing=16 alignment=center\n"
              "    Label#rating.header text=\"How was the call quality?\" font=17.25/regular color=colorQvrnBlack\n"
              "    StarRatingControl#rating.stars\n"
              "      ImageView image=rating_star\n"
              "      ImageView image=rating_star\n"
              "      ImageView image=rating_star\n"
              "      ImageView image=rating_star\n"
              "      ImageView image=rating_star\n"
              "    Label#rating.summary text=\" \" font=27.6/medium color=colorQvrnBlack\n"
              "    Label#rating.description text=\"Select star to rate call\" font=17.25/regular color=colorQvrnGray lines=0\n"
              "    Button#rating.submit bg=colorQvrnBackground disabled title=\"Submit\" font=19.55/regular titleColor=colorQvrnLightBlue\n"
              "  ScrollView#rating.recommendation.scroll\n"
              "    View#rating.recommendation\n");

    // Brackets the limit: at 4900 ms both ways out are still shut, and the next 100 ms make
    // exactly five seconds.
    rig.host.advanceBy(4900ms);
    EXPECT_FALSE(rig.enabled("rating.close"));
    rig.host.advanceBy(100ms);
    EXPECT_TRUE(rig.enabled("rating.close"));
    EXPECT_FALSE(rig.screen->isModalInPresentation());

    // The close button leaves without the closing event.
    ASSERT_TRUE(rig.host.driver.tap("rating.close"));
    rig.host.settle();
    EXPECT_EQ(rig.dismissals, 1);
    EXPECT_EQ(rig.events.size(), 1u);
    // Closing this way posts the screen's own dismissal notice but not the banner one, which a
    // submit does post.
    EXPECT_EQ(rig.bannerNotices, 0);
    EXPECT_EQ(rig.dismissedNotices, 1);
}

TEST(PostCallRating, SubmitSendsTheStarsAndTheNetworkAndLogsTheClosing) {
    struct Case {
        bool withCall;
        bool cellular;
        std::string netType, direction;
    };
    // The last row has no call: the rating is still sent, with a null call, and the shown event
    // still says "outbound".
    for (const Case& c : {Case{true, true, "cell", "outbound"}, Case{true, false, "wifi", "outbound"}, Case{false, false, "wifi", "outbound"}}) {
        // A new rig for each row, because the recorded events and counters only grow.
        RatingRig rig;
        // The interface name decides the network type: "pdp_ip0" gives "cell", the rig's default
        // "lo" gives "wifi". It is set before the call is made, since the engine's link returns
        // whatever is here when asked.
        if (c.cellular) rig.sessionIface = LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), "pdp_ip0");
        auto call = c.withCall ? rig.outboundCall() : nullptr;
        rig.show(call);
        EXPECT_EQ(rig.parameter(rig.events[0], "call_direction"), c.direction);
        // 5.5 s lies past the first bucket, which still includes 5 s, so the closing event reports
        // "dur_6_20_sec". It also lies past the delay of the close button.
        rig.host.advanceBy(5500ms);
        rig.choose(5);
        ASSERT_TRUE(rig.host.driver.tap("rating.submit"));
        rig.host.settle();
        ASSERT_EQ(rig.ratings.size(), 1u);
        EXPECT_EQ(rig.ratings[0].first, call);
        EXPECT_EQ(rig.ratings[0].second, (std::map<std::string, std::string>{{"stars", "5"}, {"net-type", c.netType}})) << c.netType;
        ASSERT_EQ(rig.events.size(), 2u);
        EXPECT_EQ(rig.events[1].event, "post_call_rating_closed");
        EXPECT_EQ(rig.parameter(rig.events[1], "reason"), "submit_tapped");
        EXPECT_EQ(rig.parameter(rig.events[1], "shown_duration"), "dur_6_20_sec");
        EXPECT_EQ(rig.parameter(rig.events[1], "rating"), "5");
        EXPECT_EQ(rig.bannerNotices, 1);
        EXPECT_EQ(rig.dismissals, 1);
    }
}

TEST(PostCallRating, ASwipeLogsTheClosingWithWhatWasChosenAndAnIncomingCallRemovesItSilently) {
    RatingRig rig;
    rig.show(rig.outboundCall());
    rig.host.advanceBy(61s);
    // The hook is called directly in place of a gesture. A swipe is logged with the reason
    // "close_tapped", whereas a tap on the close button logs no closing event.
    rig.screen->willDismissWithSwipeDown();
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.parameter(rig.events[1], "reason"), "close_tapped");
    EXPECT_EQ(rig.parameter(rig.events[1], "shown_duration"), "more_than_min");
    EXPECT_EQ(rig.parameter(rig.events[1], "rating"), "not_provided");

    // The incoming call takes the screen down through the dismiss link without a further event, so
    // the count stays at the shown and the closing ones.
    rig.rt.center.post("rtp.call.incoming");
    rig.host.settle();
    EXPECT_EQ(rig.dismissals, 1);
    EXPECT_EQ(rig.events.size(), 2u);

    // Closed by its presenter before it was ever loaded: the fixed values.
    RatingRig unseen;
    // Nothing was shown, so there is no shown event and the closing one comes first.
    unseen.screen->sendExternalDismissal();
    ASSERT_EQ(unseen.events.size(), 1u);
    EXPECT_EQ(unseen.parameter(unseen.events[0], "reason"), "external_dismissal");
    EXPECT_EQ(unseen.parameter(unseen.events[0], "shown_duration"), "more_than_min");
    EXPECT_EQ(unseen.parameter(unseen.events[0], "rating"), "not_provided");
}

TEST(PostCallRating, ThePasscodeLockMakesItFullScreenAndNotSwipeable) {
    RatingRig rig;
    // One screen answers for both states, which shows that the lock is asked for on each query and
    // not remembered from construction. It needs neither a call nor a window.
    for (bool locked : {false, true}) {
        rig.pinLock = locked;
        EXPECT_EQ(rig.screen->isModalPresentable(), !locked);
        EXPECT_EQ(rig.screen->isDeckPresentable(), !locked);
        EXPECT_EQ(rig.screen->isSwipeDownDissmisible(), !locked);
    }
}

TEST(PostCallEvents, ShownDurationBuckets) {
    struct Case {
        double seconds;
        std::string plain, rating;
    };
    for (const Case& c : {Case{0, "0_5_sec", "dur_0_5_sec"}, Case{5, "0_5_sec", "dur_0_5_sec"}, Case{5.5, "6_20_sec", "dur_6_20_sec"},
                          Case{20, "6_20_sec", "dur_6_20_sec"}, Case{30, "21_40_sec", "dur_21_40_sec"}, Case{40.01, "41_60_sec", "dur_41_60_sec"},
                          Case{60, "41_60_sec", "dur_41_60_sec"}, Case{61, "more_than_min", "more_than_min"}}) {
        EXPECT_EQ(postCallShownDuration(c.seconds, ""), c.plain) << c.seconds;
        EXPECT_EQ(postCallShownDuration(c.seconds, "dur_"), c.rating) << c.seconds;
    }
}

}  // namespace
}  // namespace qv
