/*
 * Drives the consent flow on a headless UI host: an information update settles the status, a form
 * is loaded, presented and tapped, and the outcome is read back from the SDK, the tracking center
 * and the stored defaults. The fixture shares one host, window and root view controller, while
 * several tests swap in an SDK made with other dependencies. Answers arrive through the host's run
 * loop, so the tests pump that loop before checking results. An update has to come before a load,
 * because no form is available until the region has been judged.
 */
#include "platform/ui/ConsentSdk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Consent = ConsentSdk::ConsentStatus;
using FormStatus = ConsentSdk::FormStatus;
using Privacy = ConsentSdk::PrivacyOptionsRequirement;
using Tracking = TrackingAuthorizationStatus;

// The helpers below pump the loop themselves, so a test can use their results at once.
class ConsentSdkTest : public ::testing::Test {
protected:
    ConsentSdkTest() {
        root = std::make_shared<ViewController>();
        window = host.show(root);
    }

    // An information update, its answer delivered.
    std::optional<std::string> update(ConsentSdk::RequestParameters parameters = {}) {
        // The outer optional tells whether the callback ran, the inner one holds its error. A
        // successful update is therefore an engaged outer value with nullopt inside, and only a
        // callback that never ran turns into "no answer".
        std::optional<std::optional<std::string>> answer;
        // The callback writes to a local by reference, so it has to run before this function
        // returns; draining the loop below sees to that.
        sdk->requestInfoUpdate(parameters, [&answer](std::optional<std::string> error) { answer = std::move(error); });
        EXPECT_FALSE(answer);  // later, on the queue
        host.rt.runUntilIdle();
        EXPECT_TRUE(answer);
        return answer.value_or("no answer");
    }
    std::shared_ptr<ConsentSdk::Form> load() {
        std::shared_ptr<ConsentSdk::Form> form;
        // Starts engaged, so a callback that never runs reads like a failed load: no form, and an
        // error.
        std::optional<std::string> error{"no answer"};
        sdk->loadForm([&](std::shared_ptr<ConsentSdk::Form> loaded, std::optional<std::string> failure) {
            form = std::move(loaded);
            error = std::move(failure);
        });
        host.rt.runUntilIdle();
        // The answer carries either a form or an error, not both and not neither.
        EXPECT_EQ(form == nullptr, error.has_value());
        return form;
    }
    std::shared_ptr<ConsentFormController> shownForm() const {
        // Null both when nothing is presented and when the presented controller is of another
        // kind, so ASSERT_TRUE on it checks the two together.
        return std::dynamic_pointer_cast<ConsentFormController>(root->presentedViewController());
    }

