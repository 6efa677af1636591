#include "foundation/views/GraphicsImageRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>

#include "foundation/BitmapCanvas.h"
#include "foundation/cells/LabelExtensions.h"
#include "foundation/views/ZRInitialsImage.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DimmingView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"
#include "platform/ui/PlayerLayer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/testing/ScreenSizes.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

std::array<int, 4> pixel(const platform::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<const platform::Image> solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba) {
    Bytes pixels;
    for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return std::make_shared<const platform::Image>(*platform::Image::make(width, height, std::move(pixels)));
}

TEST(GraphicsImageRenderer, DrawsBackgroundsPicturesAndSubviewsInTheirFrames) {
    UITestHost host;
    // 20 by 10 points at 1 pixel a point: a red card with a blue picture in its right half.
    auto card = std::make_shared<ui::View>(ui::Rect{300, 300, 20, 10});  // its own place does not matter
    card->setBackgroundColor(ui::Color::make(1, 0, 0));
    auto picture = std::make_shared<ui::ImageView>(ui::Picture::withBitmap(solid(2, 2, {0, 0, 255, 255})));
    picture->setFrame({10, 0, 10, 10});
    picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    card->addSubview(picture);
    auto hidden = std::make_shared<ui::View>(ui::Rect{0, 0, 5, 5});
    hidden->setBackgroundColor(ui::Color::white());
    hidden->setHidden(true);
    card->addSubview(hidden);
    auto faded = std::make_shared<ui::View>(ui::Rect{0, 5, 5, 5});
    faded->setBackgroundColor(ui::Color::make(0, 1, 0));
    faded->setAlpha(0.5);
    card->addSubview(faded);

    const platform::Image image = GraphicsImageRenderer({20, 10}, 1).image(*card);
    ASSERT_EQ(image.width(), 20u);
    ASSERT_EQ(image.height(), 10u);
    EXPECT_EQ(pixel(image, 2, 2), (std::array<int, 4>{255, 0, 0, 255}));    // the card; the hidden view is not drawn
    EXPECT_EQ(pixel(image, 15, 5), (std::array<int, 4>{0, 0, 255, 255}));   // the picture
    EXPECT_EQ(pixel(image, 2, 7), (std::array<int, 4>{128, 128, 0, 255}));  // half green over red

    // Rounded and clipping, the card's corners stay clear and the picture is cut at its edge.
    card->layer().cornerRadius = 5;
    card->setClipsToBounds(true);
    picture->setFrame({10, -10, 20, 30});
    picture->setContentMode(ui::ContentMode::ScaleToFill);
    const platform::Image clipped = GraphicsImageRenderer({20, 10}, 1).image(*card);
    EXPECT_EQ(pixel(clipped, 0, 0)[3], 0);
    EXPECT_EQ(pixel(clipped, 19, 9)[3], 0);
    EXPECT_EQ(pixel(clipped, 15, 5), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(GraphicsImageRenderer, TintsTemplatesAndResolvesColoursForTheAppearance) {
    UITestHost host;
    auto icon = std::make_shared<ui::ImageView>(
        ui::Picture::withBitmap(solid(4, 4, {0, 0, 0, 255}))->withRenderingMode(ui::RenderingMode::AlwaysTemplate));
    icon->setFrame({0, 0, 4, 4});
    icon->setTintColor(ui::Color::make({0, 1, 0, 1}, ui::RGBA{1, 0, 1, 1}));
    // Headless named pictures have no pixels: they draw as a framed placeholder of their size.
    ui::Picture::Description headless;
    headless.name = "ic_x";
    headless.size = {4, 4};
    auto named = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(headless));
    named->setFrame({0, 0, 4, 4});
    const GraphicsImageRenderer renderer({4, 4}, 2);
    EXPECT_EQ(pixel(renderer.image(*icon), 3, 3), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_GT(pixel(renderer.image(*named), 0, 4)[3], 100);
    named->setFrame({0, 0, 2, 2});  // only what lies within the view
    named->setContentMode(ui::ContentMode::Center);
    EXPECT_EQ(pixel(renderer.image(*named), 6, 6)[3], 0);
    EXPECT_EQ(renderer.image(*icon).width(), 8u);
    host.app.setInterfaceStyle(ui::InterfaceStyle::Dark);
    EXPECT_EQ(pixel(renderer.image(*icon), 3, 3), (std::array<int, 4>{255, 0, 255, 255}));
}

// The bounding box of the pixels of a region that differ from `ground` (text's ink):
// {minX, minY, maxX, maxY}, or all -1 when there are none.
std::array<int, 4> inkBox(const platform::Image& image, std::array<int, 4> ground, uint32_t x0 = 0, uint32_t y0 = 0,
                          uint32_t x1 = UINT32_MAX, uint32_t y1 = UINT32_MAX) {
    std::array<int, 4> box{-1, -1, -1, -1};
    for (uint32_t y = y0; y < std::min(y1, image.height()); ++y) {
        for (uint32_t x = x0; x < std::min(x1, image.width()); ++x) {
            const auto p = pixel(image, x, y);
            int difference = 0;
            for (int k = 0; k < 4; ++k) difference = std::max(difference, std::abs(p[k] - ground[k]));
            if (difference < 40) continue;
            const int ix = static_cast<int>(x);
            const int iy = static_cast<int>(y);
            box = box[0] < 0 ? std::array<int, 4>{ix, iy, ix, iy}
                             : std::array<int, 4>{std::min(box[0], ix), std::min(box[1], iy), std::max(box[2], ix), std::max(box[3], iy)};
        }
    }
    return box;
}

constexpr std::array<int, 4> kWhite{255, 255, 255, 255};

std::shared_ptr<ui::Label> label(std::string text, ui::Rect frame, int lines) {
    auto made = std::make_shared<ui::Label>();
    made->setText(std::move(text));
    made->setFrame(frame);
    made->setNumberOfLines(lines);
    made->setTextColor(ui::Color::black());
    return made;
}

TEST(GraphicsImageRenderer, WrapsAndTruncatesTextWithinTheLabelsFrame) {
    UITestHost host;
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far past the edge";
    struct Case {
        int lines;
        ui::Rect frame;
        int minLines;  // ink spans at least this many lines' height
        int maxLines;
    };
    for (const Case& c : {Case{1, {10, 10, 120, 30}, 1, 1}, Case{0, {10, 10, 120, 120}, 3, 6}, Case{2, {10, 10, 120, 120}, 2, 2},
                          Case{0, {10, 10, 120, 40}, 1, 2}}) {
        auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 160});
        page->setBackgroundColor(ui::Color::white());
        page->addSubview(label(text, c.frame, c.lines));
        const platform::Image image = GraphicsImageRenderer({200, 160}, 1).image(*page);
        const auto ink = inkBox(image, kWhite);
        ASSERT_GE(ink[0], 0) << c.lines;
        // Nothing is drawn outside the label's frame.
        EXPECT_GE(ink[0], c.frame.x) << c.lines;
        EXPECT_GE(ink[1], c.frame.y) << c.lines;
        EXPECT_LT(ink[2], c.frame.maxX()) << c.lines;
        EXPECT_LT(ink[3], c.frame.maxY()) << c.lines;
        // The text fills the width it was given and takes as many lines as it may.
        EXPECT_GT(ink[2], c.frame.maxX() - 25) << c.lines;
        const double lineHeight = 17 * 1.15;  // about one line of the system font at 17 points
        const double inkHeight = ink[3] - ink[1] + 1;
        EXPECT_GT(inkHeight, (c.minLines - 1) * lineHeight + 8) << c.lines;
        EXPECT_LT(inkHeight, c.maxLines * lineHeight + 2) << c.lines;
        // A single line is centred down its frame.
        if (c.maxLines == 1) {
            EXPECT_NEAR((ink[1] + ink[3]) / 2.0, c.frame.midY(), 4) << c.lines;
        }
    }

    // A huge text (a pasted megabyte) fills its frame and stays inside it.
    std::string huge;
    while (huge.size() < (1u << 20)) huge += "word \xc3\xa9t\xc3\xa9 ";
    auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 160});
    page->setBackgroundColor(ui::Color::white());
    page->addSubview(label(huge, {10, 10, 120, 120}, 0));
    const auto ink = inkBox(GraphicsImageRenderer({200, 160}, 1).image(*page), kWhite);
    EXPECT_GE(ink[0], 10);
    EXPECT_LT(ink[3], 130);
    EXPECT_GT(ink[3] - ink[1], 90);
}

