#include "contacts/screens/EditableContactFieldsView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestGif.h"
#include "platform/ui/Constraint.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

// The platform under the photo picker as a script: the source sheet and the image picker answer
// at once with what the test put in `sheetAnswer` and `pickerAnswer`; the sheets' buttons are kept.
struct ScriptedPickerPlatform {
    explicit ScriptedPickerPlatform(platform::Queue& mainQueue) : mainQueue(mainQueue) {}

    std::shared_ptr<AttachmentPicker> make(bool withClear) {
        AttachmentPicker::Platform made{mainQueue};
        made.isCameraAvailable = [] { return true; };
        made.cameraPermission = [] { return AttachmentPicker::Permission::authorized; };
        made.libraryPermission = [] { return AttachmentPicker::Permission::authorized; };
        made.showSheet = [this](const std::string&, const std::vector<std::string>& buttons, const std::string&,
                                const AttachmentPicker::Anchor& anchor, CGRect, std::function<void(int, bool)> done) {
            sheets.push_back(buttons);
            anchors.push_back(anchor);
            done(sheetAnswer.first, sheetAnswer.second);
        };
        made.showImagePicker = [this](int, bool allowsEditing, const AttachmentPicker::Anchor&, CGRect,
                                      std::function<void(std::optional<AttachmentPicker::MediaInfo>)> done) {
            editing.push_back(allowsEditing);
            done(pickerAnswer);
        };
        return withClear ? AttachmentPicker::initWithClearOption(std::move(made)) : AttachmentPicker::init(std::move(made));
    }

    platform::Queue& mainQueue;
    std::pair<int, bool> sheetAnswer{-1, true};
    std::optional<AttachmentPicker::MediaInfo> pickerAnswer;
    std::vector<std::vector<std::string>> sheets;
    std::vector<AttachmentPicker::Anchor> anchors;
    std::vector<bool> editing;
};

// The editor's upper part alone on a screen, for a contact or a new one.
struct EditorRig : ContactScreensRig {
    void show(const std::shared_ptr<NMContact>& contact) {
        editor = EditableContactFieldsView::make(helper);
        editor->setNmContact(contact);
        editor->contentChangeHandler = [this] { ++changes; };
        screen->loadViewIfNeeded();
        screen->view()->addSubview(editor);
        editor->setTranslatesAutoresizingMaskIntoConstraints(false);
        ui::LayoutConstraint::activate({editor->leadingAnchor().constraintEqualTo(screen->view()->leadingAnchor()),
                                        editor->trailingAnchor().constraintEqualTo(screen->view()->trailingAnchor()),
                                        editor->topAnchor().constraintEqualTo(screen->view()->topAnchor(), 60),
                                        editor->heightAnchor().constraintEqualToConstant(240)});
        window = host.show(screen);
    }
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

TEST(EditableContactFieldsView, ANewContactOffersThreeFieldsAndThePlaceholder) {
    EditorRig rig;
    rig.show(nullptr);
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"First Name=", "Last Name=", "Company="}));
    EXPECT_EQ(rig.editor->availableFields(), (std::vector<std::string>{"Prefix", "Middle Name", "Suffix", "Nickname"}));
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
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"First Name=", "Middle Name=", "Last Name=", "Company="}));
    rig.editor->markAsUsedFor(9);  // none
    EXPECT_EQ(rig.editor->inUseCount(), 4u);
}

