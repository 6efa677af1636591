#include "foundation/views/GraphicsImageRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "foundation/BitmapCanvas.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DimmingView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PlayerLayer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

using platform::ui::RGBA;

constexpr double kPi = 3.14159265358979323846;

// Where a picture of `picture` points goes in `box` for the content mode (both y down).
ui::Rect placePicture(ui::Size picture, const ui::Rect& box, ui::ContentMode mode) {
    if (picture.width <= 0 || picture.height <= 0) return box;
    switch (mode) {
        case ui::ContentMode::ScaleToFill:
        case ui::ContentMode::Redraw:
            return box;
        case ui::ContentMode::ScaleAspectFit:
        case ui::ContentMode::ScaleAspectFill: {
            const double sx = box.width / picture.width;
            const double sy = box.height / picture.height;
            const double s = mode == ui::ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const double w = picture.width * s;
            const double h = picture.height * s;
            return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
        }
        default: {
            // The picture at its own size, held to the side or corner the mode names.
            double x = box.x + (box.width - picture.width) / 2;
            double y = box.y + (box.height - picture.height) / 2;
            switch (mode) {
                case ui::ContentMode::Left: case ui::ContentMode::TopLeft: case ui::ContentMode::BottomLeft: x = box.x; break;
                case ui::ContentMode::Right: case ui::ContentMode::TopRight: case ui::ContentMode::BottomRight:
                    x = box.maxX() - picture.width;
                    break;
                default: break;
            }
            switch (mode) {
                case ui::ContentMode::Top: case ui::ContentMode::TopLeft: case ui::ContentMode::TopRight: y = box.y; break;
                case ui::ContentMode::Bottom: case ui::ContentMode::BottomLeft: case ui::ContentMode::BottomRight:
                    y = box.maxY() - picture.height;
                    break;
                default: break;
            }
            return {x, y, picture.width, picture.height};
        }
    }
}

BitmapCanvas::TextAlignment canvasAlignment(ui::TextAlignment alignment) {
    switch (alignment) {
        case ui::TextAlignment::Center: return BitmapCanvas::TextAlignment::Center;
        case ui::TextAlignment::Right: return BitmapCanvas::TextAlignment::Right;
        default: return BitmapCanvas::TextAlignment::Left;
    }
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isBlank(char32_t code) { return code == U' ' || code == U'\t'; }

// At most the first 8 KiB of a text (cut at a character's start): more than any frame shows,
// so a huge text costs no more to draw than a screenful.
std::string_view measurable(std::string_view text) {
    constexpr std::size_t kMaxBytes = 8192;
    if (text.size() <= kMaxBytes) return text;
    std::size_t end = kMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Lays a measured text out in lines no wider than `width`: broken at line breaks and after the
// last blank that fits (within a word when it alone is too wide), at most `maxLines` lines
// (0: any), the last of them truncated by `mode` when text is left over. The lines' texts.
std::vector<std::string> wrapText(const TextAdvances& text, double width, int maxLines, ui::LineBreakMode mode,
                                  double ellipsisWidth) {
    struct Span {
        std::size_t begin, end;  // code points [begin, end)
    };
    const auto& codes = text.codes;
    const auto& adv = text.advances;
    auto widthOf = [&](std::size_t begin, std::size_t end) {
        double w = 0;
        for (std::size_t i = begin; i < end; ++i) w += adv[i];
        return w;
    };
    const bool wraps = maxLines != 1;
    std::vector<Span> lines;
    bool leftOver = false;
    if (!wraps) {
        // One line: the text up to its first line break, cut below when it is too wide.
        std::size_t end = 0;
        while (end < codes.size() && codes[end] != U'\n') ++end;
        lines.push_back({0, end});
        leftOver = end < codes.size() || widthOf(0, end) > width;
    } else {
        std::size_t start = 0;
        while (true) {
            if (maxLines > 0 && static_cast<int>(lines.size()) == maxLines) {
                leftOver = start < codes.size();
                break;
            }
            std::size_t end = start;
            std::size_t lastBreak = std::string::npos;
            double w = 0;
            while (end < codes.size() && codes[end] != U'\n') {
                if (w + adv[end] > width && end > start && !isBlank(codes[end])) {
                    if (lastBreak != std::string::npos && mode != ui::LineBreakMode::CharWrap) end = lastBreak;
                    break;
                }
                w += adv[end];
                if (isBlank(codes[end])) lastBreak = end + 1;
                ++end;
            }
            // Blanks at a wrapped line's end take no room.
            std::size_t shown = end;
            while (shown > start && isBlank(codes[shown - 1])) --shown;
            lines.push_back({start, shown});
            std::size_t next = end;
            if (next < codes.size() && codes[next] == U'\n') ++next;
            if (next >= codes.size()) break;
            start = next;
        }
    }

    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Span span = lines[i];
        const bool last = i + 1 == lines.size();
        std::string line;
        if (last && leftOver && mode != ui::LineBreakMode::Clip) {
            // What follows is cut: the line keeps what fits beside an ellipsis.
            const std::size_t stop = wraps ? codes.size() : span.end;
            const double room = width - ellipsisWidth;
            if (mode == ui::LineBreakMode::TruncateHead && !wraps) {
                std::size_t begin = stop;
                double w = 0;
                while (begin > span.begin && w + adv[begin - 1] <= room) w += adv[--begin];
                line = "\u2026";
                for (std::size_t k = begin; k < stop; ++k) appendUtf8(line, codes[k]);
            } else if (mode == ui::LineBreakMode::TruncateMiddle && !wraps) {
                std::size_t head = span.begin;
                std::size_t tail = stop;
                double w = 0;
                bool fromHead = true;
                while (head < tail) {
                    const double next = fromHead ? adv[head] : adv[tail - 1];
                    if (w + next > room) break;
                    w += next;
                    if (fromHead) ++head; else --tail;
                    fromHead = !fromHead;
                }
                for (std::size_t k = span.begin; k < head; ++k) appendUtf8(line, codes[k]);
                line += "\u2026";
                for (std::size_t k = tail; k < stop; ++k) appendUtf8(line, codes[k]);
            } else {
                std::size_t end = span.begin;
                double w = 0;
                while (end < stop && codes[end] != U'\n' && w + adv[end] <= room) w += adv[end++];
                while (end > span.begin && isBlank(codes[end - 1])) --end;
                for (std::size_t k = span.begin; k < end; ++k) appendUtf8(line, codes[k]);
                line += "\u2026";
            }
        } else {
            for (std::size_t k = span.begin; k < span.end; ++k) appendUtf8(line, codes[k]);
        }
        out.push_back(std::move(line));
    }
    return out;
}

bool isBold(const ui::Font& font) { return font.isBold(); }

RGBA faded(RGBA color, double opacity) {
    color.alpha *= opacity;
    return color;
}

// y-down geometry of the image's points turned into the canvas's y-up user space, composed with a
// view's transform about its centre.
ui::AffineTransform multiply(const ui::AffineTransform& first, const ui::AffineTransform& then) {
    // The transform that applies `first`, then `then`.
    ui::AffineTransform t;
    t.a = first.a * then.a + first.b * then.c;
    t.b = first.a * then.b + first.b * then.d;
    t.c = first.c * then.a + first.d * then.c;
    t.d = first.c * then.b + first.d * then.d;
    t.tx = first.tx * then.a + first.ty * then.c + then.tx;
    t.ty = first.tx * then.b + first.ty * then.d + then.ty;
    return t;
}


// The system symbols as simple vector drawings on a 20-unit square (y down): lines with round
// ends, rings (whole or an arc between two angles, in degrees clockwise from the right), discs,
// ellipses and filled polygons, drawn in order; a cut shape clears what it covers of the shapes
// before it (a lens in a filled camera). A symbol without a drawing keeps the labelled placeholder.
struct SymbolShape {
    enum class Kind { Line, Ring, Disc, Ellipse, Polygon } kind;
    std::vector<double> v;  // Line: x1 y1 x2 y2 width; Ring: cx cy r width [from to]; Disc: cx cy r;
                            // Ellipse: cx cy rx ry [maxY]; Polygon: x y pairs
    bool cut = false;
};

bool symbolCovers(const SymbolShape& shape, double x, double y) {
    const auto& v = shape.v;
    switch (shape.kind) {
        case SymbolShape::Kind::Line: {
            const double dx = v[2] - v[0], dy = v[3] - v[1];
            const double length2 = dx * dx + dy * dy;
            const double t = length2 > 0 ? std::clamp(((x - v[0]) * dx + (y - v[1]) * dy) / length2, 0.0, 1.0) : 0;
            return std::hypot(x - (v[0] + t * dx), y - (v[1] + t * dy)) <= v[4] / 2;
        }
        case SymbolShape::Kind::Ring: {
            if (std::fabs(std::hypot(x - v[0], y - v[1]) - v[2]) > v[3] / 2) return false;
            if (v.size() < 6) return true;
            double angle = std::atan2(y - v[1], x - v[0]) * 180 / kPi;
            if (angle < 0) angle += 360;
            return v[4] <= v[5] ? angle >= v[4] && angle <= v[5] : angle >= v[4] || angle <= v[5];
        }
        case SymbolShape::Kind::Disc: return std::hypot(x - v[0], y - v[1]) <= v[2];
        case SymbolShape::Kind::Ellipse: {
            if (v.size() > 4 && y > v[4]) return false;
            const double ex = (x - v[0]) / v[2], ey = (y - v[1]) / v[3];
            return ex * ex + ey * ey <= 1;
        }
        case SymbolShape::Kind::Polygon: {
            bool inside = false;
            const std::size_t n = v.size() / 2;
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                const double xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
            }
            return inside;
        }
    }
    return false;
}

// The shape makers both glyph tables are written with, on the 20-unit square.
namespace glyph {

SymbolShape line(double x1, double y1, double x2, double y2, double w = 1.8) { return {SymbolShape::Kind::Line, {x1, y1, x2, y2, w}}; }
SymbolShape ring(double cx, double cy, double r, double w = 1.6) { return {SymbolShape::Kind::Ring, {cx, cy, r, w}}; }
// A part of a ring, from one angle to another in degrees.
SymbolShape arc(double cx, double cy, double r, double w, double from, double to) {
    return {SymbolShape::Kind::Ring, {cx, cy, r, w, from, to}};
}
SymbolShape disc(double cx, double cy, double r) { return {SymbolShape::Kind::Disc, {cx, cy, r}}; }
SymbolShape poly(std::vector<double> points) { return {SymbolShape::Kind::Polygon, std::move(points)}; }
SymbolShape ellipse(double cx, double cy, double rx, double ry) { return {SymbolShape::Kind::Ellipse, {cx, cy, rx, ry}}; }
// An ellipse filled down to `maxY` only.
SymbolShape ellipse(double cx, double cy, double rx, double ry, double maxY) { return {SymbolShape::Kind::Ellipse, {cx, cy, rx, ry, maxY}}; }
// The shape cut out of what is drawn before it.
SymbolShape cut(SymbolShape shape) {
    shape.cut = true;
    return shape;
}
// The closed outline through x y pairs.
std::vector<SymbolShape> outline(const std::vector<double>& points, double w = 1.5) {
    std::vector<SymbolShape> out;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        const std::size_t j = (i + 2) % points.size();
        out.push_back(line(points[i], points[i + 1], points[j], points[j + 1], w));
    }
    return out;
}
std::vector<SymbolShape> join(std::vector<SymbolShape> a, const std::vector<SymbolShape>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The shapes turned clockwise by `degrees` about the square's centre. Ellipses keep their axes,
// so only glyphs without them are turned.
std::vector<SymbolShape> turned(std::vector<SymbolShape> shapes, double degrees) {
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    auto turn = [&](double& x, double& y) {
        const double dx = x - 10, dy = y - 10;
        x = 10 + dx * c - dy * s;
        y = 10 + dx * s + dy * c;
    };
    for (SymbolShape& shape : shapes) {
        auto& v = shape.v;
        switch (shape.kind) {
            case SymbolShape::Kind::Line: turn(v[0], v[1]); turn(v[2], v[3]); break;
            case SymbolShape::Kind::Ring:
                turn(v[0], v[1]);
                for (std::size_t i = 4; i < v.size(); ++i) v[i] = std::fmod(v[i] + degrees + 360, 360);
                break;
            case SymbolShape::Kind::Disc:
            case SymbolShape::Kind::Ellipse: turn(v[0], v[1]); break;
            case SymbolShape::Kind::Polygon:
                for (std::size_t i = 0; i + 1 < v.size(); i += 2) turn(v[i], v[i + 1]);
                break;
        }
    }
    return shapes;
}

}  // namespace glyph

