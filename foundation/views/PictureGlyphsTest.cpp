#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/views/GraphicsImageRenderer.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The source tree: the nearest folder above this test program that holds the kit.
fs::path sourceRoot() {
    std::error_code error;
    for (fs::path at = fs::read_symlink("/proc/self/exe", error).parent_path(); !at.empty() && at != at.root_path(); at = at.parent_path()) {
        if (fs::exists(at / "platform/ui/Bundle.h") && fs::exists(at / "foundation/views/GraphicsImageRenderer.cpp")) return at;
    }
    return {};
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n");
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The top-level items of the bracket (a call's arguments, a brace's entries) that opens at
// `open`, trimmed; none when a statement ends inside it (a block of code, not a list).
std::optional<std::vector<std::string>> bracketItems(const std::string& text, std::size_t open) {
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"' || c == '\'') {
            // A string or character literal, kept whole.
            const std::size_t start = at;
            while (++at < text.size() && text[at] != c) {
                if (text[at] == '\\') ++at;
            }
            item += text.substr(start, at - start + 1);
            continue;
        }
        if (c == ';' && depth == 0) return std::nullopt;
        if ((c == ')' || c == ']' || c == '}') && depth-- == 0) {
            items.push_back(trimmed(item));
            return items;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ',' && depth == 0) {
            items.push_back(trimmed(item));
            item.clear();
        } else {
            item += c;
        }
    }
    return std::nullopt;
}

// The places named for a picture among a struct's members or a function's parameters: those
// whose names end in image, icon, picture or symbol, or in one of them and "Name" ("icon",
// "biometryIcon", "iconName"; not "iconType"). A declaration is a type and then the name, a
// value after it allowed.
std::vector<std::size_t> picturePositions(const std::vector<std::string>& declarations) {
    static const std::regex declared(R"re((?:const\s+)?[\w:<>]+(?:\s*[&*]+\s*|\s+)(?:const\s+)?(\w+)\s*(?:=[\s\S]*)?)re");
    static const std::regex pictureWord("(image|icon|picture|symbol)(name)?$", std::regex::icase);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        std::smatch match;
        if (std::regex_match(declarations[i], match, declared) && std::regex_search(match[1].str(), pictureWord)) positions.push_back(i);
    }
    return positions;
}

// The pieces of a source where a place named for a picture may be declared, small so that the
// patterns stay quick: each struct up to its first closing brace, and the three lines around
// each line that mentions a picture word (a parameter list may wrap).
std::vector<std::string> declarationPieces(const std::string& source) {
    auto mentionsPicture = [](std::string line) {
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
        return std::ranges::any_of(std::array{"image", "icon", "picture", "symbol"}, [&](const char* word) { return line.find(word) != std::string::npos; });
    };
    std::vector<std::string> pieces;
    for (std::size_t at = source.find("struct"); at != std::string::npos; at = source.find("struct", at + 1)) {
        pieces.push_back(source.substr(at, source.find('}', at) - at + 1));
    }
    std::vector<std::string> lines;
    std::stringstream in(source);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!mentionsPicture(lines[i])) continue;
        pieces.push_back((i > 0 ? lines[i - 1] + "\n" : "") + lines[i] + (i + 1 < lines.size() ? "\n" + lines[i + 1] : ""));
    }
    return pieces;
}

