/*
 * Exercises the small text and button views on a simulated host. Each test builds its views, sets
 * a font and frame where layout matters, then compares a printed dump, a list of styled runs or
 * the handlers that a simulated tap has run. The link tests work out their tap points from font
 * advances or from the view's own layout, so they follow the font's measurements instead of fixed
 * positions.
 */
#include <gtest/gtest.h>

#include "foundation/cells/BadgedLabel.h"
#include "foundation/cells/LabelExtensions.h"
#include "foundation/cells/LinkableLabel.h"
#include "foundation/cells/LinkableTextView.h"
#include "foundation/cells/NotFoundView.h"
#include "foundation/cells/OutlinedLabel.h"
#include "foundation/cells/PYXSolidBackgroundButton.h"
#include "foundation/cells/TextViewExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

TEST(BadgedLabel, ShowsItsWordInsetOnItsColour) {
    UITestHost host;
    auto blocked = BadgedLabel::make<BlockedLabel>();
    auto product = BadgedLabel::make<VormelianLabel>();
    // Made without a subclass, the label has no word of its own, so its text stays unset.
    auto plain = BadgedLabel::make();
    EXPECT_EQ(host.driver.dump(*blocked),
              "BlockedLabel bg=colorQvrnRed layer={corner=3 clips}\n"
              "  Label text=\"BLOCKED\" font=8.05/semibold color=colorQvrnWhite\n");
    EXPECT_EQ(product->label()->text(), "VORMELIAN");
    EXPECT_EQ(product->backgroundColor(), UIColor::qvrnBlue());
    EXPECT_FALSE(plain->label()->text());
    // Inset 4 points across and 2 down.
    std::vector<std::string> constraints;
    // The descriptions are compared as an ordered list, so adding the same constraints in another
    // order would fail the test too.
    for (const auto& c : blocked->constraints()) constraints.push_back(c->describe());
    EXPECT_EQ(constraints, (std::vector<std::string>{"Label.leading = BlockedLabel.leading + 4",
                                                     "Label.trailing = BlockedLabel.trailing - 4",
                                                     "Label.top = BlockedLabel.top + 2",
                                                     "Label.bottom = BlockedLabel.bottom - 2"}));
}

// The width of a text in the 10-point system font.
double width10(const std::string& text) {
    double width = 0;
    // Adds up the advance of each code point, which gives the x position where the next glyph
    // would start on a single line.
    for (double advance : ui::Font::system(10).advances(ui::codePoints(text))) width += advance;
    return width;
}

std::shared_ptr<LinkableLabel> linkLabel(const std::string& text) {
    auto label = std::make_shared<LinkableLabel>();
    label->setFont(ui::Font::system(10));
    label->setText(text);
    label->setNumberOfLines(0);
    // The label lays its text out in its own bounds to find a tapped glyph, so it needs a real
    // size before any tap.
    label->setFrame({0, 0, 200, 24});
    return label;
}

TEST(LinkableLabel, RunsTheHandlerOfTheTappedLink) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    host.show(screen);
    auto label = linkLabel("Read the Terms or the Policy");
    screen->view()->addSubview(label);
    std::vector<std::string> opened;
    label->addLinkStyleForText("Terms", [&] { opened.push_back("terms"); });
    label->addLinkStyleForText("Terms", [&] { opened.push_back("terms again"); });  // restyled, no second action
    label->addLinkStyleForText("Policy", [&] { opened.push_back("policy"); });
    label->addLinkStyleForText("Nowhere", [&] { opened.push_back("nowhere"); });
    label->addLinkStyleForText(std::nullopt, [&] { opened.push_back("none"); });
    // Five calls leave two actions: the second "Terms" has a range already taken, "Nowhere" is not
    // in the text, and a missing text returns at once.
    ASSERT_EQ(label->actions().size(), 2u);
    EXPECT_TRUE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->attributedText()->describe(),
              "\"Read the \"{10/regular label} \"Terms\"{10/medium colorQvrnBlue} \" or the \"{10/regular label} "
              "\"Policy\"{10/medium colorQvrnBlue}");

    struct Case {
        double x;
        std::vector<std::string> opened;
    };
    // "Terms" starts after "Read the ", "Policy" after "Read the Terms or the "; between them
    // is " or the ". A tap beside the end of the line finds the line's last glyph, as the
    // platform's layout does.
    const double terms = width10("Read the "), gap = width10("Read the Terms or"), policy = width10("Read the Terms or the ");
    // Keeps 60 points free for "Policy" before x = 190, so that the last tap falls beside the line
    // and the text does not wrap at 200.
    ASSERT_LT(policy + 60, 190);
    for (const Case& c : {Case{terms + 1, {"terms"}}, Case{gap, {}}, Case{policy + 2, {"policy"}}, Case{190, {"policy"}}}) {
        // The handlers append to this shared list, so it must be emptied before each tap.
        opened.clear();
        ASSERT_TRUE(host.driver.tap(label, ui::Point{c.x, 5}));
        EXPECT_EQ(opened, c.opened) << c.x;
    }
    // A label without text takes no links.
    auto empty = std::make_shared<LinkableLabel>();
    // The label returns before it stores an action, and the recogniser is created only after one
    // is stored, so neither exists here.
    empty->addLinkStyleForText("x", [] {});
    EXPECT_TRUE(empty->actions().empty());
    EXPECT_FALSE(empty->tapRecognizer());
}

