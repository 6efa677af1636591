/*
 * Checks the picture grid against a store filled with received messages: cell sizes as plain
 * numbers, live updates and taps through the data source's own methods, and whole screens against
 * stored pictures and layout dumps. The fixture registers the cell and header kinds on a shared
 * grid, picture adds a message with an image of a chosen size, and make attaches a data source
 * that records taps. Timestamps decide the row order, with the newest picture in row 0.
 */
#include "messaging/screens/MessageInfoPhotoDataSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/cells/CollectionViews.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// A conversation's pictures in a grid the width of a phone (the test application's screen is
// 844 points high).
class MessageInfoPhotoDataSourceTest : public testing::MessagingFixture {
protected:
    // The data source dequeues these two kinds by identifier, so they have to be registered before
    // it is asked for a cell or a header.
    MessageInfoPhotoDataSourceTest() {
        UICollectionView::registerViewCellWithImage(*grid);
        UICollectionView::registerSingleLabelHeaderViewWithKind(*grid, ui::CollectionView::headerKind);
    }

    // A received picture of that size, as if downloaded.
    void picture(const std::string& id, uint32_t width, uint32_t height, int64_t at, const std::string& from = "+15550001") {
        auto message = receive("<m id=\"" + id + "\" from=\"" + from + "\" timestamp=\"" + std::to_string(at) +
                               "\"><body>\nhttp://qvrn.link/" + id + ".jpg\n</body></m>");
        // ASSERT_TRUE leaves only this helper when it fails: the test itself runs on with the
        // failure recorded.
        ASSERT_TRUE(message);
        // Four bytes for each pixel. The cast comes first so that the product is not worked out in
        // 32 bits.
        auto image = platform::Image::make(width, height, Bytes(std::size_t(width) * height * 4, 0x80));
        ASSERT_TRUE(image);
        message->setAttachmentItem(*context, AttachmentItem::withImage(*image));
    }

    std::shared_ptr<MessageInfoPhotoDataSource> make(const std::string& channel = "+15550001") {
        return MessageInfoPhotoDataSource::initWithGuidString(context, channel, grid, [this](const std::shared_ptr<AttachmentItem>& item) {
            tapped.push_back(item);
        });
    }

    // Members are destroyed in reverse order, so the host outlives the grid declared after it.
    ui::testing::UITestHost host{rt};
    std::shared_ptr<ui::CollectionView> grid = std::make_shared<ui::CollectionView>();
    std::vector<std::shared_ptr<AttachmentItem>> tapped;
};

TEST_F(MessageInfoPhotoDataSourceTest, SharesLinesByPictureWidthsAndLimitsHeights) {
    struct Case {
        std::string what;
        std::vector<std::pair<uint32_t, uint32_t>> pictures;  // oldest first: the grid shows them newest first
        std::vector<std::pair<double, double>> sizes;          // width, height of each item in grid order
    };
    // The width a pair shares: 390 less the gap of 4 and the spare point, which is 385.
    const double a = 390 - 4 - 1;
    // The sizes read in grid order, so the last picture listed is row 0. In the case of three,
    // rows 0 and 1 are 300 and 400 high and both take 300, while row 2 is the one 900 high, alone
    // on its line and cut to 844 * 0.6 = 506.4. In the case of five, 400 is cut to 253.2.
    const std::vector<Case> cases{
        {"one", {{300, 200}}, {{a * 0.5, 200}}},
        {"two alike", {{100, 100}, {100, 100}}, {{a * 0.5, 100}, {a * 0.5, 100}}},
        {"wide beside narrow", {{1000, 600}, {100, 700}}, {{a * 0.334, 600}, {a * 0.666, 600}}},
        {"three: the last alone, heights limited", {{200, 900}, {200, 400}, {200, 300}},
         {{a * 0.5, 300}, {a * 0.5, 300}, {a * 0.5, 844 * 0.6}}},
        {"five", {{10, 400}, {10, 400}, {10, 400}, {10, 400}, {10, 400}}, std::vector<std::pair<double, double>>(5, {a * 0.5, 844 * 0.3})},
    };
    int conversation = 0;
    for (const auto& c : cases) {
        // Each case gets a channel of its own, as pictures left from an earlier case would change
        // the count and with it the height limit.
        const std::string channel = "+1555100000" + std::to_string(conversation++);
        for (std::size_t i = 0; i < c.pictures.size(); ++i)
            picture(channel + "-" + std::to_string(i), c.pictures[i].first, c.pictures[i].second, 1000 + static_cast<int64_t>(i), channel);
        grid->setFrame({0, 0, 390, 600});
        auto source = make(channel);
        ASSERT_TRUE(source);
        // Stops the test on a wrong count, before the loop compares rows that do not match.
        ASSERT_EQ(source->messages().size(), c.sizes.size()) << c.what;
        for (std::size_t row = 0; row < c.sizes.size(); ++row) {
            const auto size = source->itemSize({0, row});
            EXPECT_NEAR(size.width, c.sizes[row].first, 1e-9) << c.what << " row " << row;
            EXPECT_NEAR(size.height, c.sizes[row].second, 1e-9) << c.what << " row " << row;
        }
    }
}

