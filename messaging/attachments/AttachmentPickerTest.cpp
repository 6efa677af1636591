/*
 * Plays the platform for the picker and checks where each route ends. The fixture records the
 * sheets, image pickers, alerts and sticker pickers asked for and keeps their callbacks, which a
 * test then calls as the user would. Answers reach the picker only while the test holds the
 * pointer that `pick` returned. The later tests go past the picker itself, to the item built for
 * sending, its marking and its size.
 */
#include "messaging/attachments/AttachmentPicker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "messaging/attachments/AttachmentItem.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/View.h"

namespace qv {
namespace {

using Permission = AttachmentPicker::Permission;

// A 2 x 2 GIF written by hand: red and blue, each on one diagonal.
const Bytes kTinyGif = {'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00,
                        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,
                        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
                        0x02, 0x03, 0x44, 0x02, 0x05, 0x00, 0x3B};

// Four bytes for each pixel, all of the same value: the tests look at sizes, not at colours.
platform::Image picture(uint32_t width, uint32_t height) {
    return *platform::Image::make(width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 200));
}

// The platform as a script: the sheets, image pickers, alerts and sticker pickers it was asked
// for are recorded, and the test answers them.
// The flow manager's side: the sticker pickers asked for.
class RecordingStickers : public StickerPickerDelegate {
public:
    void changeDetailToStickersWithResultClosure(ResultClosure closure) override { closures.push_back(std::move(closure)); }
    std::vector<ResultClosure> closures;
};

// Shared stage for the tests. The fields for camera and permissions are what the scripted platform
// answers, the lists are what it was asked, and the `...Answer` functions are the latest callbacks
// it was given. `results` gathers what reaches the caller.
class AttachmentPickerTest : public ::testing::Test {
protected:
    struct Result {
        std::optional<PickedPicture> picture;
        int source;
        bool cancelled;
    };

    // The closures read the fixture's fields when they are called, so a test may change a
    // permission up to the moment it answers the sheet.
    AttachmentPicker::Platform platform() {
        AttachmentPicker::Platform made{rt.runtime.mainQueue};
        made.isCameraAvailable = [this] { return cameraAvailable; };
        made.cameraPermission = [this] { return camera; };
        made.libraryPermission = [this] { return library; };
        made.showSheet = [this](const std::string& title, const std::vector<std::string>& buttons, const std::string& cancel,
                                const AttachmentPicker::Anchor&, CGRect, std::function<void(int, bool)> done) {
            // Title and cancel button are joined into one string, so a single comparison covers
            // both.
            sheets.push_back(title + " | " + cancel);
            sheetButtons = buttons;
            sheetAnswer = std::move(done);
        };
        made.showImagePicker = [this](int source, bool editing, const AttachmentPicker::Anchor&, CGRect,
                                      std::function<void(std::optional<AttachmentPicker::MediaInfo>)> done) {
            // Gives "1 editing" for the camera and "0 editing" for the library when editing is
            // allowed.
            pickers.push_back(std::to_string(source) + (editing ? " editing" : ""));
            pickerAnswer = std::move(done);
        };
        // Goes into the same list as the openings, so the order of opening and dismissing can be
        // checked.
        made.dismissImagePicker = [this] { pickers.push_back("dismissed"); };
        // The picker keeps this weakly; the fixture's own pointer is what keeps the recorder
        // alive.
        made.stickers = stickers;
        made.showAlert = [this](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                                const std::string&, std::function<void(std::optional<std::size_t>)> done) {
            alerts.push_back(title + ": " + message);
            alertButtons = buttons;
            alertAnswer = std::move(done);
        };
        made.openSettingsPage = [this] { ++settingsOpened; };
        made.trackAction = [this](const std::string& sub, const std::string& action) { tracked.push_back(sub + " " + action); };
        return made;
    }

