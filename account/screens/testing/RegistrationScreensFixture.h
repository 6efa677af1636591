/*
 * Puts the registration screens in a test window with the server, the login wait and the event
 * tracking under the test's control. A test takes the parts from makeParts(), builds a storyboard
 * with them, calls show(), acts on the screens, reads what was asked with lastRequest() and
 * replies with answer(). Alerts and sheets are really presented and also noted in alerts->shown,
 * error dialogs are only noted, and tracked events and flow steps share the list events, so their
 * order can be compared.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/RegistrationErrors.h"
#include "account/XmppRegistrationStanzaHandler.h"
#include "account/screens/RegistrationStoryboard.h"
#include "platform/DeviceCheck.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/testing/StreamUnderTest.h"

namespace qv::testing {

// Alerts as the presentation queue shows them: a real alert over the top screen, so that the
// driver taps its buttons and pictures show it.
class PresentingAlerts : public AlertPresenter, public ErrorDialogPresenter {
public:
    // Keeps only a reference, so the application must outlive this object. In the fixture, host is
    // declared before alerts for that reason.
    explicit PresentingAlerts(platform::ui::Application& app) : app_(app) {}

    // Reports the choice through completion: the position of the button with false, or -1 with
    // true for cancel. The alert is never queued or refused here, so the result is true each time.
    bool showAlertWithTitle(std::optional<std::string> title, std::string message, std::vector<std::string> buttons,
                            std::optional<std::string> cancel, int, std::function<void(int, bool)> completion) override {
        namespace ui = platform::ui;
        auto alert = std::make_shared<ui::AlertController>(title, message, ui::AlertController::Style::Alert);
        // There is always a way to close the alert: without a cancel title the button reads "OK".
        // For the buttons {"Retry", "Help"}, a tap on "Help" gives (1, false) and a tap on "OK"
        // gives (-1, true).
        alert->addAction({cancel.value_or("OK"), ui::AlertController::Action::Style::Cancel, [completion] { completion(-1, true); }});
        // The index is captured by value because the handlers run long after the loop has ended.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            alert->addAction({buttons[i], ui::AlertController::Action::Style::Default,
                              [completion, i] { completion(static_cast<int>(i), false); }});
        // An alert without a title is noted as ": message".
        shown.push_back(title.value_or("") + ": " + message);
        top()->present(alert, true);
        return true;
    }
    // Shows nothing: the dialog is noted as "title: message (event)" and answered with false
    // before the call returns, so the caller's completion runs inside its own call.
    void showErrorDialogWithTitle(std::string title, std::string message, bool, std::optional<std::string> event,
                                  std::optional<std::map<std::string, std::string>>, std::optional<std::string>,
                                  std::function<void(bool)> completion) override {
        errors.push_back(title + ": " + message + " (" + event.value_or("") + ")");
        completion(false);
    }

    // Follows the chain of presented controllers, so a second alert goes over the first one. It
    // needs a key window with a root controller, so show() has to come before anything that raises
    // an alert.
    std::shared_ptr<platform::ui::ViewController> top() const {
        auto screen = app_.keyWindow()->rootViewController();
        while (screen->presentedViewController()) screen = screen->presentedViewController();
        return screen;
    }

    std::vector<std::string> shown;
    std::vector<std::string> errors;

private:
    platform::ui::Application& app_;
};

// The registration screens on virtual time: a registration handler on a ready stream (the test
// answers each request), the one-at-a-time queue, real alerts, recorded events.
class RegistrationScreensFixture : public ::testing::Test {
protected:
    // `device`: the phone the screens show on (the default one unless a test needs another).
    explicit RegistrationScreensFixture(platform::ui::DeviceDescription device = {}) : host(rt, device) {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<XmppRegistrationStanzaHandler>(under.stream, ServiceNamespaces{}, rt.clock);
    }

    // The lambdas capture the fixture, so the parts must not be used after the test has ended.
    std::shared_ptr<RegistrationScreenParts> makeParts() {
        RegistrationFlow::Parts flow{rt.loop, *queue, errors, alerts, {rt.loop, alerts}, {}, {}, defaults};
        // Writes one line per event, such as "opened count=2" for the event "opened" with an
        // integer under count. A value that is neither text nor integer is written as "?".
        flow.trackEvent = [this](const std::string& event, const platform::Value::Map& info) {
            std::string line = event;
            for (const auto& [key, value] : info)
                line += " " + key + "=" + (value.asText() ? *value.asText() : (value.asInteger() ? std::to_string(*value.asInteger()) : std::string("?")));
            events.push_back(line);
        };
        // The parentheses set steps of the flow apart from tracked events in the same list.
        flow.registrationFinished = [this] { events.push_back("(registration finished)"); };
        flow.switchBetweenRegistrationAndNormal = [this] { events.push_back("(normal mode)"); };
        // Answers inside the call that the login is there, so no test has to pass time for it. The
        // request is still noted in events.
        flow.waitTillLogged = [this](double, double, std::function<void(RegistrationFlow::WaitLoginState)> done) {
            events.push_back("(wait for login)");
            done(RegistrationFlow::WaitLoginState::logged);
        };
        auto parts = std::make_shared<RegistrationScreenParts>(RegistrationScreenParts{
            rt.runtime,
            RegistrationOperationParts{rt.runtime, *queue, [this] { return handler; }, [] { return true; }, [] { return true; }},
            flow, alerts, VerifyClientIntegrityOperation::Device{deviceCheck, "C|1", "17.0"}});
        // Follows the numbering of the alerts: the position of the button, or -1 for cancel. The
        // view to anchor at is ignored, and the sheet is noted as "sheet title" in the same list
        // as the alerts.
        parts->showSheet = [this](const std::string& title, const std::vector<std::string>& buttons, const std::string& cancel,
                                  std::shared_ptr<platform::ui::View>, std::function<void(int)> completion) {
            namespace ui = platform::ui;
            auto sheet = std::make_shared<ui::AlertController>(title, std::nullopt, ui::AlertController::Style::ActionSheet);
            for (std::size_t i = 0; i < buttons.size(); ++i)
                sheet->addAction({buttons[i], ui::AlertController::Action::Style::Default,
                                  [completion, i] { completion(static_cast<int>(i)); }});
            sheet->addAction({cancel, ui::AlertController::Action::Style::Cancel, [completion] { completion(-1); }});
            alerts->shown.push_back("sheet " + title);
            alerts->top()->present(sheet, true);
        };
        // Reads and writes a fixture member, so a test can set the flag before showing a screen
        // and check it afterwards.
        parts->ageConfirmationEventLogged = [this] { return ageEventLogged; };
        parts->setAgeConfirmationEventLogged = [this](bool logged) { ageEventLogged = logged; };
        return parts;
    }

    // Shows the registration stack from `scene` with the storyboard of `parts`.
    std::shared_ptr<platform::ui::ViewController> show(const std::shared_ptr<platform::ui::StoryboardDescription>& board,
                                                       const std::string& scene) {
        namespace ui = platform::ui;
        auto first = ui::Storyboard(board).instantiateViewController(scene);
        // Stack and window are kept in members, so they live as long as the fixture and tests can
        // reach them. The first screen is returned for direct use.
        stack = std::make_shared<RegistrationNavigationController>(first);
        window = host.show(stack);
        return first;
    }

    // The request inside the last IQ sent, without its namespace: `preregister email="a@b.c"`.
    std::string lastRequest() const {
        const std::string sent = under.lastSent();
        const auto open = sent.find('<', sent.find('>'));
        if (open == std::string::npos) return "(none)";
        std::string element = sent.substr(open + 1, sent.find('>', open) - open - 1);
        if (const auto ns = element.find(" xmlns=\""); ns != std::string::npos)
            element.erase(ns, element.find('"', ns + 8) - ns + 1);
        if (!element.empty() && element.back() == '/') element.pop_back();
        return element;
    }
    // The texts of the requests sent, in order.
    std::vector<std::string> sent() const { return under.sent(); }
    // Replies with a result and settles the host, so the screens have taken in the answer when the
    // call returns.
    void answer(const std::string& body) {
        under.answer("result", body);
        host.settle();
    }

    // Declared first because the host, the queue and the stream are built on it, and destroyed
    // last for the same reason.
    platform::testing::TestRuntime rt;
    // The constructor replaces this initialiser with one that also passes the device.
    platform::ui::testing::UITestHost host{rt};
    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::make(rt.loop, "registration.operations");
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppRegistrationStanzaHandler> handler;
    RegistrationErrorTable errors{[] { return std::optional<std::string>(); }};
    std::shared_ptr<PresentingAlerts> alerts = std::make_shared<PresentingAlerts>(host.app);
    // Declared before defaults, which is given its path, so the folder is still there when the
    // defaults are destroyed.
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults defaults{folder.path(), "standard"};
    platform::DeviceCheck deviceCheck;
    bool ageEventLogged = false;
    std::vector<std::string> events;
    std::shared_ptr<platform::ui::NavigationController> stack;
    std::shared_ptr<platform::ui::Window> window;
};

}  // namespace qv::testing
