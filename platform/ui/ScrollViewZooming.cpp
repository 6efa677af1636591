// Zooming of ScrollView: the view for zooming, its scale, and the content that follows it.
#include <algorithm>

#include "platform/ui/ScrollView.h"

namespace qv::platform::ui {

std::shared_ptr<View> ScrollView::zoomingView() {
    auto d = delegate_.lock();
    auto view = d ? d->viewForZooming(*this) : nullptr;
    return view && view->superview().get() == this ? view : nullptr;
}

void ScrollView::applyZoom(View& view, double scale, Point offset, bool animated) {
    zoomScale_ = scale;
    // The kit keeps frames untransformed and draws a transform about the view's centre, so the
    // centre goes where the scaled view's middle lies when its top left is at the origin.
    const Size size = view.bounds().size();
    view.setTransform(AffineTransform::scale(scale, scale));
    view.setFrame({size.width * scale / 2 - size.width / 2, size.height * scale / 2 - size.height / 2, size.width, size.height});
    setContentSize({size.width * scale, size.height * scale});
    const Rect b = bounds();
    const double maxX = std::max(0.0, contentSize().width - b.width);
    const double maxY = std::max(0.0, contentSize().height - b.height);
    setContentOffset({std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)}, animated);
    if (auto d = delegate_.lock()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    auto view = zoomingView();
    if (!view) return;
    const double held = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    const Rect b = bounds();
    const double ratio = held / zoomScale_;
    applyZoom(*view, held, {b.midX() * ratio - b.width / 2, b.midY() * ratio - b.height / 2}, animated);
}

void ScrollView::zoomToRect(Rect rect, bool animated) {
    auto view = zoomingView();
    if (!view || rect.width <= 0 || rect.height <= 0) return;
    const Rect b = bounds();
    const double wanted = std::min(b.width / rect.width, b.height / rect.height);
    const double held = std::clamp(wanted, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    applyZoom(*view, held, {rect.midX() * held - b.width / 2, rect.midY() * held - b.height / 2}, animated);
}

bool ScrollView::pinch(double factor, Point centre) {
    auto view = zoomingView();
    if (!view || factor <= 0 || maximumZoomScale_ <= minimumZoomScale_) return false;
    auto d = delegate_.lock();
    zooming_ = true;
    if (d) d->scrollViewWillBeginZooming(*this, view.get());
    const double held = std::clamp(zoomScale_ * factor, minimumZoomScale_, maximumZoomScale_);
    const Point offset = contentOffset();
    const Point under{centre.x - offset.x, centre.y - offset.y};  // where the fingers are on screen
    const double ratio = held / zoomScale_;
    applyZoom(*view, held, {centre.x * ratio - under.x, centre.y * ratio - under.y}, false);
    zooming_ = false;
    if (d) d->scrollViewDidEndZooming(*this, view.get(), held);
    return true;
}

}  // namespace qv::platform::ui
