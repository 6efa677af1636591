/*
 * Checks solved layouts end to end: small view trees are built, constraints activated, a layout or
 * measurement set off, and the resulting frames, sizes, messages or dumps compared with values
 * worked out in advance. Layout runs through layoutIfNeeded, through systemLayoutSizeFitting, or
 * through the host's driver, which lays the tree out before it looks. Expectations that depend on
 * text are computed from measured labels or the font itself, so they hold whatever the system
 * font's metrics are. The conflict handler is state shared by the tests: a test host turns a
 * conflict into a test failure, and a test that wants one swaps the handler for its own lifetime.
 * The host therefore has to exist before the views and before such a swap.
 */
#include "platform/ui/LayoutEngine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// Leaves the translation of frames into constraints at its default, so the view keeps the given
// size and serves as a fixed root for the children solved inside it.
std::shared_ptr<View> container(double width, double height) { return std::make_shared<View>(Rect{0, 0, width, height}); }

// A label of `characters` letters in the 10-point system font.
std::shared_ptr<Label> label(std::size_t characters, int lines = 1) {
    // With `lines` 0 the text may wrap onto as many lines as its width calls for; with 1 the
    // natural width is that of the whole string.
    auto l = std::make_shared<Label>();
    l->setFont(Font::system(10));
    l->setText(std::string(characters, 'a'));
    l->setNumberOfLines(lines);
    // Otherwise the label's empty initial frame would itself become constraints and compete with
    // the ones a test activates.
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    return l;
}

// What a label of `characters` letters takes on one line (whole points), measured by the label.
Size letters(std::size_t characters) { return label(characters)->intrinsicContentSize(); }

// A plain view with no content to size it: what the test constrains is all that places it, and a
// dimension left unconstrained has no natural value to fall back on.
std::shared_ptr<View> box() {
    auto v = std::make_shared<View>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
}

// Records conflicts instead of failing the test, for the cases that make them on purpose.
struct ConflictRecorder {
    // The installed handler captures `this`, so the recorder must stay where it was built until
    // its destructor takes the handler out again.
    ConflictRecorder() {
        previous = LayoutEngine::setConflictHandler([this](const std::string& m) { messages.push_back(m); });
    }
    // Puts the earlier handler back. Declared after the host in a test, the recorder is destroyed
    // before it, so the two handlers come off in the reverse of the order they went on.
    ~ConflictRecorder() { LayoutEngine::setConflictHandler(std::move(previous)); }
    std::vector<std::string> messages;
    // Owned here while the recorder is installed, then moved back into the engine.
    LayoutEngine::ConflictHandler previous;
};

TEST(LayoutEngine, PinsEdgesToTheSuperviewItsMarginsAndSafeArea) {
    UITestHost host;
    struct Case {
        const char* name;
        // Builds the constraints without activating them and may first set margins or insets on
        // the parent. The loop activates the whole set at once, when the child is already inside
        // the parent and the two share a tree.
        std::function<std::vector<ConstraintRef>(View& parent, View& child)> constraints;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {"edges with constants",
         [](View& p, View& c) {
             // Constants are added to the parent's edge, so insets from the right and bottom are
             // negative. The width is 200 - 20 - 10 = 170 and the height 100 - 5 - 5 = 90.
             return std::vector{c.leadingAnchor().constraintEqualTo(p.leadingAnchor(), 10), c.trailingAnchor().constraintEqualTo(p.trailingAnchor(), -20),
                                c.topAnchor().constraintEqualTo(p.topAnchor(), 5), c.bottomAnchor().constraintEqualTo(p.bottomAnchor(), -5)};
         },
         {10, 5, 170, 90}},
        {"margins",
         [](View& p, View& c) {
             // The insets run top, left, bottom, right. The child starts at (2, 1) and measures
             // 200 - 2 - 4 = 194 by 100 - 1 - 3 = 96; four different values make a swapped side
             // show up.
             p.setLayoutMargins({1, 2, 3, 4});
             return std::vector{c.leadingAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Leading)),
                                c.trailingAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Trailing)),
                                c.topAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Top)),
                                c.bottomAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Bottom))};
         },
         {2, 1, 194, 96}},
        {"safe area",
         [](View& p, View& c) {
             // The top and bottom insets leave 100 - 44 - 34 = 22 points of height. The width
             // anchor takes a multiplier and then a constant: 200 * 0.5 + 0 = 100.
             p.setSafeAreaInsets({44, 0, 34, 0});
             return std::vector{c.leadingAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Leading)),
                                c.widthAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Width), 0.5, 0),
                                c.topAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Top)),
                                c.bottomAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Bottom))};
         },
         {0, 44, 100, 22}},
        {"centred with a fixed size",
         [](View& p, View& c) {
             // The centres meet at x = 100, so the left edge is 100 - 40 / 2 = 80. Vertically the
             // centre is 50 + 10 = 60, which puts the top at 60 - 20 / 2 = 50.
             return std::vector{c.centerXAnchor().constraintEqualTo(p.centerXAnchor()), c.centerYAnchor().constraintEqualTo(p.centerYAnchor(), 10),
                                c.widthAnchor().constraintEqualToConstant(40), c.heightAnchor().constraintEqualToConstant(20)};
         },
         {80, 50, 40, 20}},
        {"a weak wish gives way to a required bound",
         [](View& p, View& c) {
             // The wish cannot be met in a parent 200 wide. As it is not required, no conflict
             // arises: the width comes as near to 500 as the trailing bound allows, which is 200.
             auto wish = c.widthAnchor().constraintEqualToConstant(500);
             // Set before activation. Left required, the 500 would contradict the trailing bound
             // and the host would fail the test.
             wish->setPriority(LayoutPriority::defaultHigh);
             return std::vector{c.leadingAnchor().constraintEqualTo(p.leadingAnchor()), c.trailingAnchor().constraintLessThanOrEqualTo(p.trailingAnchor()),
                                c.topAnchor().constraintEqualTo(p.topAnchor()), c.heightAnchor().constraintEqualToConstant(10), wish};
         },
         {0, 0, 200, 10}},
    };
    for (const Case& c : cases) {
        // A new parent for each case, because some cases change its margins or safe area and those
        // would carry over to the next.
        auto parent = container(200, 100);
        auto child = box();
        parent->addSubview(child);
        LayoutConstraint::activate(c.constraints(*parent, *child));
        parent->layoutIfNeeded();
        EXPECT_EQ(child->frame(), c.expected) << c.name;
        // Tells a frame the solver assigned from one set by hand; an equal rectangle alone would
        // not prove where it came from.
        EXPECT_TRUE(child->isFrameFromLayout()) << c.name;
    }
}

