#pragma once

#include "platform/graphics/Geometry.h"

namespace qv {

// The drawing helpers' names for the UI kit's plane geometry (sizes and rectangles in points,
// affine transforms); one set of types serves views and bitmaps alike.
using CGSize = platform::ui::Size;
using CGRect = platform::ui::Rect;
using CGAffineTransform = platform::ui::AffineTransform;

}  // namespace qv
