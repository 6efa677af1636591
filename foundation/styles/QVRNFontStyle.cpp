/*
 * Maps a text style number to a font and a palette colour and applies the pair to labels, text
 * views, text fields and attributed strings. Everything reads the same table through one row
 * lookup, and sizes are multiplied by a text scale factor that is fixed for the process once first
 * asked for. Section header heights are derived from the same fonts, and contact names are built
 * from two styles, using only their fonts.
 */
#include "foundation/styles/QVRNFontStyle.h"

#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Application.h"
#include "session/CUtilDeviceProfile.h"

namespace qv {

namespace UIFont {

const std::vector<FontStyle>& styleTable() {
    using W = ui::FontWeight;
    namespace C = UIColor;
    // A row's position is its raw value, three rows to a line, so the line starting with row 3n
    // holds 3n to 3n + 2. Inserting or removing a row renumbers all that follow; that is why the
    // equal rows 48 and 49 must both stay.
    static const std::vector<FontStyle> table = {
        {24, W::Regular, C::qvrnBlack()},     {24, W::Regular, C::qvrnBlue()},      {24, W::Medium, C::qvrnBlack()},
        {24, W::Medium, C::qvrnWhite()},      {24, W::Thin, C::qvrnBlack()},        {19, W::Regular, C::qvrnBlack()},
        {19, W::Medium, C::qvrnBlack()},      {19, W::Semibold, C::qvrnBlack()},    {17, W::Regular, C::qvrnBlack()},
        {17, W::Regular, C::qvrnBlue()},      {17, W::Regular, C::qvrnWhite()},     {17, W::Medium, C::qvrnWhite()},
        {17, W::Semibold, C::qvrnWhite()},    {17, W::Medium, C::qvrnBlack()},      {15, W::Regular, C::qvrnBlack()},
        {15, W::Regular, C::qvrnBlue()},      {15, W::Regular, C::qvrnDarkGray()},  {15, W::Regular, C::qvrnGray()},
        {15, W::Regular, C::qvrnGreen()},     {15, W::Regular, C::qvrnWhite()},     {15, W::Medium, C::qvrnBlack()},
        {15, W::Semibold, C::qvrnBlack()},    {15, W::Medium, C::qvrnBlue()},       {15, W::Medium, C::qvrnGreen()},
        {15, W::Medium, C::qvrnDarkBlack()},  {15, W::Medium, C::qvrnRed()},        {15, W::Medium, C::qvrnGray()},
        {15, W::Bold, C::qvrnWhite()},        {15, W::Thin, C::qvrnLightGray()},    {15, W::Thin, C::qvrnGray()},
        {15, W::Bold, C::qvrnGray()},         {13, W::Regular, C::qvrnBlack()},     {13, W::Regular, C::qvrnBlue()},
        {13, W::Regular, C::qvrnGreen()},     {13, W::Regular, C::qvrnDarkGray()},  {13, W::Regular, C::qvrnGray()},
        {13, W::Medium, C::qvrnBlack()},      {13, W::Medium, C::qvrnBlue()},       {13, W::Medium, C::qvrnGreen()},
        {13, W::Medium, C::qvrnWhite()},      {13, W::Medium, C::qvrnGray()},       {13, W::Bold, C::qvrnGray()},
        {13, W::Bold, C::qvrnBlue()},         {13, W::Bold, C::qvrnGreen()},        {13, W::Bold, C::qvrnBlack()},
        {13, W::Semibold, C::qvrnWhite()},    {11, W::Regular, C::qvrnBlack()},     {11, W::Medium, C::qvrnBlue()},
        {11, W::Medium, C::qvrnGray()},       {11, W::Medium, C::qvrnGray()},       {11, W::Bold, C::qvrnGray()},
        {11, W::Bold, C::qvrnBlue()},         {11, W::Medium, C::qvrnBlack()},      {14, W::Regular, C::qvrnBlack()},
        {14, W::Regular, C::qvrnGray()},      {14, W::Medium, C::qvrnBlack()},      {14, W::Medium, C::qvrnGray()},
        {14, W::Medium, C::qvrnDarkGray()},   {14, W::Semibold, C::qvrnBlack()},    {10, W::Regular, C::qvrnBlack()},
        {10, W::Medium, C::qvrnBlack()},      {7, W::Semibold, C::qvrnWhite()},     {12, W::Bold, C::qvrnBlack()},
    };
    return table;
}

const FontStyle& row(QVRNFontStyle style) {
    const auto& table = styleTable();
    const auto raw = static_cast<std::size_t>(style.rawValue());
    // Raw value 63 is a valid style but lies past the last row, 62, so it falls back to row 14
    // instead of reading outside the table.
    return raw < table.size() ? table[raw] : table[14];
}

double textScaleFactorFor(bool narrowScreen) { return narrowScreen ? 1.0 : 1.15; }

double textScaleFactor() {
    // Read from the device profile once; a later change to the profile does not alter fonts made
    // afterwards.
    static const double factor = textScaleFactorFor(CUtilDeviceProfile::shared().isNarrowScreen());
    return factor;
}

// The factor applies to the size only. Style 14 is 15 points, so it gives 17.25 at 1.15 and 15 at
// 1.0.
ui::Font fontFor(QVRNFontStyle style, double scaleFactor) {
    const FontStyle& r = row(style);
    return ui::Font::system(r.size * scaleFactor, r.weight);
}

ui::Font fontFor(QVRNFontStyle style) { return fontFor(style, textScaleFactor()); }

}  // namespace UIFont

namespace {

// Works for any view with setFont and setTextColor, which keeps the three public versions from
// drifting apart.
template <typename TextView>
void applyTextStyle(TextView& view, QVRNFontStyle style) {
    view.setFont(UIFont::fontFor(style));
    view.setTextColor(UIFont::row(style).color);
}

}  // namespace

void UILabel::styleWith(ui::Label& label, QVRNFontStyle style) { applyTextStyle(label, style); }
void UITextView::styleWith(ui::TextView& textView, QVRNFontStyle style) { applyTextStyle(textView, style); }
void UITextField::styleWith(ui::TextField& textField, QVRNFontStyle style) { applyTextStyle(textField, style); }

double UILabel::heightForStyle(QVRNFontStyle style) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(UIFont::fontFor(style));
    label->setText("Texltgyp");
    // Must come after the font and text are set, since the fitted size is measured from both. The
    // sample text mixes tall letters with descenders.
    label->sizeToFit();
    return label->bounds().height;
}

