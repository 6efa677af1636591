#include "account/screens/RegistrationResources.h"

#include <set>
#include <string>
#include <vector>

#include "account/screens/RegistrationStartChooseSignInOrUpViewController.h"
#include "foundation/BitmapCanvas.h"
#include "platform/AtomicFile.h"

namespace qv {

namespace ui = platform::ui;

namespace {

using RGBA = ui::RGBA;

// A phone screen in points; the stills are drawn at a fifth of that and stretched smoothly, which
// suits soft gradients and keeps them small.
constexpr double kWidth = 390;
constexpr double kHeight = 844;
constexpr double kScale = 0.2;
constexpr uint32_t kMovieSeconds = 8;
constexpr std::size_t kMaxMovieSize = 4096;

// A still: a gradient from the bottom colour to the top one with soft light spots over it.
struct Still {
    const char* name;
    RGBA bottom;
    RGBA top;
    RGBA spot;
};

constexpr Still kStills[] = {
    {"registration_bg", {0.02, 0.16, 0.38, 1}, {0.05, 0.42, 0.74, 1}, {0.55, 0.8, 1, 0.16}},
    {"splash_1", {0.0, 0.28, 0.42, 1}, {0.1, 0.62, 0.7, 1}, {0.7, 1, 0.95, 0.22}},
    {"splash_4", {0.16, 0.08, 0.4, 1}, {0.45, 0.3, 0.78, 1}, {0.95, 0.8, 1, 0.22}},
    {"splash_5", {0.36, 0.12, 0.1, 1}, {0.92, 0.52, 0.24, 1}, {1, 0.92, 0.7, 0.22}},
};

std::shared_ptr<const platform::Image> drawStill(const Still& still) {
    auto canvas = BitmapCanvas::make(static_cast<uint32_t>(kWidth * kScale), static_cast<uint32_t>(kHeight * kScale), true);
    if (!canvas) return nullptr;
    canvas->setTransform(CGAffineTransform::scale(kScale, kScale));
    const CGRect all{0, 0, kWidth, kHeight};
    canvas->fillLinearGradient(all, 0, {still.bottom, still.top}, {}, {0, 0}, {0, kHeight});
    // Spots of light at fixed places, so that every run draws the same picture.
    struct Spot {
        double x, y, radius;
    };
    for (const Spot& spot : {Spot{70, 690, 120}, Spot{310, 560, 80}, Spot{120, 300, 60}, Spot{300, 170, 140}}) {
        canvas->fillRoundedRect({spot.x - spot.radius, spot.y - spot.radius, 2 * spot.radius, 2 * spot.radius}, spot.radius,
                                still.spot);
    }
    return std::make_shared<const platform::Image>(canvas->image(kScale));
}

void putUint32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putText(Bytes& out, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) out.push_back(static_cast<uint8_t>(*c));
}

}  // namespace

Bytes placeholderMovie(uint32_t seconds) {
    constexpr uint32_t kTimescale = 1000;  // units a second
    Bytes out;
    // The file type: ISO base media, playable as MP4.
    putUint32(out, 24);
    putText(out, "ftyp");
    putText(out, "isom");
    putUint32(out, 0x200);
    putText(out, "isom");
    putText(out, "mp41");
    // The movie: its header alone, no tracks.
    putUint32(out, 8 + 108);
    putText(out, "moov");
    putUint32(out, 108);
    putText(out, "mvhd");
    putUint32(out, 0);  // version 0, no flags
    putUint32(out, 0);  // created
    putUint32(out, 0);  // modified
    putUint32(out, kTimescale);
    putUint32(out, seconds * kTimescale);
    putUint32(out, 0x00010000);  // rate 1.0
    out.push_back(0x01);         // volume 1.0
    out.push_back(0x00);
    out.insert(out.end(), 10, 0);  // reserved
    for (uint32_t value : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) putUint32(out, value);  // identity
    out.insert(out.end(), 24, 0);  // pre-defined
    putUint32(out, 1);             // the next track's id
    return out;
}

bool installRegistrationResources(ui::Bundle& bundle, const std::filesystem::path& folder) {
    for (const Still& still : kStills) {
        if (bundle.assets().pictureNamed(still.name)) continue;
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {kWidth, kHeight};
        entry.bitmap = drawStill(still);
        bundle.assets().addPicture(still.name, std::move(entry));
    }

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool written = !error;
    const Bytes movie = placeholderMovie(kMovieSeconds);
    std::set<std::string> videos;
    for (const auto& page : RegistrationStartChooseSignInOrUpViewController::kPageTable) videos.insert(page.video);
    for (const std::string& video : videos) {
        const auto file = folder / (video + ".mp4");
        const bool current = platform::AtomicFile::read(file, kMaxMovieSize) == movie;
        if (!current && (error || !platform::AtomicFile::write(file, movie, 0644))) {
            written = false;
            continue;
        }
        bundle.addResource(video, "mp4", file);
    }
    return written;
}

}  // namespace qv
