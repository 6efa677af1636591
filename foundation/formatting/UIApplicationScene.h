#pragma once

#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/Picture.h"

namespace qv {

namespace UIApplication {
// The window scene of the application's first window, or none.
std::shared_ptr<ui::WindowScene> windowScene();
// The interface orientation of that scene; unknown without one.
ui::InterfaceOrientation interfaceOrientation();
}  // namespace UIApplication

namespace UIImage {
// A 64 by 64 point copy of `picture` filling a circle of radius 32 (the middle of the picture,
// scaled to cover it), at the screen's scale. A picture without pixels (a named asset shown
// headless) gives a 64-point picture of the same name. Main queue only.
ui::PictureRef smallRoundedImage(const ui::PictureRef& picture);
}  // namespace UIImage

}  // namespace qv
