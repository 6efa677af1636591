#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "platform/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TraitCollection.h"

namespace qv::platform::ui {

class Window;

// The device the app runs on: its kind, the main screen's size in points (portrait) and scale,
// and the major system version (features of newer systems are offered from it).
struct DeviceDescription {
    InterfaceIdiom idiom = InterfaceIdiom::Phone;
    Size screenSize{390, 844};
    double scale = 3;
    int systemVersion = 17;
    // What the status bar (top) and the home indicator (bottom) take of the screen.
    EdgeInsets safeAreaInsets{47, 0, 34, 0};

    static DeviceDescription phone() { return {}; }
    static DeviceDescription pad() { return {InterfaceIdiom::Pad, {1024, 1366}, 2, 17, {24, 0, 20, 0}}; }
};

enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// The scene the app's windows belong to, and its orientation.
class WindowScene {
public:
    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(InterfaceOrientation orientation) { orientation_ = orientation; }

private:
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

// The edit menu shown over a rectangle of a view: the system's own items for what is under
// the finger (cut, copy, paste, select) followed by the app's items, which the menu keeps until the app
// changes them, as the platform's shared menu controller does.
class EditMenu {
public:
    struct Item {
        std::string title;
        std::function<void()> action;
        // The action as the responder chain names it ("copy:", "shareText:"): the item shows only
        // when the chain offers it (see `Responder`). An item without a name always shows.
        std::string actionName{};
    };

    // Shows `systemItems`, then the app's items in force now.
    void show(std::vector<Item> systemItems, Rect target, const std::shared_ptr<View>& view);
    // Shows the system's own items ("Cut", "Copy", "Paste", "Select", "Select All"), then the app's items: those the responder
    // chain offers. The chain starts at the window's first responder, or at `view` when nothing
    // in its window has focus; a chosen system item goes to the responder that offered it.
    void show(Rect target, const std::shared_ptr<View>& view);
    void hide();
    bool isVisible() const { return visible_; }
    // What the shown menu offers (kept after it hides, until it is shown or updated again).
    const std::vector<Item>& items() const { return items_; }
    // The app's own items: kept across shows; a shown menu takes a change at `update`.
    const std::vector<Item>& menuItems() const { return menuItems_; }
    void setMenuItems(std::vector<Item> items) { menuItems_ = std::move(items); }
    void update();
    Rect target() const { return target_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    // The user picks an item: the menu hides, then the item's action runs. False when no
    // shown item has that title.
    bool choose(const std::string& title);

private:
    // Where the responder chain starts for the shown menu.
    std::shared_ptr<Responder> chainStart() const;
    bool offered(const Item& item) const;

    bool visible_ = false;
    std::vector<Item> systemItems_;
    std::vector<Item> menuItems_;
    std::vector<Item> items_;
    Rect target_;
    std::weak_ptr<View> view_;
};

// The application object: its state and the notifications of its changes, its windows and
// scene, the device and appearance, the icon badge, the keyboard, the pasteboard, the edit
// menu, and recorders of what the platform would do outside the app (opened URLs, haptic
// feedback). It runs on an injected runtime: the app has one on real time; a test makes its own
// on virtual time (platform/ui/testing/UITestHost.h) and makes it the current one. Main queue only.
class Application {
public:
    enum class State { Active = 0, Inactive = 1, Background = 2 };

    static constexpr const char* didBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* willResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* didEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* willEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
    // User info: "frameEnd" (a map of x, y, width, height) and "duration" (seconds).
    static constexpr const char* keyboardWillShowNotification = "KeyboardWillShow";
    static constexpr const char* keyboardDidShowNotification = "KeyboardDidShow";
    static constexpr const char* keyboardWillHideNotification = "KeyboardWillHide";
    static constexpr const char* keyboardDidHideNotification = "KeyboardDidHide";

    static constexpr const char* proximityStateDidChangeNotification = "UIDeviceProximityStateDidChangeNotification";

    // How long an animated transition (push, pop, presentation, dismissal) takes.
    static constexpr double kTransitionDuration = 0.35;

