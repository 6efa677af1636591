#pragma once

#include <atomic>

namespace qv {

enum class AppState { active = 0, inactive = 1, background = 2 };

// The application's foreground state, set by the app shell as the app moves between the
// foreground and the background, and read from any thread without waiting for the main queue.
class ApplicationState {
public:
    // A headless process counts as active until the shell says otherwise.
    explicit ApplicationState(AppState initial = AppState::active) : state_(initial) {}

    // The process's state.
    static ApplicationState& shared();

    AppState appState() const { return state_.load(std::memory_order_acquire); }
    void setAppState(AppState state) { state_.store(state, std::memory_order_release); }
    bool isActive() const { return appState() == AppState::active; }
    bool isBackgrounded() const { return appState() == AppState::background; }

private:
    std::atomic<AppState> state_;
};

}  // namespace qv
