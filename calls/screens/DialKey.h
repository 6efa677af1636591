#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Constraint.h"

namespace qv {

// A round key of a dial pad, as the dialler and the in-call screen's touch-tone pad both draw
// it: the key's digit (or "*", "#") with the letters a phone's dial pad prints under it ("ABC"
// under 2, "+" under 0). Its tag is the key's index: 0-9 the digit, 10 "*", 11 "#", which is also
// the index of its key tone. The key is as high as it is wide and stays round when resized.
// Main queue only.
struct DialKey {
    // The colours of a key: the dialler's dark digits on light grey, or the in-call screen's
    // light digits on a translucent disc over its dark backdrop.
    struct Look {
        platform::ui::ColorRef background;
        platform::ui::ColorRef text;  // the digit and its letters
    };
    static const Look& onLight();
    static const Look& onDark();

    // The key for "0" to "9", "*" or "#", `side` points wide and high.
    static DialKey make(const std::string& key, const std::string& identifier, const Look& look, double side);
    // The letters under a key; empty for 1, "*", "#" and anything else.
    static std::string lettersOf(const std::string& key);
    // The key's index (0-9, "*" 10, "#" 11), or -1 for anything else.
    static int tagOf(const std::string& key);
    // The character a tag stands for; empty for other tags.
    static std::string characterOf(int tag);

    // A new side for the key; it stays round.
    void resize(double side) const;

    std::shared_ptr<platform::ui::Button> button;
    platform::ui::ConstraintRef width;  // its height follows
};

}  // namespace qv
