#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "session/CUtilDeviceProfile.h"

namespace qv::testing {

// The screens a screen is drawn on before it is called done: the small and the common phones and a
// pad held both ways. `name` is what pictures and test names carry.
struct ScreenSize {
    std::string name;
    platform::ui::DeviceDescription device;
    platform::ui::InterfaceOrientation orientation = platform::ui::InterfaceOrientation::Portrait;

    bool isPad() const { return device.idiom == platform::ui::InterfaceIdiom::Pad; }
    // The device the app reports, matching the screen.
    DeviceInfo deviceInfo() const {
        DeviceInfo info;
        if (isPad()) {
            info.deviceModel = "iPad";
            info.interfaceIdiom = DeviceInfo::InterfaceIdiom::Pad;
        }
        info.screenWidth = device.screenSize.width;
        return info;
    }
};

// Test names and messages say the size by its name.
inline void PrintTo(const ScreenSize& size, std::ostream* out) { *out << size.name; }

inline const std::vector<ScreenSize>& screenSizes() {
    namespace ui = platform::ui;
    static const std::vector<ScreenSize> sizes{
        {"phone320x568", {ui::InterfaceIdiom::Phone, {320, 568}, 2, 17, {20, 0, 0, 0}}},
        {"phone375x667", {ui::InterfaceIdiom::Phone, {375, 667}, 2, 17, {20, 0, 0, 0}}},
        {"phone390x844", ui::DeviceDescription::phone()},
        {"padPortrait", ui::DeviceDescription::pad()},
        {"padLandscape", ui::DeviceDescription::pad(), ui::InterfaceOrientation::LandscapeLeft},
    };
    return sizes;
}

}  // namespace qv::testing
