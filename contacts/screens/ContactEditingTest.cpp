/*
 * Drives the contact editor with simulated taps and typing, and checks its titles, rows, Done
 * button, pickers, saving, deleting and layout. A test builds an `EditRig`, sets its switches,
 * loads contact records, and then calls `show`, which puts the editor in a navigation stack inside
 * a window. After that it acts through `host.driver` and lets the simulated clock settle or
 * advance before it looks at the result. Outcomes are read from the editor and its stack, from the
 * records the dispatcher holds, and from what the rig collects: routes taken, tones previewed,
 * events tracked and sheets queued. Long expected strings are text dumps of the view tree, so a
 * changed size, label or identifier in the editor shows up there.
 */
#include "contacts/screens/EditContactViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/NamedTimers.h"
#include "foundation/views/SelectViewController.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

// Stands in for the app's navigation and keeps a trace of two routes, the details screen and the
// empty screen. The other overrides have empty bodies because the interface asks for them, so an
// editor that took one of those routes would leave nothing in `steps`.
class Routes : public ContactsNavigation {
public:
    // The contact's name goes into the step so that a test can tell whose details were asked for:
    // Ann Lee gives "details Ann Lee". The contact is dereferenced, so the route must be called
    // with one.
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& c, bool) override { steps.push_back("details " + c->name()); }
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>&, bool) override {}
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>&, bool) override {}
    // Leaves a step of its own, so an editor that went to the empty screen would fail the tests
    // that compare `steps` with an exact list or expect it to be empty.
    void displayEmptyContactScreen() override { steps.push_back("blank"); }
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>&) override {}
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>&) override {}
    void openSettingsPage() override {}
    void showInviteFriendsDialogFor(int, ui::Rect, const std::shared_ptr<ZREndpointProtocol>&, const std::string&) override {}
    // In call order, so that comparing the whole vector checks which routes were taken, how many
    // times and in what sequence.
    std::vector<std::string> steps;
};

// The editor in a navigation stack (below a plain screen, or alone), on the contacts rig. The
// editor is handed `queue`; another queue is installed process-wide, as an app with the shared
// hub has, and must never hear of the editor's sheets.
struct EditRig : ContactScreensRig {
    // Starts with full access to the system contacts; a test that wants another access state
    // assigns `status` before it calls `load`. The members already exist when this body runs,
    // which is why the HUD can be pointed at `queue` here. The process-wide queue is a different
    // object, so a sheet sent there by mistake can be told apart.
    explicit EditRig(ui::DeviceDescription device = {}) : ContactScreensRig(Status::authorized, device) {
        ModalPresentationQueue::setInstance(installed);
        hud.setPresentation(queue);
    }
    // Runs at the end of each rig's scope, so in a test that loops over cases the check is made
    // once for every case. It has to be an EXPECT: a fatal assertion returns from the function,
    // which GoogleTest does not support in a destructor.
    ~EditRig() {
        EXPECT_TRUE(installed->untouched());
        // The instance is process-wide and would outlive this rig's use of it, so it is cleared
        // before the next rig installs its own.
        ModalPresentationQueue::setInstance({});
    }

    // Builds the editor and puts it on screen. A null contact means a new one, and `number` then
    // fills its first phone row. With `alone` the editor is the root of the stack and has nothing
    // to go back to; otherwise it is pushed over `below`. Records must be loaded first, because
    // callers look the contact up in the rig to pass it in.
    void show(std::shared_ptr<NMContact> contact, std::optional<std::string> number = std::nullopt, bool alone = false) {
        EditContactViewController::Parts parts;
        parts.helper = helper;
        parts.model = contacts.model;
        parts.navigation = routes;
        parts.hud = &hud;
        parts.presentation = queue;
        // Read once, here, so `builtInTones` must be set before `show`. In this branch
        // `callSounds` and `textSounds` stay unset, which makes the editor fall back to the app's
        // own tables; the two default tones are then identifiers from those tables.
        if (builtInTones) {
            parts.appRingTone = [] { return std::string("elation"); };
            parts.appTextTone = [] { return std::string("ding"); };
        } else {
            // Pairs of shown name and sound file. The app-wide tones below are the first file of
            // each list, so a contact without tones of its own shows "Default" and "Note", and its
            // pickers open with row 0 checked.
            parts.callSounds = {{"Default", "ring.caf"}, {"Bells", "bells.caf"}};
            parts.textSounds = {{"Note", "note.caf"}, {"Ping", "ping.caf"}};
            parts.appRingTone = [] { return std::string("ring.caf"); };
            parts.appTextTone = [] { return std::string("note.caf"); };
        }
        // The editor passes no file when playback should end. That is stored as "stop", so starts
        // and stops sit in one list and their order can be checked.
        parts.preview = [this](const std::optional<std::string>& file) { previews.push_back(file.value_or("stop")); };
        parts.trackEvent = [this](const std::string& name) { events.push_back(name); };
        // Asks the rig at the moment the editor calls it, unlike `builtInTones`, which is read
        // while the parts are being filled in. The closure holds a plain pointer to the rig.
        parts.isSheetPresentationAvailable = [this] { return sheets; };
        editor = std::make_shared<EditContactViewController>(std::move(parts), std::move(contact), std::move(number));
        // The root decides what can happen after a save or a deletion: with `below` underneath
        // there is a screen to return to, and with the editor as root there is none.
        stack = std::make_shared<ui::NavigationController>(alone ? std::static_pointer_cast<ui::ViewController>(editor) : below);
        window = host.show(stack);
        // The push comes after the stack is in its window and is not animated; settling then lets
        // the editor finish appearing before a test taps anything.
        if (!alone) {
            stack->pushViewController(editor, false);
            host.settle();
        }
    }
    // The Done button is how these tests see the editor's judgement that there is a change worth
    // saving and that the contact is complete enough to save.
    bool done() { return editor->doneButton()->isEnabled(); }

    // The queue handed to the editor and the HUD. It records what it is told, so tests can ask
    // which sheet is current and which ones were reported as gone.
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    // Exists to stay unused: it is installed process-wide by the constructor, and the destructor
    // checks that nothing reached it.
    std::shared_ptr<testing::RecordingQueue> installed = std::make_shared<testing::RecordingQueue>(host.app);
    std::shared_ptr<Routes> routes = std::make_shared<Routes>();
    // Must stay declared before `hud`, which takes a reference to it during construction; members
    // are initialised in the order of their declaration.
    NamedTimers timers{host.rt.runtime};
    ProgressHUD hud{host.app, timers};
    // A plain screen under the editor. Finding it on top of the stack again is the sign that the
    // editor has left.
    std::shared_ptr<ui::ViewController> below = std::make_shared<ui::ViewController>();
    std::shared_ptr<EditContactViewController> editor;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
    // The tone files the editor asked to play, in order, with "stop" where it asked for silence.
    std::vector<std::string> previews;
    std::vector<std::string> events;
    // Whether the editor is told that sheets are available. Off by default, so the "Add field"
    // picker is pushed onto the stack unless a test turns this on.
    bool sheets = false;
    // The app's own tone lists instead of the small ones above, with its default tones.
    bool builtInTones = false;
};