TEST(GraphicsImageRenderer, LaysTextOutInTheRoomItIsDrawnIn) {
    UITestHost host;
    // A label's own size is the width the canvas measures for its text (in whole points), at
    // any scale of the picture, and one line of the font high.
    struct Case {
        ui::Font font;
        const char* text;
    };
    for (const Case& c : {Case{ui::Font::system(17), "Call again"}, Case{ui::Font::system(13, ui::FontWeight::Semibold), "WWW and iii"},
                          Case{ui::Font::named("ArialRoundedMTBold", 22), "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"}}) {
        auto made = label(c.text, {}, 1);
        made->setFont(c.font);
        for (double scale : {1.0, 3.0}) {
            auto canvas = BitmapCanvas::make(4, 4, false);
            canvas->setTransform(CGAffineTransform::scale(scale, scale));
            const auto measured = canvas->measureText(c.text, c.font.family, c.font.isBold(), c.font.pointSize);
            ASSERT_TRUE(measured) << c.text;
            double width = 0;
            for (double advance : measured->advances) width += advance;
            EXPECT_EQ(made->intrinsicContentSize(), (ui::Size{std::ceil(width), std::ceil(measured->lineHeight())}))
                << c.text << " at " << scale;
        }
    }

    // Wrapped to a width, its height holds the lines the picture draws: with room to spare
    // around the label, the drawn lines fill exactly the band of that height in its middle.
    const std::string text = "Wide words wrap where the drawn lines break, whatever the face";
    auto wrapped = label(text, {}, 0);
    const ui::Size fit = wrapped->sizeThatFits({120, 0});
    const double line = std::ceil(wrapped->font().lineHeight());
    ASSERT_GE(fit.height, 3 * line - 1);  // several lines
    const double spare = 60;
    wrapped->setFrame({10, 10, 120, fit.height + spare});
    auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 140, fit.height + spare + 20});
    page->setBackgroundColor(ui::Color::white());
    page->addSubview(wrapped);
    const double scale = 2;
    const platform::Image image = GraphicsImageRenderer(page->bounds().size(), scale).image(*page);
    const double top = 10 + spare / 2;
    const double bottom = top + fit.height;
    auto px = [&](double points) { return static_cast<uint32_t>(std::lround(points * scale)); };
    const auto ink = inkBox(image, kWhite);
    ASSERT_GE(ink[1], 0);
    EXPECT_GE(ink[1], px(top) - 2);     // no line above the band
    EXPECT_LE(ink[3], px(bottom) + 2);  // nor below it
    // The first line starts at the band's top and the last ends at its bottom.
    EXPECT_GE(inkBox(image, kWhite, 0, px(top), px(140), px(top + line / 2))[0], 0);
    EXPECT_GE(inkBox(image, kWhite, 0, px(bottom - line / 2), px(140), px(bottom))[0], 0);
}

// Two rows of plain cells, each with its text in its standard place.
class TwoRows : public ui::TableViewDataSource {
public:
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 6; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath path) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->textLabel()->setText("Row " + std::to_string(path.row));
        cell->textLabel()->setTextColor(ui::Color::black());
        cell->setBackgroundColor(path.row % 2 ? ui::Color::make(0, 0, 1) : ui::Color::white());
        return cell;
    }
};

TEST(GraphicsImageRenderer, DrawsATextViewInsideItsOwnInsetInItsColour) {
    UITestHost host;
    struct Case {
        ui::EdgeInsets inset;
        double padding;
    };
    for (const Case& c : {Case{{8, 0, 8, 0}, 5}, Case{{0, 0, 0, 0}, 0}, Case{{12, 20, 4, 0}, 2}}) {
        auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 80});
        page->setBackgroundColor(ui::Color::white());
        auto textView = std::make_shared<ui::TextView>();
        textView->setFrame({10, 10, 180, 60});
        textView->setText("MMMM");
        textView->setTextContainerInset(c.inset);
        textView->setLineFragmentPadding(c.padding);
        textView->setTextColor(ui::Color::make(1, 0, 0));
        page->addSubview(textView);
        const platform::Image image = GraphicsImageRenderer({200, 80}, 1).image(*page);
        const auto ink = inkBox(image, kWhite);
        ASSERT_GE(ink[0], 0) << c.padding;
        // The ink starts where the inset and padding put the text, a few points in at most.
        EXPECT_GE(ink[0], 10 + c.inset.left + c.padding) << c.padding;
        EXPECT_LE(ink[0], 10 + c.inset.left + c.padding + 3) << c.padding;
        EXPECT_GE(ink[1], 10 + c.inset.top) << c.padding;
        EXPECT_LE(ink[1], 10 + c.inset.top + 8) << c.padding;
        // Red text, not the label colour: the inkiest pixel is red.
        std::array<int, 4> darkest{255, 255, 255, 255};
        for (int y = ink[1]; y <= ink[3]; ++y) {
            for (int x = ink[0]; x <= ink[2]; ++x) {
                const auto p = pixel(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                if (p[1] < darkest[1]) darkest = p;
            }
        }
        EXPECT_GT(darkest[0], 200) << c.padding;
        EXPECT_LT(darkest[1], 60) << c.padding;
    }
}

TEST(GraphicsImageRenderer, DrawsCellsAtTheirRowsWithTheirTextInside) {
    UITestHost host;
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 200});
    screen->setBackgroundColor(ui::Color::white());
    auto table = std::make_shared<ui::TableView>();
    table->setFrame({0, 20, 100, 150});
    table->setRowHeight(50);
    auto rows = std::make_shared<TwoRows>();
    table->setDataSource(rows);
    screen->addSubview(table);
    table->layoutIfNeeded();
    table->setContentOffset({0, 30});
    table->setNeedsLayout();
    table->layoutIfNeeded();

    const platform::Image image = GraphicsImageRenderer({100, 200}, 1).image(*screen);
    // Row 1 (blue) spans 50 to 100 of the content: 20 + 50 - 30 = 40 to 90 on the screen.
    EXPECT_EQ(pixel(image, 95, 41), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 95, 89), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 95, 92), kWhite);
    // Nothing of the table shows past its frame: row 3 ends at 20 + 200 - 30 = 190 > 170.
    EXPECT_EQ(pixel(image, 95, 175), kWhite);
    // Each row's text sits inside its row, inset from the left and centred down it, not piled
    // at the top corner of the cell.
    const auto row2 = inkBox(image, kWhite, 0, 91, 100, 139);
    ASSERT_GE(row2[0], 0);
    EXPECT_GE(row2[0], 10);
    EXPECT_NEAR((row2[1] + row2[3]) / 2.0, 115, 4);
    const auto row1 = inkBox(image, {0, 0, 255, 255}, 0, 41, 90, 89);
    ASSERT_GE(row1[0], 0);
    EXPECT_NEAR((row1[1] + row1[3]) / 2.0, 65, 4);
}

TEST(GraphicsImageRenderer, DrawsBordersShadowsGradientsShapesAndPlaceholders) {
    UITestHost host;
    auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 120, 120});
    page->setBackgroundColor(ui::Color::white());

    auto card = std::make_shared<ui::View>(ui::Rect{10, 10, 40, 40});
    card->setBackgroundColor(ui::Color::white());
    card->layer().borderWidth = 2;
    card->layer().borderColor = ui::Color::make(1, 0, 0);
    card->layer().shadowOpacity = 1;
    card->layer().shadowRadius = 6;
    card->layer().shadowOffset = {0, 0};
    page->addSubview(card);

    auto band = std::make_shared<ui::View>(ui::Rect{60, 10, 40, 40});
    auto gradient = std::make_shared<ui::GradientLayer>();
    gradient->frame = {0, 0, 40, 40};
    gradient->colors = {ui::Color::make(1, 0, 0), ui::Color::make(0, 0, 1)};
    band->layer().addSublayer(gradient);
    page->addSubview(band);

    auto ring = std::make_shared<ui::View>(ui::Rect{10, 60, 40, 40});
    auto arc = std::make_shared<ui::ShapeLayer>();
    arc->path = ui::BezierPath::arc({20, 20}, 15, 0, 2 * 3.14159265358979, true);
    arc->fillColor = nullptr;
    arc->strokeColor = ui::Color::make(0, 1, 0);
    arc->lineWidth = 4;
    ring->layer().addSublayer(arc);
    page->addSubview(ring);

    ui::Picture::Description asset;
    asset.name = "ic_avatar";
    asset.size = {30, 30};
    auto named = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(asset));
    named->setFrame({65, 65, 30, 30});
    page->addSubview(named);

    const platform::Image image = GraphicsImageRenderer({120, 120}, 1).image(*page);
    EXPECT_EQ(pixel(image, 10, 30), (std::array<int, 4>{255, 0, 0, 255}));  // the border on the edge
    EXPECT_EQ(pixel(image, 30, 30), kWhite);                                  // the inside
    // The shadow fades out with the distance from the card's edge.
    const int near = pixel(image, 30, 52)[0];
    const int far = pixel(image, 30, 57)[0];
    EXPECT_LT(near, far);
    EXPECT_LT(far, 255);
    EXPECT_EQ(pixel(image, 30, 5)[0] < 255, true);
    // The gradient runs from red at the top to blue at the bottom.
    const auto top = pixel(image, 80, 11);
    const auto bottom = pixel(image, 80, 48);
    EXPECT_GT(top[0], 220);
    EXPECT_LT(top[2], 35);
    EXPECT_GT(bottom[2], 220);
    EXPECT_LT(bottom[0], 35);
    // The ring is stroked along the circle and empty inside.
    EXPECT_EQ(pixel(image, 45, 80), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(image, 30, 80), kWhite);
    // The named asset without pixels shows as a framed placeholder with its name inside.
    EXPECT_NE(pixel(image, 65, 80), kWhite);
    EXPECT_NE(inkBox(image, pixel(image, 67, 67), 67, 67, 93, 93)[0], -1);
    EXPECT_EQ(pixel(image, 63, 80), kWhite);
}

