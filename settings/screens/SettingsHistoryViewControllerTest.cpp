/*
 * Checks the history and help screens from the outside: the rows, the confirmation, the order of
 * the clearing steps and the view tree. The history rig writes each link call and the rows-changed
 * notification into one list, so a test can compare the complete sequence. A test taps a row, lets
 * the host settle, answers the alert by tapping a button, and settles again before it reads that
 * list. The help screen needs no rig, just two links that note what was opened.
 */
#include "settings/screens/SettingsHistoryViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// The history screen in a navigation stack, with the clearing steps recorded in order.
struct HistoryRig {
    // The default member initializers have run by now, so presentation is ready to be put into the
    // links. The lambdas capture this, so the rig must stay where it was built.
    HistoryRig() {
        SettingsHistoryViewController::Links links;
        links.presentation = presentation;
        links.deleteStoredCalls = [this] { steps.push_back("delete stored calls"); };
        links.deleteAllCallLogs = [this] { steps.push_back("<call-delete-all/>"); };
        links.deleteStoredMessages = [this] { steps.push_back("delete stored messages"); };
        links.deleteAllMessages = [this] { steps.push_back("<sms-delete-all/>"); };
        // Writes to the same list as the links, which makes the notification's place between the
        // two deletions visible.
        rowsChanged = host.rt.center.addObserver(SettingsHistoryViewController::kRowsChangedNotification, nullptr,
                                                 [this](const platform::Notification&) { steps.push_back("mrpasscomplete"); });
        screen = std::make_shared<SettingsHistoryViewController>(host.rt.runtime, std::move(links));
        window = host.show(std::make_shared<ui::NavigationController>(screen));
    }

    // Null when nothing is presented, and also when the presented controller is not an alert.
    std::shared_ptr<ui::AlertController> alert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    }

    // Must come before presentation, whose initializer uses the host's runtime. As members are
    // destroyed in reverse order, the host also outlives the window and the screen.
    ui::testing::UITestHost host;
    std::shared_ptr<ui::Window> window;
    // window is still empty at this point; the lambda reads it when called and gives null until
    // the constructor's last line has set it.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::vector<std::string> steps;
    platform::ObserverToken rowsChanged;
    std::shared_ptr<SettingsHistoryViewController> screen;
};

TEST(SettingsHistoryViewController, ListsOneRowPerClearingAction) {
    HistoryRig rig;
    auto& table = *rig.screen->tableView();
    ASSERT_EQ(rig.screen->numberOfSections(table), 2U);
    std::vector<std::string> titles;
    // Asks the screen directly as the data source; the index path is {section, row}, and the row
    // is 0 for both.
    for (std::size_t s = 0; s < 2; ++s) {
        ASSERT_EQ(rig.screen->numberOfRows(table, s), 1U);
        titles.push_back(rig.screen->cellForRow(table, {s, 0})->textLabel()->text().value_or(""));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Clear Calls History", "Clear Messages History"}));
    EXPECT_EQ(rig.screen->viewForHeader(table, 0)->subviews().size(), 0U);  // an empty header
    qv::testing::screenPicture(*rig.window, "settings-history");
    // Each section takes a 10 high header and a 44 high row, 54 in all: the second header starts
    // at 54, its row at 64, and the content is 2 * 54 = 108 high.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#history.table bg=colorQvrnSecondaryBackground content=390x108 rows=[1,1]
      View frame=(0,0,390,10)
      TableViewCell#history.row.0 frame=(0,10,390,44) row=0.0
        View frame=(0,0,390,44)
          Label text="Clear Calls History" font=17.25/regular color=colorQvrnBlack
      View frame=(0,54,390,10)
      TableViewCell#history.row.1 frame=(0,64,390,44) row=1.0
        View frame=(0,0,390,44)
          Label text="Clear Messages History" font=17.25/regular color=colorQvrnBlack
  View#detail.banner
)");
}

