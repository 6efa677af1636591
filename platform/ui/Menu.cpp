/*
 * Both lookups walk the menu tree depth first in the order of its children, so the action found
 * for a title is the one behind the first equal entry in the flattened list.
 */
#include "platform/ui/Menu.h"

namespace qv::platform::ui {

const MenuAction* Menu::actionTitled(const std::string& title) const {
    for (const MenuElement& element : children) {
        if (element.submenu) {
            if (const MenuAction* found = element.submenu->actionTitled(title)) return found;
        } else if (element.action.title == title) {
            // Points into this menu's own `children`: the pointer holds only while the menu lives
            // and that list is unchanged.
            return &element.action;
        }
    }
    return nullptr;
}

std::vector<std::string> Menu::actionTitles() const {
    std::vector<std::string> titles;
    for (const MenuElement& element : children) {
        if (element.submenu) {
            const auto inner = element.submenu->actionTitles();
            titles.insert(titles.end(), inner.begin(), inner.end());
        } else {
            titles.push_back(element.action.title);
        }
    }
    return titles;
}

}  // namespace qv::platform::ui
