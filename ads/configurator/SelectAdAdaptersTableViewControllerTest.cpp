/*
 * Drives the ad partner configurator screen through a test UI host and checks its rows, Done
 * button, restart hint and the disabled set it writes. The fixture stores the supported partners,
 * builds the screen inside a navigation controller and shows it in a window; its helpers then read
 * rows back from the laid-out table. Two sources meet in a row: the supported list in ads.settings
 * decides whether it can be used, the stored set in ads.state whether it starts checked. Edits
 * stay in the screen until saveAndClose(), so tests write the stored set before open() and read it
 * again after saving.
 */
#include "ads/configurator/SelectAdAdaptersTableViewController.h"

#include <gtest/gtest.h>

#include "ads/testing/AdTestContext.h"
#include "contacts/screens/ContactWithRoundCheckboxTableCell.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/DismissibleNavController.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using testing::AdTestContext;
namespace ui = platform::ui;

// Eleven names in the spelling the settings use, which differs from the partners' raw values:
// internal_s2s and internal_house are s2s and house in row identifiers, and inneractive is the row
// titled Fyber. Facebook is not among them.
constexpr const char* kEveryPartner =
    "internal_s2s,internal_house,inneractive,admob,amazon,smaato,pubmatic,criteo,mobilefuse,tappx,inmobi";

// The fixture is new for each test and starts with no disabled set stored, so a test that needs
// one has to write it before calling open().
class AdPartnerConfigurator : public ::testing::Test {
protected:
    // The supported list goes into the settings first, so the screen can find it from its
    // construction on. The lambda counts dismissals, which lets a test tell one close from none or
    // two.
    void open(std::string_view supported = kEveryPartner) {
        ads.settings->setAdSupportedPartners(supported);
        screen = std::make_shared<SelectAdAdaptersTableViewController>(ads.state, *ads.settings, [this] { ++dismissals; });
        nav = std::make_shared<DeckDismissNavController>(screen);
        window = host.show(nav);
    }
    // Looks a row up by the identifier made from the partner's raw value, for example
    // adPartners.row.smaato. Layout runs first so that the lookup meets up-to-date cells. The
    // result is null when there is no such view or it is another kind of view.
    std::shared_ptr<ContactWithRoundCheckboxTableCell> row(AdPartnerID partner) {
        screen->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ContactWithRoundCheckboxTableCell>(
            screen->tableView()->viewWithIdentifier("adPartners.row." + std::string(rawValue(partner))));
    }
    // "Name: on|off, subtitle" for every row, in order.
    std::string rows() {
        std::string text;
        // Walks the screen's own partner order, not the table's views, so a partner without a cell
        // still yields a line and can't vanish unnoticed.
        for (auto partner : screen->partners()) {
            auto cell = row(partner);
            if (!cell) {
                text += std::string(rawValue(partner)) + ": not shown\n";
                continue;
            }
            // Reads the state from the cell, not from the screen's list, so the text reflects what
            // the user sees. A greyed row gives "S2S: off (greyed), Backend's disabled/not
            // available"; without a subtitle nothing follows the comma.
            text += *cell->name + ": " + (cell->isItemSelected ? "on" : "off") + (cell->enabled() ? "" : " (greyed)") +
                    ", " + cell->subtitle().value_or("") + "\n";
        }
        return text;
    }

    // Declared first because host is built from ads.rt and the screen is given ads.state and
    // ads.settings. Members are destroyed in reverse order, so ads outlives the fixture's hold on
    // all of them.
    AdTestContext ads;
    ui::testing::UITestHost host{ads.rt};
    std::shared_ptr<SelectAdAdaptersTableViewController> screen;
    std::shared_ptr<DeckDismissNavController> nav;
    std::shared_ptr<ui::Window> window;
    // Goes up by one for every run of the callback passed in open(), whichever of Cancel or Done
    // led to it.
    int dismissals = 0;
};

// Nothing is stored here, and a missing set means every partner is on. The expected text also pins
// the row order and the formats listed for each partner.
TEST_F(AdPartnerConfigurator, ShowsElevenPartnersAllOnWithTheirFormats) {
    open();
    qv::testing::screenPicture(*nav->view(), "ad-configurator-all-on");
    EXPECT_EQ(rows(),
              "S2S: on, Banner\n"
              "House: on, Banner/Native\n"
              "Fyber: on, Banner/Interstitial\n"
              "AdMob: on, Banner/Native/Interstitial\n"
              "Amazon: on, Banner\n"
              "Smaato: on, Banner/Native\n"
              "Pubmatic: on, Banner/Native/Interstitial\n"
              "Criteo: on, Banner\n"
              "MobileFuse: on, Banner/Native/Interstitial\n"
              "TappX: on, Banner/Interstitial\n"
              "InMobi: on, Banner/Native/Interstitial\n");
    EXPECT_EQ(screen->title(), "Ads partner Configurator");
    // Without a change there is nothing to save: Done is disabled and the restart hint is not in
    // the table at all.
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    EXPECT_FALSE(screen->tableView()->viewWithIdentifier("adPartners.restartHint"));
    // Comparing the whole vector shows that opening gives exactly one haptic, where a check of the
    // last entry would miss extra ones.
    EXPECT_EQ(host.app.haptics(), (std::vector<std::string>{"impact.heavy"}));
}

