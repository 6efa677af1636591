#include "platform/ui/LayoutEngine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

std::shared_ptr<View> container(double width, double height) { return std::make_shared<View>(Rect{0, 0, width, height}); }

// A label of `characters` letters in the 10-point system font: 5 points a letter, 12 high.
std::shared_ptr<Label> label(std::size_t characters, int lines = 1) {
    auto l = std::make_shared<Label>();
    l->setFont(Font::system(10));
    l->setText(std::string(characters, 'a'));
    l->setNumberOfLines(lines);
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    return l;
}

std::shared_ptr<View> box() {
    auto v = std::make_shared<View>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
}

// Records conflicts instead of failing the test, for the cases that make them on purpose.
struct ConflictRecorder {
    ConflictRecorder() {
        previous = LayoutEngine::setConflictHandler([this](const std::string& m) { messages.push_back(m); });
    }
    ~ConflictRecorder() { LayoutEngine::setConflictHandler(std::move(previous)); }
    std::vector<std::string> messages;
    LayoutEngine::ConflictHandler previous;
};

TEST(LayoutEngine, PinsEdgesToTheSuperviewItsMarginsAndSafeArea) {
    UITestHost host;
    struct Case {
        const char* name;
        std::function<std::vector<ConstraintRef>(View& parent, View& child)> constraints;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {"edges with constants",
         [](View& p, View& c) {
             return std::vector{c.leadingAnchor().constraintEqualTo(p.leadingAnchor(), 10), c.trailingAnchor().constraintEqualTo(p.trailingAnchor(), -20),
                                c.topAnchor().constraintEqualTo(p.topAnchor(), 5), c.bottomAnchor().constraintEqualTo(p.bottomAnchor(), -5)};
         },
         {10, 5, 170, 90}},
        {"margins",
         [](View& p, View& c) {
             p.setLayoutMargins({1, 2, 3, 4});
             return std::vector{c.leadingAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Leading)),
                                c.trailingAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Trailing)),
                                c.topAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Top)),
                                c.bottomAnchor().constraintEqualTo(p.layoutMarginsAnchor(LayoutAttribute::Bottom))};
         },
         {2, 1, 194, 96}},
        {"safe area",
         [](View& p, View& c) {
             p.setSafeAreaInsets({44, 0, 34, 0});
             return std::vector{c.leadingAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Leading)),
                                c.widthAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Width), 0.5, 0),
                                c.topAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Top)),
                                c.bottomAnchor().constraintEqualTo(p.safeAreaAnchor(LayoutAttribute::Bottom))};
         },
         {0, 44, 100, 22}},
        {"centred with a fixed size",
         [](View& p, View& c) {
             return std::vector{c.centerXAnchor().constraintEqualTo(p.centerXAnchor()), c.centerYAnchor().constraintEqualTo(p.centerYAnchor(), 10),
                                c.widthAnchor().constraintEqualToConstant(40), c.heightAnchor().constraintEqualToConstant(20)};
         },
         {80, 50, 40, 20}},
        {"a weak wish gives way to a required bound",
         [](View& p, View& c) {
             auto wish = c.widthAnchor().constraintEqualToConstant(500);
             wish->setPriority(LayoutPriority::defaultHigh);
             return std::vector{c.leadingAnchor().constraintEqualTo(p.leadingAnchor()), c.trailingAnchor().constraintLessThanOrEqualTo(p.trailingAnchor()),
                                c.topAnchor().constraintEqualTo(p.topAnchor()), c.heightAnchor().constraintEqualToConstant(10), wish};
         },
         {0, 0, 200, 10}},
    };
    for (const Case& c : cases) {
        auto parent = container(200, 100);
        auto child = box();
        parent->addSubview(child);
        LayoutConstraint::activate(c.constraints(*parent, *child));
        parent->layoutIfNeeded();
        EXPECT_EQ(child->frame(), c.expected) << c.name;
        EXPECT_TRUE(child->isFrameFromLayout()) << c.name;
    }
}

