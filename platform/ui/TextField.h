#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextInputTraits.h"

namespace qv::platform::ui {

class TextField;

// What a text field asks and tells its delegate while the user edits it. Main queue only.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void textFieldDidBeginEditing(const std::shared_ptr<TextField>& /*field*/) {}
    virtual void textFieldDidEndEditing(const std::shared_ptr<TextField>& /*field*/) {}
    // Asked before the user's edit replaces `range` with `replacement`; false refuses it.
    virtual bool textField(const std::shared_ptr<TextField>& /*field*/, TextRange /*range*/,
                           std::string_view /*replacement*/) {
        return true;
    }
    // Asked when the user taps the clear button; false keeps the text.
    virtual bool textFieldShouldClear(const std::shared_ptr<TextField>& /*field*/) { return true; }
    // Asked when the user taps the return key.
    virtual bool textFieldShouldReturn(const std::shared_ptr<TextField>& /*field*/) { return true; }
};

// A one-line text entry: its text, placeholder, font and colour, the selection (the caret when
// empty) and a delegate that is consulted about the user's edits. The user's actions are
// methods, so the headless app and its tests can drive it; applied edits send
// editing-changed. It edits while it is the window's first responder, or, outside a window,
// between `beginEditing` and `endEditing`. Main queue only. Holds its delegate weakly.
class TextField : public Control {
public:
    static std::shared_ptr<TextField> create() { return std::make_shared<TextField>(); }

    const std::string& text() const { return text_; }
    // Replaces the text without asking the delegate; the caret moves to the end.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) {
        placeholder_ = std::move(placeholder);
        invalidateIntrinsicContentSize();
    }
    const Font& font() const { return font_; }
    void setFont(const Font& font) {
        font_ = font;
        invalidateIntrinsicContentSize();
    }
    const ColorRef& textColor() const { return textColor_; }
    void setTextColor(ColorRef color) { textColor_ = color ? std::move(color) : Color::label(); }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditing() const { return editing_; }

    // The user's actions. Each edit asks the delegate first and returns whether it was applied;
    // an applied edit leaves the caret after the inserted text.
    void beginEditing();
    bool endEditing() override;
    bool replaceCharacters(TextRange range, std::string_view replacement);
    bool insertText(std::string_view typed);  // replaces the selection
    virtual bool deleteBackward();            // the selection, or the character before the caret
    bool clear();                             // the clear button
    // The return key: asks the delegate, then sends editing-did-end-on-exit.
    bool pressReturn();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    // The edit menu: Copy with a selection, Cut with one while the field takes edits, Paste
    // with a text on the pasteboard, Select and Select All with any text. A secure field
    // refuses Copy and Cut, so its text never reaches the pasteboard. Cut and Paste are edits
    // like typing (the delegate is asked, editing-changed is sent, the caret follows them).
    std::optional<bool> canPerformAction(const std::string& action) const override;
    bool performAction(const std::string& action) override;
    void didBecomeFirstResponder() override { startEditing(); }
    void didResignFirstResponder() override { stopEditing(); }
    // A field that stops taking input gives up the focus, and the keyboard goes with it.
    void stateDidChange() override {
        if (!isEnabled() && isFirstResponder()) resignFirstResponder();
    }

    // What the keyboard offers while this has the focus, and the view shown on top of the keys
    // (its height is kept, its width follows the keyboard's).
    KeyboardType keyboardType() const { return inputTraits_.keyboardType; }
    void setKeyboardType(KeyboardType type) { inputTraits_.keyboardType = type; }
    ReturnKeyType returnKeyType() const { return inputTraits_.returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { inputTraits_.returnKeyType = type; }
    bool enablesReturnKeyAutomatically() const { return inputTraits_.enablesReturnKeyAutomatically; }
    void setEnablesReturnKeyAutomatically(bool enables) { inputTraits_.enablesReturnKeyAutomatically = enables; }
    TextAutocorrectionType autocorrectionType() const { return inputTraits_.autocorrectionType; }
    void setAutocorrectionType(TextAutocorrectionType type) { inputTraits_.autocorrectionType = type; }
    void setInputAccessoryView(std::shared_ptr<View> view) { inputAccessory_ = std::move(view); }
    bool takesTextInput() const override { return true; }
    TextInputTraits textInputTraits() const override { return inputTraits_; }
    std::shared_ptr<View> inputAccessoryView() override { return inputAccessory_; }

    // As tall as a line of its font, as wide as its text or placeholder.
    Size intrinsicContentSize() const override;
    void describe(ViewDescription& out) const override;
    std::vector<std::string> searchableTexts() const override;

protected:
    // A tap puts the caret in the field: it takes the focus and the keyboard comes up.
    void didTap() override { beginEditing(); }

private:
    TextInputTraits inputTraits_;
    std::shared_ptr<View> inputAccessory_;
    std::shared_ptr<TextField> self();
    TextRange wordAround(std::size_t location) const;
    void startEditing();
    void stopEditing();

    std::string text_;
    std::string placeholder_;
    Font font_ = Font::system(17);
    ColorRef textColor_ = Color::label();
    bool secure_ = false;
    TextRange selection_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace qv::platform::ui
