#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/views/GraphicsImageRenderer.h"
#include "platform/Image.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/View.h"

namespace qv::testing {

namespace screen_picture_detail {
// Writes the picture of `view` as `<name>.png` into the folder QV_SCREEN_PICTURES names, if any.
inline void write(ui::View& view, const std::string& name, const GraphicsImageRenderer& renderer) {
    if (const char* folder = std::getenv("QV_SCREEN_PICTURES"); folder && *folder) {
        std::filesystem::create_directories(folder);
        if (auto png = renderer.pngData(view)) {
            std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        }
    }
}
}  // namespace screen_picture_detail

// The picture of `view` as a screen shows it (laid out, opaque, at two pixels a point), drawn in
// every run. When QV_SCREEN_PICTURES names a folder it is also written there as `<name>.png`: the
// pictures a developer opens to see a screen as it is drawn. `size` defaults to the view's bounds.
inline platform::Image screenPicture(ui::View& view, const std::string& name, ui::Size size = {}) {
    view.layoutIfNeeded();
    // A picture is a screen someone looks at: what would read as broken there is reported.
    ui::LayoutCheck::run(view);
    if (size.width <= 0 || size.height <= 0) size = view.bounds().size();
    GraphicsImageRenderer renderer(size, 2);
    screen_picture_detail::write(view, name, renderer);
    return renderer.image(view, true);
}

// How well what `view` shows reads in `picture` (drawn of `drawn`, which holds the view): the
// contrast ratio, as accessibility guidelines measure it (1 to 21; 4.5 reads as body text),
// between the lightest and the darkest pixel inside the view's frame. Text on its background
// gives the ratio of the two; a blank area gives 1.
inline double contrastWithin(const platform::Image& picture, ui::View& drawn, ui::View& view) {
    auto linear = [](double channel) {
        channel /= 255;
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const double scale = picture.width() / drawn.bounds().width;
    const auto box = view.convertRectTo(view.bounds(), &drawn);
    double lightest = 0, darkest = 1;
    for (double y = std::max(0.0, box.y); y < box.maxY() && y * scale < picture.height(); y += 0.5) {
        for (double x = std::max(0.0, box.x); x < box.maxX() && x * scale < picture.width(); x += 0.5) {
            const uint8_t* p = picture.pixelAt(static_cast<uint32_t>(x * scale), static_cast<uint32_t>(y * scale));
            const double luminance = 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
            lightest = std::max(lightest, luminance);
            darkest = std::min(darkest, luminance);
        }
    }
    return lightest < darkest ? 1 : (lightest + 0.05) / (darkest + 0.05);
}

// The same screen looked at by the layout check, its picture written only when QV_SCREEN_PICTURES
// names a folder: nothing is drawn otherwise, so a walk through many screens pays for the check
// alone in an ordinary run.
inline void lookAtScreen(ui::View& view, const std::string& name) {
    view.layoutIfNeeded();
    ui::LayoutCheck::run(view);
    screen_picture_detail::write(view, name, GraphicsImageRenderer(view.bounds().size(), 2));
}

}  // namespace qv::testing