TEST(LayoutEngine, ContentHuggingAndCompressionResistanceDecideWhoGivesWay) {
    UITestHost host;
    // Two labels side by side between the edges of a row, 8 apart.
    struct Case {
        const char* name;
        double rowWidth;
        float leftHugging, rightHugging;
        float leftResistance, rightResistance;
        double leftWidth, rightWidth;
    };
    // Texts: 10 letters (50 wide) and 6 letters (30 wide); 88 fits both exactly.
    for (Case c : {Case{"room to spare goes to the lower hugging", 200, 250, 251, 750, 750, 162, 30},
                   Case{"and the other way round", 200, 251, 250, 750, 750, 50, 142},
                   Case{"a lack of room comes from the lower resistance", 60, 250, 250, 750, 751, 22, 30},
                   Case{"and the other way round", 60, 250, 250, 751, 750, 50, 2},
                   Case{"exact fit", 88, 250, 250, 750, 750, 50, 30}}) {
        auto row = container(c.rowWidth, 20);
        auto left = label(10);
        auto right = label(6);
        left->setContentHuggingPriority(c.leftHugging, View::Axis::Horizontal);
        right->setContentHuggingPriority(c.rightHugging, View::Axis::Horizontal);
        left->setContentCompressionResistancePriority(c.leftResistance, View::Axis::Horizontal);
        right->setContentCompressionResistancePriority(c.rightResistance, View::Axis::Horizontal);
        row->addSubview(left);
        row->addSubview(right);
        LayoutConstraint::activate({left->leadingAnchor().constraintEqualTo(row->leadingAnchor()),
                                    right->leadingAnchor().constraintEqualTo(left->trailingAnchor(), 8),
                                    right->trailingAnchor().constraintEqualTo(row->trailingAnchor()),
                                    left->topAnchor().constraintEqualTo(row->topAnchor()), right->topAnchor().constraintEqualTo(row->topAnchor())});
        row->layoutIfNeeded();
        EXPECT_EQ(left->frame().width, c.leftWidth) << c.name;
        EXPECT_EQ(right->frame().width, c.rightWidth) << c.name;
        EXPECT_EQ(right->frame().x, c.leftWidth + 8) << c.name;
        EXPECT_EQ(left->frame().height, 12) << c.name;  // hugs its one line
    }
}

TEST(LayoutEngine, WrappingTextGrowsToTheHeightOfItsWidth) {
    UITestHost host;
    struct Case { std::size_t characters; double width; double height; };
    // 5 points a letter: a 400-letter text in 100 points needs 20 lines of 12.
    for (Case c : {Case{5, 25, 12}, Case{40, 200, 24}, Case{400, 2000, 240}}) {
        auto parent = container(100, 1000);
        auto text = label(c.characters, 0);
        parent->addSubview(text);
        LayoutConstraint::activate({text->leadingAnchor().constraintEqualTo(parent->leadingAnchor()),
                                    text->trailingAnchor().constraintLessThanOrEqualTo(parent->trailingAnchor()),
                                    text->topAnchor().constraintEqualTo(parent->topAnchor())});
        parent->layoutIfNeeded();
        EXPECT_EQ(text->frame().width, std::min(c.width, 100.0)) << c.characters;
        EXPECT_EQ(text->frame().height, c.height) << c.characters;
    }
}