// The names in tables and calls whose entries hold more than a name: in the braced entries of a
// struct with a picture member (declared in the file or its header), and in the calls of a
// function or lambda with a picture parameter, the literal in that place.
void namesInPicturePlaces(const std::string& text, const std::string& header, std::set<std::string>& names) {
    static const std::regex structBody(R"re(^struct(?:\s+\w+)?\s*\{([^{}]*)\})re");
    static const std::regex comment(R"re(//[^\n]*)re");
    static const std::regex function(R"re(\b(\w+)\s*(?:=\s*\[[^\]]*\]\s*)?\(([^()]*)\)\s*(?:const\s*)?(?:override\s*)?[{;])re");
    static const std::regex quoted(R"re("([A-Za-z][A-Za-z0-9_.]*)")re");
    auto take = [&](const std::vector<std::string>& items, const std::vector<std::size_t>& positions) {
        std::smatch match;
        for (std::size_t at : positions) {
            if (at < items.size() && std::regex_match(items[at], match, quoted)) names.insert(match[1]);
        }
    };
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> structs;  // members, picture positions
    std::vector<std::pair<std::string, std::vector<std::size_t>>> functions;  // name, picture positions
    for (const std::string* source : {&text, &header}) {
        for (const std::string& piece : declarationPieces(*source)) {
            std::smatch match;
            if (std::regex_search(piece, match, structBody)) {
                std::vector<std::string> members;
                std::stringstream body(std::regex_replace(match[1].str(), comment, ""));
                for (std::string member; std::getline(body, member, ';');) {
                    if (!trimmed(member).empty()) members.push_back(trimmed(member));
                }
                const auto positions = picturePositions(members);
                if (members.size() > 1 && !positions.empty()) structs.emplace_back(members.size(), positions);
                continue;
            }
            for (auto it = std::sregex_iterator(piece.begin(), piece.end(), function); it != std::sregex_iterator(); ++it) {
                const auto parameters = bracketItems("(" + (*it)[2].str() + ")", 0);
                if (const auto positions = parameters ? picturePositions(*parameters) : std::vector<std::size_t>{}; !positions.empty()) {
                    functions.emplace_back((*it)[1], positions);
                }
            }
        }
    }
    // A struct's entries: each brace with as many items as the struct has members.
    for (std::size_t open = structs.empty() ? std::string::npos : text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const auto items = bracketItems(text, open);
        for (const auto& [count, positions] : structs) {
            if (items && items->size() == count) take(*items, positions);
        }
    }
    // A function's calls: the argument in the picture parameter's place.
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const auto& [name, positions] : functions) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            std::size_t open = at + name.size();
            while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
            if ((at > 0 && isWord(text[at - 1])) || open >= text.size() || text[open] != '(') continue;
            if (const auto arguments = bracketItems(text, open)) take(*arguments, positions);
        }
    }
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Every picture name the app's code asks the kit for: the names it looks up (through the kit or
// its own small helpers), the names it registers in the catalogue (tables of entries with their
// sizes, lists it loops over), the names it keeps in constants for its pictures and the names in
// the places named for a picture (above). Read from the sources, tests aside.
std::set<std::string> pictureNamesInSources(const fs::path& root) {
    static const std::regex lookup(
        R"re((?:Picture::named|UIImage::loadNamed|pictureNamed|addPicture|\bpicture|\bsymbol)\(([^;()]*(?:\([^()]*\)[^;()]*)*)\))re");
    static const std::regex entry(R"re(\{\s*"([A-Za-z0-9_.]+)"\s*,\s*(?:[0-9][0-9.]*\s*[,}]|k[A-Z]\w*\s*,))re");
    static const std::regex mark(R"re(Mark\{"([A-Za-z0-9_.]+)")re");
    static const std::regex list(R"re((?:const char\*\s*\w+\s*:|names\s*=)\s*\{([^}]*)\}(?:[^\n]*\n){0,3}?[^\n]*(?:addPicture|pictureNamed))re");
    static const std::regex constant(R"re(\w*(?:Image|Icon|image|icon|Exclamation)\w*\s*=\s*"([A-Za-z0-9_.]+)")re");
    static const std::regex literal(R"re("([A-Za-z][A-Za-z0-9_.]*)")re");
    static const std::regex uses(R"re(Picture::named|UIImage::loadNamed\(|pictureNamed|addPicture)re");
    std::set<std::string> names;
    auto literals = [&](const std::string& text) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) names.insert((*it)[1]);
    };
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const fs::path& path = item.path();
        const std::string relative = path.lexically_relative(root).generic_string();
        if (relative.starts_with("build") || relative.starts_with(".") || relative.starts_with("testdata")) continue;
        const std::string file = path.filename().string();
        if (!item.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        if (file.ends_with("Test.cpp") || relative.find("/testing/") != std::string::npos) continue;
        // The palette's file looks colours up by the same word.
        if (file.starts_with("UIColorPalette")) continue;
        const std::string text = fileText(path);
        if (path.extension() == ".cpp") {
            const fs::path header = fs::path(path).replace_extension(".h");
            namesInPicturePlaces(text, fs::exists(header) ? fileText(header) : std::string(), names);
        }
        if (!std::regex_search(text, uses)) continue;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), lookup); it != std::sregex_iterator(); ++it) literals((*it)[1]);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), list); it != std::sregex_iterator(); ++it) literals((*it)[1]);
        for (const std::regex* one : {&entry, &mark, &constant}) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), *one); it != std::sregex_iterator(); ++it) names.insert((*it)[1]);
        }
    }
    return names;
}

