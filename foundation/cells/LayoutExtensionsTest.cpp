/*
 * Checks the helpers that add constraints, scroll and measure tables, install a table header and
 * attach layer animations. Constraints are read back as text in the order they were added, and
 * scrolling is read from the table's offset and scroll log. Table tests share a fixture whose rows
 * are 44 high in a table 200 high, so the expected offsets can be worked out by hand. Time passes
 * only when a test advances the host, which makes delays and begin times exact. The pending scroll
 * flag and the profile source outlive a single table, so tests have to leave them cleared.
 */
#include <gtest/gtest.h>

#include "foundation/cells/TableViewExtensions.h"
#include "foundation/cells/ViewAnimations.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// Reads only the constraints held by this view itself. Those between a child and its parent are
// found on the parent, while a fixed width or height is found on the view it sizes.
std::vector<std::string> described(const ui::View& holder) {
    std::vector<std::string> out;
    for (const auto& c : holder.constraints()) out.push_back(c->describe());
    return out;
}

TEST(ViewLayoutExtensions, PinsCentresAndWrapsWithNamedMargins) {
    auto container = std::make_shared<ui::View>();
    auto stack = std::make_shared<ui::View>();
    auto other = std::make_shared<ui::View>();
    // The margins are given as top, left, bottom, right, while the constraints are added as
    // leading, trailing, top, bottom. That is why the first constant expected below is 2, not 1.
    UIView::pin(stack, container, {1, 2, 3, 4}, "hStack");
    UIView::pin(other, container, {1, 2, 3, 4}, "other");
    EXPECT_FALSE(stack->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(stack->superview(), container);
    // Four constraints for each pinned view, all held by the container.
    ASSERT_EQ(container->constraints().size(), 8u);
    EXPECT_EQ(described(*container)[0], "View.leading = View.leading + 2 #hStack.margin.left");
    // Pinning adds the right margin to the trailing edge with the sign it was given, so a positive
    // 4 reaches past the container. wrappedInContainer, checked further down, subtracts it
    // instead.
    EXPECT_EQ(described(*container)[1], "View.trailing = View.trailing + 4 #hStack.margin.right");

    // Only the margins named for "hStack" change; an identifier that matches nothing changes nothing.
    UIView::updatePinnedMargins(*container, "hStack", {10, 20, 30, 40});
    UIView::updatePinnedMargins(*container, "nothing", {9, 9, 9, 9});
    std::vector<double> constants;
    for (const auto& c : container->constraints()) constants.push_back(c->constant());
    // The new margins 10, 20, 30, 40 appear as 20, 40, 10, 30 in constraint order, and the four of
    // "other" keep 2, 4, 1, 3.
    EXPECT_EQ(constants, (std::vector<double>{20, 40, 10, 30, 2, 4, 1, 3}));

    auto lonely = std::make_shared<ui::View>();
    UIView::pinToSuperview(*lonely);
    UIView::pinToCenter(*lonely);
    EXPECT_TRUE(lonely->constraints().empty());  // no superview: nothing
    // The autoresizing flag also stays on: turning it off with no constraints added would leave
    // the view without a position.
    EXPECT_TRUE(lonely->translatesAutoresizingMaskIntoConstraints());
    auto child = std::make_shared<ui::View>();
    lonely->addSubview(child);
    UIView::pinToSuperview(*child);
    UIView::pinToCenter(*child);
    EXPECT_EQ(described(*lonely), (std::vector<std::string>{"View.left = View.left", "View.right = View.right",
                                                            "View.top = View.top", "View.bottom = View.bottom",
                                                            "View.centerX = View.centerX", "View.centerY = View.centerY"}));
    UIView::constrainWidth(*child, 20, 30);
    // Both sizes are held by the child, so the parent's list of six is not affected.
    EXPECT_EQ(described(*child), (std::vector<std::string>{"View.width = 20", "View.height = 30"}));

    auto label = std::make_shared<ui::View>();
    auto wrapped = UIView::wrappedInContainer(label, {1, 2, 3, 4});
    // The wrapper is the returned view and holds the constraints, with right and bottom margins
    // subtracted so that positive values inset the content.
    EXPECT_EQ(described(*wrapped), (std::vector<std::string>{"View.leading = View.leading + 2", "View.trailing = View.trailing - 4",
                                                             "View.top = View.top + 1", "View.bottom = View.bottom - 3"}));
}

TEST(ViewLayoutExtensions, CentresAnImageInASquare) {
    // Without an image there is no aspect ratio to work from, so the result is an empty square
    // that still takes up its 40 x 40 place.
    auto empty = UIImageView::centeredInSquare(std::make_shared<ui::ImageView>(), 40, 4);
    EXPECT_TRUE(empty->subviews().empty());
    EXPECT_EQ(described(*empty), (std::vector<std::string>{"View.width = 40", "View.height = 40"}));

    auto logo = std::make_shared<ui::ImageView>(UIImage::icTenorLogo());  // 60 x 14
    auto square = UIImageView::centeredInSquare(logo, 40, 4);
    ASSERT_EQ(square->subviews().size(), 1u);
    // The width is the square's side less the margin on both sides, 40 - 2 x 4 = 32. The height
    // follows from the image's ratio, 14 / 60 = 0.233333, so the logo is not distorted.
    EXPECT_EQ(described(*logo), (std::vector<std::string>{"ImageView.width = 32", "ImageView.height = ImageView.width x 0.233333"}));
    // Entries 0 and 1 are the square's own width and height, so the centring starts at index 2.
    EXPECT_EQ(described(*square)[2], "ImageView.centerX = View.centerX");

    platform::IntentPerson person;
    EXPECT_FALSE(INPerson::hasPhoneNumberHandle(person));
    using Type = platform::IntentPersonHandle::Type;
    struct Case {
        std::optional<std::string> value;
        Type type;
        bool phone;
    };
    // Both conditions count: the handle must be of the phone number type and its value must be
    // present and not empty. The person without any handle was checked above.
    for (const Case& c : {Case{"+12125551234", Type::PhoneNumber, true}, Case{"ann@example.com", Type::EmailAddress, false},
                          Case{"", Type::PhoneNumber, false}, Case{std::nullopt, Type::PhoneNumber, false}}) {
        person.personHandle = platform::IntentPersonHandle{c.value, c.type};
        EXPECT_EQ(INPerson::hasPhoneNumberHandle(person), c.phone) << c.value.value_or("none");
    }
}

// A chat-like list of rows 44 high in a table 200 high.
class Rows : public ui::TableViewDataSource {
public:
    std::size_t numberOfSections(ui::TableView&) override { return counts.size(); }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override { return counts[section]; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath) override {
        return std::make_shared<ui::TableViewCell>();
    }
    // One entry for each section, holding its number of rows. After a change the table must be
    // told to reload, or it goes on with the old counts.
    std::vector<std::size_t> counts{10};
};

// The member initialisers run before the constructor body, so the host, rows and table exist when
// the body connects them. The host is declared first and is therefore destroyed last. The table is
// placed on a shown screen because the scroll helpers do nothing for a table off the window.
struct ChatFixture {
    ChatFixture() {
        auto screen = std::make_shared<ui::ViewController>();
        host.show(screen);
        table->setFrame({0, 0, 320, 200});
        table->setDataSource(rows);
        screen->view()->addSubview(table);
    }
    UITestHost host;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();
};

TEST(TableViewExtensions, ScrollsToTheBottomOneRequestAtATime) {
    ChatFixture f;
    // Animated, after half a second, not forced. Until that time has passed the request is only
    // pending, so the scroll log stays empty.
    UITableView::scrollToBottomWithAnimation(*f.table, true, 0.5, false);
    UITableView::scrollToBottomWithAnimation(*f.table, false, false);  // dropped: one is pending
    // The question takes no table, so a single flag serves every table, and a request left pending
    // would make later ones be dropped.
    EXPECT_TRUE(UITableView::isScrollToBottomPending());
    EXPECT_TRUE(f.table->scrollLog().empty());
    f.host.advanceBy(std::chrono::milliseconds(500));
    ASSERT_EQ(f.table->scrollLog().size(), 1u);
    // Ten rows of 44 make 440; the end of the content meets the table's bottom edge at offset 240.
    EXPECT_EQ(f.table->contentOffset().y, 440 - 200);
    EXPECT_TRUE(f.table->scrollLog()[0].animated);
    EXPECT_FALSE(UITableView::isScrollToBottomPending());

    // At once on the main thread; while the user drags nothing moves, and the flag clears.
    f.table->setContentOffset({0, 0});
    f.table->beginDragging();
    UITableView::scrollToBottomWithAnimation(*f.table, false, false);
    EXPECT_EQ(f.table->contentOffset().y, 0);
    EXPECT_FALSE(UITableView::isScrollToBottomPending());
    f.table->endDragging(false);
    // This request works only because the one refused during the drag cleared the flag.
    UITableView::scrollToBottomWithAnimation(*f.table, false, false);
    EXPECT_EQ(f.table->contentOffset().y, 240);

    // Content shorter than the table moves only when forced; a table off the window never.
    f.rows->counts = {2};
    f.table->reloadData();
    f.table->setContentOffset({0, 0});
    UITableView::doScrollToBottom(*f.table, false, false);
    EXPECT_EQ(f.table->contentOffset().y, 0);
    UITableView::scrollToBottomAnimated(*f.table);
    EXPECT_EQ(f.table->contentOffset().y, 0);
    f.table->removeFromSuperview();
    // Forced this time, yet being off the window still wins. The flag must end up cleared here as
    // well.
    UITableView::scrollToBottomWithAnimation(*f.table, false, true);
    EXPECT_FALSE(UITableView::isScrollToBottomPending());
    EXPECT_EQ(f.table->contentOffset().y, 0);
}

TEST(TableViewExtensions, TellsHowMuchOfARowShows) {
    ChatFixture f;
    // Only the last section is asked for its last row. It is empty, so there is no last cell even
    // though the first section has three rows.
    f.rows->counts = {3, 0};
    f.table->reloadData();
    EXPECT_FALSE(UITableView::indexPathForLastCell(*f.table));  // the last section is empty
    EXPECT_FALSE(UITableView::lastCellIsVisible(*f.table));
    EXPECT_FALSE(UITableView::isLastCellFullyVisible(*f.table));

    f.rows->counts = {6};
    f.table->reloadData();
    // Rows end at 44, 88, ..., 264; the bounds at 200 (then 220 when scrolled by 20).
    struct Case {
        double offset;
        ui::IndexPath row;
        bool fully;
        bool partly;
        double verticalOffset;
    };
    // Row n covers 44n to 44n + 44, and the expected vertical offset is the row's top minus the
    // bottom edge of the bounds. A row that ends exactly on that edge is not yet fully visible: at
    // offset 64 the bounds end at 264, as row 5 does, and it counts as partly visible; at 65 it
    // counts as fully visible. A fully visible row is also reported as partly visible.
    const Case cases[] = {
        {0, {0, 3}, true, true, 132 - 200},    {0, {0, 4}, false, true, 176 - 200},
        {0, {0, 5}, false, false, 220 - 200},  {20, {0, 4}, false, true, 176 - 220},
        {64, {0, 5}, false, true, 220 - 264},  {65, {0, 5}, true, true, 220 - 265},
    };
    for (const Case& c : cases) {
        f.table->setContentOffset({0, c.offset});
        EXPECT_EQ(UITableView::isCellFullyVisibleForIndexPath(*f.table, c.row), c.fully) << c.offset << " " << c.row.describe();
        EXPECT_EQ(UITableView::isCellPartlyVisibleForIndexPath(*f.table, c.row), c.partly) << c.offset;
        EXPECT_EQ(UITableView::visibleVerticalOffsetForCellAtIndexPath(*f.table, c.row), c.verticalOffset) << c.offset;
    }
    f.table->setContentOffset({0, 0});
    EXPECT_FALSE(UITableView::lastCellIsVisible(*f.table));
    // The bounds now reach from 100 to 300 and take in row 5, which covers 220 to 264. At offset 0
    // they ended at 200, above its top.
    f.table->setContentOffset({0, 100});
    EXPECT_TRUE(UITableView::lastCellIsVisible(*f.table));
    EXPECT_EQ(UITableView::indexPathForLastCell(*f.table), (ui::IndexPath{0, 5}));
}

TEST(TableViewExtensions, InsetsTheHeaderForUsersWithoutAds) {
    struct Case {
        const char* what;
        std::optional<bool> ads;  // none: no profile
        double margin;
    };
    for (const Case& c : {Case{"with ads", true, 0}, Case{"without ads", false, 4}, Case{"no profile", std::nullopt, 4}}) {
        ChatFixture f;
        std::shared_ptr<const XmppVCardInfo> profile;
        // Without a value the profile stays null, and the header then gets the same margin as for
        // a user without ads.
        if (c.ads) {
            auto stanza = ZRStanza::initWithName("sip-vCard");
            stanza->addAttributeNamed("hr", *c.ads ? "true" : "false");
            stanza->addAttributeNamed("hn", *c.ads ? "true" : "false");
            profile = XmppVCardInfo::initWithStanza(stanza);
        }
        SignedInProfile::setSource([profile] { return profile; });
        auto header = std::make_shared<ui::View>();
        UITableView::setupHeaderView(*f.table, header);
        // If the second call were not ignored, the list compared below would hold each constraint
        // twice.
        UITableView::setupHeaderView(*f.table, header);  // the same header again: nothing
        EXPECT_EQ(f.table->tableHeaderView(), header);
        EXPECT_FALSE(header->translatesAutoresizingMaskIntoConstraints());
        // Builds the expected text: a zero margin prints no constant at all, while 4 is added on
        // the left and top and subtracted on the right.
        const std::string m = c.margin == 0 ? "" : std::string(" + 4");
        const std::string minus = c.margin == 0 ? "" : std::string(" - 4");
        EXPECT_EQ(described(*f.table),
                  (std::vector<std::string>{"View.left = TableView.safeArea.left" + m + " @999 #onboarding.constraint",
                                            "View.right = TableView.safeArea.right" + minus + " @999 #onboarding.constraint",
                                            "View.top = TableView.top" + m + " @999 #onboarding.constraint"}))
            << c.what;
        EXPECT_EQ(described(*header), std::vector<std::string>{"View.height = 134 @999"}) << c.what;

        // Taking it away animates for 0.2 seconds.
        UITableView::setupHeaderView(*f.table, nullptr);
        // The header is gone as soon as the call returns, without the clock being advanced; only
        // the recorded animation tells of the 0.2 seconds.
        EXPECT_EQ(f.table->tableHeaderView(), nullptr);
        EXPECT_EQ(f.host.app.viewAnimations().back().duration, 0.2);
        // The source is shared beyond this fixture, so it is reset before the next case or test
        // can see this profile.
        SignedInProfile::setSource({});
    }
}

TEST(ViewAnimations, AddTheirAnimationsAndLayers) {
    UITestHost host;
    // Moves media time well away from zero, since the pulse below sets begin times that lie before
    // the current time.
    host.advanceBy(std::chrono::seconds(10));  // media time 10 (and more)
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 90, 30});
    view->setTintColor(UIColor::qvrnBlue());

    UIView::shake(*view);
    // The lookup returns a general animation; the cast gives null for another kind, which the
    // assertion catches before the fields are read.
    auto shake = std::dynamic_pointer_cast<const ui::KeyframeAnimation>(view->layer().animationForKey("shake"));
    ASSERT_TRUE(shake);
    EXPECT_EQ(shake->keyPath, "transform.translation.x");
    EXPECT_EQ(shake->values, (std::vector<double>{-10, 10, -5, 5, 0}));  // ends at rest
    EXPECT_EQ(shake->duration, 0.3);

    UIView::startPulseAnimation(*view);
    UIView::startPulseAnimation(*view);  // a second call draws a second set
    // Five bars for each call.
    ASSERT_EQ(view->layer().sublayers().size(), 10u);
    const double now = host.app.currentMediaTime();
    for (int i = 0; i < 5; ++i) {
        auto bar = std::dynamic_pointer_cast<ui::ShapeLayer>(view->layer().sublayers()[i]);
        ASSERT_TRUE(bar);
        // Five bars and the four gaps between them split the width of 90 into nine parts of 10, so
        // bar i starts at 20i.
        EXPECT_EQ(bar->frame, (ui::Rect{i * 20.0, 0, 10, 30}));
        EXPECT_EQ(bar->fillColor, UIColor::qvrnBlue());
        EXPECT_EQ(bar->path.elements[0].cornerRadius, 5);  // half the bar's width, the platform's limit
        auto pulse = std::dynamic_pointer_cast<const ui::KeyframeAnimation>(bar->animationForKey("animation"));
        ASSERT_TRUE(pulse);
        // Each bar starts 0.1 seconds after the one before: bar 0 began 0.5 seconds ago and bar 4
        // only 0.1, which makes the pulse run along the row. The small tolerance is for floating
        // point rounding.
        EXPECT_NEAR(now - pulse->beginTime, 0.5 - 0.1 * i, 1e-9);  // the first started 0.5 s ago
        EXPECT_EQ(pulse->repeatCount, std::numeric_limits<float>::max());
        EXPECT_FALSE(pulse->isRemovedOnCompletion);
    }

    // Laid out again later, the spinner still takes the size it started with.
    auto spinner = std::make_shared<ui::View>(ui::Rect{0, 0, 40, 40});
    spinner->setTintColor(UIColor::qvrnRed());
    UIView::startSpinnerAnimation(*spinner);
    // Resized only after the start. The layer keeps its 40 x 40 frame, and the arc's radius stays
    // at half of that, 20.
    spinner->setFrame({0, 0, 80, 80});
    auto arc = std::dynamic_pointer_cast<ui::ShapeLayer>(spinner->layer().sublayers().at(0));
    EXPECT_EQ(arc->frame, (ui::Rect{0, 0, 40, 40}));
    EXPECT_EQ(arc->path.elements[0].radius, 20);
    EXPECT_EQ(arc->strokeColor, UIColor::qvrnRed());
    EXPECT_EQ(arc->fillColor, nullptr);
    EXPECT_EQ(arc->lineWidth, 3);
    auto group = std::dynamic_pointer_cast<const ui::AnimationGroup>(arc->animationForKey("animation"));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->animations.size(), 3u);
    EXPECT_EQ(group->animations[0]->keyPath, "transform.rotation");
    // A full turn, 2 pi rounded to single precision, which the exact comparison needs. The static
    // cast is unchecked and relies on the first animation being a basic one.
    EXPECT_EQ(std::static_pointer_cast<ui::BasicAnimation>(group->animations[0])->byValue, 6.2831854820251465);
    EXPECT_EQ(group->animations[2]->beginTime, 0.5);
    EXPECT_EQ(group->duration, 1.7);
    EXPECT_EQ(group->repeatCount, ui::Animation::infinity());
    EXPECT_EQ(group->fillMode, ui::FillMode::Forwards);

    auto thumb = std::make_shared<ui::View>(ui::Rect{0, 0, 60, 60});
    // The arguments are the corner radius and then the line width, as the two checks below show.
    UIView::startStrokeAnimation(*thumb, 10, 1.5);
    auto stroke = std::dynamic_pointer_cast<ui::ShapeLayer>(thumb->layer().sublayers().at(0));
    EXPECT_EQ(stroke->lineWidth, 1.5);
    EXPECT_EQ(stroke->path.elements[0].cornerRadius, 10);
    auto strokeGroup = std::dynamic_pointer_cast<const ui::AnimationGroup>(stroke->animationForKey("animation"));
    ASSERT_EQ(strokeGroup->animations.size(), 2u);
    // The group holds the animation of the line's end before that of its start.
    EXPECT_EQ(strokeGroup->animations[0]->keyPath, "strokeEnd");
    EXPECT_EQ(strokeGroup->animations[1]->keyPath, "strokeStart");
}

}  // namespace
}  // namespace qv
