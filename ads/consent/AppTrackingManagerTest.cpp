#include "ads/consent/AppTrackingManager.h"

#include <gtest/gtest.h>

#include "ads/testing/AdTestContext.h"
#include "platform/ui/ViewController.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;
using Status = TrackingAuthorization::Status;

// The consent platform as a script: what it says about the user, and a log of what was asked.
class ScriptedConsent : public ConsentPlatform {
public:
    // Presenting only logs and stores the dismissal callback in the owner; the test plays the user
    // by calling consent.dismiss().
    struct ScriptedForm : Form {
        explicit ScriptedForm(ScriptedConsent& owner) : owner(owner) {}
        void present(const std::shared_ptr<platform::ui::ViewController>&, std::function<void()> dismissed) override {
            owner.calls.push_back("present");
            owner.dismiss = std::move(dismissed);
        }
        ScriptedConsent& owner;
    };

    void requestInfoUpdate(const RequestParameters& parameters,
                           std::function<void(std::optional<std::string>)> completion) override {
        calls.push_back("update");
        last = parameters;
        // Kept, not called, so a test can look at the state while an update is still in flight.
        pendingUpdate = std::move(completion);
    }
    ConsentStatus consentStatus() const override { return consent; }
    FormStatus formStatus() const override { return form; }
    PrivacyOptionsRequirement privacyOptionsRequirement() const override { return privacy; }
    void reset() override { calls.push_back("reset"); }
    void loadForm(std::function<void(std::shared_ptr<Form>, std::optional<std::string>)> completion) override {
        calls.push_back("load");
        // Unlike the update, loading completes inside the call and always yields a form, so "load"
        // and "present" follow finishUpdate() without running the queue.
        completion(std::make_shared<ScriptedForm>(*this), std::nullopt);
    }
    void presentPrivacyOptionsForm(const std::shared_ptr<platform::ui::ViewController>&) override {
        calls.push_back("privacy form");
    }
    // Takes the completion out before calling it, so one that starts another update can store its
    // successor without losing it. With nothing pending it does nothing, which request() relies on
    // when the status is already decided.
    void finishUpdate(std::optional<std::string> error = std::nullopt) {
        auto completion = std::move(pendingUpdate);
        pendingUpdate = nullptr;
        if (completion) completion(std::move(error));
    }

    // By default no form is available, so a request goes from the update straight to the system
    // prompt.
    ConsentStatus consent = ConsentStatus::notRequired;
    FormStatus form = FormStatus::unavailable;
    PrivacyOptionsRequirement privacy = PrivacyOptionsRequirement::notRequired;
    std::vector<std::string> calls;
    RequestParameters last;
    std::function<void(std::optional<std::string>)> pendingUpdate;
    std::function<void()> dismiss;
};

// A prompt takes on the scripted answer and reports it inside the call. Setting current directly
// instead imitates an answer given without this prompt, and prompts stays unchanged.
class ScriptedTracking : public TrackingAuthorization {
public:
    Status status() const override { return current; }
    void request(std::function<void(Status)> completion) override {
        ++prompts;
        current = answer;
        completion(current);
    }
    Status current = Status::notDetermined;
    Status answer = Status::authorized;
    int prompts = 0;
};

class Tracking : public ::testing::Test {
protected:
    std::shared_ptr<AppTrackingManager> make() {
        // The lambda reads root when the manager asks for it, so a test can still replace it after
        // this call.
        return AppTrackingManager::make({ads.rt.runtime, ads.state, consent, tracking, [this] { return root; }});
    }
    // Consent is required and its form is available.
    std::shared_ptr<AppTrackingManager> makeWithRequiredConsent() {
        consent.consent = ConsentPlatform::ConsentStatus::required;
        consent.form = ConsentPlatform::FormStatus::available;
        return make();
    }
    // Runs a whole request and returns its answer. The local result hides the fixture's member and
    // is captured by reference, so the queue is drained before returning. An empty return means
    // the completion never ran.
    std::optional<bool> request(const std::shared_ptr<AppTrackingManager>& manager) {
        std::optional<bool> result;
        manager->requestPermission([&](bool granted) { result = granted; });
        EXPECT_FALSE(result);  // never at once
        consent.finishUpdate();
        ads.rt.runUntilIdle();
        return result;
    }
    AdTestContext ads;
    ScriptedConsent consent;
    ScriptedTracking tracking;
    std::shared_ptr<platform::ui::ViewController> root = std::make_shared<platform::ui::ViewController>();
    // For tests that drive the steps by hand and need the answer to outlive a single helper call.
    std::optional<bool> result;
};

// For each decided status the consent log stays empty, and restricted is reported like denied.
TEST_F(Tracking, ADecidedStatusAnswersWithoutAskingAnyone) {
    struct Case {
        Status system;
        bool granted;
        const char* description;
    };
    for (Case c : {Case{Status::authorized, true, "authorized"}, Case{Status::denied, false, "denied"},
                   Case{Status::restricted, false, "denied"}}) {
        tracking.current = c.system;
        auto manager = make();
        EXPECT_EQ(description(manager->status()), c.description);
        EXPECT_EQ(request(manager), c.granted);
        EXPECT_TRUE(consent.calls.empty());
    }
}

