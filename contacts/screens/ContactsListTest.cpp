/*
 * Builds the contacts list screen from its parts over scripted contacts and a scripted service
 * stream, drives it as a user would, and checks what comes out. A test makes a ListRig, loads
 * contacts, calls show(), then acts through host.driver or the screen's own methods. host.settle()
 * lets pending work finish before results are read. Those results come from three places: a text
 * dump of the views, rows() for the listed sections and names, and the recorders, which keep the
 * routes asked of the navigation and the alerts put on the queue. The rig also sets process-wide
 * state (the presentation queue and the signed-in profile source), which its destructor clears
 * before the next rig is made.
 */
#include "contacts/screens/ContactsViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/NamedTimers.h"
#include "foundation/cells/SingleLabelCell.h"
#include "foundation/views/SignedInProfile.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/ZRStanza.h"
#include "session/testing/StreamUnderTest.h"
#include "settings/Blacklist.h"
#include "contacts/screens/LimitedContactAccessPickerButton.h"

namespace qv {
namespace {

using testing::ContactScreensRig;
using Status = ContactScreensRig::Status;

// Records each route asked for as a short line.
class RecordingContactsNavigation : public ContactsNavigation {
public:
    // The line carries the contact's name and, when the detail is to be replaced, a suffix:
    // "details Ann Lee (replacing)". Tests compare these strings exactly, so a change of wording
    // here has to be made in their expectations too.
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& contact, bool replace) override {
        steps.push_back("details " + contact->name() + (replace ? " (replacing)" : ""));
    }
    // A missing phone is written as "-", which keeps it apart from a number: adding a contact from
    // the list gives "new - (replacing)".
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>& phone, bool replace) override {
        steps.push_back("new " + phone.value_or("-") + (replace ? " (replacing)" : ""));
    }
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>& contact, bool replace) override {
        steps.push_back("edit " + contact->name() + (replace ? " (replacing)" : ""));
    }
    void displayEmptyContactScreen() override { steps.push_back("blank"); }
    // Placeholder requests go to a list of their own, so that tests comparing the exact sequence
    // of steps needn't account for them. True is recorded as "when missing", false as "renewed".
    void installBlankContactPlaceholder(bool onlyWhenMissing) override {
        placeholders.push_back(onlyWhenMissing ? "when missing" : "renewed");
    }
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override {
        steps.push_back("call " + endpoint->normalizedString());
    }
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override {
        steps.push_back("chat " + endpoint->normalizedString());
    }
    void openSettingsPage() override { steps.push_back("settings"); }
    // Only the share type and the origin are kept, as in "invite 0 Contacts_inviteFriends". The
    // anchor rectangle and the endpoint are dropped, so no test here can check them.
    void showInviteFriendsDialogFor(int shareType, ui::Rect, const std::shared_ptr<ZREndpointProtocol>&,
                                    const std::string& origin) override {
        steps.push_back("invite " + std::to_string(shareType) + " " + origin);
    }
    // Routes in the order they were asked for. Tests compare the whole vector, so a route too many
    // fails them just as a missing one does.
    std::vector<std::string> steps;
    std::vector<std::string> placeholders;  // the blank contact placeholder asked for
};

// The contacts list on the contacts rig, in a navigation stack, with the recording queue, a
// signed-in profile, the progress overlay and a block list over a scripted service stream.
struct ListRig : ContactScreensRig {
    // The members below are already built when this body runs, so the queue, the overlay and the
    // stream can be wired together here. The base class comes first of all and supplies the host
    // that several member initialisers use.
    explicit ListRig(Status access = Status::authorized, ui::DeviceDescription device = {}) : ContactScreensRig(access, device) {
        // One queue is installed for the process, given to the overlay and, in show(), handed to
        // the screen, so alerts from all of them land in one record. Tests that must tell the
        // list's own queue from the installed one replace the installed one after show().
        ModalPresentationQueue::setInstance(queue);
        hud.setPresentation(queue);
        // The inner lambda is called on the spot and only serves to build the stanza inside the
        // expression. Its "did" attribute is the user's own number: "+12125550000" is what the
        // first row shows as "(212) 555-0000".
        auto profile = XmppVCardInfo::initWithStanza([] {
            auto stanza = ZRStanza::initWithName("sip-vCard");
            stanza->addAttributeNamed("did", "+12125550000");
            return stanza;
        }());
        // The source holds its own reference to the profile, which therefore lives on after this
        // constructor returns, until the destructor replaces the source.
        SignedInProfile::setSource([profile] { return profile; });
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<BlacklistStanzaHandler>(under.stream, ServiceNamespaces{});
        // The block list gets its handler through a lambda that reads the member when called,
        // rather than a copy taken now. The lambda holds this rig's address, so the rig must stay
        // where it is and outlive its use.
        blacklist = std::make_shared<Blacklist>(Blacklist::Parts{host.rt.runtime, preferences, [this] { return handler; }, [] { return 100; }});
    }
    // Both settings belong to the process and not to the rig. Left in place, they would carry this
    // test's queue and profile into the next one. The body runs before the members are destroyed,
    // so they are withdrawn while everything they refer to still exists.
    ~ListRig() {
        ModalPresentationQueue::setInstance({});
        SignedInProfile::setSource({});
    }