// What is constrained to a scroll view's edges lies in its content: its frame does not follow
// the content offset, so on the window it moves up as far as the content is scrolled, and laying
// out again while scrolled leaves it there. What is constrained to a view outside the scroll
// view, or to the scroll view's safe area, stays where the screen shows it.
TEST(LayoutEngine, ConstrainedContentOfAScrollViewScrollsWithIt) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto scroll = std::make_shared<ScrollView>();
    scroll->setFrame({0, 100, 390, 400});
    // Keeps the screen's safe area from being added to the content insets, so offset 0 puts the
    // top of the content at the top of the scroll view.
    scroll->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
    // With 1000 points of content in a view 400 high, the offset 600 used below is the very end of
    // the scroll.
    scroll->setContentSize({390, 1000});
    // Top, left, bottom, right: the left 16 is where `pinned` must start when held to the leading
    // margin.
    scroll->setLayoutMargins({0, 16, 0, 16});
    screen->view()->addSubview(scroll);
    auto pinned = box();                                          // against the scroll view's top and margin
    auto placed = std::make_shared<View>(Rect{0, 300, 390, 50});  // placed by its frame
    auto below = box();                                           // under the framed one, as wide as the scroll view
    auto centred = box();                                         // at the centre of the scroll view's first screenful
    auto sticky = box();                                          // inside, but held to the screen's view
    auto onSafeArea = box();                                      // held to the scroll view's safe area
    // All six are added before any constraint is activated, as the constraints relate them to the
    // scroll view, to the screen's view and to one another.
    for (const auto& view : {pinned, placed, below, centred, sticky, onSafeArea}) scroll->addSubview(view);
    const View& root = *screen->view();
    // In content coordinates, `below` starts at 300 + 50 + 10 = 360, and `centred` at 390 / 2 - 10
    // = 185 and 400 / 2 - 10 = 190. `sticky` ends 480 under the screen's top, so it starts at 450,
    // which is 350 under the top of the scroll view.
    LayoutConstraint::activate({
        pinned->topAnchor().constraintEqualTo(scroll->topAnchor(), 20),
        pinned->leadingAnchor().constraintEqualTo(scroll->layoutMarginsAnchor(LayoutAttribute::Leading)),
        pinned->widthAnchor().constraintEqualToConstant(100),
        pinned->heightAnchor().constraintEqualToConstant(40),
        below->topAnchor().constraintEqualTo(placed->bottomAnchor(), 10),
        below->leadingAnchor().constraintEqualTo(scroll->leadingAnchor()),
        below->widthAnchor().constraintEqualTo(scroll->widthAnchor()),
        below->heightAnchor().constraintEqualToConstant(30),
        centred->centerXAnchor().constraintEqualTo(scroll->centerXAnchor()),
        centred->centerYAnchor().constraintEqualTo(scroll->centerYAnchor()),
        centred->widthAnchor().constraintEqualToConstant(20),
        centred->heightAnchor().constraintEqualToConstant(20),
        sticky->bottomAnchor().constraintEqualTo(screen->view()->topAnchor(), 480),
        sticky->leadingAnchor().constraintEqualTo(screen->view()->leadingAnchor(), 8),
        sticky->widthAnchor().constraintEqualToConstant(60),
        sticky->heightAnchor().constraintEqualToConstant(30),
        onSafeArea->topAnchor().constraintEqualTo(scroll->safeAreaAnchor(LayoutAttribute::Top), 4),
        onSafeArea->trailingAnchor().constraintEqualTo(scroll->safeAreaAnchor(LayoutAttribute::Trailing)),
        onSafeArea->widthAnchor().constraintEqualToConstant(10),
        onSafeArea->heightAnchor().constraintEqualToConstant(10),
    });
    // A null target view stands for the window. For the scroll view itself this gives its visible
    // area, for its subviews the place where the scrolled content puts them.
    auto onWindow = [](const std::shared_ptr<View>& view) { return view->convertRectTo(view->bounds(), nullptr); };
    // The first pass runs unscrolled, and the window positions read after it are the baseline for
    // the views that must not move.
    screen->view()->layoutIfNeeded();
    const Rect scrollOnWindow = onWindow(scroll);
    const Rect stickyAtRest = onWindow(sticky);
    const Rect safeAtRest = onWindow(onSafeArea);
    EXPECT_EQ(stickyAtRest.maxY(), root.convertRectTo(root.bounds(), nullptr).y + 480);
    EXPECT_EQ(safeAtRest.y, scrollOnWindow.y + scroll->safeAreaInsets().top + 4);
    // Down, further down, pulled past the top, back to rest; across as well.
    const std::vector<Point> offsets{{0, 150}, {0, 600}, {0, -40}, {30, 200}, {0, 0}};
    for (const Point offset : offsets) {
        SCOPED_TRACE(offset.y);
        scroll->setContentOffset(offset);
        // Asks for a full pass at the new offset, so the constraints are really solved while
        // scrolled instead of the old frames merely being shown shifted.
        screen->view()->setNeedsLayout();
        screen->view()->layoutIfNeeded();
        EXPECT_EQ(scroll->contentOffset(), offset);  // the layout does not move the content back
        // These three frames are in content coordinates, so the same numbers must come out at each
        // offset. If the offset leaked into the solution, they would drift by it.
        EXPECT_EQ(pinned->frame(), (Rect{16, 20, 100, 40}));
        EXPECT_EQ(below->frame(), (Rect{0, 360, 390, 30}));
        EXPECT_EQ(centred->frame(), (Rect{185, 190, 20, 20}));
        // On the window the offset is subtracted on both axes. At (30, 200) the view lies 16 - 30
        // = -14 across and 20 - 200 = -180 down from the scroll view's corner.
        EXPECT_EQ(onWindow(pinned), (Rect{scrollOnWindow.x + 16 - offset.x, scrollOnWindow.y + 20 - offset.y, 100, 40}));
        EXPECT_EQ(onWindow(below).y, scrollOnWindow.y + 360 - offset.y);
        EXPECT_EQ(onWindow(sticky), stickyAtRest);
        EXPECT_EQ(onWindow(onSafeArea), safeAtRest);
        // To stand still on the window, the frame has to move along with the content. It is 350 at
        // rest and 350 + 150 = 500 at offset 150.
        EXPECT_EQ(sticky->frame().y, stickyAtRest.y - scrollOnWindow.y + offset.y);
    }
}

