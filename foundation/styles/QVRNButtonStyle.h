#pragma once

#include <map>

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/StyleRawValue.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace qv {

// The app's button styles, raw values 0 to 15, and its layer shadows, raw values 0 to 7.
using QVRNButtonStyle = StyleRawValue<struct QVRNButtonStyleTag, 16>;
using QVRNShadowStyle = StyleRawValue<struct QVRNShadowStyleTag, 8>;

namespace UIButton {

// A table-driven button style: the text style of its title, its background and the title
// colour when disabled.
struct ButtonStyle {
    QVRNFontStyle fontStyle;
    ui::ColorRef backgroundColor;
    ui::ColorRef disabledColor;
};

// Raw values 0 to 5; built once on first use.
const std::map<int, ButtonStyle>& buttonStyleTable();

// Styles the button; every raw value has its effect (see the table and the special styles 6
// to 15 in the source).
void styleWith(ui::Button& button, QVRNButtonStyle style);

}  // namespace UIButton

namespace UIView {

struct ShadowStyle {
    float opacity;
    double radius;
    ui::Size offset;
};

// All eight raw values; built once on first use.
const std::map<int, ShadowStyle>& shadowStyleTable();

// Sets the layer's shadow colour (black), offset, radius and opacity, in that order; a raw
// value without an entry changes nothing.
void styleShadowWith(ui::View& view, QVRNShadowStyle style);

}  // namespace UIView

}  // namespace qv
