#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace qv {

// Shows and hides the system's edit menu with the app's own items (on a message, the keypad's
// number, list rows). It keeps nothing itself: the items live in the application's edit menu,
// which keeps them across shows until they are cleared. Main queue only.
class PYXMenuHelper {
public:
    // The one helper, made on first use.
    static PYXMenuHelper& sharedInstance();

    // Makes `items` the app's items and shows the menu from `view`, pointing at `location` (in
    // the view's coordinates); the system's own items come first. The responder chain decides
    // which items show (see `ui::EditMenu`).
    void showMenuWithItems(std::vector<ui::EditMenu::Item> items, ui::Point location, const std::shared_ptr<ui::View>& view);
    // Clears the app's items, then hides the menu.
    void hideMenu();
    // Clears the app's items; a menu on screen stays as it is.
    void clearItems();
};

}  // namespace qv
