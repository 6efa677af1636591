/*
 * Checks the masking first as plain text conversion, then on a real text field with the delegate
 * attached. The field tests step the test clock by hand, which separates the two stages of an
 * edit: the delegate's digits change during the call, the field's text only after the update
 * delay. Checks of rawString() and isValid() may therefore come right after an edit, while checks
 * of the masked text follow an advance of the clock.
 */
#include "foundation/views/UITextFieldPhoneNumberMaskingDelegate.h"

#include <vector>

#include <gtest/gtest.h>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::TextField;

// Matches the delay in the delegate's source, which is private to it; the two have to change
// together.
constexpr auto kUpdateDelay = 100ms;

TEST(UITextFieldPhoneNumberMaskingDelegate, MasksAndUnmasks) {
    struct Case {
        std::string_view digits;
        std::string_view masked;
    };
    const Case cases[] = {
        {"", "+1 ("},
        {"555", "+1 (555"},
        {"5551", "+1 (555) 1"},
        {"5551234567", "+1 (555) 123-4567"},
        {"55512345678", "+1 (555) 123-45678"},
    };
    using Delegate = UITextFieldPhoneNumberMaskingDelegate;
    // Each pair is checked in both directions, so masking must lose nothing, including an empty
    // number and a digit beyond the mask.
    for (const auto& c : cases) {
        EXPECT_EQ(Delegate::mask(c.digits), c.masked) << c.digits;
        EXPECT_EQ(Delegate::unmask(c.masked), c.digits) << c.masked;
    }
    EXPECT_EQ(Delegate::unmask("+1 (555) 12"), "55512");
    // Only "+" and "1" match the mask here. The digits after them lie on punctuation or X slots,
    // equal neither, and are all kept.
    EXPECT_EQ(Delegate::unmask("+15551234567"), "5551234567");  // a stored number
    EXPECT_EQ(Delegate::unmask("+1 "), "");
    // The mask is laid over UTF-16 units: "é" takes one and shifts the rest out of step, an
    // emoji takes two, like "+1", and the rest is in step again.
    EXPECT_EQ(Delegate::unmask("\xC3\xA9 (555"), "\xC3\xA9 (555");
    // The literal is split because a hex escape takes in every hex digit that follows, and "555"
    // would become part of it.
    EXPECT_EQ(Delegate::unmask("\xF0\x9F\x98\x80 (555"), "\xF0\x9F\x98\x80" "555");
}

class MaskingFieldTest : public ::testing::Test {
protected:
    MaskingFieldTest() {
        delegate = std::make_shared<UITextFieldPhoneNumberMaskingDelegate>(rt.runtime, formatter);
        field->setDelegate(delegate);
    }

    // Inserts one character per call without moving the clock, so the delegate judges each digit
    // on its own while the field is not re-masked in between.
    void type(std::string_view digits) {
        for (const char digit : digits) field->insertText(std::string_view(&digit, 1));
    }

    // The delegate keeps references to the runtime and the formatter, so they are declared before
    // it and destroyed after it.
    platform::testing::TestRuntime rt;
    CUtilPhoneNumberFormatter formatter;
    std::shared_ptr<TextField> field = TextField::create();
    std::shared_ptr<UITextFieldPhoneNumberMaskingDelegate> delegate;
};

