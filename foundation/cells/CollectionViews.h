#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/views/AnimatedImageView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"

namespace qv {

// A sticker search result; the messaging subsystem defines it, cells only hold it.
struct StickerElement;

// The cell of one animated sticker or picture.
class CollectionViewCellWithAnimatedImage : public ui::CollectionViewCell {
public:
    static constexpr const char* identifier = "CollectionViewCellWithAnimatedImage";

    std::shared_ptr<AnimatedImageView> imageView;
    std::shared_ptr<StickerElement> element;
};

// A collection's section header: a title and, beside it, a count on a rounded badge.
class CollectionReusableViewWithSingleLabel : public ui::CollectionReusableView {
public:
    static constexpr const char* identifier = "CollectionReusableViewWithSingleLabel";

    std::shared_ptr<ui::Label> label;
    std::shared_ptr<ui::Label> badgeLabel;
    std::shared_ptr<ui::View> badgeView;
    // Keeps the title clear of the badge's side; active only for a centred title.
    ui::ConstraintRef labelTrailingConstraint;

    // The title and the count; a count of 0 hides the badge.
    void setTitle(const std::optional<std::string>& text, std::int64_t count);
    // A centred title in `style`, without badge.
    void setCenteredTitle(const std::optional<std::string>& text, QVRNFontStyle style);

    void awakeFromNib() override;
};

namespace UICollectionView {
// Registers the animated-image cell's nib under its name.
void registerViewCellWithImage(ui::CollectionView& collection);
// Registers the header's nib as a supplementary view of `kind` under its name.
void registerSingleLabelHeaderViewWithKind(ui::CollectionView& collection, const std::string& kind);
// The header for `indexPath`, or none when what is registered under its name is of another class.
std::shared_ptr<CollectionReusableViewWithSingleLabel> dequeueSingleLabelHeaderViewFor(ui::CollectionView& collection,
                                                                                        ui::IndexPath indexPath,
                                                                                        const std::string& kind);
}  // namespace UICollectionView

// Installs the two nibs in `bundle`.
void installCollectionNibs(ui::Bundle& bundle);

}  // namespace qv
