#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv::platform {

// A range of a text counted in UTF-16 units, the way the phone platform's text views count.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// Number of UTF-16 units of a UTF-8 text.
std::size_t utf16Length(std::string_view text);
// `text` with `range` replaced by `replacement`. The range is clamped to the text, and its ends
// never split a character.
std::string replacingCharactersInRange(std::string_view text, TextRange range, std::string_view replacement);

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
};

// A one-line text entry: its text, the selection (the caret when empty) and a delegate that is
// consulted about the user's edits. The user's actions are methods, so the headless app and its
// tests can drive it. Main queue only. Holds its delegate weakly.
class TextField : public std::enable_shared_from_this<TextField> {
    struct Token {};

public:
    static std::shared_ptr<TextField> create() { return std::make_shared<TextField>(Token{}); }
    explicit TextField(Token) {}

    const std::string& text() const { return text_; }
    // Replaces the text without asking the delegate; the caret moves to the end.
    void setText(std::string text);
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditing() const { return editing_; }

    // The user's actions. Each edit asks the delegate first and returns whether it was applied;
    // an applied edit leaves the caret after the inserted text.
    void beginEditing();
    void endEditing();
    bool replaceCharacters(TextRange range, std::string_view replacement);
    bool insertText(std::string_view typed);  // replaces the selection
    bool deleteBackward();                    // the selection, or the character before the caret
    bool clear();                             // the clear button

private:
    std::string text_;
    TextRange selection_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace qv::platform