TEST_F(Tracking, WithoutAFormTheSystemPromptFollowsTheUpdate) {
    auto manager = make();
    EXPECT_EQ(request(manager), true);
    EXPECT_EQ(consent.calls, std::vector<std::string>{"update"});
    EXPECT_EQ(tracking.prompts, 1);
    EXPECT_EQ(manager->status(), TrackingPersmissionStatus::authorized);
}

// After dismissal the manager only polls. Ten seconds pass without an answer; the denial is then
// picked up by the next two-second tick, and prompts stays 0 because the manager never asked the
// system itself.
TEST_F(Tracking, RequiredConsentShowsTheFormThenWatchesForTheAnswer) {
    auto manager = makeWithRequiredConsent();
    manager->requestPermission([&](bool granted) { result = granted; });
    consent.finishUpdate();
    EXPECT_EQ(consent.calls, (std::vector<std::string>{"update", "load", "present"}));
    consent.dismiss();
    EXPECT_TRUE(manager->isWatching());
    ads.rt.advanceBy(10s);
    EXPECT_FALSE(result);
    tracking.current = Status::denied;  // the user answered the prompt the form brought up
    ads.rt.advanceBy(2s);
    EXPECT_EQ(result, false);
    EXPECT_FALSE(manager->isWatching());
    EXPECT_EQ(tracking.prompts, 0);
}

// At 300 seconds the count equals the limit and the watch goes on; the tick at 302 passes it. The
// completion gets false while the status remains undetermined.
TEST_F(Tracking, TheWatchGivesUpAfterFiveMinutes) {
    auto manager = makeWithRequiredConsent();
    manager->requestPermission([&](bool granted) { result = granted; });
    consent.finishUpdate();
    consent.dismiss();
    ads.rt.advanceBy(300s);
    EXPECT_FALSE(result);
    ads.rt.advanceBy(2s);
    EXPECT_EQ(result, false);
    EXPECT_EQ(manager->status(), TrackingPersmissionStatus::notDetermined);
}

// The form is loaded, but with no screen to present it on, "present" is missing from the log and
// the prompt decides.
TEST_F(Tracking, NoRootScreenGoesStraightToThePrompt) {
    consent.consent = ConsentPlatform::ConsentStatus::required;
    consent.form = ConsentPlatform::FormStatus::available;
    root = nullptr;
    EXPECT_EQ(request(make()), true);
    EXPECT_EQ(consent.calls, (std::vector<std::string>{"update", "load"}));
}

// Two calls in a row cause one update, because the second finds the first still in flight. Only
// the successful update notifies; the one ending in "offline" leaves changed at 1 but frees the
// flag.
TEST_F(Tracking, PrivacyOptionsAreAskedForOnceWhileUndetermined) {
    consent.privacy = ConsentPlatform::PrivacyOptionsRequirement::undetermined;
    auto manager = make();
    int changed = 0;
    auto token = ads.rt.center.addObserver(AppTrackingManager::appTrackingPrivacyChangedNotification, nullptr,
                                           [&](const auto&) { ++changed; });
    EXPECT_FALSE(manager->isPrivacyEnabled());
    EXPECT_FALSE(manager->isPrivacyEnabled());
    EXPECT_EQ(consent.calls, std::vector<std::string>{"update"});
    consent.finishUpdate();
    EXPECT_EQ(changed, 1);
    manager->showManageConsentOptionsFormFrom(root);  // still undetermined: asks again, shows nothing
    consent.finishUpdate("offline");
    EXPECT_EQ(changed, 1);
    consent.privacy = ConsentPlatform::PrivacyOptionsRequirement::required;
    manager->showManageConsentOptionsFormFrom(root);
    EXPECT_EQ(consent.calls.back(), "privacy form");
}

// Each case makes a new manager, since the parameters are cached per manager. "ON&" names no
// device, "ON&a&b" takes the last one, and "maybe" leaves the defaults.
TEST_F(Tracking, TheForcedGeography) {
    struct Case {
        const char* value;
        bool eea;
        std::vector<std::string> devices;
        bool reset;
    };
    for (const Case& c : {Case{"ON", true, {}, false}, Case{"ON&", true, {}, false}, Case{"ON&dev1", true, {"dev1"}, false},
                          Case{"ON&a&b", true, {"b"}, false}, Case{"OFF", false, {}, true}, Case{"maybe", false, {}, false}}) {
        consent.calls.clear();
        ads.state.setSecretSetting("forceEEA", c.value);
        request(make());
        EXPECT_EQ(consent.last.debugGeographyEEA, c.eea) << c.value;
        EXPECT_EQ(consent.last.testDeviceIdentifiers, c.devices) << c.value;
        // The reset has to be the first entry, ahead of the update, or the update would still work
        // with the old consent state.
        EXPECT_EQ(consent.calls.front() == "reset", c.reset) << c.value;
        // The request just made ended in authorized. Without this line the next manager would
        // start out decided and never ask for an update.
        tracking.current = Status::notDetermined;
    }
}

}  // namespace
}  // namespace qv
