#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLayout.h"

namespace qv::platform::ui {

class TextView;

// What a text view asks and tells its delegate while the user edits or selects in it.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Asked before the user's edit replaces `range` with `replacement`; false refuses it.
    virtual bool textViewShouldChangeText(TextView&, TextRange /*range*/, std::string_view /*replacement*/) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

// A scrolling, optionally editable, multi-line text: plain or attributed, laid out in a text
// container inset from the view's edges, with a selection and a delegate that can refuse edits.
// `layoutManager` lays the text out at the view's width on the fonts' metrics, for hit tests.
class TextView : public ScrollView {
public:
    TextView();

    const std::string& text() const { return attributed_.string(); }
    void setText(std::string text);
    const AttributedString& attributedText() const { return attributed_; }
    void setAttributedText(AttributedString text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const ColorRef& textColor() const { return textColor_; }
    void setTextColor(ColorRef color);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(EdgeInsets inset) { inset_ = inset; }
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding) { padding_ = padding; }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditing() const { return editing_; }

    // The text laid out in the text container: the view's width less the insets.
    TextLayout layoutManager() const;
    Size sizeThatFits(Size size) const override;
    // A text view that does not scroll is as tall as its text at the width it is given.
    Size intrinsicContentSize() const override;
    bool intrinsicHeightDependsOnWidth() const override { return !isScrollEnabled(); }

    // The user's actions (see `TextField`).
    bool replaceCharacters(TextRange range, std::string_view replacement);
    bool insertText(std::string_view typed);
    bool deleteBackward();

    bool canBecomeFirstResponder() const override { return editable_; }
    // The edit menu: copy with a selection, paste into an editable text when the pasteboard
    // holds a text; otherwise the next responder decides.
    std::optional<bool> canPerformAction(const std::string& action) const override;
    bool performAction(const std::string& action) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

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
    bool takesTextInput() const override { return editable_; }
    TextInputTraits textInputTraits() const override { return inputTraits_; }
    std::shared_ptr<View> inputAccessoryView() override { return inputAccessory_; }

    void describe(ViewDescription& out) const override;
    std::vector<std::string> searchableTexts() const override { return {attributed_.string()}; }

    // A tap (a touch that ends where it began, not a drag) on an editable text view gives it the
    // focus, and so the keyboard; on a selectable one that is not editable, a tap on a run with a
    // link opens the link (`Application::openURL`).
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

private:
    // The link of the run whose glyphs lie under `point`, if any.
    std::optional<std::string> linkAt(Point point) const;

    TextInputTraits inputTraits_;
    std::shared_ptr<View> inputAccessory_;
    TextAttributes typingAttributes() const;

    AttributedString attributed_;
    Font font_ = Font::system(12);
    ColorRef textColor_ = Color::label();
    bool editable_ = true;
    bool selectable_ = true;
    TextRange selection_;
    EdgeInsets inset_{8, 0, 8, 0};
    double padding_ = 5;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
    bool touchMoved_ = false;
};

}  // namespace qv::platform::ui
