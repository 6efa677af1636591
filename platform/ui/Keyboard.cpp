/*
 * Keeps the on-screen keyboard in step with the window's focus and works out its keys on demand. A
 * focus change or a resize leads to showing or hiding, which set the owner, accessory, traits and
 * resting frame together and then tell the application. A finger's pull is stored apart from the
 * resting frame, and the current frame, the accessory's place and the keys are derived from both.
 * Owner and accessory are held weakly, so either may be gone when it is next needed.
 */
#include "platform/ui/Keyboard.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

Rect Keyboard::frame() const {
    if (!isShown()) return {};
    return {shownFrame_.x, shownFrame_.y + pulledBy_, shownFrame_.width, shownFrame_.height};
}

double Keyboard::keysHeight() const {
    return application_.device().idiom == InterfaceIdiom::Pad ? kPadHeight : kPhoneHeight;
}

bool Keyboard::isPad(KeyboardType type) {
    return type == KeyboardType::NumberPad || type == KeyboardType::ASCIICapableNumberPad || type == KeyboardType::PhonePad ||
           type == KeyboardType::DecimalPad;
}

std::string Keyboard::returnKeyTitle(ReturnKeyType type) {
    switch (type) {
        case ReturnKeyType::Default: return "return";
        case ReturnKeyType::Go: return "go";
        case ReturnKeyType::Google:
        case ReturnKeyType::Yahoo:
        case ReturnKeyType::Search: return "search";
        case ReturnKeyType::Join: return "join";
        case ReturnKeyType::Next: return "next";
        case ReturnKeyType::Route: return "route";
        case ReturnKeyType::Send: return "send";
        case ReturnKeyType::Done: return "done";
        case ReturnKeyType::EmergencyCall: return "Emergency Call";
        case ReturnKeyType::Continue: return "continue";
    }
    // Reached only by a value that matches none of the cases; with no default label, compilers can
    // warn about an enumerator left out.
    return "return";
}

std::vector<Keyboard::Key> Keyboard::keys() const {
    std::vector<Key> out;
    if (!isShown()) return out;
    const Rect f = frame();
    auto accessory = accessory_.lock();
    const double accessoryHeight = accessory && !accessory->isHidden() ? accessory->frame().height : 0;
    const Rect area{f.x, f.y + accessoryHeight, f.width, f.height - accessoryHeight};
    auto add = [&](Key::Kind kind, Rect frame, std::string title, std::string text = {}, std::string letters = {}) {
        out.push_back(Key{kind, frame, std::move(title), std::move(letters), std::move(text)});
    };
    const KeyboardType type = traits_.keyboardType;
    if (isPad(type)) {
        // Three wide keys a row, as on a phone's dial pad.
        constexpr double gap = 6, height = 46, top = 6;
        // Three keys and four gaps fill the width: at 390 points a key is (390 - 24) / 3 = 122
        // wide.
        const double width = (area.width - gap * 4) / 3;
        static const char* const letters[] = {"", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};
        auto at = [&](int row, int column) {
            return Rect{area.x + gap + (width + gap) * column, area.y + top + (height + gap) * row, width, height};
        };
        for (int digit = 1; digit <= 9; ++digit) {
            const std::string d(1, static_cast<char>('0' + digit));
            // Digits run row by row from zero-based positions: 5 gives row 4 / 3 = 1, column 4 % 3
            // = 1 and the letters "JKL".
            add(Key::Kind::Character, at((digit - 1) / 3, (digit - 1) % 3), d, d, letters[digit - 1]);
        }
        if (type == KeyboardType::PhonePad) {
            add(Key::Kind::Mode, at(3, 0), "+*#");
        } else if (type == KeyboardType::DecimalPad) {
            add(Key::Kind::Character, at(3, 0), ".", ".");
        }
        add(Key::Kind::Character, at(3, 1), "0", "0", type == KeyboardType::PhonePad ? "+" : "");
        add(Key::Kind::Delete, at(3, 2), "\u232B");
        return out;
    }
    constexpr double gap = 6, rowGap = 12, height = 42;
    // Sized for the longest row, ten keys with eleven gaps counting both edges: at 390 points,
    // (390 - 66) / 10 = 32.4.
    const double unit = (area.width - gap * 11) / 10;  // a letter key's width
    double y = area.y + 8;
    static const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    for (int row = 0; row < 3; ++row) {
        const std::string& line = rows[row];
        // Shorter rows keep the same key width and are centred. At 390 points the nine-letter row
        // is 9 * 32.4 + 8 * 6 = 339.6 wide and starts 25.2 in.
        const double width = static_cast<double>(line.size()) * unit + static_cast<double>(line.size() - 1) * gap;
        double x = area.x + (area.width - width) / 2;
        if (row == 2) {
            // Shift and delete at the ends of the last row.
            const double side = (x - area.x) - gap * 2;
            add(Key::Kind::Shift, {area.x + gap, y, side, height}, "\u21E7");
            add(Key::Kind::Delete, {area.maxX() - gap - side, y, side, height}, "\u232B");
        }
        for (char letter : line) {
            // The capital is drawn but the small letter is typed: "Q" types "q".
            add(Key::Kind::Character, {x, y, unit, height}, std::string(1, letter),
                std::string(1, static_cast<char>(letter - 'A' + 'a')));
            x += unit + gap;
        }
        y += height + rowGap;
    }
    // The bottom row: the number key, the space bar (with "@" and "." after it for an email
    // address) and the return key.
    const double side = unit * 2.5 + gap;
    const bool email = type == KeyboardType::EmailAddress;
    add(Key::Kind::Mode, {area.x + gap, y, side, height}, "123");
    const double spaceX = area.x + gap * 2 + side;
    // The space bar takes what the side keys leave. At 390 points the side keys are 87 wide, so it
    // runs from 99 to 291; for an email address it stops two keys and two gaps earlier, at 214.2.
    const double spaceEnd = area.maxX() - gap * 2 - side - (email ? (unit + gap) * 2 : 0);
    add(Key::Kind::Space, {spaceX, y, spaceEnd - spaceX, height}, "space", " ");
    if (email) {
        add(Key::Kind::Character, {spaceEnd + gap, y, unit, height}, "@", "@");
        add(Key::Kind::Character, {spaceEnd + gap * 2 + unit, y, unit, height}, ".", ".");
    }
    add(Key::Kind::Return, {area.maxX() - gap - side, y, side, height}, returnKeyTitle(traits_.returnKeyType));
    return out;
}