    // Shows the list (after `load`, when the test loads contacts first); given the tab screen,
    // the list shows its bar items there.
    void show(std::shared_ptr<ui::ViewController> tab = nullptr) {
        ContactsViewController::Parts parts;
        parts.helper = helper;
        parts.model = contacts.model;
        parts.navigation = navigation;
        parts.blacklist = blacklist;
        parts.hud = &hud;
        parts.presentation = queue;
        // Being signed in and having an account follow the same flag, so clearing `logged` makes
        // both answers false. The flag is read at each call, not copied when the list is shown.
        parts.isLogged = [this] { return logged; };
        parts.hasAccount = [this] { return logged; };
        parts.documentsFolder = documents.path();
        // The screen's background work is given the runtime's main queue, so it takes its turn
        // with the other work there and needs no second queue to be waited for.
        parts.background = &host.rt.runtime.mainQueue;
        // Calling an empty std::function throws, so a test that sets no pager gets a null view
        // here instead. `pager` is looked up at each call, which lets a test change the answer
        // while the list is on screen.
        parts.onboardingView = [this] { return pager ? pager() : nullptr; };
        screen = std::make_shared<ContactsViewController>(std::move(parts));
        // The tab screen is handed over before the list enters its stack and window, so the list
        // knows where its bar items belong by the time it is displayed.
        if (tab) screen->prepareForDisplayWithNavItem(tab);
        stack = std::make_shared<ui::NavigationController>(screen);
        window = host.show(stack);
        host.settle();
    }
    std::function<std::shared_ptr<ui::View>()> pager;
    // The rows shown: section titles and names, one line each.
    std::vector<std::string> rows() {
        std::vector<std::string> lines;
        auto& table = *screen->tableView();
        for (std::size_t s = 0; s < table.numberOfSections(); ++s) {
            if (auto title = screen->titleForHeader(table, s)) lines.push_back("[" + *title + "]");
            for (std::size_t r = 0; r < table.numberOfRows(s); ++r) {
                auto contact = screen->contactAtIndexPath({s, r});
                lines.push_back(contact ? contact->name() : "my number");
            }
        }
        return lines;
    }

    // Members are initialised in the order they are declared and destroyed in reverse, and several
    // depend on it, so take care when moving one. This queue needs only `host`, which the base
    // class has built by then.
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    std::shared_ptr<RecordingContactsNavigation> navigation = std::make_shared<RecordingContactsNavigation>();
    // Must stay above `preferences`, whose initialiser asks this folder for its path. The screen
    // is given the same path as its documents folder.
    platform::testing::TemporaryFolder documents;
    platform::UserDefaults preferences{documents.path(), "group.com.vormelian.main"};
    testing::StreamUnderTest under{host.rt.runtime};
    std::shared_ptr<BlacklistStanzaHandler> handler;
    std::shared_ptr<Blacklist> blacklist;
    // Must stay above `hud`, which is constructed from it.
    NamedTimers timers{host.rt.runtime};
    ProgressHUD hud{host.app, timers};
    // Stands for the session: true unless a test clears it, as the signed-out case of the blocking
    // test does before showing the list.
    bool logged = true;
    // Declared after `hud` because the screen is given a plain pointer to it. With the reverse
    // order of destruction, the rig lets go of the window, the stack and the screen before the
    // overlay goes.
    std::shared_ptr<ContactsViewController> screen;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
};

// Each case compares the dump of the entire window, so a change to the bar, the row or the footer
// shows up here. In the first, the content height of 135 is the own-number row of 55 plus the
// footer of 80. In the second, the dump has no table at all, while the navigation bar is the same
// as with access.
TEST(ContactsList, WithoutContactsShowsTheOwnNumberAndFooterOrOnlyThePrivateContactsNotice) {
    // With access: the own-number row, the invitation footer and the empty image. Without: only
    // the notice (the app keeps the contacts in its private store).
    const std::pair<Status, std::string> cases[] = {
        {Status::authorized,
              "Window frame=(0,0,390,844) key\n"
              "  View frame=(0,0,390,844)\n"
              "    View frame=(0,0,390,844) bg=white\n"
              "      TableView#contacts content=390x135 rows=[1]\n"
              "        SingleLabelCell#myNumber frame=(0,0,390,55) row=0.0\n"
              "          View frame=(0,0,390,55)\n"
              "            StackView axis=horizontal spacing=8 alignment=center\n"
              "              ImageView tint=colorQvrnDarkBlack image=phone_in_circle(template)\n"
              "              Label text=\"MY NUMBER: (212) 555-0000\" font=17/regular color=label runs=\"MY NUMBER: \"{14.95/regular} \"(212) 555-0000\"{14.95/medium}\n"
              "        View frame=(0,55,390,80)\n"
              "          Button#inviteFriends tint=colorQvrnBlue title=\"Invite Friends\" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)\n"
              "      ImageView#noContactsImage image=ic_contact_book\n"
              "    NavigationBar\n"
              "      Button title=\"Search\" font=15/regular titleColor=systemBlue\n"
              "      SegmentedControl#contactsSegments segments=[\"Contacts\",\"Favorites\"] selected=0\n"
              "      Button title=\"Add\" font=15/regular titleColor=systemBlue\n"},
        {Status::denied,
              "Window frame=(0,0,390,844) key\n"
              "  View frame=(0,0,390,844)\n"
              "    View frame=(0,0,390,844) bg=white\n"
              "      StackView#privateContactsNotice axis=vertical spacing=12\n"
              "        ImageView image=ic_contact_shield_32x32(template)\n"
              "        Label text=\"You're using Private Contacts\" font=17.25/medium color=colorQvrnBlack lines=0\n"
              "        Label text=\"If you want to use Native Contacts\" font=17.25/regular color=colorQvrnBlack lines=0\n"
              "        Button#openAppSettings bg=clear tint=colorQvrnGray title=\"Open Settings\" font=15/regular titleColor=colorQvrnGray background=ic_rounded_box_r6(template) insets=(8,16,8,16)\n"
              "    NavigationBar\n"
              "      Button title=\"Search\" font=15/regular titleColor=systemBlue\n"
              "      SegmentedControl#contactsSegments segments=[\"Contacts\",\"Favorites\"] selected=0\n"
              "      Button title=\"Add\" font=15/regular titleColor=systemBlue\n"},
    };
    // Access is fixed when a rig is constructed, so each case needs its own. Contacts are loaded
    // even when empty: that is a loaded list with nothing in it, unlike one that isn't ready yet.
    for (const auto& [access, golden] : cases) {
        ListRig rig(access);
        rig.load({});
        rig.show();
        EXPECT_EQ(rig.host.driver.dump(), golden) << static_cast<int>(access);
        // Without contacts there are no initials to offer, so both cases must give no index
        // titles.
        EXPECT_TRUE(rig.screen->sectionIndexTitles(*rig.screen->tableView()).empty());
        rig.writePicture(*rig.window, access == Status::authorized ? "list-empty" : "list-private-notice", {390, 844});
    }
}


