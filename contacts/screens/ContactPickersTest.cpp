/*
 * Opens the contact pickers on a recording queue, works them by taps, typing and swipes, and
 * compares the rows, the view dumps and what the completion received. `PickerRig` sets up stored
 * and unstored contacts, reads the rows from the picker's data source, and checks on its way out
 * that the installed queue was left alone. Opening and closing a picker are each followed by a
 * settle before the test looks at the outcome. Lists of results collect every completion call, so
 * they show a missing or repeated answer as well as a wrong one. The last test covers the check
 * box cell alone.
 */
#include "contacts/screens/SelectContactsViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactWithRoundCheckboxTableCell.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "platform/ui/Bundle.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/views/WidgetTestSupport.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

// Stored contacts Ann Lee (favourite) and Bob Ray (blocked); numbers known only from calls:
// "Zed" and "ann smith" and a number without a name. The pickers are handed `queue`; another
// queue is installed process-wide, as an app with the shared hub has, and must never hear of them.
struct PickerRig : ContactScreensRig {
    PickerRig() {
        // Installed before any picker opens, so that a picker reaching for the shared queue
        // instead of the one it was handed would be noticed.
        ModalPresentationQueue::setInstance(installed);
        // Gives the pickers a screen to appear over.
        host.show(root);
        load({record("a", "Ann", "Lee", {"2125550100"}), record("b", "Bob", "Ray", {"2125550101"})});
        // The first number is Bob Ray's, the second belongs to the unstored "Blocked Caller"
        // below, so both segments have one blocked contact.
        block({"+12125550101", "+12125550202"});
        for (const auto& [number, name] : {std::pair{"2125550200", "Zed"}, std::pair{"2125550201", "ann smith"},
                                           std::pair{"2125550202", "Blocked Caller"}}) {
            // The block list has +12125550202 and this loop 2125550202. Both must come to the same
            // number in the model, or "Blocked Caller" would not count as blocked.
            auto endpoint = contacts.model->tempContactPhoneEndpoint(contacts.normalized(number));
            // Held for as long as the rig, so the endpoints stay alive whether or not the model
            // keeps them.
            temporaries.push_back(endpoint);
            // Fields first, since the next call makes the name from them. The pickers list and
            // search by that name.
            endpoint->nmContact()->updateFieldsFromString(name);
            endpoint->nmContact()->updateNameFromFields();
        }
    }
    // Runs at the end of each test that has this rig, also when an ASSERT leaves the test early.
    // The check comes before the shared instance is cleared for the next test.
    ~PickerRig() {
        EXPECT_TRUE(installed->untouched());
        ModalPresentationQueue::setInstance({});
    }

    // Null when the queue shows nothing or something other than a picker. The single picker passes
    // this cast as well, so `rows` and the view dumps work for both kinds.
    std::shared_ptr<SelectContactsViewController> picker() {
        return std::dynamic_pointer_cast<SelectContactsViewController>(queue->current());
    }
    // The rows shown: section titles and names, ticked ones marked.
    std::vector<std::string> rows() {
        std::vector<std::string> lines;
        auto shown = picker();
        // A closed picker gives the same empty list as a picker without rows; tests that need to
        // tell them apart ask `picker()`.
        if (!shown) return lines;
        auto& table = *shown->tableView();
        // Reads the data source and not the cells on screen, so rows scrolled out of view would be
        // listed too.
        auto& source = *shown->tableDelegate();
        for (std::size_t s = 0; s < source.numberOfSections(table); ++s) {
            // A section without a title adds no line of its own, only its rows.
            if (auto title = source.titleForHeader(table, s)) lines.push_back("[" + *title + "]");
            for (std::size_t r = 0; r < source.numberOfRows(table, s); ++r) {
                auto contact = source.contactAt({s, r});
                // A ticked Zed reads "* Zed". Ticks are looked up by contact object, so two
                // contacts of the same name stay apart.
                lines.push_back((source.selected.count(contact) ? "* " : "") + contact->name());
            }
        }
        return lines;
    }
    // The set is ordered by pointer, which can differ from run to run, so the names are sorted to
    // give a fixed text. Zed and Ann Lee become "Ann Lee, Zed", and an empty set gives an empty
    // text.
    std::string names(const std::set<std::shared_ptr<NMContact>>& contacts) {
        std::vector<std::string> list;
        for (const auto& c : contacts) list.push_back(c->name());
        std::sort(list.begin(), list.end());
        std::string text;
        for (const auto& n : list) text += (text.empty() ? "" : ", ") + n;
        return text;
    }

    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    // Members are built before the constructor's body runs, so this queue exists by the time it is
    // installed there.
    std::shared_ptr<testing::RecordingQueue> installed = std::make_shared<testing::RecordingQueue>(host.app);
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::vector<std::shared_ptr<NMEndpoint>> temporaries;
};