// A blur shows as its material, a grey see-through fill, lighter or darker with the appearance,
// in the view's rounded shape; vibrancy draws nothing of its own. A view covered by a blur casts
// its shadow as a view with a background does.
TEST(GraphicsImageRenderer, DrawsABlurAsATintedMaterialThatCastsItsViewsShadow) {
    UITestHost host;
    for (const bool dark : {false, true}) {
        auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 120, 80});
        page->setBackgroundColor(dark ? ui::Color::black() : ui::Color::white());
        host.app.setInterfaceStyle(dark ? ui::InterfaceStyle::Dark : ui::InterfaceStyle::Light);
        auto card = std::make_shared<ui::View>(ui::Rect{10, 10, 60, 40});
        card->layer().cornerRadius = 10;
        card->layer().shadowOpacity = 0.5;
        card->layer().shadowRadius = 4;
        card->layer().shadowOffset = {0, 12};  // downwards
        auto blur = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurStyle::SystemThinMaterial));
        blur->setFrame({0, 0, 60, 40});
        blur->layer().cornerRadius = 10;
        blur->setClipsToBounds(true);
        card->addSubview(blur);
        page->addSubview(card);
        auto vibrancy = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::vibrancy(ui::BlurStyle::SystemMaterial));
        vibrancy->setFrame({80, 10, 30, 30});
        page->addSubview(vibrancy);

        const platform::Image image = GraphicsImageRenderer({120, 80}, 1).image(*page, true);
        const auto inside = pixel(image, 40, 30);
        const int ground = dark ? 0 : 255;
        EXPECT_NE(inside[0], ground) << dark;  // the material shows
        if (dark) {
            EXPECT_GT(inside[0], 10);
            EXPECT_LT(inside[0], 60);
        } else {
            EXPECT_LT(inside[0], 250);
            EXPECT_GT(inside[0], 200);
        }
        EXPECT_EQ(pixel(image, 11, 11)[0], ground) << dark;  // the rounded corner stays clear
        EXPECT_EQ(pixel(image, 95, 25)[0], ground) << dark;  // vibrancy alone draws nothing
        if (!dark) {
            EXPECT_LT(pixel(image, 40, 58)[0], 250);  // the shadow below the card, none above it
            EXPECT_EQ(pixel(image, 40, 4)[0], 255);
        }
    }
}

// A sliced picture keeps its corners and stretches its middle: a rounded box stretched wide has
// corners of its own radius, not an ellipse's.
TEST(GraphicsImageRenderer, StretchesASlicedPictureBetweenItsCaps) {
    UITestHost host;
    const uint32_t side = 20;  // 20 by 20 pixels at one a point: a red box with 8-point corners
    auto canvas = BitmapCanvas::make(side, side, false);
    canvas->fillRoundedRect({0, 0, 20, 20}, 8, {1, 0, 0, 1});
    const auto box = std::make_shared<const platform::Image>(canvas->image(1));
    for (const bool sliced : {false, true}) {
        auto picture = ui::Picture::withBitmap(box);
        if (sliced) picture = picture->resizableWithCapInsets({9, 9, 9, 9});
        auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 20});
        page->setBackgroundColor(ui::Color::white());
        auto view = std::make_shared<ui::ImageView>(picture);
        view->setFrame({0, 0, 200, 20});
        view->setContentMode(ui::ContentMode::ScaleToFill);
        page->addSubview(view);
        const platform::Image image = GraphicsImageRenderer({200, 20}, 1).image(*page, true);
        // 30 points in along the top edge: inside the box when its corners keep their size,
        // still in a stretched corner's curve when they do not.
        EXPECT_EQ(pixel(image, 30, 0)[1] < 60, sliced) << sliced;
        EXPECT_EQ(pixel(image, 100, 10), (std::array<int, 4>{255, 0, 0, 255})) << sliced;
        EXPECT_EQ(pixel(image, 0, 0)[1], 255) << sliced;  // the corner itself stays clear
    }
}

TEST(GraphicsImageRenderer, DrawsAnAlertAsACardInTheMiddleOfTheDimmedScreen) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    screen->view()->setBackgroundColor(ui::Color::white());
    auto window = host.show(screen);
    auto alert = std::make_shared<ui::AlertController>("Out of credits", "Calling Ann needs credits.", ui::AlertController::Style::Alert);
    alert->addAction({"Cancel", ui::AlertController::Action::Style::Cancel, {}});
    alert->addAction({"Buy credits", ui::AlertController::Action::Style::Default, {}});
    screen->present(alert, false);
    host.settle();

    const ui::Size size = window->frame().size();
    const platform::Image image = GraphicsImageRenderer(size, 1).image(*window);
    // The screen behind is dimmed by a view of the alert's own, which lies over the whole
    // window: white under black at 40% comes out at 60% grey, so what lies behind still shows.
    const auto& dimming = alert->view()->subviews().front();
    ASSERT_NE(dynamic_cast<const ui::DimmingView*>(dimming.get()), nullptr);
    EXPECT_EQ(dimming->convertRectTo(dimming->bounds(), window.get()), window->bounds());
    const auto dim = pixel(image, 5, 5);
    EXPECT_NEAR(dim[0], 255 * (1 - ui::DimmingView::kAlpha), 3);
    EXPECT_EQ(dim[0], dim[2]);  // grey, not a colour
    // Nothing of the alert lies at the corner below the status bar; its texts are inside the
    // card in the middle.
    EXPECT_EQ(inkBox(image, dim, 0, 60, 60, 200)[0], -1);
    const uint32_t midX = static_cast<uint32_t>(size.width / 2);
    const uint32_t midY = static_cast<uint32_t>(size.height / 2);
    const auto card = pixel(image, midX - 120, midY);
    EXPECT_GT(card[0], dim[0]);
    const auto ink = inkBox(image, card, midX - 130, midY - 100, midX + 130, midY + 100);
    ASSERT_GE(ink[0], 0);
    EXPECT_GT(ink[3] - ink[1], 60);  // title, message and buttons, one under another
}

// An alert's title too long for the card's width wraps onto more lines, in the bold of the
// platform's alert titles, rather than being cut, on the narrowest phone and on a pad.
TEST(AlertPicture, ALongTitleWrapsInBoldRatherThanBeingCut) {
    const std::string kTitle = "Your phone number has expired due to inactivity";
    for (const char* size : {"320x568", "pad"}) {
        SCOPED_TRACE(size);
        UITestHost host(ui::testing::screenSize(size).device);
        auto screen = std::make_shared<ui::ViewController>();
        screen->view()->setBackgroundColor(ui::Color::white());
        auto window = host.show(screen);
        auto alert = std::make_shared<ui::AlertController>(kTitle, "Choose a new number to go on calling and texting.",
                                                           ui::AlertController::Style::Alert);
        alert->addAction({"OK", ui::AlertController::Action::Style::Cancel, {}});
        screen->present(alert, false);
        host.settle();
        auto title = host.driver.find<ui::Label>("alert.title");
        ASSERT_TRUE(title);
        EXPECT_TRUE(title->font().isBold());
        EXPECT_EQ(title->displayedText(), kTitle);
        EXPECT_GE(title->frame().height, 2 * title->font().lineHeight());
        // The message starts below the title's last line.
        auto message = host.driver.find("alert.message");
        ASSERT_TRUE(message);
        EXPECT_GE(message->frame().y, title->frame().maxY());
        qv::testing::screenPicture(*window, std::string("alert-long-title-") + size);
    }
}

