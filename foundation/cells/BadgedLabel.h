#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

// A coloured, rounded word badge ("BLOCKED", the product name) that nibs place beside a name or
// number: one label inset 4 points across and 2 down, in text style 61 (7-point semibold
// white) on the badge's colour. Kinds override the text and the colour. Made with `make`, which
// sets the badge up once the view is shared. Main queue only.
class BadgedLabel : public ui::View {
public:
    static constexpr double hMargin = 4;
    static constexpr double vMargin = 2;
    static constexpr double cornerRadius = 3;

    template <typename Kind = BadgedLabel>
    static std::shared_ptr<Kind> make() {
        auto badge = std::make_shared<Kind>();
        badge->setupBadge();
        return badge;
    }

    BadgedLabel();

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    virtual std::optional<std::string> badgeText() const { return std::nullopt; }
    virtual ui::ColorRef badgeColor() const;
    // Shows the text on the colour, rounds and clips the badge and pins the label inside it.
    virtual void setupBadge();

private:
    std::shared_ptr<ui::Label> label_ = std::make_shared<ui::Label>();
};

// "BLOCKED" on the palette's red.
class BlockedLabel : public BadgedLabel {
public:
    std::optional<std::string> badgeText() const override;
    ui::ColorRef badgeColor() const override;
};

// The product name on the palette's blue.
class VormelianLabel : public BadgedLabel {
public:
    std::optional<std::string> badgeText() const override;
};

}  // namespace qv