// A scroll view inside another: each moves what lies in its own content by its own offset, so
// the inner content moves by both on the window.
TEST(LayoutEngine, NestedScrollViewsEachScrollTheirOwnContent) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto outer = std::make_shared<ScrollView>();
    outer->setFrame({0, 50, 300, 500});
    outer->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
    screen->view()->addSubview(outer);
    auto inner = std::make_shared<ScrollView>();
    // The inner scroll view is placed by constraints too, so it is content of the outer one and at
    // the same time the reference for the item within it.
    inner->setTranslatesAutoresizingMaskIntoConstraints(false);
    inner->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
    outer->addSubview(inner);
    auto item = box();
    inner->addSubview(item);
    LayoutConstraint::activate({
        inner->topAnchor().constraintEqualTo(outer->topAnchor(), 100),
        inner->leadingAnchor().constraintEqualTo(outer->leadingAnchor(), 10),
        inner->widthAnchor().constraintEqualToConstant(200),
        inner->heightAnchor().constraintEqualToConstant(200),
        item->topAnchor().constraintEqualTo(inner->topAnchor(), 30),
        item->leadingAnchor().constraintEqualTo(inner->leadingAnchor(), 5),
        item->widthAnchor().constraintEqualToConstant(50),
        item->heightAnchor().constraintEqualToConstant(20),
    });
    struct Case {
        double outerOffset, innerOffset;
    };
    // Each offset is tried alone, then both together, then values beyond the usual range. No
    // content size is set, so the expectations count on the offsets being taken exactly as given.
    for (const Case c : {Case{0, 0}, Case{80, 0}, Case{0, 25}, Case{80, 25}, Case{-20, 300}}) {
        SCOPED_TRACE(std::to_string(c.outerOffset) + " " + std::to_string(c.innerOffset));
        outer->setContentOffset({0, c.outerOffset});
        inner->setContentOffset({0, c.innerOffset});
        screen->view()->setNeedsLayout();
        screen->view()->layoutIfNeeded();
        // Both frames are relative to the content that holds them, so neither offset may show up
        // in them.
        EXPECT_EQ(inner->frame(), (Rect{10, 100, 200, 200}));
        EXPECT_EQ(item->frame(), (Rect{5, 30, 50, 20}));
        const Rect outerOnWindow = outer->convertRectTo(outer->bounds(), nullptr);
        // The item's distances add up and both offsets come off. For 80 and 25 it is 100 - 80 + 30
        // - 25 = 25 under the outer view's top; for -20 and 300 it is 100 + 20 + 30 - 300 = -150.
        EXPECT_EQ(item->convertRectTo(item->bounds(), nullptr).y, outerOnWindow.y + 100 - c.outerOffset + 30 - c.innerOffset);
    }
}

TEST(LayoutEngine, ContentHuggingAndCompressionResistanceDecideWhoGivesWay) {
    UITestHost host;
    // Two labels side by side between the edges of a row, 8 apart.
    struct Case {
        const char* name;
        double rowWidth;
        // The hugging priorities matter when the row is wider than the texts: the label with the
        // lower one is stretched.
        float leftHugging, rightHugging;
        // The resistance priorities matter when the row is too narrow: the label with the lower
        // one is squeezed.
        float leftResistance, rightResistance;
        double leftWidth, rightWidth;
    };
    // Texts: 10 letters (L wide) and 6 letters (R wide); L + 8 + R fits both exactly.
    const double L = letters(10).width, R = letters(6).width, fit = L + 8 + R;
    // With 112 points to spare, the label that gives way becomes its natural width plus 112; with
    // 28 too few, its natural width minus 28. The other keeps its own width. At an exact fit equal
    // priorities are enough, since nothing has to give.
    for (Case c : {Case{"room to spare goes to the lower hugging", fit + 112, 250, 251, 750, 750, fit + 112 - 8 - R, R},
                   Case{"and the other way round", fit + 112, 251, 250, 750, 750, L, fit + 112 - 8 - L},
                   Case{"a lack of room comes from the lower resistance", fit - 28, 250, 250, 750, 751, fit - 28 - 8 - R, R},
                   Case{"and the other way round", fit - 28, 250, 250, 751, 750, L, fit - 28 - 8 - L},
                   Case{"exact fit", fit, 250, 250, 750, 750, L, R}}) {
        auto row = container(c.rowWidth, 20);
        auto left = label(10);
        auto right = label(6);
        left->setContentHuggingPriority(c.leftHugging, View::Axis::Horizontal);
        right->setContentHuggingPriority(c.rightHugging, View::Axis::Horizontal);
        left->setContentCompressionResistancePriority(c.leftResistance, View::Axis::Horizontal);
        right->setContentCompressionResistancePriority(c.rightResistance, View::Axis::Horizontal);
        row->addSubview(left);
        row->addSubview(right);
        // The required chain from edge to edge forces the two widths to add up to the row's width
        // less 8. The priorities only decide how that sum is split.
        LayoutConstraint::activate({left->leadingAnchor().constraintEqualTo(row->leadingAnchor()),
                                    right->leadingAnchor().constraintEqualTo(left->trailingAnchor(), 8),
                                    right->trailingAnchor().constraintEqualTo(row->trailingAnchor()),
                                    left->topAnchor().constraintEqualTo(row->topAnchor()), right->topAnchor().constraintEqualTo(row->topAnchor())});
        row->layoutIfNeeded();
        EXPECT_EQ(left->frame().width, c.leftWidth) << c.name;
        EXPECT_EQ(right->frame().width, c.rightWidth) << c.name;
        EXPECT_EQ(right->frame().x, c.leftWidth + 8) << c.name;
        // Only the tops are pinned, so the row's 20 points do not stretch the labels.
        EXPECT_EQ(left->frame().height, letters(1).height) << c.name;  // hugs its one line
    }
}

