/*
 * Keeps a field's UTF-8 text together with a selection counted in UTF-16 units, and turns user
 * actions into edits of both. Typing, deleting, cutting and pasting all go through
 * `replaceCharacters`, which clamps the range, asks the delegate, changes the text, moves the
 * caret and then sends editing-changed. Clearing asks its own delegate question, and `setText`
 * asks nobody. Editing starts and stops through the focus callbacks when the field is in a window,
 * and directly otherwise.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace qv::platform::ui {

std::shared_ptr<TextField> TextField::self() { return std::static_pointer_cast<TextField>(shared_from_this()); }

void TextField::setText(std::string text) {
    text_ = std::move(text);
    // Measured from `text_`, since `text` has been moved from by now.
    selection_ = {utf16Length(text_), 0};
}

void TextField::setSelectedRange(TextRange range) {
    const std::size_t length = utf16Length(text_);
    // The location is clamped first so that `length - location` can't underflow: {9, 5} in "hello"
    // becomes {5, 0}.
    const std::size_t location = std::min(range.location, length);
    selection_ = {location, std::min(range.length, length - location)};
}

void TextField::beginEditing() {
    if (editing_) return;
    // Taking the focus starts editing through `didBecomeFirstResponder`, so there is nothing left
    // to do here. Without a window there is no focus to take, and editing starts directly.
    if (window() && becomeFirstResponder()) return;
    startEditing();
}

bool TextField::endEditing() {
    const bool resigned = View::endEditing();
    // Giving up the focus already stops editing through `didResignFirstResponder`; this covers a
    // field that was editing without the focus. The result is the base class's answer, not whether
    // editing stopped.
    if (editing_) stopEditing();
    return resigned;
}

void TextField::startEditing() {
    if (editing_) return;
    // Set before anyone is told, so the delegate sees `isEditing()` as true and a nested call
    // returns at the check above instead of announcing a second begin.
    editing_ = true;
    if (auto delegate = delegate_.lock()) delegate->textFieldDidBeginEditing(self());
    sendActions(ControlEventEditingDidBegin);
}

void TextField::stopEditing() {
    if (!editing_) return;
    // Cleared first for the same reason: a callback that ends editing again finds nothing to stop,
    // and the end is told once.
    editing_ = false;
    if (auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(self());
    sendActions(ControlEventEditingDidEnd);
}

bool TextField::replaceCharacters(TextRange range, std::string_view replacement) {
    const std::size_t length = utf16Length(text_);
    // Clamped before the delegate is asked, so the range it judges lies within the text and is the
    // one applied.
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    if (auto delegate = delegate_.lock(); delegate && !delegate->textField(self(), range, replacement)) {
        return false;
    }
    text_ = replacingCharactersInRange(text_, range, replacement);
    // The caret lands after the replacement, counted in units: "howdy π" put over {0, 5} leaves it
    // at 7, although the replacement has 8 bytes.
    selection_ = {range.location + utf16Length(replacement), 0};
    // Sent last, so handlers read the new text and caret.
    sendActions(ControlEventEditingChanged);
    return true;
}

bool TextField::insertText(std::string_view typed) { return replaceCharacters(selection_, typed); }

bool TextField::deleteBackward() {
    if (selection_.length > 0) return replaceCharacters(selection_, "");
    if (selection_.location == 0) return false;
    // The character before the caret, two units when it is outside the basic plane.
    const std::size_t before = byteOffsetOfUtf16(text_, selection_.location - 1);
    // One unit back may fall inside a pair, and `before` is then the start of that character. With
    // "ab" plus an emoji and the caret at 4, `before` is byte 2, the prefix has 2 units, and {2,
    // 2} is deleted.
    const std::size_t units = selection_.location - utf16Length(std::string_view(text_).substr(0, before));
    return replaceCharacters({selection_.location - units, units}, "");
}

bool TextField::clear() {
    if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldClear(self())) {
        return false;
    }
    setText({});
    // `setText` sends nothing by itself, so the change is announced here.
    sendActions(ControlEventEditingChanged);
    return true;
}

bool TextField::pressReturn() {
    if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldReturn(self())) return false;
    sendActions(ControlEventEditingDidEndOnExit);
    return true;
}

// Has three answers: true offers the action, false refuses it, and an empty optional means the
// field has no answer of its own. A secure field says false to Copy and Cut even without a
// selection, while a disabled field merely leaves Cut and Paste unanswered.
std::optional<bool> TextField::canPerformAction(const std::string& action) const {
    const bool selected = selection_.length > 0;
    if (action == EditAction::copy || action == EditAction::cut) {
        if (secure_) return false;
        if (selected && (action == EditAction::copy || isEnabled())) return true;
        return std::nullopt;
    }
    if (action == EditAction::paste && isEnabled() && Application::shared().pasteboard().hasStrings()) return true;
    if ((action == EditAction::select || action == EditAction::selectAll) && !text_.empty()) return true;
    return std::nullopt;
}

bool TextField::performAction(const std::string& action) {
    // An empty optional also differs from true, so an action that is refused or unanswered stops
    // here. This check is what keeps a secure field's text off the pasteboard.
    if (canPerformAction(action) != true) return false;
    auto& pasteboard = Application::shared().pasteboard();
    if (action == EditAction::copy || action == EditAction::cut) {
        // Copied before the cut, because the edit removes the text and collapses the selection.
        // The copy stays on the pasteboard even if the delegate then refuses the edit, and the
        // action still returns true.
        pasteboard.setString(std::string(substringInUtf16Range(text_, selection_)));
        if (action == EditAction::cut) replaceCharacters(selection_, "");
        return true;
    }
    if (action == EditAction::paste) {
        if (auto pasted = pasteboard.string()) replaceCharacters(selection_, *pasted);
        return true;
    }
    if (action == EditAction::selectAll) {
        selection_ = {0, utf16Length(text_)};
        return true;
    }
    if (action == EditAction::select) {
        selection_ = wordAround(selection_.location);
        return true;
    }
    return false;
}

// The word at or just before `location` (UTF-16 units): the run of characters other than
// blanks and line breaks that touches it; the whole text when it holds no word there.
TextRange TextField::wordAround(std::size_t location) const {
    std::vector<std::size_t> starts;  // each code point's first unit, then the text's length
    std::vector<bool> blank;
    std::size_t unit = 0;
    for (std::size_t byte = 0; byte < text_.size();) {
        const auto lead = static_cast<unsigned char>(text_[byte]);
        // The lead byte gives the character's byte length; a four-byte character takes two UTF-16
        // units, the shorter ones take one.
        const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        starts.push_back(unit);
        blank.push_back(lead == ' ' || lead == '\t' || lead == '\n');
        unit += size == 4 ? 2 : 1;
        byte += size;
    }
    const std::size_t count = starts.size();
    // Added after `count` is taken, so `starts[at + 1]` and `starts[last]` are valid for the last
    // character too.
    starts.push_back(unit);
    // The code point the caret is in front of, or the one behind it when that is a blank.
    std::size_t at = 0;
    while (at < count && starts[at + 1] <= location) ++at;
    // In "hello world" a caret at 8 is in front of "r" and gives {6, 5}. At 5 it is in front of
    // the blank, steps back to "o" and gives {0, 5}. At the text's end there is no character in
    // front, so it steps back as well.
    if (at == count || blank[at]) {
        if (at > 0 && !blank[at - 1]) --at;
        else return {0, unit};
    }
    std::size_t first = at, last = at + 1;
    while (first > 0 && !blank[first - 1]) --first;
    while (last < count && !blank[last]) ++last;
    return {starts[first], starts[last] - starts[first]};
}

Size TextField::intrinsicContentSize() const {
    Label measure;
    measure.setFont(font_);
    measure.setText(text_.empty() ? placeholder_ : (secure_ ? std::string(text_.size(), '*') : text_));
    const double width = measure.intrinsicContentSize().width;
    // The height comes from the font alone, so an empty field without a placeholder is still one
    // line tall.
    return {std::max(0.0, width), std::ceil(font_.lineHeight())};
}

void TextField::describe(ViewDescription& out) const {
    Control::describe(out);
    // A secure text is written as one asterisk per UTF-16 unit, so the description gives away its
    // length but not its characters.
    out.addQuoted("text", secure_ ? std::string(utf16Length(text_), '*') : text_);
    if (!placeholder_.empty()) out.addQuoted("placeholder", placeholder_);
    out.add("font", font_.describe());
    out.add("color", textColor_);
    if (inputTraits_.autocorrectionType != TextAutocorrectionType::Default) {
        out.add("autocorrection", std::string(autocorrectionName(inputTraits_.autocorrectionType)));
    }
    if (editing_) out.flag("editing");
}

std::vector<std::string> TextField::searchableTexts() const {
    std::vector<std::string> texts;
    // A secure text is left out so that a search can't find it; the placeholder is listed even
    // while the field holds text.
    if (!text_.empty() && !secure_) texts.push_back(text_);
    if (!placeholder_.empty()) texts.push_back(placeholder_);
    return texts;
}

}  // namespace qv::platform::ui
