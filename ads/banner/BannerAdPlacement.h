#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/CGGeometry.h"

namespace qv {

// The banner places a screen can offer, as a set of bits.
struct BannerAdPlacement {
    static constexpr int64_t bottomOnly = 1;
    static constexpr int64_t inText = 2;
    static constexpr int64_t bottom = 3;
    static constexpr int64_t inCall = 4;
    static constexpr int64_t middle = 8;

    int64_t rawValue = 0;

    constexpr BannerAdPlacement() = default;
    constexpr BannerAdPlacement(int64_t raw) : rawValue(raw) {}  // NOLINT: an option set converts

    constexpr bool intersects(BannerAdPlacement other) const { return (rawValue & other.rawValue) != 0; }
    constexpr bool contains(BannerAdPlacement other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool operator==(const BannerAdPlacement&) const = default;

    // The wire name of the value as a whole: "bottom-only", "in-text", "bottom", "in-call",
    // "middle"; "unknown" for any other value.
    std::string_view name() const;
    // "[bottom-only in-text in-call middle]" with the members that are set.
    std::string description() const;
    // 300 by 250 for exactly middle; otherwise 728 by 90 on a pad, 320 by 50 elsewhere.
    CGSize adSize(bool isPad) const;
};

}  // namespace qv
