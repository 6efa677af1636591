/*
 * Drives the consent dialog through a queue host and a test stream, tapping controls by
 * accessibility identifier. The fixture's show() presents a dialog whose completion appends to
 * outcomes and whose link callbacks append to opened, so a test reads those two lists to see what
 * the dialog reported. Where a handler exists, the outcome arrives only after the test feeds an
 * answer into the stream; without one it arrives during the tap.
 */
#include "account/screens/PYXGDPRConsentRequestViewController.h"

#include <gtest/gtest.h>

#include "foundation/views/WidgetTestSupport.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Dialog = PYXGDPRConsentRequestViewController;

class ConsentDialogTest : public ::testing::Test {
protected:
    ConsentDialogTest() { under.makeReady(); }

    // With withWorld false the handler lookup returns null, which is how the dialog sees an app
    // without a main world. privacyPolicyURL keeps its default, so the browser callback receives
    // no address and records "browser (none)".
    Dialog::Parts parts(bool withWorld) {
        Dialog::Parts made{screens.queue, [this, withWorld] { return withWorld ? handler : nullptr; }};
        made.showTermsOfUse = [this] { opened.push_back("terms of use"); };
        made.showModalBrowser = [this](const std::optional<std::string>& url) { opened.push_back("browser " + url.value_or("(none)")); };
        return made;
    }

    std::shared_ptr<Dialog> show(bool withWorld) {
        auto dialog = Dialog::show(parts(withWorld), [this](bool success, const std::optional<std::string>& reason) {
            // A missing reason is written as "(none)", so an absent one can be told from an empty
            // one.
            outcomes.push_back(std::string(success ? "success" : "failure") + " " + reason.value_or("(none)"));
        });
        // Lets the queued presentation finish, so that the taps that follow find the dialog's
        // controls.
        screens.host.settle();
        return dialog;
    }

    // Members are built in declaration order: the stream takes its runtime from screens and the
    // handler takes its stream from under, so these three must keep their order.
    testing::QueueHost screens;
    testing::StreamUnderTest under{screens.host.rt.runtime};
    std::shared_ptr<GDPRStanzaHandler> handler =
        QVRNStanzaHandler::initWithStream<GDPRStanzaHandler>(under.stream, ServiceNamespaces{}, GDPRStanzaHandler::Links{});
    std::vector<std::string> outcomes;
    std::vector<std::string> opened;
};

TEST_F(ConsentDialogTest, TheSwitchStartsOffAndEnablesAccept) {
    auto dialog = show(true);
    ASSERT_EQ(screens.queue->current(), dialog);
    ui::Driver& driver = screens.host.driver;
    EXPECT_EQ(driver.dump(*dialog->view()),
              "View#consent frame=(0,0,390,844) bg=clear\n"
              "  DimmingView bg=#00000066\n"
              "  View#consent.dialog bg=white layer={corner=10}\n"
              "    LinkableTextView#consent.text text=\"We have updated our terms. Please read the Vormelian Terms of Service "
              "and the Vormelian Privacy Policy, and agree to them to go on using Vormelian.\" runs=\"We have updated our "
              "terms. Please read the \"{12/regular label} \"Vormelian Terms of Service\"{17.25/regular colorQvrnBlue} \" "
              "and the \"{12/regular label} \"Vormelian Privacy Policy\"{17.25/regular colorQvrnBlue} \", and agree to them "
              "to go on using Vormelian.\"{12/regular label} readonly\n"
              "    Switch#consent.switch off\n"
              "    Label text=\"I agree\" font=17/regular color=label\n"
              "    Button#consent.accept bg=colorQvrnGreen disabled title=\"Accept\" font=15/regular titleColor=white\n");
    qv::testing::screenPicture(*screens.host.app.keyWindow(), "signup-consent");
    // A disabled button refuses the tap, so the driver reports false.
    EXPECT_FALSE(driver.tap("consent.accept"));
    // Three taps give on, off, on: the middle one proves that switching off disables accept again,
    // not just that switching on enables it.
    for (bool on : {true, false, true}) {
        ASSERT_TRUE(driver.tap("consent.switch"));
        EXPECT_EQ(screens.host.driver.find<ui::Button>("consent.accept")->isEnabled(), on);
    }
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(ConsentDialogTest, AcceptingSendsTheConsentAfterTheDialogIsGone) {
    struct Case {
        const char* type;
        const char* body;
        const char* outcome;
    };
    const Case cases[] = {
        {"result", "", "success (none)"},
        {"error", "consent store down", "failure consent store down"},
    };
    for (const Case& c : cases) {
        // Both cases share the fixture, so the first case's outcome must go before the second is
        // compared.
        outcomes.clear();
        auto dialog = show(true);
        ASSERT_TRUE(screens.host.driver.tap("consent.switch"));
        ASSERT_TRUE(screens.host.driver.tap("consent.accept"));
        // The consent leaves only once the dismissal has run, so the request is looked for after
        // settling.
        screens.host.settle();
        EXPECT_EQ(screens.queue->dismissed.back(), dialog);
        EXPECT_NE(under.lastSent().find(">true</gdpr-set>"), std::string::npos) << under.lastSent();
        // Sending alone settles nothing; the completion waits for the stream's answer.
        EXPECT_TRUE(outcomes.empty());
        under.answer(c.type, c.body);
        EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
    }
}

TEST_F(ConsentDialogTest, WithoutAMainWorldAcceptingFailsAtOnce) {
    show(false);
    ASSERT_TRUE(screens.host.driver.tap("consent.switch"));
    ASSERT_TRUE(screens.host.driver.tap("consent.accept"));
    // There is no settle after the tap, so the failure has to come within the tap itself.
    EXPECT_EQ(outcomes, std::vector<std::string>{"failure (none)"});
    EXPECT_EQ(under.sentCount(), 0u);
}

TEST_F(ConsentDialogTest, TheLinksOpenTheTermsAndThePrivacyPolicy) {
    auto dialog = show(true);
    auto text = screens.host.driver.find<LinkableTextView>("consent.text");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->actions().size(), 2u);
    for (const auto& action : text->actions()) action.handler();
    EXPECT_EQ(opened, (std::vector<std::string>{"terms of use", "browser (none)"}));
}

}  // namespace
}  // namespace qv