double UITableView::sectionHeaderHeightFor(int systemVersion, double scaleFactor) {
    if (systemVersion >= 15) return 10;
    // This 14 is the body text style, not a system version. The descender is negative below the
    // baseline, so subtracting it adds its depth to the ascender.
    const ui::Font font = UIFont::fontFor(14, scaleFactor);
    return font.ascender() - font.descender() + 2;
}

double UITableView::defaultSectionHeaderHeight() {
    static const double height =
        sectionHeaderHeightFor(ui::Application::shared().device().systemVersion, UIFont::textScaleFactor());
    return height;
}

ui::AttributedString NSAttributedString::make(std::string text, QVRNFontStyle style) {
    ui::AttributedString out(std::move(text));
    // The length is taken from the new string because `text` has already been moved from.
    NSMutableAttributedString::addAttributes(out, style, {0, out.length()});
    return out;
}

void NSMutableAttributedString::addAttributes(ui::AttributedString& text, QVRNFontStyle style, ui::TextRange range) {
    ui::TextAttributes attributes;
    attributes.foregroundColor = UIFont::row(style).color;
    attributes.font = UIFont::fontFor(style);
    text.addAttributes(attributes, range);
}

ui::AttributedString attributedContactName(const std::string& fullName, const std::optional<std::string>& lastName,
                                           QVRNFontStyle first, QVRNFontStyle last) {
    ui::TextAttributes firstFont;
    firstFont.font = UIFont::fontFor(first);
    ui::AttributedString name(fullName, firstFont);
    if (!lastName || lastName->empty()) return name;
    // A last name that does not occur in the full name gives no range, and the whole name stays in
    // the first font.
    if (auto range = ui::rangeOfString(fullName, *lastName)) {
        ui::TextAttributes lastFont;
        lastFont.font = UIFont::fontFor(last);
        name.addAttributes(lastFont, *range);
    }
    return name;
}

}  // namespace qv
