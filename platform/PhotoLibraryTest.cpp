/*
 * Tests the photo library against real files in temporary folders. One test runs a table of
 * permission states and answers; the other checks naming, the stored contents and the empty
 * picture. Completions write to locals of the test from the saving queue, so each test flushes
 * before it reads them.
 */
#include "platform/PhotoLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/testing/StoreTestSupport.h"

namespace qv::platform {
namespace {

using Access = PhotoLibrary::Authorization;

Image picture(Image::Alpha alpha) {
    // Four bytes for each of the 4 x 3 pixels, 48 in all. The values step by 17 and wrap at 256:
    // byte 15 is 255, byte 16 is 272 - 256 = 16.
    Bytes pixels(4 * 3 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 17);
    return *Image::make(4, 3, std::move(pixels), 1.0, alpha);
}

Bytes contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Saving asks first when never asked, and only access lets a picture in.
TEST(PhotoLibrary, SavesOnlyWithAccessAskingWhenNeverAsked) {
    // In the rows that were already decided, the answer is the opposite of the expected result, so
    // a library that asked again would fail the test.
    struct Case {
        Access status;
        bool answer;
        bool saved;
        Access after;
    } cases[] = {
        {Access::notDetermined, true, true, Access::authorized},
        {Access::notDetermined, false, false, Access::denied},
        {Access::restricted, true, false, Access::restricted},
        {Access::denied, true, false, Access::denied},
        {Access::authorized, false, true, Access::authorized},
        {Access::limited, false, true, Access::limited},
    };
    for (const auto& c : cases) {
        testing::TemporaryFolder folder;
        // The library is given a subfolder that the test does not create, so a successful save has
        // to create it, and listing after a refused one must cope without it.
        PhotoLibrary library(folder.path() / "Photos", c.status);
        library.setAnswersRequestWith(c.answer);
        std::optional<std::filesystem::path> saved;
        library.saveImage(picture(Image::Alpha::none), [&](auto path) { saved = std::move(path); });
        library.flush();
        EXPECT_EQ(saved.has_value(), c.saved) << static_cast<int>(c.status);
        EXPECT_EQ(library.savedItems().size(), c.saved ? 1u : 0u) << static_cast<int>(c.status);
        EXPECT_EQ(library.authorizationStatus(), c.after) << static_cast<int>(c.status);
    }
}

TEST(PhotoLibrary, NamesFilesItselfAfterThoseAlreadyThereAndKeepsThePicture) {
    testing::TemporaryFolder folder;
    const auto photos = folder.path() / "Photos";
    std::filesystem::create_directories(photos);
    // Takes the first number, so the first save must meet an existing name and move on. The
    // temporary stream closes at the end of the statement, so the text is on disk before any save.
    std::ofstream(photos / "IMG_0001.jpg") << "someone else's";
    PhotoLibrary library(photos, Access::authorized);
    std::vector<std::optional<std::filesystem::path>> saved;
    auto keep = [&](auto path) { saved.push_back(std::move(path)); };
    const Image transparent = picture(Image::Alpha::present);
    library.saveImage(picture(Image::Alpha::none), keep);
    library.saveImage(transparent, keep);
    library.saveImage(Image(), keep);  // nothing to save
    library.flush();
    // The empty picture calls its completion as well, with no path, hence three results for two
    // new files.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], photos / "IMG_0002.jpg");
    // Both formats share one counter: the PNG gets 3 because the JPEG used 2.
    EXPECT_EQ(saved[1], photos / "IMG_0003.png");
    EXPECT_FALSE(saved[2]);
    EXPECT_EQ(contents(photos / "IMG_0001.jpg"), bytesOf("someone else's"));
    // PNG is lossless, so the whole picture can be compared; for the JPEG only decoding and the
    // width are checked.
    EXPECT_EQ(Image::decodePng(contents(photos / "IMG_0003.png")), transparent);
    auto jpeg = Image::decodeJpeg(contents(photos / "IMG_0002.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width(), 4u);
    EXPECT_EQ(library.savedItems(), (std::vector<std::filesystem::path>{photos / "IMG_0001.jpg", photos / "IMG_0002.jpg",
                                                                       photos / "IMG_0003.png"}));
}

}  // namespace
}  // namespace qv::platform
