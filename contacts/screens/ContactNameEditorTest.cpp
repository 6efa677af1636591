/*
 * Drives the top of the contact editor, photo and name fields, the way a user would and compares
 * what it shows with fixed rows and view dumps. `EditorRig` puts one editor on a bare screen and
 * counts its change reports, while `ScriptedChooser` takes the place of the user in the photo
 * pick. A test first loads any contact it needs, then calls `show`, then acts through the driver
 * or the editor. Edits are checked in the editor's own copy of the fields, apart from the contact
 * they came from.
 */
#include "contacts/screens/EditableContactFieldsView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/ui/Constraint.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

// Answers every pick with what the test put in `next`.
class ScriptedChooser : public ContactPhotoPicker::Chooser {
public:
    // The answer comes before this call returns, so `next` has to be set before the tap that
    // starts the pick. It is passed by copy and stays in place for a further pick.
    void choose(bool offersRemove, const std::shared_ptr<ui::View>&, ContactPhotoPicker::ResultBlock result) override {
        offeredRemove.push_back(offersRemove);
        result(next);
    }
    ContactPhotoPicker::Result next;
    // One entry per pick, in order; `back()` is the latest.
    std::vector<bool> offeredRemove;
};

// The editor's upper part alone on a screen, for a contact or a new one.
struct EditorRig : ContactScreensRig {
    // The change handler goes in after the contact, so `changes` leaves out anything that filling
    // the fields might report. The handler keeps a plain pointer to the rig, so a rig that has
    // been shown must not be copied or moved.
    void show(const std::shared_ptr<NMContact>& contact) {
        editor = EditableContactFieldsView::make(helper);
        editor->setNmContact(contact);
        editor->contentChangeHandler = [this] { ++changes; };
        screen->loadViewIfNeeded();
        // The editor has to be inside the screen's view before constraints can tie the two
        // together.
        screen->view()->addSubview(editor);
        // Otherwise the editor's current frame would become constraints too and compete with the
        // four below.
        editor->setTranslatesAutoresizingMaskIntoConstraints(false);
        ui::LayoutConstraint::activate({editor->leadingAnchor().constraintEqualTo(screen->view()->leadingAnchor()),
                                        editor->trailingAnchor().constraintEqualTo(screen->view()->trailingAnchor()),
                                        editor->topAnchor().constraintEqualTo(screen->view()->topAnchor(), 60),
                                        editor->heightAnchor().constraintEqualToConstant(240)});
        window = host.show(screen);
    }
    // Gives each row as placeholder, equals sign and text, such as "First Name=Ann". A row whose
    // cell is absent or of another type gives "?", so it shows up as a difference and not as a
    // crash.
    std::vector<std::string> rows() {
        std::vector<std::string> names;
        for (std::size_t r = 0; r < editor->inUseCount(); ++r) {
            auto cell = std::dynamic_pointer_cast<SingleFieldCell>(editor->nameTable->cellForRow({0, r}));
            names.push_back(cell ? cell->textField->placeholder() + "=" + cell->textField->text() : "?");
        }
        return names;
    }
    std::shared_ptr<EditableContactFieldsView> editor;
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::Window> window;
    int changes = 0;
};

