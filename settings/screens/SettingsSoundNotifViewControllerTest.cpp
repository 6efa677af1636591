/*
 * Runs the sounds screen and its chooser inside a navigation stack on a test host, and checks both
 * the visible result and the stored one. Taps go through the host's driver. The screens write to a
 * state object kept in a temporary folder, and the tests read the outcome back from that state,
 * from a freshly built cell or from a dump of the view tree. Tone playback is replaced by a
 * recorder that lists the files and counts the previews still running. Each test builds its own
 * rig, so stored choices do not leak from one to the next.
 */
#include "settings/screens/SettingsSoundNotifViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VormelianState.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// The sounds screen in a navigation stack over the real preferences store; previews recorded.
struct SoundsRig {
    // The preview callbacks capture this rig by address, so it has to stay where it was built: a
    // copied or moved rig would leave them counting in the old object.
    SoundsRig() {
        screen = std::make_shared<SettingsSoundNotifViewController>(state, [this](const std::string& file) {
            played.push_back(file);
            // Counts the previews started and not yet stopped: starting adds one and the returned
            // function takes one away. More than 1 means two tones overlap, and a negative number
            // means one was stopped twice.
            ++playing;
            return std::function<void()>([this] { --playing; });
        });
        navigation = std::make_shared<ui::NavigationController>(screen);
        window = host.show(navigation);
    }

    // Null while something other than a chooser is on top, for example when the tap on the row did
    // not push one; the tests assert on this before they go on.
    std::shared_ptr<SettingsToneViewController> chooser() {
        return std::dynamic_pointer_cast<SettingsToneViewController>(navigation->topViewController());
    }
    // Asks the screen to build the cell anew instead of reading the one on display, so the answer
    // follows the screen's present data without a table reload. A cell without detail text reads
    // as an empty string.
    std::string detail(std::size_t section, std::size_t row) {
        return screen->cellForRow(*screen->tableView(), {section, row})->detailTextLabel()->text().value_or("");
    }
    // Needs a chooser on top, since the result of chooser() is used unchecked. False means that
    // there is no table, no cell for that row, or that the tap failed.
    bool chooseRow(std::size_t row) {
        auto table = chooser()->tableView();
        auto cell = table ? table->cellForRow({0, row}) : nullptr;
        return cell && host.driver.tap(cell);
    }

    // The order of these members matters. The state is built from the host's runtime, the folder
    // and both stores, so they come before it. Destruction runs backwards: the window, the
    // navigation and the screen go first, while the state they refer to and the preview counter
    // still exist.
    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults suite{folder.path(), "group.com.vormelian.main"};
    platform::UserDefaults standard{folder.path(), "standard"};
    VormelianState state{VormelianState::Parts{host.rt.runtime, suite, standard, folder.path(), std::string("vendor"), std::string("1.0")}};
    std::vector<std::string> played;
    int playing = 0;
    std::shared_ptr<SettingsSoundNotifViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window;
};