TEST(LayoutEngine, ViewsThatTranslateTheirFramesKeepThem) {
    UITestHost host;
    auto parent = container(200, 100);
    auto fixed = std::make_shared<View>(Rect{30, 40, 50, 20});
    auto follower = box();
    parent->addSubview(fixed);
    parent->addSubview(follower);
    LayoutConstraint::activate({follower->leadingAnchor().constraintEqualTo(fixed->trailingAnchor(), 5),
                                follower->topAnchor().constraintEqualTo(fixed->bottomAnchor()),
                                follower->widthAnchor().constraintEqualTo(fixed->widthAnchor()),
                                follower->heightAnchor().constraintEqualToConstant(7)});
    parent->layoutIfNeeded();
    EXPECT_EQ(fixed->frame(), (Rect{30, 40, 50, 20}));
    EXPECT_FALSE(fixed->isFrameFromLayout());
    EXPECT_EQ(follower->frame(), (Rect{85, 60, 50, 7}));

    // A later change is solved again on the next pass.
    fixed->setFrame({0, 0, 10, 10});
    parent->layoutIfNeeded();
    EXPECT_EQ(follower->frame(), (Rect{15, 10, 10, 7}));
}

TEST(LayoutEngine, ConflictingRequiredConstraintsAreNamedAndOneIsBroken) {
    UITestHost host;
    ConflictRecorder conflicts;
    auto parent = container(200, 100);
    auto child = box();
    child->setAccessibilityIdentifier("child");
    parent->addSubview(child);
    auto narrow = child->widthAnchor().constraintEqualToConstant(30);
    narrow->setIdentifier("narrow");
    auto wide = child->widthAnchor().constraintGreaterThanOrEqualToConstant(60);
    wide->setIdentifier("wide");
    LayoutConstraint::activate({child->leadingAnchor().constraintEqualTo(parent->leadingAnchor()),
                                child->topAnchor().constraintEqualTo(parent->topAnchor()), child->heightAnchor().constraintEqualToConstant(5),
                                narrow, wide});
    parent->layoutIfNeeded();
    ASSERT_EQ(conflicts.messages.size(), 1u);
    const std::string& message = conflicts.messages[0];
    EXPECT_NE(message.find("Unable to simultaneously satisfy constraints"), std::string::npos) << message;
    EXPECT_NE(message.find("View#child.width = 30 #narrow"), std::string::npos) << message;
    EXPECT_NE(message.find("View#child.width >= 60 #wide"), std::string::npos) << message;
    EXPECT_NE(message.find("breaking constraint\n  View#child.width >= 60 #wide"), std::string::npos) << message;
    EXPECT_EQ(message.find("height"), std::string::npos) << message;
    EXPECT_EQ(child->frame(), (Rect{0, 0, 30, 5}));  // laid out without the broken one
}

// Lays out a view that must be both 30 and 40 wide, under a test host of its own.
void layOutAConflict() {
    UITestHost host;
    auto parent = container(100, 100);
    auto child = box();
    parent->addSubview(child);
    LayoutConstraint::activate({child->widthAnchor().constraintEqualToConstant(30), child->widthAnchor().constraintEqualToConstant(40)});
    parent->layoutIfNeeded();
}

TEST(LayoutEngine, TheTestHostFailsATestWhoseConstraintsConflict) {
    EXPECT_NONFATAL_FAILURE(layOutAConflict(), "Unable to simultaneously satisfy constraints");
}

