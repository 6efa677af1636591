#pragma once

#include <string>
#include <vector>

#include "platform/ui/Application.h"

namespace qv::platform::ui::testing {

// The phones and the pad a screen is drawn on: the smallest phone (320x568, a status bar and no
// home indicator), a small one, the usual one and a pad held upright and on its side. A host made
// from `device` and turned with `Application::rotateTo` when `landscape` is set shows the window
// `width()` by `height()`; `sidewaysDevice()` is the same screen described already turned.
struct ScreenSize {
    std::string name;
    DeviceDescription device;
    bool landscape = false;

    double width() const { return landscape ? device.screenSize.height : device.screenSize.width; }
    double height() const { return landscape ? device.screenSize.width : device.screenSize.height; }
    DeviceDescription sidewaysDevice() const {
        DeviceDescription turned = device;
        turned.screenSize = {width(), height()};
        return turned;
    }
};

inline const std::vector<ScreenSize>& screenSizes() {
    static const std::vector<ScreenSize> sizes = {
        {"320x568", {InterfaceIdiom::Phone, {320, 568}, 2, 17, {20, 0, 0, 0}}},
        {"375x667", {InterfaceIdiom::Phone, {375, 667}, 2, 17, {20, 0, 0, 0}}},
        {"390x844", DeviceDescription::phone()},
        {"pad", DeviceDescription::pad()},
        {"pad-landscape", DeviceDescription::pad(), true},
    };
    return sizes;
}

// One of them by name ("320x568", "pad"...).
inline const ScreenSize& screenSize(const std::string& name) {
    for (const auto& size : screenSizes())
        if (size.name == name) return size;
    return screenSizes().front();
}

}  // namespace qv::platform::ui::testing
