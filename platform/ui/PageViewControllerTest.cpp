/*
 * Drives a paging controller in a headless window and checks which card it shows, how its scroll
 * view is laid out and what its delegate hears. `Fixture` wires one `Cards` object in as both data
 * source and delegate, sets the first card and puts the pager on screen. The tests then set pages,
 * swipe through the driver or drag the scroll view, and settle the host where a move runs on the
 * clock. The callbacks leave their trace in the counters and index list of `Cards`, which the
 * tests compare with the moves they made.
 */
#include "platform/ui/PageViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Direction = Driver::Direction;

// A card screen: one label naming it.
class Card : public ViewController {
public:
    explicit Card(std::string name) : name_(std::move(name)) {}
    // The tests find a card through this text, so the names within one deck must differ.
    void viewDidLoad() override {
        auto label = std::make_shared<Label>();
        label->setText(name_);
        label->setFrame({20, 20, 200, 40});
        view()->addSubview(label);
    }

private:
    std::string name_;
};

// Cards in order, as a deck's provider gives them: no wrapping at the ends; the delegate keeps
// the index of the first visible page after each transition and counts the completed ones.
class Cards : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    explicit Cards(int count) {
        // Names count from 1 and indexes from 0: `cards[0]` shows "Card 1". The swipe test adds 1
        // to turn an index into a name.
        for (int i = 1; i <= count; ++i) cards.push_back(std::make_shared<Card>("Card " + std::to_string(i)));
    }
    std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, const std::shared_ptr<ViewController>& page) override {
        const int i = indexOf(page);
        // Index 0 has nothing before it and an unknown page has index -1; `i > 0` turns both into
        // null.
        return i > 0 ? cards[static_cast<std::size_t>(i - 1)] : nullptr;
    }
    std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, const std::shared_ptr<ViewController>& page) override {
        const int i = indexOf(page);
        // Without `i >= 0` an unknown page would give -1 + 1 = 0, pass the bound check and hand
        // back the first card. At the end of three cards, 2 + 1 < 3 is false, so the answer is
        // null.
        return i >= 0 && i + 1 < static_cast<int>(cards.size()) ? cards[static_cast<std::size_t>(i + 1)] : nullptr;
    }
    void didFinishAnimating(PageViewController& pager, bool finished, const std::vector<std::shared_ptr<ViewController>>& previous,
                            bool completed) override {
        EXPECT_TRUE(finished);
        // A fatal assertion leaves only this callback, not the test, but it does so before
        // `front()` would read an empty list.
        ASSERT_EQ(previous.size(), 1u);
        previousIndexes.push_back(indexOf(previous.front()));
        const auto shown = pager.viewControllers();
        // The page is read back from the pager, so the index is right only if the pager has
        // already switched by the time it calls. A page outside the deck leaves the index as it
        // was.
        if (!shown.empty() && indexOf(shown.front()) >= 0) currentIndex = indexOf(shown.front());
        if (completed) ++completedTransitions;
        else ++fellBack;
    }
    // Compares pointers, not names; -1 means the page is not in the deck, and the callers above
    // rely on that value.
    int indexOf(const std::shared_ptr<ViewController>& page) const {
        const auto it = std::find(cards.begin(), cards.end(), page);
        return it == cards.end() ? -1 : static_cast<int>(it - cards.begin());
    }

    std::vector<std::shared_ptr<ViewController>> cards;
    int currentIndex = 0;
    int completedTransitions = 0;
    int fellBack = 0;
    std::vector<int> previousIndexes;
};

// Keeps the strong reference to `cards`. The pager holds its data source and delegate weakly, so
// without this member both would be gone once the constructor returned.
struct Fixture {
    explicit Fixture(PageViewController::NavigationOrientation orientation = PageViewController::NavigationOrientation::Horizontal,
                     int count = 3)
        : pager(std::make_shared<PageViewController>(PageViewController::TransitionStyle::Scroll, orientation)),
          cards(std::make_shared<Cards>(count)) {
        pager->setDataSource(cards);
        pager->setDelegate(cards);
        // Set before the pager is on screen. The first test expects this card to have appeared
        // right after `show`, with no settling of its own, although `animated` is true.
        pager->setViewControllers({cards->cards[0]}, PageViewController::NavigationDirection::Forward, true);
        host.show(pager);
    }
    UITestHost host;
    std::shared_ptr<PageViewController> pager;
    std::shared_ptr<Cards> cards;
};