TEST(ContactsList, TheIndexShowsOnceTheListIsClearlyLongerThanTheScreen) {
    // 660 points and one section shown: 935 / 55 = 17 rows (the own-number row counts).
    EXPECT_EQ(ContactsViewController::indexLimit(660, 1, 10), 17);
    EXPECT_EQ(ContactsViewController::indexLimit(660, 1, 28), 17);  // any header height
    // The first section costs nothing and the other two take one header of 10 points each. 915 /
    // 55 is about 16.6, and the fraction is cut off, since only whole rows count. With a single
    // section nothing is subtracted, which is why the header height doesn't matter above.
    EXPECT_EQ(ContactsViewController::indexLimit(660, 3, 10), 16);  // (935 - 20) / 55
    struct Case {
        std::vector<std::size_t> rows;
        bool shown;
    };
    // Rows are added up over all sections, the own-number row included, and the limit itself is
    // enough: 1 + 5 + 5 + 6 = 17 shows the index, 1 + 5 + 5 + 5 = 16 does not. How the rows are
    // spread over the sections makes no difference.
    const Case cases[] = {
        {{1, 16}, true},     // 17 rows
        {{1, 15}, false},    // 16 rows
        {{1, 5, 5, 6}, true},
        {{1, 5, 5, 5}, false},
        {{1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ContactsViewController::reachesLimit(c.rows, 17), c.shown) << c.rows.size();

    // On the screen: the titles are the initials, and index title i leads to section i + 1.
    ListRig rig;
    // Twenty contacts, one for each letter from A to T, give every section a single row. With the
    // nameless contact and the own-number row the table has 22 rows and 21 index titles.
    std::vector<ContactScreensRig::Record> records;
    for (char initial = 'A'; initial <= 'T'; ++initial) {
        // The suffix runs from 10 for A to 29 for T. Starting at 10 keeps it at two digits, so
        // each number has ten digits and no two are alike.
        records.push_back(ContactScreensRig::record(std::string(1, initial), std::string(1, initial) + "nn", "",
                                                    {"21255501" + std::to_string(10 + initial - 'A')}));
    }
    records.push_back(ContactScreensRig::record("z", "", "", {"2125550199"}));  // no name: "#", last
    rig.load(records);
    rig.show();
    auto& table = *rig.screen->tableView();
    auto titles = rig.screen->sectionIndexTitles(table);
    ASSERT_EQ(titles.size(), 21u);
    EXPECT_EQ(titles.front(), "A");
    EXPECT_EQ(titles.back(), "#");
    EXPECT_EQ(rig.screen->sectionForSectionIndexTitle(table, "A", 0), 1u);
    // "C" is the third title, at position 2, so it leads to section 3. The shift by one comes from
    // the own-number section at the top, which has no title and so no entry in the index.
    ASSERT_TRUE(table.userTapSectionIndexTitle("C"));
    EXPECT_EQ(rig.screen->titleForHeader(table, 3), "C");
    rig.host.settle();
    rig.writePicture(*rig.window, "list-with-index", {390, 844});
}

TEST(ContactsList, SearchIsTrimmedAndKeepsToFavouritesInTheirSegment) {
    ListRig rig;
    // The arguments are the id, the given name, the family name, the numbers and, optionally,
    // whether the contact is a favourite. Only the first contact is one, and two of the names
    // begin with "Ann", so a search for "ann" gives different rows in the two segments.
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"}, true),
              ContactScreensRig::record("b", "Bob", "Ray", {"2125550101"}),
              ContactScreensRig::record("c", "Annie", "Cole", {"2125550102"})});
    rig.show();
    struct Case {
        const char* typed;
        bool favourites;
        std::vector<std::string> rows;
    };
    // The own-number row stays whatever is typed, while a section without a match loses its header
    // too. "  ann \n" finds the same rows as "ann" would, and blanks alone count as no search.
    // Digits are matched inside the numbers: "555010" is part of all three, so everything stays
    // listed.
    const Case cases[] = {
        {"", false, {"my number", "[A]", "Ann Lee", "Annie Cole", "[B]", "Bob Ray"}},
        {"  ann \n", false, {"my number", "[A]", "Ann Lee", "Annie Cole"}},
        {"   ", false, {"my number", "[A]", "Ann Lee", "Annie Cole", "[B]", "Bob Ray"}},
        {"555010", false, {"my number", "[A]", "Ann Lee", "Annie Cole", "[B]", "Bob Ray"}},
        {"ann", true, {"my number", "[A]", "Ann Lee"}},
        {"bob", true, {"my number"}},  // only a non-favourite matches
        {"", true, {"my number", "[A]", "Ann Lee"}},
    };
    // Search is opened once, ahead of the loop, and stays open for all the cases. The search bar
    // takes the place of the segments in the bar, so the loop sets the segment on the control
    // itself instead of tapping it.
    ASSERT_TRUE(rig.host.driver.tap("Search")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_EQ(rig.screen->navigationItem().titleView(), rig.screen->searchBar());
    for (const Case& c : cases) {
        rig.screen->segmentedControl()->setSelectedSegmentIndex(c.favourites ? 1 : 0);
        rig.screen->searchBar()->setText("");
        // All cases share one screen. When a case has nothing to type, this direct call is what
        // makes the list drop the previous search, as the last case needs after "bob". It follows
        // the segment change, so the list is refreshed with both settings in place.
        rig.screen->searchBarTextDidChange(*rig.screen->searchBar(), "");
        // Tests the first character, so only the empty string is skipped. The case made of blanks
        // is still typed, because trimming it is the point.
        if (*c.typed) {
            ASSERT_TRUE(rig.host.driver.typeText("contactsSearch", c.typed)) << rig.host.driver.lastError();
        }
        rig.host.settle();
        EXPECT_EQ(rig.rows(), c.rows) << "\"" << c.typed << "\" " << c.favourites;
    }
    // Cancel: the segments come back, the search is cleared.
    rig.screen->onSearchCancel();
    EXPECT_EQ(rig.screen->navigationItem().titleView(), rig.screen->segmentedControl());
    EXPECT_FALSE(rig.screen->searchText());
}

// The list while searching (the search field in the bar, the matching rows) and in the favourites
// segment, as the user sees them.
TEST(ContactsList, SearchAndFavouritesAsShown) {
    struct Case {
        const char* picture;
        const char* typed;  // none: the favourites segment without a search
        std::string golden;
    };
    // The content heights add up from the parts. In the search, 55 for the own number, 28 for the
    // header, two rows of 55 and 80 for the footer make 273; in the favourites, with one row
    // fewer, 218. While searching, the field and "Cancel" replace all three items of the bar. In
    // both, only the favourite contact's row carries the star badge.
    const Case cases[] = {
        {"list-in-search", "ann", "Window frame=(0,0,390,844) key\n"
                                  "  View frame=(0,0,390,844)\n"
                                  "    View frame=(0,0,390,844) bg=white\n"
                                  "      TableView#contacts content=390x273 rows=[1,2]\n"
                                  "        SingleLabelCell#myNumber frame=(0,0,390,55) row=0.0\n"
                                  "          View frame=(0,0,390,55)\n"
                                  "            StackView axis=horizontal spacing=8 alignment=center\n"
                                  "              ImageView tint=colorQvrnDarkBlack image=phone_in_circle(template)\n"
                                  "              Label text=\"MY NUMBER: (212) 555-0000\" font=17/regular color=label runs=\"MY NUMBER: \"{14.95/regular} \"(212) 555-0000\"{14.95/medium}\n"
                                  "        TableViewHeaderFooterView frame=(0,55,390,28)\n"
                                  "          View\n"
                                  "            Label text=\"A\" font=17/regular color=label\n"
                                  "        ContactsViewTableCell#contact.Ann Lee frame=(0,83,390,55) row=1.0\n"
                                  "          View\n"
                                  "            ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                  "            Label#name text=\"Ann Lee\" font=17.25/regular color=colorQvrnBlack runs=\"Ann \"{17.25/regular} \"Lee\"{17.25/medium}\n"
                                  "            StackView axis=horizontal spacing=4 alignment=center\n"
                                  "              ImageView#favouriteBadge image=ic_star_fill_30x30(template)\n"
                                  "        ContactsViewTableCell#contact.Annie Cole frame=(0,138,390,55) row=1.1\n"
                                  "          View\n"
                                  "            ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                  "            Label#name text=\"Annie Cole\" font=17.25/regular color=colorQvrnBlack runs=\"Annie \"{17.25/regular} \"Cole\"{17.25/medium}\n"
                                  "            StackView axis=horizontal spacing=4 alignment=center\n"
                                  "        View frame=(0,193,390,80)\n"
                                  "          Button#inviteFriends tint=colorQvrnBlue title=\"Invite Friends\" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)\n"
                                  "    NavigationBar\n"
                                  "      SearchBar\n"
                                  "        TextField#contactsSearch frame=(8,8,244,28) text=\"ann\" placeholder=\"Search\" font=17/regular color=label editing\n"
                                  "      Button title=\"Cancel\" font=15/regular titleColor=systemBlue\n"},
        {"list-favourites", nullptr, "Window frame=(0,0,390,844) key\n"
                                     "  View frame=(0,0,390,844)\n"
                                     "    View frame=(0,0,390,844) bg=white\n"
                                     "      TableView#contacts content=390x218 rows=[1,1]\n"
                                     "        SingleLabelCell#myNumber frame=(0,0,390,55) row=0.0\n"
                                     "          View frame=(0,0,390,55)\n"
                                     "            StackView axis=horizontal spacing=8 alignment=center\n"
                                     "              ImageView tint=colorQvrnDarkBlack image=phone_in_circle(template)\n"
                                     "              Label text=\"MY NUMBER: (212) 555-0000\" font=17/regular color=label runs=\"MY NUMBER: \"{14.95/regular} \"(212) 555-0000\"{14.95/medium}\n"
                                     "        TableViewHeaderFooterView frame=(0,55,390,28)\n"
                                     "          View\n"
                                     "            Label text=\"A\" font=17/regular color=label\n"
                                     "        ContactsViewTableCell#contact.Ann Lee frame=(0,83,390,55) row=1.0\n"
                                     "          View\n"
                                     "            ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                     "            Label#name text=\"Ann Lee\" font=17.25/regular color=colorQvrnBlack runs=\"Ann \"{17.25/regular} \"Lee\"{17.25/medium}\n"
                                     "            StackView axis=horizontal spacing=4 alignment=center\n"
                                     "              ImageView#favouriteBadge image=ic_star_fill_30x30(template)\n"
                                     "        View frame=(0,138,390,80)\n"
                                     "          Button#inviteFriends tint=colorQvrnBlue title=\"Invite Friends\" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)\n"
                                     "    NavigationBar\n"
                                     "      Button title=\"Search\" font=15/regular titleColor=systemBlue\n"
                                     "      SegmentedControl#contactsSegments segments=[\"Contacts\",\"Favorites\"] selected=1\n"
                                     "      Button title=\"Add\" font=15/regular titleColor=systemBlue\n"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so the favourites are shown by a list that has never been
        // searched.
        ListRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"}, true),
                  ContactScreensRig::record("b", "Bob", "Ray", {"2125550101"}),
                  ContactScreensRig::record("c", "Annie", "Cole", {"2125550102"})});
        rig.show();
        // Both ways go through taps and typing, as the dumps are meant to show what a user
        // reaches. A null `typed` leaves the search closed, which also keeps the segments in the
        // bar, where "Favorites" can be tapped.
        if (c.typed) {
            ASSERT_TRUE(rig.host.driver.tap("Search")) << rig.host.driver.lastError();
            ASSERT_TRUE(rig.host.driver.typeText("contactsSearch", c.typed)) << rig.host.driver.lastError();
        } else {
            ASSERT_TRUE(rig.host.driver.tap("Favorites")) << rig.host.driver.lastError();
        }
        rig.host.settle();
        EXPECT_EQ(rig.host.driver.dump(), c.golden) << c.picture;
        rig.writePicture(*rig.window, c.picture, {390, 844});
    }
}

