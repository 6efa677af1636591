/*
 * Reads the scene and orientation from the application's first window, and makes a round 64-point
 * version of a picture. The picture is scaled to cover a square canvas at the screen's scale, then
 * its corners are rounded until a circle is left. The result is null without a picture or when the
 * canvas or the rounding fails.
 */
#include "foundation/formatting/UIApplicationScene.h"

#include <algorithm>
#include <cmath>

#include "foundation/BitmapCanvas.h"
#include "foundation/UIImageEffects.h"
#include "platform/ui/Window.h"

namespace qv {

std::shared_ptr<ui::WindowScene> UIApplication::windowScene() {
    const auto& windows = ui::Application::shared().windows();
    return windows.empty() ? nullptr : windows.front()->windowScene();
}

ui::InterfaceOrientation UIApplication::interfaceOrientation() {
    auto scene = windowScene();
    return scene ? scene->interfaceOrientation() : ui::InterfaceOrientation::Unknown;
}

ui::PictureRef UIImage::smallRoundedImage(const ui::PictureRef& picture) {
    constexpr double kSide = 64;
    if (!picture) return nullptr;
    const auto& bitmap = picture->bitmap();
    // With no pixels to draw, only the description is rebuilt, at the new size with the old name
    // and rendering mode.
    if (!bitmap || bitmap->isEmpty()) {
        ui::Picture::Description d;
        d.name = picture->name();
        d.size = {kSide, kSide};
        d.renderingMode = picture->renderingMode();
        return std::make_shared<const ui::Picture>(std::move(d));
    }
    const double scale = ui::Application::shared().device().scale;
    const auto pixels = static_cast<uint32_t>(std::lround(kSide * scale));
    auto canvas = BitmapCanvas::make(pixels, pixels, false);
    if (!canvas) return nullptr;
    // Aspect fill: the picture covers the square, its middle shown.
    const double fill = std::max(double(pixels) / bitmap->width(), double(pixels) / bitmap->height());
    const double width = bitmap->width() * fill;
    const double height = bitmap->height() * fill;
    canvas->drawImage(*bitmap, {(pixels - width) / 2, (pixels - height) / 2, width, height}, true);
    // A radius of half the side turns the square into a circle; the scale passed along lets 192
    // pixels count as 64 points.
    auto rounded = roundedCornerImage(canvas->image(scale), static_cast<int>(kSide / 2), 0);
    if (!rounded) return nullptr;
    return ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*rounded)));
}

}  // namespace qv
