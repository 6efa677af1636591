#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

constexpr double kScale = 2;  // the pictures' pixels a point

std::array<int, 3> pixel(const platform::Image& image, ui::Point at) {
    const uint8_t* p = image.pixelAt(static_cast<uint32_t>(at.x * kScale), static_cast<uint32_t>(at.y * kScale));
    return {p[0], p[1], p[2]};
}

// How many pixels of the region (in points) are near `color`.
int countNear(const platform::Image& image, std::array<int, 3> color, ui::Rect region) {
    int count = 0;
    for (auto y = static_cast<uint32_t>(region.y * kScale); y < std::min(image.height(), static_cast<uint32_t>(region.maxY() * kScale)); ++y) {
        for (auto x = static_cast<uint32_t>(region.x * kScale); x < std::min(image.width(), static_cast<uint32_t>(region.maxX() * kScale)); ++x) {
            const uint8_t* p = image.pixelAt(x, y);
            if (std::abs(p[0] - color[0]) < 40 && std::abs(p[1] - color[1]) < 40 && std::abs(p[2] - color[2]) < 40) ++count;
        }
    }
    return count;
}

// A focused field brings the keyboard into the window's picture: a grey panel over the bottom of
// the window covering the screen's content there, white keys on it, and the return key with
// its title; without the focus the content shows again.
TEST(KeyboardPicture, AFocusedFieldDrawsTheKeyboardOverTheBottomOfTheWindow) {
    struct Case {
        const char* picture;
        ui::ReturnKeyType returnKey;
        bool returnKeyInTint;
    };
    const Case cases[] = {
        {"keyboard-return", ui::ReturnKeyType::Default, false},
        {"keyboard-send", ui::ReturnKeyType::Send, true},
    };
    const std::array<int, 3> red{255, 0, 0};
    const std::array<int, 3> white{255, 255, 255};
    const std::array<int, 3> tint{0, 122, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        UITestHost host;
        auto screen = std::make_shared<ui::ViewController>();
        screen->view()->setBackgroundColor(ui::Color::make(1, 0, 0));
        auto field = ui::TextField::create();
        field->setFrame({16, 120, 358, 40});
        field->setBackgroundColor(ui::Color::white());
        field->setReturnKeyType(c.returnKey);
        screen->view()->addSubview(field);
        auto window = host.show(screen);
        const ui::Rect bounds = window->bounds();

        ASSERT_TRUE(field->becomeFirstResponder());
        const ui::Rect keys = host.app.keyboard().frame();
        ASSERT_GT(keys.height, 0);
        const platform::Image image = testing::screenPicture(*window, c.picture);
        // The content above the keyboard shows; none of it below the keyboard's top edge.
        EXPECT_EQ(pixel(image, {8, keys.y - 8}), red);
        EXPECT_EQ(countNear(image, red, {0, keys.y, bounds.width, keys.height}), 0);
        // The panel is grey, with white keys: the first row's ten keys across a band above their letters.
        const std::array<int, 3> panel = pixel(image, {2, keys.y + 2});
        EXPECT_GT(panel[0], 150);
        EXPECT_LT(panel[0], 240);
        int keysInFirstRow = 0;
        bool onKey = false;
        for (double x = 0; x < bounds.width; x += 0.5) {
            const bool now = pixel(image, {x, keys.y + 12}) == white;  // above the letters
            if (now && !onKey) ++keysInFirstRow;
            onKey = now;
        }
        EXPECT_EQ(keysInFirstRow, 10);
        // The return key at the bottom right: in the tint for an action, with its title's ink.
        const ui::Rect returnKey{bounds.width - 90, keys.y + 8 + 3 * 54, 84, 42};
        EXPECT_EQ(countNear(image, tint, returnKey) > 500, c.returnKeyInTint);
        const std::array<int, 3> titleInk = c.returnKeyInTint ? white : std::array<int, 3>{0, 0, 0};
        EXPECT_GT(countNear(image, titleInk, {returnKey.x + 10, returnKey.y + 8, returnKey.width - 20, returnKey.height - 16}), 20);

        // The keyboard goes with the focus, and the content shows again.
        ASSERT_TRUE(field->resignFirstResponder());
        const platform::Image after = testing::screenPicture(*window, std::string(c.picture) + "-gone");
        EXPECT_EQ(pixel(after, {8, keys.y + 29}), red);
    }
}

}  // namespace
}  // namespace qv