// Sets the two reasons for an off row against each other. House is supported but stored as
// disabled, so it is off yet usable; s2s and inneractive are not supported, so they are off and
// greyed; tappx is both, admob neither.
TEST_F(AdPartnerConfigurator, StoredAndUnsupportedPartnersShowOffAndGreyed) {
    // The name nothing-known matches no partner. It is dropped when the strings become partner
    // identifiers, which is why list() below holds just house and tappx.
    ads.state.setDisabledAdPartners(std::set<std::string>{"house", "tappx", "nothing-known"});
    open("internal_house,admob,smaato");
    qv::testing::screenPicture(*nav->view(), "ad-configurator-unsupported");
    // Asserted before use, since the lines below dereference the cell.
    const auto greyed = row(AdPartnerID::tappx);
    ASSERT_TRUE(greyed);
    EXPECT_FALSE(greyed->enabled());
    EXPECT_EQ(greyed->subtitle(), "Backend's disabled/not available");
    EXPECT_EQ(greyed->subtitleColor, UIColor::qvrnRed());
    EXPECT_EQ(greyed->checkboxImage->image()->name(), "ic_circle_empty_32x32");
    EXPECT_EQ(row(AdPartnerID::admob)->checkboxImage->image()->name(), "ic_circle_checkbox_filled_32x32");
    EXPECT_EQ(row(AdPartnerID::admob)->subtitleColor, UIColor::qvrnGray());
    // Lack of support does not put a partner in the list: s2s and inneractive are greyed, yet only
    // the two stored names are here. Saving would otherwise turn a backend decision into a user
    // choice.
    EXPECT_EQ(screen->list(), (std::set<AdPartnerID>{AdPartnerID::house, AdPartnerID::tappx}));
    // Cuts the text before the Amazon line, so the first four rows are compared: two greyed, one
    // off by choice and one on.
    EXPECT_EQ(rows().substr(0, rows().find("Amazon")),
              "S2S: off (greyed), Backend's disabled/not available\n"
              "House: off, Banner/Native\n"
              "Fyber: off (greyed), Backend's disabled/not available\n"
              "AdMob: on, Banner/Native/Interstitial\n");
    // A greyed row takes no taps.
    host.driver.tap("adPartners.row.tappx");
    // A tap that changed the list would have enabled Done, so the button shows that the tap had no
    // effect.
    EXPECT_FALSE(screen->doneButton()->isEnabled());
}

