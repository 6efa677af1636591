/*
 * Keeps a tree of views consistent while it is rearranged, measured, laid out, touched and
 * animated. Parents own their children through subviews_ and children point back weakly, so the
 * window, the inherited tint, visibility and coordinates are found by walking superview_ upward.
 * Changes of size or structure go through setNeedsLayout, which flags the view and the top of its
 * tree; layoutIfNeeded later has LayoutEngine solve from that top and then runs the layout hooks
 * downward. Touches are placed by hitTest going down, and unhandled ones climb back through the
 * superviews. Focus is kept by the Window and animation state by the shared Application, to which
 * the methods here hand their requests.
 */
#include "platform/ui/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

// The demangler returns a buffer from malloc, so the text is copied into a string before the
// buffer is freed; free accepts the null of a failed call. On failure the mangled name is used
// instead.
std::string demangledTypeName(const std::type_info& type) {
    int status = 0;
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && raw ? raw : type.name();
    std::free(raw);
    // Drop namespaces, but not the colons inside template arguments.
    const std::size_t angle = name.find('<');
    // The search runs backward from the first angle bracket: in "a::Box<b::Item>" it starts at 6,
    // finds the colons at 1 and leaves "Box<b::Item>". A plain search from the end would have left
    // "Item>".
    const std::size_t colons = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// Without a touched view there is nothing to convert from, so the location is returned as it is.
Point Touch::locationIn(const View* other) const {
    return view ? view->convertPointTo(location, other) : location;
}

View::View(Rect frame) : frame_(frame) {}

View::~View() = default;

// For a view that is already a subview here this moves it to the end, because attach lowers the
// index once the old entry is gone.
void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

// Bad requests are dropped silently: null, the view itself, and an ancestor of this view, which
// would turn the tree into a cycle that the upward walks could never leave.
void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    // A view not yet owned by a shared pointer (still being constructed) cannot hold subviews.
    if (!view || view.get() == this || weak_from_this().expired() || isDescendantOf(*view)) return;
    attach(view, index);
}

// The index is taken before the view leaves its old place, and attach corrects it if that place
// was in this same list. When the sibling is not a subview here, the search stops at the end and
// the view goes in front of all others.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View& sibling) {
    const auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &sibling; });
    insertSubview(view, static_cast<std::size_t>(it - subviews_.begin()));
}

// One past the sibling, except when it is not found: the end plus one would lie outside the list.
// With [A, B, C], putting A above C asks for index 3, which attach lowers to 2 after taking A out,
// giving [B, C, A].
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View& sibling) {
    const auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &sibling; });
    insertSubview(view, it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

// Takes the view out of its old list, links it here, then runs the hooks, so that they see the
// finished hierarchy. Reached through insertSubview, whose checks it relies on: this view must be
// held by a shared pointer for the back link to work.
void View::attach(const std::shared_ptr<View>& view, std::size_t index) {
    auto keep = view;  // the view may be held only by its old superview
    if (auto old = view->superview()) {
        // Told while the view is still in the old list. A reorder within one superview is not a
        // departure, so it is not reported.
        if (old.get() != this) old->willRemoveSubview(*view);
        auto& siblings = old->subviews_;
        const auto it = std::find(siblings.begin(), siblings.end(), view);
        if (it != siblings.end()) {
            // Erasing an entry in front of the target shifts the target down by one.
            if (old.get() == this && static_cast<std::size_t>(it - siblings.begin()) < index) --index;
            siblings.erase(it);
        }
    }
    // Must be read before superview_ changes: window() follows that pointer, so it still answers
    // for the old tree even though the old list has dropped the view.
    const bool wasInWindow = view->window() != nullptr;
    view->superview_ = weak_from_this();
    // An index past the end is clamped, so it means "in front of all".
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
    setNeedsLayout();
    view->didMoveToSuperview();
    // Only entering or leaving a window is reported; a move inside the same window is not.
    if (wasInWindow != (window() != nullptr)) view->notifyMovedToWindow();
}

// The last subview is the frontmost, as hitTest searches from the back of the list. Only the order
// changes: no hooks run and no layout is asked for.
void View::bringSubviewToFront(const View& view) {
    const auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == subviews_.end()) return;
    // The list may hold the only strong reference, so a copy keeps the view alive between the
    // erase and the insertion.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(std::move(keep));
}

