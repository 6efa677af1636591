#pragma once

#include <memory>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

// A bar of buttons along the bottom of a screen, which paints its bar background when drawn.
// Main queue only.
class Toolbar : public View {
public:
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items) { items_ = std::move(items); }
    // The bar's colour; none is the system's bar material.
    const ColorRef& barTintColor() const { return barTint_; }
    void setBarTintColor(ColorRef color) { barTint_ = std::move(color); }

    // Draws the bar into a new context and gives what was drawn.
    GraphicsContext draw();
    // The bar's drawing: its background over `rect` in the current context.
    virtual void drawRect(Rect rect);

    void describe(ViewDescription& out) const override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    ColorRef barTint_;
};

}  // namespace qv::platform::ui