// With no contact, three fields are in use and the other four are on offer; no name is in both
// lists.
TEST(EditableContactFieldsView, ANewContactOffersThreeFieldsAndThePlaceholder) {
    EditorRig rig;
    rig.show(nullptr);
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"First Name=", "Last Name=", "Company="}));
    EXPECT_EQ(rig.editor->availableFields(), (std::vector<std::string>{"Prefix", "Middle Name", "Suffix", "Nickname"}));
    // Three rows of 44 points make the content 132 high, which is also where the closing view of
    // no height sits.
    EXPECT_EQ(rig.host.driver.dump(*rig.editor),
              "EditableContactFieldsView#contactFields\n"
              "  ImageView#contactPhoto tint=colorQvrnGray layer={corner=40 clips} image=blank_contact_83x83(template)\n"
              "  Button#editPhoto title=\"add\" font=15/regular titleColor=systemBlue\n"
              "  TableView#nameFields content=282x132 rows=[3]\n"
              "    SingleFieldCell frame=(0,0,282,44) row=0.0\n"
              "      View\n"
              "        TextField#field.First Name text=\"\" placeholder=\"First Name\" font=17.25/regular color=colorQvrnBlack\n"
              "    SingleFieldCell frame=(0,44,282,44) row=0.1\n"
              "      View\n"
              "        TextField#field.Last Name text=\"\" placeholder=\"Last Name\" font=17.25/regular color=colorQvrnBlack\n"
              "    SingleFieldCell frame=(0,88,282,44) row=0.2\n"
              "      View\n"
              "        TextField#field.Company text=\"\" placeholder=\"Company\" font=17.25/regular color=colorQvrnBlack\n"
              "    View frame=(0,132,282,0)\n");
    rig.writePicture(*rig.window, "name-editor-new", {390, 320});
    rig.editor->markAsUsedFor(1);  // the second available: the middle name
    rig.editor->reload();
    // The middle name lands between first and last name, so the rows keep field order and not the
    // order in which fields were added.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"First Name=", "Middle Name=", "Last Name=", "Company="}));
    // Three fields are still available here, so 9 is past the end of the list and must change
    // nothing.
    rig.editor->markAsUsedFor(9);  // none
    EXPECT_EQ(rig.editor->inUseCount(), 4u);
}

TEST(EditableContactFieldsView, AContactsFieldsShowInFieldOrderAndEditsStayInTheCopy) {
    EditorRig rig;
    auto fields = ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"}).fields;
    fields.setObject("Annie", ZRContactFieldIndex::ZRContactFieldNickname);
    fields.setObject("   ", ZRContactFieldIndex::ZRContactFieldPrefix);  // blanks: not shown
    // Built by hand because `record` takes only names and numbers, while this contact needs the
    // changed fields.
    rig.load({{"a", fields, {{"2125550100", NMEndpointLabelType::NMEndpointLabelTypeMobile, ""}}, nullptr, false, std::nullopt, std::nullopt}});
    auto ann = rig.contact("a");
    rig.show(ann);
    // Company shows although it is empty, as it does for a new contact. Nickname shows because it
    // has text, and comes before Company.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"First Name=Ann", "Last Name=Lee", "Nickname=Annie", "Company="}));
    // The picture is now a bitmap and not the blank image, yet the button still says "add". Four
    // rows of 44 points give 176.
    EXPECT_EQ(rig.host.driver.dump(*rig.editor),
              "EditableContactFieldsView#contactFields\n"
              "  ImageView#contactPhoto tint=colorQvrnGray layer={corner=40 clips} image=\"bitmap 38x38\"\n"
              "  Button#editPhoto title=\"add\" font=15/regular titleColor=systemBlue\n"
              "  TableView#nameFields content=282x176 rows=[4]\n"
              "    SingleFieldCell frame=(0,0,282,44) row=0.0\n"
              "      View\n"
              "        TextField#field.First Name text=\"Ann\" placeholder=\"First Name\" font=17.25/regular color=colorQvrnBlack\n"
              "    SingleFieldCell frame=(0,44,282,44) row=0.1\n"
              "      View\n"
              "        TextField#field.Last Name text=\"Lee\" placeholder=\"Last Name\" font=17.25/regular color=colorQvrnBlack\n"
              "    SingleFieldCell frame=(0,88,282,44) row=0.2\n"
              "      View\n"
              "        TextField#field.Nickname text=\"Annie\" placeholder=\"Nickname\" font=17.25/regular color=colorQvrnBlack\n"
              "    SingleFieldCell frame=(0,132,282,44) row=0.3\n"
              "      View\n"
              "        TextField#field.Company text=\"\" placeholder=\"Company\" font=17.25/regular color=colorQvrnBlack\n"
              "    View frame=(0,176,282,0)\n");
    rig.writePicture(*rig.window, "name-editor-nickname", {390, 320});

    // Each keystroke goes into the copy and is reported; the end of editing trims.
    ASSERT_TRUE(rig.host.driver.typeText("field.Company", "  Acme ")) << rig.host.driver.lastError();
    // The copy already holds the trimmed text at this point, before the field gives up focus
    // below.
    EXPECT_EQ((*rig.editor->fields())[ZRContactFieldIndex::ZRContactFieldCompany], "Acme");
    // Checks that edits are reported at all, without fixing the number of reports.
    EXPECT_GT(rig.changes, 0);
    auto field = rig.host.driver.find<ui::TextField>("field.Company");
    ASSERT_TRUE(field);
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), "Acme");
    EXPECT_EQ((*ann->fields())[ZRContactFieldIndex::ZRContactFieldCompany], "");  // the contact's own fields untouched
    auto cell = std::dynamic_pointer_cast<SingleFieldCell>(rig.editor->nameTable->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textContentType(), "name");
}

