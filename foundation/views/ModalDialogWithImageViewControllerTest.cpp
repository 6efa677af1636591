/*
 * Checks the image dialog by presenting it and using it as a person would. Each test but the last
 * builds a Shown, sets texts, buttons and actions on its dialog, calls show(), then taps by title
 * through the host's driver or posts the call notification. Presenting and dismissing finish only
 * when the host settles, so a settle() stands between each such step and the expectations about
 * it. What is checked afterwards is what the root still presents, which actions ran and in what
 * state, and how often the disappearance was announced.
 */
#include "foundation/views/ModalDialogWithImageViewController.h"

#include <gtest/gtest.h>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/ui/DimmingView.h"

namespace qv {
namespace {

using testing::QueueHost;

// Reads the buttons in the order the stack arranges them, top first. The static cast holds only
// while every arranged subview is a button, so a different kind of view in the stack needs another
// way of reading it. A button without a title shows up as "?" and so keeps its place in the list.
std::vector<std::string> stackTitles(const ModalDialogWithImageViewController& dialog) {
    std::vector<std::string> titles;
    for (const auto& view : dialog.buttonStack()->arrangedSubviews()) {
        titles.push_back(std::static_pointer_cast<ui::Button>(view)->title(ui::ControlStateNormal).value_or("?"));
    }
    return titles;
}

// A dialog shown through the queue, counting the notices of its disappearance.
struct Shown {
    // The callback captures this, so a Shown has to stay where it was constructed: a copy or a
    // move would leave the observer counting into the old object.
    Shown() {
        token = q.host.rt.center.addObserver(ModalDialogWithImageViewController::kDidDismissNotification, nullptr,
                                             [this](const platform::Notification&) { ++disappearances; });
    }
    void show() {
        // Priority 1 is the queue's ordinary one. Without the settle() that follows, isUp() could
        // be asked before the presentation has finished.
        q.queue->showAgnosticModalViewController(dialog, 1);
        q.host.settle();
    }
    // Compares identity, so it is false both when nothing is presented and when the root presents
    // some other controller.
    bool isUp() const { return q.root->presentedViewController() == dialog; }

