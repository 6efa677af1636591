/*
 * Drives LocationHelper with a location manager whose fixes and permission answers the tests
 * supply, on a clock they advance by hand. Most tests are tables, and each row builds a new helper
 * while the runtime and its clock carry on. The callbacks in the helper's parts read fixture
 * members when called, so a test can change the app's situation between scheduling a prompt and
 * its firing.
 */
#include "shell/LocationHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::Location;
using platform::LocationAuthorization;

Location fix(double accuracy, double latitude = 40.7) {
    Location location;
    location.latitude = latitude;
    location.longitude = -74.0;
    location.horizontalAccuracy = accuracy;
    return location;
}

// What a receiver got, as text: "40.7 ~30", or the error.
std::string answer(const std::optional<Location>& location, const std::optional<std::string>& error) {
    // The latitude is printed in tenths of a degree and both numbers are cut to integers, so
    // latitude 40.7 with accuracy 30 gives "407 ~30", the form used in the table of answers.
    if (location) return std::to_string(static_cast<int>(location->latitude * 10)) + " ~" + std::to_string(static_cast<int>(location->horizontalAccuracy));
    return error.value_or("(nothing)");
}

class LocationHelperTest : public ::testing::Test {
protected:
    // Replaces the manager and the helper, so nothing the previous helper remembered carries over:
    // not its last fix, its age or its one permission request. Running the loop delivers the first
    // authorization report, before which the helper treats location as not enabled.
    void make(LocationAuthorization authorization) {
        manager = std::make_shared<platform::LocationManager>(rt.loop, authorization);
        LocationHelper::Parts parts{rt.runtime, manager};
        parts.hasProfile = [this] { return signedIn; };
        parts.isApplicationActive = [this] { return active; };
        parts.isPasscodeActive = [this] { return passcodeUp; };
        parts.onPasscodeDismissed = [this](std::function<void()> then) { afterUnlock = std::move(then); };
        parts.callState = [this] { return callState; };
        parts.requestLocationPermission = [this] { ++permissionRequests; };
        helper = LocationHelper::make(std::move(parts));
        rt.runUntilIdle();  // the manager reports the authorisation it has
    }
    // Keeps a reference to the vector, which therefore has to outlive the attempt the receiver
    // joins.
    LocationHelper::Receiver receiver(std::vector<std::string>& into) {
        return [&into](std::optional<Location> location, std::optional<std::string> error) { into.push_back(answer(location, error)); };
    }

    platform::testing::TestRuntime rt;
    std::shared_ptr<platform::LocationManager> manager;
    std::shared_ptr<LocationHelper> helper;
    bool signedIn = true;
    bool active = true;
    bool passcodeUp = false;
    int callState = 0;
    int permissionRequests = 0;
    std::function<void()> afterUnlock;
};