TEST(LayoutEngine, FittingSizeWrapsContentAtTheTargetWidth) {
    UITestHost host;
    // A card: a wrapping text inside 10-point insets.
    auto card = std::make_shared<View>();
    auto text = label(100, 0);
    card->addSubview(text);
    LayoutConstraint::activate({text->leadingAnchor().constraintEqualTo(card->leadingAnchor(), 10),
                                text->trailingAnchor().constraintEqualTo(card->trailingAnchor(), -10),
                                text->topAnchor().constraintEqualTo(card->topAnchor(), 10),
                                text->bottomAnchor().constraintEqualTo(card->bottomAnchor(), -10)});
    struct Case { Size target; float horizontal; Size expected; };
    for (Case c : {Case{{120, 0}, LayoutPriority::required, {120, 20 + 5 * 12}},
                   Case{{270, 0}, LayoutPriority::required, {270, 20 + 2 * 12}},
                   Case{View::layoutFittingCompressedSize, View::fittingSizeLevel, {520, 32}}}) {
        EXPECT_EQ(card->systemLayoutSizeFitting(c.target, c.horizontal, View::fittingSizeLevel), c.expected) << c.target.width;
    }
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
        bool hideMiddle;
        std::vector<Rect> frames;  // of the three arranged labels (4, 2 and 6 letters)
    };
    // Row stacks are 200 x 40; column stacks 100 x 200. Labels: 20, 10 and 30 wide, 12 high.
    const std::vector<Case> cases = {
        {"row, fill: the first view takes the room", Axis::Horizontal, Distribution::Fill, Alignment::Fill, 10, false,
         {{0, 0, 140, 40}, {150, 0, 10, 40}, {170, 0, 30, 40}}},
        {"row, fill equally", Axis::Horizontal, Distribution::FillEqually, Alignment::Fill, 10, false,
         {{0, 0, 60, 40}, {70, 0, 60, 40}, {140, 0, 60, 40}}},
        {"row, fill proportionally", Axis::Horizontal, Distribution::FillProportionally, Alignment::Fill, 20, false,
         {{0, 0, 160.0 / 3, 40}, {160.0 / 3 + 20, 0, 80.0 / 3, 40}, {120, 0, 80, 40}}},
        {"row, equal spacing, centred", Axis::Horizontal, Distribution::EqualSpacing, Alignment::Center, 0, false,
         {{0, 14, 20, 12}, {90, 14, 10, 12}, {170, 14, 30, 12}}},
        {"row, equal centering, top", Axis::Horizontal, Distribution::EqualCentering, Alignment::Leading, 0, false,
         {{0, 0, 20, 12}, {92.5, 0, 10, 12}, {170, 0, 30, 12}}},  // centres 10, 97.5, 185
        {"row, hidden view left out, bottom", Axis::Horizontal, Distribution::EqualSpacing, Alignment::Trailing, 0, true,
         {{0, 28, 20, 12}, {}, {170, 28, 30, 12}}},
        {"column, fill equally", Axis::Vertical, Distribution::FillEqually, Alignment::Fill, 5, false,
         {{0, 0, 100, 190.0 / 3}, {0, 190.0 / 3 + 5, 100, 190.0 / 3}, {0, 2 * 190.0 / 3 + 10, 100, 190.0 / 3}}},
        {"column, fill, trailing", Axis::Vertical, Distribution::Fill, Alignment::Trailing, 4, false,
         {{80, 0, 20, 168}, {90, 172, 10, 12}, {70, 188, 30, 12}}},
    };
    for (const Case& c : cases) {
        const bool row = c.axis == Axis::Horizontal;
        auto stack = std::make_shared<StackView>();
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
            if (c.hideMiddle && i == 1) continue;
            const Rect f = labels[i]->frame();
            const Rect e = c.frames[i];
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
    hidden->setHidden(true);
    EXPECT_EQ(stack->systemLayoutSizeFitting(View::layoutFittingCompressedSize), (Size{50, 28}));
}

TEST(LayoutEngine, SnapshotsShowSolvedFramesOnlyWhenAsked) {
    UITestHost host;
    auto parent = container(100, 50);
    auto child = box();
    child->setAccessibilityIdentifier("child");
    parent->addSubview(child);
    LayoutConstraint::activate({child->leadingAnchor().constraintEqualTo(parent->leadingAnchor(), 4),
                                child->topAnchor().constraintEqualTo(parent->topAnchor(), 6), child->widthAnchor().constraintEqualToConstant(20),
                                child->heightAnchor().constraintEqualToConstant(10)});
    EXPECT_EQ(host.driver.dump(*parent), "View frame=(0,0,100,50)\n  View#child\n");
    EXPECT_EQ(host.driver.dump(*parent, DumpOptions{.frames = true}), "View frame=(0,0,100,50)\n  View#child frame=(4,6,20,10)\n");
}

}  // namespace
}  // namespace qv::platform::ui
