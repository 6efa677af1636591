#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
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

// Every picture name the app's code asks the kit for: the names it looks up, the names it
// registers in the catalogue (tables of entries with their sizes, lists it loops over) and the
// names it keeps in constants for its pictures. Read from the sources, tests aside.
std::set<std::string> pictureNamesInSources(const fs::path& root) {
    static const std::regex lookup(R"re((?:Picture::named|UIImage::loadNamed|pictureNamed|addPicture)\(([^;()]*(?:\([^()]*\)[^;()]*)*)\))re");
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
        std::ifstream in(path);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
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
// when they register them (speech bubbles and masks, dots, buttons' boxes), which this scan
// cannot see. A name newly asked for must come with its glyph.
const std::set<std::string> kWithoutGlyph = {
    "alertThumbnail", "bubble_green", "bubble_sending", "bubble_sending_capsule", "ic_bottom_round_r8_32x16", "ic_bubble_capsule_left",
    "ic_bubble_capsule_right", "ic_callbar", "ic_capsule_r8_32x16", "ic_chatbubble_left", "ic_chatbubble_right", "ic_chooseattachment",
    "ic_circle_48x48", "ic_clocks_filled_shadow", "ic_exclamation_40x40", "ic_gradient_64x64", "ic_mask_bubble_group_left",
    "ic_rounded_box_r6", "ic_roundedflat_box_r6", "ic_scrolldown_button", "ic_sending_badge", "ic_signature_bold", "mask_bubble_left",
    "mask_bubble_right", "pin_empty", "pin_entered", "pin_error", "play_gif", "sticker",
};

// Every picture name the code asks for is drawn as a glyph, not as the labelled placeholder, so
// a newly used name without a glyph fails here.
TEST(PictureGlyphs, EveryPictureNameTheCodeAsksForHasAGlyph) {
    const fs::path root = sourceRoot();
    ASSERT_FALSE(root.empty()) << "no source tree above the test program";
    const std::set<std::string> names = pictureNamesInSources(root);
    // The scan finds the names it must (in constants, tables, loops and ternaries).
    for (const char* known : {"ic_groupchat2", "avatarGroupChat", "ic_bar_internalspeaker", "ic_bar_headset", "ic_locked_30x30",
                              "ic_unlocked_30x30", "ic_star_empty_30x30", "stars45", "ic_recordgreeting"}) {
        EXPECT_TRUE(names.contains(known)) << known;
    }
    std::string missing;
    for (const std::string& name : names) {
        const bool glyph = GraphicsImageRenderer::drawsGlyphFor(name);
        if (!glyph && !kWithoutGlyph.contains(name)) missing += "\"" + name + "\", ";
        EXPECT_FALSE(glyph && kWithoutGlyph.contains(name)) << name << " has a glyph now: take it off the list";
    }
    EXPECT_EQ(missing, "") << "pictures drawn as placeholders";
}

// A picture with a glyph draws it, in the tint for a template: no placeholder frame and no name
// written in it; a name without one still shows the placeholder.
TEST(PictureGlyphs, AGlyphReplacesThePlaceholder) {
    auto inkIn = [](const char* name, ui::RenderingMode mode) {
        ui::Picture::Description description;
        description.name = name;
        description.size = {30, 30};
        description.renderingMode = mode;
        auto view = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(description));
        view->setFrame({0, 0, 30, 30});
        view->setTintColor(ui::Color::make(0, 0, 1));
        const platform::Image image = GraphicsImageRenderer({30, 30}, 2).image(*view);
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

// The pixels of a picture of that name without pixels of its own, drawn at `size` points.
platform::Image drawnPicture(const char* name, ui::Size size) {
    ui::Picture::Description description;
    description.name = name;
    description.size = size;
    auto view = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(description));
    view->setFrame({0, 0, size.width, size.height});
    return GraphicsImageRenderer(size, 2).image(*view);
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

// A background picture covers all the place it is given with a gradient, darker at the bottom;
// the onboarding's ovals are soft light over what lies behind, not a cover.
TEST(PictureGlyphs, BackgroundsFillTheirPlace) {
    const platform::Image background = drawnPicture("registration_bg", {60, 120});
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{119u, 0u}, std::pair{0u, 239u}, std::pair{119u, 239u}}) {
        const uint8_t* p = background.pixelAt(x, y);
        EXPECT_EQ(p[3], 255) << x << "," << y;
        EXPECT_GT(p[2], p[0] + 40) << x << "," << y;  // blue
    }
    EXPECT_LT(background.pixelAt(60, 239)[2] + 30, background.pixelAt(60, 0)[2]);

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
        "ic_settings_passcode", "stars35", "stars45", "stars5", "registration_bg",
    };
    auto strip = std::make_shared<ui::View>();
    strip->setFrame({0, 0, 10 * 48, 3 * 48});
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool wide = std::string_view(names[i]).starts_with("stars");
        ui::Picture::Description description;
        description.name = names[i];
        description.size = wide ? ui::Size{40, 8} : ui::Size{40, 40};
        auto view = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(description));
        view->setFrame({4 + 48.0 * static_cast<double>(i % 10), 4 + 48.0 * static_cast<double>(i / 10), 40, 40});
        strip->addSubview(view);
    }
    const platform::Image image = testing::screenPicture(*strip, "app-glyphs");
    ASSERT_EQ(image.width(), 2u * 10 * 48);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const uint32_t left = static_cast<uint32_t>(2 * (4 + 48 * (i % 10))), top = static_cast<uint32_t>(2 * (4 + 48 * (i / 10)));
        int ink = 0, frame = 0;
        for (uint32_t y = top; y < top + 80; ++y) {
            for (uint32_t x = left; x < left + 80; ++x) {
                const uint8_t* p = image.pixelAt(x, y);
                if (p[0] < 200 || p[2] < 200) ++ink;
                if (x < left + 2 && p[0] < 200 && std::abs(p[0] - p[2]) < 20) ++frame;
            }
        }
        EXPECT_GT(ink, 60) << names[i];
        EXPECT_LT(frame, 20) << names[i];
    }
}

}  // namespace
}  // namespace qv
