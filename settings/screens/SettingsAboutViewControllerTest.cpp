/*
 * Exercises the about screen and its table header on a test UI host. AboutRig hands the controller
 * Links whose closures read the rig's own fields, so a test changes what the screen sees by
 * assigning a field, and whatever a row or button opens is appended to `opened` as a string. A
 * test sets its fields, calls show(), then taps through the driver, posts notifications or calls
 * the table methods directly. The reveal flag is the one piece of state that two rigs may share.
 */
#include "settings/screens/SettingsAboutViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CUtilAppInfo.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// The about screen in a navigation stack, with the places it opens recorded.
struct AboutRig {
    // Most closures capture `this`, so the rig has to stay in place and outlive the screen's
    // calls. `sandboxed` and the `revealed` pointer are copied here instead, so assigning them
    // after show() has no effect on the screen.
    SettingsAboutViewController::Links links() {
        SettingsAboutViewController::Links l;
        l.header.isSandboxed = sandboxed;
        // Replaces the default process-wide flag. With that one, a reveal in one test would still
        // be in force in the next.
        l.header.revealed = revealed;
        l.header.currentProxy = [this] { return currentProxy; };
        l.header.serverProxyString = [this] { return serverProxy; };
        l.header.copyrights = [this] { return copyright; };
        l.observeServerProxyString = [this](std::function<void()> handler) {
            serverProxyChanged = std::move(handler);
            // Any non-null pointer will do as the observation token; the int carries no meaning.
            return std::make_shared<int>(0);
        };
        l.isPrivacyEnabled = [this] { return privacy; };
        l.showPrivacyOptionsForm = [this](const std::shared_ptr<ui::ViewController>& from) {
            // Tells apart a call that passes the controller itself from one that passes something
            // else. `screen` is already assigned by the time a row can be selected.
            opened.push_back(from == screen ? "privacy options from the screen" : "privacy options");
        };
        l.openReviewPage = [this] { opened.push_back("review page"); };
        l.showAboutItemWithName = [this](const std::string& title) { opened.push_back("page " + title); };
        l.showFacebook = [this] { opened.push_back("facebook"); };
        l.showTwitter = [this] { opened.push_back("twitter"); };
        l.showInstagram = [this] { opened.push_back("instagram"); };
        return l;
    }

    // Calls links() at this point, so the fields copied by value must be set beforehand.
    void show() {
        screen = std::make_shared<SettingsAboutViewController>(host.rt.runtime, links());
        window = host.show(std::make_shared<ui::NavigationController>(screen));
    }

    // Asks the data source directly instead of reading drawn cells, so the result follows the
    // controller's lists whatever is laid out. A label without text counts as "".
    std::vector<std::string> rows(std::size_t section) {
        std::vector<std::string> out;
        auto& table = *screen->tableView();
        for (std::size_t r = 0; r < screen->numberOfRows(table, section); ++r) {
            out.push_back(screen->cellForRow(table, {section, r})->textLabel()->text().value_or(""));
        }
        return out;
    }

    // A fatal assertion needs a function returning void, and it leaves just this helper: after a
    // failed tap the calling test carries on with its own checks.
    void tripleTapVersion() {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(host.driver.tap("about.version")) << host.driver.lastError();
        host.settle();
    }

    // Declared first and so destroyed last: the rig's references to the window and the screen,
    // which was built on this host's runtime, are released before it.
    ui::testing::UITestHost host;
    bool sandboxed = false;
    bool privacy = false;
    std::shared_ptr<bool> revealed = std::make_shared<bool>(false);
    std::string currentProxy;
    std::optional<std::string> serverProxy;
    std::optional<std::string> copyright = std::string("\u00A9 Vormelian. All rights reserved.");
    std::function<void()> serverProxyChanged;
    std::vector<std::string> opened;
    std::shared_ptr<SettingsAboutViewController> screen;
    std::shared_ptr<ui::Window> window;
};

// The expected text is composed from the running app's own name and version, so the tests need no
// edit when the version changes.
const std::string& versionText() {
    static const std::string text = CUtilAppInfo::displayName() + " " + CUtilAppInfo::fullVersion();
    return text;
}

