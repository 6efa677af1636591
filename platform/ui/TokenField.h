#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace qv::platform::ui {

class TokenField;

// One entry of a token field: the text it shows, the app's object behind it and its colour.
struct Token {
    std::string displayText;
    std::shared_ptr<void> context;
    ColorRef tintColor;
};

// What a token field asks and tells its delegate. Main queue only.
class TokenFieldDelegate {
public:
    virtual ~TokenFieldDelegate() = default;
    // The token for typed `text`; none refuses it (the text stays typed).
    virtual std::optional<Token> tokenFieldTokenForText(TokenField&, const std::string& text) = 0;
    virtual void tokenFieldDidChangeText(TokenField&, const std::string& /*text*/) {}
    virtual void tokenFieldDidAddToken(TokenField&, const Token&) {}
    virtual void tokenFieldDidRemoveToken(TokenField&, const Token&) {}
    virtual void tokenFieldDidEndEditing(TokenField&) {}
    // The field needs `height` to show all its rows (tokens wrapped onto more rows, or fewer).
    virtual void tokenFieldDidChangeHeight(TokenField&, double /*height*/) {}
};

// A field that collects entries as tokens: a label in front ("To:"), the tokens, then a text
// field where the user types the next one, and an optional accessory view at the end of the
// first row. Tokens that do not fit a row wrap onto the next (44 points each); the text field
// takes the rest of the last row, or a row of its own when less than `kMinTextWidth` is left.
// The field's height follows its rows and is reported to the delegate when it changes.
// Typing one of the token-ending characters, or the return key, asks the delegate to turn the
// typed text into a token. Tokens show as buttons; tapping one selects it. Backspace with
// nothing typed selects the last token, and a second one removes the selected token. While
// input is blocked the field takes no typing. Main queue only; holds its delegate weakly.
class TokenField : public View {
public:
    static constexpr double kRowHeight = 44;
    static constexpr double kSpacing = 6;
    static constexpr double kMinTextWidth = 80;

    // Made only by `create`, which puts its parts in place.
    static std::shared_ptr<TokenField> create();
    TokenField();

    void setDelegate(std::weak_ptr<TokenFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<Label>& fieldLabel() const { return label_; }
    void setFieldName(std::string name) { label_->setText(std::move(name)); }
    void setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }
    const std::shared_ptr<TextField>& textField() const { return field_; }
    const std::shared_ptr<View>& accessoryView() const { return accessory_; }
    void setAccessoryView(std::shared_ptr<View> view);
    bool showsBottomBorder() const { return bottomBorder_; }
    void setShowsBottomBorder(bool shows) { bottomBorder_ = shows; }
    ColorRef fieldColor() const { return fieldColor_; }
    void setFieldColor(ColorRef color) { fieldColor_ = std::move(color); }
    // The characters (each one UTF-8 character) that end a token while typing.
    void setTokenizingCharacters(std::set<std::string> characters) { tokenizing_ = std::move(characters); }

    const std::vector<Token>& tokens() const { return tokens_; }
    void addToken(Token token);
    void removeToken(std::size_t index);
    void removeAllTokens();  // and the typed text
    std::optional<std::size_t> selectedTokenIndex() const { return selected_; }
    void selectToken(std::size_t index);
    // Turns the typed text into a token, when there is any and the delegate gives one.
    bool tokenizeTypedText();
    const std::string& text() const { return field_->text(); }
    bool isInputBlocked() const { return !field_->isEnabled(); }
    void setInputBlocked(bool blocked);

    // The height all rows take at `width`.
    double heightForWidth(double width) const;
    Size intrinsicContentSize() const override;
    bool intrinsicHeightDependsOnWidth() const override { return true; }
    Size sizeThatFits(Size size) const override { return {size.width, heightForWidth(size.width)}; }
    void layoutSubviews() override;
    void describe(ViewDescription& out) const override;

private:
    class TypedTextField;
    // Where the parts go at a width.
    struct Placement {
        Rect label;
        std::vector<Rect> tokens;
        Rect field;
        Rect accessory;
        double height = kRowHeight;
    };
    Placement place(double width) const;
    void wire();
    void typedTextChanged();
    bool deleteBackwardWithNothingTyped();
    void rebuildTokenViews();
    void reportHeight();

    std::shared_ptr<Label> label_ = std::make_shared<Label>();
    std::shared_ptr<TextField> field_;
    std::shared_ptr<View> accessory_;
    std::vector<std::shared_ptr<Button>> tokenViews_;
    std::vector<Token> tokens_;
    std::optional<std::size_t> selected_;
    std::set<std::string> tokenizing_;
    bool bottomBorder_ = false;
    double reportedHeight_ = kRowHeight;
    ColorRef fieldColor_ = Color::label();
    std::weak_ptr<TokenFieldDelegate> delegate_;
};

}  // namespace qv::platform::ui