TEST(ContactsList, RowsOfferFavouriteAndBlockSwipesAndAContextMenu) {
    ListRig rig;
    // The first contact has two numbers, so calling it needs a choice, and is a favourite, so its
    // star can be taken away. The second has no number at all, which removes whatever depends on
    // one.
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"}, true),
              ContactScreensRig::record("b", "Bob", "", {})});
    rig.show();
    // The number choice goes through the list's own queue, not the one the process installed.
    auto installed = std::make_shared<testing::RecordingQueue>(rig.host.app);
    // Replaced after show(), when the screen already holds the rig's queue. Anything sent to the
    // process-wide queue from here on would land in `installed` and fail the check that it stayed
    // empty. The rig's destructor clears the installed queue in this case as well.
    ModalPresentationQueue::setInstance(installed);
    auto& table = *rig.screen->tableView();
    // Writes each action as its image name and background colour. A missing configuration and one
    // without actions both give an empty list, so the own-number row below is tested for having no
    // configuration at all.
    auto describe = [](const std::optional<ui::SwipeActionsConfiguration>& c) {
        std::vector<std::string> lines;
        if (!c) return lines;
        for (const auto& a : c->actions) lines.push_back(a->image->name() + " " + ui::describe(a->backgroundColor));
        return lines;
    };
    // The images tell the present state: a filled star for a favourite, an open lock for a contact
    // that isn't blocked.
    EXPECT_EQ(describe(rig.screen->trailingSwipeActions(table, {1, 0})),
              (std::vector<std::string>{"ic_star_fill_30x30 colorQvrnBlue", "ic_unlocked_30x30 colorQvrnRed"}));
    EXPECT_EQ(describe(rig.screen->trailingSwipeActions(table, {2, 0})),  // no numbers: favourite only
              (std::vector<std::string>{"ic_star_empty_30x30 colorQvrnBlue"}));
    EXPECT_FALSE(rig.screen->trailingSwipeActions(table, {0, 0}));  // the own-number row
    EXPECT_FALSE(rig.screen->contextMenuConfiguration(table, {0, 0}, {}));
    // Without a number the whole menu is missing, and not just the entries for calling and
    // messaging, although the same row still offers the favourite swipe.
    EXPECT_FALSE(rig.screen->contextMenuConfiguration(table, {2, 0}, {}));

    ASSERT_TRUE(rig.host.driver.openContextMenu("contact.Ann Lee")) << rig.host.driver.lastError();
    ASSERT_TRUE(rig.host.driver.shownMenu());
    EXPECT_EQ(rig.host.driver.shownMenu()->actionTitles(),
              (std::vector<std::string>{"Call", "Send message", "Remove from Favorites", "Block Contact", "Edit", "Share"}));
    // Call: the number choice anchored at the row, then the call.
    ASSERT_TRUE(rig.host.driver.chooseMenuItem("Call"));
    rig.host.settle();
    // The choice has to be waiting on the rig's queue before an entry is tapped. The second number
    // is picked, so the recorded call to "+12125550101" shows that the choice was followed rather
    // than the first number taken.
    ASSERT_TRUE(std::dynamic_pointer_cast<ui::AlertController>(rig.queue->current()));
    ASSERT_TRUE(rig.host.driver.tap("mobile: (212) 555-0101")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_FALSE(rig.queue->current());
    EXPECT_TRUE(installed->requests.empty() && installed->notified.empty());
    ASSERT_TRUE(rig.host.driver.openContextMenu("contact.Ann Lee"));
    ASSERT_TRUE(rig.host.driver.chooseMenuItem("Edit"));
    rig.host.settle();
    // One comparison covers both menu entries. "Edit" goes straight to its route, with no choice
    // in between even though the contact has two numbers.
    EXPECT_EQ(rig.navigation->steps, (std::vector<std::string>{"call +12125550101", "edit Ann Lee"}));

    // The favourite swipe flips the flag and redraws that row only; the row stays listed in the
    // favourites segment until the next reload.
    rig.screen->segmentedControl()->selectSegmentByUser(1);
    rig.host.settle();
    // Switching the segment changes the table too, so the log is emptied once that has settled.
    // What it holds afterwards comes from the swipe alone, which lets the count of exactly one
    // change mean something.
    table.clearChangeLog();
    ASSERT_TRUE(rig.host.driver.swipe("contact.Ann Lee", ui::Driver::Direction::Left)) << rig.host.driver.lastError();
    ASSERT_TRUE(rig.host.driver.tapSwipeAction(""));
    rig.host.settle();
    EXPECT_FALSE(rig.contact("a")->favorite());
    ASSERT_EQ(table.changeLog().size(), 1u);
    EXPECT_EQ(table.changeLog()[0].kind, ui::ListChange::Kind::ReloadRows);
    // The flag is already off, yet the row is still listed, since redrawing a row doesn't filter
    // the list again.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"my number", "[A]", "Ann Lee"}));
    // This notification makes the list rebuild its rows. The contact is then filtered out of the
    // favourites, and its section goes with it, leaving the own-number row.
    rig.host.rt.runtime.notificationCenter.post(ContactsHelper::kContactsUpdatedNotification);
    rig.host.settle();
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"my number"}));
}

