#pragma once

#include <string>

#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

enum class FontWeight { UltraLight = 0, Thin = 1, Light = 2, Regular = 3, Medium = 4, Semibold = 5, Bold = 6, Heavy = 7, Black = 8 };

// A font: the system font or a named one, a point size and a weight. Metrics follow one
// simple model, so headless layouts are exact and easy to reason about: every glyph advances
// half the point size, the ascender is 0.95 and the descender -0.25 of it, and a line is as
// tall as the ascender minus the descender. A plain value; any thread.
struct Font {
    std::string family = "System";
    double pointSize = 17;
    FontWeight weight = FontWeight::Regular;

    static Font system(double pointSize, FontWeight weight = FontWeight::Regular) {
        return Font{"System", pointSize, weight};
    }
    static Font named(std::string family, double pointSize) { return Font{std::move(family), pointSize, FontWeight::Regular}; }

    double ascender() const { return pointSize * 0.95; }
    double descender() const { return pointSize * -0.25; }
    double lineHeight() const { return ascender() - descender(); }
    double advance() const { return pointSize / 2; }

    Font withSize(double size) const { return Font{family, size, weight}; }

    // "15/medium" for the system font, "ArialRoundedMTBold 22.4" for named ones.
    std::string describe() const;
    bool operator==(const Font&) const = default;
};

const char* weightName(FontWeight weight);

}  // namespace qv::platform::ui