TEST(EditableContactFieldsView, APickedPhotoIsDrawnTo96PointsAndRemovingShowsTheInitials) {
    EditorRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    auto chooser = std::make_shared<ScriptedChooser>();
    // The instance is shared beyond this test, so the last line takes it out again.
    ContactPhotoPicker::Chooser::setInstance(chooser);
    rig.show(rig.contact("a"));
    EXPECT_EQ(rig.editor->btnEditAvatar->currentTitle(), "add");
    EXPECT_EQ(rig.editor->imgAvatar->image(), rig.contact("a")->initialsImage());

    // The cases run in order on one editor, and each starts from what the one before left.
    // `changes` is therefore a running total: 0, then 1 for the picture, still 1 after a cancel,
    // and 2 after the removal.
    struct Case {
        const char* what;
        ContactPhotoPicker::Result answer;
        // Depends on the photo held before the answer: false when the first picture is picked,
        // true from the next case on.
        bool offeredRemove;
        const char* title;
        int changes;
    };
    // Not square on purpose of the check: scaled to fit, 640 by 480 would become 96 by 72, so 96
    // both ways shows that the result is made square.
    auto photo = testing::namedPicture("holiday", {640, 480});
    // Each answer is `cancelled` and then the image, so {false, nullptr} asks for removal.
    // `ContactPhotoPicker` lets that through only when it offered removing; without the offer it
    // would turn into a cancel.
    const Case cases[] = {
        {"cancelled", {true, nullptr}, false, "add", 0},
        {"a picture", {false, photo}, false, "edit", 1},
        {"cancelled with a photo", {true, nullptr}, true, "edit", 1},
        {"removed", {false, nullptr}, true, "add", 2},
    };
    for (const Case& c : cases) {
        chooser->next = c.answer;
        ASSERT_TRUE(rig.host.driver.tap("editPhoto")) << c.what;
        rig.host.settle();
        EXPECT_EQ(chooser->offeredRemove.back(), c.offeredRemove) << c.what;
        EXPECT_EQ(rig.editor->btnEditAvatar->currentTitle(), c.title) << c.what;
        EXPECT_EQ(rig.changes, c.changes) << c.what;
        // Made a string so that the text is compared and not the pointer.
        if (std::string(c.what) == "a picture") {
            ASSERT_TRUE(rig.editor->avatar());
            EXPECT_EQ(rig.editor->avatar()->size().width, 96);
            EXPECT_EQ(rig.editor->avatar()->size().height, 96);
        }
    }
    EXPECT_FALSE(rig.editor->avatar());
    EXPECT_TRUE(rig.editor->imgAvatar->image());  // the initials again, not the placeholder
    EXPECT_EQ(rig.editor->imgAvatar->image()->name(), "");
    ContactPhotoPicker::Chooser::setInstance({});
}

}  // namespace
}  // namespace qv
