/*
 * Drives the image picker the way a user would, through its buttons, and directly through its pick
 * methods, against a temporary folder standing for the photo library and a scripted camera. The
 * fixture fills the folder and shows a root controller; each presentation then puts a picker over
 * that root, lets the interface settle, taps, settles again and looks at what the recording
 * delegate received. Sources and recorder are shared by the loop cases within a test, so those
 * loops reset what they depend on and must leave no picker presented. The crop function is tested
 * on its own, without a window.
 */
#include "platform/ui/ImagePickerController.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestGif.h"
#include "platform/ui/Button.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Auth = ImagePickerSources::CameraAuthorization;

// A picture whose every pixel tells where it is, so a crop can be checked by its corner.
Image gradient(uint32_t width, uint32_t height) {
    // Four bytes a pixel, rows packed without padding, which is the layout the offset below relies
    // on.
    Bytes pixels(std::size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
            // Red holds the column and green the row. One byte each means positions repeat beyond
            // 256 pixels a side; the largest picture built here is 64 by 48.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    }
    return *Image::make(width, height, std::move(pixels), 1.0, Image::Alpha::none);
}

// Binary mode keeps newline bytes in the picture data from being translated. The stream closes on
// return, so the file is complete before a picker reads it.
void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Keeps a copy of each pick, so a test can examine it after the picker has gone. Both callbacks
// dismiss the picker, since with a delegate set that is the delegate's job.
class Recorder : public ImagePickerControllerDelegate {
public:
    void imagePickerController(ImagePickerController& picker, const ImagePickerMediaInfo& info) override {
        picks.push_back(info);
        picker.dismiss(false);
    }
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        ++cancels;
        picker.dismiss(false);
    }
    std::vector<ImagePickerMediaInfo> picks;
    int cancels = 0;
};

class ImagePickerControllerTest : public ::testing::Test {
protected:
    ImagePickerControllerTest() {
        sources->photoLibraryFolder = folder.path();
        write(folder.path() / "beach.png", *gradient(40, 30).pngData());
        write(folder.path() / "dance.gif",
              platform::testing::animatedGif(3, 2, {{0, 0, 3, 2, 0, 10, {0, 1, 2, 3, 0, 1}}, {0, 0, 3, 2, 0, 10, {3, 3, 3, 3, 3, 3}}}));
        // Has a JPEG's name and opening marker but no picture behind them, so a pick of it has to
        // fail although the name looks right.
        write(folder.path() / "broken.jpg", Bytes{0xFF, 0xD8, 0xFF, 0x00});
        write(folder.path() / "notes.txt", Bytes{'h', 'i'});
        root = std::make_shared<ViewController>();
        window = host.show(root);
    }