// Follows the terms section through both of its forms: four rows at first, five once the consent
// tool requires the privacy options.
TEST(SettingsAboutViewController, ListsTheLinksAndTheTermsAndAddsPrivacyOptionsWhenTheConsentToolAsks) {
    AboutRig rig;
    rig.show();
    EXPECT_EQ(rig.rows(0), std::vector<std::string>{"Rate in AppStore"});
    EXPECT_EQ(rig.rows(1), (std::vector<std::string>{"911 Disclaimer", "Privacy Policy", "Terms of Use", "Legal Notices"}));
    // The table has sections 0 and 1; an index past them must yield no rows.
    EXPECT_EQ(rig.screen->numberOfRows(*rig.screen->tableView(), 2), 0U);
    EXPECT_EQ(rig.screen->header()->labelCopyright->text(), "\u00A9 Vormelian. All rights reserved.");
    qv::testing::screenPicture(*rig.window, "settings-about");
    // The content height adds up from the parts: a header of 96, five rows of 44 (220) and a
    // footer of 72 make 388.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#about.table bg=colorQvrnSecondaryBackground content=390x388 rows=[1,4]
      SettingsAboutTableViewHeader frame=(0,0,390,96)
        View
          Label#about.version text=")" + versionText() + R"(" font=17.25/regular color=colorQvrnGray lines=0
          Label#about.copyright text="© Vormelian. All rights reserved." font=17.25/regular color=colorQvrnGray lines=0
      TableViewCell frame=(0,96,390,44) row=0.0 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Rate in AppStore" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,140,390,44) row=1.0 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="911 Disclaimer" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,184,390,44) row=1.1 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Privacy Policy" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,228,390,44) row=1.2 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Terms of Use" font=17.25/regular color=colorQvrnBlack
      TableViewCell frame=(0,272,390,44) row=1.3 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Legal Notices" font=17.25/regular color=colorQvrnBlack
      View frame=(0,316,390,72)
        StackView#about.social axis=horizontal spacing=8 alignment=center
          Button#about.facebook tint=colorQvrnBlue title="Facebook" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)
          Button#about.twitter tint=colorQvrnBlue title="Twitter" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)
          Button#about.instagram tint=colorQvrnBlue title="Instagram" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)
  View#detail.banner
)");

    // A change that does not require the options keeps the list.
    rig.host.rt.center.post(SettingsAboutViewController::kPrivacyChangedNotification);
    EXPECT_EQ(rig.rows(1).size(), 4U);
    rig.privacy = true;
    rig.host.rt.center.post(SettingsAboutViewController::kPrivacyChangedNotification);
    rig.host.settle();
    // The new entry goes in second place, not at the end, so the rows after it move down by one:
    // "Privacy Policy" goes from row 1 to row 2.
    EXPECT_EQ(rig.rows(1), (std::vector<std::string>{"911 Disclaimer", "Privacy Options", "Privacy Policy", "Terms of Use", "Legal Notices"}));
    rig.privacy = false;  // once shown, the entry stays
    rig.host.rt.center.post(SettingsAboutViewController::kPrivacyChangedNotification);
    EXPECT_EQ(rig.rows(1).size(), 5U);

    AboutRig required;
    required.privacy = true;
    required.copyright.reset();
    required.show();
    EXPECT_EQ(required.rows(1).size(), 5U);
    EXPECT_EQ(required.screen->header()->labelCopyright->text().value_or(""), "");
}

// `privacy` is set before show() because the row numbers below count on the five-row terms list.
TEST(SettingsAboutViewController, RowsOpenTheirPages) {
    AboutRig rig;
    rig.privacy = true;
    rig.show();
    struct Case {
        ui::IndexPath row;
        const char* opens;
    };
    for (const Case& c : {Case{{0, 0}, "review page"}, Case{{1, 0}, "page 911 Disclaimer"}, Case{{1, 1}, "privacy options from the screen"},
                          Case{{1, 2}, "page Privacy Policy"}, Case{{1, 3}, "page Terms of Use"}, Case{{1, 4}, "page Legal Notices"}}) {
        // Clearing before each selection lets the equality check also prove that exactly one place
        // was opened.
        rig.opened.clear();
        rig.screen->didSelectRow(*rig.screen->tableView(), c.row);
        EXPECT_EQ(rig.opened, std::vector<std::string>{c.opens}) << c.opens;
    }
    // The social buttons under the lists, tapped.
    for (const char* network : {"facebook", "twitter", "instagram"}) {
        rig.opened.clear();
        // The same word serves as the end of the button's identifier and as the recorded string:
        // "about." plus "twitter" must record "twitter".
        ASSERT_TRUE(rig.host.driver.tap(std::string("about.") + network)) << rig.host.driver.lastError();
        EXPECT_EQ(rig.opened, std::vector<std::string>{network});
    }
}

