/*
 * Crops and scales pictures whose stored bitmap may be turned or mirrored against what is shown.
 * Sizes and rectangles are given in shown points; croppedImage maps them back to the bitmap and
 * keeps the orientation, while a resize redraws the pixels through transformForOrientation and
 * returns an Up picture at scale 1. thumbnailImage chains the steps: scale to fill, cut the centre
 * square, add the border, then round the corners.
 */
#include "foundation/UIImageResizing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/BitmapCanvas.h"
#include "foundation/UIImageEffects.h"

namespace qv {

namespace {

using platform::Image;
using Orientation = UIImageOrientation;

// A quarter turn swaps the sides: a 40 x 30 bitmap tagged Left is shown 30 x 40.
bool isTransposed(Orientation orientation) {
    return orientation == Orientation::Left || orientation == Orientation::Right ||
           orientation == Orientation::LeftMirrored || orientation == Orientation::RightMirrored;
}

// Where the shown point (x, y) of a picture of shown size w x h lies in its bitmap (both from
// the top left, in points).
void shownToBitmap(Orientation orientation, double w, double h, double x, double y, double& u, double& v) {
    // With Right and a shown size of 30 x 40, the shown top left (0, 0) is the bitmap's bottom
    // left (0, 30).
    switch (orientation) {
        case Orientation::Up: u = x, v = y; break;
        case Orientation::Down: u = w - x, v = h - y; break;
        case Orientation::Left: u = h - y, v = x; break;
        case Orientation::Right: u = y, v = w - x; break;
        case Orientation::UpMirrored: u = w - x, v = y; break;
        case Orientation::DownMirrored: u = x, v = h - y; break;
        case Orientation::LeftMirrored: u = y, v = x; break;
        case Orientation::RightMirrored: u = h - y, v = w - x; break;
    }
}

}  // namespace

double OrientedImage::scale() const { return bitmap && bitmap->scale() > 0 ? bitmap->scale() : 1.0; }

CGSize OrientedImage::size() const {
    if (!bitmap) return {};
    const double w = bitmap->width() / scale();
    const double h = bitmap->height() / scale();
    return isTransposed(imageOrientation) ? CGSize{h, w} : CGSize{w, h};
}

std::optional<OrientedImage> croppedImage(const OrientedImage& image, const CGRect& bounds) {
    if (!image.bitmap || image.bitmap->isEmpty()) return std::nullopt;
    // Both corners of the rectangle in the bitmap, in points, then in pixels.
    const CGSize shown = image.size();
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    shownToBitmap(image.imageOrientation, shown.width, shown.height, bounds.x, bounds.y, u0, v0);
    shownToBitmap(image.imageOrientation, shown.width, shown.height, bounds.x + bounds.width, bounds.y + bounds.height,
                  u1, v1);
    const double scale = image.scale();
    // A turn or flip can swap which mapped corner comes first, hence min and max. For Down, shown
    // 100 x 50, a 20 x 10 rectangle at (10, 5) has its corners mapped to (90, 45) and (70, 35), so
    // the cut is 70 to 90 by 35 to 45. Rounding outward keeps partly touched pixels, and the
    // bitmap's sides limit the result.
    const double left = std::max(0.0, std::floor(std::min(u0, u1) * scale));
    const double top = std::max(0.0, std::floor(std::min(v0, v1) * scale));
    const double right = std::min<double>(image.bitmap->width(), std::ceil(std::max(u0, u1) * scale));
    const double bottom = std::min<double>(image.bitmap->height(), std::ceil(std::max(v0, v1) * scale));
    if (!(right > left) || !(bottom > top)) return std::nullopt;

    const auto x = static_cast<uint32_t>(left);
    const auto y = static_cast<uint32_t>(top);
    const auto width = static_cast<uint32_t>(right - left);
    const auto height = static_cast<uint32_t>(bottom - top);
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(width) * height * 4);
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* from = image.bitmap->pixelAt(x, y + row);
        bytes.insert(bytes.end(), from, from + static_cast<std::size_t>(width) * 4);
    }
    auto cut = Image::make(width, height, std::move(bytes), image.bitmap->scale(), image.bitmap->alpha());
    if (!cut) return std::nullopt;
    return OrientedImage{std::make_shared<const Image>(std::move(*cut)), image.imageOrientation};
}

