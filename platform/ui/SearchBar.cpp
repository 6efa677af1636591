/*
 * Builds the bar and turns the events of its text field and cancel button into calls on the
 * delegate and the two handlers. `create` must run `wire` after construction, because
 * `shared_from_this` works only once a `shared_ptr` owns the bar. Layout then follows the hidden
 * state of the cancel button.
 */
#include "platform/ui/SearchBar.h"

namespace qv::platform::ui {

namespace {
constexpr double kHeight = 56;
constexpr double kCancelWidth = 70;
constexpr double kMargin = 8;
}  // namespace

SearchBar::SearchBar() {
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setPlaceholder("Search");
    cancel_->setTitle("Cancel", ControlStateNormal);
    cancel_->setHidden(true);
}

std::shared_ptr<SearchBar> SearchBar::create() {
    auto bar = std::make_shared<SearchBar>();
    bar->wire();
    return bar;
}

void SearchBar::wire() {
    addSubview(field_);
    addSubview(cancel_);
    // The bar owns the controls that hold these actions, so a strong pointer in them would keep
    // the bar alive in a cycle.
    std::weak_ptr<SearchBar> weak = std::static_pointer_cast<SearchBar>(shared_from_this());
    auto tell = [weak](void (SearchBarDelegate::*call)(SearchBar&)) {
        auto bar = weak.lock();
        if (!bar) return;
        if (auto d = bar->delegate_.lock()) (d.get()->*call)(*bar);
    };
    field_->addAction(ControlEventEditingDidBegin, [tell](Control&) { tell(&SearchBarDelegate::searchBarTextDidBeginEditing); });
    field_->addAction(ControlEventEditingDidEnd, [tell](Control&) { tell(&SearchBarDelegate::searchBarTextDidEndEditing); });
    field_->addAction(ControlEventEditingDidEndOnExit, [tell](Control&) { tell(&SearchBarDelegate::searchBarSearchButtonClicked); });
    field_->addAction(ControlEventEditingChanged, [weak](Control&) {
        auto bar = weak.lock();
        if (!bar) return;
        if (auto d = bar->delegate_.lock()) d->searchBarTextDidChange(*bar, bar->text());
        if (bar->onTextChange_) bar->onTextChange_();
    });
    cancel_->addAction(ControlEventTouchUpInside, [weak, tell](Control&) {
        auto bar = weak.lock();
        if (!bar) return;
        tell(&SearchBarDelegate::searchBarCancelButtonClicked);
        if (bar->onCancel_) bar->onCancel_();
    });
}

void SearchBar::layoutSubviews() {
    const Rect b = bounds();
    const double cancelWidth = showsCancelButton() ? kCancelWidth : 0;
    // A 390 by 56 bar with the button gives the field 390 - 16 - 70 = 304 by 40 and puts the
    // button at x 320. Without it the field is 374 wide. Tiny bounds stop at 0 instead of going
    // negative.
    field_->setFrame({kMargin, kMargin, std::max(0.0, b.width - 2 * kMargin - cancelWidth), std::max(0.0, b.height - 2 * kMargin)});
    cancel_->setFrame({b.width - cancelWidth, 0, cancelWidth, b.height});
}

Size SearchBar::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : 320, kHeight}; }

void SearchBar::describe(ViewDescription& out) const {
    View::describe(out);
    if (showsCancelButton()) out.flag("cancel");
}

}  // namespace qv::platform::ui