TEST(ContactPickers, TheMultiplePickerTicksAcrossSegmentsAndReturnsThemOnDone) {
    PickerRig rig;
    std::vector<std::string> results;
    // The block writes to a local of the test by reference, so `results` has to outlive the
    // picker. Each call adds one entry.
    SelectContactsViewController::selectContactsWithCompletion(rig.queue, rig.contacts.model, [&](auto chosen) { results.push_back(rig.names(chosen)); });
    rig.host.settle();
    ASSERT_TRUE(rig.picker());
    // Bob Ray is blocked and still listed, because this picker does not filter by blocking.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"[A]", "Ann Lee", "[B]", "Bob Ray"}));
    // Done stays off as long as nothing is ticked.
    EXPECT_FALSE(rig.picker()->doneButton()->isEnabled());
    rig.writePicture(*rig.host.app.keyWindow(), "picker-contacts", {390, 844});
    // Round check boxes, no badge (no service users here), sections by initial.
    EXPECT_EQ(rig.host.driver.dump(*rig.picker()->tableView()),
              "TableView#pickerContacts content=390x168 rows=[1,1]\n"
              "  TableViewHeaderFooterView frame=(0,0,390,28)\n"
              "    View\n"
              "      Label text=\"A\" font=17/regular color=label\n"
              "  ContactWithRoundCheckboxTableCell#pick.Ann Lee frame=(0,28,390,56) row=0.0\n"
              "    View\n"
              "      ImageView layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      StackView axis=vertical\n"
              "        Label text=\"Ann Lee\" font=17.25/regular color=colorQvrnBlack\n"
              "      ImageView#checkbox tint=colorQvrnBlue image=ic_circle_empty_32x32(template)\n"
              "  TableViewHeaderFooterView frame=(0,84,390,28)\n"
              "    View\n"
              "      Label text=\"B\" font=17/regular color=label\n"
              "  ContactWithRoundCheckboxTableCell#pick.Bob Ray frame=(0,112,390,56) row=1.0\n"
              "    View\n"
              "      ImageView layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      StackView axis=vertical\n"
              "        Label text=\"Bob Ray\" font=17.25/regular color=colorQvrnBlack\n"
              "      ImageView#checkbox tint=colorQvrnBlue image=ic_circle_empty_32x32(template)\n"
              "  View frame=(0,168,390,0)\n");

    // Rows are found by "pick." and the contact's name.
    ASSERT_TRUE(rig.host.driver.tap("pick.Ann Lee")) << rig.host.driver.lastError();
    EXPECT_TRUE(rig.picker()->doneButton()->isEnabled());
    ASSERT_TRUE(rig.host.driver.tap("pick.Ann Lee"));
    EXPECT_FALSE(rig.picker()->doneButton()->isEnabled());  // the last tick removed
    // Ticked once more, so that Ann is chosen when the segment changes. The result at the end
    // shows whether her tick survived.
    ASSERT_TRUE(rig.host.driver.tap("pick.Ann Lee"));
    ASSERT_TRUE(rig.host.driver.tap("Unknown")) << rig.host.driver.lastError();
    rig.host.settle();
    // Unstored contacts only, by name in code-point order, blocked ones included here.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"[#]", "Blocked Caller", "Zed", "ann smith"}));
    rig.writePicture(*rig.host.app.keyWindow(), "picker-unknown", {390, 844});
    ASSERT_TRUE(rig.host.driver.tap("pick.Zed"));
    ASSERT_TRUE(rig.host.driver.tap("Done")) << rig.host.driver.lastError();
    rig.host.settle();
    // One entry means the completion ran once. It holds Ann from the first segment and Zed from
    // the second, although only Zed's list was on screen when Done was tapped.
    EXPECT_EQ(results, std::vector<std::string>{"Ann Lee, Zed"});
    EXPECT_FALSE(rig.picker());
}

