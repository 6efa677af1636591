/*
 * Keeps a row of buttons in step with a list of tab items and one optional selection. Changing the
 * items rebuilds all the buttons, while changing the selection only restyles the ones there. A tap
 * runs from the button's action to userSelectItem, which selects first and then calls the
 * delegate. Frames are set in layoutSubviews, from the bar's bounds.
 */
#include "platform/ui/TabBar.h"

#include <algorithm>

namespace qv::platform::ui {

void TabBar::setItems(std::vector<TabBarItem> items, bool) {
    items_ = std::move(items);
    // Keeps selectedItem from pointing past the new list: with index 2 selected, a list of two
    // items clears the selection.
    if (selected_ && *selected_ >= items_.size()) selected_.reset();
    rebuild();
}

void TabBar::setItem(std::size_t index, TabBarItem item) {
    if (index >= items_.size()) return;
    items_[index] = std::move(item);
    rebuild();
}

void TabBar::setSelectedIndex(std::optional<std::size_t> index) {
    // An index past the end leaves the selection as it was; an empty one clears it.
    if (index && *index >= items_.size()) return;
    selected_ = index;
    for (std::size_t i = 0; i < entries_.size(); ++i) showSelection(entries_[i].button, selected_ == i);
}

// The selected item draws its picture and title in the bar's tint, the others in grey.
void TabBar::showSelection(const std::shared_ptr<Button>& button, bool selected) {
    button->setSelected(selected);
    // With no tint of its own the button takes the bar's.
    button->setTintColor(selected ? nullptr : Color::secondaryLabel());
}

bool TabBar::userSelectItem(std::size_t index) {
    if (index >= items_.size()) return false;
    // Selected before the delegate is told, so the delegate already sees the new selection when it
    // looks at the bar.
    setSelectedIndex(index);
    // The delegate gets its own copy: it may change the items while it handles the choice.
    const TabBarItem chosen = items_[index];
    if (auto d = delegate()) d->didSelectItem(*this, chosen);
    return true;
}

std::shared_ptr<Button> TabBar::itemView(std::size_t index) const { return index < entries_.size() ? entries_[index].button : nullptr; }

std::shared_ptr<Label> TabBar::badgeView(std::size_t index) const { return index < entries_.size() ? entries_[index].badge : nullptr; }

TabBar::Entry TabBar::makeEntry(std::size_t index) {
    const TabBarItem& item = items_[index];
    Entry entry;
    entry.button = std::make_shared<Button>();
    if (!item.title.empty()) entry.button->setTitle(item.title, ControlStateNormal);
    if (item.image) entry.button->setImage(item.image, ControlStateNormal);
    entry.button->setTitleColor(Color::secondaryLabel(), ControlStateNormal);
    entry.button->setTitleColor(tintColor(), ControlStateSelected);
    entry.button->titleLabel()->setFont(Font::system(10, FontWeight::Medium));
    showSelection(entry.button, selected_ == index);
    // The bar owns the button and the button its action, so a strong pointer here would keep the
    // bar alive forever.
    std::weak_ptr<TabBar> weak = std::static_pointer_cast<TabBar>(shared_from_this());
    entry.button->addAction(ControlEventTouchUpInside, [weak, index](Control&) {
        if (auto bar = weak.lock()) bar->userSelectItem(index);
    });
    // An empty badge value is treated like none, so no empty pill is drawn.
    if (item.badgeValue && !item.badgeValue->empty()) {
        entry.badge = std::make_shared<Label>();
        entry.badge->setText(*item.badgeValue);
        entry.badge->setFont(Font::system(13));
        entry.badge->setTextColor(Color::white());
        entry.badge->setTextAlignment(TextAlignment::Center);
        entry.badge->setBackgroundColor(Color::systemRed());
        entry.badge->layer().cornerRadius = 9;
        entry.button->addSubview(entry.badge);
    }
    return entry;
}

// Makes new buttons for all items, so pointers got earlier from itemView or badgeView no longer
// belong to the bar.
void TabBar::rebuild() {
    for (const Entry& entry : entries_) entry.button->removeFromSuperview();
    entries_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        entries_.push_back(makeEntry(i));
        addSubview(entries_.back().button);
    }
    setNeedsLayout();
}

void TabBar::layoutSubviews() {
    const Rect b = bounds();
    if (entries_.empty()) return;
    const double width = b.width / static_cast<double>(entries_.size());
    const double height = std::min(kHeight, b.height);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        entry.button->setFrame({width * static_cast<double>(i), 0, width, height});
        if (entry.badge) {
            // At the top right of the picture, which sits centred at the top of the tab.
            const double badgeWidth = std::max(18.0, entry.badge->sizeThatFits({0, 18}).width + 10);
            // In a 130-point tab the badge starts at 130 / 2 + 6 = 71; its width grows with the
            // text but is at least 18, the same as its height.
            entry.badge->setFrame({width / 2 + 6, 2, badgeWidth, 18});
        }
    }
}

void TabBar::describe(ViewDescription& out) const {
    View::describe(out);
    if (const TabBarItem* item = selectedItem()) {
        if (!item->title.empty()) {
            out.addQuoted("selected", item->title);
        } else {
            out.add("selectedTag", static_cast<double>(item->tag));
        }
    }
}

}  // namespace qv::platform::ui
