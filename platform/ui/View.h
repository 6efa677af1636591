#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/ViewDescription.h"

namespace qv::platform::ui {

class GestureRecognizer;
class Interaction;
class View;
class ViewController;
class Window;

// One finger on the screen as the driver reports it: where it is in the view it touches.
struct Touch {
    enum class Phase { Began, Moved, Ended, Cancelled };
    std::shared_ptr<View> view;
    Point location;  // in `view`'s coordinates
    Phase phase = Phase::Began;

    // The location in `other`'s coordinates (the window's when null).
    Point locationIn(const View* other) const;
};

// How `View::animate` times its changes.
enum AnimationOption : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionRepeat = 1u << 3,  // runs again and again until its views' animations are removed
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
};

// The base of every view of the headless UI kit: a rectangle in its superview with bounds,
// transform, visibility, colours, a layer, subviews, constraints, gesture recognisers and an
// accessibility identifier. Frames are set by code, or solved from the active constraints by the
// layout pass (`layoutIfNeeded`, LayoutEngine) for views that do not translate their frames into
// constraints.
// Views are always made with std::make_shared (the hierarchy holds its subviews, and each view
// its superview weakly). Main queue only.
class View : public std::enable_shared_from_this<View>, public Responder {
public:
    View() = default;
    explicit View(Rect frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Hierarchy.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View& sibling);
    void bringSubviewToFront(const View& view);
    void sendSubviewToBack(const View& view);
    void removeFromSuperview();
    bool isDescendantOf(const View& other) const;
    std::shared_ptr<Window> window() const;
    // The first view (this one included, depth first) with the accessibility identifier.
    std::shared_ptr<View> viewWithIdentifier(const std::string& identifier);
    virtual void didMoveToSuperview() {}
    // Told before `subview` leaves this view (removed, or moved to another superview).
    virtual void willRemoveSubview(View& /*subview*/) {}
    virtual void didMoveToWindow() {}
    // Called by a nib's factory once it has made the view and connected its outlets.
    virtual void awakeFromNib() {}

