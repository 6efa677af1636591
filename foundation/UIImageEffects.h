#pragma once

#include <optional>

#include "platform/Image.h"

namespace qv {

// Bitmap effects screens and the thumbnail maker use: alpha handling, rounded corners, a
// transparent border, faded copies and the blurred, tinted backdrop. Sizes are in points of the
// image (its pixels over its scale). Each returns a new image and changes nothing; any thread.

// True when the bitmap has an alpha channel; false for an opaque one (a JPEG photo, a resized
// picture) and for an empty image.
bool hasAlpha(const platform::Image& image);
// The image itself when it has alpha; otherwise the same pixels, all opaque, in a bitmap with
// an alpha channel.
platform::Image imageWithAlpha(const platform::Image& image);

// The image clipped to its rectangle inset by `borderSize` on every side with corners of radius
// `cornerSize` (edges anti-aliased); pixels outside become transparent. Corner 0 and border 0
// give the image unchanged. None for an empty image.
std::optional<platform::Image> roundedCornerImage(const platform::Image& image, int cornerSize, int borderSize);

// The image drawn at (border, border) on a transparent bitmap 2 * border wider and higher, so
// the border-wide frame is transparent. None for an empty image or a negative border.
std::optional<platform::Image> transparentBorderImage(const platform::Image& image, int borderSize);

// The image at opacity `alpha` (clamped to 0...1) on a transparent background. None when empty.
std::optional<platform::Image> imageByApplyingAlpha(const platform::Image& image, double alpha);

// The backdrop behind sheets: the image with its edges extended, brightened by 0.1 (dimmed by
// 0.15 in dark mode), blurred with a Gaussian of radius 10, then drawn on a frame-sized bitmap
// of scale 1 (a portrait or square image at the frame's height, centred across; a landscape one
// at the frame's width, centred down) under a tint of white at 0.3 (black at 0.1 in dark mode).
// None for an empty image or a frame without pixels.
std::optional<platform::Image> blurWithFrame(const platform::Image& image, double frameWidth, double frameHeight,
                                             bool useDarkMode);

}  // namespace qv
