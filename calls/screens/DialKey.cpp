/*
 * Builds a dial pad key as one button, plus a small label for the letters when the key has them.
 * make() turns the key string into a tag and letters, styles the button, ties its height to its
 * width and returns the button with its width constraint. resize() later works through those two
 * pointers, so both must be set before it is called.
 */
#include "calls/screens/DialKey.h"

#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Label.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The letters sit in small capitals under the digit, which moves up to make room for them.
constexpr double kDigitSize = 30;
constexpr double kLettersSize = 10;
constexpr double kLettersHeight = 13;
constexpr double kLettersBelowCentre = 11;
// Used as a bottom inset, so a vertically centred digit rises by half of it, 8 points.
constexpr double kDigitLift = 16;
}  // namespace

const DialKey::Look& DialKey::onLight() {
    static const Look look{UIColor::qvrnLightGray(), UIColor::qvrnBlack()};
    return look;
}

const DialKey::Look& DialKey::onDark() {
    // White at a fifth lifts the disc off the blurred backdrop whatever the caller's photo is,
    // and white text reads on it.
    static const Look look{ui::Color::make(1, 1, 1, 0.2), ui::Color::white()};
    return look;
}

std::string DialKey::lettersOf(const std::string& key) {
    static const char* const letters[] = {"+", "", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};
    if (key.size() != 1 || key[0] < '0' || key[0] > '9') return {};
    return letters[key[0] - '0'];
}

int DialKey::tagOf(const std::string& key) {
    if (key == "*") return 10;
    if (key == "#") return 11;
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return key[0] - '0';
    return -1;
}

// The inverse of tagOf(): "#" gives 11 and 11 gives "#" back, while the -1 of an unknown key ends
// as an empty string.
std::string DialKey::characterOf(int tag) {
    if (tag >= 0 && tag <= 9) return std::string(1, static_cast<char>('0' + tag));
    if (tag == 10) return "*";
    if (tag == 11) return "#";
    return {};
}

DialKey DialKey::make(const std::string& key, const std::string& identifier, const Look& look, double side) {
    auto button = std::make_shared<ui::Button>();
    button->setTag(tagOf(key));
    button->setTitle(key, ui::ControlStateNormal);
    button->setTitleColor(look.text, ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::system(kDigitSize, ui::FontWeight::Light));
    button->setAccessibilityIdentifier(identifier);
    button->setBackgroundColor(look.background);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The width constraint is kept in the result because resize() changes its constant; the height
    // refers to the width and needs no update.
    DialKey made{button, button->widthAnchor().constraintEqualToConstant(side)};
    ui::LayoutConstraint::activate({made.width, button->heightAnchor().constraintEqualTo(button->widthAnchor())});
    made.resize(side);
    const std::string letters = lettersOf(key);
    // Without letters the digit keeps its centred place, so 1, "*" and "#" leave before the inset
    // and the label are added.
    if (letters.empty()) return made;
    button->setTitleEdgeInsets({0, 0, kDigitLift, 0});
    auto label = std::make_shared<ui::Label>();
    label->setText(letters);
    label->setFont(ui::Font::system(kLettersSize, ui::FontWeight::Semibold));
    label->setTextColor(look.text);
    label->setTextAlignment(ui::TextAlignment::Center);
    // A finger on the letters presses the key.
    label->setUserInteractionEnabled(false);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->addSubview(label);
    ui::LayoutConstraint::activate({
        label->leadingAnchor().constraintEqualTo(button->leadingAnchor()),
        label->trailingAnchor().constraintEqualTo(button->trailingAnchor()),
        label->topAnchor().constraintEqualTo(button->centerYAnchor(), kLettersBelowCentre),
        label->heightAnchor().constraintEqualToConstant(kLettersHeight),
    });
    return made;
}

void DialKey::resize(double side) const {
    width->setConstant(side);
    // The radius is a plain number that does not follow the constraint, so both must change
    // together: side 80 gives radius 40.
    button->layer().cornerRadius = side / 2;
}

}  // namespace qv