CGAffineTransform transformForOrientation(const OrientedImage& image, const CGSize& newSize) {
    const double w = newSize.width;
    const double h = newSize.height;
    constexpr double kHalfTurn = std::numbers::pi;
    constexpr double kQuarterTurn = std::numbers::pi / 2;
    CGAffineTransform transform = CGAffineTransform::identity();
    // A turn about the origin swings the picture off the canvas, and the translation brings it
    // back. For Left with newSize 30 x 40, the drawn rectangle is 40 x 30 and its corner (40, 30)
    // turns to (-30, 40), then moves to (0, 40).
    switch (image.imageOrientation) {
        case Orientation::Down:
        case Orientation::DownMirrored:
            transform = transform.translatedBy(w, h).rotatedBy(kHalfTurn);
            break;
        case Orientation::Left:
        case Orientation::LeftMirrored:
            transform = transform.translatedBy(w, 0).rotatedBy(kQuarterTurn);
            break;
        case Orientation::Right:
        case Orientation::RightMirrored:
            transform = transform.translatedBy(0, h).rotatedBy(-kQuarterTurn);
            break;
        default:
            break;
    }
    // The flip acts on the picture before it is turned, so it spans the unturned width: w, or h
    // when the sides are swapped.
    switch (image.imageOrientation) {
        case Orientation::UpMirrored:
        case Orientation::DownMirrored:
            transform = transform.translatedBy(w, 0).scaledBy(-1, 1);
            break;
        case Orientation::LeftMirrored:
        case Orientation::RightMirrored:
            transform = transform.translatedBy(h, 0).scaledBy(-1, 1);
            break;
        default:
            break;
    }
    return transform;
}

std::optional<OrientedImage> resizedImageTransformDrawTransposedInterpolationQuality(
    const OrientedImage& image, const CGSize& newSize, const CGAffineTransform& transform, bool drawTransposed,
    CGInterpolationQuality quality) {
    if (!image.bitmap || image.bitmap->isEmpty()) return std::nullopt;
    if (!(newSize.width > 0) || !(newSize.height > 0)) return std::nullopt;
    if (newSize.width > Image::kMaxSide || newSize.height > Image::kMaxSide) return std::nullopt;
    const double width = std::ceil(newSize.width);
    const double height = std::ceil(newSize.height);
    auto canvas = BitmapCanvas::make(static_cast<uint32_t>(width), static_cast<uint32_t>(height), true);
    if (!canvas) return std::nullopt;
    canvas->setTransform(transform);
    // The transform applies the quarter turn, so a transposed picture is drawn into swapped sides
    // and lands on width x height.
    const CGRect target = drawTransposed ? CGRect{0, 0, height, width} : CGRect{0, 0, width, height};
    canvas->drawImage(*image.bitmap, target, quality != CGInterpolationQuality::None);
    // The turn is now in the pixels, so the result must be tagged Up or it would be turned twice.
    return OrientedImage{std::make_shared<const Image>(canvas->image(1.0)), Orientation::Up};
}

std::optional<OrientedImage> resizedImage(const OrientedImage& image, const CGSize& newSize,
                                          CGInterpolationQuality quality) {
    return resizedImageTransformDrawTransposedInterpolationQuality(
        image, newSize, transformForOrientation(image, newSize), isTransposed(image.imageOrientation), quality);
}

std::optional<OrientedImage> resizedImageWithContentMode(const OrientedImage& image, UIViewContentMode contentMode,
                                                         const CGSize& bounds, CGInterpolationQuality quality) {
    const CGSize size = image.size();
    if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
    const double horizontalRatio = bounds.width / size.width;
    const double verticalRatio = bounds.height / size.height;
    double ratio = 0;
    // 400 x 200 into 100 x 100 gives ratios 0.25 and 0.5: fit takes 0.25 for 100 x 50, fill takes
    // 0.5 for 200 x 100.
    if (contentMode == UIViewContentMode::ScaleAspectFit) ratio = std::min(horizontalRatio, verticalRatio);
    if (contentMode == UIViewContentMode::ScaleAspectFill) ratio = std::max(horizontalRatio, verticalRatio);
    // This path never enlarges: at 0.99 or more the input itself comes back, with its orientation
    // and scale.
    if (ratio >= 0.99) return image;
    return resizedImage(image, CGSize{size.width * ratio, size.height * ratio}, quality);
}

std::optional<Image> thumbnailImage(const OrientedImage& image, int thumbnailSize, int borderSize, int cornerRadius,
                                    CGInterpolationQuality quality) {
    const double side = thumbnailSize;
    auto filled = resizedImageWithContentMode(image, UIViewContentMode::ScaleAspectFill, CGSize{side, side}, quality);
    if (!filled) return std::nullopt;
    const CGSize size = filled->size();
    // Whole-point offsets stop the outward rounding in croppedImage from adding a pixel at scale
    // 1: width 151 and side 100 give 26, not 25.5, which would cut 101 columns. A picture smaller
    // than the square on both sides gets negative offsets and is kept whole.
    const CGRect square{std::round((size.width - side) / 2), std::round((size.height - side) / 2), side, side};
    auto cropped = croppedImage(*filled, square);
    if (!cropped) return std::nullopt;
    std::optional<Image> result = *cropped->bitmap;
    if (borderSize > 0) result = transparentBorderImage(*result, borderSize);
    if (!result) return std::nullopt;
    // The same border is passed on as the inset, so the corners are cut from the picture and not
    // from the clear frame around it.
    return roundedCornerImage(*result, cornerRadius, borderSize);
}

}  // namespace qv