    // Starts a pick and returns the picker. The caller must keep it in a variable: the sheet's
    // callback holds it weakly, and a discarded picker would leave the answer without effect.
    std::shared_ptr<AttachmentPicker> pick(bool withClear, bool sticker) {
        auto picker = withClear ? AttachmentPicker::initWithClearOption(platform()) : AttachmentPicker::init(platform());
        auto result = [this](std::optional<PickedPicture> picture, int source, bool cancelled) {
            results.push_back({std::move(picture), source, cancelled});
        };
        // Photo picks allow editing here, which is why the expected image picker entries end in
        // "editing".
        if (sticker) picker->pickStickerWithResultBlock(result, anchor, {0, 0, 44, 44});
        else picker->pickImageWithResultBlock(result, true, anchor, {0, 0, 44, 44});
        return picker;
    }

    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    std::shared_ptr<platform::ui::View> anchor = std::make_shared<platform::ui::View>();
    bool cameraAvailable = true;
    Permission camera = Permission::notDetermined;
    Permission library = Permission::authorized;
    std::vector<std::string> sheets, sheetButtons, pickers, alerts, alertButtons, tracked;
    std::function<void(int, bool)> sheetAnswer;
    std::function<void(std::optional<AttachmentPicker::MediaInfo>)> pickerAnswer;
    std::function<void(std::optional<std::size_t>)> alertAnswer;
    std::shared_ptr<RecordingStickers> stickers = std::make_shared<RecordingStickers>();
    // Refers into the object above, so it has to be declared after `stickers`: members are
    // initialised in the order of declaration.
    std::vector<StickerPickerDelegate::ResultClosure>& stickerClosures = stickers->closures;
    std::vector<Result> results;
    int settingsOpened = 0;
};

TEST_F(AttachmentPickerTest, TheSheetOffersTheChoicesOfItsKind) {
    struct Case {
        bool withClear, sticker;
        std::vector<std::string> buttons;
        std::size_t stickerPickers;
    };
    // The pair of flags covers all four combinations. Only a sticker pick without the remove
    // choice shows no sheet.
    const std::vector<Case> cases = {
        {false, false, {"Take Photo", "Select Photo"}, 0},
        {true, false, {"Take Photo", "Select Photo", "Remove"}, 0},
        {true, true, {"Choose sticker", "Remove Selected Sticker"}, 0},
        {false, true, {}, 1},  // straight to the sticker picker
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.withClear) + std::to_string(c.sticker));
        // The fixture lives through the whole loop, so what the previous case recorded is dropped
        // first.
        sheets.clear();
        sheetButtons.clear();
        stickerClosures.clear();
        auto picker = pick(c.withClear, c.sticker);
        EXPECT_EQ(sheetButtons, c.buttons);
        EXPECT_EQ(sheets.size(), c.buttons.empty() ? 0u : 1u);
        if (!sheets.empty()) {
            EXPECT_EQ(sheets[0], "Choose Image Source | Cancel");
        }
        EXPECT_EQ(stickerClosures.size(), c.stickerPickers);
    }
    // Showing a sheet or asking for the sticker picker must not report anything by itself.
    EXPECT_TRUE(results.empty());

    // Without an anchor nothing is shown and the pick ends cancelled at once.
    auto picker = AttachmentPicker::init(platform());
    picker->pickStickerWithResultBlock([this](auto picture, int source, bool cancelled) { results.push_back({picture, source, cancelled}); },
                                       nullptr, {});
    ASSERT_EQ(results.size(), 1u);
    // The code for a sticker is reported even though no sticker picker was opened.
    EXPECT_EQ(results[0].source, 2);
    EXPECT_TRUE(results[0].cancelled);
}

