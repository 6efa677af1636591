#include "platform/Gif.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/TestGif.h"

namespace qv::platform {
namespace {

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kRed{0xFF, 0, 0, 0xFF}, kGreen{0, 0xFF, 0, 0xFF}, kBlue{0, 0, 0xFF, 0xFF};

Rgba at(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// The GIFs below are written by hand from the format. Codes go least significant bit first;
// with a minimum code size of 2 the clear code is 4 and the end code 5, and codes start 3 bits
// wide, growing to 4 once the decoder's table reaches 8 entries.

// 2 x 2, two global colours (red, blue), the coded pixels 0 1 / 1 0.
// Codes: clear(3) 0(3) 1(3) 1(3) 0(4) end(4).
const Bytes kChecker = {
    'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00,  // screen, 2-colour table
    0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,                                      // red, blue
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,              // frame 2 x 2 at 0,0
    0x02, 0x03, 0x44, 0x02, 0x05, 0x00, 0x3B};

// 8 x 1 of colour 0, coded with codes defined as they are used: clear(3) 0(3) 6(3) 7(3) 6(4)
// end(4); codes 6 and 7 each arrive before the decoder has made them ("00", then "000").
const Bytes kRun = {
    'G', 'I', 'F', '8', '7', 'a', 0x08, 0x00, 0x01, 0x00, 0x81, 0x00, 0x00,  // 4-colour table
    0x10, 0x20, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00,
    0x02, 0x03, 0x84, 0x6F, 0x05, 0x00, 0x3B};

// A 3 x 6 screen without a global table; a comment and a looping extension to skip; colour 3
// transparent; a 1 x 5 interlaced frame at 1,1 with its own table (red, green, blue, white),
// coded 0 1 2 3 0: clear(3) 0(3) 1(3) 2(3) 3(4) 0(4) end(4). Interlaced, the coded rows fill
// rows 0, 4, 2, 1, 3 of the frame.
const Bytes kInterlaced = {
    'G', 'I', 'F', '8', '9', 'a', 0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00,
    0x21, 0xFE, 0x02, 'h', 'i', 0x00,
    0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
    0x21, 0xF9, 0x04, 0x01, 0x0A, 0x00, 0x03, 0x00,
    0x2C, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00, 0xC1,
    0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
    0x02, 0x03, 0x44, 0x34, 0x50, 0x00, 0x3B};

TEST(Gif, DrawsTheFirstFrameOfHandWrittenFiles) {
    auto checker = Gif::firstFrame(kChecker);
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->width(), 2u);
    EXPECT_EQ(checker->height(), 2u);
    EXPECT_TRUE(checker->hasAlpha());
    EXPECT_EQ(at(*checker, 0, 0), kRed);
    EXPECT_EQ(at(*checker, 1, 0), kBlue);
    EXPECT_EQ(at(*checker, 0, 1), kBlue);
    EXPECT_EQ(at(*checker, 1, 1), kRed);

    auto run = Gif::firstFrame(kRun);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->width(), 8u);
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(at(*run, x, 0), (Rgba{0x10, 0x20, 0x30, 0xFF})) << x;
}

TEST(Gif, PlacesAnInterlacedFrameWithItsOwnTableAndTransparentColour) {
    auto image = Gif::firstFrame(kInterlaced);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 3u);
    ASSERT_EQ(image->height(), 6u);
    const std::array<Rgba, 6> column1 = {kClear, kRed, kClear /* colour 3 */, kBlue, kRed, kGreen};
    for (uint32_t y = 0; y < 6; ++y) {
        EXPECT_EQ(at(*image, 0, y), kClear) << y;
        EXPECT_EQ(at(*image, 1, y), column1[y]) << y;
        EXPECT_EQ(at(*image, 2, y), kClear) << y;
    }
}

// Bytes of `base` with `count` bytes from `offset` replaced by `with` (or cut off there).
Bytes edited(const Bytes& base, std::size_t offset, std::size_t count, const Bytes& with) {
    Bytes out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(offset));
    out.insert(out.end(), with.begin(), with.end());
    if (offset + count < base.size()) out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(offset + count), base.end());
    return out;
}