const std::vector<SymbolShape>* symbolDrawing(const std::string& name) {
    using namespace glyph;
    const std::vector<double> star = {10, 1.5, 12.2, 7.1, 18.1, 7.2, 13.5, 10.9, 15.3, 17.8, 10, 13.9, 4.7, 17.8, 6.5, 10.9, 1.9, 7.2, 7.8, 7.1};
    const std::vector<SymbolShape> phone = {arc(15, 5, 10, 3.6, 90, 180), disc(5.2, 5.2, 2.8), disc(14.8, 14.8, 2.8)};
    const std::vector<SymbolShape> bell = {disc(10, 8.5, 5.5), poly({4.5, 8.5, 15.5, 8.5, 16.5, 14, 3.5, 14}), line(3, 14, 17, 14, 1.8),
                                           disc(10, 16.5, 1.8)};
    const std::vector<SymbolShape> trash = join({line(3, 5, 17, 5), line(8, 3, 12, 3, 1.6), line(5.2, 6, 6.2, 18, 1.6), line(6.2, 18, 13.8, 18, 1.6),
                                                 line(13.8, 18, 14.8, 6, 1.6), line(8.5, 8.5, 8.5, 15.5, 1.2), line(11.5, 8.5, 11.5, 15.5, 1.2)},
                                                {});
    const SymbolShape slash = line(3, 3, 17, 17, 1.8);
    const std::vector<SymbolShape> exclamation = {line(10, 5.5, 10, 11, 2.2), disc(10, 14.3, 1.3)};
    const std::vector<double> cameraBody = {2, 6.5, 6.5, 6.5, 8, 4, 12, 4, 13.5, 6.5, 18, 6.5, 18, 16.5, 2, 16.5};
    const std::vector<SymbolShape> camera = join(outline(cameraBody), {ring(10, 11.3, 3.2, 1.5)});
    const std::vector<SymbolShape> cameraFill = {poly(cameraBody), cut(disc(10, 11.3, 3.6)), disc(10, 11.3, 2.2)};
    const std::vector<double> videoBody = {1.5, 5.5, 13, 5.5, 13, 14.5, 1.5, 14.5};
    const std::vector<double> videoLens = {13.5, 10, 18.5, 6, 18.5, 14};
    static const std::map<std::string, std::vector<SymbolShape>, std::less<>> drawings = {
        {"camera", camera},
        {"camera.fill", cameraFill},
        {"camera.on.rectangle",
         join(outline({1.5, 3, 18.5, 3, 18.5, 17, 1.5, 17}, 1.4), {poly({5, 8, 8, 8, 9, 6.5, 11, 6.5, 12, 8, 15, 8, 15, 14, 5, 14}),
                                                                  cut(disc(10, 11, 2)), disc(10, 11, 1.1)})},
        {"video", join(outline(videoBody), {poly(videoLens)})},
        {"video.fill", {poly(videoBody), poly(videoLens)}},
        {"paperclip",
         {line(7, 6, 7, 14.5, 1.5), arc(10.5, 14.5, 3.5, 1.5, 0, 180), line(14, 14.5, 14, 5, 1.5), arc(11.75, 5, 2.25, 1.5, 180, 360),
          line(9.5, 5, 9.5, 13.5, 1.5)}},
        {"chevron.left", {line(13, 4, 7, 10, 2), line(7, 10, 13, 16, 2)}},
        {"chevron.down", {line(4, 7, 10, 13, 2), line(10, 13, 16, 7, 2)}},
        {"clock", {ring(10, 10, 8.5), line(10, 10, 10, 5, 1.6), line(10, 10, 13.5, 12, 1.6)}},
        {"checklist",
         {line(2, 5, 3.8, 6.8, 1.4), line(3.8, 6.8, 7, 3, 1.4), line(2, 14, 3.8, 15.8, 1.4), line(3.8, 15.8, 7, 12, 1.4),
          line(9.5, 5, 18, 5, 1.6), line(9.5, 14, 18, 14, 1.6)}},
        {"link", {ring(6.5, 13.5, 3.8), ring(13.5, 6.5, 3.8), line(8.5, 11.5, 11.5, 8.5, 1.6)}},
        {"ear.badge.checkmark",
         {arc(8.5, 8, 5.5, 1.7, 180, 45), line(12.4, 11.9, 8.5, 17, 1.7), line(12.5, 15, 14.5, 17, 1.6), line(14.5, 17, 18.5, 12, 1.6)}},
        {"phone", phone},
        {"phone.fill", phone},
        {"message", {ellipse(10, 9, 8.5, 6.5), poly({4, 12, 2.5, 18, 9.5, 14.5})}},
        {"message.fill", {ellipse(10, 9, 8.5, 6.5), poly({4, 12, 2.5, 18, 9.5, 14.5})}},
        {"pencil", {line(4.5, 15.5, 15, 5, 3.6), poly({2.5, 17.5, 3.1, 14, 6, 16.9})}},
        {"info.circle", {ring(10, 10, 8.5), disc(10, 6, 1.3), line(10, 9, 10, 14.5, 2)}},
        {"info.circle.fill", {ring(10, 10, 8.5), disc(10, 6, 1.3), line(10, 9, 10, 14.5, 2)}},
        {"xmark", {line(5, 5, 15, 15, 2), line(15, 5, 5, 15, 2)}},
        {"xmark.circle.fill", {ring(10, 10, 8.5), line(6.5, 6.5, 13.5, 13.5, 2), line(13.5, 6.5, 6.5, 13.5, 2)}},
        {"plus", {line(10, 3, 10, 17, 2.2), line(3, 10, 17, 10, 2.2)}},
        {"minus", {line(3, 10, 17, 10, 2.2)}},
        {"minus.circle.fill", {disc(10, 10, 9), cut(line(5.5, 10, 14.5, 10, 2.4))}},
        {"plus.circle.fill", {disc(10, 10, 9), cut(line(5.5, 10, 14.5, 10, 2.4)), cut(line(10, 5.5, 10, 14.5, 2.4))}},
        {"checkmark", {line(4, 10.5, 8, 14.5, 2.2), line(8, 14.5, 16, 5, 2.2)}},
        {"checkmark.circle.fill", {ring(10, 10, 8.5), line(6, 10.5, 9, 13.5, 2), line(9, 13.5, 14, 7, 2)}},
        {"trash", trash},
        {"trash.slash", join(trash, {slash})},
        {"star", outline(star)},
        {"star.fill", {poly(star)}},
        {"heart.fill", {disc(6.5, 7.5, 3.9), disc(13.5, 7.5, 3.9), poly({2.8, 9, 17.2, 9, 10, 17.5})}},
        {"person.fill", {disc(10, 6, 4), ellipse(10, 18.5, 7.5, 6.5, 18.5)}},
        {"person.crop.circle", {ring(10, 10, 8.8), disc(10, 8, 3.2), ellipse(10, 17, 5.5, 4, 16.5)}},
        {"gearshape.fill",
         {ring(10, 10, 5, 4.5), line(10, 1.5, 10, 18.5, 2.6), line(1.5, 10, 18.5, 10, 2.6), line(4, 4, 16, 16, 2.6), line(16, 4, 4, 16, 2.6),
          disc(10, 10, 5.5)}},
        {"mic.slash.fill", {line(10, 4, 10, 10, 5), arc(10, 10, 6, 1.5, 0, 180), line(10, 16, 10, 18.5, 1.5), slash}},
        {"speaker.wave.2.fill", {poly({2, 7.5, 5, 7.5, 9, 4, 9, 16, 5, 12.5, 2, 12.5}), arc(9, 10, 4, 1.5, 315, 45), arc(9, 10, 7.5, 1.5, 315, 45)}},
        {"bell.fill", bell},
        {"bell.slash.fill", join(bell, {slash})},
        {"lock.fill", {poly({4, 9, 16, 9, 16, 18, 4, 18}), arc(10, 9, 4, 1.8, 180, 360)}},
        {"arrow.clockwise", {arc(10, 10.5, 6.5, 1.8, 300, 250), poly({10, 1, 14.5, 4, 10, 7})}},
        {"square.and.arrow.up",
         {line(5, 8, 5, 18, 1.6), line(5, 18, 15, 18, 1.6), line(15, 18, 15, 8, 1.6), line(10, 2, 10, 12, 1.6), line(7, 5, 10, 2, 1.6),
          line(13, 5, 10, 2, 1.6)}},
        {"photo", join(outline({2, 4, 18, 4, 18, 16, 2, 16}), {poly({4, 14.5, 8, 9, 11, 12.5, 13, 10.5, 16, 14.5}), disc(14, 7.5, 1.5)})},
        {"doc.on.doc", join(outline({7, 2, 17, 2, 17, 14, 7, 14}), {line(3, 6, 3, 18, 1.5), line(3, 18, 13, 18, 1.5)})},
        {"exclamationmark.circle.fill", join({ring(10, 10, 8.5)}, exclamation)},
        {"exclamationmark", {line(10, 3, 10, 12.5, 3), disc(10, 16.5, 1.8)}},
        {"exclamationmark.triangle.fill", join(outline({10, 2, 18.5, 17.5, 1.5, 17.5}, 1.6), {line(10, 7.5, 10, 12, 2), disc(10, 15, 1.2)})},
        {"wifi.slash", {arc(10, 16, 4, 1.8, 225, 315), arc(10, 16, 8, 1.8, 225, 315), arc(10, 16, 12, 1.8, 225, 315), slash}},
        {"chevron.right", {line(7, 4, 13, 10, 2), line(13, 10, 7, 16, 2)}},
        {"tag", join(outline({3, 3, 10, 3, 17, 10, 10, 17, 3, 10}, 1.6), {disc(6.5, 6.5, 1.3)})},
        {"recordingtape", {ring(5.5, 10, 3.5), ring(14.5, 10, 3.5), line(5.5, 13.5, 14.5, 13.5, 1.6)}},
        // Two speech bubbles, the front one (lower left) parted from the back one by a gap.
        {"bubble.left.and.bubble.right.fill",
         {ellipse(12.5, 7, 6.5, 5), poly({15, 10, 18.5, 13.5, 12, 11.5}), cut(ellipse(7.5, 12.5, 7.7, 6.2)),
          cut(poly({2.5, 14.5, 0.8, 19.8, 9, 16})), ellipse(7.5, 12.5, 6.5, 5), poly({4, 15.5, 2.2, 18.8, 8.5, 16.5})}},
        {"face.smiling", {ring(10, 10, 8.5), disc(7, 7.8, 1.4), disc(13, 7.8, 1.4), arc(10, 10, 4.8, 1.7, 25, 155)}},
        {"play.fill", {poly({5, 3, 17, 10, 5, 17})}},
        {"pause.fill", {poly({4.5, 3, 8.5, 3, 8.5, 17, 4.5, 17}), poly({11.5, 3, 15.5, 3, 15.5, 17, 11.5, 17})}},
    };
    const auto found = drawings.find(name);
    return found == drawings.end() ? nullptr : &found->second;
}