TEST_F(MaskingFieldTest, TypingMasksTheDigitsAndTellsWhenTheNumberIsComplete) {
    std::vector<bool> validity;
    auto token = delegate->addPropertyObserver(std::string(UITextFieldPhoneNumberMaskingDelegate::isValidKVOName()),
                                               true, [&](const platform::PropertyChange& change) {
                                                   validity.push_back(change.newValue.boolOr(false));
                                               });
    delegate->configureWithTextfield(field, std::nullopt);
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (");

    field->beginEditing();
    for (const char digit : std::string_view("5551")) {
        field->insertText(std::string_view(&digit, 1));
        // Re-masks after every digit, so the next one is typed into text that already has its
        // punctuation.
        rt.advanceBy(kUpdateDelay);
    }
    EXPECT_EQ(field->text(), "+1 (555) 1");
    EXPECT_EQ(field->selectedRange(), (ui::TextRange{10, 0}));  // the caret follows the mask
    EXPECT_EQ(delegate->rawString(), "5551");
    EXPECT_FALSE(delegate->isValid());

    // Typed in one burst, these leave "+1 (555) 1234567" in the field. The "4" then lies on the
    // mask's "-", does not equal it and is kept, so no digit is lost before the re-masking.
    type("234567");
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (555) 123-4567");
    EXPECT_TRUE(delegate->isValid());
    EXPECT_EQ(delegate->normalizedString(), "+15551234567");

    // An eleventh digit is accepted and shown after the mask, but the number stops being valid, as
    // only a length of exactly ten counts.
    type("8");
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (555) 123-45678");
    EXPECT_FALSE(delegate->isValid());

    // Makes front() and back() below valid to call; the exact number of reports is left open.
    ASSERT_GE(validity.size(), 2u);
    EXPECT_FALSE(validity.front());  // the initial report
    EXPECT_EQ(std::count(validity.begin(), validity.end(), true), 1);  // only the tenth digit
    EXPECT_FALSE(validity.back());
}

TEST_F(MaskingFieldTest, DeletingRemasksAndKeepsTheLead) {
    delegate->configureWithTextfield(field, "5551");
    rt.advanceBy(kUpdateDelay);
    ASSERT_EQ(field->text(), "+1 (555) 1");

    // Removing the "1" leaves "+1 (555) ", which unmasks to "555", and the mask then ends right
    // after the last digit.
    field->deleteBackward();
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (555");

    field->setText("+1 (");
    // What is left, "+1 ", still matches the mask throughout, so it yields no digits and the lead
    // comes back with the update.
    field->deleteBackward();  // into the lead
    EXPECT_EQ(delegate->rawString(), "");
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (");
}

TEST_F(MaskingFieldTest, ClearingEmptiesTheNumber) {
    delegate->configureWithTextfield(field, "+15551234567");
    // Checked before the clock moves: the stored form loses its "+1" at once and leaves ten
    // digits.
    EXPECT_TRUE(delegate->isValid());
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (555) 123-4567");

    EXPECT_TRUE(field->clear());
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (");
    EXPECT_FALSE(delegate->isValid());
    EXPECT_EQ(delegate->rawString(), "");
}

TEST_F(MaskingFieldTest, QuickEditsRemaskOnce) {
    delegate->configureWithTextfield(field, std::nullopt);
    rt.advanceBy(kUpdateDelay);
    field->insertText("5");
    rt.advanceBy(50ms);
    field->insertText("5");
    EXPECT_EQ(rt.clock.pendingTimers(), 1u);
    EXPECT_EQ(field->text(), "+1 (55");  // as typed until the re-masking
    // 100 ms after the first edit but only 50 ms after the second: a timer restarted by the second
    // edit would still be pending below.
    rt.advanceBy(50ms);
    EXPECT_EQ(rt.clock.pendingTimers(), 0u);
    EXPECT_EQ(delegate->rawString(), "55");
}

TEST_F(MaskingFieldTest, AcceptsPastedPunctuationAndRefusesLetters) {
    delegate->configureWithTextfield(field, std::nullopt);
    rt.advanceBy(kUpdateDelay);

    int notices = 0;
    auto token = delegate->addPropertyObserver("normalizedString", false, [&](const auto&) { ++notices; });
    // The hyphen is stripped but the letters remain, so the whole edit is refused before any state
    // changes, with not even the leading "555" taken.
    EXPECT_FALSE(field->insertText("555-CODE"));
    EXPECT_EQ(field->text(), "+1 (");
    EXPECT_EQ(delegate->rawString(), "");
    EXPECT_EQ(notices, 0);

    EXPECT_TRUE(field->insertText("(555) 123-4567"));
    EXPECT_EQ(delegate->rawString(), "5551234567");
    EXPECT_TRUE(delegate->isValid());
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (555) 123-4567");
}

TEST_F(MaskingFieldTest, BeginningToEditReadsTheFieldUnlessARemaskingIsPending) {
    field->setText("+1 (212) 555");
    field->beginEditing();
    EXPECT_EQ(delegate->rawString(), "212555");
    field->endEditing();

    delegate->configureWithTextfield(field, "999");
    field->setText("+1 (212) 555");
    field->beginEditing();  // a re-masking is pending: the field's text is not read
    EXPECT_EQ(delegate->rawString(), "999");
    // configureWithTextfield already gave the delegate the field, so the update can write to it
    // although beginEditing returned early.
    rt.advanceBy(kUpdateDelay);
    EXPECT_EQ(field->text(), "+1 (999");
}

}  // namespace
}  // namespace qv
