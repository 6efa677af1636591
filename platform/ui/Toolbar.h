#pragma once

#include <memory>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

// A bar of buttons along the bottom of a screen, which paints its bar background when drawn.
// Its items stand in a row from the leading edge, each button as wide as its content (at least
// 30 points) or its item's width, 8 points apart and 16 from the ends; flexible spaces share the room the others
// leave equally, fixed spaces take their width. A tap on an item's button runs the item's
// action while it is enabled. Main queue only.
class Toolbar : public View {
public:
    static constexpr double kHeight = 44;
    static constexpr double kEdgeMargin = 16;
    static constexpr double kItemSpacing = 8;
    // The least width of an item's button, so a picture not yet drawn still has a place to tap.
    static constexpr double kMinButtonWidth = 30;

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The view showing the item at `index` (its custom view, or a button); none for a space or
    // an index past the end.
    std::shared_ptr<View> itemView(std::size_t index) const;
    // The bar's colour; none is the system's bar material.
    const ColorRef& barTintColor() const { return barTint_; }
    void setBarTintColor(ColorRef color) { barTint_ = std::move(color); }

    // Draws the bar into a new context and gives what was drawn.
    GraphicsContext draw();
    // The bar's drawing: its background over `rect` in the current context.
    virtual void drawRect(Rect rect);

    Size intrinsicContentSize() const override { return {noIntrinsicMetric, kHeight}; }
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
    void layoutSubviews() override;
    void describe(ViewDescription& out) const override;

private:
    void rebuildItemViews();

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> itemViews_;  // one per item; none for spaces
    ColorRef barTint_;
};

}  // namespace qv::platform::ui
