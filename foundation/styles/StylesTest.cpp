/*
 * Checks the numbered text, button and shadow styles, the palette and the icons against
 * expectations written out by hand, so that an accidental edit to a table shows up as a mismatch.
 * Text and button styles are applied to real views in a test host and compared through its textual
 * dump; attributed strings are compared through their descriptions. Font sizes in those texts
 * already include the 1.15 scale factor of the test device, so a profile with a narrow screen
 * would change many expected strings. Palette and icon tests also check that repeated calls give
 * the same object.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::FontWeight;
using ui::testing::UITestHost;

// The colour is kept as an asset name, not a colour object, so the expectation does not depend on
// the palette functions that the real table calls.
struct TextStyleRow {
    double size;
    FontWeight weight;
    const char* color;  // asset entry
};

// The style table as the design gives it, raw values 0 to 62.
const TextStyleRow kTextStyles[] = {
    {24, FontWeight::Regular, "colorQvrnBlack"},  {24, FontWeight::Regular, "colorQvrnBlue"},
    {24, FontWeight::Medium, "colorQvrnBlack"},   {24, FontWeight::Medium, "colorQvrnWhite"},
    {24, FontWeight::Thin, "colorQvrnBlack"},     {19, FontWeight::Regular, "colorQvrnBlack"},
    {19, FontWeight::Medium, "colorQvrnBlack"},   {19, FontWeight::Semibold, "colorQvrnBlack"},
    {17, FontWeight::Regular, "colorQvrnBlack"},  {17, FontWeight::Regular, "colorQvrnBlue"},
    {17, FontWeight::Regular, "colorQvrnWhite"},  {17, FontWeight::Medium, "colorQvrnWhite"},
    {17, FontWeight::Semibold, "colorQvrnWhite"}, {17, FontWeight::Medium, "colorQvrnBlack"},
    {15, FontWeight::Regular, "colorQvrnBlack"},  {15, FontWeight::Regular, "colorQvrnBlue"},
    {15, FontWeight::Regular, "colorQvrnDarkGray"}, {15, FontWeight::Regular, "colorQvrnGray"},
    {15, FontWeight::Regular, "colorQvrnGreen"},  {15, FontWeight::Regular, "colorQvrnWhite"},
    {15, FontWeight::Medium, "colorQvrnBlack"},   {15, FontWeight::Semibold, "colorQvrnBlack"},
    {15, FontWeight::Medium, "colorQvrnBlue"},    {15, FontWeight::Medium, "colorQvrnGreen"},
    {15, FontWeight::Medium, "colorQvrnDarkBlack"}, {15, FontWeight::Medium, "colorQvrnRed"},
    {15, FontWeight::Medium, "colorQvrnGray"},    {15, FontWeight::Bold, "colorQvrnWhite"},
    {15, FontWeight::Thin, "colorQvrnLightGray"}, {15, FontWeight::Thin, "colorQvrnGray"},
    {15, FontWeight::Bold, "colorQvrnGray"},      {13, FontWeight::Regular, "colorQvrnBlack"},
    {13, FontWeight::Regular, "colorQvrnBlue"},   {13, FontWeight::Regular, "colorQvrnGreen"},
    {13, FontWeight::Regular, "colorQvrnDarkGray"}, {13, FontWeight::Regular, "colorQvrnGray"},
    {13, FontWeight::Medium, "colorQvrnBlack"},   {13, FontWeight::Medium, "colorQvrnBlue"},
    {13, FontWeight::Medium, "colorQvrnGreen"},   {13, FontWeight::Medium, "colorQvrnWhite"},
    {13, FontWeight::Medium, "colorQvrnGray"},    {13, FontWeight::Bold, "colorQvrnGray"},
    {13, FontWeight::Bold, "colorQvrnBlue"},      {13, FontWeight::Bold, "colorQvrnGreen"},
    {13, FontWeight::Bold, "colorQvrnBlack"},     {13, FontWeight::Semibold, "colorQvrnWhite"},
    {11, FontWeight::Regular, "colorQvrnBlack"},  {11, FontWeight::Medium, "colorQvrnBlue"},
    {11, FontWeight::Medium, "colorQvrnGray"},    {11, FontWeight::Medium, "colorQvrnGray"},
    {11, FontWeight::Bold, "colorQvrnGray"},      {11, FontWeight::Bold, "colorQvrnBlue"},
    {11, FontWeight::Medium, "colorQvrnBlack"},   {14, FontWeight::Regular, "colorQvrnBlack"},
    {14, FontWeight::Regular, "colorQvrnGray"},   {14, FontWeight::Medium, "colorQvrnBlack"},
    {14, FontWeight::Medium, "colorQvrnGray"},    {14, FontWeight::Medium, "colorQvrnDarkGray"},
    {14, FontWeight::Semibold, "colorQvrnBlack"}, {10, FontWeight::Regular, "colorQvrnBlack"},
    {10, FontWeight::Medium, "colorQvrnBlack"},   {7, FontWeight::Semibold, "colorQvrnWhite"},
    {12, FontWeight::Bold, "colorQvrnBlack"},
};

// Walks rows 0 to 62 at both scale factors, then checks the edges of the raw value range and the
// process's own factor.
TEST(QVRNFontStyle, EveryRowGivesItsScaledFontAndPaletteColour) {
    // Both sizes are asserted before the loop, because it indexes the two tables by raw value and
    // must not run past either.
    ASSERT_EQ(std::size(kTextStyles), 63u);
    ASSERT_EQ(UIFont::styleTable().size(), 63u);
    for (int raw = 0; raw < 63; ++raw) {
        const TextStyleRow& expected = kTextStyles[raw];
        // A loop variable cannot use the constructor, which accepts compile-time constants only,
        // so the style goes through `fromRaw`. The result can be dereferenced because 0 to 62 are
        // all in range.
        const QVRNFontStyle style = *QVRNFontStyle::fromRaw(raw);
        // Passing the factor explicitly covers narrow and wide screens on one machine, without
        // touching the factor cached for the process. Row 0, for instance, must give 24 points and
        // then 27.6.
        for (const bool narrow : {true, false}) {
            const ui::Font font = UIFont::fontFor(style, UIFont::textScaleFactorFor(narrow));
            EXPECT_DOUBLE_EQ(font.pointSize, expected.size * (narrow ? 1.0 : 1.15)) << raw;
            EXPECT_EQ(font.weight, expected.weight) << raw;
            EXPECT_EQ(font.family, "System") << raw;
        }
        EXPECT_EQ(UIFont::row(style).color->name(), expected.color) << raw;
    }
    // Out of range: no style. 63 is a style without a row of its own; it reads as the body text.
    EXPECT_FALSE(QVRNFontStyle::fromRaw(64));
    // Negative values are refused too; converted to an unsigned index they would become huge.
    EXPECT_FALSE(QVRNFontStyle::fromRaw(-1));
    // Asserted rather than expected, since the next line dereferences the same result.
    ASSERT_TRUE(QVRNFontStyle::fromRaw(63));
    EXPECT_EQ(UIFont::fontFor(*QVRNFontStyle::fromRaw(63), 1.0), UIFont::fontFor(14, 1.0));
    // This machine's profile is a phone wider than 320 points.
    EXPECT_DOUBLE_EQ(UIFont::textScaleFactor(), 1.15);
    EXPECT_DOUBLE_EQ(UIFont::fontFor(14).pointSize, 17.25);
    // Row 61 is the smallest text, 7 points before scaling: 7 times 1.15 is 8.05.
    EXPECT_DOUBLE_EQ(UIFont::fontFor(61).pointSize, 8.05);
}

// Applies styles to a label and to text fields and reads the outcome back from the dump, then
// checks the heights computed from the same fonts.
TEST(QVRNFontStyle, StylesTextViewsThroughOneComputation) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    host.show(screen);
    auto label = std::make_shared<ui::Label>();
    label->setText("Hello");
    label->setAccessibilityIdentifier("greeting");
    // Style 61 is 7-point semibold white, which the dump below shows as 8.05/semibold.
    UILabel::styleWith(*label, 61);
    auto field = ui::TextField::create();
    field->setAccessibilityIdentifier("field");
    UITextField::styleWith(*field, 48);
    // This field never joins the screen; it exists only to be compared with the one styled 48.
    auto twin = ui::TextField::create();
    UITextField::styleWith(*twin, 49);
    label->setFrame({20, 100, 200, 20});
    field->setFrame({20, 140, 200, 36});
    screen->view()->addSubview(label);
    screen->view()->addSubview(field);
    // The dump is compared whole, including the line break at its end, so a property that starts
    // to appear in it fails the test as well.
    EXPECT_EQ(host.driver.dump(*label), "Label#greeting frame=(20,100,200,20) text=\"Hello\" font=8.05/semibold color=colorQvrnWhite\n");
    // Style 48 is 11-point medium grey, and 11 times 1.15 is 12.65.
    EXPECT_EQ(host.driver.dump(*field), "TextField#field frame=(20,140,200,36) text=\"\" font=12.65/medium color=colorQvrnGray\n");
    // Rows 48 and 49 are the same.
    EXPECT_EQ(twin->font(), field->font());
    EXPECT_EQ(twin->textColor(), field->textColor());

    // One line of the style's font: as tall as its line.
    EXPECT_DOUBLE_EQ(UILabel::heightForStyle(14), std::ceil(UIFont::fontFor(14).lineHeight()));
    // From version 15 on the height is a flat 10, whatever the scale factor; the next lines cover
    // version 14, where the font decides.
    EXPECT_EQ(UITableView::sectionHeaderHeightFor(15, 1.15), 10);
    EXPECT_DOUBLE_EQ(UIFont::fontFor(14, 1.15).pointSize, 17.25);
    // Ties the two computations together: ascender minus descender has to equal the font's line
    // height, with the 2 extra points on top.
    EXPECT_DOUBLE_EQ(UITableView::sectionHeaderHeightFor(14, 1.15), UIFont::fontFor(14, 1.15).lineHeight() + 2);
    EXPECT_EQ(UITableView::defaultSectionHeaderHeight(), 10);  // the stand-in device runs a current system
}

// Covers a style over a whole text, over part of a text, and the two-font contact name.
TEST(QVRNFontStyle, BuildsAttributedTextsAndContactNames) {
    // Styles 20 and 31 are the pair used for the contact names below: 15-point medium and 13-point
    // regular, or 17.25 and 14.95 once scaled.
    const ui::Font medium15 = UIFont::fontFor(20);
    const ui::Font regular13 = UIFont::fontFor(31);
    EXPECT_EQ(NSAttributedString::make("Call", 22).describe(), "\"Call\"{17.25/medium colorQvrnBlue}");
    ui::AttributedString text("Get Vormelian Plus");
    // The range is a start and a length: "Get " takes positions 0 to 3, and "Vormelian" is the 9
    // characters from position 4. The text on either side must keep no attributes.
    NSMutableAttributedString::addAttributes(text, 25, {4, 9});
    EXPECT_EQ(text.describe(), "\"Get \" \"Vormelian\"{17.25/medium colorQvrnRed} \" Plus\"");

    // An absent last name and an empty one are separate cases, which is why the field is optional.
    struct Case {
        const char* full;
        std::optional<std::string> last;
        const char* shown;
    };
    // Adjacent characters with the same attributes are described as one run, so a name without a
    // match shows as a single quoted piece.
    const Case cases[] = {
        {"Ann Lee", "Lee", "\"Ann \"{14.95/regular} \"Lee\"{17.25/medium}"},
        {"Lee Ann Lee", "Lee", "\"Lee\"{17.25/medium} \" Ann Lee\"{14.95/regular}"},  // the first occurrence only
        {"Ann Lee", "", "\"Ann Lee\"{14.95/regular}"},
        {"Ann Lee", std::nullopt, "\"Ann Lee\"{14.95/regular}"},
        {"Ann Lee", "lee", "\"Ann Lee\"{14.95/regular}"},  // case-sensitive
    };
    for (const Case& c : cases) {
        // Style 31 is for the name as a whole and 20 for the last name. No colour appears in the
        // expected texts, because only the fonts of the two styles are used.
        EXPECT_EQ(attributedContactName(c.full, c.last, 31, 20).describe(), c.shown) << c.full;
    }
    EXPECT_EQ(medium15.pointSize, 17.25);
    // The expected size repeats the multiplication the code does, so exact comparison of doubles
    // works here.
    EXPECT_EQ(regular13.pointSize, 13 * 1.15);
}

// Checks that each palette function returns the colour of its asset entry, and the same object on
// each call, which comparison by identity relies on.
TEST(UIColor, PaletteEntriesAreLoadedOnceAndShared) {
    struct Case {
        // A pointer to the palette function itself, so that the loop can call it twice and compare
        // the two results.
        const ui::ColorRef& (*property)();
        const char* entry;
    };
    const Case cases[] = {
        {UIColor::qvrnBlack, "colorQvrnBlack"},
        {UIColor::qvrnStandardBlack, "colorQvrnStandardBlack"},
        {UIColor::qvrnBlue, "colorQvrnBlue"},
        {UIColor::qvrnDarkBlack, "colorQvrnDarkBlack"},
        {UIColor::qvrnDarkGray, "colorQvrnDarkGray"},
        {UIColor::qvrnGray, "colorQvrnGray"},
        {UIColor::qvrnBannerBackground, "colorQvrnBannerBackground"},
        {UIColor::qvrnGreen, "colorQvrnGreen"},
        {UIColor::qvrnLightBlue, "colorQvrnLightBlue"},
        {UIColor::qvrnLightGray, "colorQvrnLightGray"},
        {UIColor::qvrnOrange, "colorQvrnOrange"},
        {UIColor::qvrnRed, "colorQvrnRed"},
        {UIColor::qvrnWhite, "colorQvrnWhite"},
        {UIColor::qvrnBackground, "colorQvrnBackground"},
        {UIColor::qvrnDialogBackground, "colorQvrnDialogBackground"},
        {UIColor::qvrnSecondaryBackground, "colorQvrnSecondaryBackground"},
        {UIColor::qvrnSeparator, "colorQvrnSeparator"},
        {UIColor::qvrnYellow, "colorQvrnYellow"},
        {UIColor::ringCicleColor, "colorRingCircle"},
        {UIColor::qvrnIncomingMsgBackgroundColor, "colorQvrnIncomingMsgBackground"},
        {UIColor::qvrnChatTextBorderColor, "colorChatTextViewBorder"},
        {UIColor::qvrnChatTextBackgroundColor, "colorChatTextBackground"},
        {UIColor::qvrnChatTextColor, "colorqvrnLabel"},
    };
    for (const Case& c : cases) {
        const ui::ColorRef& color = c.property();
        // Stops here on a null colour, because the next line reads its name.
        ASSERT_TRUE(color) << c.entry;
        EXPECT_EQ(color->name(), c.entry);
        EXPECT_EQ(c.property(), color) << c.entry;                         // the same object every time
        EXPECT_NE(UIColor::loadNamed(c.entry), color) << c.entry;          // a fresh load is another object
        EXPECT_NE(color->light(), (ui::RGBA{1, 0, 1, 1})) << c.entry;      // shipped, not the gap colour
    }
    // The style table holds the palette's own object, not a second load of the same entry; the
    // check above shows that a fresh load would compare unequal.
    EXPECT_EQ(UIColor::qvrnBlue(), UIFont::row(1).color);
    // An unknown colour name still gives a usable colour, full magenta, and not null. Comparing
    // with that value is how the loop above detects an entry absent from the catalogue.
    EXPECT_EQ(UIColor::loadNamed("colorMissing")->light(), (ui::RGBA{1, 0, 1, 1}));

    const ui::RGBA tooltip = UIColor::qvrnToolTipBackgroundColor()->light();
    EXPECT_EQ(tooltip.red, 1.0);
    EXPECT_EQ(tooltip.green, 1.0);
    // The blue part is a rounded decimal, 179 / 255 = 0.70196..., hence a tolerance where the
    // other channels are compared exactly.
    EXPECT_NEAR(tooltip.blue, 0.70196, 1e-5);
    EXPECT_EQ(tooltip.alpha, 1.0);

    const auto first = UIColor::gradientColors();
    const auto second = UIColor::gradientColors();
    // Asserted because both elements are indexed next.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->name(), "colorQbGradient1");
    EXPECT_EQ(first[1]->name(), "colorQbGradient2");
    EXPECT_NE(first[0], second[0]);  // made anew on each call
}

// Checks that each icon function finds its image set in the catalogue and that a second call gives
// an equal reference.
TEST(UIImage, IconsNameTheirImageSets) {
    struct Case {
        const ui::PictureRef& (*property)();
        const char* entry;
    };
    const Case cases[] = {
        {UIImage::trashIcon, "ic_trash_30x30"},
        {UIImage::trashCircleIcon, "ic_trash_circle"},
        {UIImage::dbErrorIcon, "ic_db_error"},
        {UIImage::icIncomingCall, "incoming_call"},
        {UIImage::icOutgoingCall, "outgoing_call"},
        {UIImage::icExlclamation, "ic_exclamation_40x40"},
        {UIImage::icQvrnSmallIndicator, "qvrnCallIndicatorSmall"},
        {UIImage::icQvrnGroupIndicator, "groupChatIndicatorNew"},
        {UIImage::icGroupChat, "ic_groupchat2"},
        {UIImage::icSettingsCredits, "credits_settings"},
        {UIImage::icSettingsNoAds, "noads_settings"},
        {UIImage::icSettingsQvrnPlus, "qvrnplus_settings"},
        {UIImage::icSettingsIntlUnlim, "interunlim_settings"},
        {UIImage::icSettingsCallForward, "callForwarding_settings"},
        {UIImage::icSettingsSound, "sound_settings"},
        {UIImage::icSettingsVoicemail, "voicemail_icon"},
        {UIImage::icSettingsBlockList, "blockList_settings"},
        {UIImage::icSettingsRestoreSubs, "restoreSubs_settings"},
        {UIImage::icSettingsPasscode, "passcode_settings"},
        {UIImage::icSettingsAbout, "aboutVormelian_settings"},
        {UIImage::icSettingsTexting, "texting_settings"},
        {UIImage::icSettingsHistory, "history_settings"},
        {UIImage::icSettingsCloseAccount, "closeaccount_settings"},
        {UIImage::icSettingsInviteFriends, "invitefriends_settings"},
        {UIImage::icSettingsGetNewPhone, "getnewphone_settings"},
        {UIImage::callKitIcon, "callkiticon"},
        {UIImage::icFaceId, "ic_faceid_40x40"},
        {UIImage::icTouchId, "ic_touchid_40x40"},
        {UIImage::icLocked, "ic_locked_30x30"},
        {UIImage::icUnlocked, "ic_unlocked_30x30"},
        {UIImage::icLockFilled, "ic_lock_filled_30x30"},
        {UIImage::icMagnify, "ic_magnify_64x64"},
        {UIImage::icVoicemailModal, "ic_voicemailmodal"},
        {UIImage::icNoWifi, "ic_nowifi"},
        {UIImage::icSadFace, "ic_sadface"},
        {UIImage::icCallForwardingToPhone, "ic_call_forwarding_to_phone_30x30"},
        {UIImage::icCallForwardingToVoicemail, "ic_call_forwarding_to_voicemail_30x30"},
        {UIImage::icInfoRectBubble, "ic_info_rect_bubble"},
        {UIImage::icTenorLogo, "ic_tenorlogo"},
        {UIImage::icStickerLoadingPlaceholder, "ic_stickerloading_placeholder"},
    };
    for (const Case& c : cases) {
        const ui::PictureRef& icon = c.property();
        // A name absent from the catalogue loads as null, so this catches a misspelt entry before
        // the name is read.
        ASSERT_TRUE(icon) << c.entry;
        EXPECT_EQ(icon->name(), c.entry);
        EXPECT_EQ(c.property(), icon) << c.entry;
    }
    // Pictures differ from colours here: a missing one is null, with no fallback, and code that
    // loads by name has to allow for that.
    EXPECT_EQ(UIImage::loadNamed("no_such_image"), nullptr);
}

// Puts one button per style on the screen and compares the whole column with expected dump lines,
// then checks two things the dump does not show: the disabled title colour and the underline of a
// button without a title.
TEST(QVRNButtonStyle, StylesButtonsAsTheTableSays) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    host.show(screen);
    std::string expected;
    for (int raw = 0; raw < 16; ++raw) {
        auto button = std::make_shared<ui::Button>();
        button->setAccessibilityIdentifier("b" + std::to_string(raw));
        // The title comes before the style because 14 and 15 build their underlined title from the
        // text already there.
        button->setTitle("Go", ui::ControlStateNormal);
        UIButton::styleWith(*button, *QVRNButtonStyle::fromRaw(raw));
        // Steps of 48 points with a height of 44 leave gaps of 4, so no button overlaps another.
        // Button 3, for example, sits at y = 204. The same formula builds the expected frames
        // further down.
        button->setFrame({20, 60.0 + 48 * raw, 200, 44});  // a column of buttons, one under the other
        screen->view()->addSubview(button);
    }
    // Written from the button style table and the special styles.
    const char* const lines[] = {
        "Button#b0 bg=colorQvrnBackground title=\"Go\" font=17.25/regular titleColor=colorQvrnBlue",
        "Button#b1 bg=colorQvrnGreen title=\"Go\" font=17.25/regular titleColor=colorQvrnWhite",
        "Button#b2 bg=colorQvrnBlue title=\"Go\" font=17.25/regular titleColor=colorQvrnWhite",
        "Button#b3 bg=colorQvrnBackground title=\"Go\" font=19.55/regular titleColor=colorQvrnBlue",
        "Button#b4 bg=clear title=\"Go\" font=14.95/medium titleColor=colorQvrnWhite",
        "Button#b5 bg=clear title=\"Go\" font=14.95/regular titleColor=colorQvrnBlue",
        "Button#b6 layer={corner=10 border=0.5/white} title=\"Go\" font=15/regular titleColor=systemBlue insets=(5,5,5,5)",
        "Button#b7 bg=clear tint=colorQvrnBlue title=\"Go\" font=15/regular titleColor=colorQvrnBlue "
        "background=ic_rounded_box_r6(template) insets=(8,16,8,16)",
        "Button#b8 bg=clear tint=colorQvrnBlue title=\"Go\" font=15/regular titleColor=colorQvrnBlue "
        "background=ic_rounded_box_r6(template) insets=(8,16,8,16)",
        "Button#b9 bg=clear tint=colorQvrnGray title=\"Go\" font=15/regular titleColor=colorQvrnGray "
        "background=ic_rounded_box_r6(template) insets=(8,16,8,16)",
        "Button#b10 tint=colorQvrnGreen title=\"Go\" font=16.1/semibold titleColor=colorQvrnWhite "
        "background=ic_roundedflat_box_r6(template) insets=(8,16,8,16)",
        "Button#b11 tint=colorQvrnBlue title=\"Go\" font=16.1/semibold titleColor=colorQvrnWhite "
        "background=ic_roundedflat_box_r6(template) insets=(8,16,8,16)",
        "Button#b12 tint=colorQvrnBlue title=\"Go\" font=15/regular titleColor=colorQvrnBlue "
        "background=ic_rounded_box_r6(template) insets=(5,15,5,15)",
        "Button#b13 layer={corner=14 clips} title=\"Go\" font=15/regular titleColor=systemBlue insets=(6,12,6,12)",
        "Button#b14 title=\"Go\"{underline=0x1}",
        "Button#b15 title=\"Go\"{underline=0x101}",
    };
    // Each button at the frame given above, one under the other.
    for (int raw = 0; raw < 16; ++raw) {
        std::string line = lines[raw];
        // The first space follows the identifier, so the frame lands right after it: "Button#b0
        // bg=..." becomes "Button#b0 frame=(20,60,200,44) bg=...".
        line.insert(line.find(' '), " frame=(20," + std::to_string(60 + 48 * raw) + ",200,44)");
        // The four spaces match the depth at which the buttons appear in the dump of the whole
        // screen.
        expected += "    " + line + "\n";
    }
    const std::string dump = host.driver.dump();
    // All sixteen lines are searched for as one block, so the buttons must appear in order with
    // nothing between them. What surrounds the block is not checked, and the full dump is printed
    // on failure.
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;

    // The disabled title colour of the table styles; an underline needs a title.
    auto disabled = std::make_shared<ui::Button>();
    disabled->setTitle("Buy", ui::ControlStateNormal);
    // A literal works here without `fromRaw`, since its range is checked when compiling.
    UIButton::styleWith(*disabled, 3);
    disabled->setEnabled(false);
    // Disabling the button changes its state, and looking up the colour for that state must find
    // the disabled colour of row 3, light blue.
    EXPECT_EQ(disabled->titleColor(disabled->state()), UIColor::qvrnLightBlue());
    auto untitled = std::make_shared<ui::Button>();
    UIButton::styleWith(*untitled, 14);
    // With no title text the underline helper returns early, so no empty attributed title is
    // stored.
    EXPECT_FALSE(untitled->attributedTitle(ui::ControlStateNormal));
}

// Applies all eight shadow styles to fresh views and compares the layer with values written out
// again here.
TEST(QVRNShadowStyle, SetsTheLayersShadowFromTheTable) {
    struct Case {
        int raw;
        float opacity;
        double radius;
        ui::Size offset;
    };
    const Case cases[] = {
        {0, 0, 0, {0, 0}},    {1, 0.15f, 1, {0, 1}}, {2, 0.25f, 1.5, {0, 1}}, {3, 0.5f, 3, {0, 0}},
        {4, 0.5f, 5, {0, 0}}, {5, 0.5f, 0.5, {1, 1}}, {6, 0.18f, 8, {0, 8}},  {7, 0.15f, 3, {0, 0}},
    };
    for (const Case& c : cases) {
        auto view = std::make_shared<ui::View>();
        // Starting from a white, nearly opaque shadow proves that the colour and opacity are
        // overwritten. Without it, style 0 could pass on untouched layer values.
        view->layer().shadowColor = ui::Color::white();
        view->layer().shadowOpacity = 0.9f;  // a shadow from before
        UIView::styleShadowWith(*view, *QVRNShadowStyle::fromRaw(c.raw));
        EXPECT_EQ(view->layer().shadowColor, ui::Color::black()) << c.raw;
        // Exact comparison holds because both tables store the same float literals and nothing is
        // computed in between.
        EXPECT_EQ(view->layer().shadowOpacity, c.opacity) << c.raw;
        EXPECT_EQ(view->layer().shadowRadius, c.radius) << c.raw;
        EXPECT_EQ(view->layer().shadowOffset, c.offset) << c.raw;
    }
    EXPECT_EQ(UIView::shadowStyleTable().size(), 8u);
    // Only 0 to 5 live in the button table; the other ten styles are handled in code. A row added
    // for 6 or above would take precedence over its special handling, and this count would catch
    // it.
    EXPECT_EQ(UIButton::buttonStyleTable().size(), 6u);
}

}  // namespace
}  // namespace qv