// The app's own pictures that ship without pixels here, as simple glyphs on the same 20-unit
// square: many are the look of a system symbol (named by it), the others drawn for themselves.
// A row of marks is drawn on a field wider than it is high; `width` receives the field's width in
// units (20 for the square). A name without a glyph keeps the labelled placeholder.
const std::vector<SymbolShape>* assetDrawing(const std::string& name, double* width = nullptr) {
    using namespace glyph;
    auto symbol = [](const char* symbolName) { return *symbolDrawing(symbolName); };
    // Two people, the one in front parted from the one behind by a gap, in a ring.
    const std::vector<SymbolShape> group = {ring(10, 10, 9.2, 1.2),
                                            disc(12.8, 6.8, 2.6),
                                            ellipse(12.8, 15.5, 4.6, 4.8, 15.5),
                                            cut(disc(7.8, 8.6, 3.6)),
                                            cut(ellipse(7.8, 17.5, 6.6, 6.2, 20)),
                                            disc(7.8, 8.6, 2.8),
                                            ellipse(7.8, 17.5, 5.6, 5.4, 17.2)};
    // Headphones: the band over the top and the two ear cups.
    const std::vector<SymbolShape> headphones = {arc(10, 11, 7, 1.8, 180, 360), line(3, 11, 3, 13, 1.8), line(17, 11, 17, 13, 1.8),
                                                 poly({2, 11.5, 5.5, 11.5, 5.5, 18, 2, 18}), poly({14.5, 11.5, 18, 11.5, 18, 18, 14.5, 18})};
    // Wireless headphones: the Bluetooth rune between the cups.
    const std::vector<SymbolShape> wirelessHeadphones =
        join(headphones, {line(8.3, 7.6, 11.7, 10.6, 1.1), line(11.7, 10.6, 10, 12.2, 1.1), line(10, 12.2, 10, 5.8, 1.1),
                          line(10, 5.8, 11.7, 7.4, 1.1), line(11.7, 7.4, 8.3, 10.4, 1.1)});
    // Earbuds: each a round bud with its stem, long for the plain ones, short with a tip for the
    // pro ones.
    const std::vector<SymbolShape> earbuds = {disc(6, 6, 3.2), line(7.6, 7, 7.6, 17, 2.2), disc(14, 6, 3.2), line(12.4, 7, 12.4, 17, 2.2)};
    const std::vector<SymbolShape> proEarbuds = {ellipse(6, 8, 3.6, 3.2), line(7.8, 9, 7.8, 14.5, 2.2), disc(3, 9, 1.4),
                                                 ellipse(14, 8, 3.6, 3.2), line(12.2, 9, 12.2, 14.5, 2.2), disc(17, 9, 1.4)};
    // A microphone on its stand.
    const std::vector<SymbolShape> microphone = {line(10, 4, 10, 10, 5), arc(10, 10, 6, 1.5, 0, 180), line(10, 16, 10, 18.5, 1.5)};
    // The keypad: three rows of three keys over the last.
    const std::vector<SymbolShape> keypad = {disc(5, 3.5, 1.7),  disc(10, 3.5, 1.7),  disc(15, 3.5, 1.7),  disc(5, 8, 1.7),
                                             disc(10, 8, 1.7),   disc(15, 8, 1.7),    disc(5, 12.5, 1.7),  disc(10, 12.5, 1.7),
                                             disc(15, 12.5, 1.7), disc(10, 17, 1.7)};
    // Where the call's sound goes, of several places: rings over a triangle.
    const std::vector<SymbolShape> audioRoute = {arc(10, 10, 8, 1.6, 150, 30), arc(10, 10, 4.5, 1.6, 150, 30), poly({10, 10, 15, 18, 5, 18})};
    // The speaker switched on: cut out of a disc.
    std::vector<SymbolShape> speakerOn = {disc(10, 10, 9.5)};
    for (SymbolShape shape : symbol("speaker.wave.2.fill")) speakerOn.push_back(cut(shape));
    // A hung-up handset: lying on its back, its two ends down.
    const std::vector<SymbolShape> hungUp = {arc(10, 16, 8, 3.4, 205, 335), disc(3.3, 12.8, 2.7), disc(16.7, 12.8, 2.7)};
    // The app's own icon: the handset in a rounded square.
    const std::vector<SymbolShape> appIcon = join(outline({2, 2, 18, 2, 18, 18, 2, 18}, 1.5), {arc(14, 6, 8, 2.8, 90, 180), disc(6.3, 6.3, 2.1),
                                                                                          disc(13.7, 13.7, 2.1)});
    const std::vector<double> lockBody = {4, 9, 16, 9, 16, 18, 4, 18};
    const std::vector<SymbolShape> personPlus = {disc(8, 6, 3.5), ellipse(8, 18, 6.5, 6, 17.5), line(16, 4, 16, 10, 1.8),
                                                 line(13, 7, 19, 7, 1.8)};
    // A flame with the hollow of its inner tongue.
    const std::vector<SymbolShape> flame = {poly({10, 1.5, 14, 6.5, 16, 11, 15.5, 14.5, 13, 17.5, 10, 18.5, 7, 17.5, 4.5, 14.5, 4, 11, 6, 7.5,
                                                  7.5, 10, 8.5, 6}),
                                            cut(poly({10, 10, 12.3, 13.5, 12, 16, 10, 17, 8, 16, 7.7, 13.5}))};
    // A globe: its rim, the equator, the central meridian and the two curved ones.
    const std::vector<SymbolShape> globe = {ring(10, 10, 8.5, 1.5), line(1.5, 10, 18.5, 10, 1.3), line(10, 1.5, 10, 18.5, 1.3),
                                            arc(15.78, 10, 10.28, 1.3, 124, 236), arc(4.22, 10, 10.28, 1.3, 304, 56)};
    // A coin marked with a C.
    const std::vector<SymbolShape> coin = {ring(10, 10, 8.5, 1.6), arc(10, 10, 4.3, 1.9, 45, 315)};
    // The paid plan: a plus in a ring.
    const std::vector<SymbolShape> plusRing = {ring(10, 10, 8.5, 1.6), line(10, 5.5, 10, 14.5, 2.4), line(5.5, 10, 14.5, 10, 2.4)};
    // An advert: a framed "AD"; crossed through when ads are gone.
    const std::vector<SymbolShape> advert = join(outline({1.5, 4.5, 18.5, 4.5, 18.5, 15.5, 1.5, 15.5}, 1.4),
                                                 {line(4.5, 13, 6.8, 7, 1.5), line(6.8, 7, 9.1, 13, 1.5), line(5.4, 11, 8.2, 11, 1.3),
                                                  line(11.5, 7, 11.5, 13, 1.5), line(11.5, 7, 13, 7, 1.5), line(11.5, 13, 13, 13, 1.5),
                                                  arc(13, 10, 3, 1.5, 270, 90)});
    // A circle struck through.
    const std::vector<SymbolShape> blocked = {ring(10, 10, 8, 1.8), line(4.5, 15.5, 15.5, 4.5, 1.8)};
    // A new number: the handset with a plus beside it.
    const std::vector<SymbolShape> phonePlus = join(symbol("phone.fill"), {line(15.5, 1.5, 15.5, 8.5, 1.8), line(12, 5, 19, 5, 1.8)});
    // Closing the account: a person with a cross beside them.
    const std::vector<SymbolShape> personCross = {disc(8, 6, 3.5), ellipse(8, 18, 6.5, 6, 17.5), line(13.5, 4.5, 18.5, 9.5, 1.8),
                                                  line(18.5, 4.5, 13.5, 9.5, 1.8)};
    // A hidden thing: an eye (two lids and the pupil) struck through.
    const std::vector<SymbolShape> eyeHidden = {arc(10, 16, 10, 1.6, 217, 323), arc(10, 4, 10, 1.6, 37, 143), disc(10, 10, 2.8),
                                                line(4, 3.5, 16, 16.5, 1.8)};
    // A face seen by the camera: the corners of the frame, the eyes, the nose and the smile.
    const std::vector<SymbolShape> faceId = {line(2, 7, 2, 2, 1.5),    line(2, 2, 7, 2, 1.5),    line(13, 2, 18, 2, 1.5),
                                             line(18, 2, 18, 7, 1.5),  line(18, 13, 18, 18, 1.5), line(18, 18, 13, 18, 1.5),
                                             line(7, 18, 2, 18, 1.5),  line(2, 18, 2, 13, 1.5),  line(7, 7, 7, 9, 1.6),
                                             line(13, 7, 13, 9, 1.6),  line(10, 7, 10, 11.5, 1.4), line(10, 11.5, 9, 11.5, 1.4),
                                             arc(10, 10, 4.5, 1.5, 35, 145)};
    // A fingerprint: ridges as arcs about one centre, the innermost one running down.
    const std::vector<SymbolShape> fingerprint = {arc(10, 11, 8, 1.3, 200, 340),  arc(10, 11, 6, 1.3, 165, 15), arc(10, 11, 4, 1.3, 150, 60),
                                                  arc(10, 11, 2, 1.3, 180, 360), line(12, 11, 12, 17.5, 1.3), line(8, 11, 8, 15, 1.3),
                                                  line(14, 13, 13.5, 17, 1.3)};
    // The "HD" letters in a rounded frame.
    const std::vector<SymbolShape> hd = join(outline({1.5, 4.5, 18.5, 4.5, 18.5, 15.5, 1.5, 15.5}, 1.4),
                                             {line(4.5, 7.5, 4.5, 12.5, 1.6), line(8.5, 7.5, 8.5, 12.5, 1.6), line(4.5, 10, 8.5, 10, 1.5),
                                              line(11.5, 7.5, 11.5, 12.5, 1.6), line(11.5, 7.5, 13.3, 7.5, 1.6), line(11.5, 12.5, 13.3, 12.5, 1.6),
                                              arc(13.3, 10, 2.5, 1.6, 270, 90)});
    // An address book: its cover, spine and tabs, a person on it.
    const std::vector<SymbolShape> contactBook = join(outline({4.5, 2, 17, 2, 17, 18, 4.5, 18}, 1.5),
                                                      {line(2.5, 6, 4.5, 6, 1.4), line(2.5, 10, 4.5, 10, 1.4), line(2.5, 14, 4.5, 14, 1.4),
                                                       disc(11, 8, 2.3), ellipse(11, 14.8, 3.8, 3, 14.5)});
    // A sticker still loading: a square with its corner peeled.
    const std::vector<SymbolShape> peeled = join(outline({3, 3, 17, 3, 17, 11, 11, 17, 3, 17}, 1.5),
                                                 {line(11, 17, 11, 11, 1.3), line(11, 11, 17, 11, 1.3)});
    // The sticker provider's mark: a framed T.
    const std::vector<SymbolShape> tenor = join(outline({2, 5, 18, 5, 18, 15, 2, 15}, 1.4), {line(6.5, 8, 13.5, 8, 1.8), line(10, 8, 10, 12.5, 1.8)});
    // The handset in a ring.
    const std::vector<SymbolShape> phoneInCircle = {ring(10, 10, 8.8, 1.4), arc(13, 7, 6.5, 2.6, 90, 180), disc(6.8, 6.6, 1.9),
                                                    disc(13.4, 13.2, 1.9)};
    static const std::map<std::string, std::vector<SymbolShape>, std::less<>> drawings = {
        // Groups and the chats with them.
        {"ic_groupchat2", group},
        {"avatarGroupChat", group},
        {"groupChatIndicatorNew", symbol("bubble.left.and.bubble.right.fill")},
        // Where the sound goes: the phone's own earpiece, wired and wireless headphones.
        {"ic_bar_internalspeaker",
         join(outline({6, 1.5, 14, 1.5, 14, 18.5, 6, 18.5}, 1.5), {line(8.5, 4.2, 11.5, 4.2, 1.4), disc(10, 15.6, 1)})},
        {"ic_bar_headset", headphones},
        {"ic_bar_btheadset", wirelessHeadphones},
        {"ic_bar_play", symbol("play.fill")},
        {"ic_bar_pause", symbol("pause.fill")},
        {"ic_bar_speaker", symbol("speaker.wave.2.fill")},
        // Locks: closed with its keyhole, open with the shackle lifted, and filled.
        {"ic_locked_30x30", join(outline(lockBody), {arc(10, 9, 4, 1.8, 180, 360), disc(10, 13.5, 1.3)})},
        {"ic_unlocked_30x30",
         join(outline(lockBody), {arc(14.5, 5.5, 3.5, 1.8, 180, 360), line(11, 5.5, 11, 9, 1.8), line(18, 5.5, 18, 7, 1.8), disc(10, 13.5, 1.3)})},
        {"ic_lock_filled_30x30", symbol("lock.fill")},
        // The onboarding pager's close button: a cross in a ring.
        {"ic_onboarding_close_button", {ring(10, 10, 7.5, 1.4), line(7, 7, 13, 13, 1.6), line(13, 7, 7, 13, 1.6)}},
        // Marks that look as the system's symbols do.
        {"ic_star_fill_30x30", symbol("star.fill")},
        {"ic_star_empty_30x30", symbol("star")},
        {"ic_trash_30x30", symbol("trash")},
        {"ic_trash_32x32", symbol("trash")},
        {"ic_trash_circle", symbol("trash")},
        {"ic_call_30x30", symbol("phone.fill")},
        {"ic_message_30x30", symbol("message.fill")},
        {"ic_info_30x30", symbol("info.circle")},
        {"ic_rightchevron", symbol("chevron.right")},
        {"ic_nowifi", symbol("wifi.slash")},
        {"ic_tag", symbol("tag")},
        {"ic_db_error", symbol("exclamationmark.triangle.fill")},
        {"ic_person_plus_30x30", personPlus},
        {"ic_add_user_30x30", personPlus},
        {"contacts", symbol("person.crop.circle")},
        {"contacts_grey", symbol("person.crop.circle")},
        {"incoming_unknown", symbol("person.crop.circle")},
        {"blank_contact_83x83", symbol("person.crop.circle")},
        {"blank_private_contact_83x83", symbol("person.crop.circle")},
        {"contacts_unselected", symbol("person.crop.circle")},
        {"ic_contacts", symbol("person.crop.circle")},
        {"ic_call_accept", symbol("phone.fill")},
        {"ic_call_forwarding_to_phone_30x30", symbol("phone.fill")},
        {"callForwarding_settings", symbol("phone.fill")},
        {"ipad_calls", symbol("phone.fill")},
        {"qvrnCallIndicatorSmall", symbol("phone.fill")},
        {"vormelian_badge", symbol("phone.fill")},
        {"qvrnContactIndicatorBig", symbol("phone.fill")},
        {"ipad_messages", symbol("message.fill")},
        {"texting_settings", symbol("message.fill")},
        {"ipad_settings", symbol("gearshape.fill")},
        {"ic_gear_alerted", symbol("gearshape.fill")},
        {"passcode_settings", symbol("lock.fill")},
        {"sound_settings", symbol("speaker.wave.2.fill")},
        {"history_settings", symbol("clock")},
        {"ic_info_rect_bubble", symbol("info.circle")},
        {"ic_circle_checkbox_filled_32x32", symbol("checkmark.circle.fill")},
        {"ic_markall_as_heard", symbol("checkmark")},
        {"ic_play_12x12", symbol("play.fill")},
        // Voicemail: the tape's two reels.
        {"voicemail", symbol("recordingtape")},
        {"voicemail_icon", symbol("recordingtape")},
        {"ic_voicemail_40x32", symbol("recordingtape")},
        {"ic_voicemailmodal", symbol("recordingtape")},
        {"ic_call_forwarding_to_voicemail_30x30", symbol("recordingtape")},
        {"ic_new_voicemail", {disc(10, 10, 6)}},
        {"ic_record_12x12", {disc(10, 10, 7)}},
        {"ic_stop_12x12", {poly({4, 4, 16, 4, 16, 16, 4, 16})}},
        {"ic_circle_empty_32x32", {ring(10, 10, 8.5)}},
        {"ic_new_field", {ring(10, 10, 8.5), line(10, 6, 10, 14, 1.8), line(6, 10, 14, 10, 1.8)}},
        // Blocked: a ring crossed through.
        {"ic_blocked_small", blocked},
        {"ic_blocked_big", blocked},
        // The call screens' buttons.
        // Ending a call: the handset turned down, its two ends to the ground.
        {"ic_call_end", turned(symbol("phone.fill"), 135)},
        {"postCallRedial", symbol("phone.fill")},
        {"postCallMessage", symbol("message.fill")},
        {"postCallAdd", personPlus},
        {"postCallInvite", symbol("square.and.arrow.up")},
        {"postCallContactInfo", symbol("info.circle")},
        {"postCallBlock", blocked},
        {"postCallUnblock", symbol("checkmark.circle.fill")},
        // The in-call screen: the panel's buttons, the routes the sound can take, the ring
        // circles and the swipe's glow, the remote commands' marks.
        {"mute_off", microphone},
        {"mute_on", symbol("mic.slash.fill")},
        {"keypad", keypad},
        {"hold", symbol("pause.fill")},
        {"unhold", symbol("play.fill")},
        {"speaker", symbol("speaker.wave.2.fill")},
        {"speaker_on", speakerOn},
        {"headsetCall", headphones},
        {"headsetBtCall", wirelessHeadphones},
        {"airpodsCall", earbuds},
        {"airpodsProCall", proEarbuds},
        {"route", audioRoute},
        {"circle128x128", {disc(10, 10, 10)}},
        {"ic_highlight_circle", {ring(10, 10, 8, 2.5)}},
        {"ic_call_hud_accept", symbol("phone.fill")},
        {"ic_call_hud_drop", hungUp},
        // The rating's stars, empty and chosen.
        {"rating_star", symbol("star")},
        {"rating_star_selected", symbol("star.fill")},
        {"share_app_icon", appIcon},
        {"numberBlocked", {ring(10, 10, 8, 1.8), line(4.5, 15.5, 15.5, 4.5, 1.8)}},
        {"blockList_settings", {ring(10, 10, 8, 1.8), line(4.5, 15.5, 15.5, 4.5, 1.8)}},
        {"ic_magnify_64x64", {ring(8.5, 8.5, 5.5, 1.8), line(12.5, 12.5, 17.5, 17.5, 2.4)}},
        {"ic_sadface", {ring(10, 10, 8.5), disc(7, 7.8, 1.4), disc(13, 7.8, 1.4), arc(10, 17.5, 5, 1.7, 215, 325)}},
        {"ic_contact_shield_32x32", outline({10, 2, 17, 4.5, 16, 12, 10, 18, 4, 12, 3, 4.5}, 1.6)},
        // A note: its head and its stem with the flag.
        {"ic_melody_note", {disc(7, 15, 3), line(9.6, 15, 9.6, 3.5, 1.6), line(9.6, 3.5, 15.5, 2.5, 1.8)}},
        {"change_ringtone", {disc(7, 15, 3), line(9.6, 15, 9.6, 3.5, 1.6), line(9.6, 3.5, 15.5, 2.5, 1.8)}},
        {"change_texttone", {disc(7, 15, 3), line(9.6, 15, 9.6, 3.5, 1.6), line(9.6, 3.5, 15.5, 2.5, 1.8)}},
        {"ic_greeting_microphone", microphone},
        {"ic_recordgreeting", microphone},
        // Calls in and out: an arrow down to the left, and up to the right.
        {"incoming_call", {line(15, 5, 5.5, 14.5, 1.8), line(5, 15, 5, 8.5, 1.8), line(5, 15, 11.5, 15, 1.8)}},
        {"outgoing_call", {line(5, 15, 14.5, 5.5, 1.8), line(15, 5, 8.5, 5, 1.8), line(15, 5, 15, 11.5, 1.8)}},
        // The settings' own rows and their plans.
        {"aboutVormelian_settings", symbol("info.circle")},
        {"ic_settings_about", symbol("info.circle")},
        {"ic_settings_get_new_phone", phonePlus},
        {"ic_settings_credits", coin},
        {"ic_settings_qvrn_plus", plusRing},
        {"ic_settings_no_ads", join(advert, {line(2, 2, 18, 18, 1.8)})},
        {"ic_settings_intl_unlim", globe},
        {"ic_settings_call_forward", symbol("phone.fill")},
        {"ic_settings_voicemail", symbol("recordingtape")},
        {"ic_settings_invite_friends", personPlus},
        {"ic_settings_sound", symbol("speaker.wave.2.fill")},
        {"ic_settings_texting", symbol("message.fill")},
        {"ic_settings_history", symbol("clock")},
        {"ic_settings_passcode", symbol("lock.fill")},
        {"ic_settings_block_list", {ring(10, 10, 8, 1.8), line(4.5, 15.5, 15.5, 4.5, 1.8)}},
        {"ic_settings_restore_subs", symbol("arrow.clockwise")},
        {"ic_settings_close_account", personCross},
        {"credits_settings", coin},
        {"ic_credits_on", coin},
        {"qvrnplus_settings", plusRing},
        {"ic_qvrnplus_on", plusRing},
        {"interunlim_settings", globe},
        {"ic_intunlim_on", globe},
        {"noads_settings", join(advert, {line(2, 2, 18, 18, 1.8)})},
        {"ic_noads_on", join(advert, {line(2, 2, 18, 18, 1.8)})},
        {"ic_ads_25x25", advert},
        {"restoreSubs_settings", symbol("arrow.clockwise")},
        {"getnewphone_settings", phonePlus},
        {"invitefriends_settings", personPlus},
        {"closeaccount_settings", personCross},
        {"ic_eye_hide", eyeHidden},
        // Burning a number.
        {"ic_settings_burn", flame},
        {"ic_burnnumbermodal", flame},
        {"regularBurnIcon.png", flame},
        // Unlocking by face and by finger.
        {"ic_faceid_40x40", faceId},
        {"ic_touchid_40x40", fingerprint},
        // Calls and messages: the call screen's mark, empty lists, the number's row.
        {"callkiticon", symbol("phone.fill")},
        {"calls_empty", symbol("phone.fill")},
        {"phone_in_circle", phoneInCircle},
        {"messages_empty", symbol("message.fill")},
        {"bubble_blue", symbol("message.fill")},
        {"bubble_grey", symbol("message.fill")},
        {"ic_contact_book", contactBook},
        {"ic_hd", hd},
        {"ic_stickerloading_placeholder", peeled},
        {"ic_tenorlogo", tenor},
        {"ipad_keypad", keypad},
    };
    // Ratings as a row of five stars, filled up to the rating and empty after it, a half star
    // filled on its left.
    auto stars = [&](double rating) {
        const std::vector<double> shape = symbol("star.fill").front().v;
        std::vector<SymbolShape> out;
        for (int i = 0; i < 5; ++i) {
            std::vector<double> points = shape;
            for (std::size_t k = 0; k < points.size(); k += 2) points[k] += 20 * i;
            const double filled = std::clamp(rating - i, 0.0, 1.0);
            if (filled > 0) {
                out.push_back(poly(points));
                if (filled < 1) out.push_back(cut(poly({20.0 * i + 10, 0, 20.0 * i + 20, 0, 20.0 * i + 20, 20, 20.0 * i + 10, 20})));
            }
            const auto edge = outline(points, 1.4);
            out.insert(out.end(), edge.begin(), edge.end());
        }
        return out;
    };
    static const std::map<std::string, std::vector<SymbolShape>, std::less<>> rows = {
        {"stars35", stars(3.5)},
        {"stars4", stars(4)},
        {"stars45", stars(4.5)},
        {"stars5", stars(5)},
    };
    if (const auto found = drawings.find(name); found != drawings.end()) {
        if (width) *width = 20;
        return &found->second;
    }
    if (const auto found = rows.find(name); found != rows.end()) {
        if (width) *width = 100;
        return &found->second;
    }
    return nullptr;
}