TEST(GraphicsImageRenderer, DrawsACardOverTheDimmedPresenterWithRoundedTopCorners) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    screen->view()->setBackgroundColor(ui::Color::white());
    auto window = host.show(screen);
    auto card = std::make_shared<ui::ViewController>();
    card->view()->setBackgroundColor(ui::Color::make(1, 0, 0, 1));
    screen->present(card, false);
    host.settle();
    ASSERT_EQ(card->view()->frame(), (ui::Rect{0, 57, 390, 787}));

    const platform::Image image = GraphicsImageRenderer(window->frame().size(), 1).image(*window);
    const int grey = static_cast<int>(std::lround(255 * (1 - ui::DimmingView::kAlpha)));
    const std::array<int, 4> dimmed{grey, grey, grey, 255};
    const std::array<int, 4> red{255, 0, 0, 255};
    struct Case {
        const char* what;
        uint32_t x, y;
        std::array<int, 4> expected;
    };
    const Case cases[] = {
        {"the presenter, dimmed, between the status bar and the card", 200, 52, dimmed},
        {"the card's top left corner, rounded away", 1, 58, dimmed},
        {"the card's top right corner, rounded away", 388, 58, dimmed},
        {"the card's top edge beside its corners", 200, 57, red},
        {"the card's bottom left corner, square", 0, 843, red},
        {"the card's bottom right corner, square", 389, 843, red},
    };
    for (const Case& c : cases) {
        const auto p = pixel(image, c.x, c.y);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.expected[i], 2) << c.what;
    }
}

class ClearToolbar : public ui::Toolbar {
public:
    void drawRect(ui::Rect) override {}
};

TEST(GraphicsImageRenderer, DrawsToolbarsAndTabBarsWithTheirItemsAndBadges) {
    UITestHost host;
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 150});
    screen->setBackgroundColor(ui::Color::white());
    auto toolbar = std::make_shared<ui::Toolbar>();
    toolbar->setFrame({0, 0, 390, 44});
    auto play = std::make_shared<ui::BarButtonItem>("Play", [](ui::BarButtonItem&) {});
    toolbar->setItems({play, ui::BarButtonItem::flexibleSpace()});
    screen->addSubview(toolbar);
    auto clear = std::make_shared<ClearToolbar>();
    clear->setFrame({0, 50, 390, 44});
    screen->addSubview(clear);
    auto tabs = std::make_shared<ui::TabBar>();
    tabs->setFrame({0, 101, 390, 49});
    tabs->setItems({{"Calls", nullptr, std::nullopt, 0}, {"Messages", nullptr, "3", 1}, {"Settings", nullptr, std::nullopt, 2}});
    screen->addSubview(tabs);
    screen->layoutIfNeeded();

    const platform::Image image = GraphicsImageRenderer({390, 150}, 1).image(*screen);
    const auto greyish = [](std::array<int, 4> p) { return p[0] < 255 && p[0] > 220 && p[0] == p[1]; };
    EXPECT_TRUE(greyish(pixel(image, 300, 20))) << pixel(image, 300, 20)[0];  // the bar's material
    EXPECT_EQ(pixel(image, 300, 70), (std::array<int, 4>{255, 255, 255, 255}));  // a bar that paints nothing
    EXPECT_TRUE(greyish(pixel(image, 30, 140)));  // the tab bar

    // The play button's title is drawn in its frame: dark pixels of text inside it.
    const ui::Rect title = toolbar->itemView(0)->frame();
    bool inked = false;
    for (auto x = static_cast<uint32_t>(title.x); x < static_cast<uint32_t>(title.maxX()); ++x) {
        for (uint32_t y = 10; y < 34; ++y) inked = inked || pixel(image, x, y)[0] < 150;
    }
    EXPECT_TRUE(inked);

    // The badge: a red pill by the top right of the Messages tab's picture.
    const ui::Rect badge = tabs->badgeView(1)->frame();
    const auto red = pixel(image, static_cast<uint32_t>(130 + badge.x + 3), static_cast<uint32_t>(101 + badge.y + 9));
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 100);
}

// Whether any pixel of the box is close to `color` (within 40 a channel).
bool anyNear(const platform::Image& image, std::array<int, 4> color, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const auto p = pixel(image, x, y);
            if (std::abs(p[0] - color[0]) < 40 && std::abs(p[1] - color[1]) < 40 && std::abs(p[2] - color[2]) < 40) return true;
        }
    }
    return false;
}

// A screen in a navigation controller: the status bar over the window's top, the bar below
// it, a title view centred between the left and right items, the list starting below the bar.
TEST(GraphicsImageRenderer, DrawsTheStatusBarAndATitleViewBetweenTheBarsItems) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    screen->view()->setBackgroundColor(ui::Color::white());
    auto segments = std::make_shared<ui::SegmentedControl>();
    segments->insertSegment("Contacts", 0);
    segments->insertSegment("Favorites", 1);
    segments->setSelectedSegmentIndex(0);
    screen->navigationItem().setTitleView(segments);
    screen->navigationItem().setRightBarButtonItems({std::make_shared<ui::BarButtonItem>("Add", [](ui::BarButtonItem&) {})});
    auto nav = std::make_shared<ui::NavigationController>(screen);
    auto window = host.show(nav);
    window->layoutIfNeeded();
    const platform::Image image = testing::screenPicture(*window, "navigation-title-view");
    const double scale = 2;
    auto at = [&](double x, double y) { return pixel(image, static_cast<uint32_t>(x * scale), static_cast<uint32_t>(y * scale)); };

    // The time's ink in the status bar's left part, above the bar.
    EXPECT_TRUE(anyNear(image, {0, 0, 0, 255}, 24 * 2, 10 * 2, 90 * 2, 40 * 2));
    // The segments' grey ground across the bar's middle, clear of the "Add" button at the right.
    const auto middle = at(195, 47 + 22);
    EXPECT_LT(middle[0], 245);
    EXPECT_GT(middle[0], 200);
    EXPECT_TRUE(anyNear(image, {0, 122, 255, 255}, 330 * 2, 47 * 2, 382 * 2, 91 * 2));  // "Add" in the tint
    EXPECT_FALSE(anyNear(image, {0, 122, 255, 255}, 150 * 2, 47 * 2, 240 * 2, 91 * 2));
}

// The status bar's marks are light over a dark screen and dark over a light one.
TEST(GraphicsImageRenderer, DrawsTheStatusBarLightOverADarkScreen) {
    for (const bool darkScreen : {true, false}) {
        SCOPED_TRACE(darkScreen ? "dark screen" : "light screen");
        UITestHost host;
        auto screen = std::make_shared<ui::ViewController>();
        screen->view()->setBackgroundColor(darkScreen ? ui::Color::make(0.2, 0.2, 0.22) : ui::Color::white());
        auto window = host.show(screen);
        window->layoutIfNeeded();
        const platform::Image image = GraphicsImageRenderer({390, 844}, 2).image(*window);
        // The time's ink, and over the dark screen no black mark.
        EXPECT_TRUE(anyNear(image, darkScreen ? std::array<int, 4>{255, 255, 255, 255} : std::array<int, 4>{0, 0, 0, 255},
                            24 * 2, 10 * 2, 90 * 2, 40 * 2));
        if (darkScreen) {
            EXPECT_FALSE(anyNear(image, {0, 0, 0, 255}, 24 * 2, 10 * 2, 90 * 2, 40 * 2));
        }
    }
}

// An attributed label draws each run in its own colour.
TEST(GraphicsImageRenderer, DrawsAttributedTextInEachRunsColour) {
    UITestHost host;
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 40});
    screen->setBackgroundColor(ui::Color::white());
    auto text = std::make_shared<ui::Label>();
    text->setFrame({0, 0, 300, 40});
    ui::TextAttributes red;
    red.foregroundColor = ui::Color::make(1, 0, 0);
    ui::TextAttributes blue;
    blue.foregroundColor = ui::Color::make(0, 0, 1);
    blue.font = ui::Font::system(17, ui::FontWeight::Bold);
    ui::AttributedString runs("MMMMM", red);
    runs.append(ui::AttributedString("MMMMM", blue));
    text->setAttributedText(runs);
    screen->addSubview(text);
    const platform::Image image = GraphicsImageRenderer({300, 40}, 1).image(*screen);
    EXPECT_TRUE(anyNear(image, {255, 0, 0, 255}, 0, 0, 60, 40));
    EXPECT_FALSE(anyNear(image, {0, 0, 255, 255}, 0, 0, 60, 40));
    EXPECT_TRUE(anyNear(image, {0, 0, 255, 255}, 80, 0, 200, 40));
    EXPECT_FALSE(anyNear(image, {255, 0, 0, 255}, 100, 0, 200, 40));
}

