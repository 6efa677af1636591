#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/TextInputTraits.h"

namespace qv::platform::ui {

class Application;
class View;
class Window;

// The on-screen keyboard. It comes up when a view that takes typed text (a text field, an
// editable text view) becomes the window's first responder and goes when the focus leaves
// every such view; each change posts the application's keyboard notifications. The focused
// view's input accessory view rides on top of the keys, as part of the keyboard's frame. A scroll
// view that dismisses the keyboard interactively lets the finger pull it down: the keyboard and
// its accessory follow the finger below the keyboard's top edge, and on lifting the keyboard
// goes when pulled past half its height, or springs back. Main queue only; owned by the
// application.
class Keyboard {
public:
    // The height of the keys, without an accessory, on a phone and on a pad.
    static constexpr double kPhoneHeight = 336;
    static constexpr double kPadHeight = 398;

    explicit Keyboard(Application& application) : application_(application) {}
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool isShown() const { return shown_; }
    // Where the keyboard is now, in screen coordinates: the accessory and the keys, lowered by
    // an interactive drag; the zero rectangle while it is not shown.
    Rect frame() const;
    // The view it types into, and what that view asked of it.
    std::shared_ptr<View> owner() const { return owner_.lock(); }
    const TextInputTraits& traits() const { return traits_; }
    std::shared_ptr<View> accessoryView() const { return accessory_.lock(); }

    // A key of the keys shown, in screen coordinates.
    struct Key {
        enum class Kind { Character, Shift, Delete, Mode, Space, Return };
        Kind kind = Kind::Character;
        Rect frame;
        std::string title;    // what is drawn on it: "Q", "5", "space", the return key's title
        std::string letters;  // a pad key's letters under its digit ("ABC"), or its symbols
        std::string text;     // what a tap types (character keys and the space bar)
    };
    // The keys the focused input's keyboard type asks for, laid out on the keys' part of the
    // frame (under the accessory): the letters in three rows over the number key, the space bar
    // and the return key (an email address keyboard adds "@" and "." beside the space bar); a
    // number pad's digits in four rows of three wide keys with their letters, the last row 0
    // between a blank (a decimal pad's ".", a phone pad's "+*#" mode key) and delete. None while
    // the keyboard is not shown.
    std::vector<Key> keys() const;
    // Whether the keyboard type gives a number pad's keys rather than letters.
    static bool isPad(KeyboardType type);
    // The title of a return key.
    static std::string returnKeyTitle(ReturnKeyType type);

    // Called by the window when its first responder changed to `responder` (null: none).
    void focusDidChange(Window& window, const std::shared_ptr<View>& responder);
    // Called by the window when its size changed: the keyboard moves to the new bottom edge.
    void windowDidResize(Window& window);

    // An interactive pull: the finger is at `y` (screen coordinates).
    void trackInteractiveDismissal(double y);
    // The finger lifted: the keyboard goes when pulled past half its height, else springs back.
    void endInteractiveDismissal();
    bool isBeingDragged() const { return pulledBy_ > 0; }

private:
    void show(Window& window, const std::shared_ptr<View>& owner);
    void hide();
    double keysHeight() const;
    void placeAccessory();

    Application& application_;
    bool shown_ = false;
    std::weak_ptr<View> owner_;
    std::weak_ptr<View> accessory_;
    TextInputTraits traits_;
    Rect shownFrame_;     // the keyboard at rest
    double pulledBy_ = 0;  // how far a finger has lowered it
};

}  // namespace qv::platform::ui
