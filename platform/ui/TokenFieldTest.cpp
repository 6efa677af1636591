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

}  // namespace
}  // namespace qv::platform::ui
