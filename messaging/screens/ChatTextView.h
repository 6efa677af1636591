#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"

#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

namespace qv {

// The small capsule centred on the composer's top edge that shows "count / limit": it fades in
// from a threshold count, turns the count red above the limit and pops when the limit is passed.
// The composer sets the numbers. Main queue only.
class ChatTextViewCharCounter : public ui::View {
public:
    static constexpr double kHeight = 16;

    // Places the counter across `view`'s top edge, shifted down by the vertical offset, in
    // `view`'s superview; nothing without a superview.
    void attachToView(ui::View& view);
    void didMoveToSuperview() override;

    uint64_t currentCharCount() const { return currentCharCount_; }
    void setCurrentCharCount(uint64_t count);
    uint64_t maxAllowedCharCount() const { return maxAllowedCharCount_; }
    void setMaxAllowedCharCount(uint64_t limit);
    uint64_t minCharCountForAppearance() const { return minCharCountForAppearance_; }
    void setMinCharCountForAppearance(uint64_t threshold) { minCharCountForAppearance_ = threshold; }
    void setTextColor(ui::ColorRef color) { textColor_ = std::move(color); }
    void setOverlimitTextColor(ui::ColorRef color) { overlimitTextColor_ = std::move(color); }
    void setTextFont(std::optional<ui::Font> font) { textFont_ = std::move(font); }
    void setBgColor(ui::ColorRef color);
    void setBorderColor(ui::ColorRef color);
    double verticalOffset() const { return verticalOffset_; }
    void setVerticalOffset(double offset);

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::ImageView>& imgBackground() const { return imgBackground_; }
    const std::shared_ptr<ui::ImageView>& imgBorder() const { return imgBorder_; }

private:
    void setup();
    void updateLabel();

    std::shared_ptr<ui::ImageView> imgBackground_;
    std::shared_ptr<ui::ImageView> imgBorder_;
    std::shared_ptr<ui::Label> label_;
    ui::ConstraintRef topConstraint_;
    ui::ColorRef bgColor_, borderColor_, textColor_, overlimitTextColor_;
    uint64_t currentCharCount_ = 0;
    uint64_t maxAllowedCharCount_ = 0;
    uint64_t minCharCountForAppearance_ = 0;
    std::optional<ui::Font> textFont_;
    double verticalOffset_ = 0;
};

// The composer's 1 x 1-point keyboard accessory: it rides on the keyboard, and while the keyboard
// is shown (from 0.3 s after it starts to come, so its own arrival posts nothing) each move of it
// posts "kUIKeyboardDidMoveNotification" on the main queue with its origin in window
// coordinates (a `ui::Point`) as the object: the keyboard is being dragged. Main queue only.
class AccInputTrackView : public ui::View {
public:
    static constexpr const char* kKeyboardDidMoveNotification = "kUIKeyboardDidMoveNotification";
    static constexpr double kShownDelay = 0.3;

    AccInputTrackView() { setFrame({0, 0, 1, 1}); }
    ~AccInputTrackView() override;
    bool keyboardIsShown() const { return keyboardIsShown_; }
    void didMoveToSuperview() override;
    void setFrame(ui::Rect frame) override;

private:
    void reportPosition();

    bool keyboardIsShown_ = false;
    std::weak_ptr<ui::View> observed_;
    std::vector<platform::ObserverToken> keyboardObservers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The text view the user writes a message in: rounded, bordered in a colour that follows the
// appearance, with a placeholder while empty, a signature button while a signature goes with
// each message, and the character counter across its top edge. Main queue only.
class ChatTextView : public ui::TextView {
public:
    // A composer text view, set up; the placeholder and counter parts come once it has a superview.
    static std::shared_ptr<ChatTextView> make();

    void setText(std::string text);
    void setFont(const ui::Font& font);
    void setBorderColor(ui::ColorRef color);
    const ui::ColorRef& borderColor() const { return borderColor_; }
    void setTextContainerInset(ui::EdgeInsets insets);
    void setPlaceholderText(std::optional<std::string> text);
    void setPlaceholderColor(ui::ColorRef color);
    // The delegate the composer gives; the view hears each edit first to keep its placeholder.
    void setDelegate(std::weak_ptr<ui::TextViewDelegate> delegate);

    // The text trimmed of blanks and new lines is not empty; `trimmedText` is that text, or none.
    bool hasText() const;
    std::optional<std::string> trimmedText() const;
    // The content is taller than one line of the font.
    bool isMultiline() const;

    const std::shared_ptr<ChatTextViewCharCounter>& counter();
    // The keyboard tracker, made on first request.
    std::shared_ptr<ui::View> inputAccessoryView() override;
    const std::shared_ptr<ui::Label>& placeholderLabel() const { return placeholderLabel_; }
    const std::shared_ptr<ui::Button>& signatureButton() const { return signatureButton_; }
    bool showSignature() const { return showSignature_; }
    void setShowSignature(bool show);
    // Where the signature button leads (the texting settings); a haptic tap comes first.
    void setSignatureTapped(std::function<void()> tapped) { signatureTapped_ = std::move(tapped); }
    void onSignatureButtonTap();

    void updatePlaceholder();
    void didMoveToSuperview() override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

    ChatTextView() = default;

private:
    class Relay;
    void setupUI();
    void addPlaceholderLabel();

    std::shared_ptr<ui::Label> placeholderLabel_;
    std::shared_ptr<ChatTextViewCharCounter> counter_;
    std::shared_ptr<AccInputTrackView> accessoryKeyboardTrackView_;
    std::shared_ptr<ui::Button> signatureButton_;
    ui::ConstraintRef phLeftConstraint_, phRightConstraint_, phTopConstraint_;
    ui::EdgeInsets storedInsets_;
    bool showSignature_ = false;
    ui::ColorRef borderColor_;
    ui::ColorRef placeholderColor_;
    std::optional<std::string> placeholderText_;
    std::shared_ptr<Relay> relay_;
    std::function<void()> signatureTapped_;
};

}  // namespace qv
