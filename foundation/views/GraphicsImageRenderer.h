#pragma once

#include <memory>

#include "platform/Image.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Picture.h"
#include "platform/ui/View.h"

namespace qv {

// Draws views into bitmaps, as the platform's image renderer draws a layer into an image,
// through the one drawing surface of the app (`BitmapCanvas`): each view's background with its
// layer's rounded corners, an image view's picture (its bitmap placed by the view's content
// mode; a template in the view's tint), a label's text on one line in its font, colour and
// alignment, centred down, and the subviews in their frames, clipped where a view clips and
// faded by alpha. Colours resolve for the view's light or dark appearance. A picture without
// pixels (a named asset shown headless) draws nothing. Main queue only (it reads views).
class GraphicsImageRenderer {
public:
    // An image of `size` points at `scale` pixels a point (the screen's when 0).
    explicit GraphicsImageRenderer(ui::Size size, double scale = 0);

    ui::Size size() const { return size_; }
    double scale() const { return scale_; }

    // The view drawn with its bounds at the image's top left, on a transparent background.
    platform::Image image(const ui::View& view) const;
    // The same as a picture views can show.
    ui::PictureRef picture(const ui::View& view) const;

private:
    ui::Size size_;
    double scale_;
};

}  // namespace qv