// Follows one edit from tap to storage: the row, the hint and Done react at once, the stored set
// only on saveAndClose(), and a new AdPartnerTables then sees it.
TEST_F(AdPartnerConfigurator, TappingARowShowsTheHintAndDoneStoresTheList) {
    open();
    // Asserted because a tap that missed its target would make every later check misleading;
    // lastError() then gives the reason.
    ASSERT_TRUE(host.driver.tap("adPartners.row.smaato")) << host.driver.lastError();
    host.settle();
    qv::testing::screenPicture(*nav->view(), "ad-configurator-changed");
    // Smaato's row unchecked, the restart hint above the list.
    EXPECT_EQ(host.driver.dump(*nav->view()),
              "View frame=(0,0,390,844)\n"
              "  TableView#adPartners.table frame=(0,0,390,844) offset=(0,-91) content=390x580 rows=[11]\n"
              "    StackView frame=(0,0,390,64) axis=vertical alignment=center\n"
              "      View#adPartners.restartHint\n"
              "        ImageView tint=colorQvrnGray image=ic_exclamation_40x40(template)\n"
              "        Label text=\"You should restart the app for configuration to take effect.\" font=12.65/bold color=colorQvrnGray lines=0\n"
              "    HeaderView frame=(0,64,390,32)\n"
              "      Label text=\"Available Partners\" font=17.25/medium color=colorQvrnGray\n"
              "      Button#adPartners.toggleAll image=checklist(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.s2s frame=(0,96,390,44) row=0.0\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"S2S\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.house frame=(0,140,390,44) row=0.1\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"House\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Native\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.inneractive frame=(0,184,390,44) row=0.2\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"Fyber\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Interstitial\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.admob frame=(0,228,390,44) row=0.3\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"AdMob\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Native/Interstitial\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.amazon frame=(0,272,390,44) row=0.4\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"Amazon\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.smaato frame=(0,316,390,44) row=0.5\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"Smaato\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Native\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_empty_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.pubmatic frame=(0,360,390,44) row=0.6\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"Pubmatic\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Native/Interstitial\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.criteo frame=(0,404,390,44) row=0.7\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"Criteo\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.mobilefuse frame=(0,448,390,44) row=0.8\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"MobileFuse\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Native/Interstitial\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.tappx frame=(0,492,390,44) row=0.9\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"TappX\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Interstitial\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "    ContactWithRoundCheckboxTableCell#adPartners.row.inmobi frame=(0,536,390,44) row=0.10\n"
              "      View\n"
              "        ImageView layer={corner=20 clips} image=ic_ads_25x25\n"
              "        StackView axis=vertical\n"
              "          Label text=\"InMobi\" font=17.25/regular color=colorQvrnBlack\n"
              "          Label text=\"Banner/Native/Interstitial\" font=12.65/medium color=colorQvrnGray\n"
              "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
              "  NavigationBar\n"
              "    Button title=\"Cancel\" font=15/regular titleColor=systemBlue\n"
              "    Label#navigation.title text=\"Ads partner Configurator\" font=17/semibold color=label\n"
              "    Button title=\"Done\" font=15/regular titleColor=systemBlue\n");
    EXPECT_FALSE(row(AdPartnerID::smaato)->isItemSelected);
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    const auto hint = screen->tableView()->viewWithIdentifier("adPartners.restartHint");
    ASSERT_TRUE(hint);
    EXPECT_FALSE(hint->isHidden());
    // Looks at the latest entry only, because opening the screen has already logged a heavy
    // impact.
    EXPECT_EQ(host.app.haptics().back(), "impact.light");
    EXPECT_FALSE(ads.state.disabledAdPartners());  // nothing stored before Done
    screen->saveAndClose();
    // The set is stored as raw values, so smaato is spelled here as in its row identifier.
    EXPECT_EQ(ads.state.disabledAdPartners(), (std::set<std::string>{"smaato"}));
    EXPECT_EQ(dismissals, 1);
    // The next launch reads it once: every coordinator's partner table skips smaato.
    AdPartnerTables nextLaunch;
    EXPECT_TRUE(nextLaunch.isDisabled(AdPartnerID::smaato, ads.state));
    // The counter-check: a table that disabled everything would pass the line for smaato alone.
    EXPECT_FALSE(nextLaunch.isDisabled(AdPartnerID::admob, ads.state));
}

// Starting with one partner off, the first toggle turns everything on; starting with everything
// on, the second turns everything off.
TEST_F(AdPartnerConfigurator, ToggleAllSwitchesEverythingOnThenEverythingOff) {
    ads.state.setDisabledAdPartners(std::set<std::string>{"admob"});
    open();
    ASSERT_TRUE(host.driver.tap("adPartners.toggleAll")) << host.driver.lastError();
    EXPECT_TRUE(screen->list().empty());
    screen->toggleAllPartners();
    // Twelve is one more than the eleven rows: Facebook is switched off with the rest, although
    // open() did not name it as supported and it has no row. A count taken from the visible rows
    // would be wrong here.
    EXPECT_EQ(screen->list().size(), 12u);
    EXPECT_TRUE(screen->list().contains(AdPartnerID::facebook));
    host.settle();
    EXPECT_FALSE(row(AdPartnerID::house)->isItemSelected);
    screen->saveAndClose();
    // Saving writes the whole list, including the partner without a row, so storage must hold the
    // same twelve.
    EXPECT_EQ(ads.state.disabledAdPartners()->size(), 12u);
    EXPECT_TRUE(ads.state.disabledAdPartners()->contains("facebook"));
}

// Tries both exits with the same edit pending. Tapping admob, the one disabled partner, empties
// the list; close() leaves the stored set alone, and saveAndClose() on the same screen object
// still has the edit and writes it.
TEST_F(AdPartnerConfigurator, DoneWithEverythingOnRemovesTheKeyAndCancelKeepsIt) {
    ads.state.setDisabledAdPartners(std::set<std::string>{"admob"});
    open();
    host.driver.tap("adPartners.row.admob");
    screen->close();  // Cancel
    EXPECT_EQ(ads.state.disabledAdPartners(), (std::set<std::string>{"admob"}));
    EXPECT_EQ(dismissals, 1);
    screen->saveAndClose();  // Done with admob back on
    // An empty list is stored as no value, not as an empty set, so "everything on" and "never
    // configured" are the same state.
    EXPECT_FALSE(ads.state.disabledAdPartners());
    // Checks the raw key as well, since the accessor could report nothing while a value was still
    // stored.
    EXPECT_FALSE(ads.suite.objectForKey("banner.ad.disabled.list"));
}

}  // namespace
}  // namespace qv