// Blocking from the list: the overlay shows while the service answers; a refusal alerts only
// while the overlay is up; silence ends with the overlay's own time-out.
TEST(ContactsList, BlockingWaitsForTheServiceWithTheOverlay) {
    enum class Answer { agree, refuse, silent, signedOut };
    struct Case {
        // Names the case in failure messages. `answer` is what the service does, `blocked` the
        // contact's state afterwards, and `alerts` the exact title and message pairs expected, so
        // an empty list means that no alert may appear.
        const char* what;
        Answer answer;
        bool blocked;
        std::vector<std::pair<std::string, std::string>> alerts;
    };
    const std::pair<std::string, std::string> issue{"Connection Issue", "There was a connection problem. Please try again later."};
    // A refusal and silence end alike for the user: the same alert, and a contact that stays
    // unblocked. Signed out is told apart by its own alert, which comes without any wait.
    const Case cases[] = {
        {"agreed", Answer::agree, true, {}},
        {"refused", Answer::refuse, false, {issue}},
        {"silent", Answer::silent, false, {issue}},
        {"signed out", Answer::signedOut, false, {{"Vormelian is connecting", "Please try again in a few seconds."}}},
    };
    for (const Case& c : cases) {
        ListRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
        rig.logged = c.answer != Answer::signedOut;
        rig.show();
        // The stream may have sent something before this point, so the signed-out case compares
        // with this copy instead of expecting nothing to have been sent.
        const auto sentBefore = rig.under.lastSent();
        ASSERT_TRUE(rig.host.driver.openContextMenu("contact.Ann Lee")) << c.what;
        ASSERT_TRUE(rig.host.driver.chooseMenuItem("Block Contact")) << c.what;
        rig.host.settle();
        if (c.answer == Answer::signedOut) {
            EXPECT_EQ(rig.under.lastSent(), sentBefore) << c.what;  // nothing sent
        } else {
            // The request carries the number in its international form, although the contact was
            // recorded as "2125550100".
            EXPECT_NE(rig.under.lastSent().find("<blacklist-item>+12125550100</blacklist-item>"), std::string::npos) << c.what;
            // One second is short enough for the overlay to be still waiting. The silent case then
            // moves on by 20 more, so the overlay's time-out must fall after 1 second and no later
            // than 21.
            rig.host.advanceBy(std::chrono::seconds(1));
            EXPECT_TRUE(rig.hud.shouldHide()) << c.what;  // the overlay is up
        }
        if (c.answer == Answer::agree) rig.under.answer("result", "");
        if (c.answer == Answer::refuse) rig.under.answer("error", "<error/>");
        if (c.answer == Answer::silent) rig.host.advanceBy(std::chrono::seconds(20));
        rig.host.settle();
        // shouldHide() is read as the sign of an overlay on screen: true during the wait above,
        // false here once an answer or the time-out has ended it. For the signed-out case it is
        // false because no wait began.
        EXPECT_FALSE(rig.hud.shouldHide()) << c.what;
        EXPECT_EQ(rig.queue->alerts, c.alerts) << c.what;
        // The contacts' copy of the block list (the row's badge) follows the answer.
        EXPECT_EQ(rig.contact("a")->isBlocked(), c.blocked) << c.what;
        if (c.answer == Answer::silent) {
            // A refusal arriving after the time-out adds nothing.
            rig.under.answer("error", "<error/>");
            rig.host.settle();
            // The time-out has already reported the problem and taken the overlay down, so the
            // count must stay at the one alert it raised.
            EXPECT_EQ(rig.queue->alerts.size(), 1u);
        }
    }
}