// What each answer of the photo sheet leads to.
TEST_F(AttachmentPickerTest, TheSheetsAnswerOpensThePickerOrThePermissionAlert) {
    const std::string cameraMessage =
        "Camera access required: To send pictures from camera Vormelian needs camera access permissions. Please go to Settings and allow access for Vormelian.";
    const std::string libraryMessage =
        "Camera access required: To send pictures from photo library Vormelian needs photo library access permissions. Please go to Settings and allow access for Vormelian.";
    struct Case {
        const char* name;
        int index;
        bool cancelled, cameraAvailable;
        Permission camera, library;
        std::vector<std::string> pickers;
        std::vector<std::string> alerts;
        std::optional<std::pair<int, bool>> result;  // source, cancelled
    };
    // With the remove choice on, index 0 is the camera, 1 the library and 2 removing. Cancel and
    // remove expect source 1 because no image picker has opened, and the unset source translates
    // to 1. Cases with an empty `result` must report nothing: the image picker is still open or an
    // alert is up.
    const std::vector<Case> cases = {
        {"cancel", -1, true, true, Permission::authorized, Permission::authorized, {}, {}, std::pair{1, true}},
        {"remove", 2, false, true, Permission::authorized, Permission::authorized, {}, {}, std::pair{1, false}},
        {"camera never asked", 0, false, true, Permission::notDetermined, Permission::authorized, {"1 editing"}, {}, {}},
        {"camera denied", 0, false, true, Permission::denied, Permission::authorized, {}, {cameraMessage}, {}},
        {"no camera", 0, false, false, Permission::authorized, Permission::authorized, {}, {cameraMessage}, {}},
        {"library limited", 1, false, true, Permission::authorized, Permission::limited, {"0 editing"}, {}, {}},
        {"library restricted", 1, false, true, Permission::authorized, Permission::restricted, {}, {libraryMessage}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pickers.clear();
        alerts.clear();
        results.clear();
        cameraAvailable = c.cameraAvailable;
        camera = c.camera;
        library = c.library;
        // Held to the end of the case, since the queued alert finds the picker through a weak
        // pointer when the queue runs.
        auto picker = pick(true, false);
        ASSERT_TRUE(sheetAnswer);
        sheetAnswer(c.index, c.cancelled);
        EXPECT_TRUE(alerts.empty());  // the alert waits for the sheet to close
        // Runs the queued alert; an image picker, by contrast, was already opened inside the
        // sheet's answer.
        rt.runUntilIdle();
        EXPECT_EQ(pickers, c.pickers);
        EXPECT_EQ(alerts, c.alerts);
        if (c.result) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_FALSE(results[0].picture);
            EXPECT_EQ(results[0].source, c.result->first);
            EXPECT_EQ(results[0].cancelled, c.result->second);
        } else {
            EXPECT_TRUE(results.empty());
        }
    }
    // The alert's button opens the settings page; a permission alert reports no result.
    ASSERT_TRUE(alertAnswer);
    EXPECT_EQ(alertButtons, (std::vector<std::string>{"Open Settings"}));
    // No chosen button stands for the alert's cancel, which must leave the settings page closed.
    alertAnswer(std::nullopt);
    EXPECT_EQ(settingsOpened, 0);
    alertAnswer(0);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(AttachmentPickerTest, APickIsCroppedOrTakenAsAGifAndACancelEndsThePick) {
    const auto gifFile = folder.path() / "picked.gif";
    std::ofstream(gifFile, std::ios::binary).write(reinterpret_cast<const char*>(kTinyGif.data()), static_cast<std::streamsize>(kTinyGif.size()));
    const auto pngFile = folder.path() / "picked.png";
    // Exists and can be read but is no GIF, so the still picture has to survive the look at the
    // file.
    std::ofstream(pngFile, std::ios::binary) << "not a gif";
    using Info = AttachmentPicker::MediaInfo;
    struct Case {
        const char* name;
        int sheetIndex;
        std::optional<Info> info;
        bool animated;
        std::optional<std::pair<uint32_t, uint32_t>> still;
        int source;
        bool cancelled;
    };
    // The first case crops 100 x 80 to the rectangle's 50 x 40. The camera case has no original,
    // so the edited picture is used. The GIF case carries a still as well, and the file's bytes
    // must win. The movie carries a picture too, but its media type keeps it from being taken. A
    // cancel still reports the camera as its source, because that picker had been opened.
    const std::vector<Case> cases = {
        {"library, cropped", 1, Info{AttachmentPicker::kMediaTypeImage, picture(100, 80), std::nullopt, CGRect{10, 10, 50, 40}, pngFile},
         false, std::pair{50u, 40u}, 1, false},
        {"camera, edited only", 0, Info{AttachmentPicker::kMediaTypeImage, std::nullopt, picture(30, 20), std::nullopt, std::nullopt},
         false, std::pair{30u, 20u}, 0, false},
        {"library GIF", 1, Info{AttachmentPicker::kMediaTypeImage, picture(2, 2), std::nullopt, std::nullopt, gifFile}, true, {}, 1, false},
        {"a movie", 1, Info{"public.movie", picture(2, 2), std::nullopt, std::nullopt, std::nullopt}, false, {}, 1, false},
        {"cancelled", 0, std::nullopt, false, {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pickers.clear();
        results.clear();
        // Without the remove choice the sheet has just 0 for the camera and 1 for the library.
        auto picker = pick(false, false);
        sheetAnswer(c.sheetIndex, false);
        ASSERT_TRUE(pickerAnswer);
        pickerAnswer(c.info);
        // The last entry must be the dismissal in every case, the cancelled one included.
        EXPECT_EQ(pickers.back(), "dismissed");
        ASSERT_EQ(results.size(), 1u);
        const auto& result = results[0];
        EXPECT_EQ(result.source, c.source);
        EXPECT_EQ(result.cancelled, c.cancelled);
        EXPECT_EQ(result.picture && result.picture->isAnimated(), c.animated);
        if (c.animated) {
            // Byte for byte the file's content: nothing is decoded and written again on the way.
            EXPECT_EQ(*result.picture->gif, kTinyGif);
        }
        if (c.still) {
            ASSERT_TRUE(result.picture && result.picture->still);
            EXPECT_EQ(result.picture->still->width(), c.still->first);
            EXPECT_EQ(result.picture->still->height(), c.still->second);
        } else if (!c.animated) {
            // Reached by the movie and by the cancel; `cancelled`, checked above, is what tells
            // them apart.
            EXPECT_FALSE(result.picture);
        }
    }
}

TEST_F(AttachmentPickerTest, AStickerChosenInTheStickerPickerReachesTheCallerAsItIs) {
    auto picker = pick(true, true);
    // Index 0 is "Choose sticker" on this sheet, while on the photo sheet it would be the camera.
    sheetAnswer(0, false);
    ASSERT_EQ(stickerClosures.size(), 1u);
    // The test answers in the sticker picker's place. The closure is the caller's own result
    // block, so picture, source 2 and the flag arrive unchanged.
    stickerClosures[0](PickedPicture{std::nullopt, kTinyGif}, 2, false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].source, 2);
    auto item = picker->attachmentToSend(results[0].picture, results[0].source);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), AttachmentItem::Type::animated);
    // The mark comes from source 2, not from the bytes: the same GIF with source 1 would get 0.
    EXPECT_EQ(item->metaType(), AttachmentItem::kStickerMetaType);
}