void View::sendSubviewToBack(const View& view) {
    const auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), std::move(keep));
}

// The order matters: editing ends and constraints are switched off while the superview link still
// stands, since both find their way through it. The hooks that report the move run after the link
// is cut.
void View::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The parent's list may be the last owner; this keeps the object alive until the method
    // returns.
    auto keep = shared_from_this();
    const bool wasInWindow = window() != nullptr;
    // Has to come before the link is cut, as endEditing reaches the first responder through
    // window().
    if (wasInWindow) endEditing();
    // Constraints between this view's subtree and the rest leave with it.
    for (View* holder = parent.get(); holder; holder = holder->superview().get()) {
        // Only lists held by ancestors are searched. Constraints held inside the removed subtree
        // stay active and travel with it.
        auto& held = holder->constraints_;
        // Collected first and switched off afterwards, so that the list being walked is not
        // changed by setActive.
        std::vector<ConstraintRef> leaving;
        for (const auto& c : held) {
            auto first = c->firstItem().view.lock();
            auto second = c->secondItem().view.lock();
            // The view itself is tested separately because isDescendantOf does not count a view as
            // its own descendant. An item whose view is gone counts as outside.
            const bool firstInside = first && (first.get() == this || first->isDescendantOf(*this));
            const bool secondInside = second && (second.get() == this || second->isDescendantOf(*this));
            if (firstInside || secondInside) leaving.push_back(c);
        }
        for (const auto& c : leaving) c->setActive(false);
    }
    parent->willRemoveSubview(*this);
    auto& siblings = parent->subviews_;
    // Looked up after the hook has run, since an override could have changed the list.
    const auto it = std::find(siblings.begin(), siblings.end(), keep);
    if (it != siblings.end()) siblings.erase(it);
    superview_.reset();
    // Both calls are needed: setNeedsLayout marks the top of a tree, and after the reset the
    // parent and this view belong to two different trees.
    parent->setNeedsLayout();
    setNeedsLayout();  // now the top of a tree of its own
    didMoveToSuperview();
    if (wasInWindow) notifyMovedToWindow();
}

// Parents are told before their children. The loop runs over a copy because a hook may add or
// remove subviews, and the copy also keeps the children alive meanwhile.
void View::notifyMovedToWindow() {
    didMoveToWindow();
    for (const auto& child : std::vector(subviews_)) child->notifyMovedToWindow();
}

bool View::isDescendantOf(const View& other) const {
    for (auto parent = superview(); parent; parent = parent->superview()) {
        if (parent.get() == &other) return true;
    }
    return false;
}

// A window asked about itself returns itself. A detached tree whose top is some other kind of view
// gives null through the cast.
std::shared_ptr<Window> View::window() const {
    // The top of the hierarchy, when it is a window. A view not (yet) held by a shared pointer
    // is in no window.
    std::shared_ptr<View> top = std::const_pointer_cast<View>(weak_from_this().lock());
    for (auto parent = superview(); parent; parent = parent->superview()) top = parent;
    return std::dynamic_pointer_cast<Window>(top);
}

std::shared_ptr<View> View::viewWithIdentifier(const std::string& identifier) {
    if (accessibilityIdentifier_ == identifier) return shared_from_this();
    for (const auto& child : subviews_) {
        if (auto found = child->viewWithIdentifier(identifier)) return found;
    }
    return nullptr;
}

// Only a change of size asks for layout and calls the size hook; a pure move leaves the contents
// as they were. Any call marks the frame as set by code.
void View::setFrame(Rect frame) {
    const bool resized = frame.size() != frame_.size();
    frame_ = frame;
    frameFromLayout_ = false;
    if (resized) {
        setNeedsLayout();
        boundsSizeDidChange();
    }
}

void View::setFrameFromLayout(Rect frame) {
    // A frame the code set and the layout agrees with stays the code's.
    if (frame == frame_) return;
    // The flag is set after this call because setFrame clears it.
    setFrame(frame);
    frameFromLayout_ = true;
}

// Two flags are set: the view's own, which makes its layoutSubviews run, and the top view's, which
// makes the constraints be solved again. The views in between are not marked, so layoutIfNeeded
// visits children whatever their parent's flag says.
void View::setNeedsLayout() {
    needsLayout_ = true;
    View* top = this;
    for (auto parent = superview(); parent; parent = parent->superview()) top = parent.get();
    top->treeNeedsSolve_ = true;
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (auto parent = superview()) parent->setNeedsLayout();
    hiddenDidChange();
}

