/*
 * Forwards to the application's edit menu, looked up on each call, so the helper holds no
 * reference that could go stale.
 */
#include "foundation/views/PYXMenuHelper.h"

namespace qv {

PYXMenuHelper& PYXMenuHelper::sharedInstance() {
    static PYXMenuHelper helper;
    return helper;
}

void PYXMenuHelper::showMenuWithItems(std::vector<ui::EditMenu::Item> items, ui::Point location,
                                      const std::shared_ptr<ui::View>& view) {
    ui::EditMenu& menu = ui::Application::shared().editMenu();
    menu.setMenuItems(std::move(items));
    // The point becomes a rectangle without size: {30, 12} gives the target {30, 12, 0, 0}. The
    // items are already set by then.
    menu.show(ui::Rect::of(location, {0, 0}), view);
    menu.update();
}

void PYXMenuHelper::hideMenu() {
    ui::EditMenu& menu = ui::Application::shared().editMenu();
    menu.setMenuItems({});
    menu.hide();
}

void PYXMenuHelper::clearItems() { ui::Application::shared().editMenu().setMenuItems({}); }

}  // namespace qv