// Two answers are expected per row because a second receiver joins after the first delivery time,
// or after one second when nothing is delivered. Joining must not extend the attempt: the end is
// still counted from the first request.
TEST_F(LocationHelperTest, OneFixAttemptAtATime) {
    struct Delivery {
        std::chrono::milliseconds at;
        std::vector<double> accuracies;
    };
    struct Case {
        const char* name;
        std::vector<Delivery> earlier;  // a first attempt, run to its end
        std::vector<Delivery> deliveries;
        std::vector<std::string> answers;
        std::chrono::milliseconds endsAfter;
    };
    const std::vector<Case> cases = {
        {"the best of the 8 s", {}, {{1s, {50, 30}}, {2s, {40}}}, {"407 ~30", "407 ~30"}, 8s},
        {"10 m ends the attempt at once", {}, {{1s, {50}}, {3s, {10}}}, {"407 ~10", "407 ~10"}, 3s},
        {"invalid fixes are ignored", {}, {{1s, {-1}}, {2s, {-5, 25}}}, {"407 ~25", "407 ~25"}, 8s},
        {"nothing usable", {}, {{1s, {-1}}}, {"Error getting location", "Error getting location"}, 8s},
        {"an earlier fix when this attempt brings none", {{1s, {5}}}, {}, {"407 ~5", "407 ~5"}, 8s},
        {"this attempt's fix over an earlier better one", {{1s, {5}}}, {{2s, {60}}}, {"407 ~60", "407 ~60"}, 8s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(LocationAuthorization::authorizedWhenInUse);
        // The authorization report starts an attempt of its own. Left running, it would be joined
        // by the first request and would end sooner than eight seconds after it, so nine seconds
        // are allowed to pass.
        rt.advanceBy(9s);  // the attempt the authorisation report started ends empty
        if (!c.earlier.empty()) {
            std::vector<std::string> ignored;
            helper->currentLocationWithCompletion(receiver(ignored));
            for (const auto& d : c.earlier) {
                std::vector<Location> fixes;
                for (double a : d.accuracies) fixes.push_back(fix(a));
                // The 5 m fix is within the 10 m limit, so this attempt ends on delivery and
                // leaves a result for the next one to fall back on.
                manager->deliver(fixes);
            }
            rt.advanceBy(9s);
            ASSERT_EQ(ignored.size(), 1U);
        }
        std::vector<std::string> answers;
        helper->currentLocationWithCompletion(receiver(answers));
        ASSERT_TRUE(manager->isUpdating());
        auto elapsed = 0ms;
        for (const auto& d : c.deliveries) {
            rt.advanceBy(d.at - elapsed);
            elapsed = d.at;
            // The second receiver is added before the fix is delivered, since a good enough fix
            // would end the attempt and leave nothing to join.
            if (&d == &c.deliveries.front()) helper->currentLocationWithCompletion(receiver(answers));  // a second receiver joins
            std::vector<Location> fixes;
            for (double a : d.accuracies) fixes.push_back(fix(a));
            manager->deliver(fixes);
        }
        if (c.deliveries.empty()) {
            rt.advanceBy(1s);
            elapsed = 1s;
            helper->currentLocationWithCompletion(receiver(answers));
        }
        // Rows ended by a good fix skip this. The others are checked on both sides of the limit:
        // in the first row two seconds have passed, so 5999 ms more must bring no answer and one
        // further millisecond brings both.
        if (c.endsAfter > elapsed) {
            rt.advanceBy(c.endsAfter - elapsed - 1ms);
            EXPECT_TRUE(answers.empty());
            EXPECT_TRUE(manager->isUpdating());
            rt.advanceBy(1ms);
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_FALSE(manager->isUpdating());
        EXPECT_FALSE(helper->fixRunning());
    }
}

// An undecided status is refused just like a denied one. The answers are read without running the
// loop, so the receiver must have been called before the request returned.
TEST_F(LocationHelperTest, WithoutPermissionReceiversAreToldAtOnce) {
    for (auto status : {LocationAuthorization::notDetermined, LocationAuthorization::denied, LocationAuthorization::restricted}) {
        make(status);
        std::vector<std::string> answers;
        helper->currentLocationWithCompletion(receiver(answers));
        EXPECT_EQ(answers, std::vector<std::string>{"Location services not enabled"}) << static_cast<int>(status);
        EXPECT_FALSE(manager->isUpdating());
    }
}

// Activation, the timer and the unlock are checked at separate moments, because each can stop the
// prompt by itself. The helper's age is measured at activation: in the 599 s row it passes ten
// minutes while a prompt would be pending, yet no request follows.
TEST_F(LocationHelperTest, ThePromptWaitsTenMinutesAndForTheCallAndThePasscode) {
    struct Case {
        const char* name;
        std::chrono::seconds activeAfter;
        bool signedIn;
        bool activeWhenDue;
        bool passcodeUp;
        int callState;
        int requests;  // 3 s after becoming active
    };
    const std::vector<Case> cases = {
        {"after ten minutes", 600s, true, true, false, 0, 1},
        {"just before ten minutes", 599s, true, true, false, 0, 0},
        {"signed out", 700s, false, true, false, 0, 0},
        {"gone to the background meanwhile", 700s, true, false, false, 0, 0},
        {"a call being placed", 700s, true, true, false, 1, 0},
        {"the passcode screen up: after the unlock", 700s, true, true, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(LocationAuthorization::notDetermined);
        permissionRequests = 0;
        afterUnlock = nullptr;
        signedIn = c.signedIn;
        passcodeUp = c.passcodeUp;
        callState = c.callState;
        active = true;
        rt.advanceBy(c.activeAfter);
        rt.center.post(LocationHelper::kDidBecomeActiveNotification);
        rt.advanceBy(2999ms);
        EXPECT_EQ(permissionRequests, 0);
        // Changed one millisecond before the timer is due, so the row for the background passes
        // only if the helper asks about the app's state when the timer fires.
        active = c.activeWhenDue;
        rt.advanceBy(1ms);
        EXPECT_EQ(permissionRequests, c.requests);
        if (c.passcodeUp) {
            ASSERT_TRUE(afterUnlock);
            // Plays the user unlocking the app. The helper handed over this callback instead of
            // asking, which is why the row expects no request at three seconds and one right after
            // this call.
            afterUnlock();
            EXPECT_EQ(permissionRequests, 1);
        }
        // Never twice in a run.
        if (permissionRequests == 1) {
            rt.center.post(LocationHelper::kDidBecomeActiveNotification);
            rt.advanceBy(4s);
            // Skips the schedule and calls the last step directly, so the guard there is tested as
            // well as the one that stops a new timer.
            helper->requestPermission();
            EXPECT_EQ(permissionRequests, 1);
        }
    }
}

// Two questions are asked before the user answers, and the one answer has to reach both.
TEST_F(LocationHelperTest, EveryPendingPermissionQuestionIsAnswered) {
    make(LocationAuthorization::notDetermined);
    std::vector<bool> answers;
    helper->askFoLocationPermissionWithHandler([&answers](bool granted) { answers.push_back(granted); });
    helper->askFoLocationPermissionWithHandler([&answers](bool granted) { answers.push_back(granted); });
    EXPECT_TRUE(manager->promptShown());
    EXPECT_TRUE(answers.empty());
    manager->userAnswers(LocationAuthorization::authorizedWhenInUse);
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_TRUE(manager->isUpdating());  // a fix starts as soon as it is allowed

    // Once determined, the answer comes at once and nothing is asked.
    const int asked = manager->authorizationRequests();
    // With no handler waiting, this change calls none of the earlier ones again; the third answer
    // comes from the new question alone. The request count stays the same, because a settled
    // status is answered without going to the system.
    manager->userAnswers(LocationAuthorization::denied);
    helper->askFoLocationPermissionWithHandler([&answers](bool granted) { answers.push_back(granted); });
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(manager->authorizationRequests(), asked);
}

}  // namespace
}  // namespace qv
