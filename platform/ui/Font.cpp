/*
 * Gives a font its printable name and its metrics, which come from FontRasterizer::measure for the
 * font's family, boldness and size, or from fixed fractions of the point size when measure returns
 * nothing.
 */
#include "platform/ui/Font.h"

#include <cstdio>

#include "platform/graphics/FontRasterizer.h"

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
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "regular";
}

std::string Font::describe() const {
    char size[32];
    std::snprintf(size, sizeof size, "%g", pointSize);
    if (family == "System") return std::string(size) + "/" + weightName(weight);
    return family + " " + size;
}

double Font::ascender() const {
    // Empty text is enough here, since only the line's ascent is read.
    const auto line = FontRasterizer::measure(std::vector<char32_t>{}, family, isBold(), pointSize);
    return line ? line->ascent : pointSize * 0.95;
}

double Font::descender() const {
    const auto line = FontRasterizer::measure(std::vector<char32_t>{}, family, isBold(), pointSize);
    return line ? -line->descent : pointSize * -0.25;
}

std::vector<double> Font::advances(std::vector<char32_t> codes) const {
    // Counted before codes is moved away, so the fallback still yields one advance per code point:
    // three codes at size 17 give 8.5 each.
    const std::size_t count = codes.size();
    if (auto measured = FontRasterizer::measure(std::move(codes), family, isBold(), pointSize)) return measured->advances;
    return std::vector<double>(count, pointSize / 2);
}

}  // namespace qv::platform::ui
