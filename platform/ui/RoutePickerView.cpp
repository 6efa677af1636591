/*
 * Shows the audio session's routes in a sheet and applies the one picked. A touch on the picker's
 * button builds a sheet, gives it a callback that closes it, and makes it the root of a shared
 * menu window, which becomes key. A tap in the sheet queues that callback on the main queue,
 * followed by the route change when a row was picked. Closing empties the menu window and hands
 * key status back. The picker points to its sheet weakly; the window's root is what holds it.
 */
#include "platform/ui/RoutePickerView.h"

#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

// The list is copied once, so row indices keep their meaning even if devices come or go while the
// menu is up.
RoutePickerSheet::RoutePickerSheet(AudioSession& session, std::function<void()> close)
    : session_(session), routes_(session.availableRoutes()), close_(std::move(close)) {}

bool RoutePickerSheet::userChooseRoute(std::size_t index) {
    if (index >= routes_.size()) return false;
    // The menu goes first; the route changes as it closes, as the system's menu does. Both on the
    // next turn, after the tapped row has finished with its touch.
    Application::shared().runtime().mainQueue.async([close = close_, &session = session_, route = routes_[index]] {
        // Closing can free the sheet, so the block works on its own copies of the callback and the
        // route and on the session, not on the sheet's members.
        if (close) close();
        session.chooseRoute(route);
    });
    // True means the pick was accepted; the session keeps its old route until the queued block
    // runs.
    return true;
}

void RoutePickerSheet::userClose() {
    Application::shared().runtime().mainQueue.async([close = close_] {
        if (close) close();
    });
}

void RoutePickerSheet::loadView() {
    // A card at the bottom over the dimmed app: a close button, then the routes, the one in use
    // checked.
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    container->setBackgroundColor(Color::make(0, 0, 0, 0.4));
    setView(container);
    auto card = std::make_shared<View>();
    card->setAccessibilityIdentifier("routes.menu");
    card->setBackgroundColor(Color::make({0.95, 0.95, 0.97, 1}, RGBA{0.11, 0.11, 0.12, 1}));
    card->layer().cornerRadius = 14;
    // The buttons belong to the sheet's own view, so a strong pointer in their actions would form
    // a cycle that keeps the sheet alive.
    std::weak_ptr<RoutePickerSheet> weak = std::static_pointer_cast<RoutePickerSheet>(shared_from_this());
    auto close = std::make_shared<Button>(Button::Type::System);
    close->setAccessibilityIdentifier("routes.close");
    close->setImage(Picture::systemNamed("xmark"), ControlStateNormal);
    close->setTintColor(Color::secondaryLabel());
    close->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->userClose();
    });
    const auto outputs = session_.currentOutputs();
    auto list = std::make_shared<StackView>();
    list->setAxis(StackView::Axis::Vertical);
    list->setSpacing(1);
    for (std::size_t i = 0; i < routes_.size(); ++i) {
        const auto& route = routes_[i];
        // Type alone would not do, as two Bluetooth devices can share it, so the name must match
        // too. With no output, no row is checked.
        const bool current = !outputs.empty() && outputs.front().type == route.type && outputs.front().name == route.name;
        auto row = std::make_shared<Button>(Button::Type::System);
        row->setAccessibilityIdentifier("routes.route." + std::to_string(i));
        row->setTitle(route.name, ControlStateNormal);
        row->setTitleColor(Color::label(), ControlStateNormal);
        row->setBackgroundColor(Color::make({1, 1, 1, 1}, RGBA{0.17, 0.17, 0.18, 1}));
        if (current) row->setImage(Picture::systemNamed("checkmark"), ControlStateNormal);
        row->setSelected(current);
        row->addAction(ControlEventTouchUpInside, [weak, i](Control&) {
            if (auto self = weak.lock()) self->userChooseRoute(i);
        });
        row->setTranslatesAutoresizingMaskIntoConstraints(false);
        list->addArrangedSubview(row);
        LayoutConstraint::activate({row->heightAnchor().constraintEqualToConstant(52)});
    }
    card->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(card);
    for (const auto& part : std::initializer_list<std::shared_ptr<View>>{close, list}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        card->addSubview(part);
    }
    // The card gets no height of its own; its contents set it. Four routes make a list of 4 * 52 +
    // 3 * 1 = 211, and the card is then 12 + 30 + 12 + 211 + 16 = 281 high.
    LayoutConstraint::activate({
        card->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 8),
        card->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -8),
        card->bottomAnchor().constraintEqualTo(container->safeAreaLayoutGuide().bottomAnchor(), -8),
        close->topAnchor().constraintEqualTo(card->topAnchor(), 12),
        close->trailingAnchor().constraintEqualTo(card->trailingAnchor(), -12),
        close->widthAnchor().constraintEqualToConstant(30),
        close->heightAnchor().constraintEqualToConstant(30),
        list->topAnchor().constraintEqualTo(close->bottomAnchor(), 12),
        list->leadingAnchor().constraintEqualTo(card->leadingAnchor(), 12),
        list->trailingAnchor().constraintEqualTo(card->trailingAnchor(), -12),
        list->bottomAnchor().constraintEqualTo(card->bottomAnchor(), -16),
    });
}