TEST(SettingsSoundNotifViewController, ShowsTheStoredTonesAndSwitches) {
    SoundsRig rig;
    // Nothing has been stored yet, so these are the values of an untouched store. Row 0 of the
    // first section is the vibration switch, which is why the tones start at row 1.
    EXPECT_EQ(rig.detail(0, 1), "Ding");
    EXPECT_EQ(rig.detail(0, 2), "Elation");
    EXPECT_EQ(rig.detail(1, 0), "Dong");
    EXPECT_EQ(rig.detail(3, 0), "All");
    qv::testing::screenPicture(*rig.window, "sounds");
    // Pins text, order and geometry in one comparison. The content height adds up from four
    // headers of 44, six rows of 44 and two footers of 47: 176 + 264 + 94 = 534. A new row or
    // footer shifts the frames below it, so the whole dump has to be renewed with it.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#sounds.table bg=colorQvrnSecondaryBackground content=390x534 rows=[3,1,1,1]
      TableViewHeaderFooterView frame=(0,0,390,44) bg=colorQvrnSecondaryBackground
        View
          Label text="INCOMING SOUNDS" font=17.25/regular color=colorQvrnGray
      SettingsSwitchTableViewCell frame=(0,44,390,44) row=0.0
        View frame=(0,0,390,44)
          Label text="Vibrate in Foreground" font=17.25/regular color=colorQvrnBlack
          Switch#sounds.vibrate on
      TableViewCell#sounds.row.0.1 frame=(0,88,390,44) row=0.1 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Message Tone" font=17.25/regular color=colorQvrnBlack
          Label text="Ding" font=17.25/regular color=colorQvrnGray
      TableViewCell#sounds.row.0.2 frame=(0,132,390,44) row=0.2 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Ring Tone" font=17.25/regular color=colorQvrnBlack
          Label text="Elation" font=17.25/regular color=colorQvrnGray
      TableViewHeaderFooterView frame=(0,176,390,44) bg=colorQvrnSecondaryBackground
        View
          Label text="OUTGOING SOUNDS" font=17.25/regular color=colorQvrnGray
      TableViewCell#sounds.row.1.0 frame=(0,220,390,44) row=1.0 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Message Tone" font=17.25/regular color=colorQvrnBlack
          Label text="Dong" font=17.25/regular color=colorQvrnGray
      TableViewHeaderFooterView frame=(0,264,390,44) bg=colorQvrnSecondaryBackground
        View
          Label text="LOCAL NOTIFICATIONS" font=17.25/regular color=colorQvrnGray
      SettingsSwitchTableViewCell frame=(0,308,390,44) row=2.0
        View frame=(0,0,390,44)
          Label text="Enable in-app notifications" font=17.25/regular color=colorQvrnBlack
          Switch#sounds.toasters on
      FlushLeftLabelTableFooter frame=(0,352,390,47)
        View
          LinkableLabel text="In-app notifications appear while the app is open." font=14.95/regular color=colorQvrnDarkGray lines=0
      TableViewHeaderFooterView frame=(0,399,390,44) bg=colorQvrnSecondaryBackground
        View
          Label text="NOTIFICATION ACTIVITY" font=17.25/regular color=colorQvrnGray
      TableViewCell#sounds.row.3.0 frame=(0,443,390,44) row=3.0 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Notification Content" font=17.25/regular color=colorQvrnBlack
          Label text="All" font=17.25/regular color=colorQvrnGray
      FlushLeftLabelTableFooter frame=(0,487,390,47)
        View
          LinkableLabel text="All the content will be presented in notifications." font=14.95/regular color=colorQvrnDarkGray lines=0
      View frame=(0,534,390,0)
  View#detail.banner
)");

    // The dump above shows both switches on, so one tap turns each off. Reading the state rather
    // than the switch proves that the change was stored.
    ASSERT_TRUE(rig.host.driver.tap("sounds.vibrate"));
    EXPECT_FALSE(rig.state.incomingMessageVibrateInFg());
    ASSERT_TRUE(rig.host.driver.tap("sounds.toasters"));
    EXPECT_FALSE(rig.state.useMessageToasters());

    // The tone is changed behind the screen's back, and the screen is already visible, so its
    // appearance is triggered by hand to make it read the state again.
    rig.state.setTone(VormelianState::Tone::ringtone, std::string("no-such-tone"));
    rig.screen->viewWillAppear(false);
    EXPECT_EQ(rig.detail(0, 2), "");  // a tone of no table shows nothing
}

