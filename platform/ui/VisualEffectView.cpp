/*
 * Describes visual effects as text for view descriptions and creates an effect view's content view
 * on demand, so the view has one whether a caller asks first or it moves to a superview first.
 */
#include "platform/ui/VisualEffectView.h"

namespace qv::platform::ui {

namespace {

const char* styleName(BlurStyle style) {
    switch (style) {
        case BlurStyle::Regular: return "regular";
        case BlurStyle::SystemUltraThinMaterial: return "systemUltraThinMaterial";
        case BlurStyle::SystemThinMaterial: return "systemThinMaterial";
        case BlurStyle::SystemMaterial: return "systemMaterial";
        case BlurStyle::SystemThickMaterial: return "systemThickMaterial";
        case BlurStyle::SystemChromeMaterial: return "systemChromeMaterial";
    }
    return "unknown";
}

}  // namespace

std::string VisualEffect::describe() const {
    return std::string(kind == Kind::Blur ? "blur(" : "vibrancy(") + styleName(style) + ")";
}

const std::shared_ptr<View>& VisualEffectView::contentView() {
    if (!contentView_) {
        // The content view's frame is in this view's coordinates, so its origin is zero and only
        // the size comes from frame().
        contentView_ = std::make_shared<View>(Rect::of({0, 0}, frame().size()));
        addSubview(contentView_);
    }
    return contentView_;
}

void VisualEffectView::describe(ViewDescription& out) const {
    View::describe(out);
    out.add("effect", effect_ ? effect_->describe() : "none");
}

}  // namespace qv::platform::ui