TEST(LayoutEngine, WrappingTextGrowsToTheHeightOfItsWidth) {
    UITestHost host;
    struct Case { std::size_t characters; std::size_t lines; };
    // A line of 100 points holds `perLine` letters: 5 letters take one line, 400 take many.
    const double advance = Font::system(10).advances({U'a'}).front();
    // The cast drops the fraction, as a letter that fits only in part goes to the next line. An
    // advance of 5.6 points, say, would give 100 / 5.6 = 17.8, so 17 letters.
    const auto perLine = static_cast<std::size_t>(100 / advance);
    // One letter more than a line holds is the shortest text that needs two. The last count is a
    // division rounded up: with 17 letters to a line, (400 + 16) / 17 gives 24, where plain
    // integer division would give 23 and lose the partly filled line.
    for (Case c : {Case{5, 1}, Case{perLine + 1, 2}, Case{400, (400 + perLine - 1) / perLine}}) {
        auto parent = container(100, 1000);
        auto text = label(c.characters, 0);
        parent->addSubview(text);
        // The trailing edge is only a limit, so a short text keeps its natural width. Nothing sets
        // the height: it has to come from measuring the text again at the width it was given.
        LayoutConstraint::activate({text->leadingAnchor().constraintEqualTo(parent->leadingAnchor()),
                                    text->trailingAnchor().constraintLessThanOrEqualTo(parent->trailingAnchor()),
                                    text->topAnchor().constraintEqualTo(parent->topAnchor())});
        parent->layoutIfNeeded();
        // The natural one-line width, capped at the parent's 100 points once the text has to wrap.
        EXPECT_EQ(text->frame().width, std::min(letters(c.characters).width, 100.0)) << c.characters;
        // The total is rounded up once, not line by line. With a line height of 11.4, two lines
        // would take 23 points, not 24.
        EXPECT_EQ(text->frame().height, std::ceil(Font::system(10).lineHeight() * static_cast<double>(c.lines))) << c.characters;
    }
}

TEST(LayoutEngine, ViewsThatTranslateTheirFramesKeepThem) {
    UITestHost host;
    auto parent = container(200, 100);
    // Keeps the default translation, so its frame enters the solver as fixed values that other
    // views can be constrained to.
    auto fixed = std::make_shared<View>(Rect{30, 40, 50, 20});
    auto follower = box();
    parent->addSubview(fixed);
    parent->addSubview(follower);
    // The follower's x is 30 + 50 + 5 = 85, its y is 40 + 20 = 60, and its width is copied from
    // the framed view.
    LayoutConstraint::activate({follower->leadingAnchor().constraintEqualTo(fixed->trailingAnchor(), 5),
                                follower->topAnchor().constraintEqualTo(fixed->bottomAnchor()),
                                follower->widthAnchor().constraintEqualTo(fixed->widthAnchor()),
                                follower->heightAnchor().constraintEqualToConstant(7)});
    parent->layoutIfNeeded();
    EXPECT_EQ(fixed->frame(), (Rect{30, 40, 50, 20}));
    // The view took part in the solution, but its frame is still the one set by hand and must not
    // be marked as solved.
    EXPECT_FALSE(fixed->isFrameFromLayout());
    EXPECT_EQ(follower->frame(), (Rect{85, 60, 50, 7}));

    // A later change is solved again on the next pass.
    fixed->setFrame({0, 0, 10, 10});
    // No explicit request for a layout comes first: setting the frame has to be enough to have the
    // follower solved again, now at x = 0 + 10 + 5 = 15 and y = 10.
    parent->layoutIfNeeded();
    EXPECT_EQ(follower->frame(), (Rect{15, 10, 10, 7}));
}

