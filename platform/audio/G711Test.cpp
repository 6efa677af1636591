#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/audio/G711.h"

namespace qv::platform {
namespace {

// Code points from the G.711 tables: mu-law and A-law of silence, of the largest magnitudes,
// and of small values around the first segments.
TEST(G711, EncodesKnownCodePoints) {
    struct Case { int16_t sample; uint8_t ulaw; uint8_t alaw; };
    const Case cases[] = {
        {0, 0xFF, 0xD5},
        {32767, 0x80, 0xAA},
        {-32768, 0x00, 0x2A},
        {8, 0xFE, 0xD5},
        {1000, 0xCE, 0xFA},
        {-1000, 0x4E, 0x7A},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g711::linearToULaw(c.sample), c.ulaw) << c.sample;
        EXPECT_EQ(g711::linearToALaw(c.sample), c.alaw) << c.sample;
    }
    EXPECT_EQ(g711::linearToALaw(-1), 0x55);
    EXPECT_EQ(g711::uLawToLinear(0xFF), 0);
    EXPECT_EQ(g711::uLawToLinear(0x00), -32124);
    EXPECT_EQ(g711::uLawToLinear(0x80), 32124);
    EXPECT_EQ(g711::aLawToLinear(0xD5), 8);
    EXPECT_EQ(g711::aLawToLinear(0xAA), 32256);
}

// Every code decodes to a value that encodes back to the same code (the standard's round trip),
// and companding error stays within the segment's step over the whole 16-bit range.
TEST(G711, RoundTripsEveryCodeAndBoundsTheError) {
    for (int code = 0; code < 256; ++code) {
        const auto u = static_cast<uint8_t>(code);
        const int16_t ulinear = g711::uLawToLinear(u);
        // mu-law has two codes for zero (0xFF and 0x7F); both decode to 0.
        if (ulinear != 0) {
            EXPECT_EQ(g711::linearToULaw(ulinear), u) << code;
        }
        EXPECT_EQ(g711::linearToALaw(g711::aLawToLinear(u)), u) << code;
    }
    for (int sample = -32768; sample <= 32767; sample += 7) {
        const auto s = static_cast<int16_t>(sample);
        const int tolerance = std::abs(sample) / 16 + 64;
        EXPECT_LE(std::abs(g711::uLawToLinear(g711::linearToULaw(s)) - sample), tolerance) << sample;
        EXPECT_LE(std::abs(g711::aLawToLinear(g711::linearToALaw(s)) - sample), tolerance) << sample;
    }
}

}  // namespace
}  // namespace qv::platform
