#include "account/screens/RegistrationResources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "account/screens/RegistrationStartChooseSignInOrUpViewController.h"
#include "platform/AtomicFile.h"
#include "platform/testing/TemporaryFolder.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Start = RegistrationStartChooseSignInOrUpViewController;

// The movie's bytes as the ISO base media format lays them out: a 24-byte "ftyp" box (brand
// "isom", version 0x200, compatible with "isom" and "mp41"), then a "moov" box holding only its
// 108-byte "mvhd" (version 0, times 0, 1000 units a second, the duration, rate 1.0, volume 1.0,
// the identity matrix, next track 1).
Bytes expectedMovie(uint8_t durationHigh, uint8_t durationLow) {
    Bytes movie = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1',
                   0, 0, 0, 116, 'm', 'o', 'o', 'v', 0, 0, 0, 108, 'm', 'v', 'h', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0x03, 0xe8, 0, 0, durationHigh, durationLow, 0, 1, 0, 0, 1, 0};
    movie.insert(movie.end(), 10, 0);
    const Bytes matrix = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
    movie.insert(movie.end(), matrix.begin(), matrix.end());
    movie.insert(movie.end(), 24, 0);
    movie.insert(movie.end(), {0, 0, 0, 1});
    return movie;
}

TEST(RegistrationResources, EveryPageHasItsStillAndItsVideoAndTheScreensTheirBackground) {
    platform::testing::TemporaryFolder folder;
    ui::Bundle bundle;
    ASSERT_TRUE(installRegistrationResources(bundle, folder / "Resources"));

    EXPECT_EQ(placeholderMovie(8), expectedMovie(0x1f, 0x40));  // 8000 units: 8 s
    for (const auto& page : Start::kPageTable) {
        const auto video = bundle.pathForResource(page.video, "mp4");
        ASSERT_TRUE(video) << page.video;
        EXPECT_EQ(*video, folder / "Resources" / (std::string(page.video) + ".mp4"));
        EXPECT_EQ(platform::AtomicFile::read(*video, 1024), expectedMovie(0x1f, 0x40)) << page.video;
    }
    EXPECT_EQ(bundle.pathForResource("splash1", "mov"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("splash2", "mp4"), std::nullopt);

    std::vector<std::string> stills{"registration_bg"};
    for (const auto& page : Start::kPageTable) stills.push_back(page.image);
    for (const std::string& name : stills) {
        const auto picture = bundle.assets().pictureNamed(name);
        ASSERT_TRUE(picture && picture->bitmap()) << name;
        EXPECT_EQ(picture->size(), (ui::Size{390, 844})) << name;
        // Drawn: a gradient, lighter at the top than at the bottom.
        const auto& bitmap = *picture->bitmap();
        const uint8_t* top = bitmap.pixelAt(bitmap.width() / 2, 0);
        const uint8_t* bottom = bitmap.pixelAt(bitmap.width() / 2, bitmap.height() - 1);
        EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2] + 60) << name;
    }
}

TEST(RegistrationResources, AVideoThatChangedIsWrittenAgainAndOneThatCannotBeWrittenIsLeftOut) {
    platform::testing::TemporaryFolder folder;
    {
        ui::Bundle bundle;
        ASSERT_TRUE(installRegistrationResources(bundle, folder.path()));
    }
    std::ofstream(folder / "splash4.mp4", std::ios::trunc) << "not a movie";
    ui::Bundle again;
    EXPECT_TRUE(installRegistrationResources(again, folder.path()));
    EXPECT_EQ(platform::AtomicFile::read(folder / "splash4.mp4", 1024), placeholderMovie(8));

    // A file where the folder should be: no videos, the stills all the same.
    std::ofstream(folder / "blocked") << "a file";
    ui::Bundle blocked;
    EXPECT_FALSE(installRegistrationResources(blocked, folder / "blocked"));
    EXPECT_EQ(blocked.pathForResource("splash1", "mp4"), std::nullopt);
    EXPECT_TRUE(blocked.assets().pictureNamed("splash_1"));
}

}  // namespace
}  // namespace qv
