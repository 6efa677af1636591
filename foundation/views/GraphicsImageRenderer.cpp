#include "foundation/views/GraphicsImageRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/BitmapCanvas.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {

using platform::ui::RGBA;

// Where a picture of `picture` points goes in `box` for the content mode (both y down).
ui::Rect placePicture(ui::Size picture, const ui::Rect& box, ui::ContentMode mode) {
    if (picture.width <= 0 || picture.height <= 0) return box;
    switch (mode) {
        case ui::ContentMode::ScaleToFill:
        case ui::ContentMode::Redraw:
            return box;
        case ui::ContentMode::ScaleAspectFit:
        case ui::ContentMode::ScaleAspectFill: {
            const double sx = box.width / picture.width;
            const double sy = box.height / picture.height;
            const double s = mode == ui::ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const double w = picture.width * s;
            const double h = picture.height * s;
            return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
        }
        default: {
            // The picture at its own size, held to the side or corner the mode names.
            double x = box.x + (box.width - picture.width) / 2;
            double y = box.y + (box.height - picture.height) / 2;
            switch (mode) {
                case ui::ContentMode::Left: case ui::ContentMode::TopLeft: case ui::ContentMode::BottomLeft: x = box.x; break;
                case ui::ContentMode::Right: case ui::ContentMode::TopRight: case ui::ContentMode::BottomRight:
                    x = box.maxX() - picture.width;
                    break;
                default: break;
            }
            switch (mode) {
                case ui::ContentMode::Top: case ui::ContentMode::TopLeft: case ui::ContentMode::TopRight: y = box.y; break;
                case ui::ContentMode::Bottom: case ui::ContentMode::BottomLeft: case ui::ContentMode::BottomRight:
                    y = box.maxY() - picture.height;
                    break;
                default: break;
            }
            return {x, y, picture.width, picture.height};
        }
    }
}

BitmapCanvas::TextAlignment canvasAlignment(ui::TextAlignment alignment) {
    switch (alignment) {
        case ui::TextAlignment::Center: return BitmapCanvas::TextAlignment::Center;
        case ui::TextAlignment::Right: return BitmapCanvas::TextAlignment::Right;
        default: return BitmapCanvas::TextAlignment::Left;
    }
}

class Painter {
public:
    Painter(BitmapCanvas& canvas, double heightInPoints) : canvas_(canvas), height_(heightInPoints) {}

    // `origin`: where the view's frame begins, in the image's points from its top left.
    void draw(const ui::View& view, ui::Point origin, double opacity) {
        if (view.isHidden()) return;
        opacity *= view.alpha() * view.layer().opacity;
        if (opacity <= 0) return;
        const bool dark = view.traitCollection().isDark();
        const ui::Rect box = ui::Rect::of(origin, view.frame().size());
        const double radius = view.layer().cornerRadius;
        canvas_.saveState();
        if (view.clipsToBounds()) canvas_.clipToRoundedRect(user(box), radius);
        if (const auto& background = view.backgroundColor()) {
            canvas_.fillRoundedRect(user(box), radius, faded(background->resolved(dark), opacity));
        }
        if (auto image = dynamic_cast<const ui::ImageView*>(&view)) drawPicture(*image, box, dark, opacity);
        if (auto label = dynamic_cast<const ui::Label*>(&view)) drawText(*label, box, dark, opacity);
        const ui::Point scroll = view.bounds().origin();
        for (const auto& subview : view.subviews()) {
            const ui::Rect frame = subview->frame();
            draw(*subview, {origin.x + frame.x - scroll.x, origin.y + frame.y - scroll.y}, opacity);
        }
        canvas_.restoreState();
    }

private:
    // A rectangle of the image's points (y down) in the canvas's user space (y up).
    ui::Rect user(const ui::Rect& r) const { return {r.x, height_ - r.maxY(), r.width, r.height}; }
    static RGBA faded(RGBA color, double opacity) {
        color.alpha *= opacity;
        return color;
    }

    void drawPicture(const ui::ImageView& view, const ui::Rect& box, bool dark, double opacity) {
        const ui::PictureRef& picture = view.image();
        if (!picture || !picture->bitmap() || picture->bitmap()->isEmpty()) return;
        const ui::Rect placed = placePicture(picture->size(), box, view.contentMode());
        std::optional<RGBA> tint;
        if (picture->isTemplate()) tint = view.tintColor()->resolved(dark);
        canvas_.drawImage(*picture->bitmap(), user(placed), true, opacity, tint);
    }

    void drawText(const ui::Label& label, const ui::Rect& box, bool dark, double opacity) {
        const auto text = label.text();
        if (!text || text->empty()) return;
        const ui::Font& font = label.font();
        const bool bold = font.weight >= ui::FontWeight::Semibold || font.family.find("Bold") != std::string::npos;
        const ui::ColorRef& color = label.textColor() ? label.textColor() : ui::Color::label();
        canvas_.drawText(*text, font.family, bold, font.pointSize, user(box), canvasAlignment(label.textAlignment()),
                         faded(color->resolved(dark), opacity));
    }

    BitmapCanvas& canvas_;
    double height_;
};

}  // namespace

GraphicsImageRenderer::GraphicsImageRenderer(ui::Size size, double scale)
    : size_(size), scale_(scale > 0 ? scale : ui::Application::shared().device().scale) {}

platform::Image GraphicsImageRenderer::image(const ui::View& view) const {
    const auto width = static_cast<uint32_t>(std::lround(std::max(0.0, size_.width * scale_)));
    const auto height = static_cast<uint32_t>(std::lround(std::max(0.0, size_.height * scale_)));
    auto canvas = BitmapCanvas::make(width, height, false);
    if (!canvas) return {};
    canvas->setTransform(CGAffineTransform::scale(scale_, scale_));
    // The view sits at the image's origin, wherever its frame puts it in its superview.
    Painter(*canvas, size_.height).draw(view, {0, 0}, 1.0);
    return canvas->image(scale_);
}

ui::PictureRef GraphicsImageRenderer::picture(const ui::View& view) const {
    platform::Image drawn = image(view);
    if (drawn.isEmpty()) return nullptr;
    return ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(drawn)));
}

}  // namespace qv