// Newest first puts P1 in row 2, alone on its line, so its total width is 0 and the division by
// the pair's widths has to be skipped. P3 and P2 form an ordinary pair above it.
TEST_F(MessageInfoPhotoDataSourceTest, SizesAreFiniteAndNotNegativeBeforeTheGridIsLaidOut) {
    picture("P1", 0, 0, 1000);  // a picture without pixels beside a real one
    picture("P2", 300, 200, 2000);
    picture("P3", 300, 200, 3000);
    // Widths 0 and 2 are less than the 5 points taken off for gap and spare point and must end as
    // 0, not below. 390 leaves 385 to share.
    for (double width : {0.0, 2.0, 390.0}) {
        grid->setFrame({0, 0, width, 0});
        auto source = make();
        for (std::size_t row = 0; row < 3; ++row) {
            const auto size = source->itemSize({0, row});
            EXPECT_TRUE(std::isfinite(size.width) && size.width >= 0) << width << " row " << row;
            EXPECT_TRUE(std::isfinite(size.height) && size.height >= 0) << width << " row " << row;
        }
    }
}

TEST_F(MessageInfoPhotoDataSourceTest, FollowsTheStoreAndHandsTappedPicturesOn) {
    // A message with text alone belongs to the channel but must not become a row.
    receive("<m id=\"T1\" from=\"+15550001\" timestamp=\"500\"><body>no picture</body></m>");
    grid->setFrame({0, 0, 390, 600});
    auto source = make();
    auto header = [&] {
        return std::dynamic_pointer_cast<CollectionReusableViewWithSingleLabel>(
            source->viewForSupplementaryElement(*grid, ui::CollectionView::headerKind, {0, 0}));
    };
    ASSERT_TRUE(header());
    EXPECT_EQ(header()->label->text().value_or(""), "");
    EXPECT_TRUE(header()->badgeView->isHidden());
    EXPECT_EQ(grid->numberOfItems(0), 0u);

    // These arrive after make, and the test does not call reload itself, so the count of 2 has to
    // come through controllerDidChangeContent.
    picture("P1", 300, 200, 1000);
    picture("P2", 200, 300, 2000);
    drain();
    EXPECT_EQ(grid->numberOfItems(0), 2u);
    EXPECT_EQ(header()->label->text(), "ATTACHMENTS");
    EXPECT_EQ(header()->badgeLabel->text(), "2");
    EXPECT_EQ(source->referenceSizeForHeader(*grid, 0), (ui::Size{390, 46}));

    // Row 1 is P1, the older of the two pictures.
    source->didSelectItem(*grid, {0, 1});
    source->didSelectItem(*grid, {0, 9});  // beyond the list: nothing
    ASSERT_EQ(tapped.size(), 1u);
    // Compares pointers: the tap must hand over the very item that the message returns.
    EXPECT_EQ(tapped[0], Message::messageForGUID(*context, std::string("P1"))->attachmentItem(*context));
}

// The counts cover a lone picture, a full line, an odd last row and the lowest height limit.
// Widths alternate between 300 and 400, so the shares in a full line differ.
TEST_F(MessageInfoPhotoDataSourceTest, GridPictures) {
    for (int count : {1, 2, 3, 5}) {
        const std::string channel = "+1555200000" + std::to_string(count);
        for (int i = 0; i < count; ++i) picture("G" + std::to_string(count) + std::to_string(i), 300 + 100 * (i % 2), 200, 1000 + i, channel);
        auto screen = std::make_shared<ui::ViewController>();
        auto collection = std::make_shared<ui::CollectionView>();
        // make uses the fixture's grid, so each round puts its new collection there and registers
        // the kinds again.
        grid = collection;
        UICollectionView::registerViewCellWithImage(*grid);
        UICollectionView::registerSingleLabelHeaderViewWithKind(*grid, ui::CollectionView::headerKind);
        collection->setTranslatesAutoresizingMaskIntoConstraints(false);
        screen->view()->addSubview(collection);
        auto& root = *screen->view();
        ui::LayoutConstraint::activate({
            collection->topAnchor().constraintEqualTo(root.safeAreaAnchor(ui::LayoutAttribute::Top)),
            collection->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
            collection->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
            collection->bottomAnchor().constraintEqualTo(root.bottomAnchor()),
        });
        auto source = make(channel);
        auto window = host.show(screen);
        collection->reloadData();
        host.settle();
        EXPECT_EQ(collection->numberOfItems(0), static_cast<std::size_t>(count));
        // Five pictures need three lines of 200, two gaps of 4 and the header of 46, together 654
        // points, so the last cell should fit on the screen and exist.
        EXPECT_TRUE(host.driver.exists("picture." + std::to_string(count - 1))) << count;
        testing::screenPicture(*window, "picture-grid-" + std::to_string(count));
        EXPECT_EQ(host.driver.dump(*collection, {.frames = true}), testing::readScreenGolden("picture-grid-" + std::to_string(count)))
            << count;
    }
}

}  // namespace
}  // namespace qv