    Application(platform::Runtime& runtime, DeviceDescription device = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The current application: the one last made current, or one on the process's runtime.
    static Application& shared();
    // Makes this the current application until it is destroyed or another is made current.
    void makeCurrent();

    platform::Runtime& runtime() { return runtime_; }
    const DeviceDescription& device() const { return device_; }

    // Appearance: light or dark, for every window.
    InterfaceStyle interfaceStyle() const { return interfaceStyle_; }
    void setInterfaceStyle(InterfaceStyle style);
    // The traits of a window of `size` on this device.
    TraitCollection traitsForWindowSize(Size size) const;
    // The traits of a full-screen window.
    TraitCollection defaultTraits() const { return traitsForWindowSize(screenBounds().size()); }
    Rect screenBounds() const { return {0, 0, screenSize_.width, screenSize_.height}; }
    // Turns the device: the screen's sides swap for landscape, the scene takes the orientation
    // and full-screen windows follow the new size.
    void rotateTo(InterfaceOrientation orientation);

    // Windows, in the order they were shown; the last one made key is the key window.
    const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    const std::shared_ptr<WindowScene>& windowScene() const { return scene_; }
    void addWindow(const std::shared_ptr<Window>& window);
    // The window's app has ended: the window and its screens go, with no life-cycle calls.
    void removeWindow(const std::shared_ptr<Window>& window);
    void makeKey(const std::shared_ptr<Window>& window);

    State applicationState() const { return state_; }
    // Moves to `state`, posting the notifications of each step on the way (active to background
    // passes through inactive).
    void setApplicationState(State state);

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int badge) { badge_ = badge; }

    // The keyboard slides in over `frame` (screen coordinates) or away.
    void showKeyboard(Rect frame, double duration = 0.25);
    void hideKeyboard(double duration = 0.25);
    bool isKeyboardVisible() const { return keyboardVisible_; }
    // The keyboard that text focus brings up and takes away.
    Keyboard& keyboard() { return keyboard_; }

    // Whether the screen may dim and lock when the user leaves the device alone (a call keeps
    // it awake).
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    // The proximity sensor: while monitoring, a face near the screen turns it off and the change
    // is posted. `setProximityState` is the sensor's reading (tests and the stand-in device set it);
    // turning monitoring off clears it.
    bool isProximityMonitoringEnabled() const { return proximityMonitoring_; }
    void setProximityMonitoringEnabled(bool enabled);
    bool proximityState() const { return proximityState_; }
    void setProximityState(bool near);

    Pasteboard& pasteboard() { return pasteboard_; }
    EditMenu& editMenu() { return editMenu_; }

    // The address that opens the app's own page in the system's Settings.
    static constexpr const char* openSettingsURLString = "app-settings:";

    // Recorders of what happens outside the app.
    struct OpenedURL {
        std::string url;
        bool succeeded;
    };
    // Hands `url` to the system; the answer (true unless a test says otherwise) reaches
    // `completion` on the main queue. A URL of one of the app's own schemes (see `openOwnURLsWith`)
    // is not opened outside: the system hands it back to the app's open-URL entry on the next turn
    // of the main queue, and answers true. Handed back while that entry handles the same URL (the
    // app found nothing inside for it), it is recorded as opened outside, unsuccessfully, so that
    // it never goes round again.
    void openURL(const std::string& url, std::function<void(bool)> completion = {});
    // The app's own URL schemes, as its bundle declares them (compared without regard to case),
    // and its delegate's open-URL entry, which takes every URL of those schemes that anything
    // opens. In force while the returned token lives.
    std::shared_ptr<void> openOwnURLsWith(std::vector<std::string> schemes, std::function<void(const std::string& url)> entry);
    bool canOpenURL(const std::string& url) const { return urlAnswer_ ? urlAnswer_(url) : true; }
    void setURLAnswer(std::function<bool(const std::string&)> answer) { urlAnswer_ = std::move(answer); }
    const std::vector<OpenedURL>& openedURLs() const { return openedURLs_; }
    // Haptic feedback played ("impact.medium", "notification.success").
    void playHaptic(std::string kind) { haptics_.push_back(std::move(kind)); }
    const std::vector<std::string>& haptics() const { return haptics_; }