TEST(LinkableTextView, RunsEveryHandlerWhoseRangeIsUnderTheTap) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    host.show(screen);
    auto textView = std::make_shared<LinkableTextView>();
    textView->setEditable(false);  // read only, as the screens show their linked texts
    textView->setFont(ui::Font::system(10));
    textView->setText("See our privacy policy");
    textView->setFrame({0, 100, 300, 60});  // below the status bar, where its text is not inset for it
    screen->view()->addSubview(textView);
    std::vector<std::string> opened;
    // The two links overlap on purpose: "privacy policy" covers characters 8 to 21 and "policy" 16
    // to 21. Unlike the label, the text view keeps an action for each call that finds its text.
    textView->addLinkStyle("privacy policy", 22, [&] { opened.push_back("policy"); });
    textView->addLinkStyle("policy", 25, [&] { opened.push_back("policy word"); });
    textView->addLinkStyle("absent", 22, [&] { opened.push_back("absent"); });
    ASSERT_EQ(textView->actions().size(), 2u);
    // "privacy" starts at glyph 8, "policy" at glyph 16 (in the links' larger style); the line
    // is about 20 high below the 8-point inset.
    const ui::TextLayout layout = textView->layoutManager();
    const ui::Rect privacy = layout.boundingRectForGlyph(8), policy = layout.boundingRectForGlyph(16);
    ASSERT_GT(policy.x, privacy.x + 40);
    struct Case {
        ui::Point at;
        std::vector<std::string> opened;
    };
    // The first two taps touch only the longer range; the assertion above ensures that 40 points
    // into it is still left of "policy". The third touches both, and the handlers run in the order
    // they were added. The fourth lies before the links, and the last is at the right x but below
    // the line.
    for (const Case& c : {Case{{privacy.x + 2, 10}, {"policy"}}, Case{{privacy.x + 40, 10}, {"policy"}},
                          Case{{policy.x + 2, 10}, {"policy", "policy word"}}, Case{{20, 10}, {}}, Case{{privacy.x + 2, 30}, {}}}) {
        opened.clear();
        ASSERT_TRUE(host.driver.tap(textView, c.at));
        EXPECT_EQ(opened, c.opened) << c.at.x << "," << c.at.y;
        EXPECT_FALSE(host.app.keyboard().isShown()) << "a read-only text takes no typing";
    }
    EXPECT_FALSE(UITextView::pointTouchesSomeCharacterInRange(*textView, {privacy.x + 2, 10}, {8, 0}));  // an empty range
    // Without padding the text starts at the view's corner, so the plain width of "See our ",
    // still in the 10-point font, plus 1 lands on glyph 8.
    UITextView::removePadding(*textView);
    EXPECT_EQ(textView->textContainerInset(), ui::EdgeInsets{});
    EXPECT_TRUE(UITextView::pointTouchesSomeCharacterInRange(*textView, {width10("See our ") + 1, 2}, {8, 1}));
}

TEST(LabelExtensions, RestyleAPhraseOrTheSearchTextItself) {
    struct Case {
        const char* what;
        std::optional<std::string> text;  // the label's text
        std::string phrase;
        bool found;
        const char* runs;  // none: the label has no text
    };
    // The runs show what was kept as well as what was added. In the third case the run has no
    // "label" colour, because that text was built from the phrase alone and received nothing but
    // the font.
    const Case cases[] = {
        {"found", "Call Ann now", "Ann", true, "\"Call \"{17/regular label} \"Ann\"{17/semibold label} \" now\"{17/regular label}"},
        {"missing", "Call Ann now", "Bob", false, "\"Call Ann now\"{17/regular label}"},
        {"label without text", std::nullopt, "Ann", true, "\"Ann\"{17/semibold}"},
        {"empty phrase", "Call", "", false, "\"Call\"{17/regular label}"},
    };
    for (const Case& c : cases) {
        auto label = std::make_shared<ui::Label>();
        label->setText(c.text);
        ui::TextAttributes bold;
        bold.font = ui::Font::system(17, ui::FontWeight::Semibold);
        // The result tells whether the phrase was found; the runs checked next prove that a false
        // result left the text as it was.
        EXPECT_EQ(UILabel::addAttributes(*label, bold, c.phrase), c.found) << c.what;
        EXPECT_EQ(label->attributedText()->describe(), c.runs) << c.what;
    }
    auto label = std::make_shared<ui::Label>();
    // The size differs from the default 17, which shows that the bold helper reads it from the
    // label. The later call without a text must leave the runs alone.
    label->setFont(ui::Font::system(13));
    label->setText("Hi Ann");
    UILabel::addBoldStyleForText(*label, "Ann");
    UILabel::addBoldStyleForText(*label, std::nullopt);
    EXPECT_EQ(label->attributedText()->describe(), "\"Hi \"{13/regular label} \"Ann\"{13/semibold label}");
}

