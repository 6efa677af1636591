#pragma once

#include <memory>
#include <optional>

#include "foundation/CGGeometry.h"
#include "platform/Image.h"

namespace qv {

// The platform's eight image orientations: how the bitmap must be turned to be shown upright.
enum class UIImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// How a picture is fitted into a size: the UI kit's content modes.
using UIViewContentMode = platform::ui::ContentMode;

// None samples the nearest pixel; the others blend neighbouring pixels.
enum class CGInterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

// A picture as screens hold it: a shared bitmap and the orientation it is shown in. Results
// that are "the same image" share the bitmap. A plain value; any thread.
struct OrientedImage {
    std::shared_ptr<const platform::Image> bitmap;
    UIImageOrientation imageOrientation = UIImageOrientation::Up;

    // The size in points as shown: the bitmap's pixels over its scale, the sides exchanged for
    // the left and right orientations (mirrored or not).
    CGSize size() const;
    double scale() const;
};

// Cropping, resizing and thumbnails of pictures (message pictures, avatars), honouring the
// orientation so that the results are drawn upright. Each gives a new image or none and
// changes nothing; any thread.

// The part of the image inside `bounds` (points, as the image is shown), cut out of the bitmap
// and kept with the image's scale and orientation. None when the rectangle misses the image.
std::optional<OrientedImage> croppedImage(const OrientedImage& image, const CGRect& bounds);

// The image redrawn upright at `newSize`, scale 1.
std::optional<OrientedImage> resizedImage(const OrientedImage& image, const CGSize& newSize,
                                          CGInterpolationQuality quality);

// Scaled to fit (`ScaleAspectFit`) or to fill (`ScaleAspectFill`) `bounds`; other modes scale by
// 0 and give none. A ratio of 0.99 or more gives the image itself back.
std::optional<OrientedImage> resizedImageWithContentMode(const OrientedImage& image, UIViewContentMode contentMode,
                                                         const CGSize& bounds, CGInterpolationQuality quality);

// The drawing step of the resizing operations: an opaque bitmap of `newSize` rounded outwards
// (what is transparent is blended onto black), `transform` applied, the bitmap drawn into the
// target rectangle or, when `drawTransposed`, into it with width and height exchanged. Scale 1,
// orientation up; none for a size without pixels.
std::optional<OrientedImage> resizedImageTransformDrawTransposedInterpolationQuality(
    const OrientedImage& image, const CGSize& newSize, const CGAffineTransform& transform, bool drawTransposed,
    CGInterpolationQuality quality);

// The transform that turns the bitmap upright in a drawing of `newSize`.
CGAffineTransform transformForOrientation(const OrientedImage& image, const CGSize& newSize);

// A square thumbnail of side `thumbnailSize`: filled, its centre cropped, then given a
// transparent border (when `borderSize` > 0) and rounded corners of `cornerRadius`.
std::optional<platform::Image> thumbnailImage(const OrientedImage& image, int thumbnailSize, int borderSize,
                                              int cornerRadius, CGInterpolationQuality quality);

}  // namespace qv
