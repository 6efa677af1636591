/*
 * Drives the block-list screen as a user and the service would, and checks its rows, alerts and
 * progress overlay. A rig builds a real block list over a stream under test, gives the screen
 * links that record what they are asked, and puts it in a window. Each test makes a rig, calls
 * show(), answers the pending request and compares what the screen then shows. The list's own
 * fetch comes first, so the tests that block or unblock answer it before they tap a button.
 */
#include "settings/screens/SettingsBlacklistViewController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/ZREndpointProtocol.h"
#include "session/testing/StreamUnderTest.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// An endpoint that is only its number.
class NumberEndpoint : public ZREndpointProtocol {
public:
    explicit NumberEndpoint(std::string text) : text_(std::move(text)) {}
    const std::string& normalizedString() const override { return text_; }
    // The "tel " prefix sets this form apart from the bare number, so a row that reads "tel
    // +15550002222" proves the label took the display form.
    std::string displayString() const override { return "tel " + text_; }
    std::string labeledDisplayString() const override { return text_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    // With no contact here, a name in a row can come just from the name set on the entry.
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return true; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }
    std::string contactDisplayName() const override { return text_; }

private:
    std::string text_;
};

// The block-list screen over a real block list whose requests the test answers on a ready
// stream, on the virtual clock; the address book, the picker and the overlay are played by the test.
struct BlacklistRig {
    explicit BlacklistRig(std::vector<std::string> stored = {}) {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<BlacklistStanzaHandler>(under.stream, ServiceNamespaces{});
        // The numbers go into the preferences before the block list is made, so it can load them
        // from its creation on.
        if (!stored.empty()) {
            platform::Value::Array items;
            for (const auto& entry : stored) items.emplace_back(entry);
            preferences.setObject(platform::Value(items), "blacklist");
            preferences.synchronize();
        }
        blacklist = Blacklist::make(Blacklist::Parts{rt.runtime, preferences, [this] { return handler; }, [] { return 100; }});
    }

    // The links capture the rig itself, so contactsReady and hud are read when the screen asks,
    // and a test may change them after this call. The rig has to stay in place for as long as the
    // screen can call them.
    void show() {
        SettingsBlacklistViewController::Links links;
        links.blacklist = blacklist;
        links.entryFor = [this](const std::string& entry) {
            SettingsBlacklistViewController::Entry result;
            result.endpoint = std::make_shared<NumberEndpoint>(entry);
            // A number found in names gets both a name and an action, the others neither:
            // +15550001111 becomes "Ann Lee" and records "details +15550001111" when opened, while
            // +15550002222 leaves openContact unset.
            if (auto found = names.find(entry); found != names.end()) {
                result.contactName = found->second;
                result.openContact = [this, entry] { events.push_back("details " + entry); };
            }
            return result;
        };
        links.contactsReady = [this] { return contactsReady; };
        links.showContactsAlert = [this] { events.push_back("contacts alert"); };
        // The callback is kept instead of called, so the test decides when and with which
        // endpoints the picker finishes.
        links.selectUnblockedContacts = [this](std::function<void(Blacklist::Endpoints)> done) {
            events.push_back("picker");
            picked = std::move(done);
        };
        links.showHUD = [this] { hud = true; };
        links.hideHUD = [this] { hud = false; };
        links.isHUDShown = [this] { return hud; };
        links.presentation = presentation;
        screen = std::make_shared<SettingsBlacklistViewController>(rt.runtime, links);
        window = host.show(std::make_shared<ui::NavigationController>(screen));
    }

    // Answers the last request (the first one is the list's fetch).
    void answer(const std::string& type, const std::string& body) {
        under.answer(type, body);
        // Settling lets the work started by the answer finish before a check reads the table.
        host.settle();
    }
    // Reads the rows back through the table's cells, so the labels are tested and not just the
    // list behind them. A row with a contact gives "Ann Lee / tel +15550001111", one without gives
    // "tel +15550002222", and a missing or foreign cell gives "(no cell)" instead of a crash.
    std::vector<std::string> rowTexts() {
        std::vector<std::string> rows;
        for (std::size_t row = 0; row < screen->tableList().size(); ++row) {
            auto cell = std::dynamic_pointer_cast<SettingsBlacklistTableViewCellNoName>(screen->tableView()->cellForRow({0, row}));
            if (!cell) {
                rows.push_back("(no cell)");
                continue;
            }
            std::string text = cell->phoneLabel.lock()->text().value_or("");
            // The named cell derives from the nameless one, so the first cast accepts both kinds
            // and this second one tells them apart.
            if (auto named = std::dynamic_pointer_cast<SettingsBlacklistTableViewCell>(cell)) text = named->nameLabel.lock()->text().value_or("") + " / " + text;
            rows.push_back(text);
        }
        return rows;
    }
    // Gives "title: message" of the alert presented on the window's root, or "(none)". The window
    // exists from show() on, so it must have been called.
    std::string alertShown() {
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
        return alert ? alert->alertTitle().value_or("") + ": " + alert->message().value_or("") : std::string("(none)");
    }

    // Members are built in this order and destroyed in reverse: the runtime precedes those that
    // take it, the folder precedes the preferences stored in it, and the screen goes before what
    // its links use.
    platform::testing::TestRuntime rt;
    ui::testing::UITestHost host{rt};
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults preferences{folder.path(), "group.com.vormelian.main"};
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<BlacklistStanzaHandler> handler;
    std::shared_ptr<Blacklist> blacklist;
    std::shared_ptr<ui::Window> window;
    // The root is looked up at the time of use, since the window is still null while the rig is
    // being built.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::map<std::string, std::string> names{{"+15550001111", "Ann Lee"}};
    bool contactsReady = true;
    bool hud = false;
    std::vector<std::string> events;
    std::function<void(Blacklist::Endpoints)> picked;
    std::shared_ptr<SettingsBlacklistViewController> screen;
};