TEST(Gif, RefusesWhatHoldsNoDrawableFrame) {
    const Bytes header(kChecker.begin(), kChecker.begin() + 19);  // signature, screen, table
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"signature only", {'G', 'I', 'F', '8', '9', 'a'}},
        {"unknown version", edited(kChecker, 3, 3, {'8', '8', 'a'})},
        {"colour table cut short", Bytes(kChecker.begin(), kChecker.begin() + 16)},
        {"trailer before any frame", edited(header, 19, 0, {0x3B})},
        {"ends before any frame", header},
        {"unknown block", edited(header, 19, 0, {0x99})},
        {"extension cut short", edited(header, 19, 0, {0x21, 0xFE, 0x05, 'a'})},
        {"frame without any colour table", edited(edited(kChecker, 13, 6, {}), 10, 1, {0x00})},
        {"ends before the picture data", Bytes(kChecker.begin(), kChecker.begin() + 29)},
        {"code size 9", edited(kChecker, 29, 1, {0x09})},
        {"code size 1", edited(kChecker, 29, 1, {0x01})},
        {"screen wider than a bitmap", edited(kChecker, 6, 2, {0x20, 0x4E})},           // 20000
        {"frame higher than a bitmap", edited(kChecker, 26, 2, {0x20, 0x4E})},          // 20000
        {"screen over the pixel bound", edited(kChecker, 6, 4, {0x88, 0x13, 0x88, 0x13})},  // 5000 x 5000
        {"no screen and an empty frame", edited(edited(kChecker, 6, 4, {0, 0, 0, 0}), 24, 4, {0, 0, 0, 0})},
    };
    for (const auto& c : cases) EXPECT_FALSE(Gif::firstFrame(c.data)) << c.name;
}

TEST(Gif, KeepsWhatWasDecodedBeforeDamagedOrMissingData) {
    // Only the first data byte: clear and the first pixel, then the data ends.
    auto cut = Gif::firstFrame(edited(kChecker, 30, 7, {0x01, 0x44}));
    // clear(3) 0(3) 7(3): code 7 is beyond the table (6 would be the next), so decoding stops.
    auto badCode = Gif::firstFrame(edited(kChecker, 30, 5, {0x02, 0xC4, 0x01, 0x00, 0x3B}));
    // clear(3) 0(3) end(3): the frame's rest was never coded.
    auto ended = Gif::firstFrame(edited(kChecker, 30, 5, {0x02, 0x44, 0x01, 0x00, 0x3B}));
    for (const auto& image : {cut, badCode, ended}) {
        ASSERT_TRUE(image);
        EXPECT_EQ(at(*image, 0, 0), kRed);
        EXPECT_EQ(at(*image, 1, 0), kClear);
        EXPECT_EQ(at(*image, 0, 1), kClear);
        EXPECT_EQ(at(*image, 1, 1), kClear);
    }
}

