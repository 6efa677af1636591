#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Image.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Picture.h"
#include "platform/ui/View.h"

namespace qv {

// Draws views into bitmaps, as the platform's image renderer draws a layer into an image,
// through the one drawing surface of the app (`BitmapCanvas`). Each view in its frame (moved by
// its superview's scroll offset, turned and scaled by its transform about its centre), in
// subview order: its shadow blurred by the shadow radius, its background with the layer's
// rounded corners, clipped to its bounds and its layer's mask where it clips, its layer's
// contents and sublayers (shape layers' rectangles and arcs, gradient layers), its own content
// (an image view's picture placed by the content mode, a template in the tint; a named asset
// without pixels as its glyph, or a labelled placeholder when it has none; a label's text wrapped and truncated to its frame by
// its line count and break mode, in its font, colour and alignment; text fields, text views,
// switches and segmented controls), its subviews, and its border on top. Hidden views draw
// nothing and alpha fades a view with all it holds. The kit's own parts that nobody has given a
// frame (a cell's content view and standard labels, a button's title and image, the navigation
// and tab bars, an alert's parts) take their usual places. Colours resolve for the view's light or dark appearance. A view that is
// the root of its own tree is laid out before it is drawn (a list makes its rows). Main queue
// only (it reads views).
class GraphicsImageRenderer {
public:
    // An image of `size` points at `scale` pixels a point (the screen's when 0).
    explicit GraphicsImageRenderer(ui::Size size, double scale = 0);

    // Whether a picture of that name without pixels (a system symbol or an app picture) is
    // drawn as a glyph of its own; a name without one is drawn as a labelled placeholder.
    static bool drawsGlyphFor(const std::string& name);

    ui::Size size() const { return size_; }
    double scale() const { return scale_; }

    // The view drawn with its bounds at the image's top left, on a transparent background (on
    // the system background when `opaque`, as a screen shows it).
    platform::Image image(const ui::View& view, bool opaque = false) const;
    // The same as a picture views can show.
    ui::PictureRef picture(const ui::View& view) const;
    // The view drawn opaque, as a PNG file's bytes; none when the size is empty or too large.
    std::optional<Bytes> pngData(const ui::View& view) const;

private:
    ui::Size size_;
    double scale_;
};

}  // namespace qv