// The ink an app glyph that is not a template draws in: white for the pictures whose artwork is
// white by nature (the handsets on the coloured call buttons and the icons of the in-call panel,
// which lie on coloured or dark grounds), a quiet grey for the others.
RGBA assetInk(const std::string& name) {
    static const std::set<std::string, std::less<>> whiteArt = {
        // The call buttons: accept, decline and end.
        "ic_call_accept", "ic_call_end",
        // The in-call panel: mute, keypad, hold and the audio route's pictures.
        "mute_off", "mute_on", "keypad", "hold", "unhold", "speaker", "speaker_on", "headsetCall", "headsetBtCall", "airpodsCall",
        "airpodsProCall", "route",
        // The onboarding pager's close button, on the pager's gradient.
        "ic_onboarding_close_button",
    };
    return whiteArt.contains(name) ? RGBA{1, 1, 1, 1} : RGBA{0.45, 0.45, 0.48, 1};
}

// The app's background pictures without pixels: a soft gradient over all the place the picture
// fills (its colours from the bottom up), with soft light ovals over it (centre and radii as
// parts of the place's width and height). A picture of ovals alone lies over a gradient of
// its screen's own.
struct Backdrop {
    std::vector<RGBA> colors;
    std::vector<std::array<double, 4>> ovals;
    RGBA light;
};

const Backdrop* backdropDrawing(const std::string& name) {
    static const std::map<std::string, Backdrop, std::less<>> backdrops = {
        {"registration_bg",
         {{{0.02, 0.16, 0.38, 1}, {0.05, 0.42, 0.74, 1}},
          {{0.18, 0.82, 0.3, 0.14}, {0.8, 0.66, 0.2, 0.1}, {0.3, 0.36, 0.15, 0.07}, {0.78, 0.2, 0.36, 0.17}},
          {0.55, 0.8, 1, 0.16}}},
        {"onboarding_background_ovals",
         {{}, {{0.1, 0.85, 0.55, 0.22}, {0.95, 0.12, 0.5, 0.2}, {0.75, 0.7, 0.3, 0.14}}, {1, 1, 1, 0.1}}},
        // Behind a call: a plain dark gradient, near black at the bottom.
        {"incall_background", {{{0.02, 0.03, 0.05, 1}, {0.16, 0.19, 0.26, 1}}, {}, {}}},
    };
    const auto found = backdrops.find(name);
    return found == backdrops.end() ? nullptr : &found->second;
}

// What a blur shows in a still picture: the platform's translucent material as a tinted fill, a
// light or dark grey that lets what lies behind show through, the thinner materials more so.
// Vibrancy draws nothing of its own.
std::optional<RGBA> materialTint(const ui::View& view, bool dark) {
    const auto* effectView = dynamic_cast<const ui::VisualEffectView*>(&view);
    if (!effectView || !effectView->effect() || effectView->effect()->kind != ui::VisualEffect::Kind::Blur) return std::nullopt;
    double alpha = 0.85;
    switch (effectView->effect()->style) {
        case ui::BlurStyle::SystemUltraThinMaterial: alpha = 0.6; break;
        case ui::BlurStyle::SystemThinMaterial: alpha = 0.75; break;
        case ui::BlurStyle::Regular:
        case ui::BlurStyle::SystemMaterial: alpha = 0.85; break;
        case ui::BlurStyle::SystemThickMaterial: alpha = 0.92; break;
        case ui::BlurStyle::SystemChromeMaterial: alpha = 0.9; break;
    }
    return dark ? RGBA{0.14, 0.14, 0.15, alpha} : RGBA{0.93, 0.93, 0.94, alpha};
}

class Painter {
public:
    Painter(BitmapCanvas& canvas, double heightInPoints) : canvas_(canvas), height_(heightInPoints) {}

    // `box`: the view's frame in the image's points from its top left (y down).
    void draw(const ui::View& view, ui::Rect box, double opacity) {
        if (view.isHidden()) return;
        opacity *= view.alpha() * view.layer().opacity;
        if (opacity <= 0.001) return;
        const bool dark = view.traitCollection().isDark();
        const ui::Layer& layer = view.layer();
        const double radius = layer.cornerRadius;
        canvas_.saveState();
        if (!view.transform().isIdentity()) applyTransform(view.transform(), {box.midX(), box.midY()});

        // A shadow falls outside the view; a view that clips its contents clips its shadow away.
        if (layer.shadowOpacity > 0 && !layer.masksToBounds && layer.shadowColor) {
            if (const auto cover = coverAlpha(view, dark)) {
                // The offset is in the view's own points: a positive height casts the shadow downwards.
                const ui::Rect cast{box.x + layer.shadowOffset.width, box.y + layer.shadowOffset.height, box.width, box.height};
                RGBA shadow = layer.shadowColor->resolved(dark);
                shadow.alpha *= layer.shadowOpacity * opacity * *cover;
                canvas_.drawShadow(user(cast), radius, layer.shadowRadius, shadow);
            }
        }
        // Scroll views clip what scrolls out of them, as the platform's do unless told otherwise.
        if (layer.masksToBounds || dynamic_cast<const ui::ScrollView*>(&view)) clipToCorners(box, layer);
        if (layer.mask) clipToMask(*layer.mask, box);
        if (const auto& background = view.backgroundColor()) {
            if (layer.maskedCorners == ui::Layer::AllCorners) {
                canvas_.fillRoundedRect(user(box), radius, faded(background->resolved(dark), opacity));
            } else {
                canvas_.saveState();
                clipToCorners(box, layer);
                canvas_.fillRoundedRect(user(box), 0, faded(background->resolved(dark), opacity));
                canvas_.restoreState();
            }
        }
        if (layer.contents && layer.contents->bitmap() && !layer.contents->bitmap()->isEmpty()) {
            canvas_.drawImage(*layer.contents->bitmap(), user(box), true, opacity);
        }
        // What the view draws of itself (an image view's picture, a label's text) is its layer's
        // contents, so the layers added to it lie above.
        drawContent(view, box, dark, opacity);
        const ui::Point scroll = view.bounds().origin();
        const ui::Point contentOrigin{box.x - scroll.x, box.y - scroll.y};
        for (const auto& sublayer : layer.sublayers()) drawLayer(*sublayer, contentOrigin, dark, opacity);

        // A disabled button shows its title and picture dimmed.
        const auto* button = dynamic_cast<const ui::Button*>(&view);
        const bool dimmed = button && !button->isEnabled();
        for (const auto& subview : view.subviews()) {
            const bool part = dimmed && (subview == button->titleLabel() || subview == button->imageView());
            draw(*subview, placeOf(view, *subview, box, contentOrigin), part ? opacity * 0.35 : opacity);
        }
        if (layer.borderWidth > 0 && layer.borderColor) {
            canvas_.strokeRoundedRect(user(box), radius, layer.borderWidth, faded(layer.borderColor->resolved(dark), opacity));
        }
        if (auto table = dynamic_cast<const ui::TableView*>(&view)) drawSectionIndex(*table, box, dark, opacity);
        if (auto cell = dynamic_cast<const ui::TableViewCell*>(&view)) drawAccessory(*cell, box, dark, opacity);
        if (auto window = dynamic_cast<const ui::Window*>(&view)) {
            drawKeyboard(*window, box, dark, opacity);
            drawStatusBar(view, box, opacity);
        }
        canvas_.restoreState();
    }

private:
    // How opaque the view's own cover is, for the shadow it casts: its background colour or its
    // material, or else that of a subview spread over all of it (a blur behind a toast's
    // content). None when nothing covers the view.
    static std::optional<double> coverAlpha(const ui::View& view, bool dark) {
        if (const auto& background = view.backgroundColor()) return background->resolved(dark).alpha;
        if (const auto tint = materialTint(view, dark)) return tint->alpha;
        const ui::Rect bounds = view.bounds();
        for (const auto& subview : view.subviews()) {
            if (subview->isHidden() || subview->frame() != bounds) continue;
            if (const auto& background = subview->backgroundColor()) return background->resolved(dark).alpha;
            if (const auto tint = materialTint(*subview, dark)) return tint->alpha;
        }
        return std::nullopt;
    }