TEST(Gif, ScreenlessFileTakesTheFrameExtentAndClipsAFrameBeyondTheScreen) {
    auto screenless = Gif::firstFrame(edited(kChecker, 6, 4, {0, 0, 0, 0}));
    ASSERT_TRUE(screenless);
    EXPECT_EQ(screenless->width(), 2u);
    EXPECT_EQ(at(*screenless, 1, 0), kBlue);

    // A 1 x 1 screen: only the frame's top left pixel shows.
    auto clipped = Gif::firstFrame(edited(kChecker, 6, 4, {1, 0, 1, 0}));
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->width(), 1u);
    EXPECT_EQ(clipped->height(), 1u);
    EXPECT_EQ(at(*clipped, 0, 0), kRed);
}

Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(QV_TESTDATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the pixels where `image` differs from `expected` (any colour under a transparent pixel
// matches), and the transparent pixels seen.
std::pair<std::size_t, std::size_t> compare(const Image& image, const Image& expected) {
    std::size_t transparent = 0, mismatched = 0;
    for (uint32_t y = 0; y < image.height(); ++y) {
        for (uint32_t x = 0; x < image.width(); ++x) {
            Rgba mine = at(image, x, y), theirs = at(expected, x, y);
            if (theirs[3] == 0) {
                ++transparent;
                mismatched += mine[3] != 0;
            } else {
                mismatched += mine != theirs;
            }
        }
    }
    return {mismatched, transparent};
}

// An animated GIF that ImageMagick wrote (two 160 x 120 frames of 256-colour noise with a
// transparent band, the first interlaced, long enough for the code table to fill and be
// cleared), beside its frames as ImageMagick composed them ("-coalesce") and wrote them to PNG:
// where the second frame is transparent the first shows through.
TEST(Gif, MatchesAnotherToolsReadingOfARealFile) {
    const Bytes gif = readFixture("animated.gif");
    ASSERT_FALSE(gif.empty());
    auto image = Gif::firstFrame(gif);
    auto animation = Gif::allFrames(gif);
    ASSERT_TRUE(image);
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->frames.size(), 2u);
    EXPECT_EQ(animation->frames[0].image, *image);
    for (int n = 0; n < 2; ++n) {
        auto expected = Image::decodePng(readFixture("animated-frame" + std::to_string(n) + ".png"));
        ASSERT_TRUE(expected) << n;
        const Image& frame = animation->frames[static_cast<std::size_t>(n)].image;
        ASSERT_EQ(frame.width(), expected->width()) << n;
        ASSERT_EQ(frame.height(), expected->height()) << n;
        const auto [mismatched, transparent] = compare(frame, *expected);
        EXPECT_EQ(mismatched, 0u) << n;
        if (n == 0) {
            EXPECT_GT(transparent, 0u);
        }
    }
}

using testing::animatedGif;
using testing::FrameSpec;

constexpr Rgba kWhite{0xFF, 0xFF, 0xFF, 0xFF};

TEST(Gif, ComposesEveryFrameByItsDisposalMethod) {
    // A 2 x 1 screen painted red; then blue over its left pixel, disposed as the case says;
    // then green over its right pixel. What the third frame shows on the left tells the disposal.
    struct Case {
        int disposal;
        Rgba leftOfThird;
    } cases[] = {{0, kBlue}, {1, kBlue}, {2, kClear}, {3, kRed}, {5, kBlue} /* undefined values keep */};
    for (const auto& c : cases) {
        const Bytes gif = animatedGif(2, 1, {{0, 0, 2, 1, 1, 10, {0, 0}}, {0, 0, 1, 1, c.disposal, 20, {2}}, {1, 0, 1, 1, 1, 30, {1}}});
        auto animation = Gif::allFrames(gif);
        ASSERT_TRUE(animation) << c.disposal;
        ASSERT_EQ(animation->frames.size(), 3u) << c.disposal;
        EXPECT_FALSE(animation->truncated);
        const auto& f = animation->frames;
        EXPECT_EQ(at(f[0].image, 0, 0), kRed);
        EXPECT_EQ(at(f[1].image, 0, 0), kBlue) << c.disposal;
        EXPECT_EQ(at(f[1].image, 1, 0), kRed) << c.disposal;
        EXPECT_EQ(at(f[2].image, 0, 0), c.leftOfThird) << c.disposal;
        EXPECT_EQ(at(f[2].image, 1, 0), kGreen) << c.disposal;
        EXPECT_DOUBLE_EQ(f[2].delay, 0.3);
        // The first-frame reader draws what the first of all frames is.
        EXPECT_EQ(Gif::firstFrame(gif), f[0].image);
    }
}

TEST(Gif, TransparentPixelsOfALaterFrameLeaveWhatIsUnder) {
    const Bytes gif = animatedGif(2, 1, {{0, 0, 2, 1, 1, 10, {0, 1}}, {0, 0, 2, 1, 1, 10, {3, 2}, /*transparent*/ 3}});
    auto animation = Gif::allFrames(gif);
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->frames.size(), 2u);
    EXPECT_EQ(at(animation->frames[1].image, 0, 0), kRed);
    EXPECT_EQ(at(animation->frames[1].image, 1, 0), kBlue);
    EXPECT_NE(at(animation->frames[0].image, 0, 0), kWhite);
}

TEST(Gif, GivesEachFrameItsDelayWithTooShortOnesSlowed) {
    struct Case {
        uint16_t hundredths;
        double seconds;
    } cases[] = {{0, 0.1}, {1, 0.1}, {2, 0.02}, {5, 0.05}, {100, 1.0}, {65535, 655.35}};
    for (const auto& c : cases) {
        auto animation = Gif::allFrames(animatedGif(1, 1, {{0, 0, 1, 1, 0, c.hundredths, {0}}}));
        ASSERT_TRUE(animation);
        ASSERT_EQ(animation->frames.size(), 1u);
        EXPECT_DOUBLE_EQ(animation->frames[0].delay, c.seconds) << c.hundredths;
    }
}

