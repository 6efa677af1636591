#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Image.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Namespace.h"

namespace qv::platform::ui {

// How a picture is drawn: as its own colours, or as a template whose opaque parts take the
// tint colour of the view showing it.
enum class RenderingMode { Automatic = 0, AlwaysOriginal = 1, AlwaysTemplate = 2 };

class Picture;
// Pictures are shared, immutable objects: an icon read twice is the same object.
using PictureRef = std::shared_ptr<const Picture>;

// A picture as views show it: a named asset of the app's catalogue or a bitmap, with its size
// in points, how it is rendered, and, for a resizable picture, the cap insets that are not
// stretched. A named asset may have no bitmap: headless, its name and size are what is shown.
// Immutable; any thread.
class Picture {
public:
    struct Description {
        std::string name;
        Size size;
        double scale = 1;
        RenderingMode renderingMode = RenderingMode::Automatic;
        std::optional<EdgeInsets> capInsets;
        std::shared_ptr<const platform::Image> bitmap;
        bool symbol = false;  // one of the system's symbols, drawn by whoever shows it
    };

    explicit Picture(Description description) : d_(std::move(description)) {}

    // The picture of that name in the main bundle's asset catalogue, or none. Defined by the UI
    // kit, which owns the bundle: code below the kit cannot look pictures up by name.
    static PictureRef named(const std::string& name);
    // The system symbol of that name (a template picture of 20 points, shown in the tint of
    // its view), or none when the system has no such symbol.
    static PictureRef systemNamed(const std::string& name);
    // A picture of a bitmap, its size the pixels over the bitmap's scale.
    static PictureRef withBitmap(std::shared_ptr<const platform::Image> bitmap);

    const std::string& name() const { return d_.name; }
    Size size() const { return d_.size; }
    double scale() const { return d_.scale; }
    RenderingMode renderingMode() const { return d_.renderingMode; }
    bool isTemplate() const { return d_.renderingMode == RenderingMode::AlwaysTemplate; }
    const std::optional<EdgeInsets>& capInsets() const { return d_.capInsets; }
    const std::shared_ptr<const platform::Image>& bitmap() const { return d_.bitmap; }
    bool isSymbol() const { return d_.symbol; }

    PictureRef withRenderingMode(RenderingMode mode) const;
    PictureRef resizableWithCapInsets(EdgeInsets insets) const;

    // "name" or "bitmap 64x64", with "(template)" for templates.
    std::string describe() const;

private:
    Description d_;
};

std::string describe(const PictureRef& picture);

}  // namespace qv::platform::ui