TEST(ContactsList, ChoosingAddingAndInvitingGoThroughTheNavigation) {
    ListRig rig;
    // Showing first puts the list on screen while its contacts aren't ready, the state in which
    // adding one must be turned down with an alert.
    rig.show();  // nothing loaded yet
    // The alerts go through the list's own queue, not the one the process installed.
    auto installed = std::make_shared<testing::RecordingQueue>(rig.host.app);
    ModalPresentationQueue::setInstance(installed);
    rig.screen->onAddContact();
    EXPECT_EQ(rig.queue->alerts, (std::vector<std::pair<std::string, std::string>>{
                                     {"Contacts unavailable", "Contacts are not ready yet, please try again later"}}));
    // Loading now, with the list already displayed, has to bring the rows in without another
    // show().
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});  // "ContactsUpdated" reloads
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"my number", "[A]", "Ann Lee"}));
    ASSERT_TRUE(rig.host.driver.tap("Add"));
    ASSERT_TRUE(rig.host.driver.tap("contact.Ann Lee"));
    ASSERT_TRUE(rig.host.driver.tap("myNumber"));  // nothing
    ASSERT_TRUE(rig.host.driver.tap("inviteFriends"));
    // The rest of the test depends on the segment: the origin passed with an invitation names the
    // one selected. The only contact isn't a favourite, so this segment has just the own-number
    // row, and the footer with its button must still be there.
    rig.screen->segmentedControl()->selectSegmentByUser(1);
    ASSERT_TRUE(rig.host.driver.tap("inviteFriends"));
    rig.host.settle();
    // Four steps for everything above. The refused attempt to add and the tap on the own-number
    // row are both missing from it, which is the check that neither led anywhere.
    EXPECT_EQ(rig.navigation->steps, (std::vector<std::string>{"new - (replacing)", "details Ann Lee (replacing)",
                                                               "invite 0 Contacts_inviteFriends", "invite 0 Favorites_inviteFriends"}));
    // The own-number menu copies the number.
    rig.screen->segmentedControl()->selectSegmentByUser(0);
    rig.host.settle();
    // A touch held shorter than the row's long press shows nothing; a long press, the menu.
    auto row = rig.host.driver.find<SingleLabelCell>("myNumber");
    ASSERT_TRUE(row && row->longTapRecognizer());
    ASSERT_TRUE(rig.host.driver.longPress("myNumber", row->longTapRecognizer()->minimumPressDuration() / 2));
    EXPECT_FALSE(rig.host.app.editMenu().isVisible());
    ASSERT_TRUE(rig.host.driver.longPress("myNumber", row->longTapRecognizer()->minimumPressDuration()));
    ASSERT_TRUE(rig.host.app.editMenu().isVisible());
    ASSERT_TRUE(rig.host.driver.chooseEditMenuItem("Copy")) << rig.host.driver.lastError();
    // The pasteboard gets the number as the row displays it, not the "+12125550000" held by the
    // profile.
    EXPECT_EQ(rig.host.app.pasteboard().string(), "(212) 555-0000");
    // The queue keeps every alert of the test, beginning with the one about contacts not being
    // ready, so only the latest is looked at.
    EXPECT_EQ(rig.queue->alerts.back().second, "Your Vormelian number has been copied to the clipboard.");
    EXPECT_TRUE(installed->alerts.empty());
}

