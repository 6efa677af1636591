/*
 * Builds the shared colour objects and their text form. The named colours are function-local
 * statics, made on the first call (which C++ guards between threads) and held for the rest of the
 * process, so comparing pointers tells whether two references are the same named colour. Where a
 * second set of components is given, it is the dark-mode one.
 */
#include "platform/graphics/Color.h"

#include <cmath>
#include <cstdio>

namespace qv::platform::ui {

namespace {

int byteOf(double component) {
    const double clamped = component < 0 ? 0 : component > 1 ? 1 : component;
    return static_cast<int>(std::lround(clamped * 255));
}

}  // namespace

Color::Color(RGBA light, std::optional<RGBA> dark, std::string name)
    : light_(light), dark_(dark), name_(std::move(name)) {}

// Each call makes a new object without a name or dark components, so two colours made from equal
// numbers still differ by identity.
ColorRef Color::make(double red, double green, double blue, double alpha) {
    return std::make_shared<const Color>(RGBA{red, green, blue, alpha});
}

ColorRef Color::make(RGBA light, std::optional<RGBA> dark, std::string name) {
    return std::make_shared<const Color>(light, dark, std::move(name));
}

const ColorRef& Color::clear() {
    static const ColorRef color = make(RGBA{0, 0, 0, 0}, std::nullopt, "clear");
    return color;
}

const ColorRef& Color::black() {
    static const ColorRef color = make(RGBA{0, 0, 0, 1}, std::nullopt, "black");
    return color;
}

const ColorRef& Color::white() {
    static const ColorRef color = make(RGBA{1, 1, 1, 1}, std::nullopt, "white");
    return color;
}

const ColorRef& Color::systemBlue() {
    static const ColorRef color = make(RGBA{0, 122 / 255.0, 1, 1}, RGBA{10 / 255.0, 132 / 255.0, 1, 1}, "systemBlue");
    return color;
}

const ColorRef& Color::label() {
    static const ColorRef color = make(RGBA{0, 0, 0, 1}, RGBA{1, 1, 1, 1}, "label");
    return color;
}

const ColorRef& Color::secondaryLabel() {
    static const ColorRef color = make(RGBA{60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6}, RGBA{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6},
                                       "secondaryLabel");
    return color;
}

const ColorRef& Color::tertiaryLabel() {
    // The same components as `secondaryLabel`; only the alpha, 0.3 instead of 0.6, sets it apart.
    static const ColorRef color = make(RGBA{60 / 255.0, 60 / 255.0, 67 / 255.0, 0.3}, RGBA{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.3},
                                       "tertiaryLabel");
    return color;
}

const ColorRef& Color::systemBackground() {
    static const ColorRef color = make(RGBA{1, 1, 1, 1}, RGBA{0, 0, 0, 1}, "systemBackground");
    return color;
}

const ColorRef& Color::systemRed() {
    static const ColorRef color = make(RGBA{1, 59 / 255.0, 48 / 255.0, 1}, RGBA{1, 69 / 255.0, 58 / 255.0, 1}, "systemRed");
    return color;
}

const ColorRef& Color::systemGreen() {
    static const ColorRef color = make(RGBA{52 / 255.0, 199 / 255.0, 89 / 255.0, 1}, RGBA{48 / 255.0, 209 / 255.0, 88 / 255.0, 1}, "systemGreen");
    return color;
}

const ColorRef& Color::darkGray() {
    // A third of 255 is 85, the grey 0x55, in both modes.
    static const ColorRef color = make(RGBA{1 / 3.0, 1 / 3.0, 1 / 3.0, 1}, std::nullopt, "darkGray");
    return color;
}

const ColorRef& Color::lightGray() {
    static const ColorRef color = make(RGBA{2 / 3.0, 2 / 3.0, 2 / 3.0, 1}, std::nullopt, "lightGray");
    return color;
}

std::string Color::describe() const {
    // A name hides the components, so colours that share a name read the same here.
    if (!name_.empty()) return name_;
    // Needs 10 bytes: "#", eight digits and the terminator. Components 1, 0, 0, 0.5 give
    // "#ff000080".
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byteOf(light_.red), byteOf(light_.green),
                  byteOf(light_.blue), byteOf(light_.alpha));
    return text;
}

std::string describe(const ColorRef& color) { return color ? color->describe() : "none"; }

}  // namespace qv::platform::ui
