#include "messaging/screens/ChatAssets.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "foundation/BitmapCanvas.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/GraphicsImageRenderer.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ImageView.h"

namespace qv {

namespace {

constexpr double kScale = 2;
using RGBA = ui::RGBA;

enum class Shape { Bubble, Frame, Circle, Outline, Symbol };

// Artwork drawn here rather than shipped: bubbles are filled rounded rectangles (white ones are
// templates, tinted by the cell); picture frames are opaque outside a rounded bubble and clear
// inside, so the background colour hides the picture's corners.
struct Artwork {
    const char* name;
    double width;
    double height;
    Shape shape;
    RGBA color;
    bool isTemplate;
    const char* symbol = nullptr;  // the system symbol a Symbol shape draws, or a Circle's white mark
};

constexpr RGBA kWhite{1, 1, 1, 1};
constexpr RGBA kSendingGrey{0.82, 0.82, 0.84, 1};
constexpr RGBA kGreen{0.184, 0.702, 0.353, 1};
constexpr RGBA kClockGrey{0.35, 0.35, 0.38, 0.9};
constexpr RGBA kAlertRed{0.898, 0.22, 0.231, 1};
constexpr RGBA kButtonGrey{0.55, 0.55, 0.58, 0.95};

constexpr Artwork kArtwork[] = {
    {"ic_chatbubble_left", 40, 34, Shape::Bubble, kWhite, true},
    {"ic_chatbubble_right", 40, 34, Shape::Bubble, kWhite, true},
    {"ic_bubble_capsule_left", 40, 34, Shape::Bubble, kWhite, true},
    {"ic_bubble_capsule_right", 40, 34, Shape::Bubble, kWhite, true},
    {"bubble_sending", 40, 34, Shape::Bubble, kSendingGrey, false},
    {"bubble_sending_capsule", 40, 34, Shape::Bubble, kSendingGrey, false},
    {"bubble_green", 40, 34, Shape::Bubble, kGreen, false},
    {"mask_bubble_left", 60, 60, Shape::Frame, kWhite, true},
    {"mask_bubble_right", 60, 60, Shape::Frame, kWhite, true},
    {"ic_mask_bubble_group_left", 60, 60, Shape::Frame, kWhite, true},
    // Round marks with their sign in white: the timer's clock, a message still sending, a failed
    // one, the scroll-down arrow and the viewer's play mark over a paused animated picture.
    {"ic_clocks_filled_shadow", 50, 50, Shape::Circle, kClockGrey, false, "clock"},
    {"ic_sending_badge", 16, 16, Shape::Circle, kSendingGrey, false, "clock"},
    {"alertThumbnail", 14, 14, Shape::Circle, kAlertRed, false, "exclamationmark"},
    {"ic_scrolldown_button", 36, 36, Shape::Circle, kButtonGrey, false, "chevron.down"},
    {"contacts_grey", 36, 36, Shape::Circle, kSendingGrey, false},
    {"play_gif", 60, 60, Shape::Circle, kButtonGrey, false, "play.fill"},
    // The navigation bar's call button.
    {"ic_callbar", 22, 22, Shape::Symbol, kWhite, true, "phone"},
    // The composer's counter capsule and its outline, and the signature mark.
    {"ic_capsule_r8_32x16", 32, 16, Shape::Bubble, kWhite, true},
    {"ic_bottom_round_r8_32x16", 32, 16, Shape::Outline, kWhite, true},
    {"ic_signature_bold", 24, 16, Shape::Outline, kWhite, true, "pencil"},
    // The composer's picture and sticker buttons.
    {"ic_chooseattachment", 28, 28, Shape::Symbol, kWhite, true, "photo"},
    {"sticker", 28, 28, Shape::Symbol, kButtonGrey, true, "face.smiling"},
};

std::shared_ptr<const platform::Image> draw(const Artwork& art) {
    if (art.shape == Shape::Symbol) {
        // The system symbol's drawing in the artwork's colour, filling its square.
        auto view = std::make_shared<ui::ImageView>(ui::Picture::systemNamed(art.symbol));
        view->setFrame({0, 0, art.width, art.height});
        view->setContentMode(ui::ContentMode::ScaleAspectFit);
        view->setTintColor(ui::Color::make(art.color));
        return std::make_shared<const platform::Image>(GraphicsImageRenderer({art.width, art.height}, kScale).image(*view));
    }
    if (art.symbol && (art.shape == Shape::Circle || art.shape == Shape::Outline)) {
        // The shape with its sign over the middle, drawn as the screens draw views.
        auto base = std::make_shared<ui::View>(ui::Rect{0, 0, art.width, art.height});
        const bool circle = art.shape == Shape::Circle;
        base->layer().cornerRadius = circle ? art.width / 2 : art.height / 2;
        if (circle) {
            base->setBackgroundColor(ui::Color::make(art.color));
        } else {
            base->layer().borderWidth = 1;
            base->layer().borderColor = ui::Color::make(art.color);
        }
        const double side = std::min(art.width, art.height) * (circle ? 0.55 : 0.75);
        auto mark = std::make_shared<ui::ImageView>(ui::Picture::systemNamed(art.symbol));
        mark->setFrame({(art.width - side) / 2, (art.height - side) / 2, side, side});
        mark->setContentMode(ui::ContentMode::ScaleAspectFit);
        mark->setTintColor(circle ? ui::Color::white() : ui::Color::make(art.color));
        base->addSubview(mark);
        return std::make_shared<const platform::Image>(GraphicsImageRenderer({art.width, art.height}, kScale).image(*base));
    }
    auto canvas = BitmapCanvas::make(static_cast<uint32_t>(art.width * kScale), static_cast<uint32_t>(art.height * kScale), false);
    if (!canvas) return nullptr;
    canvas->setTransform(CGAffineTransform::scale(kScale, kScale));
    const CGRect all{0, 0, art.width, art.height};
    switch (art.shape) {
    case Shape::Bubble:
        canvas->fillRoundedRect(all, 16, art.color);
        break;
    case Shape::Frame:
        canvas->fill(art.color.red, art.color.green, art.color.blue, art.color.alpha);
        canvas->clearRoundedRect(all, 16);
        break;
    case Shape::Circle:
        canvas->fillRoundedRect(all, art.width / 2, art.color);
        break;
    case Shape::Outline:
        canvas->strokeRoundedRect(all, art.height / 2, 1, art.color);
        break;
    case Shape::Symbol:
        break;
    }
    return std::make_shared<const platform::Image>(canvas->image(kScale));
}

}  // namespace

void ensureChatResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        ensureFoundationResources();
        auto& assets = ui::Bundle::main().assets();
        for (const auto& art : kArtwork) {
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {art.width, art.height};
            entry.renderingMode = art.isTemplate ? ui::RenderingMode::AlwaysTemplate : ui::RenderingMode::Automatic;
            entry.bitmap = draw(art);
            // Bubbles, frames and capsules stretch to their content with their corners whole.
            const double cap = art.shape == Shape::Outline ? art.height / 2 : 16;
            if (art.shape == Shape::Bubble || art.shape == Shape::Frame || art.shape == Shape::Outline) {
                entry.capInsets = ui::EdgeInsets{std::min(cap, art.height / 2 - 0.5), std::min(cap, art.width / 2 - 0.5),
                                                 std::min(cap, art.height / 2 - 0.5), std::min(cap, art.width / 2 - 0.5)};
            }
            assets.addPicture(art.name, std::move(entry));
        }
        assets.addColor("colorQvrnChatSendingText", {0.56, 0.56, 0.58, 1}, RGBA{0.68, 0.68, 0.7, 1});
    });
}

namespace ChatAssets {

ui::PictureRef picture(const std::string& name) {
    ensureChatResources();
    return UIImage::loadNamed(name);
}

const ui::ColorRef& sendingTextColor() {
    static const ui::ColorRef color = [] {
        ensureChatResources();
        return UIColor::loadNamed("colorQvrnChatSendingText");
    }();
    return color;
}

}  // namespace ChatAssets

}  // namespace qv