TEST(ContactPickers, UnknownSearchIsTrimmedLowerCasedAndByNameOnly) {
    PickerRig rig;
    SelectContactsViewController::selectContactsWithCompletion(rig.queue, rig.contacts.model, [](auto) {});
    rig.host.settle();
    ASSERT_TRUE(rig.host.driver.tap("Unknown"));
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
    };
    // "  ANN " is searched as "ann" and finds "ann smith". "zE" finds "Zed", so case is ignored in
    // the name as well as in the typed text. "555" occurs in all the numbers but in no name, so it
    // finds nothing.
    const Case cases[] = {
        {"  ANN ", {"[#]", "ann smith"}},
        {"zE", {"[#]", "Zed"}},
        {"555", {}},  // numbers do not match here
    };
    for (const Case& c : cases) {
        // The same field serves all the cases, so the text of the one before has to go first;
        // otherwise "zE" could end up behind "  ANN ".
        rig.picker()->searchBar()->setText("");
        ASSERT_TRUE(rig.host.driver.typeText("pickerSearch", c.typed)) << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_EQ(rig.rows(), c.rows) << c.typed;
        // The empty view must show exactly when there are no rows, so it is checked for absence
        // too.
        EXPECT_EQ(rig.host.driver.exists("pickerEmpty"), c.rows.empty()) << c.typed;
    }
    // Switching segments lists the new one unfiltered; the field keeps its text.
    ASSERT_TRUE(rig.host.driver.tap("Contacts"));
    rig.host.settle();
    // Neither name contains "555", so both rows would be missing if the search were still applied.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"[A]", "Ann Lee", "[B]", "Bob Ray"}));
    EXPECT_EQ(rig.picker()->searchBar()->text(), "555");
}

TEST(ContactPickers, CancelAndSwipeDownAnswerEmptyAndUnblockedPickersHideBlockedContacts) {
    PickerRig rig;
    std::vector<std::string> results;
    // Each answer is put in brackets, so that an empty choice is recorded as "[]" and cannot be
    // confused with a completion that was not called.
    SelectContactsViewController::selectUnblockedContactsWithCompletion(rig.queue, rig.contacts.model,
                                                                        [&](auto chosen) { results.push_back("[" + rig.names(chosen) + "]"); });
    rig.host.settle();
    // Bob Ray goes, and the section "B" with him, as no row is left in it.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"[A]", "Ann Lee"}));
    ASSERT_TRUE(rig.host.driver.tap("Unknown"));
    // "Blocked Caller" is left out here too. Capital Z (90) comes before small a (97) in
    // code-point order, so Zed is first.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"[#]", "Zed", "ann smith"}));
    // Ticks a contact before cancelling, to show that Cancel drops the choice instead of returning
    // it.
    ASSERT_TRUE(rig.host.driver.tap("pick.Zed"));
    ASSERT_TRUE(rig.host.driver.tap("Cancel"));
    rig.host.settle();
    EXPECT_EQ(results, std::vector<std::string>{"[]"});

    // Swiped down: the caller hears the Cancel result too, once.
    SelectContactsViewController::selectContactsWithCompletion(rig.queue, rig.contacts.model, [&](auto chosen) { results.push_back("[" + rig.names(chosen) + "]"); });
    rig.host.settle();
    // Again something is ticked, so the empty answer comes from the swipe and not from an empty
    // choice.
    ASSERT_TRUE(rig.host.driver.tap("pick.Ann Lee"));
    ASSERT_TRUE(rig.host.driver.swipeDownToDismiss()) << rig.host.driver.lastError();
    rig.host.settle();
    // The first entry is from Cancel, the second from the swipe. A third would mean that one of
    // the pickers answered twice.
    EXPECT_EQ(results, (std::vector<std::string>{"[]", "[]"}));
    EXPECT_FALSE(rig.picker());
}