// The names without a glyph of their own here: they are drawn from the pixels their screens make
// when they register them (speech bubbles and masks, dots, buttons' boxes, the registration's
// stills), which this scan cannot see. A name newly asked for must come with its glyph.
const std::set<std::string> kWithoutGlyph = {
    "alertThumbnail", "bubble_green", "bubble_sending", "bubble_sending_capsule", "ic_bottom_round_r8_32x16", "ic_bubble_capsule_left",
    "ic_bubble_capsule_right", "ic_callbar", "ic_capsule_r8_32x16", "ic_chatbubble_left", "ic_chatbubble_right", "ic_chooseattachment",
    "ic_circle_48x48", "ic_clocks_filled_shadow", "ic_exclamation_40x40", "ic_gradient_64x64", "ic_mask_bubble_group_left",
    "ic_rounded_box_r6", "ic_roundedflat_box_r6", "ic_scrolldown_button", "ic_sending_badge", "ic_signature_bold", "mask_bubble_left",
    "mask_bubble_right", "pin_empty", "pin_entered", "pin_error", "play_gif", "splash_1", "splash_4", "splash_5", "sticker",
};

// Every picture name the code asks for is drawn as a glyph, not as the labelled placeholder, so
// a newly used name without a glyph fails here.
TEST(PictureGlyphs, EveryPictureNameTheCodeAsksForHasAGlyph) {
    const fs::path root = sourceRoot();
    ASSERT_FALSE(root.empty()) << "no source tree above the test program";
    const std::set<std::string> names = pictureNamesInSources(root);
    // The scan finds the names it must (in constants, tables, loops and ternaries, through the
    // screens' own picture helpers, in the places named for a picture) and leaves the fields
    // beside them.
    for (const char* known : {"ic_groupchat2", "avatarGroupChat", "ic_bar_internalspeaker", "ic_bar_headset", "ic_locked_30x30",
                              "ic_unlocked_30x30", "ic_star_empty_30x30", "stars45", "ic_recordgreeting", "mute_on", "unhold",
                              "incall_background", "headsetBtCall", "ic_settings_credits", "splash_4", "share_app_icon", "ic_call_hud_drop"}) {
        EXPECT_TRUE(names.contains(known)) << known;
    }
    for (const char* other : {"tab.calls", "Credits", "SettingsCreditsViewController", "member.info", "png", "Accepted", "audio", "airpods"}) {
        EXPECT_FALSE(names.contains(other)) << other;
    }
    std::string missing;
    for (const std::string& name : names) {
        const bool glyph = GraphicsImageRenderer::drawsGlyphFor(name);
        if (!glyph && !kWithoutGlyph.contains(name)) missing += "\"" + name + "\", ";
        EXPECT_FALSE(glyph && kWithoutGlyph.contains(name)) << name << " has a glyph now: take it off the list";
    }
    EXPECT_EQ(missing, "") << "pictures drawn as placeholders";
}

