#pragma once

#include <cstdint>
#include <memory>

#include "foundation/views/BadgeCounterView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace qv {

// The round button floating over a conversation's bubbles while the last one is out of sight:
// a tap scrolls the table to the bottom, and a badge across its top edge counts the incoming
// messages still below the visible area. The bubble table decides the count and when it shows.
// Main queue only; holds its table.
class ScrollDownButtonView : public ui::View {
public:
    static constexpr const char* kImageName = "ic_scrolldown_button";
    static constexpr double kSide = 36;

    // The only way to make one: the button for `tableView` (none: a tap scrolls nothing).
    static std::shared_ptr<ScrollDownButtonView> initWith(std::shared_ptr<ui::TableView> tableView);

    const std::shared_ptr<BadgeCounterView>& badgeView() const { return badgeView_; }
    const std::shared_ptr<ui::ImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    int64_t unreadCounter() const { return unreadCounter_; }
    // A new count pops the badge (grows, then settles); the same count again changes nothing.
    void setUnreadCounter(int64_t counter);
    // Fade in or out over 0.3 s, shrinking to half when going; idempotent.
    void show();
    void hide();
    void onTap();

    ScrollDownButtonView() = default;

private:
    void build();

    std::shared_ptr<BadgeCounterView> badgeView_;
    std::shared_ptr<ui::ImageView> imgView_;
    std::shared_ptr<ui::TableView> tableView_;
    int64_t unreadCounter_ = 0;
};

}  // namespace qv
