/*
 * Keeps the bare digits as the one source of truth and derives the shown text, the normalised form
 * and the validity from them. An accepted edit is spliced into the text the field shows, unmasked
 * and stored at once through setRawString, while the field itself is rewritten later by a single
 * timer. Between the two, the field may show text that does not fit the mask yet, and rawString_
 * is the newer state.
 */
#include "foundation/views/UITextFieldPhoneNumberMaskingDelegate.h"

#include <algorithm>

#include "foundation/CUtilPhoneNumberFormatter.h"

namespace qv {

namespace {

// A complete North American number: area code and seven digits.
constexpr std::size_t kCompleteLength = 10;
// Shown before the first digit whatever was entered.
constexpr std::string_view kMaskLead = "+1 (";
// Delay before the field shows the masked text, so that quick edits re-mask once.
constexpr double kUpdateDelaySeconds = 0.1;

// Punctuation a pasted number may carry; stripped from every edit before it is judged.
bool isStripCharacter(char c) {
    return c == '(' || c == ')' || c == '+' || c == '-' || c == '*' || c == '.' || c == '#' || c == '\n' ||
           c == '\r' || c == ' ';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length in bytes of the UTF-8 character that starts with `lead`.
std::size_t utf8Width(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

UITextFieldPhoneNumberMaskingDelegate::UITextFieldPhoneNumberMaskingDelegate(platform::Runtime& runtime,
                                                                             CUtilPhoneNumberFormatter& formatter)
    : runtime_(runtime), formatter_(formatter) {}

// Compares each character with the mask at the same position. In "+1 (555) 12" the lead and ") "
// match and go, the digits lie on X slots and stay, which gives "55512".
std::string UITextFieldPhoneNumberMaskingDelegate::unmask(std::string_view shown) {
    const std::string_view pattern = patternMask();
    std::string out;
    std::size_t position = 0;  // in UTF-16 units, as the mask is laid over the shown text
    std::size_t i = 0;
    while (i < shown.size()) {
        // Limited to the bytes left, so a character cut short at the end of the text does not
        // reach past it.
        const std::size_t width = std::min(utf8Width(static_cast<unsigned char>(shown[i])), shown.size() - i);
        // An X in the pattern marks a slot, so whatever stands there is kept, even a literal X.
        const bool matchesMask = width == 1 && position < pattern.size() && pattern[position] != 'X' &&
                                 shown[i] == pattern[position];
        if (!matchesMask) out.append(shown.substr(i, width));
        // A character of four UTF-8 bytes is a surrogate pair, two units, in UTF-16.
        position += width == 4 ? 2 : 1;
        i += width;
    }
    return out;
}

// Copies mask punctuation only while digits remain, so "555" gives "+1 (555" and "5551" gives "+1
// (555) 1". Deleting the last digit of a group therefore also removes the punctuation after the
// group before it.
std::string UITextFieldPhoneNumberMaskingDelegate::mask(std::string_view digits) {
    const std::string_view pattern = patternMask();
    std::string out(kMaskLead);
    std::size_t next = 0;
    for (std::size_t i = kMaskLead.size(); i < pattern.size() && next < digits.size(); ++i) {
        out.push_back(pattern[i] == 'X' ? digits[next++] : pattern[i]);
    }
    // Empty unless the mask ran out first: of eleven digits, the last one is added here.
    out.append(digits.substr(next));
    return out;
}

// The number and its validity are set before this returns; the field's text follows with the
// timer. No initial text counts as an empty number, which shows just the lead.
void UITextFieldPhoneNumberMaskingDelegate::configureWithTextfield(std::shared_ptr<ui::TextField> field,
                                                                   std::optional<std::string> initialText) {
    setRawString(unmask(initialText.value_or(std::string())));
    field_ = std::move(field);
    scheduleUpdate();
}

void UITextFieldPhoneNumberMaskingDelegate::textFieldDidBeginEditing(const std::shared_ptr<ui::TextField>& field) {
    // While an update is pending, rawString_ is ahead of the field's text, and reading the field
    // would replace the new number with the old one.
    if (updatePending_) return;
    field_ = field;
    if (!field->text().empty()) setRawString(unmask(field->text()));
}

void UITextFieldPhoneNumberMaskingDelegate::textFieldDidEndEditing(const std::shared_ptr<ui::TextField>&) {
    field_.reset();
}

bool UITextFieldPhoneNumberMaskingDelegate::textField(const std::shared_ptr<ui::TextField>& field,
                                                      ui::TextRange range, std::string_view replacement) {
    if (field_ != field) field_ = field;
    std::string stripped;
    for (const char c : replacement) {
        if (!isStripCharacter(c)) stripped.push_back(c);
    }
    // An empty replacement passes, which is how deletions are accepted.
    if (!std::all_of(stripped.begin(), stripped.end(), isDigit)) return false;
    // The field has not applied the edit yet, so its result is worked out here from the current
    // text and the range.
    setRawString(unmask(ui::replacingCharactersInRange(field->text(), range, stripped)));
    scheduleUpdate();
    return true;
}

bool UITextFieldPhoneNumberMaskingDelegate::textFieldShouldClear(const std::shared_ptr<ui::TextField>&) {
    setRawString({});
    scheduleUpdate();
    // The field empties itself on true; the scheduled update then puts the lead back.
    return true;
}

platform::Value UITextFieldPhoneNumberMaskingDelegate::valueForKey(std::string_view keyPath) const {
    if (keyPath == isValidKVOName()) return isValid_;
    if (keyPath == "normalizedString") return normalizedString_;
    return {};
}

// Stores all three values before telling the observers, so one that reads the delegate during a
// notice finds them in agreement.
void UITextFieldPhoneNumberMaskingDelegate::setRawString(std::string raw) {
    const std::string oldNormalized = normalizedString_;
    const bool oldValid = isValid_;
    rawString_ = std::move(raw);
    normalizedString_ = formatter_.normalizeNumber(rawString_);
    isValid_ = ui::utf16Length(rawString_) == kCompleteLength;
    if (!hasPropertyObservers()) return;
    didChange("normalizedString", oldNormalized, normalizedString_);
    didChange(isValidKVOName(), oldValid, isValid_);
}

void UITextFieldPhoneNumberMaskingDelegate::scheduleUpdate() {
    // A pending timer is left running, not restarted: edits at 0 and 50 ms are both shown at 100
    // ms, so steady typing cannot put off the masking.
    if (updatePending_) return;
    updatePending_ = true;
    updateTimer_ = runtime_.clock.schedule(platform::seconds(kUpdateDelaySeconds), [this] { updateField(); });
}

void UITextFieldPhoneNumberMaskingDelegate::updateField() {
    updatePending_ = false;
    // Built from the digits at the time the timer fires, so edits made since it was scheduled are
    // included.
    const std::string masked = mask(rawString_);
    if (field_ && field_->text() != masked) field_->setText(masked);
}

}  // namespace qv