// Still photos are fitted within 640 x 960 and never enlarged; a real camera-sized photo too.
// One handed over from elsewhere (pasted, given with the chat) is fitted alike.
TEST_F(AttachmentPickerTest, StillPhotosAreSentFittedWithin640By960) {
    struct Case {
        uint32_t width, height;
        uint32_t sentWidth, sentHeight;
    };
    // The smaller ratio decides. For 650 x 970 the width gives 640 / 650 = 0.985 and the height
    // 960 / 970 = 0.990, so the height becomes 970 x 0.985, about 955. For 1000 x 3000 the height
    // gives 0.32 and so 320 x 960. 600 x 900 already fits and keeps its size.
    for (const Case& c : {Case{4032, 3024, 640, 480}, Case{600, 900, 600, 900}, Case{650, 970, 640, 955}, Case{1000, 3000, 320, 960}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto picker = AttachmentPicker::init(platform());
        // Both ways to a sent still are held to the same numbers; null settings select the
        // built-in 640 x 960.
        for (const auto& item : {picker->attachmentToSend(PickedPicture{picture(c.width, c.height), std::nullopt}, 1),
                                 AttachmentPicker::stillPhotoToSend(picture(c.width, c.height), nullptr)}) {
            ASSERT_TRUE(item);
            ASSERT_TRUE(item->stillImage());
            // One pixel of tolerance leaves room for rounding, as in the 955.08 of the third case.
            EXPECT_NEAR(item->stillImage()->width(), c.sentWidth, 1);
            EXPECT_NEAR(item->stillImage()->height(), c.sentHeight, 1);
            EXPECT_EQ(item->metaType(), 0u);
        }
    }
    auto picker = AttachmentPicker::init(platform());
    EXPECT_EQ(picker->attachmentToSend(std::nullopt, 2), nullptr);
    // A single entry also shows that the picks with a picture in the loop above recorded nothing.
    EXPECT_EQ(tracked, (std::vector<std::string>{"stickers nogo"}));
}

}  // namespace
}  // namespace qv