TEST(SettingsHistoryViewController, EachRowAsksThenClearsOnTheDeviceAndTheService) {
    struct Case {
        int row;
        const char* message;
        std::vector<std::string> steps;
    };
    // Clearing calls posts the notification between the local and the service deletion; clearing
    // messages has just the two deletions.
    const std::vector<Case> cases = {
        {0, "Are you sure you want to delete your Vormelian call history? This cannot be undone.",
         {"delete stored calls", "mrpasscomplete", "<call-delete-all/>"}},
        {1, "Are you sure you want to delete your Vormelian message history? This cannot be undone.",
         {"delete stored messages", "<sms-delete-all/>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // A new rig for each case, so steps starts out empty.
        HistoryRig rig;
        const std::string row = "history.row." + std::to_string(c.row);

        // Cancel leaves everything as it was.
        ASSERT_TRUE(rig.host.driver.tap(row)) << rig.host.driver.lastError();
        rig.host.settle();
        auto alert = rig.alert();
        ASSERT_TRUE(alert) << rig.host.driver.dump();
        EXPECT_EQ(alert->alertTitle(), "Delete History");
        EXPECT_EQ(alert->message(), c.message);
        ASSERT_EQ(alert->actions().size(), 2U);
        // Found by its style, so the test does not depend on the order of the two actions.
        const auto destructive = std::find_if(alert->actions().begin(), alert->actions().end(),
                                              [](const auto& a) { return a.style == ui::AlertController::Action::Style::Destructive; });
        ASSERT_NE(destructive, alert->actions().end());
        // The screen passes the title with a leading "!", which must not show up on the button.
        EXPECT_EQ(destructive->title, "Delete");
        // Taken for one row only, as the picture's name is fixed and does not tell the rows apart.
        if (c.row == 0) qv::testing::screenPicture(*rig.window, "settings-history-confirm");
        ASSERT_TRUE(rig.host.driver.tap("Cancel"));
        rig.host.settle();
        // Cancelling must record nothing at all, neither a deletion nor the notification.
        EXPECT_TRUE(rig.steps.empty());
        EXPECT_FALSE(rig.alert());

        // The same row is tapped again on the same screen, so cancelling must also leave it
        // usable.
        ASSERT_TRUE(rig.host.driver.tap(row));
        rig.host.settle();
        ASSERT_TRUE(rig.host.driver.tap("Delete")) << rig.host.driver.dump();
        rig.host.settle();
        // Compares the whole list, so a missing, extra or reordered step fails.
        EXPECT_EQ(rig.steps, c.steps);
    }
}

TEST(SettingsHelpViewController, TheButtonsOpenTheKnowledgeBaseAndTheSupportForm) {
    ui::testing::UITestHost host;
    std::vector<std::string> opened;
    // The two functions are matched by position to showKnowledgeBase and showSupportForm, so they
    // must follow the order in which Links declares them. They write to opened by reference, which
    // is declared earlier and so outlives the screen.
    auto screen = std::make_shared<SettingsHelpViewController>(SettingsHelpViewController::Links{
        [&opened] { opened.push_back("knowledge base"); }, [&opened] { opened.push_back("support form"); }});
    auto window = host.show(std::make_shared<ui::NavigationController>(screen));
    ASSERT_TRUE(host.driver.tap("help.faq")) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tap("help.contact")) << host.driver.lastError();
    // One entry per tap, in the order of the taps, shows that neither button triggers the other's
    // link.
    EXPECT_EQ(opened, (std::vector<std::string>{"knowledge base", "support form"}));
    EXPECT_EQ(screen->faqButton()->backgroundColor(), UIColor::qvrnBlue());
    qv::testing::screenPicture(*window, "settings-help");
    // Fixes the order in which viewDidLoad adds the views, label first and then the two buttons,
    // along with their identifiers, titles and colours.
    EXPECT_EQ(host.driver.dump(*screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    Label text="Have a question? Find the answer in our knowledge base, or write to us." font=17.25/regular color=colorQvrnBlack lines=0
    Button#help.faq bg=colorQvrnBlue title="Knowledge Base" font=15/regular titleColor=white
    Button#help.contact bg=colorQvrnBlue title="Contact Support" font=15/regular titleColor=white
  View#detail.banner
)");
}

}  // namespace
}  // namespace qv