TEST(PageViewController, ShowsThePageSetAsAChildThatAppears) {
    Fixture f;
    ASSERT_EQ(f.pager->viewControllers().size(), 1u);
    EXPECT_EQ(f.pager->viewControllers().front(), f.cards->cards[0]);
    EXPECT_EQ(f.cards->cards[0]->parent(), f.pager);
    EXPECT_EQ(f.cards->cards[0]->appearance(), ViewController::Appearance::Appeared);
    EXPECT_TRUE(f.host.driver.exists("Card 1"));
    EXPECT_FALSE(f.host.driver.exists("Card 2"));
    // The first page lies at the start of the content, the next one after it.
    EXPECT_EQ(f.pager->scrollView()->contentSize(), (Size{780, 844}));
    // The content is 780 wide, two pages of 390: card 1 and the neighbour after it. Nothing lies
    // before card 1, so its place is offset 0.
    EXPECT_EQ(f.pager->scrollView()->contentOffset(), (Point{0, 0}));
    // Only card 1's view is in the tree: the neighbour has its room in the content but no view
    // there while the pager is at rest.
    EXPECT_EQ(f.host.driver.dump(),
              "Window frame=(0,0,390,844) key\n"
              "  PageHostView frame=(0,0,390,844)\n"
              "    ScrollView#page.scroll frame=(0,0,390,844) content=780x844\n"
              "      View frame=(0,0,390,844)\n"
              "        Label frame=(20,20,200,40) text=\"Card 1\" font=17/regular color=label\n");

    // Setting a page is not a transition of the user's: the delegate hears nothing.
    bool done = false;
    f.pager->setViewControllers({f.cards->cards[2]}, PageViewController::NavigationDirection::Forward, true,
                                [&](bool finished) { done = finished; });
    // An animated change reports its end on the clock, so the completion must still be silent here
    // and run during `settle`.
    EXPECT_FALSE(done);
    f.host.settle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(f.host.driver.exists("Card 3"));
    EXPECT_EQ(f.cards->cards[0]->appearance(), ViewController::Appearance::Disappeared);
    EXPECT_EQ(f.cards->cards[0]->parent(), nullptr);
    EXPECT_EQ(f.cards->cards[2]->appearance(), ViewController::Appearance::Appeared);
    // Card 2 now lies before the page and takes 0 to 390, so card 3 rests at 390.
    EXPECT_EQ(f.pager->scrollView()->contentOffset(), (Point{390, 0}));
    EXPECT_EQ(f.cards->completedTransitions + f.cards->fellBack, 0);
}

TEST(PageViewController, RefusesAnythingButOnePage) {
    Fixture f;
    // No page, two pages, and a single null entry: the last has the right count but still nothing
    // to show.
    for (const auto& pages : {std::vector<std::shared_ptr<ViewController>>{},
                              std::vector<std::shared_ptr<ViewController>>{f.cards->cards[1], f.cards->cards[2]},
                              std::vector<std::shared_ptr<ViewController>>{nullptr}}) {
        // Starts empty so that a completion that never ran differs from one that heard false.
        // Nothing settles the host here, so the refusal has to be reported before the call
        // returns.
        std::optional<bool> heard;
        f.pager->setViewControllers(pages, PageViewController::NavigationDirection::Reverse, false, [&](bool ok) { heard = ok; });
        EXPECT_EQ(heard, false) << pages.size();
        EXPECT_EQ(f.pager->viewControllers().front(), f.cards->cards[0]);
    }
}