    // Declared first because the dialog's initializer and the constructor both use it. Members are
    // destroyed in reverse, so the dialog and the token go before the host they depend on.
    QueueHost q;
    std::shared_ptr<ModalDialogWithImageViewController> dialog = std::make_shared<ModalDialogWithImageViewController>(q.queue);
    platform::ObserverToken token;
    int disappearances = 0;
};

TEST(ModalDialogWithImageViewController, HasADismissButtonThatOnlyDismisses) {
    Shown s;
    s.dialog->setTitleText("Rate your call");
    s.dialog->setBodyText("How did it sound?");
    s.show();
    EXPECT_EQ(s.dialog->modalPresentationStyle(), ui::ModalPresentationStyle::OverCurrentContext);
    EXPECT_EQ(s.dialog->titleLabel()->text(), "Rate your call");
    EXPECT_EQ(s.dialog->bodyLabel()->text(), "How did it sound?");
    EXPECT_EQ(s.dialog->contentView()->layer().cornerRadius, 10);
    // No addButton() was called, so this single button is the one the dialog brings along itself.
    EXPECT_EQ(stackTitles(*s.dialog), std::vector<std::string>{"Dismiss"});
    ASSERT_TRUE(s.q.host.driver.tap("Dismiss"));
    s.q.host.settle();
    EXPECT_FALSE(s.isUp());
    EXPECT_EQ(s.disappearances, 1);
}

// The screen behind the card is dimmed by a view of the dialog's own, which a finger meets
// before anything behind it; once the dialog is gone the screen takes touches again.
TEST(ModalDialogWithImageViewController, DimsTheScreenBehindAndKeepsItsTouchesAway) {
    Shown s;
    auto behind = std::make_shared<ui::Button>();
    behind->setAccessibilityIdentifier("behind");
    behind->setTitle("Behind", ui::ControlStateNormal);
    // The driver aims at the middle of the frame: 20 + 120 / 2 = 80 across and 100 + 44 / 2 = 122
    // down, the point named in the expected error below.
    behind->setFrame({20, 100, 120, 44});
    int taps = 0;
    behind->addAction(ui::ControlEventTouchUpInside, [&taps](ui::Control&) { ++taps; });
    s.q.root->view()->addSubview(behind);
    s.show();
    // The front of the subview list is the rearmost view, so the dimming lies behind the card and
    // leaves its buttons within reach.
    const auto& dimming = s.dialog->view()->subviews().front();
    ASSERT_NE(std::dynamic_pointer_cast<ui::DimmingView>(dimming), nullptr);
    EXPECT_EQ(dimming->frame(), s.dialog->view()->bounds());
    EXPECT_FALSE(s.q.host.driver.tap("behind"));
    EXPECT_EQ(s.q.host.driver.lastError(), "Button#behind is covered by DimmingView at (80,122)");
    ASSERT_TRUE(s.q.host.driver.tap("Dismiss"));
    s.q.host.settle();
    EXPECT_TRUE(s.q.host.driver.tap("behind"));
    // Exactly one, from the tap after the dismissal: the covered attempt must not have reached the
    // button's action.
    EXPECT_EQ(taps, 1);
}

TEST(ModalDialogWithImageViewController, StacksLaterButtonsAboveAndRunsTheirActionsOnceGone) {
    Shown s;
    std::vector<std::string> events;
    s.dialog->setDismissActionText("Not Now");
    s.dialog->setDismissAction([&] { events.push_back("not now"); });
    // Records whether the dialog is still presented at the moment the action runs, so a plain
    // "rate" proves that the dismissal came first.
    s.dialog->addButton("Rate", [&] { events.push_back(s.isUp() ? "rate while up" : "rate"); });
    s.dialog->addButton("Report a Problem", [&] { events.push_back("report"); });
    s.show();
    EXPECT_EQ(stackTitles(*s.dialog), (std::vector<std::string>{"Report a Problem", "Rate", "Not Now"}));

    // Added once loaded: at the top at once, with its hairline.
    s.dialog->addButton("Later", [&] { events.push_back("later"); });
    EXPECT_EQ(stackTitles(*s.dialog).front(), "Later");
    const auto& top = s.dialog->buttonStack()->arrangedSubviews().front();
    ASSERT_FALSE(top->subviews().empty());
    // The hairline is the last subview, which places it over the button's own content.
    EXPECT_EQ(top->subviews().back()->backgroundColor(), UIColor::qvrnGray());
    std::vector<std::string> placed;
    for (const auto& c : top->constraints()) placed.push_back(c->describe());
    ASSERT_EQ(placed.size(), 4u);  // its own height, then the separator's place
    // The first constraint is skipped here because it is the height, which the last test covers.
    EXPECT_EQ(std::vector<std::string>(placed.begin() + 1, placed.end()),
              (std::vector<std::string>{"View.leading = Button.leading", "View.trailing = Button.trailing", "View.top = Button.top"}));

    ASSERT_TRUE(s.q.host.driver.tap("Rate"));
    // The tap alone must run nothing: the action is held back until the dismissal completes during
    // the settle() below.
    EXPECT_TRUE(events.empty());
    s.q.host.settle();
    EXPECT_EQ(events, std::vector<std::string>{"rate"});
    EXPECT_EQ(s.disappearances, 1);
}

TEST(ModalDialogWithImageViewController, AnEstablishedCallTakesItDownWithoutAnyAction) {
    Shown s;
    int actions = 0;
    s.dialog->setDismissAction([&] { ++actions; });
    s.dialog->setDismissAction({});  // an empty action does nothing when tapped
    s.dialog->addButton("Rate", [&] { ++actions; });
    s.show();
    s.q.host.rt.center.post(ModalDialogWithImageViewController::kCallEstablishedNotification);
    s.q.host.settle();
    EXPECT_FALSE(s.isUp());
    // Neither the dismiss action nor Rate's may run, yet the disappearance is still announced
    // once, so observers learn of it whichever way the dialog goes.
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(s.disappearances, 1);
    s.dialog->buttonTapped(*std::make_shared<ui::Button>());  // a stranger's tap is ignored
}

// The dialog goes down through the queue it was presented with, whatever queue (or none) the
// process has installed: a button and an established call alike.
TEST(ModalDialogWithImageViewController, GoesDownThroughTheQueueItWasPresentedWith) {
    for (const bool anotherInstalled : {false, true}) {
        SCOPED_TRACE(anotherInstalled ? "another queue installed" : "no queue installed");
        for (const bool byCall : {false, true}) {
            Shown s;
            auto other = std::make_shared<testing::RecordingQueue>(s.q.host.app);
            // Set after Shown has made the dialog with its own queue and before it is presented,
            // so a dialog that looked up the installed queue at either showing or dismissing would
            // be caught. The instance is handed over weakly, and the local `other` keeps it alive
            // for the whole round.
            ModalPresentationQueue::setInstance(anotherInstalled ? std::weak_ptr<ModalPresentationQueue>(other)
                                                                 : std::weak_ptr<ModalPresentationQueue>());
            int actions = 0;
            s.dialog->setDismissAction([&] { ++actions; });
            s.show();
            ASSERT_TRUE(s.isUp());
            if (byCall) {
                s.q.host.rt.center.post(ModalDialogWithImageViewController::kCallEstablishedNotification);
            } else {
                ASSERT_TRUE(s.q.host.driver.tap("Dismiss"));
            }
            s.q.host.settle();
            EXPECT_FALSE(s.isUp()) << (byCall ? "by the call" : "by the button");
            EXPECT_EQ(actions, byCall ? 0 : 1);
            // The two counts belong together: one dismissal went to the dialog's own queue and
            // none to the other, so a request sent to both would fail as well.
            EXPECT_EQ(s.q.queue->dismissed.size(), 1u);
            EXPECT_TRUE(other->dismissed.empty());
        }
    }
}

TEST(ModalDialogWithImageViewController, SizesButtonsByTheirTitleFont) {
    QueueHost q;
    auto dialog = std::make_shared<ModalDialogWithImageViewController>(q.queue);
    // The dialog is never presented here, so its first button and the height constraint must exist
    // without a presentation.
    const auto& button = *dialog->buttonDatas().front().button;
    ASSERT_EQ(button.constraints().size(), 1u);
    // The height follows the font instead of being fixed: a 16-point title would give 48.
    EXPECT_EQ(button.constraints().front()->constant(), 3 * button.titleLabel()->font().pointSize);
}

}  // namespace
}  // namespace qv