    // The on-screen keyboard while text in this window has the focus: a panel over the bottom
    // of the window, under its accessory view, covering what lies there, and the keys the
    // focused input's keyboard type lays out (`Keyboard::keys`): white rounded character keys,
    // grey shift, delete and mode keys, the return key with its title (in the tint for an action
    // other than a plain return); a number pad's keys with their digit over their letters.
    void drawKeyboard(const ui::Window& window, const ui::Rect& box, bool dark, double opacity) {
        const ui::Keyboard& keyboard = ui::Application::shared().keyboard();
        const auto owner = keyboard.owner();
        if (!keyboard.isShown() || !owner || owner->window().get() != &window) return;
        const ui::Rect frame = keyboard.frame();
        const auto accessory = keyboard.accessoryView();
        const double accessoryHeight = accessory && !accessory->isHidden() ? accessory->frame().height : 0;
        const double dx = box.x - window.frame().x, dy = box.y - window.frame().y;
        const ui::Rect panel{frame.x + dx, frame.y + dy + accessoryHeight, frame.width, frame.height - accessoryHeight};
        if (panel.width <= 0 || panel.height <= 0) return;
        canvas_.fillRoundedRect(user(panel), 0, faded(dark ? RGBA{0.17, 0.17, 0.18, 1} : RGBA{0.82, 0.83, 0.86, 1}, opacity));
        const RGBA key = faded(dark ? RGBA{0.42, 0.42, 0.44, 1} : RGBA{1, 1, 1, 1}, opacity);
        const RGBA special = faded(dark ? RGBA{0.27, 0.27, 0.29, 1} : RGBA{0.67, 0.69, 0.73, 1}, opacity);
        const RGBA keyShadow = faded(dark ? RGBA{0, 0, 0, 0.6} : RGBA{0.53, 0.54, 0.56, 1}, opacity);
        const RGBA ink = faded(dark ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1}, opacity);
        const ui::Font letters = ui::Font::system(22);
        const ui::Font words = ui::Font::system(16);
        const ui::TextAlignment centre = ui::TextAlignment::Center;
        const bool action = keyboard.traits().returnKeyType != ui::ReturnKeyType::Default;
        const bool pad = ui::Keyboard::isPad(keyboard.traits().keyboardType);
        for (const ui::Keyboard::Key& k : keyboard.keys()) {
            using Kind = ui::Keyboard::Key::Kind;
            const ui::Rect r{k.frame.x + dx, k.frame.y + dy, k.frame.width, k.frame.height};
            if (pad && k.kind != Kind::Character) {
                // A pad's delete and mode keys are their glyphs on the panel.
                drawText(k.title, words, r, 1, ui::LineBreakMode::Clip, centre, ink);
                continue;
            }
            const bool returnAction = k.kind == Kind::Return && action;
            const RGBA fill = k.kind == Kind::Character || k.kind == Kind::Space ? key
                              : returnAction                                   ? faded(RGBA{0.0, 0.48, 1.0, 1}, opacity)
                                                                               : special;
            canvas_.fillRoundedRect(user({r.x, r.y + 1, r.width, r.height}), 5, keyShadow);
            canvas_.fillRoundedRect(user(r), 5, fill);
            if (pad) {
                // The digit over its letters.
                const double digitHeight = k.letters.empty() ? r.height : r.height * 0.62;
                drawText(k.title, ui::Font::system(25), {r.x, r.y, r.width, digitHeight}, 1, ui::LineBreakMode::Clip, centre, ink);
                if (!k.letters.empty()) {
                    drawText(k.letters, ui::Font::system(10, ui::FontWeight::Semibold), {r.x, r.y + r.height * 0.56, r.width, r.height * 0.38},
                             1, ui::LineBreakMode::Clip, centre, ink);
                }
                continue;
            }
            const ui::Font& font = k.kind == Kind::Character ? letters : words;
            drawText(k.title, font, r, 1, ui::LineBreakMode::Clip, centre, returnAction ? faded(RGBA{1, 1, 1, 1}, opacity) : ink);
        }
    }

    // The status bar over the top of a window's safe area: the time on the left, the signal and
    // the battery on the right, light over a dark screen and dark over a light one.
    void drawStatusBar(const ui::View& window, const ui::Rect& box, double opacity) {
        const double height = window.safeAreaInsets().top;
        if (height < 16) return;
        const bool darkUnder = canvas_.meanLuminance(user({box.x, box.y, box.width, height})) < 0.5;
        const RGBA ink = faded(darkUnder ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1}, opacity);
        const double mid = box.y + height * 0.55;
        drawText("9:41", ui::Font::system(16, ui::FontWeight::Semibold), {box.x + 24, mid - 11, 70, 22}, 1, ui::LineBreakMode::Clip,
                 ui::TextAlignment::Center, ink);
        // Four signal bars rising to the right, then the battery with its cap.
        const double right = box.maxX() - 24;
        for (int i = 0; i < 4; ++i) {
            const double barHeight = 4 + 2.5 * i;
            canvas_.fillRoundedRect(user({right - 64 + 5 * i, mid + 5.5 - barHeight, 3, barHeight}), 1, ink);
        }
        const ui::Rect battery{right - 27, mid - 6, 24, 12};
        canvas_.strokeRoundedRect(user(battery), 3.5, 1, faded({ink.red, ink.green, ink.blue, 0.4}, opacity));
        canvas_.fillRoundedRect(user({battery.x + 2, battery.y + 2, battery.width - 4, battery.height - 4}), 2, ink);
        canvas_.fillRoundedRect(user({battery.maxX() + 1, mid - 2, 1.5, 4}), 0.7, faded({ink.red, ink.green, ink.blue, 0.4}, opacity));
    }

    // A rectangle of the image's points (y down) in the canvas's user space (y up).
    ui::Rect user(const ui::Rect& r) const { return {r.x, height_ - r.maxY(), r.width, r.height}; }
    ui::Point userPoint(ui::Point p) const { return {p.x, height_ - p.y}; }

    void applyTransform(const ui::AffineTransform& t, ui::Point centre) {
        // The view's transform works y down about its centre; user space is y up.
        const ui::Point c = userPoint(centre);
        ui::AffineTransform flipped = t;
        flipped.b = -t.b;
        flipped.c = -t.c;
        flipped.tx = t.tx;
        flipped.ty = -t.ty;
        const ui::AffineTransform about =
            multiply(multiply(ui::AffineTransform::translation(-c.x, -c.y), flipped), ui::AffineTransform::translation(c.x, c.y));
        canvas_.setTransform(multiply(about, canvas_.transform()));
    }

    // Where a subview goes: its frame, except for a button's own title and picture, which the
    // button places in its content rect by its insets.
    ui::Rect placeOf(const ui::View& parent, const ui::View& child, const ui::Rect& parentBox, ui::Point contentOrigin) {
        const ui::Rect frame = child.frame();
        const ui::Rect placed{contentOrigin.x + frame.x, contentOrigin.y + frame.y, frame.width, frame.height};
        if (frame.width > 0 || frame.height > 0) return placed;
        if (auto button = dynamic_cast<const ui::Button*>(&parent)) return standardButtonPlace(*button, child, parentBox).value_or(placed);
        return placed;
    }

    // The height a label's text takes wrapped at `width`, by its line count.
    double textHeight(const ui::Label& label, double width) const {
        const auto text = label.text();
        if (!text || text->empty()) return 0;
        const auto measured = canvas_.measureText(measurable(*text), label.font().family, isBold(label.font()), label.font().pointSize);
        if (!measured) return 0;
        const auto lines = wrapText(*measured, width, label.numberOfLines(), label.lineBreakMode(), 0);
        return std::ceil(measured->lineHeight() * static_cast<double>(std::max<std::size_t>(1, lines.size())));
    }

    // The width a label's text takes on one line, at most `limit`.
    double textWidth(const ui::Label& label, double limit) const {
        const auto text = label.text();
        if (!text) return 0;
        const auto measured = canvas_.measureText(measurable(*text), label.font().family, isBold(label.font()), label.font().pointSize);
        if (!measured) return 0;
        double width = 0;
        for (double advance : measured->advances) width += advance;
        return std::min(std::ceil(width) + 2, limit);
    }

    std::optional<ui::Rect> standardButtonPlace(const ui::Button& button, const ui::View& child, const ui::Rect& box) {
        const ui::EdgeInsets in = button.contentEdgeInsets();
        const ui::Rect content{box.x + in.left, box.y + in.top, std::max(0.0, box.width - in.left - in.right),
                               std::max(0.0, box.height - in.top - in.bottom)};
        const ui::PictureRef picture = button.currentImage();
        const bool hasTitle = button.currentTitle() && !button.currentTitle()->empty();
        double side = 0;
        if (picture) side = std::min({content.height, content.width, picture->size().height > 0 ? picture->size().height : content.height});
        const bool tab = button.superview() && (button.superview()->accessibilityIdentifier() == "tabbar" ||
                                                dynamic_cast<const ui::TabBar*>(button.superview().get()));
        if (tab && picture && hasTitle) {
            if (&child == button.imageView().get()) return ui::Rect{content.midX() - 13, content.y + 4, 26, 26};
            if (&child == button.titleLabel().get()) {
                const double width = textWidth(*button.titleLabel(), content.width);
                return ui::Rect{content.midX() - width / 2, content.y + 30, width, std::max(0.0, content.height - 30)};
            }
        }
        const ui::EdgeInsets imageIn = button.imageEdgeInsets();
        const ui::EdgeInsets titleIn = button.titleEdgeInsets();
        if ((imageIn != ui::EdgeInsets{} || titleIn != ui::EdgeInsets{}) && (&child == button.imageView().get() || &child == button.titleLabel().get())) {
            // Image and title side by side, centred together in the content rect; each then
            // moved by its own insets (half their difference on each axis, as insetting a rect
            // that its content is centred in moves it), which is how a picture is put above its
            // title.
            const double titleWidth = hasTitle ? textWidth(*button.titleLabel(), content.width) : 0;
            const double titleHeight = hasTitle ? textHeight(*button.titleLabel(), std::max(titleWidth, 1.0)) : 0;
            const double left = content.midX() - (side + titleWidth) / 2;
            if (&child == button.imageView().get()) {
                if (!picture) return std::nullopt;
                return ui::Rect{left + (imageIn.left - imageIn.right) / 2, content.midY() - side / 2 + (imageIn.top - imageIn.bottom) / 2,
                                side, side};
            }
            return ui::Rect{left + side + (titleIn.left - titleIn.right) / 2,
                            content.midY() - titleHeight / 2 + (titleIn.top - titleIn.bottom) / 2, titleWidth, titleHeight};
        }
        // The picture, then the title 6 points on, centred together in the content rect as a
        // button's content is unless aligned.
        const double gap = picture && hasTitle ? 6 : 0;
        const double titleWidth = hasTitle ? textWidth(*button.titleLabel(), std::max(0.0, content.width - side - gap)) : 0;
        const double left = content.x + std::max(0.0, (content.width - side - gap - titleWidth) / 2);
        if (&child == button.imageView().get()) {
            if (!picture) return std::nullopt;
            return ui::Rect{left, content.y + (content.height - side) / 2, side, side};
        }
        if (&child == button.titleLabel().get()) return ui::Rect{left + side + gap, content.y, titleWidth, content.height};
        return std::nullopt;
    }

    void drawContent(const ui::View& view, const ui::Rect& box, bool dark, double opacity) {
        // Bars without a colour of their own show the platform's light bar with its hairline.
        const bool navigationBar = dynamic_cast<const ui::NavigationBar*>(&view) != nullptr;
        const bool tabBar = view.accessibilityIdentifier() == "tabbar" || dynamic_cast<const ui::TabBar*>(&view);
        const RGBA hairline = dark ? RGBA{0.25, 0.25, 0.25, 1} : RGBA{0.78, 0.78, 0.8, 1};
        if ((navigationBar || tabBar) && !view.backgroundColor()) {
            const RGBA bar = dark ? RGBA{0.07, 0.07, 0.07, 0.94} : RGBA{0.97, 0.97, 0.97, 0.94};
            canvas_.fillRoundedRect(user(box), 0, faded(bar, opacity));
            const double y = navigationBar ? box.maxY() - 0.5 : box.y;
            canvas_.fillRoundedRect(user({box.x, y, box.width, 0.5}), 0, faded(hairline, opacity));
        }
        if (auto toolbar = dynamic_cast<const ui::Toolbar*>(&view); toolbar && !view.backgroundColor()) {
            // What the bar draws of itself (nothing, for a bar that paints no background), with
            // the hairline on top of a painted bar. Drawing reads the bar and changes nothing.
            const ui::GraphicsContext drawn = const_cast<ui::Toolbar*>(toolbar)->draw();
            for (const auto& fill : drawn.fills) {
                if (!fill.color) continue;
                canvas_.fillRoundedRect(user({box.x + fill.rect.x, box.y + fill.rect.y, fill.rect.width, fill.rect.height}), 0,
                                        faded(fill.color->resolved(dark), opacity));
            }
            if (!drawn.fills.empty()) canvas_.fillRoundedRect(user({box.x, box.y, box.width, 0.5}), 0, faded(hairline, opacity));
        }
        if (const auto material = materialTint(view, dark)) {
            canvas_.fillRoundedRect(user(box), view.layer().cornerRadius, faded(*material, opacity));
        }
        if (auto image = dynamic_cast<const ui::ImageView*>(&view)) {
            drawPicture(image->image(), image->contentMode(), image->tintColor(), box, dark, opacity);
        } else if (auto label = dynamic_cast<const ui::Label*>(&view)) {
            const auto text = label->text();
            if (!text || text->empty()) return;
            const ui::ColorRef& color = label->textColor() ? label->textColor() : ui::Color::label();
            RGBA rgba = color->resolved(dark);
            if (!label->isEnabled()) rgba.alpha *= 0.45;
            if (label->attributedText()) {
                const RunsLayout layout{label->numberOfLines(), label->lineBreakMode(), label->textAlignment(), false};
                drawRuns(*label->attributedText(), label->font(), box, dark, faded(rgba, opacity), layout);
                return;
            }
            drawText(*text, label->font(), box, label->numberOfLines(), label->lineBreakMode(), label->textAlignment(),
                     faded(rgba, opacity));
        } else if (auto field = dynamic_cast<const ui::TextField*>(&view)) {
            const bool placeholder = field->text().empty();
            const std::string& text = placeholder ? field->placeholder() : field->text();
            if (text.empty()) return;
            const RGBA color = placeholder ? RGBA{0.24, 0.24, 0.26, 0.3} : field->textColor()->resolved(dark);
            drawText(text, field->font(), {box.x + 4, box.y, std::max(0.0, box.width - 8), box.height}, 1,
                     ui::LineBreakMode::TruncateTail, ui::TextAlignment::Left, faded(color, opacity));
        } else if (auto textView = dynamic_cast<const ui::TextView*>(&view)) {
            if (textView->text().empty()) return;
            // Inside the view's own container inset and line padding, in its text colour.
            const ui::EdgeInsets inset = textView->textContainerInset();
            const double pad = textView->lineFragmentPadding();
            // Its runs in their own fonts and colours, links underlined as their attributes say.
            const auto& color = textView->textColor() ? textView->textColor() : ui::Color::label();
            const RunsLayout layout{0, ui::LineBreakMode::Clip, ui::TextAlignment::Left, true};
            drawRuns(textView->attributedText(), textView->font(),
                     {box.x + inset.left + pad, box.y + inset.top, std::max(0.0, box.width - inset.left - inset.right - 2 * pad),
                      std::max(0.0, box.height - inset.top - inset.bottom)},
                     dark, faded(color->resolved(dark), opacity), layout);
        } else if (auto button = dynamic_cast<const ui::Button*>(&view)) {
            if (auto background = button->backgroundImage(button->state())) {
                drawPicture(background, ui::ContentMode::ScaleToFill, button->tintColor(), box, dark, opacity);
            }
        } else if (dynamic_cast<const ui::AlertCardView*>(&view)) {
            // The card (the dimming under it is a view of its own), and hairlines above the
            // alert's buttons (and between two side by side), which lie beside the card in the
            // alert view.
            const ui::Rect card = box;
            canvas_.fillRoundedRect(user(card), 14, faded(dark ? RGBA{0.17, 0.17, 0.18, 1} : RGBA{0.96, 0.96, 0.97, 1}, opacity));
            const auto alert = view.superview();
            if (!alert) return;
            // The alert view's origin in the picture: the card's box less the card's own place.
            const double alertX = box.x - view.frame().x;
            const double alertY = box.y - view.frame().y;
            const RGBA line = dark ? RGBA{0.3, 0.3, 0.32, 1} : RGBA{0.8, 0.8, 0.82, 1};
            for (const auto& part : alert->subviews()) {
                if (!dynamic_cast<const ui::Button*>(part.get()) || part->isHidden()) continue;
                const ui::Rect place = part->frame().offsetBy(alertX, alertY);
                canvas_.fillRoundedRect(user({place.x, place.y, place.width, 0.5}), 0, faded(line, opacity));
                if (place.x > card.x + 1) canvas_.fillRoundedRect(user({place.x, place.y, 0.5, place.height}), 0, faded(line, opacity));
            }
        } else if (auto pages = dynamic_cast<const ui::PageControl*>(&view)) {
            drawPageDots(*pages, box, opacity);
        } else if (auto spinner = dynamic_cast<const ui::ActivityIndicator*>(&view)) {
            drawSpinner(*spinner, box, dark, opacity);
        } else if (auto toggle = dynamic_cast<const ui::Switch*>(&view)) {
            drawSwitch(*toggle, box, dark, opacity);
        } else if (auto segments = dynamic_cast<const ui::SegmentedControl*>(&view)) {
            drawSegments(*segments, box, dark, opacity);
        } else if (auto slider = dynamic_cast<const ui::Slider*>(&view)) {
            drawSlider(*slider, box, dark, opacity);
        }
    }

    // How a text's runs are laid out: at most this many lines (0: any), the break mode, the
    // alignment, and whether the block starts at the top (a text view) or is centred down the box
    // (a label).
    struct RunsLayout {
        int numberOfLines = 1;
        ui::LineBreakMode lineBreakMode = ui::LineBreakMode::TruncateTail;
        ui::TextAlignment alignment = ui::TextAlignment::Natural;
        bool fromTop = false;
    };

    // A line under a run's text, solid or dotted, in its colour.
    void drawUnderline(int style, const ui::Rect& line, const RGBA& color) {
        if (style == ui::UnderlineNone || line.width <= 0) return;
        const double y = line.y + line.height * 0.88;
        if ((style & ui::UnderlinePatternDot) != 0) {
            for (double x = line.x; x < line.maxX(); x += 3) canvas_.fillRoundedRect(user({x, y, 1, 1}), 0, color);
            return;
        }
        canvas_.fillRoundedRect(user({line.x, y, line.width, 1}), 0, color);
    }

    // A text's runs, each in its own font and colour (the default ones where a run sets none),
    // underlined where a run says: side by side on one line placed by the alignment, or, when the
    // text needs more than one line (or more than its one line's width), wrapped at blanks as a
    // plain label wraps (within a word when it alone is too wide), limited to the line count and
    // the lines the box holds, the last line cut with an ellipsis when text is left over.
    void drawRuns(const ui::AttributedString& attributed, const ui::Font& defaultFont, const ui::Rect& box, bool dark, const RGBA& plain,
                  const RunsLayout& layout) {
        struct Piece {
            std::string text;
            ui::Font font;
            RGBA color;
            int underline = ui::UnderlineNone;
            double width = 0;
            double lineHeight = 0;
            std::vector<char32_t> codes;
            std::vector<double> advances;
        };
        std::vector<Piece> pieces;
        const std::string& all = attributed.string();
        std::size_t byte = 0;
        std::size_t unit = 0;  // UTF-16 units before `byte`
        double total = 0;
        double lineHeight = 0;
        bool breaks = false;
        for (const auto& run : attributed.runs()) {
            const std::size_t begin = byte;
            while (byte < all.size() && unit < run.range.location + run.range.length) {
                const auto lead = static_cast<unsigned char>(all[byte]);
                const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                unit += size == 4 ? 2 : 1;
                byte = std::min(all.size(), byte + size);
            }
            Piece piece{all.substr(begin, byte - begin), run.attributes.font.value_or(defaultFont), plain,
                        run.attributes.underlineStyle.value_or(ui::UnderlineNone), 0, 0, {}, {}};
            if (run.attributes.foregroundColor) {
                piece.color = run.attributes.foregroundColor->resolved(dark);
                piece.color.alpha *= plain.alpha;
            }
            auto measured = canvas_.measureText(measurable(piece.text), piece.font.family, isBold(piece.font), piece.font.pointSize);
            if (!measured) continue;
            for (double a : measured->advances) piece.width += a;
            piece.lineHeight = measured->lineHeight();
            piece.codes = std::move(measured->codes);
            piece.advances = std::move(measured->advances);
            lineHeight = std::max(lineHeight, piece.lineHeight);
            total += piece.width;
            if (piece.text.find('\n') != std::string::npos) breaks = true;
            pieces.push_back(std::move(piece));
        }
        if (pieces.empty() || lineHeight <= 0 || box.width <= 0 || box.height <= 0) return;
        canvas_.saveState();
        canvas_.clipToRoundedRect(user(box), 0);
        // One line that fits, or one that is clipped; a single line too wide for its box is cut
        // with an ellipsis below like any last line.
        const bool fits = !breaks && total <= box.width + 0.5;
        if (fits || (layout.numberOfLines == 1 && layout.lineBreakMode == ui::LineBreakMode::Clip)) {
            double x = box.x;
            if (layout.alignment == ui::TextAlignment::Center) x += (box.width - total) / 2;
            if (layout.alignment == ui::TextAlignment::Right) x += box.width - total;
            const double y = layout.fromTop ? box.y : box.y + (box.height - lineHeight) / 2;
            for (const Piece& piece : pieces) {
                canvas_.drawText(piece.text, piece.font.family, isBold(piece.font), piece.font.pointSize,
                                 user({x, y, piece.width + 1, lineHeight}), BitmapCanvas::TextAlignment::Left, piece.color);
                drawUnderline(piece.underline, {x, y, piece.width, lineHeight}, piece.color);
                x += piece.width;
            }
            canvas_.restoreState();
            return;
        }

        // Every character with its advance and its run, broken into lines as `wrapText` breaks.
        struct Glyph {
            char32_t code;
            double advance;
            std::size_t piece;
        };
        std::vector<Glyph> glyphs;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            for (std::size_t i = 0; i < pieces[p].codes.size(); ++i) glyphs.push_back({pieces[p].codes[i], pieces[p].advances[i], p});
        }
        const int fitting = std::max(1, static_cast<int>(std::floor((box.height + 0.5) / lineHeight)));
        const int limit = layout.numberOfLines == 0 ? fitting : std::min(layout.numberOfLines, fitting);
        struct Span {
            std::size_t begin, end;
        };
        std::vector<Span> lines;
        bool leftOver = false;
        std::size_t start = 0;
        while (start < glyphs.size() || lines.empty()) {
            if (static_cast<int>(lines.size()) == limit) {
                leftOver = true;
                break;
            }
            std::size_t end = start;
            std::size_t lastBreak = std::string::npos;
            double w = 0;
            while (end < glyphs.size() && glyphs[end].code != U'\n') {
                if (w + glyphs[end].advance > box.width && end > start && !isBlank(glyphs[end].code)) {
                    if (lastBreak != std::string::npos && layout.lineBreakMode != ui::LineBreakMode::CharWrap) end = lastBreak;
                    break;
                }
                w += glyphs[end].advance;
                if (isBlank(glyphs[end].code)) lastBreak = end + 1;
                ++end;
            }
            std::size_t shown = end;
            while (shown > start && isBlank(glyphs[shown - 1].code)) --shown;
            lines.push_back({start, shown});
            start = end < glyphs.size() && glyphs[end].code == U'\n' ? end + 1 : end;
        }
        // The last line keeps what fits beside an ellipsis (in its last run's font and colour).
        bool ellipsis = leftOver && layout.lineBreakMode != ui::LineBreakMode::Clip;
        if (ellipsis) {
            Span& last = lines.back();
            const Piece& tail = pieces[last.end > last.begin ? glyphs[last.end - 1].piece : glyphs[std::min(last.begin, glyphs.size() - 1)].piece];
            const auto dots = canvas_.measureText("\u2026", tail.font.family, isBold(tail.font), tail.font.pointSize);
            const double room = box.width - (dots && !dots->advances.empty() ? dots->advances.front() : 0);
            double w = 0;
            std::size_t end = last.begin;
            while (end < glyphs.size() && glyphs[end].code != U'\n' && w + glyphs[end].advance <= room) w += glyphs[end++].advance;
            while (end > last.begin && isBlank(glyphs[end - 1].code)) --end;
            last.end = end;
        }
        double y = layout.fromTop ? box.y : box.y + (box.height - lineHeight * static_cast<double>(lines.size())) / 2;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const Span span = lines[l];
            double width = 0;
            for (std::size_t i = span.begin; i < span.end; ++i) width += glyphs[i].advance;
            double x = box.x;
            if (layout.alignment == ui::TextAlignment::Center) x += (box.width - width) / 2;
            if (layout.alignment == ui::TextAlignment::Right) x += box.width - width;
            std::size_t i = span.begin;
            std::size_t lastPiece = span.end > span.begin ? glyphs[span.end - 1].piece : 0;
            while (i < span.end) {
                const std::size_t p = glyphs[i].piece;
                std::string text;
                double w = 0;
                for (; i < span.end && glyphs[i].piece == p; ++i) {
                    appendUtf8(text, glyphs[i].code);
                    w += glyphs[i].advance;
                }
                const Piece& piece = pieces[p];
                canvas_.drawText(text, piece.font.family, isBold(piece.font), piece.font.pointSize, user({x, y, w + 1, lineHeight}),
                                 BitmapCanvas::TextAlignment::Left, piece.color);
                drawUnderline(piece.underline, {x, y, w, lineHeight}, piece.color);
                x += w;
            }
            if (ellipsis && l + 1 == lines.size()) {
                const Piece& piece = pieces[lastPiece];
                canvas_.drawText("\u2026", piece.font.family, isBold(piece.font), piece.font.pointSize, user({x, y, box.width, lineHeight}),
                                 BitmapCanvas::TextAlignment::Left, piece.color);
            }
            y += lineHeight;
        }
        canvas_.restoreState();
    }

    // A table's section index: its titles down the right edge, centred in the visible height,
    // in the tint colour.
    void drawSectionIndex(const ui::TableView& table, const ui::Rect& box, bool dark, double opacity) {
        const auto titles = const_cast<ui::TableView&>(table).sectionIndexTitles();
        if (titles.empty()) return;
        const double step = std::min(16.0, box.height / static_cast<double>(titles.size()));
        const double height = step * static_cast<double>(titles.size());
        double y = box.y + (box.height - height) / 2;
        const RGBA tint = faded(table.tintColor()->resolved(dark), opacity);
        for (const auto& title : titles) {
            drawText(title, ui::Font::system(11, ui::FontWeight::Semibold), {box.maxX() - 18, y, 16, step}, 1, ui::LineBreakMode::Clip,
                     ui::TextAlignment::Center, tint);
            y += step;
        }
    }

    // A picture in its place; a named asset without pixels as a labelled placeholder of its size.
    void drawPicture(const ui::PictureRef& picture, ui::ContentMode mode, const ui::ColorRef& tint, const ui::Rect& box, bool dark,
                     double opacity) {
        if (!picture || box.width <= 0 || box.height <= 0) return;
        const ui::Rect placed = placePicture(picture->size(), box, mode);
        if (picture->bitmap() && !picture->bitmap()->isEmpty()) {
            std::optional<RGBA> tinted;
            if (picture->isTemplate() && tint) tinted = tint->resolved(dark);
            if (picture->capInsets() && placed.size() != picture->size()) {
                drawSliced(*picture, placed, opacity, tinted);
            } else {
                canvas_.drawImage(*picture->bitmap(), user(placed), true, opacity, tinted);
            }
            return;
        }
        if (picture->name().empty()) return;
        if (picture->isSymbol() && drawSymbol(*picture, placed, tint, dark, opacity)) return;
        if (!picture->isSymbol()) {
            // An app picture with a glyph: a template in the tint, else in the ink of its artwork.
            const RGBA ink = picture->isTemplate() && tint ? tint->resolved(dark) : assetInk(picture->name());
            double width = 20;
            if (const auto* shapes = assetDrawing(picture->name(), &width)) {
                drawShapes(*shapes, placed, faded(ink, opacity), width);
                return;
            }
            if (const auto* backdrop = backdropDrawing(picture->name())) {
                drawBackdrop(*backdrop, placed, box, opacity);
                return;
            }
        }
        // Within the view's own box, as the picture would be clipped there.
        const double x0 = std::max(placed.x, box.x);
        const double y0 = std::max(placed.y, box.y);
        const ui::Rect shown{x0, y0, std::min(placed.maxX(), box.maxX()) - x0, std::min(placed.maxY(), box.maxY()) - y0};
        if (shown.width <= 0 || shown.height <= 0) return;
        const RGBA edge = picture->isTemplate() && tint ? tint->resolved(dark) : RGBA{0.55, 0.55, 0.58, 1};
        const double radius = std::min(4.0, std::min(shown.width, shown.height) / 4);
        canvas_.fillRoundedRect(user(shown), radius, faded(RGBA{edge.red, edge.green, edge.blue, 0.18}, opacity));
        canvas_.strokeRoundedRect(user(shown), radius, 1, faded(edge, opacity));
        const double size = std::clamp(shown.height * 0.3, 5.0, 10.0);
        if (shown.width < 12 || shown.height < size) return;
        canvas_.saveState();
        canvas_.clipToRoundedRect(user(shown), radius);
        drawText(picture->name(), ui::Font::system(size), {shown.x + 2, shown.y, shown.width - 4, shown.height}, 0,
                 ui::LineBreakMode::CharWrap, ui::TextAlignment::Center, faded(RGBA{0.25, 0.25, 0.28, 1}, opacity));
        canvas_.restoreState();
    }

    // A sliced picture stretched to `placed`: its corners keep their size, its edges stretch
    // along themselves and its middle both ways. Caps wider than the place shrink together.
    void drawSliced(const ui::Picture& picture, const ui::Rect& placed, double opacity, const std::optional<RGBA>& tint) {
        const platform::Image& bitmap = *picture.bitmap();
        const ui::EdgeInsets caps = *picture.capInsets();
        const double pixelsPerPoint = picture.size().width > 0 ? bitmap.width() / picture.size().width : 1;
        // Along one axis: the source cuts in pixels and the place's cuts in points.
        struct Cuts {
            std::array<uint32_t, 4> source;
            std::array<double, 4> place;
        };
        auto cuts = [&](double first, double last, uint32_t pixels, double from, double length) {
            const double total = pixels / pixelsPerPoint;
            first = std::clamp(first, 0.0, total);
            last = std::clamp(last, 0.0, total - first);
            const double shrink = first + last > length && first + last > 0 ? length / (first + last) : 1;
            const auto toPixel = [&](double points) { return static_cast<uint32_t>(std::clamp(std::lround(points * pixelsPerPoint), 0L, static_cast<long>(pixels))); };
            Cuts c;
            c.source = {0, toPixel(first), std::max(toPixel(first), toPixel(total - last)), pixels};
            c.place = {from, from + first * shrink, from + length - last * shrink, from + length};
            return c;
        };
        const Cuts across = cuts(caps.left, caps.right, bitmap.width(), placed.x, placed.width);
        const Cuts down = cuts(caps.top, caps.bottom, bitmap.height(), placed.y, placed.height);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const uint32_t x0 = across.source[column], x1 = across.source[column + 1];
                const uint32_t y0 = down.source[row], y1 = down.source[row + 1];
                const ui::Rect place{across.place[column], down.place[row], across.place[column + 1] - across.place[column],
                                     down.place[row + 1] - down.place[row]};
                if (x1 <= x0 || y1 <= y0 || place.width <= 0 || place.height <= 0) continue;
                Bytes pixels;
                pixels.reserve(static_cast<std::size_t>(x1 - x0) * (y1 - y0) * 4);
                for (uint32_t y = y0; y < y1; ++y) {
                    const uint8_t* start = bitmap.pixelAt(x0, y);
                    pixels.insert(pixels.end(), start, start + static_cast<std::size_t>(x1 - x0) * 4);
                }
                if (auto piece = platform::Image::make(x1 - x0, y1 - y0, std::move(pixels), bitmap.scale())) {
                    canvas_.drawImage(*piece, user(place), true, opacity, tint);
                }
            }
        }
    }

    // A system symbol's drawing filling `placed` (kept square, centred) in the tint, or the
    // label colour without one. False when the symbol has no drawing.
    bool drawSymbol(const ui::Picture& picture, const ui::Rect& placed, const ui::ColorRef& tint, bool dark, double opacity) {
        return drawSymbolNamed(picture.name(), placed, faded((tint ? tint : ui::Color::label())->resolved(dark), opacity));
    }

    bool drawSymbolNamed(const std::string& name, const ui::Rect& placed, const RGBA& ink) {
        const std::vector<SymbolShape>* shapes = symbolDrawing(name);
        if (!shapes) return false;
        drawShapes(*shapes, placed, ink);
        return true;
    }

    // A drawing on a field `width` units wide and 20 high (the square by default) filling
    // `placed` as far as its shape allows, centred.
    // A page control's dots, 7 points wide and 16 apart, centred in its bounds: the current
    // page's white, the others see-through white, as the platform draws them over a picture.
    void drawPageDots(const ui::PageControl& pages, const ui::Rect& box, double opacity) {
        const int count = pages.numberOfPages();
        if (count <= 0) return;
        constexpr double side = 7, pitch = 16;
        const double left = box.midX() - pitch * (count - 1) / 2.0;
        for (int i = 0; i < count; ++i) {
            const ui::Rect dot{left + pitch * i - side / 2, box.midY() - side / 2, side, side};
            canvas_.fillRoundedRect(user(dot), side / 2, faded(RGBA{1, 1, 1, i == pages.currentPage() ? 1.0 : 0.35}, opacity));
        }
    }

    // A spinner: eight spokes around its centre in its colour (grey unless set), fading round
    // from the leading one.
    void drawSpinner(const ui::ActivityIndicator& spinner, const ui::Rect& box, bool dark, double opacity) {
        const RGBA ink = spinner.color() ? spinner.color()->resolved(dark) : (dark ? RGBA{0.92, 0.92, 0.96, 1} : RGBA{0.24, 0.24, 0.26, 1});
        const double side = std::min({box.width, box.height, spinner.style() == ui::ActivityIndicator::Style::Large ? 37.0 : 20.0});
        const ui::Rect placed{box.midX() - side / 2, box.midY() - side / 2, side, side};
        for (int i = 0; i < 8; ++i) {
            const double angle = kPi / 4 * i;
            const double c = std::cos(angle), s = std::sin(angle);
            const std::vector<SymbolShape> spoke = {glyph::line(10 + c * 4.5, 10 + s * 4.5, 10 + c * 8.5, 10 + s * 8.5, 2.2)};
            drawShapes(spoke, placed, faded(ink, opacity * (1 - i * 0.1)));
        }
    }

    void drawShapes(const std::vector<SymbolShape>& shapes, const ui::Rect& placed, const RGBA& ink, double width = 20) {
        const double unit = std::min(placed.width / width, placed.height / 20);
        if (unit <= 0) return;
        const ui::Rect square{placed.midX() - unit * width / 2, placed.midY() - unit * 10, unit * width, unit * 20};
        canvas_.fillRegion(user(square), [&](double x, double y) {
            const double u = (x - square.x) / unit;
            const double v = (height_ - y - square.y) / unit;
            bool covered = false;
            for (const SymbolShape& shape : shapes) {
                if (shape.cut ? covered : !covered) covered = symbolCovers(shape, u, v) != shape.cut;
            }
            return covered;
        }, ink);
    }

    // A background picture over the part of `placed` inside the view's `box`.
    void drawBackdrop(const Backdrop& backdrop, const ui::Rect& placed, const ui::Rect& box, double opacity) {
        const double x0 = std::max(placed.x, box.x), y0 = std::max(placed.y, box.y);
        const ui::Rect shown{x0, y0, std::min(placed.maxX(), box.maxX()) - x0, std::min(placed.maxY(), box.maxY()) - y0};
        if (shown.width <= 0 || shown.height <= 0) return;
        canvas_.saveState();
        canvas_.clipToRoundedRect(user(shown), 0);
        if (!backdrop.colors.empty()) {
            std::vector<RGBA> colors;
            for (const RGBA& color : backdrop.colors) colors.push_back(faded(color, opacity));
            canvas_.fillLinearGradient(user(placed), 0, colors, {}, userPoint({placed.x, placed.maxY()}), userPoint({placed.x, placed.y}));
        }
        for (const auto& oval : backdrop.ovals) {
            const double cx = placed.x + oval[0] * placed.width, cy = placed.y + oval[1] * placed.height;
            const double rx = oval[2] * placed.width, ry = oval[3] * placed.height;
            if (rx <= 0 || ry <= 0) continue;
            canvas_.fillRegion(user({cx - rx, cy - ry, 2 * rx, 2 * ry}), [&](double x, double y) {
                const double ex = (x - cx) / rx, ey = (height_ - y - cy) / ry;
                return ex * ex + ey * ey <= 1;
            }, faded(backdrop.light, opacity));
        }
        canvas_.restoreState();
    }

    // The standard accessory of a row without an accessory view, at its right edge, centred down
    // the row's accessory band: a checkmark or an info button in the tint, a grey disclosure chevron.
    void drawAccessory(const ui::TableViewCell& cell, const ui::Rect& box, bool dark, double opacity) {
        if (cell.accessoryView() || cell.showsDeleteConfirmation()) return;
        const ui::AccessoryType type = cell.isEditing() ? cell.editingAccessoryType() : cell.accessoryType();
        const RGBA tint = faded(cell.tintColor()->resolved(dark), opacity);
        const RGBA grey = faded(dark ? RGBA{0.36, 0.36, 0.38, 1} : RGBA{0.77, 0.77, 0.78, 1}, opacity);
        double right = box.maxX() - ui::TableViewCell::kAccessoryTrailing;
        const double midY = box.y + cell.accessoryBand().midY();
        auto symbol = [&](const char* name, double side, const RGBA& ink) {
            drawSymbolNamed(name, {right - side, midY - side / 2, side, side}, ink);
            right -= side + 12;
        };
        switch (type) {
            case ui::AccessoryType::None: break;
            case ui::AccessoryType::Checkmark: symbol("checkmark", 16, tint); break;
            case ui::AccessoryType::DisclosureIndicator: symbol("chevron.right", 14, grey); break;
            case ui::AccessoryType::DetailButton: symbol("info.circle", ui::TableViewCell::kDetailButtonSide, tint); break;
            case ui::AccessoryType::DetailDisclosureButton:
                symbol("chevron.right", 14, grey);
                symbol("info.circle", ui::TableViewCell::kDetailButtonSide, tint);
                break;
        }
    }

    // Text wrapped and truncated to `box`, its lines centred down the box (as a label places
    // them), cut at the box's edges.
    void drawText(const std::string& text, const ui::Font& font, const ui::Rect& box, int maxLines, ui::LineBreakMode mode,
                  ui::TextAlignment alignment, const RGBA& color) {
        if (box.width <= 0 || box.height <= 0) return;
        const bool bold = isBold(font);
        const auto measured = canvas_.measureText(measurable(text), font.family, bold, font.pointSize);
        if (!measured || measured->lineHeight() <= 0) return;
        const double lineHeight = measured->lineHeight();
        // No more lines than the box holds (one at least).
        const int fitting = std::max(1, static_cast<int>(std::floor((box.height + 0.5) / lineHeight)));
        const int limit = maxLines == 0 ? fitting : std::min(maxLines, fitting);
        const auto ellipsis = canvas_.measureText("\u2026", font.family, bold, font.pointSize);
        const double ellipsisWidth = ellipsis && !ellipsis->advances.empty() ? ellipsis->advances.front() : 0;
        const auto lines = wrapText(*measured, box.width, limit, mode, ellipsisWidth);
        const double blockHeight = lineHeight * static_cast<double>(lines.size());
        double y = box.y + (box.height - blockHeight) / 2;
        canvas_.saveState();
        canvas_.clipToRoundedRect(user(box), 0);
        for (const auto& line : lines) {
            if (!line.empty()) {
                canvas_.drawText(line, font.family, bold, font.pointSize, user({box.x, y, box.width, lineHeight}),
                                 canvasAlignment(alignment), color);
            }
            y += lineHeight;
        }
        canvas_.restoreState();
    }

    void drawSwitch(const ui::Switch& toggle, const ui::Rect& box, bool dark, double opacity) {
        const ui::Rect track{box.x, box.y + (box.height - 31) / 2, std::min(box.width, 51.0), std::min(box.height, 31.0)};
        if (track.width <= 0 || track.height <= 0) return;
        const RGBA on = toggle.onTintColor() ? toggle.onTintColor()->resolved(dark) : RGBA{0.2, 0.78, 0.35, 1};
        const RGBA off = dark ? RGBA{0.3, 0.3, 0.32, 1} : RGBA{0.9, 0.9, 0.92, 1};
        canvas_.fillRoundedRect(user(track), track.height / 2, faded(toggle.isOn() ? on : off, opacity));
        const double knob = track.height - 4;
        const double x = toggle.isOn() ? track.maxX() - 2 - knob : track.x + 2;
        canvas_.drawShadow(user({x, track.y + 3, knob, knob}), knob / 2, 2, faded({0, 0, 0, 0.25}, opacity));
        canvas_.fillRoundedRect(user({x, track.y + 2, knob, knob}), knob / 2, faded({1, 1, 1, 1}, opacity));
    }

    // A slider: its track across the middle, in the tint up to the thumb and grey after it, and
    // the round white thumb at the value.
    void drawSlider(const ui::Slider& slider, const ui::Rect& box, bool dark, double opacity) {
        const double knob = std::min(28.0, box.height);
        if (box.width <= knob || knob <= 0) return;
        const double span = slider.maximumValue() - slider.minimumValue();
        const double share = span > 0 ? std::clamp((slider.value() - slider.minimumValue()) / span, 0.0, 1.0) : 0;
        const double thumbX = box.x + knob / 2 + (box.width - knob) * share;
        const double mid = box.midY();
        const RGBA rest = dark ? RGBA{0.3, 0.3, 0.32, 1} : RGBA{0.86, 0.86, 0.88, 1};
        const double dim = slider.isEnabled() ? 1 : 0.45;
        canvas_.fillRoundedRect(user({box.x + 2, mid - 2, box.width - 4, 4}), 2, faded(rest, opacity * dim));
        canvas_.fillRoundedRect(user({box.x + 2, mid - 2, thumbX - box.x - 2, 4}), 2,
                                faded(slider.tintColor()->resolved(dark), opacity * dim));
        const ui::Rect thumb{thumbX - knob / 2, mid - knob / 2, knob, knob};
        canvas_.drawShadow(user({thumb.x, thumb.y + 2, knob, knob}), knob / 2, 3, faded({0, 0, 0, 0.2}, opacity));
        canvas_.fillRoundedRect(user(thumb), knob / 2, faded({1, 1, 1, 1}, opacity));
    }

    void drawSegments(const ui::SegmentedControl& control, const ui::Rect& box, bool dark, double opacity) {
        const std::size_t count = control.numberOfSegments();
        if (count == 0 || box.width <= 0 || box.height <= 0) return;
        canvas_.fillRoundedRect(user(box), 8, faded(dark ? RGBA{0.2, 0.2, 0.22, 1} : RGBA{0.93, 0.93, 0.94, 1}, opacity));
        const double width = box.width / static_cast<double>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const ui::Rect segment{box.x + width * static_cast<double>(i), box.y, width, box.height};
            if (static_cast<int>(i) == control.selectedSegmentIndex()) {
                const ui::Rect inner{segment.x + 2, segment.y + 2, segment.width - 4, segment.height - 4};
                canvas_.fillRoundedRect(user(inner), 7, faded(dark ? RGBA{0.39, 0.39, 0.4, 1} : RGBA{1, 1, 1, 1}, opacity));
            }
            if (auto title = control.titleForSegment(i)) {
                drawText(*title, ui::Font::system(13), {segment.x + 4, segment.y, segment.width - 8, segment.height}, 1,
                         ui::LineBreakMode::TruncateTail, ui::TextAlignment::Center, faded(ui::Color::label()->resolved(dark), opacity));
            }
        }
    }

    // A layer added to a view's layer: its frame in the view's content coordinates.
    void drawLayer(const ui::Layer& layer, ui::Point origin, bool dark, double opacity) {
        opacity *= layer.opacity;
        if (opacity <= 0.001) return;
        const ui::Rect box{origin.x + layer.frame.x, origin.y + layer.frame.y, layer.frame.width, layer.frame.height};
        canvas_.saveState();
        if (layer.masksToBounds) canvas_.clipToRoundedRect(user(box), layer.cornerRadius);
        if (layer.mask) clipToMask(*layer.mask, box);
        if (auto gradient = dynamic_cast<const ui::GradientLayer*>(&layer)) {
            std::vector<RGBA> colors;
            for (const auto& color : gradient->colors) {
                if (color) colors.push_back(faded(color->resolved(dark), opacity));
            }
            const ui::Point start = userPoint({box.x + gradient->startPoint.x * box.width, box.y + gradient->startPoint.y * box.height});
            const ui::Point end = userPoint({box.x + gradient->endPoint.x * box.width, box.y + gradient->endPoint.y * box.height});
            canvas_.fillLinearGradient(user(box), layer.cornerRadius, colors, gradient->locations, start, end);
        } else if (auto shape = dynamic_cast<const ui::ShapeLayer*>(&layer)) {
            drawShape(*shape, {box.x, box.y}, dark, opacity);
        } else if (auto video = dynamic_cast<const ui::PlayerLayer*>(&layer); video && video->player) {
            // The player decodes nothing headless: its frame, placed by the gravity, is a still dark
            // picture a little lighter at the top, with nothing on it a person would read.
            static constexpr ui::ContentMode kModes[] = {ui::ContentMode::ScaleToFill, ui::ContentMode::ScaleAspectFit,
                                                         ui::ContentMode::ScaleAspectFill};
            const ui::Size size = video->player->presentationSize();
            const ui::Rect frame = placePicture(size.width > 0 && size.height > 0 ? size : box.size(), box,
                                                kModes[static_cast<int>(video->videoGravity)]);
            canvas_.saveState();
            canvas_.clipToRoundedRect(user(box), layer.cornerRadius);
            canvas_.fillLinearGradient(user(frame), 0, {faded({0.25, 0.27, 0.3, 1}, opacity), faded({0.08, 0.09, 0.1, 1}, opacity)}, {0, 1},
                                       userPoint({frame.x, frame.y}), userPoint({frame.x, frame.maxY()}));
            canvas_.restoreState();
        }
        if (layer.contents && layer.contents->bitmap() && !layer.contents->bitmap()->isEmpty()) {
            canvas_.drawImage(*layer.contents->bitmap(), user(box), true, opacity);
        }
        for (const auto& sublayer : layer.sublayers()) drawLayer(*sublayer, {box.x, box.y}, dark, opacity);
        if (layer.borderWidth > 0 && layer.borderColor) {
            canvas_.strokeRoundedRect(user(box), layer.cornerRadius, layer.borderWidth, faded(layer.borderColor->resolved(dark), opacity));
        }
        canvas_.restoreState();
    }

    // Limits drawing to the layer's rounded outline. Where only some corners are rounded, the
    // rounded rectangle reaches past each edge whose corners are both square by the radius and is
    // cut back at the edge, so that edge meets its neighbours square.
    void clipToCorners(const ui::Rect& box, const ui::Layer& layer) {
        const double radius = layer.cornerRadius;
        const unsigned corners = layer.maskedCorners;
        if (corners == ui::Layer::AllCorners || radius <= 0) {
            canvas_.clipToRoundedRect(user(box), radius);
            return;
        }
        ui::Rect grown = box;
        if (!(corners & (ui::Layer::MinXMinYCorner | ui::Layer::MaxXMinYCorner))) grown = {grown.x, grown.y - radius, grown.width, grown.height + radius};
        if (!(corners & (ui::Layer::MinXMaxYCorner | ui::Layer::MaxXMaxYCorner))) grown.height += radius;
        if (!(corners & (ui::Layer::MinXMinYCorner | ui::Layer::MinXMaxYCorner))) grown = {grown.x - radius, grown.y, grown.width + radius, grown.height};
        if (!(corners & (ui::Layer::MaxXMinYCorner | ui::Layer::MaxXMaxYCorner))) grown.width += radius;
        canvas_.clipToRoundedRect(user(grown), radius);
        canvas_.clipToRoundedRect(user(box), 0);
    }

    // A mask lets through what lies under its shape: the path of a shape layer's rectangle or
    // rounded rectangle, else the mask's own rounded frame.
    void clipToMask(const ui::Layer& mask, const ui::Rect& box) {
        if (auto shape = dynamic_cast<const ui::ShapeLayer*>(&mask); shape && shape->path.elements.size() == 1 &&
                                                                  shape->path.elements.front().kind != ui::BezierPath::Element::Kind::Arc) {
            const auto& e = shape->path.elements.front();
            canvas_.clipToRoundedRect(user({box.x + mask.frame.x + e.rect.x, box.y + mask.frame.y + e.rect.y, e.rect.width, e.rect.height}),
                                      e.cornerRadius);
            return;
        }
        const ui::Rect frame = mask.frame.width > 0 && mask.frame.height > 0 ? mask.frame : ui::Rect{0, 0, box.width, box.height};
        canvas_.clipToRoundedRect(user({box.x + frame.x, box.y + frame.y, frame.width, frame.height}), mask.cornerRadius);
    }

    // The path's pieces filled and stroked; an arc is stroked along the part between its
    // angles (and filled as its sector), the share `strokeStart` to `strokeEnd` of it.
    void drawShape(const ui::ShapeLayer& shape, ui::Point origin, bool dark, double opacity) {
        for (const auto& e : shape.path.elements) {
            using Kind = ui::BezierPath::Element::Kind;
            if (e.kind == Kind::Arc) {
                drawArc(shape, e, origin, dark, opacity);
                continue;
            }
            const ui::Rect r{origin.x + e.rect.x, origin.y + e.rect.y, e.rect.width, e.rect.height};
            const double radius = e.kind == Kind::RoundedRect ? e.cornerRadius : 0;
            if (shape.fillColor) canvas_.fillRoundedRect(user(r), radius, faded(shape.fillColor->resolved(dark), opacity));
            if (shape.strokeColor && shape.lineWidth > 0) {
                const double half = shape.lineWidth / 2;
                const ui::Rect outer{r.x - half, r.y - half, r.width + shape.lineWidth, r.height + shape.lineWidth};
                canvas_.strokeRoundedRect(user(outer), radius > 0 ? radius + half : 0, shape.lineWidth,
                                          faded(shape.strokeColor->resolved(dark), opacity));
            }
        }
    }

    void drawArc(const ui::ShapeLayer& shape, const ui::BezierPath::Element& e, ui::Point origin, bool dark, double opacity) {
        const ui::Point centre = userPoint({origin.x + e.center.x, origin.y + e.center.y});
        // Angles run clockwise on the screen (y down); in user space (y up) they turn the other way.
        double start = e.startAngle;
        double end = e.endAngle;
        if (!e.clockwise) std::swap(start, end);
        double sweep = end - start;
        while (sweep < 0) sweep += 2 * kPi;
        if (std::fabs(e.endAngle - e.startAngle) >= 2 * kPi - 1e-9) sweep = 2 * kPi;
        auto within = [&](double x, double y, double from, double span) {
            double angle = std::atan2(-(y - centre.y), x - centre.x) - from;  // y down again
            while (angle < 0) angle += 2 * kPi;
            while (angle >= 2 * kPi) angle -= 2 * kPi;
            return angle <= span;
        };
        const double reach = e.radius + shape.lineWidth;
        const ui::Rect bounds{centre.x - reach, centre.y - reach, 2 * reach, 2 * reach};
        if (shape.fillColor && sweep > 0) {
            canvas_.fillRegion(bounds, [&](double x, double y) {
                const double dx = x - centre.x, dy = y - centre.y;
                return dx * dx + dy * dy <= e.radius * e.radius && (sweep >= 2 * kPi || within(x, y, start, sweep));
            }, faded(shape.fillColor->resolved(dark), opacity));
        }
        if (shape.strokeColor && shape.lineWidth > 0) {
            const double from = std::clamp(shape.strokeStart, 0.0, 1.0);
            const double to = std::clamp(shape.strokeEnd, 0.0, 1.0);
            if (to <= from) return;
            // The stroked share follows the path's own direction.
            const double spanStart = e.clockwise ? start + sweep * from : end - sweep * to;
            const double span = sweep * (to - from);
            const double half = shape.lineWidth / 2;
            canvas_.fillRegion(bounds, [&](double x, double y) {
                const double distance = std::hypot(x - centre.x, y - centre.y);
                return std::fabs(distance - e.radius) <= half && (span >= 2 * kPi || within(x, y, spanStart, span));
            }, faded(shape.strokeColor->resolved(dark), opacity));
        }
    }

    BitmapCanvas& canvas_;
    double height_;
};

}  // namespace