// Covers the four ways to open the editor, then follows one new contact up to the point where it
// can be saved. Title, row counts and the delete row depend on whether there is a stored contact,
// a starting number and access to the system contacts.
TEST(EditContact, TitlesRowsAndTheDoneRuleForNewAndStoredContacts) {
    // One way of opening the editor and what it should show. `stored` passes the loaded contact,
    // otherwise the editor gets null. `phoneRows` counts rows with a number and leaves out the
    // "Add phone" row, which the check adds back. `what` is printed on failure to name the case.
    struct Case {
        const char* what;
        bool stored;
        std::optional<std::string> number;
        ContactScreensRig::Status access;
        const char* title;
        std::size_t phoneRows;
        bool deleteRow;
    };
    // The first two cases differ in access alone: with access denied the new contact would go to
    // the private store, and the title says so. The third adds a number and so gains one phone
    // row, but it keeps the title of a new contact and has no delete row.
    const Case cases[] = {
        {"new", false, std::nullopt, ContactScreensRig::Status::authorized, "Add Contact", 0, false},
        {"new private", false, std::nullopt, ContactScreensRig::Status::denied, "Add Private Contact", 0, false},
        {"from a number", false, "2125550177", ContactScreensRig::Status::authorized, "Add Contact", 1, false},
        {"stored", true, std::nullopt, ContactScreensRig::Status::authorized, "Edit Contact", 2, true},
    };
    // A new rig for each case, so that access state, records and the process-wide queue start
    // afresh.
    for (const Case& c : cases) {
        EditRig rig;
        // Has to come before `load` and `show`, so that the contacts are loaded and the editor is
        // built under the access state being tested.
        rig.status = c.access;
        // The record is loaded in all four cases, although just the stored one opens it. The
        // others therefore also show that an existing contact does not leak into a new one's rows.
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"})});
        rig.show(c.stored ? rig.contact("a") : nullptr, c.number);
        EXPECT_EQ(rig.editor->title(), c.title) << c.what;
        auto& table = *rig.editor->phoneTable();
        // Section 0 holds the numbers followed by "Add phone". For the stored contact that is 2 +
        // 1 = 3, the first entry of `rows=[3,1,2,1]` in the dump below.
        EXPECT_EQ(rig.editor->numberOfRows(table, 0), c.phoneRows + 1) << c.what;  // + "Add phone"
        // Section 3 remains part of the table when there is nothing to delete; it just has no
        // rows.
        EXPECT_EQ(rig.editor->numberOfRows(table, 3), c.deleteRow ? 1u : 0u) << c.what;
        // Nothing has been edited yet. This also holds for the case opened from a number: a number
        // that came with the editor does not enable Done by itself.
        EXPECT_FALSE(rig.done()) << c.what;
        // The dump fixes the layout as well as the texts. Its height adds up from the parts: the
        // 154 point header, then four sections, each with a 12 point gap above 48 point rows. With
        // 3, 1, 2 and 1 rows that is 154 + 4 x 12 + 7 x 48 = 538, the content height on the first
        // line. Changing a row height or adding a row moves the frames that follow.
        if (c.stored) {
            // Header editor; numbers, "Add phone"; "Add field"; the tones; "Delete Contact".
            EXPECT_EQ(rig.host.driver.dump(table),
                      "TableView#editContact layer={clips} content=390x538 rows=[3,1,2,1] editing\n"
                      "  EditableContactFieldsView#contactFields frame=(0,0,390,154)\n"
                      "    ImageView#contactPhoto tint=colorQvrnGray layer={corner=40 clips} image=\"bitmap 38x38\"\n"
                      "    Button#editPhoto title=\"add\" font=15/regular titleColor=systemBlue\n"
                      "    TableView#nameFields content=282x132 rows=[3]\n"
                      "      SingleFieldCell frame=(0,0,282,44) row=0.0\n"
                      "        View\n"
                      "          TextField#field.First Name text=\"Ann\" placeholder=\"First Name\" font=17.25/regular color=colorQvrnBlack\n"
                      "      SingleFieldCell frame=(0,44,282,44) row=0.1\n"
                      "        View\n"
                      "          TextField#field.Last Name text=\"Lee\" placeholder=\"Last Name\" font=17.25/regular color=colorQvrnBlack\n"
                      "      SingleFieldCell frame=(0,88,282,44) row=0.2\n"
                      "        View\n"
                      "          TextField#field.Company text=\"\" placeholder=\"Company\" font=17.25/regular color=colorQvrnBlack\n"
                      "      View frame=(0,132,282,0)\n"
                      "  View frame=(0,154,390,12)\n"
                      "  EditablePhoneNumberCell frame=(0,166,390,48) row=0.0 editing\n"
                      "    View frame=(44,0,346,48)\n"
                      "      Button#phoneLabel tint=colorQvrnBlue title=\"mobile\" font=15/regular titleColor=colorQvrnBlue\n"
                      "      TextField#phone.(212) 555-0100 text=\"(212) 555-0100\" font=17.25/regular color=colorQvrnBlack\n"
                      "    Button#editing.delete frame=(0,2,44,44) tint=systemRed image=minus.circle.fill(template)\n"
                      "  EditablePhoneNumberCell frame=(0,214,390,48) row=0.1 editing\n"
                      "    View frame=(44,0,346,48)\n"
                      "      Button#phoneLabel tint=colorQvrnBlue title=\"mobile\" font=15/regular titleColor=colorQvrnBlue\n"
                      "      TextField#phone.(212) 555-0101 text=\"(212) 555-0101\" font=17.25/regular color=colorQvrnBlack\n"
                      "    Button#editing.delete frame=(0,2,44,44) tint=systemRed image=minus.circle.fill(template)\n"
                      "  ButtonLabelCell#addPhone frame=(0,262,390,48) row=0.2 editing\n"
                      "    View\n"
                      "      Button tint=colorQvrnBlue title=\"Add phone\" font=17.25/medium titleColor=colorQvrnBlue\n"
                      "    Button#editing.insert frame=(0,2,44,44) tint=systemGreen image=plus.circle.fill(template)\n"
                      "  View frame=(0,310,390,12)\n"
                      "  ButtonLabelCell#addField frame=(0,322,390,48) row=1.0 editing\n"
                      "    View\n"
                      "      Button tint=colorQvrnBlue title=\"Add field\" font=17.25/medium titleColor=colorQvrnBlue\n"
                      "    Button#editing.insert frame=(0,2,44,44) tint=systemGreen image=plus.circle.fill(template)\n"
                      "  View frame=(0,370,390,12)\n"
                      "  ButtonLabelDisclosureCell#ringTone frame=(0,382,390,48) row=2.0 accessory=disclosure editing\n"
                      "    View\n"
                      "      ImageView tint=colorQvrnBlue image=change_ringtone(template)\n"
                      "      Label text=\"Ring Tone\" font=17.25/medium color=colorQvrnBlue\n"
                      "      Label text=\"Default\" font=17.25/regular color=colorQvrnBlack\n"
                      "  ButtonLabelDisclosureCell#messageTone frame=(0,430,390,48) row=2.1 accessory=disclosure editing\n"
                      "    View\n"
                      "      ImageView tint=colorQvrnBlue image=change_texttone(template)\n"
                      "      Label text=\"Message Tone\" font=17.25/medium color=colorQvrnBlue\n"
                      "      Label text=\"Note\" font=17.25/regular color=colorQvrnBlack\n"
                      "  View frame=(0,478,390,12)\n"
                      "  ButtonLabelDisclosureCell#deleteContact frame=(0,490,390,48) row=3.0 editing\n"
                      "    View\n"
                      "      ImageView tint=colorQvrnRed image=ic_trash_32x32(template)\n"
                      "      Label text=\"Delete Contact\" font=17.25/medium color=colorQvrnRed\n"
                      "      Label text=\"\" font=17.25/regular color=colorQvrnBlack\n"
                      "  View frame=(0,538,390,0)\n");
        }
        // The picture is named after the kind of case: an optional tests as true when it holds a
        // value, so a case with a number ends in "number" and the remaining unstored ones end in
        // "new".
        rig.writePicture(*rig.window, std::string("edit-contact-") + (c.stored ? "stored" : c.number ? "number" : "new"), {390, 844});
        // A phone field's identifier is "phone." plus its text. The number handed to the editor is
        // shown as it was given, while a stored contact's numbers are shown formatted, as in
        // "phone.(212) 555-0100".
        if (c.number) {
            EXPECT_TRUE(rig.host.driver.exists("phone.2125550177")) << c.what;
        }
    }

    // New from the list: a name alone is not enough, a number makes it complete.
    EditRig rig;
    // An empty store this time, so what the editor shows comes from typing alone.
    rig.load({});
    rig.show(nullptr);
    ASSERT_TRUE(rig.host.driver.typeText("field.First Name", "Zoe")) << rig.host.driver.lastError();
    // A new contact needs a number as well as a name, so typing the name is a change but does not
    // complete it.
    EXPECT_FALSE(rig.done());
    // Adds an empty phone row above the "Add phone" row; settling afterwards lets the row be laid
    // out before the driver looks for its field.
    ASSERT_TRUE(rig.host.driver.tap("addPhone"));
    rig.host.settle();
    // The new row has no text yet, so its identifier is the bare prefix "phone.".
    ASSERT_TRUE(rig.host.driver.typeText("phone.", "212 555 0188")) << rig.host.driver.lastError();
    EXPECT_TRUE(rig.done());
    // Filling in a new contact must not make it look stored: the delete row stays away until there
    // is something to delete.
    EXPECT_EQ(rig.host.driver.dump(*rig.editor->phoneTable()).find("Delete Contact"), std::string::npos);
}

