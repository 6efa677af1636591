#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

class Window;

// The system's audio route menu: a sheet listing the routes the audio session offers (receiver,
// speaker, then headphones and Bluetooth devices by name), the current output checked. Picking
// a row closes the menu and sets that route on the session, which posts its route-change
// notice. Main queue only; the session outlives the sheet.
class RoutePickerSheet : public ViewController {
public:
    // `close` takes the menu away; it runs on a later turn of the main queue.
    RoutePickerSheet(AudioSession& session, std::function<void()> close);

    // The routes as they were when the sheet was made, in the order shown.
    const std::vector<AudioSessionPort>& routes() const { return routes_; }
    // The user taps the row at `index`: false when there is none.
    bool userChooseRoute(std::size_t index);
    // The user closes the menu without picking.
    void userClose();

    void loadView() override;

private:
    AudioSession& session_;
    std::vector<AudioSessionPort> routes_;
    std::function<void()> close_;
};

// The system's route button (the view a screen places among its own): it holds one button,
// and a touch-up-inside on it opens the route menu. The menu is the system's, not the app's: it
// shows in the system's menu window above the app's (one per application, empty while no menu
// is open), so the app's presented screens are not touched, and it closes when the route button
// leaves its window (its screen went away). Made only by `create`, which puts the button in
// place. Main queue only.
class RoutePickerView : public View {
public:
    static std::shared_ptr<RoutePickerView> create(AudioSession& session);
    explicit RoutePickerView(AudioSession& session);

    // The menu now shown, if any.
    std::shared_ptr<RoutePickerSheet> shownMenu() const;

    void didMoveToWindow() override;

private:
    void openMenu();
    void closeMenu();

    AudioSession& session_;
    std::weak_ptr<RoutePickerSheet> menu_;
    // The window that was key before the menu, made key again when it closes.
    std::weak_ptr<Window> previousKeyWindow_;
};

}  // namespace qv::platform::ui