TEST(SettingsSoundNotifViewController, PickingATonePreviewsAndStoresIt) {
    // One way through the chooser: the row tapped on the sounds screen, the type expected there,
    // the row picked in the list, and the file name, which is both what the preview receives and
    // what is stored.
    struct Case {
        const char* row;
        int64_t type;
        std::size_t pick;
        std::string file;
        VormelianState::Tone tone;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"sounds.row.0.1", 0, 6, "sparkle", VormelianState::Tone::incomingTextSound, "Incoming Message Tone"},
        {"sounds.row.1.0", 1, 11, "silence", VormelianState::Tone::outgoingTextSound, "Outgoing Message Tone"},
        {"sounds.row.0.2", 3, 4, "phone", VormelianState::Tone::ringtone, "Ring Tone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new rig for each case starts the played list and the running count from nothing, which
        // the exact comparisons below depend on.
        SoundsRig rig;
        ASSERT_TRUE(rig.host.driver.tap(c.row)) << rig.host.driver.lastError();
        // Lets the push finish before the navigation stack is asked for its top screen.
        rig.host.settle();
        auto chooser = rig.chooser();
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->ringtoneType(), c.type);
        EXPECT_EQ(chooser->title(), c.title);
        EXPECT_EQ(chooser->mainSectionTitle(), "BUILT-IN TONES");
        // The ring tone list stands for the layout of all three. Its height is the 55 point header
        // and eight rows of 44, 407 in total, and the checkmark sits on Elation, the tone the
        // sounds screen showed as stored. Row 4, Old Phone, is the one picked below and is stored
        // under the name phone.
        if (c.type == 3) {
            qv::testing::screenPicture(*rig.window, "sounds-tone-chooser");
            EXPECT_EQ(rig.host.driver.dump(*chooser->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content
    TableView content=390x407 rows=[8]
      TableViewHeaderFooterView frame=(0,0,390,55)
        View
          Label text="BUILT-IN TONES" font=17.25/regular color=colorQvrnGray
      TableViewCell frame=(0,55,390,44) row=0.0 accessory=checkmark
        View frame=(0,0,358,44)
          Label text="Elation" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,99,390,44) row=0.1
        View frame=(0,0,390,44)
          Label text="Spring Bells" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,143,390,44) row=0.2
        View frame=(0,0,390,44)
          Label text="Carmen" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,187,390,44) row=0.3
        View frame=(0,0,390,44)
          Label text="Nutcracker" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,231,390,44) row=0.4
        View frame=(0,0,390,44)
          Label text="Old Phone" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,275,390,44) row=0.5
        View frame=(0,0,390,44)
          Label text="Star Spangled Banner" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,319,390,44) row=0.6
        View frame=(0,0,390,44)
          Label text="Swan Lake" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,363,390,44) row=0.7
        View frame=(0,0,390,44)
          Label text="None" font=17.25/regular color=colorQvrnBlack
      View frame=(0,407,390,0)
  View#detail.banner
)");
        }
        ASSERT_TRUE(rig.chooseRow(c.pick));
        EXPECT_EQ(rig.played, (std::vector<std::string>{c.file}));
        EXPECT_EQ(rig.state.tone(c.tone), c.file);
        ASSERT_TRUE(rig.chooseRow(c.pick));  // the same tone again: played again
        EXPECT_EQ(rig.played.size(), 2U);
        // The second pick adds one and stopping the first takes one away, so 1 remains. Without
        // that stop the count would be 2.
        EXPECT_EQ(rig.playing, 1);  // the first preview was stopped
        ASSERT_TRUE(rig.host.driver.tapBack());
        rig.host.settle();
        EXPECT_EQ(rig.playing, 0);  // leaving stops the preview
    }
}

// The same chooser class serves the notification content, where the picked row 2 is stored as mode
// 2 and the description below the list changes with it. No tone belongs to these values, so the
// played list has to stay empty.
TEST(SettingsSoundNotifViewController, TheNotificationContentChooser) {
    SoundsRig rig;
    ASSERT_TRUE(rig.host.driver.tap("sounds.row.3.0"));
    rig.host.settle();
    auto chooser = rig.chooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->mainSectionTitle(), "PRIVACY MODE");
    ASSERT_TRUE(rig.chooseRow(2));
    EXPECT_EQ(rig.state.notificationContentMode(), 2);
    EXPECT_EQ(chooser->mainSectionDescription(), "All the content will be hidden in notifications.");
    EXPECT_TRUE(rig.played.empty());
    ASSERT_TRUE(rig.host.driver.tapBack());
    rig.host.settle();
    // The row shows the new mode after the return, although nothing here told the sounds screen
    // about the change.
    EXPECT_EQ(rig.detail(3, 0), "Anonymous");
    struct Case {
        int64_t mode;
        const char* text;
    };
    // Covers the three known modes and 7 as a value outside them, which gets a text of its own
    // instead of an empty one. The function is static, so no rig is needed.
    for (const auto& c : {Case{0, "All the content will be presented in notifications."},
                          Case{1, "Only the contact's name will be included in notifications."},
                          Case{2, "All the content will be hidden in notifications."}, Case{7, "Unknown mode is selected."}}) {
        EXPECT_EQ(SettingsSoundNotifViewController::descriptionForContentMode(c.mode), c.text);
    }
}

}  // namespace
}  // namespace qv