TEST(SettingsAboutTableViewHeader, ThreeTapsRevealTheProxyOnlyOnSandboxInstalls) {
    struct Case {
        const char* name;
        bool sandboxed;
        std::string currentProxy;
        std::optional<std::string> serverProxy;
        std::string shown;  // the version label after the taps
    };
    // With both proxies known, the connection's wins; the service's is used when the connection's
    // is "". The store case has both and still shows neither.
    const std::vector<Case> cases = {
        {"store install", false, "proxy-a.example", "proxy-b.example", versionText()},
        {"sandbox, no proxy", true, "", std::nullopt, versionText()},
        {"sandbox, the connection's proxy first", true, "proxy-a.example", "proxy-b.example", versionText() + "\nproxy-a.example"},
        {"sandbox, the service's proxy", true, "", "proxy-b.example", versionText() + "\nproxy-b.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AboutRig rig;
        rig.sandboxed = c.sandboxed;
        rig.currentProxy = c.currentProxy;
        rig.serverProxy = c.serverProxy;
        rig.show();
        auto& label = *rig.screen->header()->labelVersion;
        EXPECT_EQ(label.text(), versionText());
        rig.tripleTapVersion();
        // The flag depends on the install kind alone: in the sandbox case without a proxy it
        // becomes true although the label's text stays the same.
        EXPECT_EQ(*rig.revealed, c.sandboxed);
        EXPECT_EQ(label.text(), c.shown);
        if (c.shown != versionText()) {
            ASSERT_TRUE(label.attributedText());
            // Attribute positions count UTF-16 units. With a version text of 12 units, the line
            // break is at 12 and the proxy starts at 13, so 14 falls safely inside the proxy's
            // run.
            const auto proxyLook = label.attributedText()->attributesAt(ui::utf16Length(versionText()) + 2);
            ASSERT_TRUE(proxyLook.font);
            EXPECT_EQ(proxyLook.font->pointSize, 13);
            EXPECT_EQ(proxyLook.font->weight, ui::FontWeight::Semibold);
            qv::testing::screenPicture(*rig.window, "settings-about-proxy");
            // Here the offset is in bytes, as std::string counts them; the extra 1 skips the line
            // break.
            const std::string proxy = c.shown.substr(versionText().size() + 1);
            // The raw string holds a backslash and an n, since the dump prints the line break
            // escaped. The label is marked interactive here, unlike in the store install's dump
            // above.
            EXPECT_EQ(rig.host.driver.dump(*rig.screen->header()), R"(SettingsAboutTableViewHeader frame=(0,0,390,96)
  View
    Label#about.version interactive text=")" + versionText() + R"(\n)" + proxy + R"(" font=17.25/regular color=colorQvrnGray runs=")" +
                                                                      versionText() + R"(
"{17.25/regular colorQvrnGray} ")" + proxy + R"("{13/semibold colorQvrnDarkGray} lines=0
    Label#about.copyright text="© Vormelian. All rights reserved." font=17.25/regular color=colorQvrnGray lines=0
)");
        }
    }
}

// The second rig gets the first one's flag before show(), standing in for a later header in the
// same process.
TEST(SettingsAboutTableViewHeader, OnceRevealedEveryHeaderShowsTheProxyWithoutTaps) {
    AboutRig first;
    first.sandboxed = true;
    first.serverProxy = "proxy-b.example";
    first.show();
    first.tripleTapVersion();
    ASSERT_TRUE(*first.revealed);

    AboutRig second;
    second.sandboxed = true;
    second.revealed = first.revealed;
    second.serverProxy = "proxy-c.example";
    second.show();
    auto& label = *second.screen->header()->labelVersion;
    // With the proxy already revealed there is nothing left to tap for, so no recognizer may be
    // attached.
    EXPECT_TRUE(label.gestureRecognizers().empty());
    EXPECT_EQ(label.text(), versionText() + "\nproxy-c.example");
}

}  // namespace
}  // namespace qv
