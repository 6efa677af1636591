/*
 * Checks the section header and the image cell by registering them with a collection, dequeuing
 * them and inspecting their outlets. Each test creates a UITestHost first and then a collection of
 * its own, so no registration carries over through the collection. The cases cover a title with a
 * count, a centred message, a view of another class and a freshly built cell.
 */
#include "foundation/cells/CollectionViews.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

TEST(CollectionReusableViewWithSingleLabel, ShowsATitleWithItsCountOrCentred) {
    UITestHost host;
    auto list = std::make_shared<ui::CollectionView>();
    ui::CollectionView& collection = *list;
    UICollectionView::registerSingleLabelHeaderViewWithKind(collection, "header");
    auto header = UICollectionView::dequeueSingleLabelHeaderViewFor(collection, {0, 0}, "header");
    ASSERT_TRUE(header);
    // The nib fixes the badge's height at 20, and awakeFromNib takes half of it.
    EXPECT_EQ(header->badgeView->layer().cornerRadius, 10);
    EXPECT_EQ(header->label->font().pointSize, UIFont::fontFor(41).pointSize);
    EXPECT_FALSE(header->labelTrailingConstraint->isActive());

    struct Case {
        std::int64_t count;
        const char* text;
        bool badge;
    };
    // A count of 12 shows the badge; 0 hides it, though its label still reads "0".
    for (const Case& c : {Case{12, "12", true}, Case{0, "0", false}}) {
        header->setTitle("Recent", c.count);
        EXPECT_EQ(header->label->text(), "Recent");
        EXPECT_EQ(header->badgeLabel->text(), c.text);
        EXPECT_EQ(header->badgeView->isHidden(), !c.badge);
    }
    // A count of 3 brings the badge back first, so the check below proves that setCenteredTitle
    // hides it.
    header->setTitle("Recent", 3);
    header->setCenteredTitle("No stickers found", 20);
    EXPECT_TRUE(header->labelTrailingConstraint->isActive());
    EXPECT_EQ(header->label->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(header->label->text(), "No stickers found");
    EXPECT_TRUE(header->badgeView->isHidden());
}

TEST(CollectionReusableViewWithSingleLabel, IsNotDequeuedWhereAnotherClassIsRegistered) {
    UITestHost host;
    auto list = std::make_shared<ui::CollectionView>();
    ui::CollectionView& collection = *list;
    // Puts a plain reusable view under the header's own name, so the dequeue finds a view but the
    // cast to the header class yields null.
    collection.registerSupplementary("footer", CollectionReusableViewWithSingleLabel::identifier,
                                     [] { return std::make_shared<ui::CollectionReusableView>(); });
    EXPECT_FALSE(UICollectionView::dequeueSingleLabelHeaderViewFor(collection, {0, 0}, "footer"));
    // With no registration for the kind, the result is null as well.
    EXPECT_FALSE(UICollectionView::dequeueSingleLabelHeaderViewFor(collection, {0, 0}, "never registered"));
}

TEST(CollectionViewCellWithAnimatedImage, ComesFromItsNibWithAnImageView) {
    UITestHost host;
    auto list = std::make_shared<ui::CollectionView>();
    ui::CollectionView& collection = *list;
    UICollectionView::registerViewCellWithImage(collection);
    auto cell = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImage>(
        collection.dequeueReusableCell(CollectionViewCellWithAnimatedImage::identifier, {0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->imageView);
    EXPECT_EQ(cell->imageView->superview(), cell->contentView());
    // The nib leaves the element empty for whoever fills the cell.
    EXPECT_FALSE(cell->element);
}

}  // namespace
}  // namespace qv
