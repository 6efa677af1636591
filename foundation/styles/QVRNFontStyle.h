#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/styles/StyleRawValue.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace qv {

// The app's text styles, raw values 0 to 63; 0 to 62 have a row of the style table.
using QVRNFontStyle = StyleRawValue<struct QVRNFontStyleTag, 64>;

namespace UIFont {

// One row of the style table: the point size before scaling, the weight and the palette colour.
struct FontStyle {
    double size;
    ui::FontWeight weight;
    ui::ColorRef color;
};

// The 63 rows, by raw value; built once on first use.
const std::vector<FontStyle>& styleTable();
// The row of a style. Style 63 has no row of its own and reads as style 14, the body text.
const FontStyle& row(QVRNFontStyle style);

// 1.0 on a narrow phone (a main screen at most 320 points wide), 1.15 on every other device.
double textScaleFactorFor(bool narrowScreen);
// The process's factor, from the device profile on first use and fixed after.
double textScaleFactor();

// The system font of the row's size times the text scale factor and the row's weight; a new
// font on each call.
ui::Font fontFor(QVRNFontStyle style);
// The same computation with a given factor.
ui::Font fontFor(QVRNFontStyle style, double scaleFactor);

}  // namespace UIFont

// Font and text colour of a style on the text views; the three share one body.
namespace UILabel {
void styleWith(ui::Label& label, QVRNFontStyle style);
// The height of a one-line label of the style's font ("Texltgyp" sized to fit); the colour is
// not applied and nothing is kept.
double heightForStyle(QVRNFontStyle style);
}  // namespace UILabel
namespace UITextView {
void styleWith(ui::TextView& textView, QVRNFontStyle style);
}  // namespace UITextView
namespace UITextField {
void styleWith(ui::TextField& textField, QVRNFontStyle style);
}  // namespace UITextField

namespace UITableView {
// 10 from system version 15 on; before, the ascender minus the descender of style 14's font
// (scaled) plus 2.
double sectionHeaderHeightFor(int systemVersion, double scaleFactor);
// The app's default section header height, computed once on first use.
double defaultSectionHeaderHeight();
}  // namespace UITableView

namespace NSAttributedString {
// The whole text in the style's colour and font.
ui::AttributedString make(std::string text, QVRNFontStyle style);
}  // namespace NSAttributedString
namespace NSMutableAttributedString {
// The style's colour and font over `range` of `text`.
void addAttributes(ui::AttributedString& text, QVRNFontStyle style, ui::TextRange range);
}  // namespace NSMutableAttributedString

// A contact's full name in the font of `first`, with the first occurrence of the last name in
// the font of `last` (a plain, case-sensitive search); no colour. A missing, empty or absent
// last name leaves the whole name in the first font. Contact name fields answer
// `attributedNameWithFirst:last:` with it.
ui::AttributedString attributedContactName(const std::string& fullName, const std::optional<std::string>& lastName,
                                           QVRNFontStyle first, QVRNFontStyle last);

}  // namespace qv