// Wrapped onto several lines, each run keeps its own colour (none falls back to the label's).
TEST(GraphicsImageRenderer, DrawsWrappedAttributedTextInEachRunsColour) {
    UITestHost host;
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 120, 120});
    screen->setBackgroundColor(ui::Color::white());
    auto text = std::make_shared<ui::Label>();
    text->setFrame({0, 0, 120, 120});
    text->setNumberOfLines(0);
    text->setTextColor(ui::Color::make(0, 1, 0));
    ui::TextAttributes red;
    red.foregroundColor = ui::Color::make(1, 0, 0);
    ui::TextAttributes blue;
    blue.foregroundColor = ui::Color::make(0, 0, 1);
    blue.font = ui::Font::system(17, ui::FontWeight::Bold);
    ui::AttributedString runs("MMMM MMMM ", red);
    runs.append(ui::AttributedString("MMMM MMMM", blue));
    text->setAttributedText(runs);
    screen->addSubview(text);
    const platform::Image image = testing::screenPicture(*screen, "wrapped-attributed-label", {120, 120});
    // Four lines of one word each, centred down the label: red above the middle, blue below.
    EXPECT_TRUE(anyNear(image, {255, 0, 0, 255}, 0, 0, 240, 120));
    EXPECT_FALSE(anyNear(image, {0, 0, 255, 255}, 0, 0, 240, 116));
    EXPECT_TRUE(anyNear(image, {0, 0, 255, 255}, 0, 124, 240, 240));
    EXPECT_FALSE(anyNear(image, {255, 0, 0, 255}, 0, 124, 240, 240));
    EXPECT_FALSE(anyNear(image, {0, 255, 0, 255}, 0, 0, 240, 240));
}

// A button whose edge insets put its image above its title draws them so: the picture centred
// across the top, the title centred below it, neither beside the other.
TEST(GraphicsImageRenderer, DrawsAButtonsImageAboveItsTitleByItsEdgeInsets) {
    UITestHost host;
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 120, 80});
    screen->setBackgroundColor(ui::Color::white());
    auto button = std::make_shared<ui::Button>();
    button->setFrame({0, 0, 120, 80});
    button->setImage(ui::Picture::withBitmap(solid(24, 24, {255, 0, 0, 255})), ui::ControlStateNormal);
    button->setTitle("MMM", ui::ControlStateNormal);
    button->setTitleColor(ui::Color::make(0, 0, 1), ui::ControlStateNormal);
    screen->addSubview(button);
    UIButton::alignImageAboveTitle(*button, 8);
    const platform::Image image = testing::screenPicture(*screen, "button-image-above-title", {120, 80});
    // The picture: 24 points square, centred across, its bottom above the middle.
    EXPECT_EQ(pixel(image, 120, 60), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_FALSE(anyNear(image, {255, 0, 0, 255}, 0, 0, 90, 160));
    EXPECT_FALSE(anyNear(image, {255, 0, 0, 255}, 150, 0, 240, 160));
    EXPECT_FALSE(anyNear(image, {255, 0, 0, 255}, 0, 90, 240, 160));
    // The title under it, centred across as well.
    EXPECT_TRUE(anyNear(image, {0, 0, 255, 255}, 60, 90, 180, 130));
    EXPECT_FALSE(anyNear(image, {0, 0, 255, 255}, 0, 0, 240, 80));
}

// System symbols are drawn as their shapes in the tint; a symbol without a drawing keeps the
// labelled placeholder (a frame in the tint around its name).
TEST(GraphicsImageRenderer, DrawsSystemSymbolsAsTheirShapes) {
    UITestHost host;
    struct Case {
        const char* name;
        std::array<uint32_t, 2> inked;  // a pixel (of 80 by 80) the shape covers
        std::array<uint32_t, 2> bare;   // one it leaves alone
    };
    const Case cases[] = {
        {"xmark", {40, 40}, {40, 20}},
        {"plus", {40, 12}, {16, 16}},
        {"star.fill", {40, 40}, {6, 74}},
        {"person.fill", {40, 24}, {4, 30}},
        {"phone", {21, 21}, {60, 20}},
        // The buttons of a conversation and its composer: a camera with a bare lens (a cut in
        // the filled one), a film camera, a clip, and the bar's back chevron.
        {"camera", {12, 26}, {40, 45}},
        {"camera.fill", {16, 56}, {52, 45}},
        {"video", {68, 40}, {28, 40}},
        {"paperclip", {28, 40}, {12, 12}},
        {"chevron.left", {28, 40}, {60, 40}},
        {"clock", {40, 28}, {24, 52}},
        {"link", {40, 40}, {8, 8}},
        // A message toast's subtitle mark: two bubbles parted by a gap; the composer's sticker
        // face; the player's marks.
        {"bubble.left.and.bubble.right.fill", {30, 52}, {70, 74}},
        {"face.smiling", {28, 31}, {40, 40}},
        {"play.fill", {30, 40}, {60, 16}},
        {"pause.fill", {26, 40}, {40, 40}},
        {"no.drawing", {1, 40}, {30, 30}},  // no drawing: the placeholder's frame, not a shape
    };
    for (const Case& c : cases) {
        auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 40, 40});
        screen->setBackgroundColor(ui::Color::white());
        ui::PictureRef picture = ui::Picture::systemNamed(c.name);
        if (std::string(c.name) == "no.drawing") {
            ASSERT_FALSE(picture);
            ui::Picture::Description undrawn;
            undrawn.name = c.name;
            undrawn.size = {20, 20};
            undrawn.renderingMode = ui::RenderingMode::AlwaysTemplate;
            undrawn.symbol = true;
            picture = std::make_shared<const ui::Picture>(undrawn);
        }
        ASSERT_TRUE(picture) << c.name;
        auto symbol = std::make_shared<ui::ImageView>(picture);
        symbol->setFrame({0, 0, 40, 40});
        symbol->setContentMode(ui::ContentMode::ScaleAspectFit);
        symbol->setTintColor(ui::Color::make(1, 0, 0));
        screen->addSubview(symbol);
        const platform::Image image = testing::screenPicture(*screen, std::string("symbol-") + c.name, {40, 40});
        EXPECT_TRUE(anyNear(image, {255, 0, 0, 255}, c.inked[0], c.inked[1], c.inked[0] + 1, c.inked[1] + 1)) << c.name;
        // A shape leaves its ground bare and never draws the placeholder's frame along the edge.
        if (std::string(c.name) != "no.drawing") {
            EXPECT_EQ(pixel(image, c.bare[0], c.bare[1]), (std::array<int, 4>{255, 255, 255, 255})) << c.name;
            EXPECT_FALSE(anyNear(image, {255, 0, 0, 255}, 0, 2, 1, 6)) << c.name;
        }
    }
}

// A slider draws its track, in the tint up to the thumb, and its white thumb at the value; a
// disabled button draws its title dimmed.
TEST(GraphicsImageRenderer, DrawsSlidersAndDimsDisabledButtons) {
    UITestHost host;
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 80});
    screen->setBackgroundColor(ui::Color::make(0, 0, 0));
    auto slider = std::make_shared<ui::Slider>();
    slider->setFrame({0, 0, 200, 30});
    slider->setValue(0.5f);
    slider->setTintColor(ui::Color::make(1, 0, 0));
    screen->addSubview(slider);
    auto enabled = std::make_shared<ui::Button>();
    enabled->setFrame({0, 40, 100, 40});
    auto disabled = std::make_shared<ui::Button>();
    disabled->setFrame({100, 40, 100, 40});
    for (const auto& button : {enabled, disabled}) {
        button->setTitle("MMMM", ui::ControlStateNormal);
        button->setTitleColor(ui::Color::make(0, 0, 1), ui::ControlStateNormal);
        screen->addSubview(button);
    }
    disabled->setEnabled(false);
    const platform::Image image = testing::screenPicture(*screen, "slider-and-disabled-button", {200, 80});
    EXPECT_EQ(pixel(image, 2 * 40, 2 * 15), (std::array<int, 4>{255, 0, 0, 255}));   // the track before the thumb
    EXPECT_FALSE(anyNear(image, {255, 0, 0, 255}, 2 * 120, 2 * 10, 2 * 200, 2 * 20));   // none after it
    EXPECT_TRUE(anyNear(image, {219, 219, 224, 255}, 2 * 120, 2 * 10, 2 * 200, 2 * 20));  // but the grey track
    EXPECT_EQ(pixel(image, 2 * 100, 2 * 15), (std::array<int, 4>{255, 255, 255, 255}));  // the thumb in the middle
    EXPECT_TRUE(anyNear(image, {0, 0, 255, 255}, 0, 2 * 40, 2 * 100, 2 * 80));
    EXPECT_FALSE(anyNear(image, {0, 0, 255, 255}, 2 * 100, 2 * 40, 2 * 200, 2 * 80));
    EXPECT_TRUE(anyNear(image, {0, 0, 89, 255}, 2 * 100, 2 * 40, 2 * 200, 2 * 80));
}

