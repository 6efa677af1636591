/*
 * Turns a list of bar items into views and sets them out in one row. `setItems` stores the items
 * and listens for their changes; each change goes to `rebuildItemViews`, which makes the views
 * again and asks for layout. `items_` and `itemViews_` run in parallel, with a null view for a
 * space, and layout relies on that when it uses one index for both. Painting is separate: `draw`
 * supplies a context and `drawRect` fills the background in it.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>

#include "platform/ui/Button.h"

namespace qv::platform::ui {

namespace {

std::shared_ptr<View> makeItemView(const std::shared_ptr<BarButtonItem>& item) {
    if (item->isSpace()) return nullptr;
    if (item->customView()) return item->customView();
    auto button = std::make_shared<Button>();
    button->setAccessibilityIdentifier(item->accessibilityIdentifier());
    if (item->image()) button->setImage(item->image(), ControlStateNormal);
    if (!item->title().empty()) button->setTitle(item->title(), ControlStateNormal);
    button->setEnabled(item->isEnabled());
    // Weak, so a button that outlives its item does nothing when tapped.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto i = weak.lock()) i->tap();
    });
    return button;
}

}  // namespace

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // The old items may live on elsewhere, so they stop calling this bar. This comes before the
    // new callbacks are set, so an item in both lists ends up with its new one.
    for (const auto& item : items_) item->setOnChange(nullptr);
    items_.clear();
    for (auto& item : items) {
        // Null items are dropped, so the indexes of `itemView` count only the items kept.
        if (item) items_.push_back(std::move(item));
    }
    std::weak_ptr<Toolbar> weak = std::static_pointer_cast<Toolbar>(shared_from_this());
    for (const auto& item : items_) {
        item->setOnChange([weak] {
            if (auto bar = weak.lock()) bar->rebuildItemViews();
        });
    }
    rebuildItemViews();
}

std::shared_ptr<View> Toolbar::itemView(std::size_t index) const { return index < itemViews_.size() ? itemViews_[index] : nullptr; }

void Toolbar::rebuildItemViews() {
    for (const auto& view : itemViews_) {
        // A custom view belongs to its item and may have been moved to another parent since; it is
        // then left there.
        if (view && view->superview().get() == this) view->removeFromSuperview();
    }
    itemViews_.clear();
    for (const auto& item : items_) {
        auto view = makeItemView(item);
        if (view) addSubview(view);
        itemViews_.push_back(std::move(view));
    }
    setNeedsLayout();
}

void Toolbar::layoutSubviews() {
    const Rect b = bounds();
    // In a bar taller than 44 points the items stay in the top 44.
    const double barHeight = std::min(kHeight, b.height);
    // Widths first: buttons and custom views by their content, spaces by their item.
    std::vector<double> widths(items_.size(), 0);
    std::size_t flexible = 0;
    double used = 0;
    bool previousWasView = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const BarButtonItem& item = *items_[i];
        if (item.systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
            ++flexible;
            previousWasView = false;
            continue;
        }
        if (item.isSpace()) {
            widths[i] = std::max(0.0, item.width());
        } else if (item.width() > 0) {
            // A width set on the item wins over the content, for custom views as well as buttons.
            widths[i] = item.width();
        } else if (const auto& view = itemViews_[i]; view && view == item.customView()) {
            widths[i] = view->frame().width > 0 ? view->frame().width : view->sizeThatFits({0, barHeight}).width;
        } else if (view) {
            widths[i] = std::max(kMinButtonWidth, view->sizeThatFits({0, barHeight}).width);
        }
        if (!item.isSpace()) {
            // The gap counts only between two neighbouring views; a space of either kind takes its
            // place. The second pass must follow the same rule, or the flexible shares would not
            // add up.
            if (previousWasView) used += kItemSpacing;
            previousWasView = true;
        } else {
            previousWasView = false;
        }
        used += widths[i];
    }
    // In a bar 390 wide, views of 60 and 40 around one flexible space leave 390 - 32 - 100 = 258,
    // which puts the second at 16 + 60 + 258 = 334. When the items need more than the bar has, the
    // room is 0 and they run past the end at their full widths.
    const double room = std::max(0.0, b.width - 2 * kEdgeMargin - used);
    const double share = flexible > 0 ? room / static_cast<double>(flexible) : 0;

    double x = kEdgeMargin;
    previousWasView = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const BarButtonItem& item = *items_[i];
        if (item.systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
            x += share;
            previousWasView = false;
            continue;
        }
        if (item.isSpace()) {
            x += widths[i];
            previousWasView = false;
            continue;
        }
        if (previousWasView) x += kItemSpacing;
        previousWasView = true;
        if (const auto& view = itemViews_[i]) {
            // Buttons take the bar's height; a custom view keeps its own, centred.
            const bool custom = view == item.customView();
            const double height = custom && view->frame().height > 0 ? std::min(view->frame().height, barHeight) : barHeight;
            view->setFrame({x, (barHeight - height) / 2, widths[i], height});
        }
        x += widths[i];
    }
}

GraphicsContext Toolbar::draw() {
    GraphicsContext context;
    {
        GraphicsContext::Scope scope(context);
        // `drawRect` paints into the current context, so it has to run inside the scope.
        drawRect(bounds());
    }
    return context;
}

void Toolbar::drawRect(Rect rect) {
    static const ColorRef material = Color::make({0.97, 0.97, 0.97, 0.8}, RGBA{0.11, 0.11, 0.12, 0.8}, "systemBarMaterial");
    // With no current context nothing is painted.
    if (GraphicsContext* context = GraphicsContext::current()) context->fills.push_back({rect, barTint_ ? barTint_ : material});
}

void Toolbar::describe(ViewDescription& out) const {
    View::describe(out);
    if (!items_.empty()) out.add("items", static_cast<double>(items_.size()));
}

}  // namespace qv::platform::ui