TEST(LayoutEngine, ConflictingRequiredConstraintsAreNamedAndOneIsBroken) {
    UITestHost host;
    // Takes over from the host's handler, which would fail the test on the conflict made below.
    ConflictRecorder conflicts;
    auto parent = container(200, 100);
    auto child = box();
    // The identifiers of the view and of the constraints are what the message prints after each
    // `#`, so the checks below can name them.
    child->setAccessibilityIdentifier("child");
    parent->addSubview(child);
    auto narrow = child->widthAnchor().constraintEqualToConstant(30);
    narrow->setIdentifier("narrow");
    auto wide = child->widthAnchor().constraintGreaterThanOrEqualToConstant(60);
    wide->setIdentifier("wide");
    // Leading, top and height take no part in the conflict. They complete the layout, so the frame
    // that remains after the break is fully determined.
    LayoutConstraint::activate({child->leadingAnchor().constraintEqualTo(parent->leadingAnchor()),
                                child->topAnchor().constraintEqualTo(parent->topAnchor()), child->heightAnchor().constraintEqualToConstant(5),
                                narrow, wide});
    parent->layoutIfNeeded();
    // A second message would mean that the same conflict was reported twice or that breaking one
    // constraint did not resolve it.
    ASSERT_EQ(conflicts.messages.size(), 1u);
    const std::string& message = conflicts.messages[0];
    EXPECT_NE(message.find("Unable to simultaneously satisfy constraints"), std::string::npos) << message;
    EXPECT_NE(message.find("View#child.width = 30 #narrow"), std::string::npos) << message;
    EXPECT_NE(message.find("View#child.width >= 60 #wide"), std::string::npos) << message;
    // Pins down which of the two is dropped: the minimum of 60 goes and the exact 30 stays, which
    // is also what gives the final frame its width.
    EXPECT_NE(message.find("breaking constraint\n  View#child.width >= 60 #wide"), std::string::npos) << message;
    // The height constraint is required as well but has no share in the contradiction, so the
    // message must leave it out.
    EXPECT_EQ(message.find("height"), std::string::npos) << message;
    EXPECT_EQ(child->frame(), (Rect{0, 0, 30, 5}));  // laid out without the broken one
}

// Lays out a view that must be both 30 and 40 wide, under a test host of its own.
void layOutAConflict() {
    UITestHost host;
    auto parent = container(100, 100);
    auto child = box();
    parent->addSubview(child);
    // Two required equalities on one attribute cannot both hold. The position is left open, since
    // only the report matters here.
    LayoutConstraint::activate({child->widthAnchor().constraintEqualToConstant(30), child->widthAnchor().constraintEqualToConstant(40)});
    parent->layoutIfNeeded();
}

TEST(LayoutEngine, TheTestHostFailsATestWhoseConstraintsConflict) {
    // GoogleTest captures the failures raised inside the statement and passes only if there is
    // exactly one, nonfatal, containing this text. The host is created and destroyed within the
    // call, so its handler is in place just for that stretch.
    EXPECT_NONFATAL_FAILURE(layOutAConflict(), "Unable to simultaneously satisfy constraints");
}

TEST(LayoutEngine, FittingSizeWrapsContentAtTheTargetWidth) {
    UITestHost host;
    // A card: a wrapping text inside 10-point insets.
    auto card = std::make_shared<View>();
    auto text = label(100, 0);
    card->addSubview(text);
    // Both pairs of insets tie the card's size to the text's: the card is 20 points wider and 20
    // higher than the text inside it.
    LayoutConstraint::activate({text->leadingAnchor().constraintEqualTo(card->leadingAnchor(), 10),
                                text->trailingAnchor().constraintEqualTo(card->trailingAnchor(), -10),
                                text->topAnchor().constraintEqualTo(card->topAnchor(), 10),
                                text->bottomAnchor().constraintEqualTo(card->bottomAnchor(), -10)});
    struct Case { Size target; float horizontal; Size expected; };
    // The text's height at its width (many lines at 100, fewer at 250) plus the insets.
    const double many = text->sizeThatFits({100, 0}).height, fewer = text->sizeThatFits({250, 0}).height;
    // Guards the cases below: if both widths gave the same height, they could not show that the
    // text was wrapped at the target width.
    ASSERT_GT(many, fewer);
    // A required width of 120 leaves 120 - 20 = 100 for the text, and 270 leaves 250. In the last
    // case the width is only weakly drawn towards the compressed size, so the text resists and
    // stays on one line. The vertical pull is weak in all three, so the height follows the text.
    for (Case c : {Case{{120, 0}, LayoutPriority::required, {120, 20 + many}},
                   Case{{270, 0}, LayoutPriority::required, {270, 20 + fewer}},
                   Case{View::layoutFittingCompressedSize, View::fittingSizeLevel, {letters(100).width + 20, letters(100).height + 20}}}) {
        EXPECT_EQ(card->systemLayoutSizeFitting(c.target, c.horizontal, View::fittingSizeLevel), c.expected) << c.target.width;
    }
    // The solved sizes are only returned: the card still has its empty frame, so a view can be
    // measured without disturbing what is shown.
    EXPECT_EQ(card->frame(), Rect{});  // measuring leaves the frames alone
}