TEST(ContactPickers, TheSinglePickerEndsWithTheTappedContactOrNothing) {
    PickerRig rig;
    std::vector<std::string> results;
    // Cancelling gives a null contact, written as "nil" so that it can be told from a name. Both
    // pickers below share this block, and so the one list.
    auto record = [&](std::shared_ptr<NMContact> c) { results.push_back(c ? c->name() : "nil"); };
    SelectSingleContactViewController::selectContactWith(rig.queue, rig.contacts.model, record);
    rig.host.settle();
    // The single picker has neither the Contacts and Unknown segments nor check boxes, since one
    // tap is the whole choice.
    EXPECT_FALSE(rig.host.driver.exists("pickerSegments"));
    EXPECT_FALSE(rig.host.driver.exists("checkbox"));
    EXPECT_TRUE(rig.host.driver.exists("Select Contact"));
    rig.writePicture(*rig.host.app.keyWindow(), "picker-single", {390, 844});
    // The tap alone ends the picker; Done is not needed.
    ASSERT_TRUE(rig.host.driver.tap("pick.Bob Ray"));
    // The first picker has to be finished before the next one opens on the same queue.
    rig.host.settle();
    SelectSingleContactViewController::selectContactWithTitle(rig.queue, rig.contacts.model, "Add to", record);
    rig.host.settle();
    ASSERT_TRUE(rig.host.driver.tap("Cancel"));
    rig.host.settle();
    EXPECT_EQ(results, (std::vector<std::string>{"Bob Ray", "nil"}));
}

TEST(ContactPickers, AnEmptyUnknownListShowsOneSectionWithoutHeaderAndTheEmptyView) {
    // The plain rig is used because `PickerRig` adds three unstored contacts, which would fill the
    // Unknown list.
    ContactScreensRig bare;
    auto queue = std::make_shared<testing::RecordingQueue>(bare.host.app);
    bare.host.show(std::make_shared<ui::ViewController>());
    bare.load({});
    SelectContactsViewController::selectContactsWithCompletion(queue, bare.contacts.model, [](auto) {});
    bare.host.settle();
    EXPECT_TRUE(bare.host.driver.exists("pickerEmpty"));  // no contacts at all
    // Switches from a list with no stored contacts to one with no unstored contacts; the empty
    // view has to show for both.
    ASSERT_TRUE(bare.host.driver.tap("Unknown"));
    auto picker = std::dynamic_pointer_cast<SelectContactsViewController>(queue->current());
    ASSERT_TRUE(picker);
    auto& table = *picker->tableView();
    // The Unknown list keeps its one section even without rows. The missing title then keeps a
    // lone "#" header from appearing above nothing.
    EXPECT_EQ(picker->tableDelegate()->numberOfSections(table), 1u);
    EXPECT_EQ(picker->tableDelegate()->numberOfRows(table, 0), 0u);
    EXPECT_FALSE(picker->tableDelegate()->titleForHeader(table, 0));
    EXPECT_TRUE(bare.host.driver.exists("pickerEmpty"));
}

