/*
 * Measures and draws single lines of text from one shared store of FreeType faces. Both paths
 * decode the UTF-8 to code points, take the store's lock, look up the face through fontconfig and
 * add up the same unhinted advances, which is why a mask is as wide as its measure. Drawing then
 * renders glyph by glyph into the face's own slot and copies the coverage into the mask. Faces and
 * advances stay cached until the process ends, and the lock must be held for as long as a face is
 * in use.
 */
#include "platform/graphics/FontRasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qv {

namespace {

// The FreeType library and the faces found so far, behind one lock: FreeType objects are not
// safe to share between threads.
class Fonts {
public:
    static Fonts& shared() {
        static Fonts fonts;
        return fonts;
    }

    // Faces go before the library: FT_Done_FreeType frees the faces it still owns, so the other
    // order would release them twice.
    ~Fonts() {
        for (auto& [key, face] : faces_) {
            if (face) FT_Done_Face(face);
        }
        if (library_) FT_Done_FreeType(library_);
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Public because callers lock it themselves: `face` and `emAdvance` take no lock, and the
    // returned face is shared, with its size and glyph slot changed by drawing.
    std::mutex mutex;

    // The face for the family and weight, or none when fontconfig finds no font file.
    FT_Face face(const std::string& family, bool bold) {
        const std::string key = family + (bold ? "/bold" : "/regular");
        if (auto it = faces_.find(key); it != faces_.end()) return it->second;
        FT_Face found = nullptr;
        if (library_) {
            if (auto file = match(family, bold)) {
                if (FT_New_Face(library_, file->first.c_str(), file->second, &found) != 0) found = nullptr;
            }
        }
        faces_[key] = found;  // a miss is remembered too
        return found;
    }

    // The character's advance in ems, from the font's design (unhinted), so that a text
    // measures the same in points at every pixel size: layout, in points, and a picture drawn
    // at any scale agree on where a line breaks. Kept per face.
    double emAdvance(FT_Face face, char32_t code) {
        auto& known = advances_[face];
        if (auto it = known.find(code); it != known.end()) return it->second;
        FT_Fixed units = 0;
        // A character the font lacks gives glyph 0, the missing-glyph shape, so it is measured as
        // what is drawn for it.
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        double em = 0;
        // With FT_LOAD_NO_SCALE the advance comes in font units: 1139 of 2048 units is about 0.556
        // em, or 9.45 pixels at size 17. A failure counts as no width.
        if (face->units_per_EM > 0 && FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) == 0) {
            em = static_cast<double>(units) / face->units_per_EM;
        }
        // Text from outside may use any character; the cache keeps the first few thousand.
        if (known.size() < 4096) known.emplace(code, em);
        // With the cache full the value is still right, only worked out again on each call.
        return em;
    }

private:
    // Without a library `face` finds nothing for any family, so measuring and drawing return none.
    Fonts() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }

    // Gives the path of the closest font file and the index of the face in it. The configuration
    // is loaded anew on each call, which is slow; `face` calls this once per family and weight.
    static std::optional<std::pair<std::string, int>> match(const std::string& family, bool bold) {
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return std::nullopt;
        FcPattern* pattern = FcPatternCreate();
        // An italic face is named by a suffix of its family ("System-Italic", "Family-BoldItalic").
        std::string name = family;
        bool italic = false;
        // Only the slant is read from the suffix; the weight comes from `bold` alone, so
        // "System-BoldItalic" without `bold` asks for a regular italic. A family that is nothing
        // but a suffix stays whole, so the name never becomes empty.
        for (std::string_view suffix : {"-BoldItalic", "-Italic", "-BoldOblique", "-Oblique"}) {
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                name.resize(name.size() - suffix.size());
                italic = true;
                break;
            }
        }
        if (name == "System") name = "sans-serif";
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        if (italic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // FcFontMatch expects both substitutions to have run: the first applies the configured
        // rules, such as what "sans-serif" stands for, and the second fills in what is still
        // unset.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* best = FcFontMatch(config, pattern, &result);
        std::optional<std::pair<std::string, int>> file;
        FcChar8* path = nullptr;
        int index = 0;
        if (best && FcPatternGetString(best, FC_FILE, 0, &path) == FcResultMatch) {
            if (FcPatternGetInteger(best, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            // `path` points into `best`, so it is copied before the pattern is destroyed.
            file.emplace(reinterpret_cast<const char*>(path), index);
        }
        if (best) FcPatternDestroy(best);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
        return file;
    }

    FT_Library library_ = nullptr;
    std::map<std::string, FT_Face> faces_;
    std::map<FT_Face, std::unordered_map<char32_t, double>> advances_;
};

// The face's line above and below the baseline at `pixelSize`, unrounded like the advances.
double ascentOf(FT_Face face, double pixelSize) {
    return face->units_per_EM > 0 ? face->ascender * pixelSize / face->units_per_EM : 0;
}
// FreeType gives the descender as negative below the baseline; the sign is turned so that ascent
// plus descent is the line height. A descender of -434 in 2048 units is 4.24 pixels at size 20.
double descentOf(FT_Face face, double pixelSize) {
    return face->units_per_EM > 0 ? -face->descender * pixelSize / face->units_per_EM : 0;
}

}  // namespace

std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Unsigned, since a plain char may be negative and the shifts below would then match no
        // lead byte.
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte tell the length; 0 marks a byte that cannot start a
        // character. For E2 82 AC the lead leaves 2, and each following byte adds six bits: 0x82,
        // then 0x20AC.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        // Checked before the loop, so a sequence cut short by the end of the text is never read
        // past it.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not characters.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out.push_back(0xFFFD);
            // Moves on by one byte only, so a good character after a broken lead byte survives: C3
            // followed by "a" gives U+FFFD and "a".
            ++i;
            continue;
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

std::optional<TextAdvances> FontRasterizer::measure(std::string_view utf8, const std::string& family, bool bold, double pixelSize) {
    return measure(decodeUtf8(utf8), family, bold, pixelSize);
}

std::optional<TextAdvances> FontRasterizer::measure(std::vector<char32_t> codes, const std::string& family, bool bold,
                                                    double pixelSize) {
    if (!std::isfinite(pixelSize) || pixelSize <= 0 || pixelSize > 4096) return std::nullopt;
    TextAdvances out;
    out.codes = std::move(codes);
    Fonts& fonts = Fonts::shared();
    std::lock_guard lock(fonts.mutex);
    FT_Face face = fonts.face(family, bold);
    if (!face || face->units_per_EM == 0) return std::nullopt;
    out.ascent = ascentOf(face, pixelSize);
    out.descent = descentOf(face, pixelSize);
    out.advances.reserve(out.codes.size());
    // An empty text runs through with no advances but still gets its ascent and descent, so it has
    // a line height.
    for (char32_t code : out.codes) out.advances.push_back(fonts.emAdvance(face, code) * pixelSize);
    return out;
}

std::optional<TextMask> FontRasterizer::rasterize(std::string_view utf8, const std::string& family, bool bold, double pixelSize) {
    if (!std::isfinite(pixelSize) || pixelSize <= 0 || pixelSize > 4096) return std::nullopt;
    std::vector<char32_t> codes = decodeUtf8(utf8);
    // Counts code points, not bytes, and comes before the width is added up, so the mask fits the
    // cut text.
    if (codes.size() > kMaxCharacters) codes.resize(kMaxCharacters);
    if (codes.empty()) return std::nullopt;

    Fonts& fonts = Fonts::shared();
    std::lock_guard lock(fonts.mutex);
    FT_Face face = fonts.face(family, bold);
    if (!face || face->units_per_EM == 0) return std::nullopt;
    // The size is in 64ths of a point, and at 72 dpi a point is a pixel: 17 becomes 1088. It stays
    // on the shared face, so each drawing sets its own.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72) != 0) return std::nullopt;

    // First the advances (as `measure` gives them), for the mask's width; then each glyph's
    // coverage at its pen position.
    const double ascent = ascentOf(face, pixelSize);
    const double descent = descentOf(face, pixelSize);
    double pen = 0;
    for (char32_t code : codes) pen += fonts.emAdvance(face, code) * pixelSize;
    TextMask mask;
    // At least one pixel each way, so characters without any advance still give a mask that is not
    // empty.
    mask.width = static_cast<uint32_t>(std::max(1.0, std::ceil(pen)));
    mask.height = static_cast<uint32_t>(std::max(1.0, std::ceil(ascent + descent)));
    mask.ascent = ascent;
    mask.coverage.assign(static_cast<std::size_t>(mask.width) * mask.height, 0);
    const auto baseline = static_cast<long>(std::lround(ascent));
    pen = 0;
    for (char32_t code : codes) {
        const double advance = fonts.emAdvance(face, code) * pixelSize;
        // Each load overwrites the face's single glyph slot, so the bitmap is copied before the
        // next one. A glyph that fails leaves a gap of its advance, keeping the rest in place.
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) {
            pen += advance;
            continue;
        }
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // The pen itself stays unrounded, so errors do not add up: with advances of 9.45 the next
        // glyphs start at 9 and 19, not 9 and 18.
        const long left = std::lround(pen) + glyph->bitmap_left;
        // `bitmap_top` counts upwards from the baseline while rows count downwards: baseline 16
        // and top 12 put the first row at 4.
        const long top = baseline - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const long y = top + static_cast<long>(row);
            // Ink may reach beyond the advance or the line, as slanted letters do; what falls
            // outside the mask is cut off.
            if (y < 0 || y >= static_cast<long>(mask.height)) continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const long x = left + static_cast<long>(column);
                if (x < 0 || x >= static_cast<long>(mask.width)) continue;
                // Rows are `pitch` bytes apart, which can be more than the width.
                const uint8_t value = bitmap.buffer[static_cast<long>(row) * bitmap.pitch + static_cast<long>(column)];
                uint8_t& out = mask.coverage[static_cast<std::size_t>(y) * mask.width + static_cast<std::size_t>(x)];
                // Neighbouring glyphs may overlap; the larger value keeps the ink of both and
                // cannot overflow the byte as a sum could.
                out = std::max(out, value);
            }
        }
        pen += advance;
    }
    return mask;
}

}  // namespace qv