TEST(LayoutEngine, StackViewsArrangeTheirViews) {
    UITestHost host;
    using Axis = StackView::Axis;
    using Distribution = StackView::Distribution;
    using Alignment = StackView::Alignment;
    struct Case {
        const char* name;
        Axis axis;
        Distribution distribution;
        Alignment alignment;
        double spacing;
        // Hides the second label, to show that a hidden view loses both its place and its share of
        // the spacing.
        bool hideMiddle;
        std::vector<Rect> frames;  // of the three arranged labels (4, 2 and 6 letters)
    };
    // Row stacks are 200 x 40; column stacks 100 x 200. Labels: a, b and c wide, h high.
    const double a = letters(4).width, b = letters(2).width, c6 = letters(6).width, h = letters(1).height;
    const double sum = a + b + c6;
    // The row's 200 less two spacings of 10 leaves 180. The other two keep their natural widths
    // and the first takes the rest.
    const double first = 180 - b - c6;             // what the first of a filled row keeps
    // What the three labels leave free is split between the two gaps.
    const double gap = (200 - sum) / 2;            // equal spacing
    // Midway between the first view's centre at a / 2 and the last one's at 200 - c6 / 2. With
    // unequal widths the gaps then differ, which sets this apart from equal spacing.
    const double middle = (a / 2 + 200 - c6 / 2) / 2;  // equal centering: the middle view's centre
    // The column's 200 less two spacings of 4 and the two labels that keep one line each.
    const double tall = 200 - 8 - 2 * h;           // the first of a filled column
    // Proportional filling shares 200 - 2 * 20 = 160 points by natural width, a part of a / sum
    // for the first view. Filling the column equally gives (200 - 2 * 5) / 3 for each view. The
    // hidden view's frame is left empty because it is not compared.
    const std::vector<Case> cases = {
        {"row, fill: the first view takes the room", Axis::Horizontal, Distribution::Fill, Alignment::Fill, 10, false,
         {{0, 0, first, 40}, {first + 10, 0, b, 40}, {200 - c6, 0, c6, 40}}},
        {"row, fill equally", Axis::Horizontal, Distribution::FillEqually, Alignment::Fill, 10, false,
         {{0, 0, 60, 40}, {70, 0, 60, 40}, {140, 0, 60, 40}}},
        {"row, fill proportionally", Axis::Horizontal, Distribution::FillProportionally, Alignment::Fill, 20, false,
         {{0, 0, 160 * a / sum, 40}, {160 * a / sum + 20, 0, 160 * b / sum, 40}, {200 - 160 * c6 / sum, 0, 160 * c6 / sum, 40}}},
        {"row, equal spacing, centred", Axis::Horizontal, Distribution::EqualSpacing, Alignment::Center, 0, false,
         {{0, (40 - h) / 2, a, h}, {a + gap, (40 - h) / 2, b, h}, {200 - c6, (40 - h) / 2, c6, h}}},
        {"row, equal centering, top", Axis::Horizontal, Distribution::EqualCentering, Alignment::Leading, 0, false,
         {{0, 0, a, h}, {middle - b / 2, 0, b, h}, {200 - c6, 0, c6, h}}},
        {"row, hidden view left out, bottom", Axis::Horizontal, Distribution::EqualSpacing, Alignment::Trailing, 0, true,
         {{0, 40 - h, a, h}, {}, {200 - c6, 40 - h, c6, h}}},
        {"column, fill equally", Axis::Vertical, Distribution::FillEqually, Alignment::Fill, 5, false,
         {{0, 0, 100, 190.0 / 3}, {0, 190.0 / 3 + 5, 100, 190.0 / 3}, {0, 2 * 190.0 / 3 + 10, 100, 190.0 / 3}}},
        {"column, fill, trailing", Axis::Vertical, Distribution::Fill, Alignment::Trailing, 4, false,
         {{100 - a, 0, a, tall}, {100 - b, tall + 4, b, h}, {100 - c6, 200 - h, c6, h}}},
    };
    for (const Case& c : cases) {
        const bool row = c.axis == Axis::Horizontal;
        auto stack = std::make_shared<StackView>();
        // Sized by a plain frame, so the stack's own size is fixed and just the arrangement inside
        // it is solved.
        stack->setFrame({0, 0, row ? 200.0 : 100.0, row ? 40.0 : 200.0});
        stack->setAxis(c.axis);
        stack->setDistribution(c.distribution);
        stack->setAlignment(c.alignment);
        stack->setSpacing(c.spacing);
        std::vector<std::shared_ptr<Label>> labels{label(4), label(2), label(6)};
        for (auto& l : labels) {
            l->setTranslatesAutoresizingMaskIntoConstraints(true);  // the stack turns it off
            stack->addArrangedSubview(l);
        }
        labels[1]->setHidden(c.hideMiddle);
        stack->layoutIfNeeded();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // A hidden view has no expected frame, so only its effect on its neighbours is
            // checked.
            if (c.hideMiddle && i == 1) continue;
            const Rect f = labels[i]->frame();
            const Rect e = c.frames[i];
            // Thirds and proportional shares have no exact binary form (190 / 3 = 63.33...), so
            // the comparison allows a small tolerance.
            EXPECT_NEAR(f.x, e.x, 0.001) << c.name << " view " << i;
            EXPECT_NEAR(f.y, e.y, 0.001) << c.name << " view " << i;
            EXPECT_NEAR(f.width, e.width, 0.001) << c.name << " view " << i;
            EXPECT_NEAR(f.height, e.height, 0.001) << c.name << " view " << i;
        }
    }
}

TEST(LayoutEngine, StackViewWrapsItsContentWhenMeasured) {
    UITestHost host;
    auto stack = std::make_shared<StackView>();
    stack->setAxis(StackView::Axis::Vertical);
    stack->setSpacing(4);
    stack->setAlignment(StackView::Alignment::Leading);
    stack->addArrangedSubview(label(10));
    stack->addArrangedSubview(label(4));
    auto hidden = label(30);
    stack->addArrangedSubview(hidden);
    // Hidden after it was arranged. With 30 letters it is the longest text, so if it still counted
    // it would set the width and add a line and a second spacing to the height.
    hidden->setHidden(true);
    // As wide as the longer visible label, and as high as two lines with the single spacing of 4
    // between them.
    EXPECT_EQ(stack->systemLayoutSizeFitting(View::layoutFittingCompressedSize),
              (Size{letters(10).width, 2 * letters(1).height + 4}));
}