// On every phone and on a pad "Invite Friends" stands in the middle of the list under its rows.
TEST(ContactsList, InviteFriendsIsCentredOnEveryScreen) {
    for (const auto& size : ui::testing::screenSizes()) {
        // Adds the screen's name to any failure inside the loop, which would otherwise not tell
        // which size went wrong.
        SCOPED_TRACE(size.name);
        ListRig rig(Status::authorized, testing::deviceFor(size));
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"}), ContactScreensRig::record("b", "Bob", "Ray", {"2125550101"})});
        rig.show();
        auto invite = rig.host.driver.find("inviteFriends");
        ASSERT_TRUE(invite);
        // Converting to a null view gives window coordinates, so the button is measured against
        // the whole screen and not against the footer that holds it. On a screen 390 wide its
        // middle must be at 195, and half a point either way is allowed for rounding.
        const ui::Rect at = invite->convertRectTo(invite->bounds(), nullptr);
        EXPECT_NEAR(at.x + at.width / 2, size.width() / 2, 0.5);
        rig.writePicture(*rig.window, std::string("list-") + size.name, {size.width(), size.height()});
        // Being centred isn't enough: the button must also be reachable at this size. Since the
        // rig is new for each size, exactly one step is expected.
        ASSERT_TRUE(rig.host.driver.tap("inviteFriends")) << rig.host.driver.lastError();
        EXPECT_EQ(rig.navigation->steps, std::vector<std::string>{"invite 0 Contacts_inviteFriends"});
    }
}

TEST(ContactsList, ALimitedAccessGrantReloadsTheList) {
    ui::DeviceDescription device;
    // Limited access to contacts is a feature of iOS 18, so the device has to report that system
    // version as well as the limited status.
    device.systemVersion = 18;
    ListRig rig(Status::limited, device);
    auto access = std::make_shared<ContactsLimitedAccess>(rig.helper);
    // This instance is process-wide too. It needs the rig's helper, so it can only be made once
    // the rig exists, and it is installed before the list is shown.
    LimitedContactsAccess::setInstance(access);
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    rig.show();
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"my number", "[A]", "Ann Lee"}));
    // The user shares one more contact in the system's picker.
    ASSERT_TRUE(rig.host.driver.tap("limitedContactAccess.button")) << rig.host.driver.lastError();
    rig.host.settle();
    // Takes the present records, adds one and puts them back while the picker is open, as if the
    // user had ticked another contact. Nothing reaches the list yet.
    auto records = rig.dispatcher->records();
    records.push_back(ContactScreensRig::record("b", "Bo", "Ray", {"2125550101"}));
    rig.dispatcher->setRecords(records);
    ASSERT_TRUE(rig.host.driver.tap("contactAccessPicker.done")) << rig.host.driver.lastError();
    rig.host.settle();
    // The test posts no notification itself, so closing the picker must be what made the list load
    // again, with a new section for the added contact.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"my number", "[A]", "Ann Lee", "[B]", "Bo Ray"}));
    // The rig's destructor knows nothing of this instance, so the test withdraws it itself.
    LimitedContactsAccess::setInstance({});
}

// In the main tab screen: the tab's bar items go to the tab screen's navigation item (and the
// search's changes with them), the onboarding pager heads the list, and the split view's
// placeholder becomes the blank contact screen.
TEST(ContactsList, TakesPartInTheTabScreenWithTheOnboardingPagerAndThePlaceholder) {
    ListRig rig;
    auto pager = std::make_shared<ui::View>();
    pager->setFrame({0, 0, 390, 120});
    pager->setAccessibilityIdentifier("onboardingPager");
    // Captured by reference below, so assigning to this variable later changes what the list gets
    // the next time it asks for the pager.
    std::shared_ptr<ui::View> shown = pager;
    rig.pager = [&shown] { return shown; };
    auto tab = std::make_shared<ui::ViewController>();
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    // The list itself still goes into the window, in its own stack. The tab screen isn't displayed
    // and only lends its navigation item.
    rig.show(tab);
    EXPECT_TRUE(rig.screen->showAlert() && rig.screen->showNativeAd() && rig.screen->showNavigationBar());
    EXPECT_EQ(tab->navigationItem().titleView(), rig.screen->segmentedControl());
    ASSERT_EQ(tab->navigationItem().rightBarButtonItems().size(), 1u);
    EXPECT_EQ(tab->navigationItem().rightBarButtonItems()[0]->title(), "Add");
    EXPECT_EQ(rig.screen->tableView()->tableHeaderView(), pager);
    // On first display the list asks for the placeholder only if there is none, so one already in
    // place isn't replaced.
    EXPECT_EQ(rig.navigation->placeholders, std::vector<std::string>{"when missing"});

    // The tab screen isn't in the window, so its bar has nothing to tap, and the search is opened
    // and cancelled through the screen's methods. Opening it must change the tab's item, down to
    // removing the left button.
    rig.screen->onSearchButtonClicked();
    EXPECT_EQ(tab->navigationItem().titleView(), rig.screen->searchBar());
    EXPECT_FALSE(tab->navigationItem().leftBarButtonItem());
    rig.screen->onSearchCancel();
    EXPECT_EQ(tab->navigationItem().titleView(), rig.screen->segmentedControl());

    // The pager changes (or goes): the header follows.
    shown = nullptr;
    // The new answer has no effect by itself: the list asks for the pager again when this is
    // posted. A null view must remove the header rather than leave the old one standing.
    rig.host.rt.runtime.notificationCenter.post(ContactsViewController::kOnboardingChangedNotification);
    rig.host.settle();
    EXPECT_FALSE(rig.screen->tableView()->tableHeaderView());

    // Choosing a contact opens it and renews the placeholder.
    rig.navigation->placeholders.clear();
    ASSERT_TRUE(rig.host.driver.tap("contact.Ann Lee"));
    EXPECT_EQ(rig.navigation->steps, std::vector<std::string>{"details Ann Lee (replacing)"});
    EXPECT_EQ(rig.navigation->placeholders, std::vector<std::string>{"renewed"});
}

