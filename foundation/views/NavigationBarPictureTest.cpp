#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

constexpr double kScale = 2;  // the pictures' pixels a point

// Whether a pixel of the region (in points) is near `color`: dark for the title's text, the
// tint for the back chevron.
bool anyNear(const platform::Image& image, std::array<int, 3> color, ui::Rect region) {
    const auto x0 = static_cast<uint32_t>(std::max(0.0, region.x * kScale));
    const auto y0 = static_cast<uint32_t>(std::max(0.0, region.y * kScale));
    const auto x1 = std::min(image.width(), static_cast<uint32_t>(std::max(0.0, region.maxX() * kScale)));
    const auto y1 = std::min(image.height(), static_cast<uint32_t>(std::max(0.0, region.maxY() * kScale)));
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const uint8_t* p = image.pixelAt(x, y);
            if (std::abs(p[0] - color[0]) < 60 && std::abs(p[1] - color[1]) < 60 && std::abs(p[2] - color[2]) < 60) return true;
        }
    }
    return false;
}

// The rightmost column of dark ink in the region (in points), and how high the ink of the last
// `span` points up to it reaches: {right, top, bottom} in pixels, all -1 without ink.
std::array<int, 3> lastInk(const platform::Image& image, ui::Rect region, double span) {
    auto dark = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = image.pixelAt(x, y);
        return p[0] < 120 && p[1] < 120 && p[2] < 120;
    };
    const auto x0 = static_cast<uint32_t>(region.x * kScale);
    const auto y0 = static_cast<uint32_t>(region.y * kScale);
    const auto x1 = std::min(image.width(), static_cast<uint32_t>(region.maxX() * kScale));
    const auto y1 = std::min(image.height(), static_cast<uint32_t>(region.maxY() * kScale));
    int right = -1;
    for (uint32_t x = x0; x < x1; ++x) {
        for (uint32_t y = y0; y < y1; ++y) {
            if (dark(x, y)) right = static_cast<int>(x);
        }
    }
    if (right < 0) return {-1, -1, -1};
    int top = INT32_MAX;
    int bottom = -1;
    const auto from = static_cast<uint32_t>(std::max<double>(x0, right - span * kScale));
    for (uint32_t x = from; x <= static_cast<uint32_t>(right); ++x) {
        for (uint32_t y = y0; y < y1; ++y) {
            if (!dark(x, y)) continue;
            top = std::min(top, static_cast<int>(y));
            bottom = std::max(bottom, static_cast<int>(y));
        }
    }
    return {right, top, bottom};
}

// A long title keeps to the room its bar's items leave, cut with an ellipsis; the screen
// below decides whether the back button carries its title or only the chevron.
TEST(NavigationBarPicture, ALongTitleKeepsBetweenTheItemsAndAMinimalBackButtonIsAChevron) {
    struct Case {
        const char* picture;
        ui::NavigationItem::BackButtonDisplayMode mode;
        std::string backTitle;  // empty: the chevron alone
    };
    const Case cases[] = {
        {"navigation-long-title", ui::NavigationItem::BackButtonDisplayMode::Default, "Messages"},
        {"navigation-long-title-minimal-back", ui::NavigationItem::BackButtonDisplayMode::Minimal, ""},
    };
    const std::string longTitle = "A conversation with a name far too long for any phone's bar";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        UITestHost host;
        auto below = std::make_shared<ui::ViewController>();
        below->navigationItem().setTitle("Messages");
        below->navigationItem().setBackButtonDisplayMode(c.mode);
        auto screen = std::make_shared<ui::ViewController>();
        screen->view()->setBackgroundColor(ui::Color::white());
        screen->navigationItem().setTitle(longTitle);
        screen->navigationItem().setRightBarButtonItems({std::make_shared<ui::BarButtonItem>("Call", [](ui::BarButtonItem&) {}),
                                                         std::make_shared<ui::BarButtonItem>("Info", [](ui::BarButtonItem&) {})});
        auto nav = std::make_shared<ui::NavigationController>(below);
        auto window = host.show(nav);
        nav->pushViewController(screen, false);
        host.settle();
        window->layoutIfNeeded();
        const platform::Image image = testing::screenPicture(*window, c.picture);

        auto bar = nav->navigationBar();
        auto back = bar->backButton();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->currentTitle().value_or(""), c.backTitle);
        ASSERT_TRUE(back->currentImage());
        EXPECT_EQ(back->currentImage()->name(), "chevron.left");
        auto title = std::dynamic_pointer_cast<ui::Label>(bar->viewWithIdentifier("navigation.title"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text().value_or(""), longTitle);  // cut only where it is drawn

        // The title's room: from the back button to the innermost right item, 8 points clear.
        double rightItems = bar->bounds().width;
        for (const auto& view : bar->subviews()) {
            if (view != back && view != title) rightItems = std::min(rightItems, view->frame().x);
        }
        const ui::Rect titleFrame = title->frame();
        EXPECT_GE(titleFrame.x, back->frame().maxX() + 8);
        EXPECT_LE(titleFrame.maxX(), rightItems - 8);
        EXPECT_LT(titleFrame.width, title->sizeThatFits({0, 0}).width);

        // Drawn: the text fills its room up to the ellipsis and not a pixel beyond it.
        const ui::Rect barBox = bar->convertRectTo(bar->bounds(), window.get());
        const double top = barBox.y;
        const ui::Rect titleBox = bar->convertRectTo(titleFrame, window.get());
        const std::array<int, 3> ink{0, 0, 0};
        EXPECT_TRUE(anyNear(image, ink, {titleBox.maxX() - 20, top, 20, 44}));
        // The text's last ink is the ellipsis: dots on the baseline, not a letter cut by the edge.
        const auto [inkRight, inkTop, inkBottom] = lastInk(image, {titleBox.x, top, titleBox.width, 44}, 3);
        ASSERT_GE(inkRight, 0);
        EXPECT_LT(inkBottom - inkTop, 4 * kScale) << "the last ink is " << inkBottom - inkTop << " pixels tall";
        EXPECT_FALSE(anyNear(image, ink, {titleBox.maxX() + 1, top, rightItems - titleFrame.maxX() - 2, 44}));
        EXPECT_FALSE(anyNear(image, ink, {back->frame().maxX() + 1, top, titleFrame.x - back->frame().maxX() - 2, 44}));
        // The back button in the tint: the chevron at its left, then its title (if any).
        const ui::Rect backBox = bar->convertRectTo(back->frame(), window.get());
        const std::array<int, 3> tint{0, 122, 255};
        EXPECT_TRUE(anyNear(image, tint, {backBox.x, backBox.y, 20, backBox.height}));
        EXPECT_EQ(anyNear(image, tint, {backBox.x + 24, backBox.y, backBox.width - 24, backBox.height}), !c.backTitle.empty());
    }
}

}  // namespace
}  // namespace qv