// A stack with nothing shown takes no room, so the views after it keep their places below it; a
// stack pinned to a size keeps that size.
TEST(LayoutEngine, AStackWithNothingShownTakesNoRoom) {
    UITestHost host;
    auto column = std::make_shared<StackView>();
    column->setAxis(StackView::Axis::Vertical);
    column->setSpacing(2);
    column->setDistribution(StackView::Distribution::EqualSpacing);
    auto empty = std::make_shared<StackView>();
    auto hidden = label(5);
    // The inner stack itself stays visible; it merely has nothing to show. That is why it keeps
    // its slot in the column, with a spacing on either side.
    empty->addArrangedSubview(hidden);
    hidden->setHidden(true);
    auto first = label(3);
    auto last = label(4);
    column->addArrangedSubview(first);
    column->addArrangedSubview(empty);
    column->addArrangedSubview(last);
    column->setFrame({0, 0, 100, 0});
    // From here on constraints place the column, and the zero height set just before no longer
    // binds it. With only top, leading and width constrained, its height has to come from the
    // content.
    column->setTranslatesAutoresizingMaskIntoConstraints(false);
    const double line = letters(1).height;
    // Two lines of text, a stack of height 0, and two spacings of 2 around it.
    EXPECT_EQ(column->systemLayoutSizeFitting(View::layoutFittingCompressedSize).height, 2 * line + 4);
    auto screen = container(100, 200);
    screen->addSubview(column);
    LayoutConstraint::activate({column->topAnchor().constraintEqualTo(screen->topAnchor()),
                                column->leadingAnchor().constraintEqualTo(screen->leadingAnchor()),
                                column->widthAnchor().constraintEqualToConstant(100)});
    screen->layoutIfNeeded();
    // The empty stack is stretched across the column but has no height. It sits one spacing under
    // the first line, and the last label follows after a second spacing, at line + 2 + 0 + 2.
    EXPECT_EQ(empty->frame(), (Rect{0, line + 2, 100, 0}));
    EXPECT_EQ(last->frame().y, line + 4);
    EXPECT_EQ(column->frame().height, 2 * line + 4);

    // The required height wins over the empty stack's tendency to collapse and pushes the last
    // label down by 10, to line + 2 + 10 + 2.
    empty->heightAnchor().constraintEqualToConstant(10)->setActive(true);
    screen->layoutIfNeeded();
    EXPECT_EQ(empty->frame().height, 10);
    EXPECT_EQ(last->frame().y, line + 14);
}

TEST(LayoutEngine, SnapshotsShowSolvedFramesOnlyWhenAsked) {
    UITestHost host;
    auto parent = container(100, 50);
    auto child = box();
    // Names the view in the dump, where it appears as `View#child`.
    child->setAccessibilityIdentifier("child");
    parent->addSubview(child);
    LayoutConstraint::activate({child->leadingAnchor().constraintEqualTo(parent->leadingAnchor(), 4),
                                child->topAnchor().constraintEqualTo(parent->topAnchor(), 6), child->widthAnchor().constraintEqualToConstant(20),
                                child->heightAnchor().constraintEqualToConstant(10)});
    // The parent's frame was set by hand and is printed either way; the child's was solved and is
    // left out by default, so ordinary snapshots do not change with each layout detail. The test
    // asks for no layout itself, so the solved numbers must be ready by the time the dump prints
    // them.
    EXPECT_EQ(host.driver.dump(*parent), "View frame=(0,0,100,50)\n  View#child\n");
    EXPECT_EQ(host.driver.dump(*parent, DumpOptions{.frames = true}), "View frame=(0,0,100,50)\n  View#child frame=(4,6,20,10)\n");
}

// Places a badge by hand right after its first subview, once the constraints have placed that.
class Shelf : public View {
public:
    using View::View;
    // Created with the shelf but not added to it: the owner adds it, and must do so after the view
    // it is to follow.
    std::shared_ptr<View> badge = std::make_shared<View>(Rect{0, 0, 5, 5});
    // Runs once the solver has set the subviews' frames, so it reads the current pass's result. It
    // needs at least one subview, and the badge must not be the first, or it would be chasing its
    // own frame.
    void layoutSubviews() override {
        const Rect first = subviews().front()->frame();
        badge->setFrame({first.x + first.width, 0, 5, 5});
    }
};

TEST(LayoutEngine, EditingConstraintsLaysTheTreeOutAgainOnTheNextPass) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto shelf = std::make_shared<Shelf>(Rect{0, 0, 200, 50});
    screen->view()->addSubview(shelf);
    auto child = box();
    child->setAccessibilityIdentifier("child");
    // Added before the badge, because the shelf takes its first subview as the one to follow.
    shelf->addSubview(child);
    shelf->addSubview(shelf->badge);
    auto lead = child->leadingAnchor().constraintEqualTo(shelf->leadingAnchor(), 4);
    auto narrow = child->widthAnchor().constraintEqualToConstant(20);
    // Three widths compete for the child. At first this one outranks the 500 of `wide`, while
    // `widest` is required but not yet active, so the width is 20.
    narrow->setPriority(LayoutPriority::defaultHigh);
    auto wide = child->widthAnchor().constraintEqualToConstant(40);
    wide->setPriority(500);
    auto widest = child->widthAnchor().constraintEqualToConstant(60);
    LayoutConstraint::activate({lead, narrow, wide, child->topAnchor().constraintEqualTo(shelf->topAnchor()),
                                child->heightAnchor().constraintEqualToConstant(10)});
    // A baseline before the edits: the badge belongs at 4 + 20 = 24. The checks are fatal, since
    // the cases below mean nothing if the start is wrong.
    ASSERT_EQ(host.driver.find("child")->frame(), (Rect{4, 0, 20, 10}));
    ASSERT_EQ(shelf->badge->frame().x, 24);

    struct Case { const char* name; std::function<void()> edit; Rect expected; };
    // The edits build on one another, so their order matters. Lowering `narrow` below 500 lets
    // `wide` win with 40, activating the required `widest` gives 60, and deactivating both leaves
    // `narrow` alone with the 30 it was given earlier.
    const Case cases[] = {
        {"constant", [&] { lead->setConstant(12); }, {12, 0, 20, 10}},
        {"size constant", [&] { narrow->setConstant(30); }, {12, 0, 30, 10}},
        {"priority", [&] { narrow->setPriority(LayoutPriority::defaultLow); }, {12, 0, 40, 10}},
        {"activation", [&] { widest->setActive(true); }, {12, 0, 60, 10}},
        {"deactivation", [&] { LayoutConstraint::deactivate({widest, wide}); }, {12, 0, 30, 10}},
    };
    for (const Case& c : cases) {
        c.edit();
        // The driver lays the window out before it looks, as the run loop does; the solved frame
        // and the hand-placed badge both follow the edit.
        EXPECT_EQ(host.driver.find("child")->frame(), c.expected) << c.name;
        // Shows that layoutSubviews ran again after the solver: after the first edit, for
        // instance, the badge must be at 12 + 20 = 32.
        EXPECT_EQ(shelf->badge->frame().x, c.expected.x + c.expected.width) << c.name;
    }
}