// The "Unknown" segment, the single picker and a picker without contacts, as the user sees them:
// on a phone a card below the status bar.
TEST(ContactPickers, TheUnknownSegmentTheSinglePickerAndAnEmptyPickerAsShown) {
    // Selects how a case opens its picker and what it taps before the dump.
    enum class Shown { unknown, single, empty };
    struct Case {
        const char* picture;
        Shown shown;
        std::string golden;
    };
    // Each dump covers the whole card, which starts at 57 and is 787 high, so it ends at 844, the
    // bottom of the screen. In the first case one header and three rows make 28 + 3 * 56 = 196,
    // Zed has the filled box and Done is enabled. The single picker keeps a disabled Done in its
    // bar but has no boxes in its rows. The empty picker shows a label and a table without
    // sections.
    const Case cases[] = {
        {"picker-unknown-segment", Shown::unknown, "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
                                                   "  NavigationBar\n"
                                                   "    Button title=\"Cancel\" font=15/regular titleColor=systemBlue\n"
                                                   "    SegmentedControl#pickerSegments segments=[\"Contacts\",\"Unknown\"] selected=1\n"
                                                   "    Button title=\"Done\" font=15/regular titleColor=systemBlue\n"
                                                   "  SearchBar\n"
                                                   "    TextField#pickerSearch frame=(8,8,374,28) text=\"\" placeholder=\"Search\" font=17/regular color=label\n"
                                                   "  TableView#pickerContacts content=390x196 rows=[3]\n"
                                                   "    TableViewHeaderFooterView frame=(0,0,390,28)\n"
                                                   "      View\n"
                                                   "        Label text=\"#\" font=17/regular color=label\n"
                                                   "    ContactWithRoundCheckboxTableCell#pick.Blocked Caller frame=(0,28,390,56) row=0.0\n"
                                                   "      View\n"
                                                   "        ImageView layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                                   "        StackView axis=vertical\n"
                                                   "          Label text=\"Blocked Caller\" font=17.25/regular color=colorQvrnBlack\n"
                                                   "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_empty_32x32(template)\n"
                                                   "    ContactWithRoundCheckboxTableCell#pick.Zed frame=(0,84,390,56) row=0.1\n"
                                                   "      View\n"
                                                   "        ImageView layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                                   "        StackView axis=vertical\n"
                                                   "          Label text=\"Zed\" font=17.25/regular color=colorQvrnBlack\n"
                                                   "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_checkbox_filled_32x32(template)\n"
                                                   "    ContactWithRoundCheckboxTableCell#pick.ann smith frame=(0,140,390,56) row=0.2\n"
                                                   "      View\n"
                                                   "        ImageView layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                                   "        StackView axis=vertical\n"
                                                   "          Label text=\"ann smith\" font=17.25/regular color=colorQvrnBlack\n"
                                                   "        ImageView#checkbox tint=colorQvrnBlue image=ic_circle_empty_32x32(template)\n"
                                                   "    View frame=(0,196,390,0)\n"},
        {"picker-single-contact", Shown::single, "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
                                                 "  NavigationBar\n"
                                                 "    Button title=\"Cancel\" font=15/regular titleColor=systemBlue\n"
                                                 "    Label#navigation.title text=\"Select Contact\" font=17/semibold color=label\n"
                                                 "    Button disabled title=\"Done\" font=15/regular titleColor=systemBlue\n"
                                                 "  SearchBar\n"
                                                 "    TextField#pickerSearch frame=(8,8,374,28) text=\"\" placeholder=\"Search\" font=17/regular color=label\n"
                                                 "  TableView#pickerContacts content=390x168 rows=[1,1]\n"
                                                 "    TableViewHeaderFooterView frame=(0,0,390,28)\n"
                                                 "      View\n"
                                                 "        Label text=\"A\" font=17/regular color=label\n"
                                                 "    ContactWithRoundCheckboxTableCell#pick.Ann Lee frame=(0,28,390,56) row=0.0\n"
                                                 "      View\n"
                                                 "        ImageView layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                                 "        StackView axis=vertical\n"
                                                 "          Label text=\"Ann Lee\" font=17.25/regular color=colorQvrnBlack\n"
                                                 "    TableViewHeaderFooterView frame=(0,84,390,28)\n"
                                                 "      View\n"
                                                 "        Label text=\"B\" font=17/regular color=label\n"
                                                 "    ContactWithRoundCheckboxTableCell#pick.Bob Ray frame=(0,112,390,56) row=1.0\n"
                                                 "      View\n"
                                                 "        ImageView layer={corner=20 clips} image=\"bitmap 38x38\"\n"
                                                 "        StackView axis=vertical\n"
                                                 "          Label text=\"Bob Ray\" font=17.25/regular color=colorQvrnBlack\n"
                                                 "    View frame=(0,168,390,0)\n"},
        {"picker-empty", Shown::empty, "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
                                       "  NavigationBar\n"
                                       "    Button title=\"Cancel\" font=15/regular titleColor=systemBlue\n"
                                       "    SegmentedControl#pickerSegments segments=[\"Contacts\",\"Unknown\"] selected=0\n"
                                       "    Button disabled title=\"Done\" font=15/regular titleColor=systemBlue\n"
                                       "  SearchBar\n"
                                       "    TextField#pickerSearch frame=(8,8,374,28) text=\"\" placeholder=\"Search\" font=17/regular color=label\n"
                                       "  Label#pickerEmpty text=\"No Contacts\" font=17/regular color=label\n"
                                       "  TableView#pickerContacts content=390x0 rows=[]\n"
                                       "    View frame=(0,0,390,0)\n"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so no tick, segment or open picker carries over. Its check of
        // the installed queue also runs once per case.
        PickerRig rig;
        // Leaves no stored contacts. The three unstored ones remain, but they are listed only
        // under Unknown, and this case stays on Contacts.
        if (c.shown == Shown::empty) rig.load({});
        if (c.shown == Shown::single) {
            SelectSingleContactViewController::selectContactWith(rig.queue, rig.contacts.model, [](auto) {});
        } else {
            SelectContactsViewController::selectContactsWithCompletion(rig.queue, rig.contacts.model, [](auto) {});
        }
        rig.host.settle();
        if (c.shown == Shown::unknown) {
            // The segment comes first, because Zed has no row until Unknown is shown.
            ASSERT_TRUE(rig.host.driver.tap("Unknown")) << rig.host.driver.lastError();
            ASSERT_TRUE(rig.host.driver.tap("pick.Zed")) << rig.host.driver.lastError();
            rig.host.settle();
        }
        // Stops here if no picker is open, since its view is used on the next line.
        ASSERT_TRUE(rig.picker()) << c.picture;
        EXPECT_EQ(rig.host.driver.dump(*rig.picker()->view()), c.golden) << c.picture;
        // The segments sit in the bar as a bar's segmented control does: 32 points high, in the
        // middle of the bar both ways.
        if (auto segments = rig.host.driver.find("pickerSegments")) {
            // The frame is in the coordinates of the bar that holds the control, so it can be
            // compared directly with the bar's bounds.
            const ui::Rect frame = segments->frame();
            const ui::Rect bar = segments->superview()->bounds();
            EXPECT_EQ(frame.height, 32) << c.picture;
            EXPECT_EQ(frame.midY(), bar.height / 2) << c.picture;
            EXPECT_EQ(frame.midX(), bar.width / 2) << c.picture;
        } else {
            // Only the single picker may lack the control; in the other two cases its absence
            // fails the test here instead of skipping the layout checks.
            EXPECT_EQ(c.shown, Shown::single);
        }
        rig.writePicture(*rig.host.app.keyWindow(), c.picture, {390, 844});
    }
}

TEST(ContactWithRoundCheckboxTableCell, EnabledAndSubtitleFollowTheirValues) {
    ContactScreensRig rig;
    // Has to come before the lookup by name below, whose result is used at once.
    ensureContactsScreensResources();
    auto cell = std::dynamic_pointer_cast<ContactWithRoundCheckboxTableCell>(
        ui::Bundle::main().nibNamed(ContactWithRoundCheckboxTableCell::kIdentifier)->instantiate());
    ASSERT_TRUE(cell);
    EXPECT_EQ(ui::describe(cell->checkboxImage->tintColor()), "colorQvrnBlue");
    // Disabling a cell does three things together: it stops touches, disables the name label and
    // draws the box at half strength.
    cell->setEnabled(false);
    EXPECT_FALSE(cell->isUserInteractionEnabled());
    EXPECT_FALSE(cell->nameLabel->isEnabled());
    EXPECT_EQ(cell->checkboxImage->alpha(), 0.5);
    cell->setEnabled(true);
    // Enabling must bring the box back to full strength, since a cell can be switched both ways.
    EXPECT_EQ(cell->checkboxImage->alpha(), 1.0);
    // An empty subtitle hides the label just as a missing one does. The pair type is written out
    // because a text and `nullopt` would otherwise give pairs of different types, which cannot
    // share one list.
    for (const auto& [subtitle, hidden] : {std::pair<std::optional<std::string>, bool>{"Blocked", false},
                                           std::pair<std::optional<std::string>, bool>{"", true},
                                           std::pair<std::optional<std::string>, bool>{std::nullopt, true}}) {
        cell->setSubtitle(subtitle);
        EXPECT_EQ(cell->subtitleLabel->isHidden(), hidden) << subtitle.value_or("(none)");
    }
}

}  // namespace
}  // namespace qv