bool GraphicsImageRenderer::drawsGlyphFor(const std::string& name) {
    return symbolDrawing(name) || assetDrawing(name) || backdropDrawing(name);
}

GraphicsImageRenderer::GraphicsImageRenderer(ui::Size size, double scale)
    : size_(size), scale_(scale > 0 ? scale : ui::Application::shared().device().scale) {}

platform::Image GraphicsImageRenderer::image(const ui::View& view, bool opaque) const {
    const auto width = static_cast<uint32_t>(std::lround(std::max(0.0, size_.width * scale_)));
    const auto height = static_cast<uint32_t>(std::lround(std::max(0.0, size_.height * scale_)));
    auto canvas = BitmapCanvas::make(width, height, false);
    if (!canvas) return {};
    canvas->setTransform(CGAffineTransform::scale(scale_, scale_));
    if (opaque) {
        const RGBA ground = ui::Color::systemBackground()->resolved(view.traitCollection().isDark());
        canvas->fill(ground.red, ground.green, ground.blue, 1);
    }
    // A view drawn as the root of its own tree is laid out first (a list makes its rows then),
    // as a screen is before it shows; a view inside a tree is drawn as its tree laid it out.
    if (!view.superview()) const_cast<ui::View&>(view).layoutIfNeeded();
    // The view sits at the image's origin, wherever its frame puts it in its superview.
    Painter(*canvas, size_.height).draw(view, {0, 0, view.frame().width, view.frame().height}, 1.0);
    return canvas->image(scale_);
}

ui::PictureRef GraphicsImageRenderer::picture(const ui::View& view) const {
    platform::Image drawn = image(view);
    if (drawn.isEmpty()) return nullptr;
    return ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(drawn)));
}

std::optional<Bytes> GraphicsImageRenderer::pngData(const ui::View& view) const {
    platform::Image drawn = image(view, true);
    if (drawn.isEmpty()) return std::nullopt;
    return drawn.pngData();
}

}  // namespace qv