// In the places named for a picture (a struct's member, a function's or a lambda's parameter
// whose name says so) the scan reads the name after other fields, in a struct of the header as
// of the file and through a wrapped parameter list; it leaves the other fields, a member that
// only starts with a picture word and the blocks of code between.
TEST(PictureGlyphs, TheScanReadsTheNamesInThePlacesNamedForAPicture) {
    const std::string header = "struct RouteLook {\n    std::string image;\n    std::string captionKey;\n};\n";
    const std::string source = R"cpp(
struct RowLook {
    const char* title;
    const char* subtitle;  // subtitle rows only
    const char* icon;
    bool disclosure;
};
const RowLook kRows[] = {{"Credits", "For calls", "row_credits", true}, {"History", nullptr, "row_history", false}};
struct LinkMetadata {
    std::string title;
    std::string iconName;
    std::string iconType;
};
RouteLook look(int mode) {
    if (mode == 0) return {"speaker", "in-speaker"};
    return {"route", "audio"};
}
void Screen::showOverlay(const std::string& title,
                         const std::string& icon) {
    if (ready) { count(1, 2); }
}
void Screen::onRemote() {
    showOverlay("Accepted", "hud_accept");
    auto setPlay = [this](const char* image, const char* title) { use(image, title); };
    setPlay("play_small", "Play");
    LinkMetadata metadata{"Vormelian", "app_icon", "png"};
}
)cpp";
    std::set<std::string> names;
    namesInPicturePlaces(source, header, names);
    EXPECT_EQ(names, (std::set<std::string>{"row_credits", "row_history", "speaker", "route", "hud_accept", "play_small", "app_icon"}));
}

// The pixels of a 30-point picture of that name drawn in an image view tinted pure blue.
platform::Image drawnInBlueTint(const std::string& name, ui::RenderingMode mode) {
    ui::Picture::Description description;
    description.name = name;
    description.size = {30, 30};
    description.renderingMode = mode;
    auto view = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(description));
    view->setFrame({0, 0, 30, 30});
    view->setTintColor(ui::Color::make(0, 0, 1));
    return GraphicsImageRenderer({30, 30}, 2).image(*view);
}

// A picture with a glyph draws it, in the tint for a template: no placeholder frame and no name
// written in it; a name without one still shows the placeholder.
TEST(PictureGlyphs, AGlyphReplacesThePlaceholder) {
    auto inkIn = [](const char* name, ui::RenderingMode mode) {
        const platform::Image image = drawnInBlueTint(name, mode);
        int blue = 0, grey = 0, corner = 0;
        for (uint32_t y = 0; y < image.height(); ++y) {
            for (uint32_t x = 0; x < image.width(); ++x) {
                const uint8_t* p = image.pixelAt(x, y);
                if (p[3] < 128) continue;
                if (p[2] > 150 && p[0] < 80) ++blue;
                if (p[0] > 60 && std::abs(p[0] - p[2]) < 20) ++grey;
                if (x < 2 && y < 10) ++corner;  // the placeholder's frame runs down the left edge
            }
        }
        return std::array<int, 3>{blue, grey, corner};
    };
    for (const char* name : {"ic_groupchat2", "ic_bar_internalspeaker", "ic_bar_headset", "ic_bar_btheadset", "ic_locked_30x30",
                             "ic_faceid_40x40", "ic_touchid_40x40", "ic_hd", "ic_settings_burn", "credits_settings", "interunlim_settings"}) {
        const auto [blue, grey, corner] = inkIn(name, ui::RenderingMode::AlwaysTemplate);
        EXPECT_GT(blue, 100) << name;
        EXPECT_EQ(corner, 0) << name;
        const auto [blue2, grey2, corner2] = inkIn(name, ui::RenderingMode::Automatic);
        EXPECT_EQ(blue2, 0) << name;
        EXPECT_GT(grey2, 100) << name;
        EXPECT_EQ(corner2, 0) << name;
    }
    EXPECT_GT(inkIn("no_such_picture", ui::RenderingMode::Automatic)[2], 0);

    // The glyphs side by side, for the eye.
    auto strip = std::make_shared<ui::View>();
    strip->setFrame({0, 0, 8 * 48, 48});
    double x = 4;
    for (const char* name : {"ic_groupchat2", "ic_bar_internalspeaker", "ic_bar_headset", "ic_bar_btheadset", "ic_locked_30x30",
                             "ic_unlocked_30x30", "ic_person_plus_30x30", "no_such_picture"}) {
        ui::Picture::Description description;
        description.name = name;
        description.size = {40, 40};
        auto view = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(description));
        view->setFrame({x, 4, 40, 40});
        strip->addSubview(view);
        x += 48;
    }
    EXPECT_FALSE(testing::screenPicture(*strip, "picture-glyphs").isEmpty());
}