// The user swipes through the cards: each swipe that reaches a page tells the delegate once
// the transition has ended; a swipe past an end springs back without a transition.
TEST(PageViewController, SwipesMoveBetweenPagesAndTellTheDelegate) {
    using Orientation = PageViewController::NavigationOrientation;
    // Moving forward means the finger goes left or up, since the content follows the finger and
    // the next page lies to the right or below.
    struct Axis {
        Orientation orientation;
        Direction forward;
        Direction back;
    } axes[] = {{Orientation::Horizontal, Direction::Left, Direction::Right}, {Orientation::Vertical, Direction::Up, Direction::Down}};
    for (const auto& axis : axes) {
        // A new fixture for each axis starts the counters at zero, which the running totals in
        // `steps` depend on.
        Fixture f(axis.orientation);
        // The steps build on each other, with `completed` a running total. Back from card 0 stays
        // put; forward goes 0 to 1, then 1 to 2; forward again stays at 2; back goes 2 to 1 as the
        // third completed transition.
        struct Step {
            bool forward;
            int index;
            int completed;
            int previous;  // the page the delegate was told it left; -1: not told
        } steps[] = {{false, 0, 0, -1}, {true, 1, 1, 0}, {true, 2, 2, 1}, {true, 2, 2, -1}, {false, 1, 3, 2}};
        for (const auto& step : steps) {
            // Remembered before the swipe, so that the checks below can tell "no new call" from
            // "one new call".
            const std::size_t told = f.cards->previousIndexes.size();
            const auto shown = f.pager->viewControllers().front();
            ASSERT_TRUE(f.host.driver.swipe("Card " + std::to_string(f.cards->indexOf(shown) + 1), step.forward ? axis.forward : axis.back))
                << f.host.driver.lastError();
            EXPECT_EQ(f.cards->previousIndexes.size(), told) << "told before the transition ended";
            f.host.settle();
            EXPECT_EQ(f.cards->currentIndex, step.index);
            EXPECT_EQ(f.cards->indexOf(f.pager->viewControllers().front()), step.index);
            EXPECT_EQ(f.cards->completedTransitions, step.completed);
            // Exactly one call for a swipe that reached a page and none for a swipe past an end.
            EXPECT_EQ(f.cards->previousIndexes.size(), told + (step.previous >= 0 ? 1 : 0));
            if (step.previous >= 0) {
                EXPECT_EQ(f.cards->previousIndexes.back(), step.previous);
            }
            EXPECT_TRUE(f.host.driver.exists("Card " + std::to_string(step.index + 1)));
            EXPECT_EQ(f.cards->cards[static_cast<std::size_t>(step.index)]->appearance(), ViewController::Appearance::Appeared);
        }
        // Springing back at an end is not a transition at all, so it must not be counted as one
        // that fell back.
        EXPECT_EQ(f.cards->fellBack, 0);
    }
}

TEST(PageViewController, ADragShortOfHalfAPageFallsBack) {
    Fixture f;
    auto scroll = f.pager->scrollView();
    // Drags the scroll view directly to get an exact distance: 100 is less than 195, half of the
    // 390 page. Unlike a swipe past an end, this started towards a real neighbour, so the delegate
    // hears once, with `completed` false.
    scroll->dragBy(100, 0);
    f.host.settle();
    EXPECT_EQ(f.pager->viewControllers().front(), f.cards->cards[0]);
    EXPECT_EQ(f.cards->fellBack, 1);
    EXPECT_EQ(f.cards->completedTransitions, 0);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}

TEST(PageViewController, WithoutADataSourceTheFingerFindsNoOtherPage) {
    Fixture f;
    f.pager->setDataSource({});
    // Checked without settling: dropping the data source shrinks the content from two pages to one
    // at once.
    EXPECT_EQ(f.pager->scrollView()->contentSize(), (Size{390, 844}));
    ASSERT_TRUE(f.host.driver.swipe("Card 1", Direction::Left));
    f.host.settle();
    EXPECT_EQ(f.pager->viewControllers().front(), f.cards->cards[0]);
    EXPECT_TRUE(f.cards->previousIndexes.empty());
}

}  // namespace
}  // namespace qv::platform::ui
