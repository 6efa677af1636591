#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/KeyValueObserving.h"
#include "platform/Runtime.h"
#include "platform/ui/TextField.h"

namespace qv {

class CUtilPhoneNumberFormatter;

// Turns a text field into an entry field for a North American number shown in the mask
// "+1 (XXX) XXX-XXXX", keeping the bare digits entered, their normalised form and whether they
// make a complete number ("isValid" and "normalizedString" are observable). The owner makes it
// the field's delegate. Main queue only; holds the field being edited and the timer of a pending
// re-masking, which ends with it.
class UITextFieldPhoneNumberMaskingDelegate : public ui::TextFieldDelegate,
                                              public platform::KeyValueObservable {
public:
    // `formatter` normalises the digits; the app passes the shared one.
    UITextFieldPhoneNumberMaskingDelegate(platform::Runtime& runtime, CUtilPhoneNumberFormatter& formatter);

    static std::string_view isValidKVOName() { return "isValid"; }
    static std::string_view patternMask() { return "+1 (XXX) XXX-XXXX"; }

    // Digits without the mask: characters of `shown` that equal the mask at their position are
    // dropped, all others (and everything after the mask's length) kept.
    static std::string unmask(std::string_view shown);
    // The digits laid into the mask, stopping after the last digit; digits beyond it follow.
    static std::string mask(std::string_view digits);

    const std::string& rawString() const { return rawString_; }
    const std::string& normalizedString() const { return normalizedString_; }
    bool isValid() const { return isValid_; }

    // Starts with the digits of `initialText` (the stored number) and masks the field shortly.
    void configureWithTextfield(std::shared_ptr<ui::TextField> field, std::optional<std::string> initialText);

    void textFieldDidBeginEditing(const std::shared_ptr<ui::TextField>& field) override;
    void textFieldDidEndEditing(const std::shared_ptr<ui::TextField>& field) override;
    // Accepts edits of digits (punctuation of a pasted number is stripped); refuses anything else.
    bool textField(const std::shared_ptr<ui::TextField>& field, ui::TextRange range,
                   std::string_view replacement) override;
    bool textFieldShouldClear(const std::shared_ptr<ui::TextField>& field) override;

    platform::Value valueForKey(std::string_view keyPath) const override;

private:
    void setRawString(std::string raw);
    void scheduleUpdate();
    void updateField();

    platform::Runtime& runtime_;
    CUtilPhoneNumberFormatter& formatter_;
    std::string rawString_;
    std::string normalizedString_;
    bool isValid_ = false;
    std::shared_ptr<ui::TextField> field_;
    bool updatePending_ = false;
    platform::TimerHandle updateTimer_;
};

}  // namespace qv