    // The host comes first because the tracking center and the SDK are built from its loop;
    // members are destroyed in reverse, so the loop also outlives them.
    UITestHost host;
    TrackingAuthorizationCenter tracking{host.rt.loop};
    std::shared_ptr<ConsentSdk> sdk = ConsentSdk::make(host.rt.loop, &tracking);
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

// Without the debug geography only the region counts, even if this device is named. With it, an
// empty device list is enough, but a list with entries has to name "headless-device": {"other"}
// leaves the update unregulated.
TEST_F(ConsentSdkTest, AnUpdateDecidesByRegionOrTheDebugGeographyOfATestDevice) {
    struct Case {
        const char* name;
        bool inRegion;
        ConsentSdk::RequestParameters parameters;
        bool regulated;
    } cases[] = {
        {"elsewhere", false, {}, false},
        {"in the region", true, {}, true},
        {"debug EEA, no test devices named", false, {false, true, {}}, true},
        {"debug EEA, this device named", false, {false, true, {"other", "headless-device"}}, true},
        {"debug EEA, another device named", false, {false, true, {"other"}}, false},
        {"test devices without the debug geography", false, {false, false, {"headless-device"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new SDK per case puts the three statuses back to unknown and leaves exactly one
        // request in updates().
        auto fresh = ConsentSdk::make(host.rt.loop);
        sdk = fresh;
        EXPECT_EQ(sdk->consentStatus(), Consent::unknown);
        EXPECT_EQ(sdk->formStatus(), FormStatus::unknown);
        EXPECT_EQ(sdk->privacyOptionsRequirement(), Privacy::undetermined);
        sdk->inRegulatedRegion = c.inRegion;
        EXPECT_EQ(update(c.parameters), std::nullopt);
        EXPECT_EQ(sdk->consentStatus(), c.regulated ? Consent::required : Consent::notRequired);
        EXPECT_EQ(sdk->formStatus(), c.regulated ? FormStatus::available : FormStatus::unavailable);
        EXPECT_EQ(sdk->privacyOptionsRequirement(), c.regulated ? Privacy::required : Privacy::notRequired);
        ASSERT_EQ(sdk->updates().size(), 1u);
        EXPECT_EQ(sdk->updates()[0].testDeviceIdentifiers, c.parameters.testDeviceIdentifiers);
    }
}

// The region is switched off before the failing update, so an update that was wrongly applied
// would show up as notRequired instead of the earlier required.
TEST_F(ConsentSdkTest, AFailedUpdateAnswersItsErrorAndKeepsWhatWasKnown) {
    sdk->inRegulatedRegion = true;
    ASSERT_EQ(update(), std::nullopt);
    sdk->inRegulatedRegion = false;
    sdk->failUpdatesWith = "offline";
    EXPECT_EQ(update(), "offline");
    EXPECT_EQ(sdk->consentStatus(), Consent::required);
    EXPECT_EQ(sdk->privacyOptionsRequirement(), Privacy::required);
}

// The form shows its two choices; a tap stores the choice, closes the form, tells the caller and
// then brings up the system's tracking prompt while tracking is undecided and the explainer is on.
TEST_F(ConsentSdkTest, AChoiceOnTheFormIsStoredClosesItAndMayBringTheTrackingPrompt) {
    // A prompt is expected only if the explainer is on and tracking is notDetermined. The choice
    // itself plays no part: the first two rows differ in it and both expect one prompt.
    struct Case {
        const char* tap;
        bool consented;
        bool explainer;
        Tracking tracking;
        int prompts;
    } cases[] = {
        {"Consent", true, true, Tracking::notDetermined, 1},
        {"Do not consent", false, true, Tracking::notDetermined, 1},
        {"Consent", true, false, Tracking::notDetermined, 0},
        {"Do not consent", false, true, Tracking::denied, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tap) + (c.explainer ? " with explainer" : "") + " tracking " + std::to_string(int(c.tracking)));
        // A center per case fixes the starting tracking status and begins the prompt count at
        // zero.
        TrackingAuthorizationCenter center(host.rt.loop, c.tracking);
        sdk = ConsentSdk::make(host.rt.loop, &center);
        sdk->inRegulatedRegion = true;
        sdk->asksTrackingAfterForm = c.explainer;
        ASSERT_EQ(update(), std::nullopt);
        auto form = load();
        ASSERT_TRUE(form);
        int dismissed = 0;
        form->present(root, [&] {
            ++dismissed;
            EXPECT_EQ(center.promptsShown(), 0);  // the prompt comes after the form is gone
        });
        host.settle();
        ASSERT_TRUE(shownForm());
        EXPECT_EQ(shownForm()->kind(), ConsentFormController::Kind::consent);
        EXPECT_EQ(host.driver.find<Label>("consentForm.title")->text(), "Your privacy choices");
        EXPECT_TRUE(host.driver.exists("Do not consent"));
        EXPECT_EQ(sdk->formsShown(), 1);
        // Showing the form must not count as ending it; the callback waits for the tap.
        EXPECT_EQ(dismissed, 0);
        ASSERT_TRUE(host.driver.tap(c.tap)) << host.driver.lastError();
        // Settling and then draining the loop lets the closing, the callback and a possible prompt
        // all happen before the counts are checked.
        host.settle();
        host.rt.runUntilIdle();
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(sdk->consented(), c.consented);
        EXPECT_EQ(sdk->consentStatus(), Consent::obtained);
        EXPECT_EQ(center.promptsShown(), c.prompts);
        // A loaded form shows once.
        form->present(root, [&] { ++dismissed; });
        host.settle();
        EXPECT_FALSE(root->presentedViewController());
        // The next update finds the choice made.
        ASSERT_EQ(update(), std::nullopt);
        // Still regulated, yet the status stays obtained instead of going back to required,
        // because the stored choice wins over the region.
        EXPECT_EQ(sdk->consentStatus(), Consent::obtained);
    }
}

// Walks one SDK through the states in turn. Changing the region has no effect by itself; it takes
// the next update to make a form available.
TEST_F(ConsentSdkTest, NoFormLoadsWhereNoneIsAvailableOrWhenLoadingFails) {
    EXPECT_FALSE(load());  // nothing known yet
    ASSERT_EQ(update(), std::nullopt);
    EXPECT_FALSE(load());  // not regulated
    sdk->inRegulatedRegion = true;
    ASSERT_EQ(update(), std::nullopt);
    // This load has to succeed first, so that the failure below can only come from failFormLoads
    // and not from a missing form.
    EXPECT_TRUE(load());
    sdk->failFormLoads = true;
    EXPECT_FALSE(load());
}

// A form the screen refuses (it already shows another) still ends: the caller is not left waiting.
TEST_F(ConsentSdkTest, AFormThatCannotShowTellsTheCallerItIsGone) {
    sdk->inRegulatedRegion = true;
    ASSERT_EQ(update(), std::nullopt);
    auto other = std::make_shared<ViewController>();
    // Occupies the root controller, which can present one controller at a time. Loading still
    // works; only presenting is refused.
    root->present(other, false);
    host.settle();
    auto form = load();
    ASSERT_TRUE(form);
    int dismissed = 0;
    form->present(root, [&] { ++dismissed; });
    host.rt.runUntilIdle();
    EXPECT_EQ(dismissed, 1);
    // The callback ran although no form appeared, so the dismissal count and the shown count are
    // independent.
    EXPECT_EQ(sdk->formsShown(), 0);
    EXPECT_EQ(root->presentedViewController(), other);
    EXPECT_EQ(tracking.promptsShown(), 0);
}

// Covers the three requirement states in order: undetermined, not required and required. Only the
// last one brings up a form, and no loaded Form object is needed for it.
TEST_F(ConsentSdkTest, PrivacyOptionsShowOnlyWhileRequiredAndReplaceTheChoice) {
    sdk->presentPrivacyOptionsForm(root);
    host.settle();
    EXPECT_FALSE(root->presentedViewController());  // undetermined
    ASSERT_EQ(update(), std::nullopt);
    sdk->presentPrivacyOptionsForm(root);
    host.settle();
    EXPECT_FALSE(root->presentedViewController());  // not required
    sdk->inRegulatedRegion = true;
    ASSERT_EQ(update(), std::nullopt);
    // The second pass starts with a refusal already stored, so it proves that the options can be
    // opened again after a choice and that the new choice replaces the old one.
    for (const auto& [tap, consented] : {std::pair{"Do not consent", false}, std::pair{"Consent", true}}) {
        SCOPED_TRACE(tap);
        sdk->presentPrivacyOptionsForm(root);
        host.settle();
        ASSERT_TRUE(shownForm());
        EXPECT_EQ(shownForm()->kind(), ConsentFormController::Kind::privacyOptions);
        EXPECT_EQ(host.driver.find<Label>("consentForm.title")->text(), "Privacy options");
        ASSERT_TRUE(host.driver.tap(tap)) << host.driver.lastError();
        host.settle();
        host.rt.runUntilIdle();
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_EQ(sdk->consented(), consented);
    }
    EXPECT_EQ(tracking.promptsShown(), 0);  // privacy options never ask for tracking
}

TEST_F(ConsentSdkTest, ResetForgetsTheChoiceAndWhatTheLastUpdateDecided) {
    sdk->inRegulatedRegion = true;
    ASSERT_EQ(update(), std::nullopt);
    auto form = load();
    ASSERT_TRUE(form);
    // The dismissal callback is optional; null is passed where a test has no use for it.
    form->present(root, nullptr);
    host.settle();
    ASSERT_TRUE(host.driver.tap("Consent"));
    host.settle();
    // Makes sure there is a choice to forget, otherwise the checks after the reset would prove
    // nothing.
    ASSERT_EQ(sdk->consented(), true);
    sdk->reset();
    EXPECT_EQ(sdk->resets(), 1);
    EXPECT_EQ(sdk->consented(), std::nullopt);
    EXPECT_EQ(sdk->consentStatus(), Consent::unknown);
    EXPECT_EQ(sdk->formStatus(), FormStatus::unknown);
    EXPECT_EQ(sdk->privacyOptionsRequirement(), Privacy::undetermined);
    // The region is not set again here: reset clears the choice and the statuses but leaves
    // inRegulatedRegion on, which is why this update asks for consent.
    ASSERT_EQ(update(), std::nullopt);
    EXPECT_EQ(sdk->consentStatus(), Consent::required);  // asked again
}

// The choice outlives the run: the next launch's update finds consent obtained and shows no
// form; a reset forgets the kept choice too.
TEST_F(ConsentSdkTest, TheSystemsDefaultsKeepTheChoiceAcrossLaunches) {
    platform::testing::TemporaryFolder folder;
    // Stands for one app launch: a new SDK over the given defaults, followed by its first update.
    // Only the defaults can carry anything over from the launch before.
    auto launch = [&](UserDefaults& kept) {
        sdk = ConsentSdk::make(host.rt.loop, &tracking, &kept);
        sdk->inRegulatedRegion = true;
        EXPECT_EQ(update(), std::nullopt);
    };
    {
        UserDefaults kept(folder.path(), "system");
        launch(kept);
        EXPECT_EQ(sdk->consentStatus(), Consent::required);
        auto form = load();
        ASSERT_TRUE(form);
        form->present(root, nullptr);
        host.settle();
        ASSERT_TRUE(host.driver.tap("Do not consent"));
        host.settle();
        host.rt.runUntilIdle();
    }
    {
        // Opened on the same folder and name as the first, so it reads what that launch stored.
        UserDefaults kept(folder.path(), "system");
        launch(kept);
        // A refusal is kept as false, which differs from nullopt, and counts as a choice made: the
        // status is obtained, not required.
        EXPECT_EQ(sdk->consented(), false);
        EXPECT_EQ(sdk->consentStatus(), Consent::obtained);
        sdk->reset();
    }
    // The third launch shows that reset also cleared the stored copy and not just the SDK's own
    // state.
    UserDefaults kept(folder.path(), "system");
    launch(kept);
    EXPECT_EQ(sdk->consented(), std::nullopt);
    EXPECT_EQ(sdk->consentStatus(), Consent::required);
}

}  // namespace
}  // namespace qv::platform::ui
