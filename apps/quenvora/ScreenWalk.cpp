#include "apps/quenvora/ScreenWalk.h"

#include "platform/ui/Application.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// How often the person looks at the screen again.
constexpr double kLookEverySeconds = 0.05;

}  // namespace

std::vector<ScreenWalk::Step> ScreenWalk::signUpSteps(const std::string& endpoint, const std::string& code) {
    return {
        Step::tap("start.signUp"),
        Step::tap("Continue"),  // the age notice
        Step::type("endpoint.field", endpoint),
        Step::tap("endpoint.continue"),
        Step::type("code.field", code),  // a full code is sent at once
        Step::tap("personal.ageSheet"),
        Step::tap("26 to 35 years"),
        Step::tap("personal.done"),
        Step::tap("location.skip"),
        Step::tap("accept.get"),
        Step::tap("OK"),  // the emergency-calling notice
        Step::tap("offer.skip", true),
    };
}

std::shared_ptr<ScreenWalk> ScreenWalk::start(ui::Application& application, platform::Clock& clock, std::string name,
                                              std::vector<Step> steps, Log log, std::function<void(bool)> done,
                                              platform::Clock::Duration stepTimeout) {
    auto walk = std::make_shared<ScreenWalk>(application, clock, std::move(name), std::move(steps), std::move(log), std::move(done),
                                             stepTimeout);
    std::weak_ptr<ScreenWalk> weak = walk;
    walk->stepStarted_ = clock.now();
    walk->timer_ = clock.scheduleRepeating(platform::seconds(kLookEverySeconds), [weak] {
        if (auto self = weak.lock()) self->tick();
    });
    return walk;
}

// Time passes on its own in the app: the driver has none to pass.
ScreenWalk::ScreenWalk(ui::Application& application, platform::Clock& clock, std::string name, std::vector<Step> steps, Log log,
                       std::function<void(bool)> done, platform::Clock::Duration stepTimeout)
    : application_(application),
      clock_(clock),
      driver_(application, [](platform::Clock::Duration) {}),
      name_(std::move(name)),
      steps_(std::move(steps)),
      log_(std::move(log)),
      done_(std::move(done)),
      stepTimeout_(stepTimeout) {}

bool ScreenWalk::reachable(const Step& step) {
    for (const auto& view : driver_.findAll(step.target)) {
        // Keys type into the field that has the focus, wherever it lies.
        if (step.action == Step::Action::type && view->isFirstResponder()) return true;
        if (driver_.canTouch(view)) return true;
    }
    return false;
}

bool ScreenWalk::act(const Step& step) {
    switch (step.action) {
    case Step::Action::tap: return driver_.tap(step.target);
    case Step::Action::type: return driver_.typeText(step.target, step.text);
    }
    return false;
}

void ScreenWalk::tick() {
    if (next_ >= steps_.size()) return finish(true);
    if (application_.transitionsInFlight() > 0) return;
    // An optional step not on screen is passed by once a later step can be taken.
    std::size_t index = next_;
    while (index < steps_.size() && steps_[index].optional && !reachable(steps_[index])) ++index;
    if (index == steps_.size()) {
        // Only optional steps were left, and none showed: wait for them as long as for any step.
        if (clock_.now() - stepStarted_ < stepTimeout_) return;
        log_(name_ + ": done");
        return finish(true);
    }
    const Step& step = steps_[index];
    if (!reachable(step)) {
        if (clock_.now() - stepStarted_ < stepTimeout_) return;
        auto shown = driver_.find(step.target);
        const std::string why = !shown ? "not on screen" : driver_.canTouch(shown) ? "" : driver_.lastError();
        log_(name_ + ": gave up waiting for \"" + step.target + "\"" + (why.empty() ? std::string() : " (" + why + ")"));
        return finish(false);
    }
    if (!act(step)) {
        log_(name_ + ": could not " + (step.action == Step::Action::tap ? "tap" : "type into") + " \"" + step.target + "\" (" +
             driver_.lastError() + ")");
        return finish(false);
    }
    log_(name_ + ": " + (step.action == Step::Action::tap ? "tapped" : "typed \"" + step.text + "\" into") + " \"" + step.target + "\"");
    next_ = index + 1;
    stepStarted_ = clock_.now();
    if (next_ == steps_.size()) {
        log_(name_ + ": done");
        finish(true);
    }
}

void ScreenWalk::finish(bool walked) {
    timer_ = {};
    next_ = steps_.size();
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done(walked);
    }
}

}  // namespace qv
