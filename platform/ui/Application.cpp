/*
 * Holds what the screens of one application share: its windows, traits, life-cycle state,
 * keyboard, proximity state, edit menu and opened addresses. Callers reach the application in
 * force through `shared`, and most state changes are told to others by posting to the runtime's
 * notification center. View animations are recorded and their blocks run at once; their
 * completions, like the ends of transitions, wait on the clock or the main queue. Those waiting
 * blocks go through `keepPending`, so the application owns them and can drop them when it ends.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

namespace {

// Applications made current, the last one in force.
std::vector<Application*>& currentStack() {
    // The pointers do not own: an application takes itself out in its destructor.
    static std::vector<Application*> stack;
    return stack;
}

platform::Value frameValue(Rect frame) {
    platform::Value::Map map;
    map["x"] = frame.x;
    map["y"] = frame.y;
    map["width"] = frame.width;
    map["height"] = frame.height;
    return platform::Value(std::move(map));
}

}  // namespace

// A phone held upright gives "phone compactxregular light".
std::string TraitCollection::describe() const {
    auto size = [](SizeClass c) { return c == SizeClass::Regular ? "regular" : c == SizeClass::Compact ? "compact" : "unspecified"; };
    return std::string(idiom == InterfaceIdiom::Pad ? "pad" : "phone") + " " + size(horizontalSizeClass) + "x" +
           size(verticalSizeClass) + (isDark() ? " dark" : " light");
}

void EditMenu::show(std::vector<Item> systemItems, Rect target, const std::shared_ptr<View>& view) {
    systemItems_ = std::move(systemItems);
    target_ = target;
    view_ = view;
    visible_ = true;
    // Comes last, because which items are offered depends on the view just stored.
    update();
}

void EditMenu::show(Rect target, const std::shared_ptr<View>& view) {
    const std::pair<const char*, const char*> standard[] = {{"Cut", EditAction::cut},
                                                            {"Copy", EditAction::copy},
                                                            {"Paste", EditAction::paste},
                                                            {"Select", EditAction::select},
                                                            {"Select All", EditAction::selectAll}};
    std::vector<Item> system;
    for (const auto& [title, action] : standard) {
        const std::string name = action;
        // The target is looked up again at the tap, since the focus may have moved after the menu
        // was shown.
        system.push_back({title, [this, name] {
                              if (auto target = Responder::targetForAction(chainStart(), name)) target->performAction(name);
                          },
                          name});
    }
    show(std::move(system), target, view);
}

// The focused responder of the view's window goes before the view itself. The result is null once
// the view is gone.
std::shared_ptr<Responder> EditMenu::chainStart() const {
    auto view = view_.lock();
    auto window = view ? view->window() : nullptr;
    if (auto focused = window ? window->firstResponderObject() : nullptr) return focused;
    return view;
}

// An item without an action name is offered whatever has the focus; a named one needs a responder
// that takes it.
bool EditMenu::offered(const Item& item) const {
    return item.actionName.empty() || Responder::targetForAction(chainStart(), item.actionName) != nullptr;
}

// Rebuilds the list from both sources, system items first, so it can be called again whenever the
// focus or the items change.
void EditMenu::update() {
    items_.clear();
    for (const auto* list : {&systemItems_, &menuItems_}) {
        for (const Item& item : *list) {
            if (offered(item)) items_.push_back(item);
        }
    }
}

void EditMenu::hide() { visible_ = false; }

bool EditMenu::choose(const std::string& title) {
    if (!visible_) return false;
    for (const Item& item : items_) {
        if (item.title != title) continue;
        // The action is copied and the menu hidden before it runs: an action that shows the menu
        // again replaces `items_`, which would destroy the item in use, and a later `hide` would
        // close the new menu.
        auto action = item.action;
        hide();
        if (action) action();
        return true;
    }
    return false;
}

Application::Application(platform::Runtime& runtime, DeviceDescription device)
    : runtime_(runtime), device_(device), screenSize_(device.screenSize) {}

Application::~Application() {
    // The screens go with their windows, as at the end of a process: no life-cycle calls. Blocks
    // still waiting on the clock or the queue would keep some of them past the application.
    windows_.clear();
    dropPendingBlocks();
    *alive_ = false;
    // `shared` then returns the application made current before this one, if any is left.
    auto& stack = currentStack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

Application& Application::shared() {
    auto& stack = currentStack();
    if (!stack.empty()) return *stack.back();
    // Made on the first call that finds no current application. The stack was constructed before
    // it, so at exit the stack outlives the fallback, whose destructor still uses it.
    static Application fallback(platform::Runtime::shared());
    return fallback;
}

void Application::reportInconsistentBatch(const std::string& what) {
    // Goes to the stack directly, so a report with no current application is dropped and does not
    // create the fallback.
    auto& stack = currentStack();
    if (!stack.empty() && stack.back()->inconsistentBatchHandler_) stack.back()->inconsistentBatchHandler_(what);
}

void Application::makeCurrent() {
    auto& stack = currentStack();
    // Removed first, so an application is listed once however often it is made current; one
    // destructor call then clears it.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    stack.push_back(this);
}

void Application::setInterfaceStyle(InterfaceStyle style) {
    if (style == interfaceStyle_) return;
    std::vector<std::pair<std::shared_ptr<Window>, TraitCollection>> before;
    // The old traits are read before the style changes, as afterwards they could no longer be
    // computed. The copied list also keeps the windows alive and the loop valid if a window is
    // added or removed meanwhile.
    for (const auto& window : windows_) before.emplace_back(window, window->windowTraits());
    interfaceStyle_ = style;
    for (const auto& [window, previous] : before) window->traitsDidChange(previous);
}

TraitCollection Application::traitsForWindowSize(Size size) const {
    TraitCollection traits;
    traits.idiom = device_.idiom;
    traits.displayScale = device_.scale;
    traits.systemVersion = device_.systemVersion;
    // A style other than dark counts as light, so windows get a definite answer.
    traits.interfaceStyle = interfaceStyle_ == InterfaceStyle::Dark ? InterfaceStyle::Dark : InterfaceStyle::Light;
    if (device_.idiom == InterfaceIdiom::Pad) {
        // Narrow split-screen and slide-over windows are compact across.
        traits.horizontalSizeClass = size.width >= 600 ? SizeClass::Regular : SizeClass::Compact;
        traits.verticalSizeClass = SizeClass::Regular;
    } else {
        const bool landscape = size.width > size.height;
        // On a phone, 844 x 390 is regular across and compact down, 667 x 375 is compact both
        // ways, and 390 x 844 is compact across and regular down. A square counts as upright.
        traits.horizontalSizeClass = landscape && size.width >= 800 ? SizeClass::Regular : SizeClass::Compact;
        traits.verticalSizeClass = landscape ? SizeClass::Compact : SizeClass::Regular;
    }
    return traits;
}

void Application::rotateTo(InterfaceOrientation orientation) {
    // Measured from the device and not from the current size, so turning twice the same way
    // changes nothing: a 390 x 844 device gives 844 x 390 for either landscape.
    const double shorter = std::min(device_.screenSize.width, device_.screenSize.height);
    const double longer = std::max(device_.screenSize.width, device_.screenSize.height);
    const bool landscape = orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
    const Size old = screenSize_;
    screenSize_ = landscape ? Size{longer, shorter} : Size{shorter, longer};
    scene_->setInterfaceOrientation(orientation);
    for (const auto& window : windows_) {
        // Windows that filled the old screen follow the turn; those of another size keep theirs.
        if (window->frame().size() == old) window->resize(screenSize_);
    }
}

void Application::addWindow(const std::shared_ptr<Window>& window) {
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void Application::removeWindow(const std::shared_ptr<Window>& window) {
    std::erase(windows_, window);
    // No other window becomes key in its place; that takes a call to `makeKey`.
    if (keyWindow_.lock() == window) keyWindow_.reset();
}

void Application::makeKey(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

void Application::setApplicationState(State state) {
    auto& center = runtime_.notificationCenter;
    // Moves one state at a time, so no notification is skipped: from background to active it
    // passes through inactive and posts both "will enter foreground" and "did become active". The
    // state is set before each post, so observers read the new one.
    while (state_ != state) {
        if (state_ == State::Active) {
            state_ = State::Inactive;
            center.post(willResignActiveNotification);
        } else if (state_ == State::Inactive) {
            if (state == State::Active) {
                state_ = State::Active;
                center.post(didBecomeActiveNotification);
            } else {
                state_ = State::Background;
                center.post(didEnterBackgroundNotification);
            }
        } else {
            state_ = State::Inactive;
            center.post(willEnterForegroundNotification);
        }
    }
}

// Observers of the first notification still find the keyboard marked as before, those of the
// second find it visible. A repeated call posts both again with its new frame.
void Application::showKeyboard(Rect frame, double duration) {
    platform::Value::Map info;
    info["frameEnd"] = frameValue(frame);
    info["duration"] = duration;
    runtime_.notificationCenter.post(keyboardWillShowNotification, nullptr, platform::Value(info));
    keyboardVisible_ = true;
    runtime_.notificationCenter.post(keyboardDidShowNotification, nullptr, platform::Value(info));
}

void Application::hideKeyboard(double duration) {
    if (!keyboardVisible_) return;
    platform::Value::Map info;
    // The end frame is a strip of no height at the bottom edge, such as (0, 844, 390, 0) on a 390
    // x 844 screen.
    info["frameEnd"] = frameValue({0, screenSize_.height, screenSize_.width, 0});
    info["duration"] = duration;
    runtime_.notificationCenter.post(keyboardWillHideNotification, nullptr, platform::Value(info));
    keyboardVisible_ = false;
    runtime_.notificationCenter.post(keyboardDidHideNotification, nullptr, platform::Value(info));
}

void Application::setProximityMonitoringEnabled(bool enabled) {
    // Only a phone has the sensor; asking on another device leaves monitoring off.
    proximityMonitoring_ = enabled && device_.idiom == InterfaceIdiom::Phone;
    // Turning monitoring off while something is near resets the state and posts the change. This
    // works because `setProximityState` refuses only "near" without monitoring.
    if (!proximityMonitoring_) setProximityState(false);
}

void Application::setProximityState(bool near) {
    if (near && !proximityMonitoring_) return;
    if (proximityState_ == near) return;
    proximityState_ = near;
    runtime_.notificationCenter.post(proximityStateDidChangeNotification);
}

void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
    const auto own = ownURLs_.lock();
    // "MAIL:x" gives "mail", matching the schemes lowered on registration. An address without a
    // colon, or starting with one, has no scheme.
    const auto scheme = [&url]() -> std::optional<std::string> {
        const auto colon = url.find(':');
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        std::string lowered = url.substr(0, colon);
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lowered;
    }();
    const bool ownScheme = own && scheme && std::ranges::find(own->schemes, *scheme) != own->schemes.end();
    // An address its own entry passes back while handling it is not handed over again, which would
    // loop; it falls through and is recorded as not opened.
    if (ownScheme && std::ranges::find(ownURLsInHand_, url) == ownURLsInHand_.end()) {
        // The registration may end before the queue gets to the block, so it is held weakly and
        // checked again there.
        std::weak_ptr<OwnURLs> weak = own;
        runtime_.mainQueue.async(keepPending([this, weak, url] {
            auto entry = weak.lock();
            if (!entry || !entry->entry) return;
            ownURLsInHand_.push_back(url);
            entry->entry(url);
            // Searched for afresh, since nested calls may have changed the list while the entry
            // ran.
            ownURLsInHand_.erase(std::ranges::find(ownURLsInHand_, url));
        }));
        if (completion) runtime_.mainQueue.async([completion = std::move(completion)] { completion(true); });
        return;
    }
    const bool ok = !ownScheme && canOpenURL(url);
    openedURLs_.push_back(OpenedURL{url, ok});
    if (completion) runtime_.mainQueue.async([completion = std::move(completion), ok] { completion(ok); });
}

std::shared_ptr<void> Application::openOwnURLsWith(std::vector<std::string> schemes, std::function<void(const std::string& url)> entry) {
    for (auto& scheme : schemes) {
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto token = std::make_shared<OwnURLs>(OwnURLs{std::move(schemes), std::move(entry)});
    // Held weakly: the registration lasts as long as the caller keeps the token, and a later one
    // takes its place even if the earlier token still lives.
    ownURLs_ = token;
    return token;
}

void Application::runViewAnimation(double duration, double delay, unsigned options, const std::function<void()>& animations,
                                   std::function<void(bool)> completion) {
    runViewAnimation(ViewAnimation{.duration = duration, .delay = delay, .options = options}, animations, std::move(completion));
}

void Application::recordKeyframe(ViewAnimation::Keyframe keyframe) {
    // A keyframe recorded outside a keyframe animation's block is ignored.
    if (keyframeAnimation_) viewAnimations_[*keyframeAnimation_].keyframes.push_back(keyframe);
}

void Application::runViewAnimation(ViewAnimation request, const std::function<void()>& animations,
                                   std::function<void(bool)> completion) {
    const double duration = request.duration;
    const double delay = request.delay;
    const bool animated = animationsEnabled_ && duration > 0;
    request.animated = animated;
    request.keyframes.clear();
    const bool keyframes = request.kind == ViewAnimation::Kind::Keyframes;
    // Stored before the block runs, so keyframes have an entry to go to. It is found by index, as
    // nested animations grow the list and may move its elements.
    viewAnimations_.push_back(std::move(request));
    if (animations) {
        // A keyframe animation nested in another's block records its steps with itself.
        const auto outer = keyframeAnimation_;
        if (keyframes) keyframeAnimation_ = viewAnimations_.size() - 1;
        animations();
        keyframeAnimation_ = outer;
    }
    if (!completion) return;
    auto finish = keepPending([completion = std::move(completion)] { completion(true); });
    if (!animated) {
        runtime_.mainQueue.async(std::move(finish));
        return;
    }
    // A duration of 0.3 s with a delay of 0.2 s completes after 0.5 s. Without animation the delay
    // is ignored and the completion goes to the main queue.
    runtime_.clock.runAfter(platform::seconds(duration + delay), std::move(finish));
}

void Application::afterTransition(bool animated, std::function<void()> task) {
    // Counts overlapping transitions, so observers hear once, when the last one ends: of two in
    // flight, the first leaves the count at 1 and stays silent.
    ++transitionsInFlight_;
    std::weak_ptr<bool> alive = alive_;
    auto finish = keepPending([this, alive, task = std::move(task)] {
        if (alive.expired()) return;
        --transitionsInFlight_;
        if (task) task();
        // Looked at again because the task may have ended the application, and the count is read
        // after it because the task may have begun another transition.
        if (!alive.expired() && transitionsInFlight_ == 0) screenDidAppear();
    });
    if (animated && animationsEnabled_) {
        runtime_.clock.runAfter(platform::seconds(kTransitionDuration), std::move(finish));
    } else {
        runtime_.mainQueue.async(std::move(finish));
    }
}

// The returned function holds the block weakly while the application owns it, so dropping the list
// cancels it. A second call finds nothing, so the block runs at most once.
std::function<void()> Application::keepPending(std::function<void()> block) {
    auto kept = std::make_shared<std::function<void()>>(std::move(block));
    pendingBlocks_.push_back(kept);
    std::weak_ptr<std::function<void()>> weak = kept;
    return [this, weak] {
        // Alive only while the application keeps it: a dropped block is gone with its captures.
        auto block = weak.lock();
        if (!block) return;
        // Taken off the list before it runs; the local pointer keeps it alive until it returns.
        std::erase(pendingBlocks_, block);
        (*block)();
    };
}

void Application::dropPendingBlocks() {
    // Taken out first: a screen ending here may start something of its own.
    auto dropped = std::move(pendingBlocks_);
    pendingBlocks_.clear();
    // Dropped transitions can no longer count themselves down; a stale count would keep
    // `screenDidAppear` from being called again.
    transitionsInFlight_ = 0;
    dropped.clear();
}

std::shared_ptr<void> Application::observeScreenChanges(std::function<void()> observer) {
    auto token = std::make_shared<std::function<void()>>(std::move(observer));
    // Observers whose token was let go are swept out here, which keeps the list from growing with
    // each registration.
    std::erase_if(screenObservers_, [](const auto& weak) { return weak.expired(); });
    screenObservers_.push_back(token);
    return token;
}

void Application::screenDidAppear() {
    // A copy: an observer may add or drop observers.
    const auto observers = screenObservers_;
    for (const auto& weak : observers) {
        // Locking at its turn skips an observer dropped by an earlier one in the same round, and
        // keeps a running one alive if it lets go of its own token.
        if (auto observer = weak.lock(); observer && *observer) (*observer)();
    }
}

// Reads the clock that also runs the timers, in seconds since its epoch, so it follows a test's
// clock when that is advanced.
double Application::currentMediaTime() const {
    return std::chrono::duration<double>(runtime_.clock.now().time_since_epoch()).count();
}

}  // namespace qv::platform::ui
