/*
 * Turns small style numbers into concrete looks for buttons and layer shadows. Button styles 0 to
 * 5 are rows of a table that is looked up first; 6 to 15 fall through to a switch, where small
 * helpers share the outlined, filled and underlined looks. Title fonts and colours for the table
 * rows come from the text style table, so a change there shows here too. Each path sets only its
 * own properties, so a button restyled from 7 to 1 keeps the box picture and insets of 7.
 */
#include "foundation/styles/QVRNButtonStyle.h"

#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"

namespace qv {

namespace UIButton {

const std::map<int, ButtonStyle>& buttonStyleTable() {
    namespace C = UIColor;
    // Each row reads text style, background, disabled title colour. The normal title colour is not
    // listed because it comes from the text style: row 3 names style 9, hence 17-point regular
    // blue.
    static const std::map<int, ButtonStyle> table = {
        {0, {15, C::qvrnBackground(), C::qvrnGray()}},  {1, {19, C::qvrnGreen(), C::qvrnGray()}},
        {2, {19, C::qvrnBlue(), C::qvrnGray()}},        {3, {9, C::qvrnBackground(), C::qvrnLightBlue()}},
        {4, {39, ui::Color::clear(), C::qvrnGray()}},   {5, {32, ui::Color::clear(), C::qvrnGray()}},
    };
    return table;
}

namespace {

// The box picture is a template, so the tint colours the border while the title needs its own
// call. The background colour and font are left to the caller.
void outlined(ui::Button& button, const ui::ColorRef& color, ui::EdgeInsets insets) {
    button.setTitleColor(color, ui::ControlStateNormal);
    button.setTintColor(color);
    button.setBackgroundImage(UIImage::loadNamed("ic_rounded_box_r6"), ui::ControlStateNormal);
    button.setContentEdgeInsets(insets);
}

void filled(ui::Button& button, const ui::ColorRef& tint) {
    // Style 58 is 14-point semibold black; only its font is wanted, and the white title colour set
    // below is what the normal state shows.
    UILabel::styleWith(*button.titleLabel(), 58);
    button.setTintColor(tint);
    button.setBackgroundImage(UIImage::loadNamed("ic_roundedflat_box_r6"), ui::ControlStateNormal);
    button.setTitleColor(UIColor::qvrnWhite(), ui::ControlStateNormal);
    button.setContentEdgeInsets({8, 16, 8, 16});
}

// Copies the title label's current text into an attributed title, so the title has to be set
// before styling. Without text nothing changes.
void underlined(ui::Button& button, int underline) {
    const auto text = button.titleLabel()->text();
    if (!text || text->empty()) return;
    ui::TextAttributes attributes;
    attributes.underlineStyle = underline;
    button.setAttributedTitle(ui::AttributedString(*text, attributes), ui::ControlStateNormal);
}

}  // namespace

void styleWith(ui::Button& button, QVRNButtonStyle style) {
    const int raw = style.rawValue();
    if (const auto it = buttonStyleTable().find(raw); it != buttonStyleTable().end()) {
        // The return below keeps table styles out of the switch, which therefore has no cases for
        // 0 to 5.
        const ButtonStyle& s = it->second;
        button.titleLabel()->setFont(UIFont::fontFor(s.fontStyle));
        button.setTitleColor(UIFont::row(s.fontStyle).color, ui::ControlStateNormal);
        button.setTitleColor(s.disabledColor, ui::ControlStateDisabled);
        button.setBackgroundColor(s.backgroundColor);
        return;
    }
    switch (raw) {
        case 6:
            button.layer().cornerRadius = 10;
            button.layer().borderWidth = 0.5;
            button.layer().borderColor = ui::Color::white();
            button.setContentEdgeInsets({5, 5, 5, 5});
            break;
        case 7:
        case 8:
            outlined(button, UIColor::qvrnBlue(), {8, 16, 8, 16});
            button.setBackgroundColor(ui::Color::clear());
            break;
        case 9:
            outlined(button, UIColor::qvrnGray(), {8, 16, 8, 16});
            button.setBackgroundColor(ui::Color::clear());
            break;
        case 10: filled(button, UIColor::qvrnGreen()); break;
        case 11: filled(button, UIColor::qvrnBlue()); break;
        // Unlike 7 to 9, this one leaves the background colour as it was and uses tighter insets.
        case 12: outlined(button, UIColor::qvrnBlue(), {5, 15, 5, 15}); break;
        case 13:
            button.layer().cornerRadius = 14;
            button.layer().masksToBounds = true;
            button.setContentEdgeInsets({6, 12, 6, 12});
            break;
        case 14: underlined(button, ui::UnderlineSingle); break;
        case 15: underlined(button, ui::UnderlineSingle | ui::UnderlinePatternDot); break;
        default: break;
    }
}

}  // namespace UIButton

namespace UIView {

const std::map<int, ShadowStyle>& shadowStyleTable() {
    static const std::map<int, ShadowStyle> table = {
        {0, {0.0f, 0, {0, 0}}},    {1, {0.15f, 1, {0, 1}}}, {2, {0.25f, 1.5, {0, 1}}}, {3, {0.5f, 3, {0, 0}}},
        {4, {0.5f, 5, {0, 0}}},    {5, {0.5f, 0.5, {1, 1}}}, {6, {0.18f, 8, {0, 8}}},  {7, {0.15f, 3, {0, 0}}},
    };
    return table;
}

// Style 0 is a real entry with zero opacity, so applying it removes an earlier shadow instead of
// leaving it.
void styleShadowWith(ui::View& view, QVRNShadowStyle style) {
    const auto it = shadowStyleTable().find(style.rawValue());
    if (it == shadowStyleTable().end()) return;
    ui::Layer& layer = view.layer();
    layer.shadowColor = ui::Color::black();
    layer.shadowOffset = it->second.offset;
    layer.shadowRadius = it->second.radius;
    layer.shadowOpacity = it->second.opacity;
}

}  // namespace UIView

}  // namespace qv