void View::setLayoutMargins(EdgeInsets margins) {
    layoutMargins_ = margins;
    setNeedsLayout();
}

Size View::systemLayoutSizeFitting(Size target, float horizontalPriority, float verticalPriority) {
    return LayoutEngine::fittingSize(*this, target, horizontalPriority, verticalPriority);
}

// The origin only scrolls the content, so changing it alone asks for no layout. A new size goes
// through setFrame: with frame {10, 10, 100, 50} the centre is (60, 35), and a bounds size of 60
// by 30 gives frame {30, 20, 60, 30}.
void View::setBounds(Rect bounds) {
    boundsOrigin_ = bounds.origin();
    if (bounds.size() != frame_.size()) {
        // The frame keeps its centre.
        const Point c = center();
        setFrame({c.x - bounds.width / 2, c.y - bounds.height / 2, bounds.width, bounds.height});
    }
}

// The size stays the same, so there is nothing to lay out and the frame is written directly.
void View::setCenter(Point center) { frame_ = {center.x - frame_.width / 2, center.y - frame_.height / 2, frame_.width, frame_.height}; }

Point View::convertPointTo(Point point, const View* other) const {
    // Up to the window (or the top of the hierarchy), then down into `other`.
    Point p = point;
    // Each step takes off the scroll offset and adds the frame's origin: with frame origin (20,
    // 100) and offset (0, 30), point (5, 40) becomes (25, 110) in the superview. Meeting the
    // target on the way up ends the walk early.
    for (const View* v = this; v; v = v->superview().get()) {
        if (v == other) return p;
        // The top view's own frame is not applied, so top coordinates are its bounds coordinates.
        if (!v->superview()) break;
        p = {p.x - v->boundsOrigin_.x + v->frame_.x, p.y - v->boundsOrigin_.y + v->frame_.y};
    }
    // The null passed here ends the mutual recursion: convertPointFrom then only calls back with a
    // null target.
    return other ? other->convertPointFrom(p, nullptr) : p;
}

// Going up to the top is a pure shift, so it is enough to see where this view's (0, 0) lands and
// subtract that. If it lands at (20, 100), the top's (25, 140) is (5, 40) here.
Point View::convertPointFrom(Point point, const View* other) const {
    // `point` in `other`'s coordinates (the top of the hierarchy's when null) into this view's.
    const Point inTop = other ? other->convertPointTo(point, nullptr) : point;
    Point origin{0, 0};
    const Point topOfThis = convertPointTo(origin, nullptr);
    return {inTop.x - topOfThis.x, inTop.y - topOfThis.y};
}

// Conversion only shifts, so the size carries over unchanged.
Rect View::convertRectTo(Rect rect, const View* other) const {
    const Point origin = convertPointTo(rect.origin(), other);
    return Rect::of(origin, rect.size());
}

