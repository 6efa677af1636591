#include "foundation/views/StarRatingControl.h"

#include <gtest/gtest.h>

#include "foundation/views/WidgetTestSupport.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

ui::PictureRef star(const char* name) { return testing::namedPicture(name, {24, 24}); }

// A five-star control 200 points wide on a screen, counting its value-changed events.
struct Rating {
    Rating() {
        host.show(screen);
        control->setFrame({20, 100, 200, 40});
        control->addAction(ui::ControlEventValueChanged, [this](ui::Control&) { ++changes; });
        screen->view()->addSubview(control);
        control->setSelectedImage(on);
        control->setUnselectedImage(off);
    }
    std::vector<std::string> pictures() const {
        std::vector<std::string> names;
        for (const auto& view : control->starArray()) names.push_back(view->image()->name());
        return names;
    }

    UITestHost host;
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<StarRatingControl> control = std::make_shared<StarRatingControl>();
    ui::PictureRef on = star("star.on");
    ui::PictureRef off = star("star.off");
    int changes = 0;
};

TEST(StarRatingControl, ATouchSelectsTheStarsUpToTheFinger) {
    struct Case {
        double down;  // where the finger touches the row
        double up;    // where it lifts: past the row's ends only by moving there once down
        std::int64_t before;
        std::int64_t selected;
        int changes;  // value-changed events of this touch (down, move and up)
    };
    const Case cases[] = {
        {0, 0, 0, 1, 1}, {39, 39, 0, 1, 1}, {40, 40, 0, 2, 1}, {199, 199, 0, 5, 1}, {120, 120, 4, 4, 0},
        {199, 250, 5, 5, 2},  // moved past the row: the rating stays 5 but every report says it changed
        {50, -20, 3, 1, 2},   // moved less than a star's width left of the row: the first star
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.down << " to " << c.up);
        Rating r;
        r.control->setNumberSelected(c.before);
        if (c.down == c.up) {
            ASSERT_TRUE(r.host.driver.tap(r.control, ui::Point{c.down, 20})) << r.host.driver.lastError();
        } else {
            ASSERT_TRUE(r.host.driver.drag(r.control, {{c.down, 20}, {c.up, 20}})) << r.host.driver.lastError();
        }
        EXPECT_EQ(r.control->numberSelected(), c.selected);
        EXPECT_EQ(r.changes, c.changes);
    }
}

TEST(StarRatingControl, ADragFollowsTheFingerAndRepaintsTheStars) {
    Rating r;
    ASSERT_TRUE(r.host.driver.drag(r.control, {{10, 20}, {90, 20}, {130, 20}}));
    EXPECT_EQ(r.control->numberSelected(), 4);
    EXPECT_EQ(r.changes, 3);  // 1, 3, 4; the lift at the same star sends nothing
    EXPECT_EQ(r.pictures(), (std::vector<std::string>{"star.on", "star.on", "star.on", "star.on", "star.off"}));
}

TEST(StarRatingControl, BuildsItsStarsOnceBothPicturesAreSet) {
    UITestHost host;
    auto control = std::make_shared<StarRatingControl>();
    control->setFrame({0, 0, 150, 30});
    control->setNumberSelected(2);
    control->setSelectedImage(star("star.on"));
    EXPECT_TRUE(control->starArray().empty());
    control->setUnselectedImage(star("star.off"));
    ASSERT_EQ(control->starArray().size(), 5u);
    EXPECT_EQ(control->starArray()[1]->image()->name(), "star.on");
    EXPECT_EQ(control->starArray()[2]->image()->name(), "star.off");

    // Three stars share the width: 50 each, the third 100 from the leading edge.
    control->setNumberOfStars(3);
    ASSERT_EQ(control->starArray().size(), 3u);
    EXPECT_EQ(control->subviews().size(), 3u);
    std::vector<std::string> placed;
    for (const auto& constraint : control->constraints()) placed.push_back(constraint->describe());
    EXPECT_EQ(placed.size(), 9u);  // top, leading and height of each; its width it holds itself
    EXPECT_NE(std::find(placed.begin(), placed.end(), "ImageView.leading = StarRatingControl.leading + 100"), placed.end());
    EXPECT_EQ(control->starArray()[2]->constraints().front()->describe(), "ImageView.width = 50");
}

TEST(StarRatingControl, KeepsTheCountOfStarsAndTheRatingInRange) {
    Rating r;
    for (std::int64_t count : {0, -3}) {
        r.control->setNumberOfStars(count);
        EXPECT_EQ(r.control->numberOfStars(), 5);
    }
    r.control->setNumberSelected(7);
    EXPECT_EQ(r.control->numberSelected(), 5);
    r.control->setNumberSelected(-1);
    EXPECT_EQ(r.control->numberSelected(), 0);
    EXPECT_EQ(r.changes, 0);  // set by code: no control event
    EXPECT_EQ(r.pictures(), std::vector<std::string>(5, "star.off"));
}

}  // namespace
}  // namespace qv