// The editor of a new contact and of a number, and the list pickers it opens (a field, a phone
// label, a ring tone, a message tone), as the user sees them.
TEST(EditContact, TheNewAndNumberEditorsAndTheirPickersAsShown) {
    // One screen to compare with its dump. `opened` is the identifier of the row to tap before
    // looking, and a null pointer there means that the editor itself is compared. `picture` names
    // both the saved image and the failing case.
    struct Case {
        const char* picture;
        std::optional<std::string> number;
        const char* opened;  // the row whose picker is shown; none: the editor itself
        std::string golden;
    };
    // The heights can be checked by hand. A new contact has 1, 1, 2 and 0 rows: 154 + 4 x 12 + 4 x
    // 48 = 394, where the empty delete section still takes its 12 point gap; the case with a
    // number has one row more, 442. Picker rows are 44 points high, so 4 fields give 176, 11
    // labels 484 and 2 tones 88. A checked row's content is 358 wide instead of 390, leaving 32
    // points for the checkmark. In the label picker `row=0.10` is the eleventh row.
    const Case cases[] = {
        {"edit-contact-new", std::nullopt, nullptr, "TableView#editContact layer={clips} content=390x394 rows=[1,1,2,0] editing\n"
                                                    "  EditableContactFieldsView#contactFields frame=(0,0,390,154)\n"
                                                    "    ImageView#contactPhoto tint=colorQvrnGray layer={corner=40 clips} image=blank_contact_83x83(template)\n"
                                                    "    Button#editPhoto title=\"add\" font=15/regular titleColor=systemBlue\n"
                                                    "    TableView#nameFields content=282x132 rows=[3]\n"
                                                    "      SingleFieldCell frame=(0,0,282,44) row=0.0\n"
                                                    "        View\n"
                                                    "          TextField#field.First Name text=\"\" placeholder=\"First Name\" font=17.25/regular color=colorQvrnBlack\n"
                                                    "      SingleFieldCell frame=(0,44,282,44) row=0.1\n"
                                                    "        View\n"
                                                    "          TextField#field.Last Name text=\"\" placeholder=\"Last Name\" font=17.25/regular color=colorQvrnBlack\n"
                                                    "      SingleFieldCell frame=(0,88,282,44) row=0.2\n"
                                                    "        View\n"
                                                    "          TextField#field.Company text=\"\" placeholder=\"Company\" font=17.25/regular color=colorQvrnBlack\n"
                                                    "      View frame=(0,132,282,0)\n"
                                                    "  View frame=(0,154,390,12)\n"
                                                    "  ButtonLabelCell#addPhone frame=(0,166,390,48) row=0.0 editing\n"
                                                    "    View\n"
                                                    "      Button tint=colorQvrnBlue title=\"Add phone\" font=17.25/medium titleColor=colorQvrnBlue\n"
                                                    "    Button#editing.insert frame=(0,2,44,44) tint=systemGreen image=plus.circle.fill(template)\n"
                                                    "  View frame=(0,214,390,12)\n"
                                                    "  ButtonLabelCell#addField frame=(0,226,390,48) row=1.0 editing\n"
                                                    "    View\n"
                                                    "      Button tint=colorQvrnBlue title=\"Add field\" font=17.25/medium titleColor=colorQvrnBlue\n"
                                                    "    Button#editing.insert frame=(0,2,44,44) tint=systemGreen image=plus.circle.fill(template)\n"
                                                    "  View frame=(0,274,390,12)\n"
                                                    "  ButtonLabelDisclosureCell#ringTone frame=(0,286,390,48) row=2.0 accessory=disclosure editing\n"
                                                    "    View\n"
                                                    "      ImageView tint=colorQvrnBlue image=change_ringtone(template)\n"
                                                    "      Label text=\"Ring Tone\" font=17.25/medium color=colorQvrnBlue\n"
                                                    "      Label text=\"Default\" font=17.25/regular color=colorQvrnBlack\n"
                                                    "  ButtonLabelDisclosureCell#messageTone frame=(0,334,390,48) row=2.1 accessory=disclosure editing\n"
                                                    "    View\n"
                                                    "      ImageView tint=colorQvrnBlue image=change_texttone(template)\n"
                                                    "      Label text=\"Message Tone\" font=17.25/medium color=colorQvrnBlue\n"
                                                    "      Label text=\"Note\" font=17.25/regular color=colorQvrnBlack\n"
                                                    "  View frame=(0,382,390,12)\n"
                                                    "  View frame=(0,394,390,0)\n"},
        {"edit-contact-from-number", "2125550177", nullptr, "TableView#editContact layer={clips} content=390x442 rows=[2,1,2,0] editing\n"
                                                            "  EditableContactFieldsView#contactFields frame=(0,0,390,154)\n"
                                                            "    ImageView#contactPhoto tint=colorQvrnGray layer={corner=40 clips} image=blank_contact_83x83(template)\n"
                                                            "    Button#editPhoto title=\"add\" font=15/regular titleColor=systemBlue\n"
                                                            "    TableView#nameFields content=282x132 rows=[3]\n"
                                                            "      SingleFieldCell frame=(0,0,282,44) row=0.0\n"
                                                            "        View\n"
                                                            "          TextField#field.First Name text=\"\" placeholder=\"First Name\" font=17.25/regular color=colorQvrnBlack\n"
                                                            "      SingleFieldCell frame=(0,44,282,44) row=0.1\n"
                                                            "        View\n"
                                                            "          TextField#field.Last Name text=\"\" placeholder=\"Last Name\" font=17.25/regular color=colorQvrnBlack\n"
                                                            "      SingleFieldCell frame=(0,88,282,44) row=0.2\n"
                                                            "        View\n"
                                                            "          TextField#field.Company text=\"\" placeholder=\"Company\" font=17.25/regular color=colorQvrnBlack\n"
                                                            "      View frame=(0,132,282,0)\n"
                                                            "  View frame=(0,154,390,12)\n"
                                                            "  EditablePhoneNumberCell frame=(0,166,390,48) row=0.0 editing\n"
                                                            "    View frame=(44,0,346,48)\n"
                                                            "      Button#phoneLabel tint=colorQvrnBlue title=\"mobile\" font=15/regular titleColor=colorQvrnBlue\n"
                                                            "      TextField#phone.2125550177 text=\"2125550177\" font=17.25/regular color=colorQvrnBlack\n"
                                                            "    Button#editing.delete frame=(0,2,44,44) tint=systemRed image=minus.circle.fill(template)\n"
                                                            "  ButtonLabelCell#addPhone frame=(0,214,390,48) row=0.1 editing\n"
                                                            "    View\n"
                                                            "      Button tint=colorQvrnBlue title=\"Add phone\" font=17.25/medium titleColor=colorQvrnBlue\n"
                                                            "    Button#editing.insert frame=(0,2,44,44) tint=systemGreen image=plus.circle.fill(template)\n"
                                                            "  View frame=(0,262,390,12)\n"
                                                            "  ButtonLabelCell#addField frame=(0,274,390,48) row=1.0 editing\n"
                                                            "    View\n"
                                                            "      Button tint=colorQvrnBlue title=\"Add field\" font=17.25/medium titleColor=colorQvrnBlue\n"
                                                            "    Button#editing.insert frame=(0,2,44,44) tint=systemGreen image=plus.circle.fill(template)\n"
                                                            "  View frame=(0,322,390,12)\n"
                                                            "  ButtonLabelDisclosureCell#ringTone frame=(0,334,390,48) row=2.0 accessory=disclosure editing\n"
                                                            "    View\n"
                                                            "      ImageView tint=colorQvrnBlue image=change_ringtone(template)\n"
                                                            "      Label text=\"Ring Tone\" font=17.25/medium color=colorQvrnBlue\n"
                                                            "      Label text=\"Default\" font=17.25/regular color=colorQvrnBlack\n"
                                                            "  ButtonLabelDisclosureCell#messageTone frame=(0,382,390,48) row=2.1 accessory=disclosure editing\n"
                                                            "    View\n"
                                                            "      ImageView tint=colorQvrnBlue image=change_texttone(template)\n"
                                                            "      Label text=\"Message Tone\" font=17.25/medium color=colorQvrnBlue\n"
                                                            "      Label text=\"Note\" font=17.25/regular color=colorQvrnBlack\n"
                                                            "  View frame=(0,430,390,12)\n"
                                                            "  View frame=(0,442,390,0)\n"},
        {"edit-contact-field-picker", "2125550177", "addField", "View frame=(0,0,390,844)\n"
                                                                "  View#detail.alert\n"
                                                                "  View#detail.content\n"
                                                                "    TableView content=390x176 rows=[4]\n"
                                                                "      SelectCellView frame=(0,0,390,44) row=0.0\n"
                                                                "        View frame=(0,0,390,44)\n"
                                                                "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                "            ImageView image=ic_new_field(template)\n"
                                                                "            Label text=\"Prefix\" font=17.25/regular color=colorQvrnBlack\n"
                                                                "      SelectCellView frame=(0,44,390,44) row=0.1\n"
                                                                "        View frame=(0,0,390,44)\n"
                                                                "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                "            ImageView image=ic_new_field(template)\n"
                                                                "            Label text=\"Middle Name\" font=17.25/regular color=colorQvrnBlack\n"
                                                                "      SelectCellView frame=(0,88,390,44) row=0.2\n"
                                                                "        View frame=(0,0,390,44)\n"
                                                                "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                "            ImageView image=ic_new_field(template)\n"
                                                                "            Label text=\"Suffix\" font=17.25/regular color=colorQvrnBlack\n"
                                                                "      SelectCellView frame=(0,132,390,44) row=0.3\n"
                                                                "        View frame=(0,0,390,44)\n"
                                                                "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                "            ImageView image=ic_new_field(template)\n"
                                                                "            Label text=\"Nickname\" font=17.25/regular color=colorQvrnBlack\n"
                                                                "      View frame=(0,176,390,0)\n"
                                                                "  View#detail.banner\n"},
        {"edit-contact-label-picker", "2125550177", "phoneLabel", "View frame=(0,0,390,844)\n"
                                                                  "  View#detail.alert\n"
                                                                  "  View#detail.content\n"
                                                                  "    TableView content=390x484 rows=[11]\n"
                                                                  "      SelectCellView frame=(0,0,390,44) row=0.0 accessory=checkmark\n"
                                                                  "        View frame=(0,0,358,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"mobile\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,44,390,44) row=0.1\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"home\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,88,390,44) row=0.2\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"work\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,132,390,44) row=0.3\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"school\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,176,390,44) row=0.4\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"iPhone\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,220,390,44) row=0.5\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"Apple Watch\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,264,390,44) row=0.6\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"main\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,308,390,44) row=0.7\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"home fax\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,352,390,44) row=0.8\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"work fax\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,396,390,44) row=0.9\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"pager\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      SelectCellView frame=(0,440,390,44) row=0.10\n"
                                                                  "        View frame=(0,0,390,44)\n"
                                                                  "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                  "            ImageView image=ic_tag(template)\n"
                                                                  "            Label text=\"other\" font=17.25/regular color=colorQvrnBlack\n"
                                                                  "      View frame=(0,484,390,0)\n"
                                                                  "  View#detail.banner\n"},
        {"edit-contact-ring-tone-picker", "2125550177", "ringTone", "View frame=(0,0,390,844)\n"
                                                                    "  View#detail.alert\n"
                                                                    "  View#detail.content\n"
                                                                    "    TableView content=390x88 rows=[2]\n"
                                                                    "      SelectCellView frame=(0,0,390,44) row=0.0 accessory=checkmark\n"
                                                                    "        View frame=(0,0,358,44)\n"
                                                                    "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                    "            ImageView image=ic_melody_note(template)\n"
                                                                    "            Label text=\"Default\" font=17.25/regular color=colorQvrnBlack\n"
                                                                    "      SelectCellView frame=(0,44,390,44) row=0.1\n"
                                                                    "        View frame=(0,0,390,44)\n"
                                                                    "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                    "            ImageView image=ic_melody_note(template)\n"
                                                                    "            Label text=\"Bells\" font=17.25/regular color=colorQvrnBlack\n"
                                                                    "      View frame=(0,88,390,0)\n"
                                                                    "  View#detail.banner\n"},
        {"edit-contact-message-tone-picker", "2125550177", "messageTone", "View frame=(0,0,390,844)\n"
                                                                          "  View#detail.alert\n"
                                                                          "  View#detail.content\n"
                                                                          "    TableView content=390x88 rows=[2]\n"
                                                                          "      SelectCellView frame=(0,0,390,44) row=0.0 accessory=checkmark\n"
                                                                          "        View frame=(0,0,358,44)\n"
                                                                          "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                          "            ImageView image=ic_melody_note(template)\n"
                                                                          "            Label text=\"Note\" font=17.25/regular color=colorQvrnBlack\n"
                                                                          "      SelectCellView frame=(0,44,390,44) row=0.1\n"
                                                                          "        View frame=(0,0,390,44)\n"
                                                                          "          StackView axis=horizontal spacing=12 alignment=center\n"
                                                                          "            ImageView image=ic_melody_note(template)\n"
                                                                          "            Label text=\"Ping\" font=17.25/regular color=colorQvrnBlack\n"
                                                                          "      View frame=(0,88,390,0)\n"
                                                                          "  View#detail.banner\n"},
    };
    for (const Case& c : cases) {
        EditRig rig;
        rig.load({});
        // No case passes a contact. The picker cases all start from a number, so there is exactly
        // one phone row and "phoneLabel" names a single button.
        rig.show(nullptr, c.number);
        if (c.opened) {
            ASSERT_TRUE(rig.host.driver.tap(c.opened)) << rig.host.driver.lastError();
            rig.host.settle();
            // Fatal, because the next lines take the view of whatever is on top. If the tap had
            // opened nothing, the editor's own view would be compared with the picker's dump and
            // the failure would be hard to read. The picker is found on the stack because `sheets`
            // is off.
            ASSERT_NE(rig.stack->topViewController(), rig.editor) << c.picture;
        }
        // The two kinds of dump start at different levels: a picker is dumped from its whole
        // screen view, with the alert, content and banner slots, while the editor is dumped from
        // its table down.
        auto& shown = c.opened ? *rig.stack->topViewController()->view() : static_cast<ui::View&>(*rig.editor->phoneTable());
        EXPECT_EQ(rig.host.driver.dump(shown), c.golden) << c.picture;
        rig.writePicture(*rig.window, c.picture, {390, 844});
    }
}

