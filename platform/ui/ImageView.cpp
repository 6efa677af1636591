/*
 * Sizes an image view by its picture; without one the fitting size is zero, while the intrinsic
 * size reports no metric.
 */
#include "platform/ui/ImageView.h"

namespace qv::platform::ui {

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

Size ImageView::intrinsicContentSize() const { return image_ ? image_->size() : Size{noIntrinsicMetric, noIntrinsicMetric}; }

void ImageView::describe(ViewDescription& out) const {
    View::describe(out);
    out.add("image", ui::describe(image_));
}

}  // namespace qv::platform::ui