    // Geometry.
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    // The origin is the scroll offset of the content; the size is the frame's.
    Rect bounds() const { return Rect::of(boundsOrigin_, frame_.size()); }
    void setBounds(Rect bounds);
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform) { transform_ = transform; }
    // Converts between this view's coordinates and `other`'s (the window's when null), through
    // frames and bounds origins.
    Point convertPointTo(Point point, const View* other) const;
    Point convertPointFrom(Point point, const View* other) const;
    Rect convertRectTo(Rect rect, const View* other) const;
    // The edges of the view that bars and the device cover, which content keeps clear of: a
    // window's are the device's (status bar, home indicator); any other view's are the part of
    // its superview's safe area edges that overlaps it, grown where a container's bars cover a
    // child screen's view (navigation bar, toolbar, tab bar), plus the screen's
    // `additionalSafeAreaInsets` on a screen's root view.
    EdgeInsets safeAreaInsets() const;
    // Gives the view these insets outright instead (a stand-in for the edges of a screen that a
    // test shows without a window).
    void setSafeAreaInsets(EdgeInsets insets);
    // The insets this view hands its subview `subview`: its own safe area, grown by the bars of
    // its screen where `subview` is the view of a child screen.
    EdgeInsets safeAreaInsetsForSubview(const View& subview) const;
    // The size the view would like within `size`; the frame's size unless a kind says better.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // The size of the view's content that layout keeps to (hugging) and protects (compression
    // resistance); `noIntrinsicMetric` along an axis that has none. None for a plain view.
    static constexpr double noIntrinsicMetric = -1;
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    // Whether the content's height follows the width it is given (text that wraps): layout
    // measures it again with `sizeThatFits({width, 0})` once the width is known.
    virtual bool intrinsicHeightDependsOnWidth() const { return false; }
    // Tells layout the content changed size.
    void invalidateIntrinsicContentSize() { setNeedsLayout(); }
    // The size the view's constraints and content give it when its width and height are drawn
    // towards `target` at these priorities (1000 holds them exactly; 50, the fitting priority,
    // lets the content decide). The frames of the tree are left as they are.
    static constexpr Size layoutFittingCompressedSize{0, 0};
    static constexpr Size layoutFittingExpandedSize{1.0e6, 1.0e6};
    static constexpr float fittingSizeLevel = 50;
    Size systemLayoutSizeFitting(Size target, float horizontalPriority = fittingSizeLevel,
                                 float verticalPriority = fittingSizeLevel);
    // Insets within the bounds that constraints to the margins keep to (8 on each side).
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(EdgeInsets margins);
    // The size layout would give the view within `size`: `sizeThatFits`, except that a fixed
    // width or height the view holds as a constraint of its own ("width = 38") wins.
    Size fittingSize(Size size) const;

    // Appearance.
    bool isHidden() const { return hidden_; }
    // A change asks the superview for layout (a stack view closes the gap of a hidden view).
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    const ColorRef& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(ColorRef color) { backgroundColor_ = std::move(color); }
    // The view's own tint, or the nearest ancestor's, or the system blue.
    ColorRef tintColor() const;
    void setTintColor(ColorRef color);
    bool hasOwnTintColor() const { return tintColor_ != nullptr; }
    virtual void tintColorDidChange() {}
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    // Whether views of this kind take touches unless told otherwise (labels and images do not).
    virtual bool isInteractiveByDefault() const { return true; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    Layer& layer() { return *layer_; }
    const Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerRef() const { return layer_; }

    // How strongly the view keeps to the size of its content along an axis: growing past it
    // (hugging, 250 unless set) and shrinking below it (compression resistance, 750).
    enum class Axis { Horizontal = 0, Vertical = 1 };
    float contentHuggingPriority(Axis axis) const { return hugging_[static_cast<int>(axis)]; }
    void setContentHuggingPriority(float priority, Axis axis) { hugging_[static_cast<int>(axis)] = priority; }
    float contentCompressionResistancePriority(Axis axis) const { return compression_[static_cast<int>(axis)]; }
    void setContentCompressionResistancePriority(float priority, Axis axis) { compression_[static_cast<int>(axis)] = priority; }

    // Constraints: solved into frames by the layout pass.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesAutoresizing_ = translates; }
    // The active constraints this view holds (those between itself and its descendants, or
    // among them).
    const std::vector<ConstraintRef>& constraints() const { return constraints_; }
    void addConstraint(const ConstraintRef& constraint);
    void removeConstraint(const ConstraintRef& constraint);
    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::Leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::Trailing); }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::Left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::Right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::Top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::Bottom); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::Width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::Height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::CenterX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::CenterY); }
    // The anchors of the view's safe area.
    LayoutAnchor safeAreaAnchor(LayoutAttribute attribute) { return LayoutAnchor({weak_from_this(), true}, attribute); }
    // The safe area as a guide with the usual anchors.
    class LayoutGuide {
    public:
        explicit LayoutGuide(std::weak_ptr<View> view) : view_(std::move(view)) {}
        LayoutAnchor leadingAnchor() const { return anchor(LayoutAttribute::Leading); }
        LayoutAnchor trailingAnchor() const { return anchor(LayoutAttribute::Trailing); }
        LayoutAnchor leftAnchor() const { return anchor(LayoutAttribute::Left); }
        LayoutAnchor rightAnchor() const { return anchor(LayoutAttribute::Right); }
        LayoutAnchor topAnchor() const { return anchor(LayoutAttribute::Top); }
        LayoutAnchor bottomAnchor() const { return anchor(LayoutAttribute::Bottom); }
        LayoutAnchor widthAnchor() const { return anchor(LayoutAttribute::Width); }
        LayoutAnchor heightAnchor() const { return anchor(LayoutAttribute::Height); }
        LayoutAnchor centerXAnchor() const { return anchor(LayoutAttribute::CenterX); }
        LayoutAnchor centerYAnchor() const { return anchor(LayoutAttribute::CenterY); }
        // The safe area in the view's own coordinates.
        Rect layoutFrame() const;

    private:
        LayoutAnchor anchor(LayoutAttribute attribute) const { return LayoutAnchor({view_, true}, attribute); }
        std::weak_ptr<View> view_;
    };
    LayoutGuide safeAreaLayoutGuide() { return LayoutGuide(weak_from_this()); }
    // The anchors of the rectangle inside the layout margins.
    LayoutAnchor layoutMarginsAnchor(LayoutAttribute attribute) { return LayoutAnchor({weak_from_this(), false, true}, attribute); }
    // Relations a kind makes for itself at each layout pass (a stack view's arrangement),
    // added to `out`; they are not held by any view.
    virtual void collectLayoutEquations(std::vector<LayoutEquation>& /*out*/) const {}

    // Layout: `setNeedsLayout` asks for a layout pass over the view's whole tree; `layoutIfNeeded`
    // then solves the tree's constraints into frames (from the top of the tree) and runs
    // `layoutSubviews` (and the owning screen's layout hooks) where a layout was asked for.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    // Whether the frame was last set by the layout pass rather than by code.
    bool isFrameFromLayout() const { return frameFromLayout_; }
    // For the layout pass: sets the frame, when it differs, and marks it as solved.
    void setFrameFromLayout(Rect frame);
    virtual void layoutSubviews() {}

    // The environment: the window's traits, or the application's when not in a window.
    TraitCollection traitCollection() const;
    virtual void traitCollectionDidChange(const TraitCollection& /*previous*/) {}

    // Gesture recognisers and interactions see touches on the view and its descendants.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    void addInteraction(const std::shared_ptr<Interaction>& interaction);
    const std::vector<std::shared_ptr<Interaction>>& interactions() const { return interactions_; }

    // Touches the gesture recognisers let through. A view that does not handle them passes
    // them to its superview, as the platform's responder chain does.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);

    // A view meant to lie over others, or under them (a badge on a picture, a button over a whole
    // card): the layout check does not count overlaps of it or of what it holds.
    bool hasIntendedOverlap() const { return intendedOverlap_; }
    void setIntendedOverlap(bool intended) { intendedOverlap_ = intended; }

    // Hit testing, as a finger finds its view: the frontmost, deepest view under `point` (in this
    // view's coordinates) that is shown and takes touches; this view when no subview is there;
    // null when the point lies outside this view or it is hidden, transparent or takes no touches.
    // A subview reaching outside its superview's bounds cannot be touched there.
    std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Keyboard focus, kept by the window (see Responder).
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // Ends editing of the first responder among this view and its descendants.
    virtual bool endEditing();
    // The next link of the responder chain: the screen whose root view this is, else the superview.
    std::shared_ptr<Responder> nextResponder() const override;
    std::shared_ptr<Window> responderWindow() const override { return window(); }
    // Typed text: a view that takes it brings up the keyboard while it is first responder, with
    // what it asks of the keyboard and the view it wants shown on top of the keys.
    virtual bool takesTextInput() const { return false; }
    virtual TextInputTraits textInputTraits() const { return {}; }
    virtual std::shared_ptr<View> inputAccessoryView() { return nullptr; }

    // The screen whose root view this is, if any.
    std::shared_ptr<ViewController> owningViewController() const { return controller_.lock(); }
    void setOwningViewController(const std::shared_ptr<ViewController>& controller) { controller_ = controller; }

    // Animations: the changes made by `animations` apply at once (headless, the final values
    // are what matters), the request is recorded with the application, and `completion` runs
    // with true once the delay and duration have passed on the application's clock (on the next
    // turn of the main queue when animations are off or the time is 0).
    static void animate(double duration, std::function<void()> animations, std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, unsigned options, std::function<void()> animations,
                        std::function<void(bool)> completion = {});
    // A spring animation: `damping` from 0 to 1 (1 settles without overshoot) and the initial
    // velocity in fractions of the distance per second; recorded, timed like `animate`.
    static void animateWithSpring(double duration, double delay, double damping, double velocity, unsigned options,
                                  std::function<void()> animations, std::function<void(bool)> completion = {});
    // A keyframe animation: `animations` adds its steps with `addKeyframe`; each step's changes
    // apply at once, in the order added, so the last step's values are what stays.
    static void animateKeyframes(double duration, double delay, unsigned options, std::function<void()> animations,
                                 std::function<void(bool)> completion = {});
    // A step of the keyframe animation being set up, in fractions of its duration.
    static void addKeyframe(double relativeStart, double relativeDuration, const std::function<void()>& changes);
    static void performWithoutAnimation(const std::function<void()>& changes);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    // Objects kept with the view for as long as it lives, under a key of the caller's (the
    // address of something of its own): what extensions of views attach to them. Setting none
    // removes the entry.
    void setAssociatedObject(const void* key, std::shared_ptr<void> object);
    std::shared_ptr<void> associatedObject(const void* key) const;

    // Snapshots and the driver.
    // The class name without namespaces ("SingleLabelCell").
    std::string typeName() const;
    // Attributes of the snapshot line: identifier, frame, colours, layer and flags, then each
    // kind's own.
    virtual void describe(ViewDescription& out) const;
    // Texts the driver finds the view by (a label's text, a button's title).
    virtual std::vector<std::string> searchableTexts() const { return {}; }
    // The subviews a snapshot shows: those not hidden and not transparent; lists show only the
    // part within their bounds.
    virtual std::vector<std::shared_ptr<View>> visibleSubviews() const;
    // Not hidden and not transparent, nor any of its ancestors.
    bool isVisibleInHierarchy() const;

