#include "platform/ui/TokenField.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// Takes entries made of digits only; records what it is told.
struct Recipients : TokenFieldDelegate {
    std::vector<std::string> events;
    std::optional<Token> tokenFieldTokenForText(TokenField&, const std::string& text) override {
        if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return Token{"+" + text, std::make_shared<std::string>(text), nullptr};
    }
    void tokenFieldDidChangeText(TokenField&, const std::string& text) override { events.push_back("text " + text); }
    void tokenFieldDidAddToken(TokenField&, const Token& t) override { events.push_back("add " + t.displayText); }
    void tokenFieldDidRemoveToken(TokenField&, const Token& t) override { events.push_back("remove " + t.displayText); }
    void tokenFieldDidEndEditing(TokenField&) override { events.push_back("end"); }
    void tokenFieldDidChangeHeight(TokenField&, double height) override { heights.push_back(height); }
    std::vector<double> heights;
};

struct TokenScreen {
    UITestHost host;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<TokenField> field = TokenField::create();
    std::shared_ptr<Recipients> recipients = std::make_shared<Recipients>();

    TokenScreen() {
        field->setFrame({0, 100, 390, 44});
        field->setFieldName("To:");
        field->textField()->setAccessibilityIdentifier("to");
        field->setTokenizingCharacters({",", "."});
        field->setDelegate(recipients);
        screen->view()->addSubview(field);
        host.show(screen);
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const Token& t : field->tokens()) out.push_back(t.displayText);
        return out;
    }
};

TEST(TokenField, TypedEntriesBecomeTokensAtAnEndingCharacterOrReturn) {
    struct Case {
        const char* typed;
        bool pressReturn;
        std::vector<std::string> tokens;
        const char* left;  // the typed text that stays
    };
    const Case cases[] = {
        {"12,", false, {"+12"}, ""},
        {"12.34,", false, {"+12", "+34"}, ""},
        {"56", true, {"+56"}, ""},
        {"56", false, {}, "56"},
        {"ann,", false, {}, "ann"},  // refused: stays typed
        {",", false, {}, ""},        // nothing typed: no token
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TokenScreen s;
        ASSERT_TRUE(s.host.driver.typeText("to", c.typed));
        if (c.pressReturn) {
            ASSERT_TRUE(s.host.driver.pressReturn("to"));
        }
        EXPECT_EQ(s.shown(), c.tokens);
        EXPECT_EQ(s.field->text(), c.left);
    }
}

TEST(TokenField, ReportsChangesSelectsByTapAndRemoves) {
    TokenScreen s;
    ASSERT_TRUE(s.host.driver.typeText("to", "1,2,"));
    EXPECT_EQ(s.recipients->events, (std::vector<std::string>{"text 1", "add +1", "text 2", "add +2"}));
    EXPECT_EQ(*std::static_pointer_cast<std::string>(s.field->tokens()[1].context), "2");

    ASSERT_TRUE(s.host.driver.tap("+2"));
    EXPECT_EQ(s.field->selectedTokenIndex(), 1u);
    s.recipients->events.clear();
    s.field->removeToken(0);
    EXPECT_EQ(s.shown(), (std::vector<std::string>{"+2"}));
    EXPECT_FALSE(s.field->selectedTokenIndex());
    EXPECT_FALSE(s.host.driver.exists("+1"));
    s.field->removeToken(5);  // no such token: nothing happens
    ASSERT_TRUE(s.host.driver.typeText("to", "9"));
    s.field->removeAllTokens();
    EXPECT_TRUE(s.field->tokens().empty());
    EXPECT_EQ(s.field->text(), "");
    EXPECT_EQ(s.recipients->events, (std::vector<std::string>{"remove +1", "text 9", "remove +2"}));

    // Blocked, it ends editing and takes no typing.
    s.field->setInputBlocked(true);
    EXPECT_EQ(s.recipients->events.back(), "end");
    EXPECT_FALSE(s.host.driver.typeText("to", "3"));
    s.field->setInputBlocked(false);
    EXPECT_TRUE(s.host.driver.typeText("to", "3"));
}