    // The picker shown over the root as the app shows it, picking from `source`.
    std::shared_ptr<ImagePickerController> present(ImagePickerController::SourceType source, bool editing = false) {
        auto picker = std::make_shared<ImagePickerController>(sources);
        picker->setSourceType(source);
        picker->setAllowsEditing(editing);
        // The picker holds its delegate weakly; the fixture's own pointer is what keeps the
        // recorder alive during the test.
        picker->setDelegate(recorder);
        root->present(picker, true);
        host.settle();
        return picker;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the window
    // and the controllers that read from it.
    platform::testing::TemporaryFolder folder;
    std::shared_ptr<ImagePickerSources> sources = std::make_shared<ImagePickerSources>();
    UITestHost host;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// The library lists its pictures (not its other files); a tap delivers the picture, its file and
// with editing its crop, and the delegate's dismissal takes the picker off.
TEST_F(ImagePickerControllerTest, ALibraryPickDeliversThePictureItsFileAndWithEditingTheCrop) {
    // An empty crop means that neither a crop rectangle nor an edited picture may be delivered.
    // For the 40 by 30 picture the default square has side 30 and starts at (40 - 30) / 2 = 5
    // across and 0 down.
    struct Case {
        const char* file;
        bool editing;
        Size original;
        std::optional<Rect> crop;
    } cases[] = {
        {"beach.png", false, {40, 30}, std::nullopt},
        {"beach.png", true, {40, 30}, Rect{5, 0, 30, 30}},  // the centred square
        {"dance.gif", false, {3, 2}, std::nullopt},           // a GIF as its first frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.editing ? " edited" : ""));
        // The recorder lives through the whole loop; without this the count of one below would
        // fail from the second case on.
        recorder->picks.clear();
        auto picker = present(ImagePickerController::SourceType::photoLibrary, c.editing);
        EXPECT_TRUE(host.driver.exists("imagePicker.item.beach.png"));
        EXPECT_TRUE(host.driver.exists("imagePicker.item.dance.gif"));
        EXPECT_FALSE(host.driver.exists("imagePicker.item.notes.txt"));
        auto beach = host.driver.find<Button>("imagePicker.item.beach.png");
        ASSERT_TRUE(beach && beach->image(ControlStateNormal) && beach->image(ControlStateNormal)->bitmap());
        EXPECT_EQ(beach->image(ControlStateNormal)->bitmap()->width(), 40u);  // its thumbnail
        ASSERT_TRUE(host.driver.tap(std::string("imagePicker.item.") + c.file)) << host.driver.lastError();
        host.settle();
        ASSERT_EQ(recorder->picks.size(), 1u);
        const auto& info = recorder->picks[0];
        EXPECT_EQ(info.mediaType, "public.image");
        ASSERT_TRUE(info.originalImage);
        EXPECT_EQ((Size{double(info.originalImage->width()), double(info.originalImage->height())}), c.original);
        EXPECT_EQ(info.imageURL, folder.path() / c.file);
        EXPECT_EQ(info.cropRect, c.crop);
        ASSERT_EQ(info.editedImage.has_value(), c.crop.has_value());
        if (c.crop) {
            EXPECT_EQ(info.editedImage->width(), 30u);
            // Red is the column in the original, so a 5 in the first pixel proves that the pixels
            // were cut there and not merely that the size is right.
            EXPECT_EQ(info.editedImage->pixelAt(0, 0)[0], 5);  // starts 5 pixels in
        }
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_FALSE(host.driver.exists("imagePicker.title"));
    }
}

// A pick is made only of a picture the library offers, by its whole name, and only when
// pictures were asked for; anything else delivers nothing.
TEST_F(ImagePickerControllerTest, OnlyAPictureTheLibraryOffersCanBePicked) {
    // A valid picture beside the library folder, so that only its place can be the reason for
    // refusing it. Its name is built from the temporary folder's name to keep it apart from other
    // files there.
    write(folder.path().parent_path() / (folder.path().filename().string() + "-outside.png"), *gradient(4, 4).pngData());
    auto picker = present(ImagePickerController::SourceType::photoLibrary);
    for (const std::string& name : {std::string("notes.txt"), std::string("broken.jpg"), std::string("missing.png"),
                                    "../" + folder.path().filename().string() + "-outside.png", std::string("")}) {
        EXPECT_FALSE(picker->pickLibraryItem(name)) << name;
    }
    EXPECT_FALSE(picker->takePicture());  // not the camera
    // The same file is picked successfully in the test above, so the changed media type is the
    // only reason left for the refusal.
    picker->setMediaTypes({"public.movie"});
    EXPECT_FALSE(picker->pickLibraryItem("beach.png"));
    // Checked apart from the return values, as a refused pick must not reach the delegate either.
    EXPECT_TRUE(recorder->picks.empty());
    // This file lies outside the temporary folder, so it is removed by hand. The checks above are
    // of the kind that carries on after a failure, so this line is still reached.
    std::filesystem::remove(folder.path().parent_path() / (folder.path().filename().string() + "-outside.png"));
}

// "Cancel" tells the delegate, which dismisses; without a delegate the picker goes by itself.
TEST_F(ImagePickerControllerTest, CancelTellsTheDelegateOrDismissesItself) {
    present(ImagePickerController::SourceType::photoLibrary);
    ASSERT_TRUE(host.driver.tap("imagePicker.cancel"));
    host.settle();
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_FALSE(root->presentedViewController());

    // Presented without the helper because the helper sets a delegate, and this picker must have
    // none.
    auto alone = std::make_shared<ImagePickerController>(sources);
    root->present(alone, false);
    host.settle();
    ASSERT_TRUE(host.driver.tap("imagePicker.cancel"));
    host.settle();
    // Still one: the second cancel did not go to the recorder, yet the picker went away.
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_FALSE(root->presentedViewController());
}

// The camera: there or not, its permission asked when it first shows (the answer kept), and a
// shot delivered without a file only when the camera is there and allowed.
TEST_F(ImagePickerControllerTest, TheCameraShootsOnlyWhenThereAndAllowedAskingOnFirstShow) {
    // Only an undetermined permission is asked for, so the scripted answer matters in the first
    // two rows alone: a refused permission stays refused although the answer would be yes, and a
    // granted one stays granted although it would be no. The last row has the permission but no
    // camera, which also keeps the shutter off.
    struct Case {
        bool available;
        Auth before;
        bool grant;
        Auth after;
        bool shoots;
    } cases[] = {
        {true, Auth::notDetermined, true, Auth::authorized, true},
        {true, Auth::notDetermined, false, Auth::denied, false},
        {true, Auth::authorized, false, Auth::authorized, true},
        {true, Auth::denied, true, Auth::denied, false},
        {true, Auth::restricted, true, Auth::restricted, false},
        {false, Auth::authorized, true, Auth::authorized, false},
    };
    // Its width of 64 differs from the 1280 of the default frame, so the width check below shows
    // that the scripted picture was the one taken.
    sources->cameraPicture = gradient(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.before)) + (c.available ? " available" : " missing"));
        // The sources are set before presenting, because the permission is asked for when the
        // picker first shows the camera.
        sources->cameraAvailable = c.available;
        sources->cameraAuthorization = c.before;
        sources->grantCameraAccessWhenAsked = c.grant;
        recorder->picks.clear();
        EXPECT_EQ(sources->isSourceTypeAvailable(ImagePickerController::SourceType::camera), c.available);
        auto picker = present(ImagePickerController::SourceType::camera);
        EXPECT_EQ(sources->cameraAuthorization, c.after);
        auto shutter = host.driver.find<Button>("imagePicker.shutter");
        ASSERT_TRUE(shutter);
        EXPECT_EQ(shutter->isEnabled(), c.shoots);
        // The tap is made on a disabled shutter too, and its result is ignored; the number of
        // picks tells whether it had an effect.
        host.driver.tap(shutter);
        host.settle();
        ASSERT_EQ(recorder->picks.size(), c.shoots ? 1u : 0u);
        if (c.shoots) {
            EXPECT_EQ(recorder->picks[0].originalImage->width(), 64u);
            EXPECT_FALSE(recorder->picks[0].imageURL);
        } else {
            // Without a shot nothing has dismissed the picker, so it is cancelled here to leave
            // the root free for the next case.
            ASSERT_TRUE(host.driver.tap("imagePicker.cancel"));
            host.settle();
        }
        EXPECT_FALSE(root->presentedViewController());
    }
}