class IndexedRows : public ui::TableViewDataSource {
public:
    std::size_t numberOfSections(ui::TableView&) override { return 3; }
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 2; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath path) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->setBackgroundColor(path.row % 2 ? ui::Color::make(0, 0, 1) : ui::Color::make(0, 1, 0));
        return cell;
    }
    std::vector<std::string> sectionIndexTitles(ui::TableView&) override { return {"A", "B", "C"}; }
};

// A table drawn as the root of the picture (not in a window) shows its rows, below its content
// inset, and its section index down the right edge in the tint.
TEST(GraphicsImageRenderer, DrawsADetachedTableWithItsInsetAndSectionIndex) {
    UITestHost host;
    auto rows = std::make_shared<IndexedRows>();
    auto table = std::make_shared<ui::TableView>();
    table->setFrame({0, 0, 200, 300});
    table->setBackgroundColor(ui::Color::white());
    table->setRowHeight(40);
    table->setContentInset({30, 0, 0, 0});
    table->setTintColor(ui::Color::make(1, 0, 0));
    table->setDataSource(rows);
    // Drawn straight away, never laid out by anyone: the renderer lays a detached root out.
    const platform::Image image = GraphicsImageRenderer({200, 300}, 2).image(*table, true);
    testing::screenPicture(*table, "detached-table");
    auto at = [&](double x, double y) { return pixel(image, static_cast<uint32_t>(x * 2), static_cast<uint32_t>(y * 2)); };
    EXPECT_EQ(at(100, 20), (std::array<int, 4>{255, 255, 255, 255}));  // the inset, above the first row
    EXPECT_EQ(at(100, 35)[1], 255);  // row 0 (green) from 30
    EXPECT_EQ(at(100, 75)[2], 255);  // row 1 (blue) from 70
    EXPECT_TRUE(anyNear(image, {255, 0, 0, 255}, 182 * 2, 100 * 2, 200 * 2, 200 * 2));  // the index letters
}

TEST(GraphicsImageRenderer, TransformsScaleAViewAboutItsCentre) {
    UITestHost host;
    auto page = std::make_shared<ui::View>(ui::Rect{0, 0, 40, 40});
    auto dot = std::make_shared<ui::View>(ui::Rect{15, 15, 10, 10});
    dot->setBackgroundColor(ui::Color::make(0, 0, 1));
    page->addSubview(dot);
    dot->setTransform(ui::AffineTransform::scale(2, 2));
    const platform::Image scaled = GraphicsImageRenderer({40, 40}, 1).image(*page);
    EXPECT_EQ(pixel(scaled, 11, 11), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(scaled, 28, 28), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(scaled, 8, 8)[3], 0);
    dot->setTransform(ui::AffineTransform::translation(10, 0));
    const platform::Image moved = GraphicsImageRenderer({40, 40}, 1).image(*page);
    EXPECT_EQ(pixel(moved, 33, 20), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(moved, 17, 20)[3], 0);
}

// A scroll view zoomed to 2 shows its view for zooming twice as large, from the content offset.
TEST(GraphicsImageRenderer, DrawsTheZoomedViewOfAScrollView) {
    UITestHost host;
    struct Zoomer : ui::ScrollViewDelegate {
        std::shared_ptr<ui::View> zoomed;
        std::shared_ptr<ui::View> viewForZooming(ui::ScrollView&) override { return zoomed; }
    };
    auto zoomer = std::make_shared<Zoomer>();
    auto scroll = std::make_shared<ui::ScrollView>();
    scroll->setFrame({0, 0, 40, 40});
    scroll->setMaximumZoomScale(4);
    zoomer->zoomed = std::make_shared<ui::View>(ui::Rect{0, 0, 40, 40});
    zoomer->zoomed->setBackgroundColor(ui::Color::make(1, 1, 1));
    auto quarter = std::make_shared<ui::View>(ui::Rect{0, 0, 20, 20});  // the top left quarter
    quarter->setBackgroundColor(ui::Color::make(1, 0, 0));
    zoomer->zoomed->addSubview(quarter);
    scroll->addSubview(zoomer->zoomed);
    scroll->setDelegate(zoomer);

    scroll->setZoomScale(2);
    scroll->setContentOffset({0, 0});
    const platform::Image topLeft = GraphicsImageRenderer({40, 40}, 1).image(*scroll);
    EXPECT_EQ(pixel(topLeft, 2, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(topLeft, 37, 37), (std::array<int, 4>{255, 0, 0, 255}));  // the quarter fills the view
    scroll->setContentOffset({20, 20});
    const platform::Image middle = GraphicsImageRenderer({40, 40}, 1).image(*scroll);
    EXPECT_EQ(pixel(middle, 10, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(middle, 30, 30), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(middle, 30, 10), (std::array<int, 4>{255, 255, 255, 255}));
}

// A player layer draws its player's frame (a plain dark still headless) placed by its gravity.
TEST(GraphicsImageRenderer, DrawsAPlayerLayersFrameByItsGravity) {
    UITestHost host;
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
    auto player = ui::VideoPlayer::create("page.mp4");
    player->setPresentationSize({200, 100});
    auto layer = ui::PlayerLayer::withPlayer(player);
    layer->frame = {0, 0, 100, 100};
    screen->layer().addSublayer(layer);
    struct Case {
        ui::PlayerLayer::VideoGravity gravity;
        bool coversTop;  // the frame reaches the top rows
    } cases[] = {{ui::PlayerLayer::VideoGravity::ResizeAspect, false},
                 {ui::PlayerLayer::VideoGravity::ResizeAspectFill, true},
                 {ui::PlayerLayer::VideoGravity::Resize, true}};
    for (const auto& c : cases) {
        layer->videoGravity = c.gravity;
        const platform::Image image = GraphicsImageRenderer({100, 100}, 1).image(*screen);
        EXPECT_GT(pixel(image, 50, 40)[3], 0) << static_cast<int>(c.gravity);   // inside the frame
        EXPECT_EQ(pixel(image, 50, 10)[3] > 0, c.coversTop) << static_cast<int>(c.gravity);
    }
    // Nothing a person would read (no file name, no time) lies on the frame: each row is one
    // colour across, darker downwards.
    const platform::Image still = GraphicsImageRenderer({100, 100}, 1).image(*screen);
    bool plain = true;
    for (uint32_t y = 0; y < 100; ++y) {
        for (uint32_t x = 0; x < 100; ++x) plain = plain && pixel(still, x, y) == pixel(still, 0, y);
    }
    EXPECT_TRUE(plain);
    EXPECT_GT(pixel(still, 50, 5)[0], pixel(still, 50, 95)[0]);
    layer->player = nullptr;
    EXPECT_EQ(pixel(GraphicsImageRenderer({100, 100}, 1).image(*screen), 50, 40)[3], 0);
}

// Layers added to a view lie above what the view draws of itself: a video over an image view's
// still, a picture layer over it; where no layer lies, the still shows.
TEST(GraphicsImageRenderer, DrawsSublayersAboveAnImageViewsPicture) {
    UITestHost host;
    auto still = std::make_shared<ui::ImageView>(ui::Picture::withBitmap(solid(2, 2, {0, 0, 255, 255})));
    still->setFrame({0, 0, 20, 10});
    still->setContentMode(ui::ContentMode::ScaleToFill);
    auto player = ui::VideoPlayer::create("page.mp4");
    player->setPresentationSize({10, 10});
    auto video = ui::PlayerLayer::withPlayer(player);
    auto picture = std::make_shared<ui::Layer>();
    picture->contents = ui::Picture::withBitmap(solid(2, 2, {0, 255, 0, 255}));
    const std::shared_ptr<ui::Layer> layers[] = {video, picture};
    for (const auto& layer : layers) {
        layer->frame = {0, 0, 10, 10};
        still->layer().addSublayer(layer);
        const platform::Image image = GraphicsImageRenderer({20, 10}, 1).image(*still);
        EXPECT_NE(pixel(image, 5, 5), (std::array<int, 4>{0, 0, 255, 255})) << layer->describe();
        EXPECT_EQ(pixel(image, 15, 5), (std::array<int, 4>{0, 0, 255, 255})) << layer->describe();
        layer->removeFromSuperlayer();
    }
    // The picture layer exactly: its green, not the blue beneath.
    picture->frame = {0, 0, 10, 10};
    still->layer().addSublayer(picture);
    EXPECT_EQ(pixel(GraphicsImageRenderer({20, 10}, 1).image(*still), 5, 5), (std::array<int, 4>{0, 255, 0, 255}));
}

// The share of pixels of a region that are nearly white.
double whiteShare(const platform::Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int white = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const auto p = pixel(image, x, y);
            white += p[0] > 220 && p[1] > 220 && p[2] > 220 ? 1 : 0;
        }
    }
    return static_cast<double>(white) / ((x1 - x0) * (y1 - y0));
}

