/*
 * Restyles a phrase inside a label and stacks a button's image over its title. The bold helper
 * only builds a font and leaves the search and the change to the general attribute function, whose
 * result it drops.
 */
#include "foundation/cells/LabelExtensions.h"

namespace qv {

bool UILabel::addAttributes(ui::Label& label, const ui::TextAttributes& attributes, const std::string& text) {
    if (text.empty()) return false;
    // With no attributed text the phrase becomes the whole text, so the search below finds it and
    // the label ends up showing it.
    ui::AttributedString styled = label.attributedText() ? *label.attributedText() : ui::AttributedString(text);
    const auto range = ui::rangeOfString(styled.string(), text);
    if (!range) return false;
    styled.addAttributes(attributes, *range);
    label.setAttributedText(std::move(styled));
    return true;
}

void UILabel::addBoldStyleForText(ui::Label& label, const std::optional<std::string>& text) {
    if (!text) return;
    ui::TextAttributes bold;
    bold.font = ui::Font::system(label.font().pointSize, ui::FontWeight::Semibold);
    addAttributes(label, bold, *text);
}

void UIButton::alignImageAboveTitle(ui::Button& button, double spacing) {
    if (!button.image(ui::ControlStateNormal) || !button.imageView() || !button.titleLabel()) return;
    const ui::Size image = button.imageView()->sizeThatFits(button.imageView()->frame().size());
    const ui::Size title = button.titleLabel()->sizeThatFits(button.titleLabel()->frame().size());
    // For a 24 high image, a 16 high title and spacing 4, height is 44: the image's top inset is
    // -20, the title's bottom inset -28.
    const double height = image.height + title.height + spacing;
    button.setImageEdgeInsets({-(height - image.height), 0, 0, -title.width});
    button.setTitleEdgeInsets({0, -image.width, -(height - title.height), 0});
}

}  // namespace qv