// The expected values come from cutting the rectangle's edges to the 10 by 8 picture. From -5, a
// width of 8 ends at 3 and a height of 7 at 2, leaving 3 by 2 pixels at the origin. From 6, a size
// of 100 is cut to 10 - 6 = 4 by 8 - 6 = 2. A rectangle past the right edge, or one without width,
// gives no picture.
TEST(ImagePickerCrop, KeepsThePixelsInsideClampedToThePicture) {
    const Image image = gradient(10, 8);
    struct Case {
        Rect rect;
        std::optional<std::array<uint32_t, 4>> got;  // x and y of the first pixel, width, height
    } cases[] = {
        {{2, 3, 4, 2}, std::array<uint32_t, 4>{2, 3, 4, 2}},
        {{-5, -5, 8, 7}, std::array<uint32_t, 4>{0, 0, 3, 2}},
        {{6, 6, 100, 100}, std::array<uint32_t, 4>{6, 6, 4, 2}},
        {{20, 0, 5, 5}, std::nullopt},
        {{1, 1, 0, 4}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto cropped = croppedPixels(image, c.rect);
        ASSERT_EQ(cropped.has_value(), c.got.has_value()) << c.rect.x << "," << c.rect.y;
        if (!cropped) continue;
        const auto [x, y, width, height] = *c.got;
        EXPECT_EQ(cropped->width(), width);
        EXPECT_EQ(cropped->height(), height);
        EXPECT_EQ(cropped->pixelAt(0, 0)[0], x);
        EXPECT_EQ(cropped->pixelAt(0, 0)[1], y);
        // The far corner catches a crop with the right start but wrong rows or length: for the
        // crop at 6 that is 4 wide, the last red is 9.
        EXPECT_EQ(cropped->pixelAt(width - 1, height - 1)[0], x + width - 1);
    }
}

}  // namespace
}  // namespace qv::platform::ui