// Rows of a settings-like list: a checkmark, a disclosure chevron, a switch as the accessory
// view (on in its own tint, then off), and a plain row.
class AccessoryRows : public ui::TableViewDataSource {
public:
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 4; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath path) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->textLabel()->setText("Row " + std::to_string(path.row));
        cell->setTintColor(ui::Color::make(1, 0, 0));
        if (path.row == 0) cell->setAccessoryType(ui::AccessoryType::Checkmark);
        if (path.row == 1) cell->setAccessoryType(ui::AccessoryType::DisclosureIndicator);
        if (path.row == 2) {
            auto toggle = std::make_shared<ui::Switch>();
            toggle->setOnTintColor(ui::Color::make(0, 0, 1));
            toggle->setOn(switchOn);
            cell->setAccessoryView(toggle);
        }
        return cell;
    }
    bool switchOn = true;
};

TEST(GraphicsImageRenderer, DrawsRowAccessoriesAndSwitchesOnAndOff) {
    UITestHost host;
    auto table = std::make_shared<ui::TableView>();
    table->setFrame({0, 0, 200, 200});
    table->setRowHeight(50);
    auto rows = std::make_shared<AccessoryRows>();
    table->setDataSource(rows);
    table->layoutIfNeeded();
    const std::array<int, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255};

    // Two pixels a point.
    const platform::Image on = testing::screenPicture(*table, "row-accessories", {200, 200});
    // The checkmark in the tint at the right edge of its row, and only there.
    EXPECT_TRUE(anyNear(on, red, 300, 0, 370, 100));
    EXPECT_FALSE(anyNear(on, red, 300, 100, 400, 400));
    // The chevron in grey at the right of the second row; the plain row has nothing there.
    EXPECT_TRUE(anyNear(on, {199, 199, 200, 255}, 330, 100, 370, 200));
    EXPECT_EQ(inkBox(on, kWhite, 240, 300, 400, 400)[0], -1);
    // The switch sits at the right of its row at its own size, its track in its on tint.
    const auto cell = table->cellForRow({0, 2});
    ASSERT_TRUE(cell && cell->accessoryView());
    EXPECT_EQ(cell->accessoryView()->frame(), (ui::Rect{200 - 16 - 51, (50 - 31) / 2.0, 51, 31}));
    EXPECT_TRUE(anyNear(on, blue, 270, 220, 300, 280));

    rows->switchOn = false;
    table->reloadData();
    table->layoutIfNeeded();
    const platform::Image off = testing::screenPicture(*table, "row-switch-off", {200, 200});
    EXPECT_FALSE(anyNear(off, blue, 260, 200, 380, 300));
    EXPECT_NE(inkBox(off, kWhite, 260, 200, 380, 300)[0], -1);  // the grey track and its knob
}

// Rows that delete, but for the last, which inserts.
class EditableRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 3; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath path) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->textLabel()->setText("Row " + std::to_string(path.row));
        return cell;
    }
    bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
    ui::EditingStyle editingStyleForRow(ui::TableView&, ui::IndexPath path) override {
        return path.row == 2 ? ui::EditingStyle::Insert : ui::EditingStyle::Delete;
    }
};

TEST(GraphicsImageRenderer, DrawsEditingControlsAndTheRedDeleteConfirmation) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    auto table = std::make_shared<ui::TableView>();
    table->setFrame({0, 100, 390, 150});
    table->setRowHeight(50);
    auto rows = std::make_shared<EditableRows>();
    table->setDataSource(rows);
    table->setDelegate(rows);
    screen->view()->setBackgroundColor(ui::Color::white());
    screen->view()->addSubview(table);
    auto window = host.show(screen);
    table->setEditing(true, false);
    table->layoutIfNeeded();
    ASSERT_TRUE(host.driver.tap(table->cellForRow({0, 1})->editingControl()));
    table->layoutIfNeeded();

    const platform::Image image = testing::screenPicture(*window, "table-editing");
    const std::array<int, 4> red{255, 59, 48, 255}, green{52, 199, 89, 255};
    // Each row's round control at its leading edge (two pixels a point): red minus, green plus.
    EXPECT_TRUE(anyNear(image, red, 20, 220, 70, 280));
    EXPECT_TRUE(anyNear(image, red, 20, 320, 70, 380));
    EXPECT_TRUE(anyNear(image, green, 20, 420, 70, 480));
    EXPECT_FALSE(anyNear(image, red, 20, 420, 70, 480));
    // The minus's bar is cut out of its disc: white in the middle.
    EXPECT_EQ(pixel(image, 44, 250), kWhite);
    // The second row's "Delete" fills its trailing end in red, its title in white.
    const ui::Rect confirm = table->cellForRow({0, 1})->deleteConfirmationButton()->frame();
    const auto right = static_cast<uint32_t>(2 * confirm.maxX() - 4);
    EXPECT_TRUE(anyNear(image, red, right - 4, 304, right, 310));
    EXPECT_NE(inkBox(image, red, static_cast<uint32_t>(2 * confirm.x + 4), 310, right, 390)[0], -1);
    // The first row's text moved right, clear of its control.
    EXPECT_EQ(inkBox(image, kWhite, 70, 200, 115, 300)[0], -1);
    EXPECT_NE(inkBox(image, kWhite, 115, 200, 300, 300)[0], -1);
}

TEST(GraphicsImageRenderer, DrawsANumberPadsKeysPageDotsAndSpinners) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    screen->view()->setBackgroundColor(ui::Color::make(0.2, 0.2, 0.2));
    auto field = ui::TextField::create();
    field->setFrame({20, 100, 350, 40});
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    auto pages = std::make_shared<ui::PageControl>();
    pages->setFrame({95, 200, 200, 26});
    pages->setNumberOfPages(3);
    pages->setCurrentPage(1);
    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::Large);
    spinner->setColor(ui::Color::make(0, 0, 1));
    spinner->setFrame({176, 260, 37, 37});
    spinner->startAnimating();
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{field, pages, spinner}) screen->view()->addSubview(v);
    auto window = host.show(screen);
    ASSERT_TRUE(field->becomeFirstResponder());

    const platform::Image image = testing::screenPicture(*window, "number-pad");
    // Every key is a white rounded key with its digit in dark ink; no letter keys.
    const auto keys = host.app.keyboard().keys();
    ASSERT_EQ(keys.size(), 11u);
    for (const auto& key : keys) {
        if (key.kind != ui::Keyboard::Key::Kind::Character) continue;
        const ui::Rect k = key.frame;
        EXPECT_EQ(pixel(image, static_cast<uint32_t>(2 * k.x + 8), static_cast<uint32_t>(2 * k.y + 8)), kWhite) << key.title;
        EXPECT_NE(inkBox(image, kWhite, static_cast<uint32_t>(2 * k.x + 4), static_cast<uint32_t>(2 * k.y + 4),
                         static_cast<uint32_t>(2 * k.maxX() - 4), static_cast<uint32_t>(2 * k.maxY() - 4))[0],
                  -1)
            << key.title;
    }
    // The dots: the middle one white, the others dimmer, nothing between them.
    const auto dot = [&](double x) { return pixel(image, static_cast<uint32_t>(2 * x), 2 * 213); };
    EXPECT_EQ(dot(195), kWhite);
    EXPECT_GT(dot(179)[0], 60);
    EXPECT_LT(dot(179)[0], 200);
    EXPECT_EQ(dot(187), (std::array<int, 4>{51, 51, 51, 255}));
    // The spinner's spokes in its colour around its centre.
    EXPECT_TRUE(anyNear(image, {0, 0, 255, 255}, 2 * 176, 2 * 260, 2 * 213, 2 * 297));
}

// A table's background view lies behind the rows as large as the table and stays put while
// the rows scroll.
TEST(GraphicsImageRenderer, DrawsATablesBackgroundViewBehindItsRows) {
    UITestHost host;
    auto table = std::make_shared<ui::TableView>();
    table->setFrame({0, 0, 100, 200});
    table->setRowHeight(50);
    auto rows = std::make_shared<TwoRows>();
    table->setDataSource(rows);
    auto background = std::make_shared<ui::View>();
    background->setBackgroundColor(ui::Color::make(0, 1, 0));
    table->setBackgroundView(background);
    table->setContentOffset({0, 150});
    table->layoutIfNeeded();
    EXPECT_EQ(background->frame(), (ui::Rect{0, 150, 100, 200}));
    EXPECT_EQ(table->subviews().front(), background);

    const platform::Image image = testing::screenPicture(*table, "table-background", {100, 200});
    // Rows 3 to 5 cover the top 150 points (row 3 blue); below the last row the background shows
    // (two pixels a point).
    EXPECT_EQ(pixel(image, 190, 20), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 190, 350), (std::array<int, 4>{0, 255, 0, 255}));
}