// The app pictures whose artwork is white: the call buttons' handsets and the in-call panel's icons.
const std::set<std::string, std::less<>> kWhiteArt = {"ic_call_accept", "ic_call_end", "mute_off",     "mute_on",        "keypad",
                                                      "hold",           "unhold",      "speaker",      "speaker_on",     "headsetCall",
                                                      "headsetBtCall",  "airpodsCall", "airpodsProCall", "route"};

// An app glyph that is not a template draws in the ink of its artwork, white for white art and a
// quiet grey for the others; as a template every one of them takes the tint.
TEST(PictureGlyphs, AGlyphDrawsInTheInkOfItsArtwork) {
    // The mean colour of the picture's inked pixels, 0-255 per channel.
    auto meanInk = [](const std::string& name, ui::RenderingMode mode) {
        const platform::Image image = drawnInBlueTint(name, mode);
        std::array<double, 3> sum{};
        int inked = 0;
        for (uint32_t y = 0; y < image.height(); ++y) {
            for (uint32_t x = 0; x < image.width(); ++x) {
                const uint8_t* p = image.pixelAt(x, y);
                if (p[3] < 250) continue;  // the glyph's body, not its soft edge
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++inked;
            }
        }
        EXPECT_GT(inked, 50) << name;
        for (double& c : sum) c /= std::max(inked, 1);
        return sum;
    };
    constexpr std::array<double, 3> white{255, 255, 255}, grey{115, 115, 122}, blue{0, 0, 255};
    auto expectNear = [](const std::array<double, 3>& got, const std::array<double, 3>& want, const std::string& what) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 6) << what << " channel " << c;
    };
    for (const std::string& name : kWhiteArt) {
        expectNear(meanInk(name, ui::RenderingMode::Automatic), white, name);
        expectNear(meanInk(name, ui::RenderingMode::AlwaysTemplate), blue, name + " as a template");
    }
    // Pictures on light grounds, and the block swipe's and overlay's marks, keep the grey.
    for (const char* name : {"postCallRedial", "postCallMessage", "ic_blocked_big", "ic_call_hud_accept", "ic_settings_burn", "ipad_keypad"}) {
        expectNear(meanInk(name, ui::RenderingMode::Automatic), grey, name);
        expectNear(meanInk(name, ui::RenderingMode::AlwaysTemplate), blue, std::string(name) + " as a template");
    }
}

// The pixels of a picture of that name without pixels of its own, drawn at `size` points.
platform::Image drawnPicture(const char* name, ui::Size size) {
    ui::Picture::Description description;
    description.name = name;
    description.size = size;
    auto view = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(description));
    view->setFrame({0, 0, size.width, size.height});
    return GraphicsImageRenderer(size, 2).image(*view);
}

// Which pixels of a square picture carry its glyph's body.
struct InkMask {
    uint32_t side = 0;
    std::vector<bool> inked;
    bool at(double x, double y) const {
        if (x < 0 || y < 0 || x >= side || y >= side) return false;
        return inked[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)];
    }
    int count() const { return static_cast<int>(std::ranges::count(inked, true)); }
};

InkMask inkOf(const char* name) {
    const platform::Image image = drawnPicture(name, {40, 40});
    InkMask mask{image.width(), std::vector<bool>(std::size_t{image.width()} * image.height())};
    for (uint32_t y = 0; y < image.height(); ++y) {
        for (uint32_t x = 0; x < image.width(); ++x) mask.inked[std::size_t{y} * mask.side + x] = image.pixelAt(x, y)[3] >= 128;
    }
    return mask;
}

// The share of the ink of `a` and `b` that they have in common once `b` is turned clockwise by
// `degrees` about the picture's centre: 1 when the one is the other turned.
double sharedInk(const InkMask& a, const InkMask& b, double degrees) {
    const double turn = degrees * 3.14159265358979323846 / 180, c = std::cos(turn), s = std::sin(turn);
    const double centre = a.side / 2.0;
    int shared = 0;
    for (uint32_t y = 0; y < a.side; ++y) {
        for (uint32_t x = 0; x < a.side; ++x) {
            if (!a.inked[std::size_t{y} * a.side + x]) continue;
            // Where this pixel came from in `b`: turned back.
            const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
            if (b.at(centre + dx * c + dy * s, centre - dx * s + dy * c)) ++shared;
        }
    }
    return static_cast<double>(shared) / std::max(a.count(), b.count());
}

