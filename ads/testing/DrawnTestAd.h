#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Image.h"
#include "platform/graphics/Geometry.h"

namespace qv::testing {

// Whether `picture` (two pixels a point) shows a stand-in network's test ad filling `frame` (in
// points): its ground just inside each corner and not just outside either side, with light text
// across its middle line.
inline ::testing::AssertionResult showsTestAd(const platform::Image& picture, platform::ui::Rect frame) {
    const auto ground = [&](double x, double y) {
        if (x < 0 || y < 0 || 2 * x >= picture.width() || 2 * y >= picture.height()) return false;
        const uint8_t* pixel = picture.pixelAt(static_cast<uint32_t>(2 * x), static_cast<uint32_t>(2 * y));
        return pixel[0] == 13 && pixel[1] == 115 && pixel[2] == 140;
    };
    for (double x : {frame.minX() + 2, frame.maxX() - 2}) {
        for (double y : {frame.minY() + 2, frame.maxY() - 2}) {
            if (!ground(x, y)) return ::testing::AssertionFailure() << "no ground at " << x << "," << y;
        }
    }
    for (double x : {frame.minX() - 2, frame.maxX() + 2}) {
        if (ground(x, frame.midY())) return ::testing::AssertionFailure() << "ground outside at " << x;
    }
    int text = 0;
    const auto y = static_cast<uint32_t>(2 * frame.midY());
    for (auto x = static_cast<uint32_t>(2 * frame.minX()); x < static_cast<uint32_t>(2 * frame.maxX()); ++x) {
        text += picture.pixelAt(x, y)[0] > 200 ? 1 : 0;
    }
    if (text <= 10) return ::testing::AssertionFailure() << "no text across the middle";
    return ::testing::AssertionSuccess();
}

}  // namespace qv::testing
