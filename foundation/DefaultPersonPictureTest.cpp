#include "foundation/DefaultPersonPicture.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/Image.h"

namespace qv {
namespace {

TEST(DefaultPersonPicture, IsAWhiteHashOnTheGradientSquareMadeOnce) {
    const auto& data = DefaultPersonPicture::defaultPersonPictureData();
    ASSERT_TRUE(data);
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(data->size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), data->begin()));

    auto image = platform::Image::decodePng(*data);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 64u);
    ASSERT_EQ(image->height(), 64u);
    // The corners carry the gradient: blue at the top left, green at the bottom right, opaque.
    const uint8_t* topLeft = image->pixelAt(0, 0);
    const uint8_t* bottomRight = image->pixelAt(63, 63);
    EXPECT_GT(topLeft[2], topLeft[1]);
    EXPECT_GT(bottomRight[1], bottomRight[2]);
    EXPECT_EQ(topLeft[3], 255);
    // The "#" is drawn white in the middle, and only there.
    int white = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* p = image->pixelAt(x, y);
            if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
                ++white;
                EXPECT_TRUE(x > 16 && x < 48 && y > 16 && y < 48) << x << "," << y;
            }
        }
    }
    EXPECT_GT(white, 20);

    // Later uses, from any thread, give the very same data.
    auto other = std::async(std::launch::async, [] { return &DefaultPersonPicture::defaultPersonPictureData(); });
    EXPECT_EQ(other.get(), &data);
    EXPECT_NE(DefaultPersonPicture::makePicturePNG("AB"), data);
}

}  // namespace
}  // namespace qv