RoutePickerView::RoutePickerView(AudioSession& session) : session_(session) {}

// The button is added here rather than in the constructor because its action needs a weak pointer,
// which takes a picker already held by a shared_ptr.
std::shared_ptr<RoutePickerView> RoutePickerView::create(AudioSession& session) {
    auto picker = std::make_shared<RoutePickerView>(session);
    auto button = std::make_shared<Button>(Button::Type::System);
    button->setImage(Picture::systemNamed("airplayaudio"), ControlStateNormal);
    std::weak_ptr<RoutePickerView> weak = picker;
    button->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->openMenu();
    });
    picker->addSubview(button);
    return picker;
}

namespace {

// The system's window for its menus, above the app's windows.
class SystemMenuWindow : public Window {
public:
    using Window::Window;
};

// The application's menu window, made the first time a menu opens.
std::shared_ptr<Window> systemMenuWindow() {
    Application& app = Application::shared();
    for (const auto& window : app.windows()) {
        // The window's type is its mark: one left empty by an earlier menu is found here and used
        // again.
        if (std::dynamic_pointer_cast<SystemMenuWindow>(window)) return window;
    }
    return std::make_shared<SystemMenuWindow>(app.screenBounds());
}

}  // namespace

std::shared_ptr<RoutePickerSheet> RoutePickerView::shownMenu() const { return menu_.lock(); }

void RoutePickerView::openMenu() {
    if (shownMenu()) return;  // one menu at a time
    Application& app = Application::shared();
    // Noted before the menu window becomes key; afterwards this would name the menu window itself.
    previousKeyWindow_ = app.keyWindow();
    std::weak_ptr<RoutePickerView> weak = std::static_pointer_cast<RoutePickerView>(shared_from_this());
    auto menu = std::make_shared<RoutePickerSheet>(session_, [weak] {
        if (auto self = weak.lock()) self->closeMenu();
    });
    menu_ = menu;
    auto window = systemMenuWindow();
    window->setRootViewController(menu);
    window->makeKeyAndVisible();
}

void RoutePickerView::closeMenu() {
    auto menu = menu_.lock();
    if (!menu) return;
    // Cleared by hand, since someone else may still hold the sheet and the weak pointer would then
    // not expire. A later close finds nothing and returns above.
    menu_.reset();
    for (const auto& window : Application::shared().windows()) {
        if (window->rootViewController() == menu) window->setRootViewController(nullptr);
    }
    if (auto previous = previousKeyWindow_.lock()) previous->makeKeyAndVisible();
}

void RoutePickerView::didMoveToWindow() {
    View::didMoveToWindow();
    // The hook also runs when the view enters a window, hence the test; with no menu open the call
    // does nothing.
    if (!window()) closeMenu();
}

}  // namespace qv::platform::ui
