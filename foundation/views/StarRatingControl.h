#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

namespace qv {

// A row of stars to rate something with: touching or dragging across it selects the stars up
// to the finger and sends value-changed on every change. It draws nothing until it has both a
// selected and an unselected star picture; the stars share the width the control had when they
// were built. Main queue only.
class StarRatingControl : public ui::Control {
public:
    std::int64_t numberOfStars() const { return numberOfStars_; }
    // 0 or less counts as 5; the stars are rebuilt.
    void setNumberOfStars(std::int64_t count);
    const ui::PictureRef& unselectedImage() const { return unselectedImage_; }
    void setUnselectedImage(ui::PictureRef image);
    const ui::PictureRef& selectedImage() const { return selectedImage_; }
    void setSelectedImage(ui::PictureRef image);
    std::int64_t numberSelected() const { return numberSelected_; }
    // Clamped to 0 ... numberOfStars; sends no control event.
    void setNumberSelected(std::int64_t count);
    const std::vector<std::shared_ptr<ui::ImageView>>& starArray() const { return starArray_; }

    bool beginTracking(const ui::Touch& touch) override;
    bool continueTracking(const ui::Touch& touch) override;
    void endTracking(const ui::Touch* touch) override;

    void rebuildStars();
    void updateRating(const ui::Touch& touch);

private:
    bool hasPictures() const { return selectedImage_ && unselectedImage_; }
    void updateStarPictures();

    std::int64_t numberOfStars_ = 5;
    ui::PictureRef unselectedImage_;
    ui::PictureRef selectedImage_;
    std::int64_t numberSelected_ = 0;
    std::vector<std::shared_ptr<ui::ImageView>> starArray_;
};

}  // namespace qv
