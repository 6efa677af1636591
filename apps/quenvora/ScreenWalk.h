#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ui/Driver.h"

namespace qv {

namespace platform::ui {
class Application;
}

// A person going through the screens the window shows, one step at a time: each step waits until
// what the person looks for (an accessibility identifier or a text) is on screen, no screen is on
// its way in or out, and a finger can reach it (or, to type, it has the focus); then it touches it as a finger would, through the
// UI kit's driver (hit-testing included): a tap, or typing into a field. A step marked optional
// is a screen that shows only sometimes (a notice, an offer): the walk passes it by when the next
// step's target can be reached first. Each step done, or the step the walk gave up on (nothing to
// reach within the time-out, with the driver's reason), is one line of the log. Main queue only.
class ScreenWalk {
public:
    struct Step {
        enum class Action { tap, type };
        Action action = Action::tap;
        std::string target;
        std::string text;  // what is typed
        bool optional = false;

        static Step tap(std::string target, bool optional = false) { return {Action::tap, std::move(target), {}, optional}; }
        static Step type(std::string target, std::string text) { return {Action::type, std::move(target), std::move(text), false}; }
    };
    using Log = std::function<void(const std::string&)>;

    // The steps of a new user's sign-up with an e-mail address (`endpoint`) and the verification
    // code sent to it: the start screen's "Sign Up", the age notice, the address, the code, the personal
    // details (an age range), the location request (skipped), the number offered (taken), the
    // emergency-calling notice and, when shown, the paid-plan offer ("Maybe later").
    static std::vector<Step> signUpSteps(const std::string& endpoint, const std::string& code);

    // Walks `steps` in the application's key window, logging as `name` ("sign-up: ..."); `done`
    // is told whether every step was taken. Each step waits at most `stepTimeout`.
    static std::shared_ptr<ScreenWalk> start(platform::ui::Application& application, platform::Clock& clock, std::string name,
                                             std::vector<Step> steps, Log log, std::function<void(bool)> done,
                                             platform::Clock::Duration stepTimeout = platform::seconds(30));

    ScreenWalk(platform::ui::Application& application, platform::Clock& clock, std::string name, std::vector<Step> steps, Log log,
               std::function<void(bool)> done, platform::Clock::Duration stepTimeout);

private:
    void tick();
    // Whether a finger can reach a view the step's target names (or, for typing, whether it has
    // the focus), now that no screen is moving.
    bool reachable(const Step& step);
    bool act(const Step& step);
    void finish(bool walked);

    platform::ui::Application& application_;
    platform::Clock& clock_;
    platform::ui::Driver driver_;
    std::string name_;
    std::vector<Step> steps_;
    Log log_;
    std::function<void(bool)> done_;
    platform::Clock::Duration stepTimeout_;
    std::size_t next_ = 0;
    platform::Clock::TimePoint stepStarted_{};
    platform::TimerHandle timer_;
};

}  // namespace qv
