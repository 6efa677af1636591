#include "platform/ui/Font.h"

#include <cstdio>

namespace qv::platform::ui {

const char* weightName(FontWeight weight) {
    switch (weight) {
        case FontWeight::UltraLight: return "ultraLight";
        case FontWeight::Thin: return "thin";
        case FontWeight::Light: return "light";
        case FontWeight::Regular: return "regular";
        case FontWeight::Medium: return "medium";
        case FontWeight::Semibold: return "semibold";
        case FontWeight::Bold: return "bold";
        case FontWeight::Heavy: return "heavy";
        case FontWeight::Black: return "black";
    }
    return "regular";
}

std::string Font::describe() const {
    char size[32];
    std::snprintf(size, sizeof size, "%g", pointSize);
    if (family == "System") return std::string(size) + "/" + weightName(weight);
    return family + " " + size;
}

}  // namespace qv::platform::ui
