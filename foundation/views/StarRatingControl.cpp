/*
 * Builds a row of equally wide star image views and turns touch positions into a rating. Changes
 * to the star count or the pictures rebuild the row, while changes to the rating only swap
 * pictures on the existing views. The three tracking callbacks share one path, which updates the
 * rating, repaints and sends the control event.
 */
#include "foundation/views/StarRatingControl.h"

#include <algorithm>
#include <cmath>

namespace qv {

void StarRatingControl::setNumberOfStars(std::int64_t count) {
    numberOfStars_ = count <= 0 ? 5 : count;
    rebuildStars();
}

void StarRatingControl::setUnselectedImage(ui::PictureRef image) {
    unselectedImage_ = std::move(image);
    rebuildStars();
}

void StarRatingControl::setSelectedImage(ui::PictureRef image) {
    selectedImage_ = std::move(image);
    rebuildStars();
}

// The limit is the star count at the time of the call, so a larger count has to be set first: 7
// becomes 5 on a five-star control and stays 5 if stars are added later.
void StarRatingControl::setNumberSelected(std::int64_t count) {
    numberSelected_ = std::min(std::max<std::int64_t>(count, 0), numberOfStars_);
    updateStarPictures();
}

void StarRatingControl::updateStarPictures() {
    if (!hasPictures()) return;
    for (std::size_t i = 0; i < starArray_.size(); ++i) {
        starArray_[i]->setImage(static_cast<std::int64_t>(i) < numberSelected_ ? selectedImage_ : unselectedImage_);
    }
}

void StarRatingControl::rebuildStars() {
    if (!hasPictures()) return;
    std::vector<ui::ConstraintRef> placing;
    // The control's own constraints that place the old stars are gathered first and deactivated
    // after the loop, so the list is not altered while it is walked.
    for (const auto& constraint : constraints()) {
        auto first = constraint->firstItem().view.lock();
        if (std::find(starArray_.begin(), starArray_.end(), first) != starArray_.end()) placing.push_back(constraint);
    }
    ui::LayoutConstraint::deactivate(placing);
    for (const auto& star : starArray_) star->removeFromSuperview();
    starArray_.clear();
    // A control 150 wide with three stars gives 50 each, at offsets 0, 50 and 100.
    const double starWidth = frame().width / static_cast<double>(numberOfStars_);
    for (std::int64_t i = 0; i < numberOfStars_; ++i) {
        auto star = std::make_shared<ui::ImageView>();
        star->setImage(i < numberSelected_ ? selectedImage_ : unselectedImage_);
        star->setContentMode(contentMode());
        star->setTranslatesAutoresizingMaskIntoConstraints(false);
        starArray_.push_back(star);
        addSubview(star);
        ui::LayoutConstraint::activate({
            star->topAnchor().constraintEqualTo(topAnchor()),
            star->leadingAnchor().constraintEqualTo(leadingAnchor(), starWidth * static_cast<double>(i)),
            star->widthAnchor().constraintEqualToConstant(starWidth),
            star->heightAnchor().constraintEqualTo(heightAnchor()),
        });
    }
}

void StarRatingControl::updateRating(const ui::Touch& touch) {
    const double x = touch.locationIn(this).x;
    const double starWidth = frame().width / static_cast<double>(numberOfStars_);
    // With 40-point stars, x 39 gives 0 and so star 1, and x 40 gives 1 and so star 2. Truncation
    // goes towards zero, so x -20 still means star 1, while x -50 gives -1 and so a rating of 0.
    const double stars = std::trunc(x / starWidth);
    // A zero-width control or a far-away touch gives no usable star; it changes nothing.
    if (!std::isfinite(stars) || std::abs(stars) > 1e15) return;
    const auto touched = static_cast<std::int64_t>(stars) + 1;
    if (touched == numberSelected_) return;
    // A touch beyond the last star, such as x 250 on a 200-point row, counts as 7 and is cut to 5.
    numberSelected_ = std::clamp<std::int64_t>(touched, 0, numberOfStars_);
    updateStarPictures();
    sendActions(ui::ControlEventValueChanged);
}

bool StarRatingControl::beginTracking(const ui::Touch& touch) {
    updateRating(touch);
    return true;
}

bool StarRatingControl::continueTracking(const ui::Touch& touch) {
    updateRating(touch);
    return true;
}

// Without a touch there is no position to read, so the last rating stands.
void StarRatingControl::endTracking(const ui::Touch* touch) {
    if (touch) updateRating(*touch);
}

}  // namespace qv
