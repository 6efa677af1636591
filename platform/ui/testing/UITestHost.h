#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/LayoutFaults.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui::testing {

// A test's own application on virtual time, current for the test's duration, with a driver:
// `show` puts a screen in a key window; the driver taps, types and dumps; time moves only when
// the test (or the driver) advances it. The runtime is the host's own, or a subsystem fixture's
// shared with it (then the fixture's store, timers and screens run on one clock). A table or
// collection batch that does not add up fails the test, unless the test expects it; so do
// conflicting constraints (the app only logs them and breaks one), unless the test installs its
// own handler; and so do faults the layout check finds in a screen drawn (`layoutFaults`).
class UITestHost {
public:
    explicit UITestHost(DeviceDescription device = {}) : UITestHost(nullptr, device) {}
    explicit UITestHost(platform::testing::TestRuntime& shared, DeviceDescription device = {}) : UITestHost(&shared, device) {}
    ~UITestHost() { LayoutEngine::setConflictHandler(std::move(previousConflictHandler_)); }
    UITestHost(const UITestHost&) = delete;
    UITestHost& operator=(const UITestHost&) = delete;

    std::unique_ptr<platform::testing::TestRuntime> ownRuntime;
    platform::testing::TestRuntime& rt;
    Application app;
    Driver driver{app, [this](platform::Clock::Duration d) { rt.advanceBy(d); }};
    // Batches that did not add up, as reported; each fails the test unless this is false.
    std::vector<std::string> inconsistentBatches;
    bool failOnInconsistentBatch = true;
    // A screen drawn with overlapping or cut views fails the test (see LayoutFaults).
    LayoutFaults layoutFaults;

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
    UITestHost(platform::testing::TestRuntime* shared, DeviceDescription device)
        : ownRuntime(shared ? nullptr : std::make_unique<platform::testing::TestRuntime>()),
          rt(shared ? *shared : *ownRuntime),
          app(rt.runtime, device) {
        app.makeCurrent();
        app.setInconsistentBatchHandler([this](const std::string& what) {
            inconsistentBatches.push_back(what);
            if (failOnInconsistentBatch) ADD_FAILURE() << what;
        });
        previousConflictHandler_ = LayoutEngine::setConflictHandler([](const std::string& message) { ADD_FAILURE() << message; });
    }

    LayoutEngine::ConflictHandler previousConflictHandler_;
};

}  // namespace qv::platform::ui::testing