TEST(EditableContactFieldsView, AContactsFieldsShowInFieldOrderAndEditsStayInTheCopy) {
    EditorRig rig;
    auto fields = ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"}).fields;
    fields.setObject("Annie", ZRContactFieldIndex::ZRContactFieldNickname);
    fields.setObject("   ", ZRContactFieldIndex::ZRContactFieldPrefix);  // blanks: not shown
    rig.load({{"a", fields, {{"2125550100", NMEndpointLabelType::NMEndpointLabelTypeMobile, ""}}, nullptr, false, std::nullopt, std::nullopt}});
    auto ann = rig.contact("a");
    rig.show(ann);
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"First Name=Ann", "Last Name=Lee", "Nickname=Annie", "Company="}));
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
    EXPECT_EQ((*rig.editor->fields())[ZRContactFieldIndex::ZRContactFieldCompany], "Acme");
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
    rig.show(rig.contact("a"));
    EXPECT_EQ(rig.editor->btnEditAvatar->currentTitle(), "add");
    EXPECT_EQ(rig.editor->imgAvatar->image(), rig.contact("a")->initialsImage());

    // Without a way to make the picker a tap changes nothing.
    ASSERT_TRUE(rig.host.driver.tap("editPhoto"));
    rig.host.settle();
    EXPECT_EQ(rig.editor->btnEditAvatar->currentTitle(), "add");
    EXPECT_EQ(rig.changes, 0);

    ScriptedPickerPlatform picker(rig.host.rt.runtime.mainQueue);
    rig.editor->makeAttachmentPicker = [&picker](bool withClear) { return picker.make(withClear); };
    platform::testing::TemporaryFolder folder;
    const auto gifFile = folder / "moving.gif";
    {
        std::ofstream out(gifFile, std::ios::binary);
        const Bytes gif = platform::testing::animatedGif(2, 1, {{0, 0, 2, 1, 0, 10, {0, 1}}, {0, 0, 2, 1, 0, 10, {2, 3}}});
        out.write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
    }
    const auto photo = *platform::Image::make(640, 480, Bytes(640 * 480 * 4, 200));
    const AttachmentPicker::MediaInfo still{AttachmentPicker::kMediaTypeImage, photo, std::nullopt, std::nullopt, std::nullopt};
    const AttachmentPicker::MediaInfo animated{AttachmentPicker::kMediaTypeImage, photo, std::nullopt, std::nullopt, gifFile};
    const std::vector<std::string> plainSheet = {"Take Photo", "Select Photo"};
    const std::vector<std::string> sheetWithRemove = {"Take Photo", "Select Photo", "Remove"};

    struct Case {
        const char* what;
        std::pair<int, bool> sheet;  // the chosen button, cancelled
        std::optional<AttachmentPicker::MediaInfo> picked;
        const std::vector<std::string>& offered;
        const char* title;
        int changes;
        // The height of the picture fit into the 96-point square (its width fills it); 0: no photo.
        uint32_t drawnHeight;
    };
    const Case cases[] = {
        {"cancelled", {-1, true}, std::nullopt, plainSheet, "add", 0, 0},
        {"a picture", {1, false}, still, plainSheet, "edit", 1, 72},
        {"cancelled with a photo", {1, false}, std::nullopt, sheetWithRemove, "edit", 1, 72},
        {"removed", {2, false}, still, sheetWithRemove, "add", 2, 0},
        {"an animated picture, by its first frame", {0, false}, animated, plainSheet, "edit", 3, 48},
    };
    for (const Case& c : cases) {
        picker.sheetAnswer = c.sheet;
        picker.pickerAnswer = c.picked;
        ASSERT_TRUE(rig.host.driver.tap("editPhoto")) << c.what;
        rig.host.settle();
        ASSERT_FALSE(picker.sheets.empty()) << c.what;
        EXPECT_EQ(picker.sheets.back(), c.offered) << c.what;
        EXPECT_EQ(picker.anchors.back(), rig.editor->btnEditAvatar) << c.what;
        EXPECT_EQ(rig.editor->btnEditAvatar->currentTitle(), c.title) << c.what;
        EXPECT_EQ(rig.changes, c.changes) << c.what;
        if (c.drawnHeight == 0) {
            EXPECT_FALSE(rig.editor->avatar()) << c.what;
            continue;
        }
        ASSERT_TRUE(rig.editor->avatar()) << c.what;
        EXPECT_EQ(rig.editor->avatar()->size(), (ui::Size{96, 96})) << c.what;
        EXPECT_EQ(rig.editor->imgAvatar->image(), rig.editor->avatar()) << c.what;
        auto bitmap = rig.editor->avatar()->bitmap();
        ASSERT_TRUE(bitmap) << c.what;
        // Fit without cropping: the picture's rows fill the middle band, the rows above it stay clear.
        ASSERT_EQ(bitmap->width(), 96u) << c.what;
        const uint32_t top = (96 - c.drawnHeight) / 2;
        EXPECT_GT(bitmap->pixelAt(48, top + 1)[3], 0) << c.what;
        EXPECT_GT(bitmap->pixelAt(1, 48)[3], 0) << c.what;
        EXPECT_EQ(bitmap->pixelAt(48, top - 2)[3], 0) << c.what;
    }
    EXPECT_EQ(picker.editing, (std::vector<bool>{true, true, true}));  // editing allowed on every pick
    rig.writePicture(*rig.window, "name-editor-animated-photo", {390, 320});

    // Removing again leaves the initials, not the placeholder.
    picker.sheetAnswer = {2, false};
    ASSERT_TRUE(rig.host.driver.tap("editPhoto"));
    rig.host.settle();
    EXPECT_FALSE(rig.editor->avatar());
    ASSERT_TRUE(rig.editor->imgAvatar->image());
    EXPECT_EQ(rig.editor->imgAvatar->image(), rig.contact("a")->initialsImage());
}

}  // namespace
}  // namespace qv
