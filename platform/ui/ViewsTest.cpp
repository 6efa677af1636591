/*
 * Exercises views, controls, menus and presentations through their public interface and compares
 * the recorded or computed state with exact values. Tests that need an application create their
 * own UITestHost, so no state passes from one to the next. The host's clock moves only when a test
 * advances or settles it, and its driver stands in for the user by dragging, choosing menu items
 * and dumping view trees. Tests of plain geometry or drawing use the objects directly, without a
 * host.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Kind = Application::ViewAnimation::Kind;
using Keyframe = Application::ViewAnimation::Keyframe;

// The spring is due at 0.1 s delay + 0.5 s duration = 600 ms, the keyframes at 300 ms. Although
// started second, the keyframes must therefore finish first, which shows that completions follow
// the clock and not the order of the calls.
TEST(ViewAnimations, SpringsAndKeyframesAreRecordedAndEndOnTheClock) {
    UITestHost host;
    auto view = std::make_shared<View>();
    std::vector<std::string> ended;
    View::animateWithSpring(0.5, 0.1, 0.8, 5, AnimationOptionCurveEaseOut, [&] { view->setAlpha(0.5); },
                            [&](bool) { ended.push_back("spring"); });
    std::vector<double> scales;
    View::animateKeyframes(0.3, 0, AnimationOptionNone, [&] {
        View::addKeyframe(0, 0.7, [&] { view->setTransform(AffineTransform::scale(1.08, 1.08)); scales.push_back(1.08); });
        View::addKeyframe(0.7, 0.3, [&] { view->setTransform(AffineTransform::scale(0.3, 0.3)); scales.push_back(0.3); });
    }, [&](bool) { ended.push_back("keyframes"); });
    // Sets alpha back to 1 after the spring's block made it 0.5, so the alpha check below proves
    // that this step really ran.
    View::addKeyframe(0, 1, [&] { view->setAlpha(1); });  // outside a keyframe animation: applied, not recorded

    // The steps apply at once, in order: the last one's values stay.
    EXPECT_EQ(scales, (std::vector<double>{1.08, 0.3}));
    EXPECT_EQ(view->transform(), AffineTransform::scale(0.3, 0.3));
    EXPECT_EQ(view->alpha(), 1);
    const auto& records = host.app.viewAnimations();
    // An assertion that stops the test here, because the lines below index both records. A third
    // record would mean that the lone keyframe had been recorded as well.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, Kind::Spring);
    EXPECT_EQ(records[0].damping, 0.8);
    EXPECT_EQ(records[0].velocity, 5);
    EXPECT_EQ(records[0].options, AnimationOptionCurveEaseOut);
    EXPECT_EQ(records[1].kind, Kind::Keyframes);
    // Start and duration are kept as the fractions passed in, not multiplied by the 0.3 s of the
    // whole animation.
    EXPECT_EQ(records[1].keyframes, (std::vector<Keyframe>{{0, 0.7}, {0.7, 0.3}}));

    host.advanceBy(std::chrono::milliseconds(300));
    EXPECT_EQ(ended, std::vector<std::string>{"keyframes"});
    // Brings the clock to 599 ms, one short of the spring's end, so the next single millisecond
    // pins the exact moment.
    host.advanceBy(std::chrono::milliseconds(299));
    EXPECT_EQ(ended.size(), 1u);  // the spring waits for its delay too
    host.advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(ended, (std::vector<std::string>{"keyframes", "spring"}));
}

// The menu combines two lists: the items handed to show, which come first and belong to that
// showing, and the app's own items from setMenuItems, which outlive it. Copy is gone by the later
// showings while Reply returns.
TEST(EditMenu, KeepsTheAppsItemsUntilTheAppChangesThem) {
    UITestHost host;
    EditMenu& menu = host.app.editMenu();
    // Reads the menu afresh at each call, so every check sees the items of that moment.
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& item : menu.items()) out.push_back(item.title);
        return out;
    };
    int replies = 0;
    menu.setMenuItems({{"Reply", [&] { ++replies; }}});
    menu.show({{"Copy", {}}}, {10, 10, 0, 0}, nullptr);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Copy", "Reply"}));
    menu.setMenuItems({});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Copy", "Reply"}));  // a shown menu changes at its update
    menu.update();
    EXPECT_EQ(titles(), std::vector<std::string>{"Copy"});

    menu.setMenuItems({{"Reply", [&] { ++replies; }}});
    // With no items of its own, the menu still offers the app's Reply. Choosing it runs the
    // handler once and closes the menu.
    menu.show({}, {0, 0, 0, 0}, nullptr);
    EXPECT_TRUE(host.driver.chooseEditMenuItem("Reply"));
    EXPECT_EQ(replies, 1);
    EXPECT_FALSE(menu.isVisible());
    menu.show({{"Paste", {}}}, {0, 0, 0, 0}, nullptr);  // a later menu still has the app's items
    EXPECT_EQ(titles(), (std::vector<std::string>{"Paste", "Reply"}));
}

// Records what tracking tells it; declines to go on at its `movesWanted`th move.
class TrackingControl : public Control {
public:
    // Locations are logged as whole numbers, cut off by the int conversion, to keep the expected
    // strings short. Returning true is what lets the moves follow.
    bool beginTracking(const Touch& touch) override {
        log.push_back("begin " + std::to_string(int(touch.location.x)));
        return true;
    }
    bool continueTracking(const Touch& touch) override {
        log.push_back("move " + std::to_string(int(touch.location.x)));
        // The move is logged before the count drops, so the declining move is still in the log.
        // Starting from 3, the first two moves return true (2, then 1 left) and the third returns
        // false; starting from 1, the first already does.
        return --movesWanted > 0;
    }
    // A null touch means that the system cancelled the tracking, so there is no location to log.
    void endTracking(const Touch* touch) override { log.push_back(touch ? "end " + std::to_string(int(touch->location.x)) : "cancelled"); }

    int movesWanted = 3;
    std::vector<std::string> log;
};

TEST(Control, TracksAFingerFromTouchDownToLift) {
    UITestHost host;
    auto root = std::make_shared<ViewController>();
    host.show(root);
    auto control = std::make_shared<TrackingControl>();
    control->setFrame({0, 0, 200, 40});
    root->view()->addSubview(control);

    // The first point is the touch down, the later ones are moves, and the lift happens at the
    // last point, hence both "move 90" and "end 90". Two moves leave movesWanted at 1, so tracking
    // lasts until the lift.
    ASSERT_TRUE(host.driver.drag(control, {{10, 20}, {50, 20}, {90, 20}}));
    EXPECT_EQ(control->log, (std::vector<std::string>{"begin 10", "move 50", "move 90", "end 90"}));
    EXPECT_FALSE(control->isTracking());

    // Once it declines to go on, neither moves nor the lift are told.
    control->log.clear();
    // The move to 50 takes the count to 0 and ends tracking, so 90 is missing from the log both as
    // a move and as a lift.
    control->movesWanted = 1;
    ASSERT_TRUE(host.driver.drag(control, {{10, 20}, {50, 20}, {90, 20}}));
    EXPECT_EQ(control->log, (std::vector<std::string>{"begin 10", "move 50"}));

    control->log.clear();
    control->movesWanted = 5;
    auto window = host.app.keyWindow();
    // A driver drag ends in a lift, so the touches are sent to the window by hand to stop in
    // mid-tracking and then cancel.
    window->sendTouch(Touch{control, {30, 20}, Touch::Phase::Began});
    EXPECT_TRUE(control->isTracking());
    window->sendTouch(Touch{control, {30, 20}, Touch::Phase::Cancelled});
    EXPECT_EQ(control->log, (std::vector<std::string>{"begin 30", "cancelled"}));
}

TEST(View, KeepsAssociatedObjectsForItsLifetime) {
    // The key is the variable's address, not its value; static storage keeps that address fixed
    // and unique while the test runs.
    static const char kKey = 0;
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> weak = object;
    {
        auto view = std::make_shared<View>();
        // Moving the pointer in leaves the view as the owner. A copy kept here would hold the
        // object alive and the expiry check after the block would fail.
        view->setAssociatedObject(&kKey, std::move(object));
        EXPECT_EQ(*std::static_pointer_cast<int>(view->associatedObject(&kKey)), 7);
        EXPECT_FALSE(view->associatedObject(&weak));  // another key
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
    auto view = std::make_shared<View>();
    view->setAssociatedObject(&kKey, std::make_shared<int>(1));
    // Storing null under a key clears it, and a lookup then gives null just as for a key that was
    // never set.
    view->setAssociatedObject(&kKey, nullptr);
    EXPECT_FALSE(view->associatedObject(&kKey));
}

// A label in the 10-point system font.
std::shared_ptr<Label> label(const std::string& text, int lines = 1) {
    auto l = std::make_shared<Label>();
    l->setFont(Font::system(10));
    l->setText(text);
    // A count of 0 lifts the limit on lines, which is what lets the body text in the stack test
    // wrap.
    l->setNumberOfLines(lines);
    return l;
}

// Nests a column of labels in a row beside a fixed 20 by 30 icon. Expected sizes are built from
// the labels' own measurements, so the test doesn't depend on the font's exact metrics.
TEST(StackView, FitsItsArrangedViewsAndLetsTheWidestWrap) {
    UITestHost host;
    auto icon = std::make_shared<View>(Rect{0, 0, 99, 99});
    icon->widthAnchor().constraintEqualToConstant(20)->setActive(true);
    icon->heightAnchor().constraintEqualToConstant(30)->setActive(true);
    EXPECT_EQ(icon->fittingSize({}), (Size{20, 30}));  // its fixed size beats its frame

    auto column = std::make_shared<StackView>();
    column->setAxis(StackView::Axis::Vertical);
    column->setSpacing(2);
    auto title = label("Title");
    auto body = label("one two three four", 0);
    auto hidden = label("hidden");
    // A hidden view takes neither room nor spacing: the heights expected below count one gap of 2
    // between title and body, not two.
    hidden->setHidden(true);
    column->addArrangedSubview(title);
    column->addArrangedSubview(hidden);
    column->addArrangedSubview(body);
    auto row = std::make_shared<StackView>();
    row->setSpacing(8);
    row->addArrangedSubview(icon);
    row->addArrangedSubview(column);

    struct Case {
        double width;
        Size fit;
    };
    // Unbounded: the body on one line, the column as wide as it. Within 78 the column gets 50
    // and the body wraps there.
    const Size oneLine = body->sizeThatFits({0, 0});
    // 50 is what the column gets in a row of 78: 78 - 20 for the icon - 8 spacing.
    const double wrapped = body->sizeThatFits({50, 0}).height;
    // These two conditions make the narrow case meaningful: the body must be too wide for 50 and
    // must grow taller when wrapped there.
    ASSERT_GT(oneLine.width, 50);
    ASSERT_GT(wrapped, oneLine.height);
    const double titleHeight = title->sizeThatFits({0, 0}).height;
    // Widths add up along the row, while its height is that of the taller of icon and column.
    const Size unbounded{20 + 8 + oneLine.width, std::max(30.0, titleHeight + 2 + oneLine.height)};
    // A width of 0 means no limit. At 200 the column may take 172, and the row still reports only
    // the width it needs instead of filling the offer.
    for (const Case& c : {Case{0, unbounded}, Case{200, unbounded}, Case{78, {78, std::max(30.0, titleHeight + 2 + wrapped)}}}) {
        EXPECT_EQ(row->sizeThatFits({c.width, 0}), c.fit) << c.width;
    }
    EXPECT_EQ(StackView().sizeThatFits({100, 100}), (Size{0, 0}));

    // A view taken out of the stack's tree stops being arranged.
    title->removeFromSuperview();
    auto other = std::make_shared<View>();
    // Adding the body to another parent takes it out of the column without an explicit removal.
    // The hidden label stays arranged, since hiding is not removing.
    other->addSubview(body);
    EXPECT_EQ(column->arrangedSubviews(), std::vector<std::shared_ptr<View>>{hidden});
    column->setAlignment(StackView::Alignment::Center);
    // In a horizontal row the leading edge across the axis is the top, so the description below
    // reads "alignment=top". The column's line has no distribution because none was set on it.
    row->setAlignment(StackView::Alignment::Leading);
    row->setDistribution(StackView::Distribution::EqualSpacing);
    ViewDescription columnLine;
    column->describe(columnLine);
    EXPECT_EQ(columnLine.text(), "axis=vertical spacing=2 alignment=center");
    ViewDescription rowLine;
    row->describe(rowLine);
    EXPECT_EQ(rowLine.text(), "axis=horizontal spacing=8 alignment=top distribution=equalSpacing");
}

TEST(VisualEffectView, HoldsItsContentAboveItsEffect) {
    UITestHost host;
    auto blur = std::make_shared<VisualEffectView>(VisualEffect::blur(BlurStyle::SystemThinMaterial));
    auto inside = std::make_shared<VisualEffectView>(VisualEffect::vibrancy(BlurStyle::SystemMaterial));
    blur->contentView()->addSubview(inside);
    // Two blanks of indentation mark one level. The extra View lines are the content views, so
    // what is added to contentView() sits one level below the effect view's direct child.
    EXPECT_EQ(host.driver.dump(*blur),
              "VisualEffectView effect=blur(systemThinMaterial)\n"
              "  View\n"
              "    VisualEffectView effect=vibrancy(systemMaterial)\n"
              "      View\n");
    blur->setEffect(std::nullopt);
    // 29 characters are exactly the first line with its line break; the subviews below it are not
    // compared.
    EXPECT_EQ(host.driver.dump(*blur).substr(0, 29), "VisualEffectView effect=none\n");
}

class ClearToolbar : public Toolbar {
public:
    // The empty override replaces the drawing of the bar background, so draw() records no fills.
    void drawRect(Rect) override {}
};

TEST(Toolbar, PaintsItsBarUnlessASubclassDrawsNothing) {
    UITestHost host;
    Toolbar bar;
    bar.setFrame({0, 0, 390, 44});
    const GraphicsContext drawn = bar.draw();
    // Must hold before fills[0] is read below.
    ASSERT_EQ(drawn.fills.size(), 1u);
    EXPECT_EQ(drawn.fills[0].rect, (Rect{0, 0, 390, 44}));
    EXPECT_EQ(drawn.fills[0].color->name(), "systemBarMaterial");
    bar.setBarTintColor(Color::white());
    // A tint takes the place of the standard material in the next draw.
    EXPECT_EQ(bar.draw().fills[0].color, Color::white());
    EXPECT_TRUE(ClearToolbar().draw().fills.empty());
}

TEST(Picture, OffersTheSystemsSymbolsOnly) {
    auto gear = Picture::systemNamed("gearshape.fill");
    ASSERT_TRUE(gear);
    EXPECT_TRUE(gear->isTemplate());
    EXPECT_EQ(gear->describe(), "gearshape.fill(template)");
    // An unknown or empty name gives no picture, so callers have to test the result before using
    // it.
    EXPECT_FALSE(Picture::systemNamed("no.such.symbol"));
    EXPECT_FALSE(Picture::systemNamed(""));
}

// A delegate that keeps popovers as they are.
class KeepPopover : public PresentationController::Delegate {
public:
    // Answering None declines the adaptation, so the popover stays one even on a compact window.
    // The width class is kept to show what the delegate was asked about; seen stays empty until
    // then.
    std::optional<ModalPresentationStyle> adaptivePresentationStyle(PresentationController&, const TraitCollection& traits) override {
        seen = traits.horizontalSizeClass;
        return ModalPresentationStyle::None;
    }
    std::optional<SizeClass> seen;
};

// Covers the three outcomes: a compact phone turns the popover into a full-screen presentation, a
// delegate prevents that, and a pad needs no adaptation.
TEST(PresentationController, APopoverAdaptsOnCompactWindowsUnlessItsDelegateSaysNo) {
    struct Case {
        const char* what;
        DeviceDescription device;
        bool keep;
        ModalPresentationStyle shown;
    };
    const Case cases[] = {
        {"phone", DeviceDescription::phone(), false, ModalPresentationStyle::FullScreen},
        {"phone, kept", DeviceDescription::phone(), true, ModalPresentationStyle::Popover},
        {"pad", DeviceDescription::pad(), false, ModalPresentationStyle::Popover},
    };
    for (const Case& c : cases) {
        UITestHost host(c.device);
        auto root = std::make_shared<ViewController>();
        host.show(root);
        auto tip = std::make_shared<ViewController>();
        tip->setModalPresentationStyle(ModalPresentationStyle::Popover);
        tip->setPreferredContentSize({200, 80});
        // Held by this local until the end of the round, so the delegate outlives the presentation
        // steps and seen can be read afterwards.
        auto delegate = std::make_shared<KeepPopover>();
        if (c.keep) tip->presentationController().setDelegate(delegate);
        root->present(tip, true);
        // The presentation is animated, so it has to finish before style and appearance are read.
        host.settle();
        EXPECT_EQ(tip->presentationController().presentationStyle(), c.shown) << c.what;
        EXPECT_EQ(tip->preferredContentSize(), (Size{200, 80}));
        if (c.keep) {
            EXPECT_EQ(delegate->seen, SizeClass::Compact) << c.what;
        }
        // A full-screen adaptation covers the screen underneath.
        EXPECT_EQ(root->appearance() == ViewController::Appearance::Disappeared,
                  c.shown == ModalPresentationStyle::FullScreen) << c.what;
    }
}

}  // namespace
}  // namespace qv::platform::ui

namespace qv::platform::ui {
namespace {

// Pages are 390 wide, so the offsets at rest are 0, 390 and 780, the last being 1170 of content
// less one page. A drag of 250 passes the halfway mark of 195 and goes on to 390. From 780, going
// back 200 gives 580, nearest to 390. 780 + 600 = 1380 is past the end and returns to 780.
TEST(ScrollView, PagingComesToRestOnTheNearestPageWithinTheContent) {
    struct Case {
        const char* name;
        Point start;
        Point dragBy;
        Point rest;
    };
    const Case cases[] = {
        {"short of halfway: back to its page", {0, 0}, {150, 0}, {0, 0}},
        {"past halfway: the next page", {0, 0}, {250, 0}, {390, 0}},
        {"back past halfway", {780, 0}, {-200, 0}, {390, 0}},
        {"beyond the last page", {780, 0}, {600, 0}, {780, 0}},
        {"before the first", {0, 0}, {-300, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, as the checks share one line.
        SCOPED_TRACE(c.name);
        ScrollView scroll;
        scroll.setFrame({0, 0, 390, 600});
        scroll.setContentSize({390 * 3, 600});
        scroll.setPagingEnabled(true);
        scroll.setContentOffset(c.start);
        scroll.dragBy(c.dragBy.x, c.dragBy.y);
        EXPECT_EQ(scroll.contentOffset(), c.rest);
    }
    // Without paging a drag stays where it was let go.
    ScrollView free;
    free.setFrame({0, 0, 390, 600});
    free.setContentSize({390 * 3, 600});
    // The same 250 that lands on 390 with paging.
    free.dragBy(250, 0);
    EXPECT_EQ(free.contentOffset(), (Point{250, 0}));
}

}  // namespace
}  // namespace qv::platform::ui