TEST(ContactsList, ContactsRowsSwipesAndMenuAsShown) {
    ListRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"}, true),
              ContactScreensRig::record("b", "Bob", "Ray", {"2125550200"}), ContactScreensRig::record("c", "Cy", "", {"2125550300"})});
    // Each of the three contacts gets a different mark: the first is a favourite, the second uses
    // the service and the third is blocked. Both sets name numbers in international form, while
    // the records hold them without the country code.
    rig.serviceUsers = {"+12125550200"};
    rig.block({"+12125550300"});
    rig.show();
    // Each row's marks: the favourite star, the service-user badge, the blocked mark.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->tableView()),
              "TableView#contacts content=390x384 rows=[1,1,1,1]\n"
              "  SingleLabelCell#myNumber frame=(0,0,390,55) row=0.0\n"
              "    View frame=(0,0,390,55)\n"
              "      StackView axis=horizontal spacing=8 alignment=center\n"
              "        ImageView tint=colorQvrnDarkBlack image=phone_in_circle(template)\n"
              "        Label text=\"MY NUMBER: (212) 555-0000\" font=17/regular color=label runs=\"MY NUMBER: \"{14.95/regular} \"(212) 555-0000\"{14.95/medium}\n"
              "  TableViewHeaderFooterView frame=(0,55,390,28)\n"
              "    View\n"
              "      Label text=\"A\" font=17/regular color=label\n"
              "  ContactsViewTableCell#contact.Ann Lee frame=(0,83,390,55) row=1.0\n"
              "    View\n"
              "      ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      Label#name text=\"Ann Lee\" font=17.25/regular color=colorQvrnBlack runs=\"Ann \"{17.25/regular} \"Lee\"{17.25/medium}\n"
              "      StackView axis=horizontal spacing=4 alignment=center\n"
              "        ImageView#favouriteBadge image=ic_star_fill_30x30(template)\n"
              "  TableViewHeaderFooterView frame=(0,138,390,28)\n"
              "    View\n"
              "      Label text=\"B\" font=17/regular color=label\n"
              "  ContactsViewTableCell#contact.Bob Ray frame=(0,166,390,55) row=2.0\n"
              "    View\n"
              "      ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      Label#name text=\"Bob Ray\" font=17.25/regular color=colorQvrnBlack runs=\"Bob \"{17.25/regular} \"Ray\"{17.25/medium}\n"
              "      StackView axis=horizontal spacing=4 alignment=center\n"
              "        ImageView#serviceUserBadge image=qvrnCallIndicatorSmall\n"
              "  TableViewHeaderFooterView frame=(0,221,390,28)\n"
              "    View\n"
              "      Label text=\"C\" font=17/regular color=label\n"
              "  ContactsViewTableCell#contact.Cy frame=(0,249,390,55) row=3.0\n"
              "    View\n"
              "      ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      Label#name text=\"Cy\" font=17.25/regular color=colorQvrnBlack\n"
              "      StackView axis=horizontal spacing=4 alignment=center\n"
              "        ImageView#blockedBadge image=ic_blocked_small\n"
              "  View frame=(0,304,390,80)\n"
              "    Button#inviteFriends tint=colorQvrnBlue title=\"Invite Friends\" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)\n");
    rig.writePicture(*rig.window, "list-with-contacts", {390, 844});

    // Every contact row's swipe actions and menu, as images and titles.
    std::string shown;
    for (const char* name : {"Ann Lee", "Bob Ray", "Cy"}) {
        ASSERT_TRUE(rig.host.driver.swipe(std::string("contact.") + name, ui::Driver::Direction::Left)) << rig.host.driver.lastError();
        rig.host.settle();
        auto& table = *rig.screen->tableView();
        // Starts at 1 because the own-number section has no contact, and the name is read through
        // the pointer without a test. Looking at row 0 alone is enough while no two of the
        // contacts share an initial.
        for (std::size_t s = 1; s < table.numberOfSections(); ++s) {
            if (rig.screen->contactAtIndexPath({s, 0})->name() != name) continue;
            shown += std::string(name) + " swipes:";
            const auto swipes = rig.screen->trailingSwipeActions(table, {s, 0});
            // All three contacts have a number, so each has a configuration with both the
            // favourite and the block action.
            for (const auto& action : swipes->actions) {
                shown += " " + action->image->name() + "/" + ui::describe(action->backgroundColor);
            }
            shown += "\n";
        }
        ASSERT_TRUE(rig.host.driver.openContextMenu(std::string("contact.") + name)) << rig.host.driver.lastError();
        shown += std::string(name) + " menu:";
        const auto menu = rig.host.driver.shownMenu();
        ASSERT_TRUE(menu) << name;
        for (const auto& element : menu->children) {
            // An entry is written as its title followed by its image name, or the title alone if
            // it has no image.
            shown += " [" + element.action.title + (element.action.image ? " " + element.action.image->name() : "") + "]";
        }
        shown += "\n";
        rig.host.driver.chooseMenuItem("");  // closes it
    }
    // The lock images work in opposite ways. In the swipe the lock shows the present state, closed
    // for the blocked contact; in the menu it shows what choosing the entry brings about, so
    // "Unblock Contact" has the open one.
    EXPECT_EQ(shown,
              "Ann Lee swipes: ic_star_fill_30x30/colorQvrnBlue ic_unlocked_30x30/colorQvrnRed\n"
              "Ann Lee menu: [Call phone] [Send message message] [Remove from Favorites ic_star_empty_30x30] [Block Contact ic_locked_30x30] [Edit pencil] [Share square.and.arrow.up]\n"
              "Bob Ray swipes: ic_star_empty_30x30/colorQvrnBlue ic_unlocked_30x30/colorQvrnRed\n"
              "Bob Ray menu: [Call phone] [Send message message] [Add to Favorites ic_star_empty_30x30] [Block Contact ic_locked_30x30] [Edit pencil] [Share square.and.arrow.up]\n"
              "Cy swipes: ic_star_empty_30x30/colorQvrnBlue ic_locked_30x30/colorQvrnRed\n"
              "Cy menu: [Call phone] [Send message message] [Add to Favorites ic_star_empty_30x30] [Unblock Contact ic_unlocked_30x30] [Edit pencil] [Share square.and.arrow.up]\n");
}

}  // namespace
}  // namespace qv