// The share sheet lists what it shares and closes by its button, telling its owner nothing was
// shared.
TEST(GraphicsImageRenderer, DrawsTheShareSheetListingItsItems) {
    UITestHost host;
    auto root = std::make_shared<ui::ViewController>();
    auto window = host.show(root);
    const Bytes png = *platform::Image::make(2, 2, Bytes(16, 255))->pngData();
    auto share = std::make_shared<ui::ActivityViewController>(std::vector<platform::Value>{std::string("https://example.com/invite"), png});
    std::optional<bool> completed;
    share->setCompletion([&](std::optional<std::string> type, bool done) { completed = done || type.has_value(); });
    root->present(share, true);
    host.settle();
    // On a phone the sheet is a card below the status bar.
    EXPECT_EQ(host.driver.dump(*share->view()),
              "View frame=(0,57,390,787) bg=#f2f2f7ff layer={corner=10 corners=top clips}\n"
              "  Label#share.items text=\"2 items\" font=17/semibold color=label\n"
              "  Button#share.close tint=secondaryLabel image=xmark(template)\n"
              "  StackView axis=vertical spacing=8\n"
              "    Label#share.item.0 text=\"https://example.com/invite\" font=15/regular color=secondaryLabel lines=2\n"
              "    Label#share.item.1 text=\"Image\" font=15/regular color=secondaryLabel lines=2\n");
    const platform::Image image = testing::screenPicture(*window, "share-sheet");
    const ui::Rect item = share->view()->subviews()[2]->subviews()[0]->frame();
    EXPECT_GT(item.width, 100);
    EXPECT_NE(inkBox(image, pixel(image, 5, 400), 20, 0, 380, 300)[0], -1);

    ASSERT_TRUE(host.driver.tap("share.close"));
    host.settle();
    EXPECT_EQ(completed, false);
    EXPECT_FALSE(root->presentedViewController());
}

// A round photo: a layer with a corner radius that masks to its bounds cuts its contents, its
// sublayers and its subviews to the round shape, at the device's scale too.
TEST(GraphicsImageRenderer, ClipsContentsSublayersAndSubviewsToARoundMask) {
    UITestHost host;
    const std::array<int, 4> red{255, 0, 0, 255};
    struct Case {
        const char* name;
        std::function<void(ui::View&)> fill;  // puts red over the whole 40 by 40 photo
    };
    const Case cases[] = {
        {"subview", [](ui::View& photo) {
             auto picture = std::make_shared<ui::ImageView>(ui::Picture::withBitmap(solid(4, 4, {255, 0, 0, 255})));
             picture->setFrame({0, 0, 40, 40});
             photo.addSubview(picture);
         }},
        {"image", [](ui::View&) {}},
        {"contents", [](ui::View& photo) { photo.layer().contents = ui::Picture::withBitmap(solid(4, 4, {255, 0, 0, 255})); }},
        {"sublayer", [](ui::View& photo) {
             auto inner = std::make_shared<ui::Layer>();
             inner->frame = {0, 0, 40, 40};
             inner->cornerRadius = 20;
             inner->masksToBounds = true;
             auto shape = std::make_shared<ui::ShapeLayer>();
             shape->path = ui::BezierPath::rect({0, 0, 40, 40});
             shape->fillColor = ui::Color::make(1, 0, 0);
             inner->addSublayer(shape);
             photo.layer().addSublayer(inner);
         }},
    };
    for (const Case& c : cases) {
        auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 60, 60});
        screen->setBackgroundColor(ui::Color::white());
        auto photo = std::make_shared<ui::ImageView>();
        if (std::string(c.name) == "image") photo->setImage(ui::Picture::withBitmap(solid(4, 4, {255, 0, 0, 255})));
        photo->setContentMode(ui::ContentMode::ScaleAspectFill);
        photo->setFrame({10, 10, 40, 40});
        photo->layer().cornerRadius = 20;
        photo->setClipsToBounds(true);
        c.fill(*photo);
        screen->addSubview(photo);
        const platform::Image image = testing::screenPicture(*screen, std::string("round-") + c.name, {60, 60});
        EXPECT_EQ(pixel(image, 60, 60), red) << c.name;                    // the middle
        EXPECT_EQ(pixel(image, 22, 22), kWhite) << c.name;                 // a corner of the square
        EXPECT_EQ(pixel(image, 97, 97), kWhite) << c.name;                 // and the opposite one
        EXPECT_EQ(pixel(image, 60, 21), red) << c.name;                    // the top of the circle
    }
}

// A search carried by the navigation item is drawn in the bar's row under the title, which
// stays in the title row.
TEST(GraphicsImageRenderer, DrawsTheNavigationBarsSearchUnderItsTitle) {
    UITestHost host;
    auto root = std::make_shared<ui::ViewController>();
    root->navigationItem().setTitle("Contacts");
    auto search = ui::SearchController::create();
    search->searchBar()->setPlaceholder("Search");
    root->navigationItem().setSearchController(search);
    auto window = host.show(std::make_shared<ui::NavigationController>(root));
    host.settle();
    const platform::Image image = testing::screenPicture(*window, "navigation-search");
    // Two pixels a point: the title's ink in the title row (47 to 91), the field's in the search
    // row (91 to 143).
    const std::array<int, 4> bar = pixel(image, 4, 100);
    const auto title = inkBox(image, bar, 300, 94, 480, 182);
    ASSERT_NE(title[0], -1);
    EXPECT_NEAR((title[1] + title[3]) / 2.0, 138, 8);
    EXPECT_NE(inkBox(image, bar, 20, 186, 760, 284)[0], -1);
}

TEST(ZRInitialsImage, DrawsInitialsOnTheGradientOncePerTextAndSize) {
    UITestHost host;  // a phone: three pixels a point
    const auto white = ui::Color::white();
    auto large = ZRInitialsImage::createDefaultPhotoFromString("AL", white, ui::Color::black(), true);
    auto small = ZRInitialsImage::createDefaultPhotoFromString("AL", white, nullptr, false);
    ASSERT_TRUE(large && small);
    EXPECT_EQ(large->size(), (ui::Size{84, 84}));
    EXPECT_EQ(small->size(), (ui::Size{38, 38}));
    const platform::Image& bitmap = *large->bitmap();
    ASSERT_EQ(bitmap.width(), 252u);

    // The gradient runs from blue at the top left to green at the bottom right, fully opaque
    // (the background colour asked for plays no part), on a disc: the picture is round, clear
    // in its corners; the initials are white in the middle.
    const auto topLeft = pixel(bitmap, 50, 50);
    const auto bottomRight = pixel(bitmap, 200, 200);
    EXPECT_GT(topLeft[2], topLeft[1]);
    EXPECT_GT(bottomRight[1], bottomRight[2]);
    EXPECT_EQ(topLeft[3], 255);
    EXPECT_EQ(bottomRight[3], 255);
    for (auto [x, y] : {std::pair{1u, 1u}, std::pair{250u, 1u}, std::pair{1u, 250u}, std::pair{250u, 250u}}) {
        EXPECT_EQ(pixel(bitmap, x, y)[3], 0) << x << "," << y;
    }
    EXPECT_EQ(pixel(bitmap, 126, 2)[3], 255);  // the disc reaches the edges at their middles
    EXPECT_EQ(whiteShare(bitmap, 0, 0, 252, 40), 0);
    EXPECT_GT(whiteShare(bitmap, 60, 90, 192, 162), 0.1);

    // Every contact with the same initials shares one picture of each size.
    EXPECT_EQ(ZRInitialsImage::createDefaultPhotoFromString("AL", white, nullptr, true), large);
    EXPECT_EQ(ZRInitialsImage::createDefaultPhotoFromString("AL", white, nullptr, false), small);
    auto cached = ZRInitialsImage::cache().find("AL");
    ASSERT_TRUE(cached);
    EXPECT_EQ((*cached)->largeImage(), large);
    auto other = ZRInitialsImage::createDefaultPhotoFromString("#", white, nullptr, true);
    EXPECT_NE(other, large);
    EXPECT_NE(*other->bitmap(), bitmap);
    EXPECT_EQ(pixel(*other->bitmap(), 50, 50), topLeft);
}

}  // namespace
}  // namespace qv