// The end-call key shows the handset hung up: the answer key's handset turned down by 135
// degrees, level, with its two ends below its middle. The answer key keeps it upright.
TEST(PictureGlyphs, TheEndCallHandsetIsTheAnswerHandsetTurnedDown) {
    const InkMask accept = inkOf("ic_call_accept");
    const InkMask end = inkOf("ic_call_end");
    ASSERT_GT(accept.count(), 300);
    EXPECT_NEAR(end.count(), accept.count(), accept.count() / 10);
    EXPECT_LT(sharedInk(end, accept, 0), 0.5) << "the end key draws the answer key's upright handset";
    EXPECT_GT(sharedInk(end, accept, 135), 0.9);
    EXPECT_GT(sharedInk(accept, inkOf("ic_call_30x30"), 0), 0.95);

    // Level: as much ink left of the middle as right of it. Its ends hang below its middle: the ink
    // of the outer fifths lies lower than that of the middle fifth.
    const uint32_t side = end.side;
    int left = 0, right = 0;
    std::array<double, 5> ySum{}, inFifth{};
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            if (!end.at(x, y)) continue;
            (x < side / 2 ? left : right) += 1;
            const uint32_t fifth = x * 5 / side;
            ySum[fifth] += y;
            inFifth[fifth] += 1;
        }
    }
    EXPECT_NEAR(left, right, (left + right) / 20);
    ASSERT_GT(inFifth[0] * inFifth[2] * inFifth[4], 0);
    const double middle = ySum[2] / inFifth[2];
    EXPECT_GT(ySum[0] / inFifth[0], middle + side / 10.0);
    EXPECT_GT(ySum[4] / inFifth[4], middle + side / 10.0);
}

// A rating's row of five stars spans the whole wide picture, and more stars are filled the
// higher the rating: the inked share of each star's fifth rises with it.
TEST(PictureGlyphs, RatingStarsFillUpToTheRating) {
    struct Case {
        const char* name;
        double filled;  // stars filled, a half as 0.5
    };
    const Case cases[] = {{"stars35", 3.5}, {"stars4", 4}, {"stars45", 4.5}, {"stars5", 5}};
    for (const Case& c : cases) {
        const platform::Image image = drawnPicture(c.name, {150, 30});
        std::array<int, 5> ink{};
        for (uint32_t y = 0; y < image.height(); ++y) {
            for (uint32_t x = 0; x < image.width(); ++x) {
                if (image.pixelAt(x, y)[3] >= 128) ++ink[x * 5 / image.width()];
            }
        }
        // A filled star inks the most, a half one less, an outline alone the least.
        for (int star = 0; star < 5; ++star) {
            const double filled = std::clamp(c.filled - star, 0.0, 1.0);
            const double share = static_cast<double>(ink[star]) / ink[0];
            if (filled == 1) {
                EXPECT_GT(share, 0.95) << c.name << " star " << star;
            } else if (filled == 0.5) {
                EXPECT_GT(share, 0.72) << c.name << " star " << star;
                EXPECT_LT(share, 0.9) << c.name << " star " << star;
            } else {
                EXPECT_GT(share, 0.4) << c.name << " star " << star;
                EXPECT_LT(share, 0.68) << c.name << " star " << star;
            }
        }
    }
}

// A background picture covers all the place it is given with a gradient, darker at the bottom:
// the registration's blue, the call's dark; the onboarding's ovals are soft light over what lies
// behind, not a cover.
TEST(PictureGlyphs, BackgroundsFillTheirPlace) {
    struct Case {
        const char* name;
        bool dark;  // else blue
    };
    for (const Case& c : {Case{"registration_bg", false}, Case{"incall_background", true}}) {
        const platform::Image background = drawnPicture(c.name, {60, 120});
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{119u, 0u}, std::pair{0u, 239u}, std::pair{119u, 239u}}) {
            const uint8_t* p = background.pixelAt(x, y);
            EXPECT_EQ(p[3], 255) << c.name << " " << x << "," << y;
            if (c.dark) {
                EXPECT_LT(std::max({p[0], p[1], p[2]}), 80) << c.name << " " << x << "," << y;
            } else {
                EXPECT_GT(p[2], p[0] + 40) << c.name << " " << x << "," << y;
            }
        }
        EXPECT_LT(background.pixelAt(60, 239)[2] + 30, background.pixelAt(60, 0)[2]) << c.name;
    }

    const platform::Image ovals = drawnPicture("onboarding_background_ovals", {60, 120});
    int clear = 0, light = 0;
    for (uint32_t y = 0; y < ovals.height(); ++y) {
        for (uint32_t x = 0; x < ovals.width(); ++x) {
            const uint8_t* p = ovals.pixelAt(x, y);
            if (p[3] == 0) ++clear;
            if (p[3] > 0 && p[3] < 128 && p[0] > 200) ++light;
        }
    }
    EXPECT_GT(clear, 1000);
    EXPECT_GT(light, 1000);
}

