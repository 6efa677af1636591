/*
 * Drives the description screen through a UI test host and checks what it shows, how its button
 * behaves and how it is laid out. Layout is checked as text: the helpers turn live constraints
 * into their descriptions, and the tests compare those with literal strings. Each test builds its
 * own screen, so no state passes from one to another.
 */
#include "foundation/views/DescriptionViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// Keeps the order of the constraints, so a comparison of whole vectors also checks the order in
// which they were added.
std::vector<std::string> described(const std::vector<ui::ConstraintRef>& constraints) {
    std::vector<std::string> out;
    for (const auto& c : constraints) out.push_back(c->describe());
    return out;
}

// Matches the whole description exactly; a different constant or relation counts as absent.
bool holds(const ui::View& view, const std::string& constraint) {
    const auto all = described(view.constraints());
    return std::find(all.begin(), all.end(), constraint) != all.end();
}

TEST(DescriptionViewController, TheErrorScreenRunsItsExitHandlerOnce) {
    UITestHost host;
    int exits = 0;
    // The handler captures `exits` by reference, so the counter has to outlive every tap below.
    auto screen = DescriptionViewController::errorScreen("Database Error", "The app's data cannot be read.", [&] { ++exits; });
    EXPECT_EQ(screen->modalPresentationStyle(), ui::ModalPresentationStyle::OverCurrentContext);
    host.show(screen);
    EXPECT_EQ(screen->labelTitle()->text(), "Database Error");
    EXPECT_EQ(screen->labelDesc()->text(), "The app's data cannot be read.");
    EXPECT_EQ(screen->button()->title(ui::ControlStateNormal), "Exit");
    EXPECT_EQ(screen->iconImgView()->image(), UIImage::dbErrorIcon());
    EXPECT_EQ(screen->iconImgView()->tintColor(), UIColor::qvrnRed());
    EXPECT_EQ(screen->button()->backgroundColor(), UIColor::qvrnRed());

    ASSERT_TRUE(host.driver.tap("Exit"));
    // The second tap must still find the button, which shows that the screen stays usable while
    // its handler is not run again.
    ASSERT_TRUE(host.driver.tap("Exit"));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(host.app.keyWindow()->rootViewController(), screen);  // it stays up
}

TEST(DescriptionViewController, SizesItsIconByThePicturesShape) {
    UITestHost host;
    auto plain = std::make_shared<DescriptionViewController>();
    plain->setIcon(nullptr);
    EXPECT_TRUE(plain->iconImgView()->constraints().empty());

    auto wide = std::make_shared<DescriptionViewController>();
    // A 60 by 30 picture has a height-to-width ratio of 30 / 60 = 0.5, so the fixed width of 30
    // gives a height of 15.
    wide->setIcon(testing::namedPicture("wide", {60, 30}));
    EXPECT_EQ(described(wide->iconImgView()->constraints()),
              (std::vector<std::string>{"ImageView.width = 30", "ImageView.height = ImageView.width x 0.5"}));
}

TEST(DescriptionViewController, CentresACardOfAtMost320Points) {
    UITestHost host(ui::DeviceDescription::pad());
    auto screen = std::make_shared<DescriptionViewController>();
    screen->setMainTitle("Title");
    host.show(screen);
    const auto& card = *screen->containerView();
    EXPECT_TRUE(holds(card, "View.width <= 320"));
    // Neither view has an identifier, so both sides print as "View": the card is centred in the
    // screen's root view, which holds the constraint.
    EXPECT_TRUE(holds(*screen->view(), "View.centerX = View.centerX"));
    EXPECT_TRUE(holds(*screen->view(), "View.centerY = View.centerY"));
    EXPECT_TRUE(holds(card, "Label#description.title.top = View.top + 16"));
    EXPECT_TRUE(holds(card, "Label#description.text.top = ImageView.top - 4"));
    EXPECT_TRUE(holds(card, "Button#description.button.bottom = View.bottom - 16"));
    EXPECT_EQ(card.layer().cornerRadius, 15);
    EXPECT_EQ(screen->view()->backgroundColor()->light().alpha, 0.5);
}

}  // namespace
}  // namespace qv
