#include "platform/ui/TextField.h"

#include <algorithm>

namespace qv::platform::ui {

std::shared_ptr<TextField> TextField::self() { return std::static_pointer_cast<TextField>(shared_from_this()); }

void TextField::setText(std::string text) {
    text_ = std::move(text);
    selection_ = {utf16Length(text_), 0};
}

void TextField::setSelectedRange(TextRange range) {
    const std::size_t length = utf16Length(text_);
    const std::size_t location = std::min(range.location, length);
    selection_ = {location, std::min(range.length, length - location)};
}

void TextField::beginEditing() {
    if (editing_) return;
    if (window() && becomeFirstResponder()) return;
    startEditing();
}

bool TextField::endEditing() {
    const bool resigned = View::endEditing();
    if (editing_) stopEditing();
    return resigned;
}

void TextField::startEditing() {
    if (editing_) return;
    editing_ = true;
    if (auto delegate = delegate_.lock()) delegate->textFieldDidBeginEditing(self());
    sendActions(ControlEventEditingDidBegin);
}

void TextField::stopEditing() {
    if (!editing_) return;
    editing_ = false;
    if (auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(self());
    sendActions(ControlEventEditingDidEnd);
}

bool TextField::replaceCharacters(TextRange range, std::string_view replacement) {
    const std::size_t length = utf16Length(text_);
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    if (auto delegate = delegate_.lock(); delegate && !delegate->textField(self(), range, replacement)) {
        return false;
    }
    text_ = replacingCharactersInRange(text_, range, replacement);
    selection_ = {range.location + utf16Length(replacement), 0};
    sendActions(ControlEventEditingChanged);
    return true;
}

bool TextField::insertText(std::string_view typed) { return replaceCharacters(selection_, typed); }

bool TextField::deleteBackward() {
    if (selection_.length > 0) return replaceCharacters(selection_, "");
    if (selection_.location == 0) return false;
    // The character before the caret, two units when it is outside the basic plane.
    const std::size_t before = byteOffsetOfUtf16(text_, selection_.location - 1);
    const std::size_t units = selection_.location - utf16Length(std::string_view(text_).substr(0, before));
    return replaceCharacters({selection_.location - units, units}, "");
}

bool TextField::clear() {
    if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldClear(self())) {
        return false;
    }
    setText({});
    sendActions(ControlEventEditingChanged);
    return true;
}

bool TextField::pressReturn() {
    if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldReturn(self())) return false;
    sendActions(ControlEventEditingDidEndOnExit);
    return true;
}

void TextField::describe(ViewDescription& out) const {
    Control::describe(out);
    out.addQuoted("text", secure_ ? std::string(utf16Length(text_), '*') : text_);
    if (!placeholder_.empty()) out.addQuoted("placeholder", placeholder_);
    out.add("font", font_.describe());
    out.add("color", textColor_);
    if (editing_) out.flag("editing");
}

std::vector<std::string> TextField::searchableTexts() const {
    std::vector<std::string> texts;
    if (!text_.empty() && !secure_) texts.push_back(text_);
    if (!placeholder_.empty()) texts.push_back(placeholder_);
    return texts;
}

}  // namespace qv::platform::ui
