#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Picture.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {

class ViewController;

// One entry of a menu: a titled action with an image and attributes.
struct MenuAction {
    std::string title;
    PictureRef image;
    std::string identifier;
    bool destructive = false;
    bool disabled = false;
    std::function<void()> handler;
};

struct Menu;

// An action, or a submenu when `submenu` is set.
struct MenuElement {
    MenuAction action;
    std::shared_ptr<const Menu> submenu;
};

// A titled list of actions and submenus, in order.
struct Menu {
    std::string title;
    std::vector<MenuElement> children;

    // The first action with that title, searching submenus too.
    const MenuAction* actionTitled(const std::string& title) const;
    // The titles of the actions, submenus flattened in order.
    std::vector<std::string> actionTitles() const;
};

// What a long press on a row or view offers: an optional preview screen and a menu built when
// it is shown.
struct ContextMenuConfiguration {
    std::string identifier;
    std::function<std::shared_ptr<ViewController>()> previewProvider;
    std::function<std::optional<Menu>(const std::vector<MenuElement>& suggested)> actionProvider;
};

// A context menu on any view: the provider is asked for a configuration at a point of it.
class ContextMenuInteraction : public Interaction {
public:
    using Provider = std::function<std::optional<ContextMenuConfiguration>(Point location)>;
    explicit ContextMenuInteraction(Provider provider) : provider_(std::move(provider)) {}
    std::optional<ContextMenuConfiguration> configurationAt(Point location) const {
        return provider_ ? provider_(location) : std::nullopt;
    }

private:
    Provider provider_;
};

// One action of a row's swipe: its handler gets the action, the view it was shown in and a
// completion that closes the swipe (true: the action was done).
class ContextualAction {
public:
    enum class Style { Normal = 0, Destructive = 1 };
    using Handler = std::function<void(ContextualAction&, View& sourceView, std::function<void(bool)> completion)>;

    ContextualAction(Style style, std::optional<std::string> title, Handler handler)
        : style(style), title(std::move(title)), handler(std::move(handler)) {}

    Style style;
    std::optional<std::string> title;
    PictureRef image;
    ColorRef backgroundColor;
    Handler handler;
};

struct SwipeActionsConfiguration {
    std::vector<std::shared_ptr<ContextualAction>> actions;
    bool performsFirstActionWithFullSwipe = true;
};

}  // namespace qv::platform::ui
