#pragma once

namespace qv::platform::ui::testing {

// The screens a layout must hold on, in points (width by height): the narrowest phone, a small
// one, the common one and a pad held upright and on its side.
struct ScreenSize {
    const char* name;
    double width;
    double height;
};

inline constexpr ScreenSize kScreenSizes[] = {
    {"320x568", 320, 568}, {"375x667", 375, 667}, {"390x844", 390, 844}, {"pad", 1024, 1366}, {"pad-landscape", 1366, 1024},
};

}  // namespace qv::platform::ui::testing
