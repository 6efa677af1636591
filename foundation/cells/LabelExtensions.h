#pragma once

#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace qv {

namespace UILabel {
// Adds `attributes` over the first occurrence of `text` in the label's attributed text (or, when
// the label has none, in a new text of `text` itself). True when it was found; an empty text
// changes nothing.
bool addAttributes(ui::Label& label, const ui::TextAttributes& attributes, const std::string& text);
// The first occurrence of `text` in semibold at the label's point size.
void addBoldStyleForText(ui::Label& label, const std::optional<std::string>& text);
}  // namespace UILabel

namespace UIButton {
// Moves the image above the title, `spacing` apart, through the edge insets; only when the
// button has an image for the normal state.
void alignImageAboveTitle(ui::Button& button, double spacing);
}  // namespace UIButton

}  // namespace qv
