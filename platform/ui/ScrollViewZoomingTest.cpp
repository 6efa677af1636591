/*
 * Checks zooming through a small picture screen shown in a test host. The Viewer is both the view
 * controller and the scroll view's delegate; it supplies the picture to zoom and writes down the
 * zoom callbacks in order. Tests change the zoom through the scroll view itself or through the
 * host's driver, then compare the scale, offset, content size and callbacks with values worked out
 * by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using namespace std::chrono_literals;
using testing::UITestHost;

// A picture viewer as screens build one: a 100 x 100 scroll view zooming the 100 x 100 picture
// it holds, between 1 and 4 unless a test says otherwise.
class Viewer : public ViewController, public ScrollViewDelegate {
public:
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>();
    std::shared_ptr<ImageView> picture = std::make_shared<ImageView>();
    // Set to false, the delegate offers no view and the scroll view has nothing to zoom.
    bool zooms = true;
    // Scales are written as whole tenths, so 2 reads as "zoom 20", which avoids comparing printed
    // decimals.
    std::vector<std::string> heard;

    void viewDidLoad() override {
        scroll->setFrame({0, 100, 100, 100});
        scroll->setAccessibilityIdentifier("scroll");
        scroll->setMinimumZoomScale(1);
        scroll->setMaximumZoomScale(4);
        scroll->setContentSize({100, 100});
        picture->setFrame({0, 0, 100, 100});
        picture->setAccessibilityIdentifier("picture");
        scroll->addSubview(picture);
        view()->addSubview(scroll);
        // The pointer goes down to Viewer before going up to the delegate type, as the two bases
        // are not related to each other. The scroll view holds its delegate weakly, so the
        // fixture's pointer to the viewer must stay alive.
        scroll->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(std::static_pointer_cast<Viewer>(shared_from_this())));
    }
    std::shared_ptr<View> viewForZooming(ScrollView&) override { return zooms ? picture : nullptr; }
    // The question mark makes a test fail when the callback is given some other view.
    void scrollViewWillBeginZooming(ScrollView&, View* v) override { heard.push_back(v == picture.get() ? "begin" : "begin?"); }
    void scrollViewDidZoom(ScrollView& s) override { heard.push_back("zoom " + std::to_string(static_cast<int>(s.zoomScale() * 10))); }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
        heard.push_back("end " + std::to_string(static_cast<int>(scale * 10)));
    }
};

struct Fixture {
    UITestHost host;
    std::shared_ptr<Viewer> viewer = std::make_shared<Viewer>();
    Fixture() { host.show(viewer); }
    ScrollView& scroll() { return *viewer->scroll; }
};

TEST(ScrollViewZooming, ScalesTheViewForZoomingWithinTheLimitsAndTheContentFollows) {
    struct Case {
        double asked;
        double held;
        Point offset;  // the middle of what showed stays in the middle
    } cases[] = {{2, 2, {50, 50}}, {10, 4, {150, 150}}, {0.5, 1, {0, 0}}, {3, 3, {100, 100}}, {1, 1, {0, 0}}};
    // One fixture serves all the cases, so their order matters: each zoom starts where the last
    // ended. From scale 2 at offset 50 the middle is at 100; asking for 10 is held at 4, doubling
    // that to 200, and the offset becomes 200 - 50 = 150.
    Fixture f;
    for (const auto& c : cases) {
        f.scroll().setZoomScale(c.asked);
        EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), c.held) << c.asked;
        EXPECT_EQ(f.scroll().contentSize(), (Size{100 * c.held, 100 * c.held})) << c.asked;
        EXPECT_EQ(f.viewer->picture->transform(), AffineTransform::scale(c.held, c.held)) << c.asked;
        // Drawn about its centre, the scaled picture covers the content from its origin.
        EXPECT_EQ(f.viewer->picture->center(), (Point{50 * c.held, 50 * c.held})) << c.asked;
        EXPECT_EQ(f.scroll().contentOffset(), c.offset) << c.asked;
    }
    f.scroll().setZoomScale(2);
    // The frame in the dump is the untransformed one: still 100 x 100, moved to 50 so that its
    // centre is the middle of the 200 x 200 content.
    EXPECT_EQ(f.host.driver.dump(f.scroll()), "ScrollView#scroll frame=(0,100,100,100) offset=(50,50) content=200x200 zoom=2\n"
                                              "  ImageView#picture frame=(50,50,100,100) transformed image=none\n");
}

TEST(ScrollViewZooming, NothingZoomsWithoutAViewForZoomingOrRoomBetweenTheLimits) {
    Fixture f;
    f.viewer->zooms = false;
    f.scroll().setZoomScale(3);
    EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), 1);
    EXPECT_FALSE(f.host.driver.pinch("picture", 2));
    EXPECT_EQ(f.host.driver.lastError(), "the scroll view does not zoom");

    f.viewer->zooms = true;
    // Equal limits stop a pinch before it begins, but setZoomScale still applies the scale held at
    // 1 and reports it. That accounts for the single entry in the list below.
    f.scroll().setMaximumZoomScale(1);
    f.scroll().setZoomScale(3);
    EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), 1);
    EXPECT_FALSE(f.host.driver.pinch("picture", 2));
    // Only the held scale was set; no pinch began.
    EXPECT_EQ(f.viewer->heard, std::vector<std::string>{"zoom 10"});
}

// The expected offsets come from the rectangle's middle times the scale, less half the view. For
// the 5 x 5 one, 100 / 5 = 20 is held at 4, and 42.5 x 4 - 50 = 120. The 400 wide one asks for
// 0.25, is held at 1, and leaves no room to scroll.
TEST(ScrollViewZooming, ZoomsToARectangleOfTheView) {
    struct Case {
        Rect rect;
        double scale;
        Point offset;
    } cases[] = {
        {{0, 0, 25, 25}, 4, {0, 0}},
        {{50, 50, 50, 50}, 2, {100, 100}},  // held within the content
        {{25, 25, 50, 50}, 2, {50, 50}},
        {{40, 40, 5, 5}, 4, {120, 120}},  // the limit: centred on the rectangle
        {{0, 0, 400, 100}, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.scroll().zoomToRect(c.rect, true);
        EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), c.scale) << c.rect.x << "," << c.rect.width;
        EXPECT_EQ(f.scroll().contentOffset(), c.offset) << c.rect.x << "," << c.rect.width;
        // The last entry belongs to this zoom and shows that the animated flag reached the offset
        // change.
        EXPECT_TRUE(f.scroll().scrollLog().back().animated);
    }
}

TEST(ScrollViewZooming, APinchKeepsThePointUnderTheFingersAndTellsTheDelegate) {
    Fixture f;
    ASSERT_TRUE(f.host.driver.pinch("picture", 2));
    EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), 2);
    EXPECT_EQ(f.scroll().contentOffset(), (Point{50, 50}));
    EXPECT_EQ(f.viewer->heard, (std::vector<std::string>{"begin", "zoom 20", "end 20"}));
    EXPECT_FALSE(f.scroll().isZooming());

    // Off the middle: the content point under the fingers (120, 140) stays 70, 90 from the corner.
    ASSERT_TRUE(f.scroll().pinch(1.5, {120, 140}));
    EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), 3);
    EXPECT_EQ(f.scroll().contentOffset(), (Point{180 - 70, 210 - 90}));

    f.viewer->heard.clear();
    // 3 x 0.01 is held at the minimum of 1, where the content just fills the view and the offset
    // must return to zero. The delegate still hears a whole pinch, and its end carries the held
    // scale, not the one asked for.
    ASSERT_TRUE(f.host.driver.pinch("scroll", 0.01));
    EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), 1);
    EXPECT_EQ(f.scroll().contentOffset(), (Point{0, 0}));
    EXPECT_EQ(f.viewer->heard, (std::vector<std::string>{"begin", "zoom 10", "end 10"}));
}

// A double tap on the picture toggles between 1 and 3, as picture viewers do; a single tap
// waiting for it to fail is not also taken.
TEST(ScrollViewZooming, ADoubleTapOnThePictureZoomsInAndOut) {
    Fixture f;
    int singles = 0;
    bool zoomed = false;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    // The picture keeps the recognizer and the viewer keeps the picture, so a strong pointer here
    // would close a cycle and none of them would be freed.
    std::weak_ptr<Viewer> weak = f.viewer;
    auto twice = std::make_shared<TapGestureRecognizer>([&zoomed, weak](GestureRecognizer&) {
        if (auto viewer = weak.lock()) viewer->scroll->setZoomScale(zoomed ? 1.0 : 3.0, true);
        zoomed = !zoomed;
    });
    twice->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(twice);
    f.viewer->picture->setUserInteractionEnabled(true);
    f.viewer->picture->addGestureRecognizer(single);
    f.viewer->picture->addGestureRecognizer(twice);

    for (double expected : {3.0, 1.0}) {
        ASSERT_TRUE(f.host.driver.tap("picture"));
        // The short wait lets the two taps count as one double tap. The long one after them
        // separates the rounds and gives a waiting single tap time to fire, so the count of zero
        // at the end means something.
        f.host.advanceBy(100ms);
        ASSERT_TRUE(f.host.driver.tap("picture"));
        f.host.advanceBy(1s);
        EXPECT_DOUBLE_EQ(f.scroll().zoomScale(), expected);
    }
    EXPECT_EQ(singles, 0);
}

}  // namespace
}  // namespace qv::platform::ui