TEST(TokenField, WrapsTokensOntoMoreRowsAndReportsItsHeight) {
    TokenScreen s;
    auto add = std::make_shared<View>(Rect{0, 0, 30, 30});
    s.field->setAccessoryView(add);
    s.field->layoutIfNeeded();
    EXPECT_EQ(s.field->heightForWidth(390), TokenField::kRowHeight);

    // Tokens go on until one does not fit the rest of its row; the first row ends before the
    // accessory, and the typed text keeps at least its least width.
    for (int i = 0; i < 12; ++i) s.field->addToken(Token{"+1555000" + std::to_string(1000 + i), nullptr, nullptr});
    s.field->layoutIfNeeded();
    const double height = s.field->heightForWidth(390);
    ASSERT_GE(height, 3 * TokenField::kRowHeight);
    std::vector<std::shared_ptr<View>> tokens;
    for (int i = 0; i < 12; ++i) tokens.push_back(s.host.driver.find("+1555000" + std::to_string(1000 + i)));
    double rowEnd = 390 - TokenField::kSpacing - add->frame().width - TokenField::kSpacing;
    Rect previous = s.field->fieldLabel()->frame();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(tokens[i]);
        const Rect f = tokens[i]->frame();
        if (f.y == previous.y) {
            EXPECT_EQ(f.x, previous.maxX() + TokenField::kSpacing);  // beside the one before
        } else {
            EXPECT_EQ(f.y, previous.y + TokenField::kRowHeight);  // wrapped: it did not fit after it
            EXPECT_GT(previous.maxX() + TokenField::kSpacing + f.width, rowEnd);
            EXPECT_EQ(f.x, TokenField::kSpacing);
            rowEnd = 390 - TokenField::kSpacing;
        }
        EXPECT_LE(f.maxX(), rowEnd);
        previous = f;
    }
    EXPECT_EQ(add->frame(), (Rect{360, 0, 30, 44}));
    const Rect typed = s.field->textField()->frame();
    EXPECT_GE(typed.width, TokenField::kMinTextWidth);
    EXPECT_EQ(typed.maxY(), height);
    EXPECT_EQ(s.recipients->heights.back(), height);
    // Each height was told once, growing as rows were added.
    for (std::size_t i = 1; i < s.recipients->heights.size(); ++i) EXPECT_GT(s.recipients->heights[i], s.recipients->heights[i - 1]);

    // The screen follows the height through a constraint; the field lays out at it.
    EXPECT_EQ(s.field->intrinsicContentSize().height, height);
    EXPECT_EQ(s.field->sizeThatFits({390, 0}).height, height);

    // Taking the tokens away brings it back to one row, and that is told too.
    s.field->removeAllTokens();
    EXPECT_EQ(s.recipients->heights.back(), TokenField::kRowHeight);
}

TEST(TokenField, BackspaceWithNothingTypedSelectsThenRemovesTheLastToken) {
    TokenScreen s;
    ASSERT_TRUE(s.host.driver.typeText("to", "1,2,3"));
    s.recipients->events.clear();
    struct Step {
        const char* typed;  // typed before the backspace
        std::vector<std::string> tokens;
        std::optional<std::size_t> selected;
        const char* text;
    };
    const Step steps[] = {
        {"", {"+1", "+2"}, std::nullopt, ""},  // the typed "3" goes first, a character at a time
        {"", {"+1", "+2"}, 1, ""},             // then the last token is selected
        {"", {"+1"}, std::nullopt, ""},         // and removed
        {"45", {"+1"}, std::nullopt, "4"},      // typed text is deleted as text
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        if (*step.typed) {
            ASSERT_TRUE(s.host.driver.typeText("to", step.typed));
        }
        ASSERT_TRUE(s.host.driver.deleteBackward("to"));
        EXPECT_EQ(s.shown(), step.tokens);
        EXPECT_EQ(s.field->selectedTokenIndex(), step.selected);
        EXPECT_EQ(s.field->text(), step.text);
    }
    EXPECT_EQ(s.recipients->events, (std::vector<std::string>{"text ", "remove +2", "text 4", "text 45", "text 4"}));
}

}  // namespace
}  // namespace qv::platform::ui
