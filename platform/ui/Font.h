#pragma once

#include <string>
#include <vector>

#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

enum class FontWeight { UltraLight = 0, Thin = 1, Light = 2, Regular = 3, Medium = 4, Semibold = 5, Bold = 6, Heavy = 7, Black = 8 };

// A font: the system font or a named one, a point size and a weight. Its metrics are those of
// the installed face the pictures draw it with (FreeType, platform/graphics/FontRasterizer.h),
// so laid-out text takes the room drawn text takes; a line is as tall as the ascender minus the
// descender. On a machine without any font, every glyph advances half the point size and the
// ascender is 0.95 and the descender -0.25 of it. A plain value; any thread.
struct Font {
    std::string family = "System";
    double pointSize = 17;
    FontWeight weight = FontWeight::Regular;

    static Font system(double pointSize, FontWeight weight = FontWeight::Regular) {
        return Font{"System", pointSize, weight};
    }
    static Font named(std::string family, double pointSize) { return Font{std::move(family), pointSize, FontWeight::Regular}; }
    // The system font's italic: its face named with the slant ("System-Italic", or
    // "System-BoldItalic" from semibold up), which the drawing and the measures follow.
    static Font italicSystem(double pointSize, FontWeight weight = FontWeight::Regular) {
        return Font{weight >= FontWeight::Semibold ? "System-BoldItalic" : "System-Italic", pointSize, weight};
    }

    double ascender() const;
    double descender() const;  // below the baseline: negative
    double lineHeight() const { return ascender() - descender(); }
    // The advance of each character (code point), in points.
    std::vector<double> advances(std::vector<char32_t> codes) const;
    // Drawn with the face's bold: semibold and heavier, or a family whose name says bold.
    bool isBold() const { return weight >= FontWeight::Semibold || family.find("Bold") != std::string::npos; }
    // Drawn slanted: a family whose name says italic or oblique.
    bool isItalic() const { return family.find("Italic") != std::string::npos || family.find("Oblique") != std::string::npos; }

    Font withSize(double size) const { return Font{family, size, weight}; }

    // "15/medium" for the system font, "ArialRoundedMTBold 22.4" for named ones.
    std::string describe() const;
    bool operator==(const Font&) const = default;
};

const char* weightName(FontWeight weight);

}  // namespace qv::platform::ui