namespace {

EdgeInsets maxInsets(const EdgeInsets& a, const EdgeInsets& b) {
    return {std::max(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

}  // namespace

void View::setSafeAreaInsets(EdgeInsets insets) {
    safeAreaOverride_ = insets;
    setNeedsLayout();
}

// Recurses upward until it meets an override, a window or a parentless view, which has no insets
// of its own. The controller's additional insets are added last, on top of an override too.
EdgeInsets View::safeAreaInsets() const {
    EdgeInsets in;
    const Rect b = bounds();
    if (safeAreaOverride_) {
        in = *safeAreaOverride_;
    } else if (auto parent = superview()) {
        // The parent's safe rectangle, seen from here: whatever of this view lies outside it.
        const EdgeInsets p = parent->safeAreaInsetsForSubview(*this);
        // Say the parent is 390 by 844 with 47 covered at the top and 34 at the bottom, and this
        // view has frame {0, 0, 390, 100}. The safe rectangle runs from y 47 to 810, so the top
        // inset is 47, while the bottom gives 100 - 810 and is clamped to 0.
        const Rect pb = parent->bounds();
        const Rect safe = parent->convertRectTo(
            {pb.x + p.left, pb.y + p.top, std::max(0.0, pb.width - p.left - p.right), std::max(0.0, pb.height - p.top - p.bottom)}, this);
        // The limit is raised to at least 0 because std::clamp needs its lower bound not to exceed
        // its upper one.
        auto clampTo = [](double v, double limit) { return std::clamp(v, 0.0, std::max(0.0, limit)); };
        in = {clampTo(safe.y - b.y, b.height), clampTo(safe.x - b.x, b.width), clampTo(b.maxY() - safe.maxY(), b.height),
              clampTo(b.maxX() - safe.maxX(), b.width)};
    } else if (dynamic_cast<const Window*>(this)) {
        in = Application::shared().device().safeAreaInsets;
    }
    // isViewLoaded is tested first, so view() is asked only of a controller that has its view.
    if (auto controller = owningViewController(); controller && controller->isViewLoaded() && controller->view().get() == this) {
        const EdgeInsets extra = controller->additionalSafeAreaInsets();
        in = {in.top + extra.top, in.left + extra.left, in.bottom + extra.bottom, in.right + extra.right};
    }
    return in;
}

// Bars count only when this is the root view of a controller and the subview is the root view of
// one of its direct children. The larger inset wins on each edge rather than the sum: 47 from the
// safe area and 91 from the bars give 91.
EdgeInsets View::safeAreaInsetsForSubview(const View& subview) const {
    EdgeInsets in = safeAreaInsets();
    auto controller = owningViewController();
    auto child = subview.owningViewController();
    if (controller && child && child->parent() == controller && controller->isViewLoaded() && controller->view().get() == this) {
        in = maxInsets(in, controller->insetsCoveredByBars());
    }
    return in;
}

// Gives an empty rectangle once the view is gone. Insets larger than the bounds give a size of 0,
// never a negative one.
Rect View::LayoutGuide::layoutFrame() const {
    auto view = view_.lock();
    if (!view) return {};
    const Rect b = view->bounds();
    const EdgeInsets in = view->safeAreaInsets();
    return {b.x + in.left, b.y + in.top, std::max(0.0, b.width - in.left - in.right), std::max(0.0, b.height - in.top - in.bottom)};
}

Size View::sizeThatFits(Size) const { return frame_.size(); }

// Reads fixed sizes from the constraints this view holds, without running the solver. If several
// fix the same axis, the last in the list wins.
Size View::fittingSize(Size size) const {
    std::optional<double> width;
    std::optional<double> height;
    for (const auto& c : constraints_) {
        // Only an equality with no second view, on the view itself rather than its safe area,
        // states a plain length.
        if (c->relation() != LayoutRelation::Equal || c->secondItem().view.lock() || c->firstItem().safeArea) continue;
        if (c->firstItem().view.lock().get() != this || c->priority() < LayoutPriority::required) continue;
        if (c->firstAttribute() == LayoutAttribute::Width) width = c->constant();
        if (c->firstAttribute() == LayoutAttribute::Height) height = c->constant();
    }
    // With both lengths fixed the content need not be measured.
    if (width && height) return {*width, *height};
    // A fixed width is passed on so that the height is measured for it. With width 38 inside {200,
    // 50}, sizeThatFits gets {38, 50}; an answer of {30, 20} becomes {38, 20}.
    Size fit = sizeThatFits(width ? Size{*width, size.height} : size);
    if (width) fit.width = *width;
    if (height) fit.height = *height;
    return fit;
}

// Keeps the origin. A kind that does not override sizeThatFits gets its current size back, so
// nothing changes.
void View::sizeToFit() {
    const Size size = sizeThatFits(frame_.size());
    setFrame({frame_.x, frame_.y, size.width, size.height});
}

ColorRef View::tintColor() const {
    for (const View* v = this; v; v = v->superview().get()) {
        if (v->tintColor_) return v->tintColor_;
    }
    return Color::systemBlue();
}

void View::setTintColor(ColorRef color) {
    tintColor_ = std::move(color);
    tintColorDidChange();
}

// A constraint is held at most once, so one removeConstraint is enough to drop it; null is
// ignored.
void View::addConstraint(const ConstraintRef& constraint) {
    if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
    constraints_.push_back(constraint);
}

void View::removeConstraint(const ConstraintRef& constraint) {
    const auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it != constraints_.end()) constraints_.erase(it);
}

// Solving covers the whole tree, but the layout hooks run only from this view downward.
void View::layoutIfNeeded() {
    // The constraints of a tree are solved together, from its top view.
    View* top = this;
    for (auto parent = superview(); parent; parent = parent->superview()) top = parent.get();
    if (top->treeNeedsSolve_) {
        LayoutEngine::layout(*top);
        // The frames it set are the solution; only later changes ask again.
        top->treeNeedsSolve_ = false;
    }
    if (needsLayout_) {
        // Cleared before the hooks so that a setNeedsLayout made inside them is kept for a later
        // pass instead of being wiped out.
        needsLayout_ = false;
        auto controller = controller_.lock();
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller) controller->viewDidLayoutSubviews();
    }
    // Walks a copy, as a child's hooks may change the list. If a hook has asked for layout again,
    // the next child's call solves the tree once more before laying itself out.
    for (const auto& child : std::vector(subviews_)) child->layoutIfNeeded();
}

TraitCollection View::traitCollection() const {
    if (auto w = window()) return w->windowTraits();
    return Application::shared().defaultTraits();
}

// A recogniser belongs to one view: it is taken from the old one first, since that removal
// detaches it and would undo a new attachment. This view must already be held by a shared pointer,
// or shared_from_this throws.
void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(*recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizers_.push_back(recognizer);
    recognizer->attach(shared_from_this());
}

void View::removeGestureRecognizer(const GestureRecognizer& recognizer) {
    const auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& r) { return r.get() == &recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->attach(nullptr);
    // Erased after detaching, because the list may hold the last reference to the recogniser.
    recognizers_.erase(it);
}

// The view owns the interaction, which refers back only weakly, so the two do not keep each other
// alive.
void View::addInteraction(const std::shared_ptr<Interaction>& interaction) {
    if (!interaction) return;
    interactions_.push_back(interaction);
    interaction->attach(shared_from_this());
}

// The touch is passed up unchanged, so its location stays in the coordinates of the view first
// touched; a handler further up converts it with locationIn. At the top of the tree it is dropped.
void View::touchesBegan(const Touch& touch) {
    if (auto parent = superview()) parent->touchesBegan(touch);
}

void View::touchesMoved(const Touch& touch) {
    if (auto parent = superview()) parent->touchesMoved(touch);
}

void View::touchesEnded(const Touch& touch) {
    if (auto parent = superview()) parent->touchesEnded(touch);
}

void View::touchesCancelled(const Touch& touch) {
    if (auto parent = superview()) parent->touchesCancelled(touch);
}

std::shared_ptr<View> View::hitTest(Point point) {
    // The checks come before the subviews are searched, so a view that fails one hides its whole
    // subtree from touches.
    if (hidden_ || alpha_ <= 0.01 || !userInteractionEnabled_ || !pointInside(point)) return nullptr;
    // Backward, because later subviews lie in front. A subview that returns null lets the one
    // behind it be tried.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const View& sub = **it;
        // The reverse of the step in convertPointTo: with frame origin (20, 100) and offset (0,
        // 30), point (25, 110) becomes (5, 40).
        const Point inSub{point.x - sub.frame_.x + sub.boundsOrigin_.x, point.y - sub.frame_.y + sub.boundsOrigin_.y};
        if (auto hit = (*it)->hitTest(inSub)) return hit;
    }
    return shared_from_this();
}

