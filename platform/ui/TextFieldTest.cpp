#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

namespace qv::platform::ui {
namespace {

TEST(TextField, CountsRangesInUtf16Units) {
    const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, é, one emoji (two units), z
    EXPECT_EQ(utf16Length(text), 5u);
    struct Case {
        TextRange range;
        std::string_view replacement;
        std::string_view expected;
    };
    const Case cases[] = {
        {{1, 1}, "e", "ae\xF0\x9F\x98\x80z"},
        {{2, 2}, "", "a\xC3\xA9z"},
        {{3, 1}, "", "a\xC3\xA9z"},  // half an emoji widens to the whole of it
        {{4, 10}, "!", "a\xC3\xA9\xF0\x9F\x98\x80!"},  // clamped to the text
        {{9, 0}, "!", "a\xC3\xA9\xF0\x9F\x98\x80z!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacingCharactersInRange(text, c.range, c.replacement), c.expected)
            << c.range.location << "+" << c.range.length;
    }
}

class RecordingDelegate : public TextFieldDelegate {
public:
    bool textField(const std::shared_ptr<TextField>&, TextRange range, std::string_view replacement) override {
        lastRange = range;
        lastReplacement = std::string(replacement);
        return allowEdits;
    }
    bool textFieldShouldClear(const std::shared_ptr<TextField>&) override { return allowEdits; }
    void textFieldDidBeginEditing(const std::shared_ptr<TextField>&) override { ++begins; }
    void textFieldDidEndEditing(const std::shared_ptr<TextField>&) override { ++ends; }

    bool allowEdits = true;
    TextRange lastRange;
    std::string lastReplacement;
    int begins = 0;
    int ends = 0;
};

TEST(TextField, AsksItsDelegateBeforeEachEdit) {
    auto field = TextField::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    field->setDelegate(delegate);
    field->beginEditing();
    field->beginEditing();
    EXPECT_EQ(delegate->begins, 1);

    EXPECT_TRUE(field->insertText("ab"));
    EXPECT_TRUE(field->insertText("\xF0\x9F\x98\x80"));
    EXPECT_EQ(field->selectedRange(), (TextRange{4, 0}));
    EXPECT_TRUE(field->deleteBackward());  // the whole emoji
    EXPECT_EQ(delegate->lastRange, (TextRange{2, 2}));
    EXPECT_EQ(field->text(), "ab");

    delegate->allowEdits = false;
    EXPECT_FALSE(field->insertText("c"));
    EXPECT_FALSE(field->clear());
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(delegate->lastReplacement, "c");

    delegate->allowEdits = true;
    field->setSelectedRange({0, 1});
    EXPECT_TRUE(field->insertText("x"));
    EXPECT_EQ(field->text(), "xb");
    EXPECT_TRUE(field->clear());
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->deleteBackward());  // nothing before the caret

    field->endEditing();
    EXPECT_EQ(delegate->ends, 1);
}

}  // namespace
}  // namespace qv::platform::ui