// The app's own glyphs side by side in rows of ten (the picture for the eye): each draws ink of
// its own and none shows the placeholder's grey frame down its left edge.
TEST(PictureGlyphs, AppGlyphsDrawInsteadOfPlaceholders) {
    const std::vector<const char*> names = {
        "aboutVormelian_settings", "credits_settings", "qvrnplus_settings", "interunlim_settings", "noads_settings", "restoreSubs_settings",
        "getnewphone_settings", "invitefriends_settings", "closeaccount_settings", "ic_eye_hide", "ic_settings_burn", "ic_faceid_40x40",
        "ic_touchid_40x40", "callkiticon", "calls_empty", "phone_in_circle", "messages_empty", "bubble_blue", "ic_contact_book", "ic_hd",
        "ic_stickerloading_placeholder", "ic_tenorlogo", "ic_ads_25x25", "ic_settings_get_new_phone", "ic_settings_voicemail",
        "ic_settings_passcode", "stars35", "stars45", "stars5", "registration_bg", "mute_off", "mute_on", "keypad", "hold", "unhold",
        "speaker", "speaker_on", "headsetCall", "headsetBtCall", "airpodsCall", "airpodsProCall", "route", "ic_highlight_circle",
        "ic_call_hud_accept", "ic_call_hud_drop", "rating_star", "rating_star_selected", "share_app_icon",
    };
    // White art lies on a dark ground, as it does on its screen; the others on the white one.
    constexpr std::array<uint8_t, 3> dark{26, 26, 31}, light{255, 255, 255};
    auto groundOf = [&](const char* name) { return kWhiteArt.contains(name) ? dark : light; };
    auto strip = std::make_shared<ui::View>();
    strip->setFrame({0, 0, 10 * 48, 48.0 * static_cast<double>((names.size() + 9) / 10)});
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool wide = std::string_view(names[i]).starts_with("stars");
        ui::Picture::Description description;
        description.name = names[i];
        description.size = wide ? ui::Size{40, 8} : ui::Size{40, 40};
        auto view = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(description));
        view->setFrame({4 + 48.0 * static_cast<double>(i % 10), 4 + 48.0 * static_cast<double>(i / 10), 40, 40});
        const auto ground = groundOf(names[i]);
        view->setBackgroundColor(ui::Color::make(ground[0] / 255.0, ground[1] / 255.0, ground[2] / 255.0));
        strip->addSubview(view);
    }
    const platform::Image image = testing::screenPicture(*strip, "app-glyphs");
    ASSERT_EQ(image.width(), 2u * 10 * 48);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const uint32_t left = static_cast<uint32_t>(2 * (4 + 48 * (i % 10))), top = static_cast<uint32_t>(2 * (4 + 48 * (i / 10)));
        const auto ground = groundOf(names[i]);
        int ink = 0, frame = 0;
        for (uint32_t y = top; y < top + 80; ++y) {
            for (uint32_t x = left; x < left + 80; ++x) {
                const uint8_t* p = image.pixelAt(x, y);
                const bool inked = std::abs(p[0] - ground[0]) > 55 || std::abs(p[2] - ground[2]) > 55;
                if (inked) ++ink;
                if (x < left + 2 && inked && std::abs(p[0] - p[2]) < 20) ++frame;
            }
        }
        EXPECT_GT(ink, 60) << names[i];
        EXPECT_LT(frame, 20) << names[i];
    }
}

}  // namespace
}  // namespace qv