// The right and bottom edges are excluded, so two views side by side do not both claim the shared
// edge, and a view of zero size contains no point.
bool View::pointInside(Point point) const {
    const Rect b = bounds();
    return point.x >= b.x && point.y >= b.y && point.x < b.maxX() && point.y < b.maxY();
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto w = window();
    if (!w) return false;
    return w->makeFirstResponder(shared_from_this());
}

// Does nothing unless this very view has the focus; endEditing is the one that also covers
// descendants.
bool View::resignFirstResponder() {
    auto w = window();
    if (!w || w->firstResponder().get() != this) return false;
    return w->makeFirstResponder(nullptr);
}

bool View::isFirstResponder() const {
    auto w = window();
    return w && w->firstResponder().get() == this;
}

std::shared_ptr<Responder> View::nextResponder() const {
    if (auto controller = owningViewController()) return controller;
    return superview();
}

// Focus held outside this subtree is left alone and the result is false.
bool View::endEditing() {
    auto w = window();
    if (!w) return false;
    auto responder = w->firstResponder();
    if (!responder || !(responder.get() == this || responder->isDescendantOf(*this))) return false;
    return w->makeFirstResponder(nullptr);
}

void View::animate(double duration, std::function<void()> animations, std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptionNone, std::move(animations), std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, std::function<void()> animations,
                   std::function<void(bool)> completion) {
    Application::shared().runViewAnimation(duration, delay, options, animations, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double damping, double velocity, unsigned options,
                             std::function<void()> animations, std::function<void(bool)> completion) {
    Application::ViewAnimation request{.duration = duration, .delay = delay, .options = options};
    request.kind = Application::ViewAnimation::Kind::Spring;
    request.damping = damping;
    request.velocity = velocity;
    Application::shared().runViewAnimation(std::move(request), animations, std::move(completion));
}

void View::animateKeyframes(double duration, double delay, unsigned options, std::function<void()> animations,
                            std::function<void(bool)> completion) {
    Application::ViewAnimation request{.duration = duration, .delay = delay, .options = options};
    request.kind = Application::ViewAnimation::Kind::Keyframes;
    Application::shared().runViewAnimation(std::move(request), animations, std::move(completion));
}

void View::addKeyframe(double relativeStart, double relativeDuration, const std::function<void()>& changes) {
    // Recorded before the changes run, so a step added from inside them comes after this one.
    Application::shared().recordKeyframe({relativeStart, relativeDuration});
    if (changes) changes();
}

void View::setAssociatedObject(const void* key, std::shared_ptr<void> object) {
    if (object) {
        associated_[key] = std::move(object);
    } else {
        associated_.erase(key);
    }
}

std::shared_ptr<void> View::associatedObject(const void* key) const {
    const auto it = associated_.find(key);
    return it == associated_.end() ? nullptr : it->second;
}

// Puts back the earlier setting rather than simply switching on, so a nested call does not turn
// animations on again for the rest of the outer one.
void View::performWithoutAnimation(const std::function<void()>& changes) {
    const bool was = areAnimationsEnabled();
    setAnimationsEnabled(false);
    if (changes) changes();
    setAnimationsEnabled(was);
}

// The switch lives in the shared Application and so applies to all views at once.
void View::setAnimationsEnabled(bool enabled) { Application::shared().setAnimationsEnabled(enabled); }

bool View::areAnimationsEnabled() { return Application::shared().areAnimationsEnabled(); }

// typeid on the object gives its most derived class, so kinds need no override to report their own
// name.
std::string View::typeName() const { return demangledTypeName(typeid(*this)); }

// Apart from frames, attributes are written only when they differ from the default, which keeps
// the line of a plain view short.
void View::describe(ViewDescription& out) const {
    // Frames the layout pass solved show only when the snapshot asks for frames, so snapshots
    // keep their form; frames set by code always show.
    const bool hasFrame = frame_.x != 0 || frame_.y != 0 || frame_.width != 0 || frame_.height != 0;
    if (out.showsFrames() || (hasFrame && !frameFromLayout_)) out.add("frame", frame_);
    if (boundsOrigin_ != Point{}) out.add("offset", "(" + formatNumber(boundsOrigin_.x) + "," + formatNumber(boundsOrigin_.y) + ")");
    if (alpha_ != 1) out.add("alpha", alpha_);
    if (backgroundColor_) out.add("bg", backgroundColor_);
    if (tintColor_) out.add("tint", tintColor_);
    if (!transform_.isIdentity()) out.flag("transformed");
    // Compared with the default of the kind, so a label that takes no touches is not flagged but
    // one that does is.
    if (userInteractionEnabled_ != isInteractiveByDefault()) out.flag(userInteractionEnabled_ ? "interactive" : "noninteractive");
    const std::string layer = layer_->describe();
    if (!layer.empty()) out.addRaw("layer", "{" + layer + "}");
}

std::vector<std::shared_ptr<View>> View::visibleSubviews() const {
    std::vector<std::shared_ptr<View>> out;
    for (const auto& child : subviews_) {
        // Any alpha above 0 counts as shown here, while hitTest needs more than 0.01: a view at
        // 0.005 is listed but cannot be touched.
        if (!child->hidden_ && child->alpha_ > 0) out.push_back(child);
    }
    return out;
}

// Looks only at the chain of superviews; being in a window is not required.
bool View::isVisibleInHierarchy() const {
    for (const View* v = this; v; v = v->superview().get()) {
        if (v->hidden_ || v->alpha_ <= 0) return false;
    }
    return true;
}

}  // namespace qv::platform::ui