TEST(Gif, ReadsHowManyTimesTheAnimationPlays) {
    // The looping application extension goes after the header and its colour table.
    auto withExtension = [](Bytes extension) {
        Bytes gif = animatedGif(1, 1, {{0, 0, 1, 1, 0, 10, {0}}, {0, 0, 1, 1, 0, 10, {1}}});
        gif.insert(gif.begin() + 25, extension.begin(), extension.end());
        return gif;
    };
    auto netscape = [](const char* id, uint8_t sub, uint16_t count) {
        Bytes b = {0x21, 0xFF, 0x0B};
        b.insert(b.end(), id, id + 11);
        Bytes rest = {0x03, sub, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0x00};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    struct Case {
        const char* what;
        Bytes extension;
        unsigned loopCount;
    };
    const Case cases[] = {
        {"no extension: for ever", {}, 0},
        {"for ever", netscape("NETSCAPE2.0", 1, 0), 0},
        {"three times", netscape("NETSCAPE2.0", 1, 3), 3},
        {"the older name", netscape("ANIMEXTS1.0", 1, 2), 2},
        {"a large count", netscape("NETSCAPE2.0", 1, 0x1234), 0x1234},
        {"another sub-block", netscape("NETSCAPE2.0", 2, 5), 0},
        {"another application", netscape("XMPDataXMP0", 1, 5), 0},
    };
    for (const Case& c : cases) {
        auto animation = Gif::allFrames(withExtension(c.extension));
        ASSERT_TRUE(animation) << c.what;
        EXPECT_EQ(animation->frames.size(), 2u) << c.what;
        EXPECT_EQ(animation->loopCount, c.loopCount) << c.what;
    }
    EXPECT_EQ(Gif::allFrames(readFixture("animated.gif"))->loopCount, 0u);  // written to loop for ever
}

TEST(Gif, BoundsTheFramesKeptAndSaysWhenCutShort) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 12; ++i) frames.push_back({0, 0, 1, 1, 1, 10, {static_cast<uint8_t>(i % 4)}});
    const Bytes gif = animatedGif(8, 8, frames);  // 64 pixels a frame
    struct Case {
        Gif::Limits limits;
        std::size_t kept;
        bool truncated;
    } cases[] = {
        {{}, 12, false},
        {{.maxFrames = 5}, 5, true},
        {{.maxFrames = 1000, .maxTotalPixels = 64 * 7 + 10}, 7, true},
        {{.maxFrames = 12, .maxTotalPixels = 64 * 12}, 12, false},
        // The first frame is always kept: its own size is bounded by the reader's limits.
        {{.maxFrames = 0, .maxTotalPixels = 1}, 1, true},
    };
    for (const auto& c : cases) {
        auto animation = Gif::allFrames(gif, c.limits);
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->frames.size(), c.kept) << c.kept;
        EXPECT_EQ(animation->truncated, c.truncated) << c.kept;
    }
}

TEST(Gif, ADamagedLaterFrameEndsTheAnimationAfterTheFramesBefore) {
    const Bytes good = animatedGif(2, 1, {{0, 0, 2, 1, 1, 10, {0, 0}}, {0, 0, 1, 1, 1, 10, {2}}});
    const std::size_t second = 25 + 8 + 11 + 4;  // header and table, the first frame and its extension
    ASSERT_EQ(good[second], 0x21);
    ASSERT_EQ(good[second + 18], 0x02);  // the second frame's code size
    struct Case {
        const char* name;
        Bytes data;
        std::size_t frames;
    } cases[] = {
        {"whole", good, 2},
        {"second frame's code size 9", edited(good, second + 18, 1, {0x09}), 1},
        {"unknown block after the first frame", edited(good, second, 0, {0x99}), 1},
        {"second frame wider than a bitmap", edited(good, second + 13, 2, {0x20, 0x4E}), 1},
        {"ends inside the second descriptor", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(second + 12)), 1},
        // The second frame's data cut after its first byte: drawn as far as it got.
        {"second frame's data cut short", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(second + 21)), 2},
    };
    for (const auto& c : cases) {
        auto animation = Gif::allFrames(c.data);
        ASSERT_TRUE(animation) << c.name;
        EXPECT_EQ(animation->frames.size(), c.frames) << c.name;
        EXPECT_FALSE(animation->truncated) << c.name;
        EXPECT_EQ(at(animation->frames[0].image, 0, 0), kRed) << c.name;
    }
    EXPECT_FALSE(Gif::allFrames(Bytes(good.begin(), good.begin() + 40)));  // no whole first frame
}

}  // namespace
}  // namespace qv::platform
