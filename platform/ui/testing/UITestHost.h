#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/TestRuntime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui::testing {

// A test's own application on virtual time, current for the test's duration, with a driver:
// `show` puts a screen in a key window; the driver taps, types and dumps; time moves only when
// the test (or the driver) advances it. Conflicting constraints fail the test (the app only
// logs them and breaks one); a test that makes them on purpose installs its own handler.
class UITestHost {
public:
    explicit UITestHost(DeviceDescription device = {}) : app(rt.runtime, device) {
        app.makeCurrent();
        previousConflictHandler_ = LayoutEngine::setConflictHandler([](const std::string& message) { ADD_FAILURE() << message; });
    }
    ~UITestHost() { LayoutEngine::setConflictHandler(std::move(previousConflictHandler_)); }
    UITestHost(const UITestHost&) = delete;
    UITestHost& operator=(const UITestHost&) = delete;

    platform::testing::TestRuntime rt;
    Application app;
    Driver driver{app, [this](platform::Clock::Duration d) { rt.advanceBy(d); }};

    // A key window showing `root`, its transitions settled.
    std::shared_ptr<Window> show(const std::shared_ptr<ViewController>& root) {
        auto window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver.settle();
        return window;
    }
    void advanceBy(platform::Clock::Duration d) { rt.advanceBy(d); }
    void settle() { driver.settle(); }

private:
    LayoutEngine::ConflictHandler previousConflictHandler_;
};

}  // namespace qv::platform::ui::testing
