#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

class TabBar;

class TabBarDelegate {
public:
    virtual ~TabBarDelegate() = default;
    // The user chose `item` (also when it was already the selected one).
    virtual void didSelectItem(TabBar&, const TabBarItem& /*item*/) {}
};

// A bar of tabs a screen lays out itself, apart from a tab bar controller: one button per item
// across its width in equal shares, each with its picture above its title and its badge (a red
// pill with the badge value) at the top right of the picture; the selected item is drawn in
// the tint. A tap on an item selects it and tells the delegate; setting the selection in code
// tells no one. Main queue only; holds its delegate weakly.
class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    const std::vector<TabBarItem>& items() const { return items_; }
    // The selection is kept when its index is still there, else cleared.
    void setItems(std::vector<TabBarItem> items, bool animated = false);
    // Replaces the item at `index` (a new badge or picture); nothing past the end.
    void setItem(std::size_t index, TabBarItem item);
    std::optional<std::size_t> selectedIndex() const { return selected_; }
    const TabBarItem* selectedItem() const { return selected_ ? &items_[*selected_] : nullptr; }
    void setSelectedIndex(std::optional<std::size_t> index);
    void setDelegate(std::weak_ptr<TabBarDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TabBarDelegate> delegate() const { return delegate_.lock(); }
    // The user taps the item at `index`: it is selected and the delegate hears of it.
    bool userSelectItem(std::size_t index);
    // The button showing the item at `index`, and the badge on it (none without a badge value).
    std::shared_ptr<Button> itemView(std::size_t index) const;
    std::shared_ptr<Label> badgeView(std::size_t index) const;

    Size intrinsicContentSize() const override { return {noIntrinsicMetric, kHeight}; }
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
    void layoutSubviews() override;
    void describe(ViewDescription& out) const override;

private:
    struct Entry {
        std::shared_ptr<Button> button;
        std::shared_ptr<Label> badge;
    };
    Entry makeEntry(std::size_t index);
    static void showSelection(const std::shared_ptr<Button>& button, bool selected);
    void rebuild();

    std::vector<TabBarItem> items_;
    std::vector<Entry> entries_;
    std::optional<std::size_t> selected_;
    std::weak_ptr<TabBarDelegate> delegate_;
};

}  // namespace qv::platform::ui
