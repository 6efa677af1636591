#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Namespace.h"

namespace qv::platform::ui {

// Components from 0 to 1, not premultiplied.
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const RGBA&) const = default;
};

class Color;
// Colours are shared, immutable objects, so "the same colour" can be told by identity.
using ColorRef = std::shared_ptr<const Color>;

// A colour: its light-mode components, optionally others for dark mode, and the name of the
// asset-catalogue entry or system colour it came from (empty for a colour made from
// components). Immutable; any thread.
class Color {
public:
    explicit Color(RGBA light, std::optional<RGBA> dark = std::nullopt, std::string name = {});

    static ColorRef make(double red, double green, double blue, double alpha = 1.0);
    static ColorRef make(RGBA light, std::optional<RGBA> dark = std::nullopt, std::string name = {});

    // The system colours views start with; each call gives the same object.
    static const ColorRef& clear();
    static const ColorRef& black();
    static const ColorRef& white();
    static const ColorRef& systemBlue();  // the default tint
    static const ColorRef& label();       // default text: black, white in dark mode
    static const ColorRef& secondaryLabel();
    static const ColorRef& tertiaryLabel();
    static const ColorRef& systemBackground();  // white, black in dark mode
    static const ColorRef& systemRed();
    static const ColorRef& systemGreen();
    static const ColorRef& darkGray();
    static const ColorRef& lightGray();

    const RGBA& light() const { return light_; }
    bool isDynamic() const { return dark_.has_value(); }
    RGBA resolved(bool darkMode) const { return darkMode && dark_ ? *dark_ : light_; }
    const std::string& name() const { return name_; }

    // The colour's name, or "#rrggbbaa" of its light components.
    std::string describe() const;

private:
    RGBA light_;
    std::optional<RGBA> dark_;
    std::string name_;
};

// The name or components of a colour, "none" for no colour.
std::string describe(const ColorRef& color);

}  // namespace qv::platform::ui