    // View animations (see `View::animate`): how each was asked for.
    struct ViewAnimation {
        enum class Kind { Curve, Spring, Keyframes };
        // One step of a keyframe animation, in fractions of the whole duration.
        struct Keyframe {
            double relativeStart;
            double relativeDuration;
            bool operator==(const Keyframe&) const = default;
        };
        double duration = 0;
        double delay = 0;
        unsigned options = 0;
        bool animated = false;  // false when animations were off
        Kind kind = Kind::Curve;
        double damping = 0;   // springs
        double velocity = 0;  // springs: the initial velocity
        std::vector<Keyframe> keyframes{};
    };
    void runViewAnimation(double duration, double delay, unsigned options, const std::function<void()>& animations,
                          std::function<void(bool)> completion);
    // The same for a spring or keyframe animation described by `request` (its `animated` is
    // worked out here; keyframes are recorded as the animations add them).
    void runViewAnimation(ViewAnimation request, const std::function<void()>& animations, std::function<void(bool)> completion);
    // Called by `View::addKeyframe`: records the step with the keyframe animation being set up.
    void recordKeyframe(ViewAnimation::Keyframe keyframe);
    const std::vector<ViewAnimation>& viewAnimations() const { return viewAnimations_; }
    void setAnimationsEnabled(bool enabled) { animationsEnabled_ = enabled; }
    bool areAnimationsEnabled() const { return animationsEnabled_; }

    // Transitions of screens: `task` runs when a transition started now ends (on the next turn
    // of the main queue, or `kTransitionDuration` later when animated). `transitionsInFlight`
    // counts those not yet ended.
    void afterTransition(bool animated, std::function<void()> task);
    int transitionsInFlight() const { return transitionsInFlight_; }
    // The app has ended: the transitions in flight and the animations' completions still to come
    // never run, and the screens and views their blocks hold go now rather than with the clock.
    void dropPendingBlocks();

    // What the user sees changed: a screen finished appearing (a presentation, push, pop, tab or
    // root change), or the last screen transition in flight ended (a dismissal uncovers what was
    // under it). Whoever records the screens listens here; an observer lives as long as its
    // token and may be told more than once for one change.
    std::shared_ptr<void> observeScreenChanges(std::function<void()> observer);
    // Called by screens when they have appeared.
    void screenDidAppear();

    // Seconds of the application's clock: the time base of layer animations.
    double currentMediaTime() const;

    // A table or collection view met a batch of updates that did not add up and reloaded
    // everything instead, as the platform does; a test host's handler fails the test.
    void setInconsistentBatchHandler(std::function<void(const std::string& what)> handler) {
        inconsistentBatchHandler_ = std::move(handler);
    }
    // Tells the current application's handler, when there is a current application.
    static void reportInconsistentBatch(const std::string& what);

private:
    // `block`, run later by the queue or the clock through the returned task, which reaches it
    // weakly: the application keeps it until it runs or is dropped.
    std::function<void()> keepPending(std::function<void()> block);

    platform::Runtime& runtime_;
    DeviceDescription device_;
    Size screenSize_;
    InterfaceStyle interfaceStyle_ = InterfaceStyle::Light;
    std::shared_ptr<WindowScene> scene_ = std::make_shared<WindowScene>();
    std::vector<std::shared_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    State state_ = State::Active;
    int badge_ = 0;
    bool keyboardVisible_ = false;
    Keyboard keyboard_{*this};
    bool idleTimerDisabled_ = false;
    bool proximityMonitoring_ = false;
    bool proximityState_ = false;
    Pasteboard pasteboard_;
    EditMenu editMenu_;
    std::function<bool(const std::string&)> urlAnswer_;
    std::vector<OpenedURL> openedURLs_;
    struct OwnURLs {
        std::vector<std::string> schemes;
        std::function<void(const std::string& url)> entry;
    };
    std::weak_ptr<OwnURLs> ownURLs_;
    // The own URLs the app's entry is handling now.
    std::vector<std::string> ownURLsInHand_;
    std::vector<std::string> haptics_;
    std::vector<ViewAnimation> viewAnimations_;
    // The keyframe animation whose steps are being added, while its block runs.
    std::optional<std::size_t> keyframeAnimation_;
    bool animationsEnabled_ = true;
    int transitionsInFlight_ = 0;
    std::vector<std::shared_ptr<std::function<void()>>> pendingBlocks_;
    std::vector<std::weak_ptr<std::function<void()>>> screenObservers_;
    std::function<void(const std::string&)> inconsistentBatchHandler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv::platform::ui
