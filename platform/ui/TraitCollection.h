#pragma once

#include <string>

#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

enum class InterfaceIdiom { Phone = 0, Pad = 1 };
enum class SizeClass { Unspecified = 0, Compact = 1, Regular = 2 };
enum class InterfaceStyle { Unspecified = 0, Light = 1, Dark = 2 };

// The environment a view is shown in: the device kind, the size classes of its window and the
// light or dark appearance, and the major system version (features of newer systems are offered
// from it). A plain value.
struct TraitCollection {
    InterfaceIdiom idiom = InterfaceIdiom::Phone;
    SizeClass horizontalSizeClass = SizeClass::Compact;
    SizeClass verticalSizeClass = SizeClass::Regular;
    InterfaceStyle interfaceStyle = InterfaceStyle::Light;
    double displayScale = 2;
    int systemVersion = 17;

    bool isDark() const { return interfaceStyle == InterfaceStyle::Dark; }
    bool isRegularByRegular() const {
        return horizontalSizeClass == SizeClass::Regular && verticalSizeClass == SizeClass::Regular;
    }
    std::string describe() const;
    bool operator==(const TraitCollection&) const = default;
};

}  // namespace qv::platform::ui