// Choosing a label sets the change mark to whether that row has a number: a label for an empty
// new row turns Done off even after an earlier change, and a number typed into it turns it on.
TEST(EditContact, ALabelForAnEmptyNewRowLeavesDoneOff) {
    EditRig rig;
    // One stored number, so the row added later is the second one, at index 1.
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    rig.show(rig.contact("a"));
    // An ordinary edit turns Done on first. Without it the later check that Done is off would pass
    // even if choosing a label had no effect on the change mark.
    ASSERT_TRUE(rig.host.driver.typeText("field.Company", "Acme")) << rig.host.driver.lastError();
    EXPECT_TRUE(rig.done());
    ASSERT_TRUE(rig.host.driver.tap("addPhone")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_TRUE(rig.done());  // an empty row changes nothing
    // Both phone rows carry the identifier "phoneLabel", so a plain tap by name could not say
    // which one is meant. They are fetched in order, and the count is asserted before index 1 is
    // used.
    const auto labels = rig.host.driver.findAll("phoneLabel");
    ASSERT_EQ(labels.size(), 2u);
    ASSERT_TRUE(rig.host.driver.tap(labels[1]));
    rig.host.settle();
    // Choosing a label closes the picker by itself, which the check on the top of the stack
    // confirms; no tap on Back is needed.
    ASSERT_TRUE(rig.host.driver.tap("work")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_EQ(rig.stack->topViewController(), rig.editor);
    EXPECT_EQ(rig.editor->phones()[1]->label, "work");
    // The label was stored in the row, yet Done is off: the row has no number, so the change mark
    // was overwritten with false and the earlier company edit no longer counts for it.
    EXPECT_FALSE(rig.done());
    // Finds the second row, since the stored one is called "phone.(212) 555-0100" and the bare
    // prefix belongs to the row without text. Typing the number sets the mark again.
    ASSERT_TRUE(rig.host.driver.typeText("phone.", "212 555 0188")) << rig.host.driver.lastError();
    EXPECT_TRUE(rig.done());
}

// Removes a number, saves, and holds back the contacts update to see the state in between. Until
// the update comes, the HUD stays up and the editor stays in place; afterwards the editor goes
// back to the screen below it or, when it is the root, asks the routes for the contact's details.
TEST(EditContact, SavingWaitsForTheContactsUpdateThenGoesBackOrShowsTheDetails) {
    // Both positions in the stack go through the same save; they differ in where the user ends up,
    // which is checked last.
    for (bool alone : {false, true}) {
        EditRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"})});
        rig.show(rig.contact("a"), std::nullopt, alone);
        // The second number's row: its minus, then its "Delete".
        auto row = rig.editor->phoneTable()->cellForRow({0, 1});
        // The cell may be missing if the row is not there, and its control exists for the editing
        // state, so both are checked before the control is tapped.
        ASSERT_TRUE(row && row->editingControl());
        ASSERT_TRUE(rig.host.driver.tap(row->editingControl())) << rig.host.driver.lastError();
        // Deleting a row takes two taps: the minus reveals the "Delete" button, and only this one
        // removes the number.
        ASSERT_TRUE(rig.host.driver.tap("editing.confirmDelete")) << rig.host.driver.lastError();
        rig.host.settle();
        // Removing a number counts as a change without any typing.
        EXPECT_TRUE(rig.done());
        rig.dispatcher->helper.reset();  // the back end announces later, by hand below
        ASSERT_TRUE(rig.host.driver.tap("Done")) << rig.host.driver.lastError();
        // A full second passes to show that the editor is waiting for the update and does not
        // finish on a short delay of its own.
        rig.host.advanceBy(std::chrono::seconds(1));
        EXPECT_TRUE(rig.hud.shouldHide()) << alone;  // up until the contacts are updated
        // Neither the details nor the empty screen may be asked for yet, and the next line checks
        // that the stack has not moved either.
        EXPECT_TRUE(rig.routes->steps.empty());
        EXPECT_EQ(rig.stack->topViewController(), rig.editor);
        // The update the editor was waiting for, posted by hand in place of the back end. The HUD
        // goes and the navigation happens in response to it.
        rig.helper->postUpdateNotification();
        rig.host.settle();
        EXPECT_FALSE(rig.hud.shouldHide()) << alone;
        const auto records = rig.dispatcher->records();
        ASSERT_EQ(records.size(), 1u);
        // The stored record started with two numbers and must now have one, which shows that the
        // removal was saved and not just hidden in the table.
        ASSERT_EQ(records[0].phones.size(), 1u) << alone;
        // As the root, the editor has no screen to pop to, so it names the contact to the routes;
        // the exact comparison also rules out a second step. With a screen below, popping is
        // enough.
        if (alone) {
            EXPECT_EQ(rig.routes->steps, std::vector<std::string>{"details Ann Lee"});
        } else {
            EXPECT_EQ(rig.stack->topViewController(), rig.below);
        }
    }
}

// Follows one stored contact through a label change and a ring tone change to the saved record.
// The two pickers behave differently: the label picker closes on a choice, while the tone picker
// stays open so that tones can be heard, and has to be left with Back.
TEST(EditContact, LabelsAndTonesComeFromTheListPickers) {
    EditRig rig;
    auto record = ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"});
    // Gives the contact a tone of its own, "Bells" in the rig's list, so that going back to the
    // app-wide tone is a real change to be saved.
    record.ringTone = "bells.caf";
    rig.load({record});
    rig.show(rig.contact("a"));
    ASSERT_TRUE(rig.host.driver.tap("phoneLabel")) << rig.host.driver.lastError();
    rig.host.settle();
    ASSERT_TRUE(rig.host.driver.tap("work")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_EQ(rig.editor->phones()[0]->label, "work");
    EXPECT_EQ(rig.stack->topViewController(), rig.editor);
    // Done is on because this row has a number. The same choice on an empty new row turns it off.
    EXPECT_TRUE(rig.done());

    // The app-wide ring tone instead of the contact's own: stored as none, previewed, and the
    // contact's tone is cleared on save.
    ASSERT_TRUE(rig.host.driver.tap("ringTone"));
    rig.host.settle();
    // "Default" is the name of ring.caf, which is also the rig's app-wide tone. Choosing it
    // therefore means having no tone of one's own.
    ASSERT_TRUE(rig.host.driver.tap("Default")) << rig.host.driver.lastError();
    rig.host.settle();
    ASSERT_TRUE(rig.host.driver.tapBack());
    rig.host.settle();
    // Previewed, and stopped when the picker went.
    ASSERT_GE(rig.previews.size(), 2u);
    // Just the last two entries are compared, so earlier previews do not matter. The size check
    // before it keeps `end() - 2` inside the vector.
    EXPECT_EQ(std::vector<std::string>(rig.previews.end() - 2, rig.previews.end()), (std::vector<std::string>{"ring.caf", "stop"}));
    ASSERT_TRUE(rig.host.driver.tap("Done"));
    rig.host.settle();
    // The contact is looked up again after the save, so this reads the stored state and not the
    // object the editor was given. An empty optional stands for following the app-wide tone;
    // storing "ring.caf" would pin the contact to that file.
    EXPECT_FALSE(rig.contact("a")->ringTone());
    // The label is the text "work" in the editor and an enumerator in the record, so this also
    // checks the conversion made on saving.
    EXPECT_EQ(rig.dispatcher->records()[0].phones[0].labelType, NMEndpointLabelType::NMEndpointLabelTypeWork);
}

// Without lists of its own the editor offers the app's built-in tones: the rows name the chosen
// or app-wide tone as the settings do, and each picker lists its table with that tone checked.
TEST(EditContact, TonesComeFromTheAppsToneTables) {
    // `ring` and `text` are the contact's own tones, with none meaning the app-wide ones. The
    // names are what the editor's rows should read, and the row numbers are the checked rows of
    // the two pickers, counted from 0.
    struct Case {
        const char* what;
        std::optional<std::string> ring, text;
        const char* ringName;
        const char* textName;
        std::int64_t ringRow, textRow;
    };
    // The stored identifier and the shown name can differ: "primavera" is listed as "Spring
    // Bells". In the first case the names come from the rig's app-wide tones, "elation" and
    // "ding". In the last, "silence" is shown as "None" and sits at the end of both tables, row 7
    // of 8 and row 11 of 12.
    const Case cases[] = {
        {"app-wide", std::nullopt, std::nullopt, "Elation", "Ding", 0, 2},
        {"own tones", "primavera", "typewriterding", "Spring Bells", "Typewriter", 1, 8},
        {"silent", "silence", "silence", "None", "None", 7, 11},
    };
    const auto& rings = SoundTables::callSounds();
    const auto& texts = SoundTables::textSounds();
    // Fatal, since the expected row numbers above rest on these sizes. Adding a tone to a table
    // stops the test here and not at a less obvious row mismatch.
    ASSERT_EQ(rings.size(), 8u);
    ASSERT_EQ(texts.size(), 12u);
    for (const Case& c : cases) {
        EditRig rig;
        // Set before `show`, which reads it while filling in the editor's parts.
        rig.builtInTones = true;
        auto record = ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"});
        record.ringTone = c.ring;
        record.textTone = c.text;
        rig.load({record});
        rig.show(rig.contact("a"));
        auto& table = *rig.editor->phoneTable();
        const std::string rows = rig.host.driver.dump(table);
        // The closing quote is part of the search, so the label's whole text has to match and a
        // longer name that merely begins the same way does not count. The full dump is printed on
        // failure.
        EXPECT_NE(rows.find(std::string("Label text=\"") + c.ringName + "\""), std::string::npos) << c.what << rows;
        EXPECT_NE(rows.find(std::string("Label text=\"") + c.textName + "\""), std::string::npos) << c.what << rows;

        // Opens the two pickers one after the other from the same editor, the ring tones first.
        for (const bool ring : {true, false}) {
            ASSERT_TRUE(rig.host.driver.tap(ring ? "ringTone" : "messageTone")) << rig.host.driver.lastError();
            rig.host.settle();
            // The cast gives null if the tap left the editor on top, so this checks that a list
            // picker opened before its fields are read.
            auto picker = std::dynamic_pointer_cast<SelectViewController>(rig.stack->topViewController());
            ASSERT_TRUE(picker) << c.what;
            // Compares the whole list, names and order, with the table it should come from; a
            // picker showing the other table would fail here.
            EXPECT_EQ(picker->list, SoundTables::soundNamesFor(ring ? rings : texts)) << c.what;
            EXPECT_EQ(picker->selectedItem(), ring ? c.ringRow : c.textRow) << c.what;
            // Looking at the list changes nothing. Going back puts the editor on top again, so
            // that the second picker can be opened from it.
            ASSERT_TRUE(rig.host.driver.tapBack());
            rig.host.settle();
        }
    }
}

// The question goes through the editor's own queue, which hears when it goes by either choice:
// a screen queued behind it is shown then.
TEST(EditContact, DeletingAsksFirst) {
    // The same steps with Cancel and with Delete. Both must release the queue for the next screen;
    // just the confirmed one may remove the record and leave the editor.
    for (bool confirm : {false, true}) {
        EditRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
        rig.show(rig.contact("a"));
        ASSERT_TRUE(rig.host.driver.tap("deleteContact")) << rig.host.driver.lastError();
        rig.host.settle();
        // Taken from the queue given to the editor, so a question presented around that queue
        // would be missed here and fail the assertion.
        auto sheet = std::dynamic_pointer_cast<ui::AlertController>(rig.queue->current());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->alertTitle(), "Are you sure you want to delete this contact?");
        // Something to wait in line. Whether it appears later tells if the queue learned that the
        // question was gone; without that report it would stay hidden for good.
        auto behind = std::make_shared<ui::ViewController>();
        EXPECT_FALSE(rig.queue->showAgnosticModalViewController(behind, 1));  // waits behind the question
        ASSERT_TRUE(rig.host.driver.tap(confirm ? "Delete Contact" : "Cancel")) << rig.host.driver.lastError();
        rig.host.settle();
        // An exact list: the queue must hear of this one sheet, once, whichever button was tapped.
        EXPECT_EQ(rig.queue->notified, std::vector<std::shared_ptr<ui::ViewController>>{sheet}) << confirm;
        EXPECT_EQ(rig.queue->current(), behind) << confirm;
        // The queue's own record is not enough, so the window is asked too whether the waiting
        // screen really is presented.
        EXPECT_EQ(rig.window->topPresentedViewController(), behind) << confirm;
        // Cancelling leaves the one record in place; confirming leaves none.
        EXPECT_EQ(rig.dispatcher->records().size(), confirm ? 0u : 1u) << confirm;
        // After a deletion the contact no longer exists and the stack is back at the screen below.
        // After Cancel the editor is still open for further changes.
        EXPECT_EQ(rig.stack->topViewController(), confirm ? rig.below : std::static_pointer_cast<ui::ViewController>(rig.editor)) << confirm;
    }
}

// A new contact saved into the private store (no access to the system contacts) is counted.
TEST(EditContact, ANewPrivateContactIsCountedOnSave) {
    // The same contact is saved under both access states, so that the difference in the tracked
    // events comes from the access alone.
    for (auto access : {ContactScreensRig::Status::authorized, ContactScreensRig::Status::denied}) {
        EditRig rig;
        rig.status = access;
        rig.load({});
        rig.show(nullptr, std::string("2125550177"));
        // The number was already there when the editor opened, so a name is the one thing missing
        // before Done can be tapped.
        ASSERT_TRUE(rig.host.driver.typeText("field.First Name", "Zoe")) << rig.host.driver.lastError();
        ASSERT_TRUE(rig.host.driver.tap("Done"));
        rig.host.settle();
        // The contact is saved in both cases. This keeps the authorized case honest, where an
        // empty event list could otherwise mean that nothing was saved.
        ASSERT_EQ(rig.dispatcher->records().size(), 1u);
        EXPECT_EQ(rig.events, access == ContactScreensRig::Status::denied ? std::vector<std::string>{"private_contact_creation"}
                                                                            : std::vector<std::string>{});
    }
}

// The keyboard: a focused phone row it would cover scrolls up over 0.3 s to 8 points above it,
// and back when it hides; no focused phone row, no scrolling.
TEST(EditContact, TheFocusedPhoneRowStaysAboveTheKeyboard) {
    // Posts keyboard notifications with frames made up for the purpose, so that the scroll
    // distance can be worked out exactly.
    EditRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101", "2125550102"})});
    rig.show(rig.contact("a"));
    // Posts `name` with a keyboard frame that reaches from `top` to the bottom of the 844 point
    // window: a top of 300 gives a height of 544, and 844 gives 0, a keyboard out of sight. It
    // then advances the clock by 300 milliseconds, the length of the scroll, so that the offset
    // can be read at its final value.
    auto keyboard = [&](const char* name, double top) {
        platform::Value::Map frame{{"x", platform::Value(0.0)}, {"y", platform::Value(top)}, {"width", platform::Value(390.0)},
                                   {"height", platform::Value(844.0 - top)}};
        rig.host.rt.runtime.notificationCenter.post(name, nullptr, platform::Value(platform::Value::Map{{"frameEnd", platform::Value(frame)}}));
        rig.host.advanceBy(std::chrono::milliseconds(300));
    };
    auto& table = *rig.editor->phoneTable();
    keyboard(ui::Application::keyboardDidShowNotification, 300);  // nothing focused yet
    // With no phone row focused the keyboard must not move the table, even though this one would
    // cover more than half of the window.
    EXPECT_EQ(table.contentOffset().y, 0);
    auto field = rig.host.driver.find<ui::TextField>("phone.(212) 555-0102");
    ASSERT_TRUE(field);
    // Focus is given directly and not by a tap, so the row stays where it is until the next
    // notification is posted.
    field->becomeFirstResponder();
    // Row 2 of section 0, the third number, which is the row of the field focused above.
    auto cell = table.cellForRow({0, 2});
    ASSERT_TRUE(cell);
    // A null target converts to window coordinates, the ones the keyboard frame is given in. It is
    // measured before the keyboard comes, since scrolling will move the row.
    const ui::Rect inWindow = cell->convertRectTo(cell->bounds(), nullptr);
    const double top = inWindow.y + inWindow.height - 50;  // the keyboard covers 50 points of the row
    keyboard(ui::Application::keyboardDidShowNotification, top);
    // The keyboard's top was put 50 points above the row's lower edge, and the row must end 8
    // points above the keyboard: 50 + 8 = 58. A table that scrolled just enough to uncover the row
    // would stop at 50.
    EXPECT_EQ(table.contentOffset().y, 58);
    // Hiding the keyboard undoes the scroll completely, although the field still has the focus.
    keyboard(ui::Application::keyboardDidHideNotification, 844);
    EXPECT_EQ(table.contentOffset().y, 0);
}

// Where `view` lies in its window.
ui::Rect inWindow(const std::shared_ptr<ui::View>& view) { return view->convertRectTo(view->bounds(), nullptr); }

// On every phone and on a pad the name fields end inside the window, and while a row's Delete
// shows, its number ends before it (the layout check runs on both pictures).
TEST(EditContact, TheFieldsFitTheWindowAndGiveWayToARowsDelete) {
    // Goes through the whole list of test screens, since a width that fits one phone can push the
    // fields out on a narrower one.
    for (const auto& size : ui::testing::screenSizes()) {
        // Adds the screen's name to failure messages from this round of the loop.
        SCOPED_TRACE(size.name);
        EditRig rig(testing::deviceFor(size));
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"})});
        rig.show(rig.contact("a"));
        rig.writePicture(*rig.window, std::string("edit-contact-") + size.name, {size.width(), size.height()});
        // The three standard name fields and a phone field, because they are laid out by different
        // views: a small table inside the header and the editor's own rows.
        for (const char* id : {"field.First Name", "field.Last Name", "field.Company", "phone.(212) 555-0100"}) {
            auto field = rig.host.driver.find(id);
            ASSERT_TRUE(field) << id;
            EXPECT_LE(inWindow(field).maxX(), size.width()) << id;
        }
        // Names the row by its number field, and the driver taps the minus that belongs to that
        // row. This shows the Delete button without removing anything yet.
        ASSERT_TRUE(rig.host.driver.tapEditingControl("phone.(212) 555-0100")) << rig.host.driver.lastError();
        auto confirm = rig.host.driver.find("editing.confirmDelete");
        // Looked up after the button has appeared, so that its frame is the shortened one.
        auto number = rig.host.driver.find("phone.(212) 555-0100");
        ASSERT_TRUE(confirm && number);
        // The field must end where the button begins or earlier; an overlap would let a tap meant
        // for one land on the other.
        EXPECT_LE(inWindow(number).maxX(), inWindow(confirm).x);
        // Frames alone do not show whether something lies over the field, so the driver is also
        // asked whether a touch would reach it.
        EXPECT_TRUE(rig.host.driver.canTouch(number)) << rig.host.driver.lastError();
        rig.writePicture(*rig.window, std::string("edit-contact-delete-") + size.name, {size.width(), size.height()});
        ASSERT_TRUE(rig.host.driver.tap(confirm)) << rig.host.driver.lastError();
        // The first number's row is gone after the second tap, which shows that the button just
        // measured is the one that deletes.
        EXPECT_FALSE(rig.host.driver.exists("phone.(212) 555-0100"));
    }
}

// With the keyboard up, the focused field can still be reached: a name field of a contact that
// uses all seven, and its last number, on the narrowest phone and on a pad.
TEST(EditContact, TheFocusedFieldStaysReachableWithTheKeyboardUp) {
    // The two ends of the range: a small screen, where the keyboard leaves little room, and a
    // large one.
    for (const auto& size : {ui::testing::screenSize("320x568"), ui::testing::screenSize("pad")}) {
        SCOPED_TRACE(size.name);
        EditRig rig(testing::deviceFor(size));
        auto record = ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101", "2125550102"});
        // Five fields beyond the first and last name that the record starts with, which makes
        // seven. `std::pair` deduces `const char*` for the strings whatever their length, so the
        // elements have one type and can form a list.
        for (auto [index, value] : {std::pair{ZRContactFieldIndex::ZRContactFieldPrefix, "Dr."}, std::pair{ZRContactFieldIndex::ZRContactFieldMiddleName, "Jo"},
                                    std::pair{ZRContactFieldIndex::ZRContactFieldSuffix, "Jr."}, std::pair{ZRContactFieldIndex::ZRContactFieldNickname, "Annie"},
                                    std::pair{ZRContactFieldIndex::ZRContactFieldCompany, "Acme"}}) {
            record.fields.setObject(std::string_view(value), index);
        }
        rig.load({record});
        rig.show(rig.contact("a"));
        // One field from the header and one from the rows, the last number being the lowest of the
        // phone fields. They sit in different tables, so keeping one visible says nothing about
        // the other.
        for (const char* id : {"field.Company", "phone.(212) 555-0102"}) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(rig.host.driver.tap(id)) << rig.host.driver.lastError();
            // Longer than the 0.3 seconds of the scroll, so the table is at rest when the field is
            // measured.
            rig.host.advanceBy(std::chrono::milliseconds(400));
            // Without a keyboard the checks below would pass for no reason, so the test stops here
            // if the tap did not bring one up.
            ASSERT_TRUE(rig.host.app.keyboard().isShown());
            auto field = rig.host.driver.find(id);
            ASSERT_TRUE(field);
            EXPECT_TRUE(rig.host.driver.canTouch(field)) << rig.host.driver.lastError();
            // The lower edge of the field may touch the keyboard's upper edge but not go past it.
            // Both are compared in window coordinates.
            EXPECT_LE(inWindow(field).maxY(), rig.host.app.keyboard().frame().y);
            // The first letter of the identifier, 'f' for "field." or 'p' for "phone.", chooses
            // the picture's name.
            rig.writePicture(*rig.window, std::string("edit-contact-keyboard-") + (id[0] == 'f' ? "name-" : "phone-") + size.name,
                             {size.width(), size.height()});
            // Ends editing and waits for the keyboard to go, so that the second field starts from
            // an unscrolled table and brings up the keyboard itself.
            rig.editor->view()->endEditing();
            rig.host.advanceBy(std::chrono::milliseconds(400));
        }
    }
}

// Where sheets are available, "Add field" opens as a half-height sheet that goes once a field
// is chosen; elsewhere it is pushed.
TEST(EditContact, AddFieldOpensAsAHalfSheetWhereSheetsAreAvailable) {
    // The same choice made in both ways of presenting the list; the result in the editor has to be
    // the same.
    for (bool sheets : {true, false}) {
        EditRig rig;
        rig.sheets = sheets;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
        rig.show(rig.contact("a"));
        ASSERT_TRUE(rig.host.driver.tap("addField")) << rig.host.driver.lastError();
        rig.host.settle();
        // A sheet arrives as a navigation controller on the editor's queue. A pushed list does not
        // go through the queue, so the cast then yields null.
        auto presented = std::dynamic_pointer_cast<ui::NavigationController>(rig.queue->current());
        EXPECT_EQ(presented != nullptr, sheets);
        // Under a sheet the editor stays on top of its own stack; a pushed picker covers it. This
        // and the line above together tell that exactly one of the two ways was used.
        EXPECT_EQ(rig.stack->topViewController() == rig.editor, sheets);
        if (sheets) rig.writePicture(*rig.host.app.keyWindow(), "edit-contact-add-field-sheet", {390, 844});
        // One tap is enough in both cases: the sheet goes from the queue or the pushed list from
        // the stack, and the editor is on top again.
        ASSERT_TRUE(rig.host.driver.tap("Nickname")) << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_FALSE(rig.queue->current()) << sheets;
        EXPECT_EQ(rig.stack->topViewController(), rig.editor) << sheets;
        EXPECT_TRUE(rig.host.driver.exists("field.Nickname")) << sheets;
        // Adding a field to a stored contact counts as a change while the field is still empty,
        // unlike adding an empty phone row.
        EXPECT_TRUE(rig.done()) << sheets;
    }
}

}  // namespace
}  // namespace qv