// A list that fills its screen, by constraints or as the screen's own view, takes the new size
// when the window or the screen's view is resized, and lays its rows out again at that width.
// A card centred in its screen takes its height from the column it holds: wrapping texts and a
// nested stack of fixed-height buttons, given their texts and buttons after the first pass.
TEST(LayoutEngine, ACentredCardTakesItsHeightFromItsColumn) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto root = screen->view();
    auto card = box();
    auto column = std::make_shared<StackView>();
    column->setAxis(StackView::Axis::Vertical);
    column->setSpacing(12);
    column->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto picture = box();
    // Starts with no text and no line limit; the text is set only after the first layout.
    auto title = label(0, 0);
    auto buttons = std::make_shared<StackView>();
    buttons->setAxis(StackView::Axis::Vertical);
    // The type is spelled out because the three pointers have different types and share only the
    // base class.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{picture, title, buttons}) column->addArrangedSubview(v);
    card->addSubview(column);
    root->addSubview(card);
    // No constraint gives the card a height. It follows from the column, which is held 24 under
    // the card's top and to its bottom, so growing content makes the card grow while its centre
    // stays in place.
    LayoutConstraint::activate({
        column->leadingAnchor().constraintEqualTo(card->leadingAnchor()),
        column->trailingAnchor().constraintEqualTo(card->trailingAnchor()),
        column->topAnchor().constraintEqualTo(card->topAnchor(), 24),
        column->bottomAnchor().constraintEqualTo(card->bottomAnchor()),
        card->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        card->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        card->widthAnchor().constraintEqualToConstant(300),
    });
    // Solves the tree while the title and the button stack are still empty, so the second pass has
    // to replace these results instead of starting afresh.
    root->layoutIfNeeded();
    title->setText("Rate your call");
    auto button = box();
    button->heightAnchor().constraintEqualToConstant(58)->setActive(true);
    // Reaches the card through two levels: the button makes the inner stack higher, that makes the
    // column higher, and the column the card.
    buttons->insertArrangedSubview(button, 0);
    root->layoutIfNeeded();

    const double textHeight = title->intrinsicContentSize().height;
    const Rect cardFrame = card->convertRectTo(card->bounds(), nullptr);
    // From top to bottom: the inset, the picture with no height of its own, a spacing, the title,
    // a spacing, and the button's 58 points.
    EXPECT_DOUBLE_EQ(cardFrame.height, 24 + 0 + 12 + textHeight + 12 + 58);
    EXPECT_NEAR(cardFrame.y + cardFrame.height / 2, root->bounds().height / 2, 0.01);
    // Relative to the column, not the card: the picture's 0 plus one spacing of 12. The 24 points
    // above the column do not count here.
    EXPECT_DOUBLE_EQ(title->frame().y, 12);
    EXPECT_DOUBLE_EQ(buttons->frame().y, 12 + textHeight + 12);
}

TEST(LayoutEngine, AListFillingItsScreenFollowsAResize) {
    struct Case {
        const char* name;
        // Chooses between a list pinned by constraints inside the screen's view and a list that is
        // that view, sized without constraints of its own.
        bool tableIsTheView;
        std::function<void(Window&, ViewController&)> resize;
        Size expected;
    };
    const Case cases[] = {
        {"window resized, pinned list", false, [](Window& w, ViewController&) { w.resize({300, 500}); }, {300, 500}},
        {"window frame set, pinned list", false, [](Window& w, ViewController&) { w.setFrame({0, 0, 300, 500}); }, {300, 500}},
        {"screen bounds set, pinned list", false, [](Window&, ViewController& s) { s.view()->setBounds({0, 0, 320, 400}); }, {320, 400}},
        {"window frame set, list as the view", true, [](Window& w, ViewController&) { w.setFrame({0, 0, 300, 500}); }, {300, 500}},
    };
    for (const Case& c : cases) {
        // Each case gets its own host and window, so a resize cannot carry over into the next one.
        UITestHost host;
        auto screen = std::make_shared<ViewController>();
        auto table = std::make_shared<TableView>();
        table->setAccessibilityIdentifier("list");
        if (c.tableIsTheView) {
            // Swapped in before the screen is shown, so the window sizes the table directly.
            screen->setView(table);
        } else {
            table->setTranslatesAutoresizingMaskIntoConstraints(false);
            screen->view()->addSubview(table);
            LayoutConstraint::activate({table->leadingAnchor().constraintEqualTo(screen->view()->leadingAnchor()),
                                        table->trailingAnchor().constraintEqualTo(screen->view()->trailingAnchor()),
                                        table->topAnchor().constraintEqualTo(screen->view()->topAnchor()),
                                        table->bottomAnchor().constraintEqualTo(screen->view()->bottomAnchor())});
        }
        auto window = host.show(screen);
        // Confirms that the list fills the window before the resize, so the final check measures a
        // real change.
        ASSERT_EQ(host.driver.find("list")->frame().size(), window->bounds().size()) << c.name;
        // The third case changes only the bounds of the screen's view. The list must then follow
        // that view to 320 by 400, not the window.
        c.resize(*window, *screen);
        // The test asks for no layout after the resize: the change itself has to mark the tree, so
        // that the driver's pass before the lookup brings the new size.
        EXPECT_EQ(host.driver.find("list")->frame().size(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace qv::platform::ui
