#include "platform/ui/Toolbar.h"

namespace qv::platform::ui {

GraphicsContext Toolbar::draw() {
    GraphicsContext context;
    {
        GraphicsContext::Scope scope(context);
        drawRect(bounds());
    }
    return context;
}

void Toolbar::drawRect(Rect rect) {
    static const ColorRef material = Color::make({0.97, 0.97, 0.97, 0.8}, RGBA{0.11, 0.11, 0.12, 0.8}, "systemBarMaterial");
    if (GraphicsContext* context = GraphicsContext::current()) context->fills.push_back({rect, barTint_ ? barTint_ : material});
}

void Toolbar::describe(ViewDescription& out) const {
    View::describe(out);
    if (!items_.empty()) out.add("items", static_cast<double>(items_.size()));
}

}  // namespace qv::platform::ui