// The numbers are stored in descending order and expected in ascending order, before any answer
// arrives, so the first check covers both the sorting and the use of the stored list.
TEST(SettingsBlacklistViewController, ShowsTheSortedNumbersWithTheirContactsOrTheEmptyState) {
    BlacklistRig rig({"+15550002222", "+15550001111"});
    rig.show();
    EXPECT_TRUE(rig.screen->emptyBlacklistView()->isHidden());
    EXPECT_EQ(rig.rowTexts(), (std::vector<std::string>{"Ann Lee / tel +15550001111", "tel +15550002222"}));
    qv::testing::screenPicture(*rig.window, "blacklist-two");
    rig.screen->didSelectRow(*rig.screen->tableView(), {0, 0});
    // The second row has no contact, so selecting it must add no event; the one expected event
    // comes from the first row.
    rig.screen->didSelectRow(*rig.screen->tableView(), {0, 1});
    EXPECT_EQ(rig.events, std::vector<std::string>{"details +15550001111"});

    // The service's answer to the fetch replaces the list: nothing blocked any more.
    rig.answer("result", "<blacklist></blacklist>");
    EXPECT_TRUE(rig.screen->tableList().empty());
    EXPECT_FALSE(rig.screen->emptyBlacklistView()->isHidden());
    qv::testing::screenPicture(*rig.window, "blacklist-empty");
}

// Both cases start from the same two fetched numbers and differ in the service's reply. Acceptance
// removes the row; refusal keeps both rows and raises the connection alert. The overlay must be up
// from the tap until either reply.
TEST(SettingsBlacklistViewController, UnblockingWaitsForTheServiceAndItsRefusalIsReported) {
    struct Case {
        const char* name;
        std::string answerType;
        std::vector<std::string> rows;
        std::string alert;
    };
    const std::vector<Case> cases = {
        {"accepted", "result", {"tel +15550002222"}, "(none)"},
        {"refused", "error", {"Ann Lee / tel +15550001111", "tel +15550002222"},
         "Connection Issue: There was a connection problem. Please try again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlacklistRig rig;
        rig.show();
        rig.answer("result", "<blacklist><blacklist-item>+15550001111</blacklist-item><blacklist-item>+15550002222</blacklist-item></blacklist>");
        ASSERT_EQ(rig.screen->tableList().size(), 2U);
        // The button's identifier ends in the number, so the tap picks its row by content and not
        // by position.
        ASSERT_TRUE(rig.host.driver.tap("blacklist.unblock.+15550001111")) << rig.host.driver.lastError();
        EXPECT_TRUE(rig.hud);
        EXPECT_NE(rig.under.lastSent().find("+15550001111"), std::string::npos);
        rig.answer(c.answerType, c.answerType == "error" ? "<error/>" : "");
        EXPECT_FALSE(rig.hud);
        EXPECT_EQ(rig.rowTexts(), c.rows);
        EXPECT_EQ(rig.alertShown(), c.alert);
    }
}

// The fetch fails although the user started nothing and the overlay is down, so no alert may
// appear. The refused unblocking above gets one because the overlay was up.
TEST(SettingsBlacklistViewController, AFailureWithoutTheOverlayUpIsNotShown) {
    BlacklistRig rig;
    rig.show();
    rig.answer("error", "<error/>");  // the fetch
    EXPECT_EQ(rig.alertShown(), "(none)");
}

TEST(SettingsBlacklistViewController, BlockingPicksContactsOnceTheAddressBookIsReady) {
    BlacklistRig rig;
    rig.contactsReady = false;
    rig.show();
    rig.answer("result", "<blacklist></blacklist>");
    ASSERT_TRUE(rig.host.driver.tap("blacklist.add")) << rig.host.driver.lastError();
    // The exact match also proves that the picker did not open along with the contacts alert.
    EXPECT_EQ(rig.events, std::vector<std::string>{"contacts alert"});

    rig.contactsReady = true;
    ASSERT_TRUE(rig.host.driver.tap("blacklist.add"));
    ASSERT_TRUE(rig.picked);
    // The count is taken after the picker opened, so the comparison concerns the empty choice
    // alone.
    const auto sentBefore = rig.under.sent().size();
    rig.picked({});  // nothing chosen: nothing sent
    EXPECT_EQ(rig.under.sent().size(), sentBefore);
    EXPECT_FALSE(rig.hud);
    // The same callback is used a second time, now with one endpoint, which must raise the overlay
    // and send the number.
    rig.picked({std::make_shared<NumberEndpoint>("+15550003333")});
    EXPECT_TRUE(rig.hud);
    EXPECT_NE(rig.under.lastSent().find("+15550003333"), std::string::npos);
    rig.answer("result", "");
    EXPECT_FALSE(rig.hud);
    EXPECT_EQ(rig.rowTexts(), std::vector<std::string>{"tel +15550003333"});

    // A row index no longer in the list does nothing.
    ui::Button stale;
    // The button's tag carries the row index. The list holds one row here, so 5 is past its end.
    stale.setTag(5);
    rig.screen->onUnblockNumberClicked(stale);
    EXPECT_FALSE(rig.hud);
}

}  // namespace
}  // namespace qv
