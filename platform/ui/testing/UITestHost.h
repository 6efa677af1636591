#pragma once

#include <memory>

#include "platform/testing/TestRuntime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui::testing {

// A test's own application on virtual time, current for the test's duration, with a driver:
// `show` puts a screen in a key window; the driver taps, types and dumps; time moves only when
// the test (or the driver) advances it.
class UITestHost {
public:
    explicit UITestHost(DeviceDescription device = {}) : app(rt.runtime, device) { app.makeCurrent(); }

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
};

}  // namespace qv::platform::ui::testing