protected:
    // Called when the view's size changes.
    virtual void boundsSizeDidChange() {}
    // Called when the view itself is hidden or shown again.
    virtual void hiddenDidChange() {}

private:
    LayoutAnchor anchor(LayoutAttribute attribute) { return LayoutAnchor({weak_from_this(), false}, attribute); }
    void attach(const std::shared_ptr<View>& view, std::size_t index);
    void notifyMovedToWindow();

    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    Rect frame_;
    Point boundsOrigin_;
    AffineTransform transform_;
    std::optional<EdgeInsets> safeAreaOverride_;
    bool hidden_ = false;
    double alpha_ = 1;
    ColorRef backgroundColor_;
    ColorRef tintColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool userInteractionEnabled_ = true;
    bool intendedOverlap_ = false;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    std::shared_ptr<Layer> layer_ = std::make_shared<Layer>();
    bool translatesAutoresizing_ = true;
    float hugging_[2] = {250, 250};
    float compression_[2] = {750, 750};
    std::vector<ConstraintRef> constraints_;
    bool needsLayout_ = true;
    bool treeNeedsSolve_ = true;  // meaningful on the top view of a tree
    bool frameFromLayout_ = false;
    EdgeInsets layoutMargins_{8, 8, 8, 8};
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::vector<std::shared_ptr<Interaction>> interactions_;
    std::weak_ptr<ViewController> controller_;
    std::map<const void*, std::shared_ptr<void>> associated_;
};

// The class name of an object without namespaces.
std::string demangledTypeName(const std::type_info& type);

// A view's interaction (the context menu's): told about its view when added.
class Interaction {
public:
    virtual ~Interaction() = default;
    std::shared_ptr<View> view() const { return view_.lock(); }
    void attach(const std::shared_ptr<View>& view) { view_ = view; }

private:
    std::weak_ptr<View> view_;
};

}  // namespace qv::platform::ui