void Keyboard::focusDidChange(Window& window, const std::shared_ptr<View>& responder) {
    if (responder && responder->takesTextInput()) {
        show(window, responder);
    } else if (shown_) {
        // Focus leaving another window's text does not take the keyboard from it.
        auto owner = owner_.lock();
        auto ownerWindow = owner ? owner->window() : nullptr;
        // An owner that has been destroyed or taken out of its window also counts as losing the
        // focus, otherwise the keyboard would stay up with nothing to type into.
        if (!ownerWindow || ownerWindow.get() == &window) hide();
    }
}

// Showing again for the same owner recomputes the resting frame; it also ends a pull in progress
// and tells the application anew.
void Keyboard::windowDidResize(Window& window) {
    if (auto owner = owner_.lock(); owner && owner->window().get() == &window) show(window, owner);
}

// Also runs while the keyboard is already up, when the focus moves between text views. The old
// accessory is removed only if the new owner brings a different one, so a shared accessory stays
// in place.
void Keyboard::show(Window& window, const std::shared_ptr<View>& owner) {
    auto oldAccessory = accessory_.lock();
    auto accessory = owner->inputAccessoryView();
    if (oldAccessory && oldAccessory != accessory) oldAccessory->removeFromSuperview();
    shown_ = true;
    owner_ = owner;
    accessory_ = accessory;
    traits_ = owner->textInputTraits();
    pulledBy_ = 0;
    const Rect screen = window.frame();
    const double accessoryHeight = accessory ? accessory->frame().height : 0;
    const double height = keysHeight() + accessoryHeight;
    // Rests on the window's bottom edge: in a window 800 high at the origin, keys of 336 with an
    // accessory of 44 give a top edge of 420.
    shownFrame_ = {screen.x, screen.maxY() - height, screen.width, height};
    if (accessory) {
        if (accessory->superview().get() != &window) window.addSubview(accessory);
        placeAccessory();
    }
    // Comes last, so that the frame and owner are already the new ones for whoever reacts to the
    // call.
    application_.showKeyboard(shownFrame_);
}

void Keyboard::hide() {
    // The accessory must leave its superview before the weak reference to it is cleared below, or
    // it would stay on screen.
    if (auto accessory = accessory_.lock()) accessory->removeFromSuperview();
    shown_ = false;
    owner_.reset();
    accessory_.reset();
    traits_ = {};
    pulledBy_ = 0;
    application_.hideKeyboard();
}

void Keyboard::placeAccessory() {
    auto accessory = accessory_.lock();
    if (!accessory) return;
    const Rect f = frame();
    accessory->setFrame({f.x, f.y, f.width, accessory->frame().height});
}

// With a resting top of 420 and a height of 380, a finger at 500 lowers the keyboard by 80, one at
// 400 by nothing, and no pull exceeds 380. The application is not told of these moves.
void Keyboard::trackInteractiveDismissal(double y) {
    if (!isShown()) return;
    // Above the keyboard's top edge the finger moves the content, not the keyboard.
    pulledBy_ = std::clamp(y - shownFrame_.y, 0.0, shownFrame_.height);
    placeAccessory();
}

void Keyboard::endInteractiveDismissal() {
    // Exactly half the height still springs back: at 380 high, a pull of 190 returns and 191
    // dismisses.
    if (!isShown() || pulledBy_ == 0) return;
    if (pulledBy_ > shownFrame_.height / 2) {
        // The owner gives up the focus, which takes the keyboard away.
        auto owner = owner_.lock();
        const bool resigned = owner && owner->resignFirstResponder();
        // Giving up the focus normally hides the keyboard through the focus change. Hiding here
        // covers an owner that is gone or refuses, and a keyboard still up afterwards; checking
        // first avoids telling the application twice.
        if (!resigned || isShown()) hide();
        return;
    }
    pulledBy_ = 0;
    placeAccessory();
}

}  // namespace qv::platform::ui