TEST(OutlinedLabel, StrokesThenFillsAndKeepsItsShadowOffset) {
    auto label = std::make_shared<OutlinedLabel>();
    label->setText("42");
    label->setTextColor(UIColor::qvrnWhite());
    label->setShadowColor(ui::Color::black());
    label->setShadowOffset({1, 2});
    const ui::GraphicsContext drawn = label->draw();
    // The order matters: the fill comes second so that it covers the inner half of the outline,
    // which would otherwise eat into the glyphs.
    ASSERT_EQ(drawn.textDraws.size(), 2u);
    const auto& stroke = drawn.textDraws[0];
    const auto& fill = drawn.textDraws[1];
    EXPECT_EQ(stroke.mode, ui::GraphicsContext::TextDrawingMode::Stroke);
    EXPECT_EQ(stroke.lineWidth, 1);
    EXPECT_EQ(stroke.color, ui::Color::black());
    EXPECT_EQ(stroke.shadowOffset, (ui::Size{1, 2}));
    EXPECT_EQ(fill.mode, ui::GraphicsContext::TextDrawingMode::Fill);
    EXPECT_EQ(fill.color, UIColor::qvrnWhite());
    // The shadow belongs to the stroke pass only. The label's own offset and text colour must be
    // unchanged after drawing, or the next draw would start from the wrong values.
    EXPECT_EQ(fill.shadowOffset, (ui::Size{0, 0}));
    EXPECT_EQ(label->shadowOffset(), (ui::Size{1, 2}));
    EXPECT_EQ(label->textColor(), UIColor::qvrnWhite());
}

TEST(SmallViews, SolidButtonImageAboveTitleAndNotFoundPlaceholder) {
    UITestHost host;
    auto solid = std::make_shared<PYXSolidBackgroundButton>();
    solid->setTitle("Continue", ui::ControlStateNormal);
    // The button is built in code, so the test makes the call that loading from a nib would make.
    solid->awakeFromNib();
    solid->setFrame({0, 0, 200, 50});  // the size a screen gives it
    EXPECT_EQ(host.driver.dump(*solid),
              "PYXSolidBackgroundButton frame=(0,0,200,50) layer={corner=8 clips} title=\"Continue\" font=17.25/medium "
              "titleColor=systemBlue\n");

    auto tab = std::make_shared<ui::Button>();
    tab->setTitle("Calls", ui::ControlStateNormal);
    UIButton::alignImageAboveTitle(*tab, 8);  // no image: nothing changes
    EXPECT_EQ(tab->imageEdgeInsets(), ui::EdgeInsets{});
    tab->setImage(UIImage::loadNamed("ic_trash_30x30"), ui::ControlStateNormal);
    UIButton::alignImageAboveTitle(*tab, 8);
    // Image 30 x 30, title "Calls" in 15 points, one line (18) high.
    const ui::Size title = tab->titleLabel()->sizeThatFits({0, 0});
    ASSERT_EQ(title.height, 18);
    // The stacked height is 30 + 18 + 8 = 56, so the image moves by 56 - 30 = 26 and the title by
    // 56 - 18 = 38. The sideways insets use the other part's width, which cancels the side by side
    // placement.
    EXPECT_EQ(tab->imageEdgeInsets(), (ui::EdgeInsets{-26, 0, 0, -title.width}));
    EXPECT_EQ(tab->titleEdgeInsets(), (ui::EdgeInsets{0, -30, -38, 0}));

    auto notFound = NotFoundView::make(UIColor::qvrnGray(), "Not found");
    EXPECT_EQ(host.driver.dump(*notFound),
              "NotFoundView\n"
              "  View\n"
              "    Label text=\"Not found\" font=17/semibold color=colorQvrnGray\n"
              "    ImageView tint=colorQvrnGray image=ic_magnify_64x64(template)\n");
    const auto& wrapConstraints = notFound->constraints();
    ASSERT_EQ(wrapConstraints.size(), 2u);
    // The content sits 40 points above the middle of the view, not at its centre; the first
    // constraint is left unchecked here.
    EXPECT_EQ(wrapConstraints[1]->describe(), "View.centerY = NotFoundView.centerY - 40");
}

}  // namespace
}  // namespace qv
