#include "platform/ui/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ui/ConstraintSolver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

namespace {

using Relation = ConstraintSolver::Relation;
using Expression = ConstraintSolver::Expression;

LayoutEngine::ConflictHandler& conflictHandler() {
    static LayoutEngine::ConflictHandler handler;
    return handler;
}

void reportConflict(const std::string& message) {
    if (const auto& handler = conflictHandler()) {
        handler(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

// Frames come out in thousandths of a point, so sums of thirds do not show rounding noise.
double snap(double value) { return std::round(value * 1000) / 1000; }

Relation relationOf(LayoutRelation relation) {
    switch (relation) {
        case LayoutRelation::LessThanOrEqual: return Relation::LessThanOrEqual;
        case LayoutRelation::GreaterThanOrEqual: return Relation::GreaterThanOrEqual;
        case LayoutRelation::Equal: break;
    }
    return Relation::Equal;
}

// One layout: the views under constraints with their four variables, solved together. The
// variables place views where they show, in the root's coordinates: a view inside a scrolled
// view lies its superview's bounds origin (the content offset) up and to the left of its frame.
// A constraint between a scroll view's edges, margins or centre and a view inside it is about
// its content (it scrolls with it); one to its size, to its safe area, or between an inside
// view and one outside it stays where the screen shows it.
class Pass {
public:
    struct Mode {
        bool fitting = false;
        Size target;
        float horizontalPriority = LayoutPriority::required;
        float verticalPriority = LayoutPriority::required;
    };

    Pass(View& root, Mode mode) : root_(root), mode_(mode) {}

    // False when nothing in the tree is under constraints.
    bool solve();
    void writeFrames();
    Size rootSize() const;

private:
    struct Box {
        View* view;
        int parent;  // index of the superview's box; -1 for the root
        ConstraintSolver::Variable left, top, width, height;
        // The height constraints of a text that wraps, replaced when its width changes.
        std::vector<ConstraintSolver::ConstraintId> heightFromContent;
        double measuredHeight = -1;
    };

    void collect(View& view, View* parent);
    int boxOf(const View* view) const;
    // `content`: the item holds (somewhere below it) another item of the same relation, so its edges
    // and centre are then those of its content.
    Expression attribute(const LayoutItem& item, LayoutAttribute attribute, bool content) const;
    bool isAncestor(const View* ancestor, const View* view) const;
    void add(const Expression& lhs, Relation relation, const Expression& rhs, double priority, const std::string& name,
             ConstraintSolver::ConstraintId* id = nullptr);
    void addIntrinsicSize(Box& box);
    void addContentHeight(Box& box, double height);
    bool remeasureWrappingTexts();

    View& root_;
    Mode mode_;
    ConstraintSolver solver_;
    std::vector<std::pair<View*, View*>> tree_;  // every view and its superview, parents first
    std::unordered_map<const View*, View*> parents_;
    std::vector<LayoutEquation> equations_;
    std::vector<Box> boxes_;
    std::unordered_map<const View*, int> boxIndex_;
};

void Pass::collect(View& view, View* parent) {
    tree_.emplace_back(&view, parent);
    parents_[&view] = parent;
    for (const auto& c : view.constraints()) {
        // first - multiplier x second relation constant
        LayoutEquation e{{{c->firstItem(), c->firstAttribute(), 1}}, c->relation(), c->constant(), c->priority(), c->describe()};
        if (c->secondAttribute() != LayoutAttribute::NotAnAttribute && !c->secondItem().view.expired()) {
            e.terms.push_back({c->secondItem(), c->secondAttribute(), -c->multiplier()});
        }
        equations_.push_back(std::move(e));
    }
    view.collectLayoutEquations(equations_);
    for (const auto& child : view.subviews()) collect(*child, &view);
}

int Pass::boxOf(const View* view) const {
    const auto it = boxIndex_.find(view);
    return it == boxIndex_.end() ? -1 : it->second;
}

bool Pass::isAncestor(const View* ancestor, const View* view) const {
    for (auto it = parents_.find(view); it != parents_.end() && it->second; it = parents_.find(it->second)) {
        if (it->second == ancestor) return true;
    }
    return false;
}

Expression Pass::attribute(const LayoutItem& item, LayoutAttribute attribute, bool content) const {
    const auto view = item.view.lock();
    const Box& b = boxes_[static_cast<std::size_t>(boxOf(view.get()))];
    EdgeInsets in;
    if (item.safeArea) in = view->safeAreaInsets();
    if (item.margins) in = view->layoutMargins();
    if (content && !item.safeArea) {
        // The content's origin shows where the bounds origin says: scrolled down by 40, what lies
        // at the content's top is 40 above the view's. Sizes are the view's own.
        const Point origin = view->bounds().origin();
        in.left -= origin.x;
        in.right += origin.x;
        in.top -= origin.y;
        in.bottom += origin.y;
    }
    switch (attribute) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading: return Expression{{{b.left, 1}}, in.left};
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing: return Expression{{{b.left, 1}, {b.width, 1}}, -in.right};
        case LayoutAttribute::Top: return Expression{{{b.top, 1}}, in.top};
        case LayoutAttribute::Bottom: return Expression{{{b.top, 1}, {b.height, 1}}, -in.bottom};
        case LayoutAttribute::Width: return Expression{{{b.width, 1}}, -in.left - in.right};
        case LayoutAttribute::Height: return Expression{{{b.height, 1}}, -in.top - in.bottom};
        case LayoutAttribute::CenterX: return Expression{{{b.left, 1}, {b.width, 0.5}}, (in.left - in.right) / 2};
        case LayoutAttribute::CenterY: return Expression{{{b.top, 1}, {b.height, 0.5}}, (in.top - in.bottom) / 2};
        case LayoutAttribute::NotAnAttribute: break;
    }
    return {};
}

void Pass::add(const Expression& lhs, Relation relation, const Expression& rhs, double priority, const std::string& name,
               ConstraintSolver::ConstraintId* id) {
    const auto result = solver_.addConstraint(lhs, relation, rhs, priority, name);
    if (result.ok) {
        if (id) *id = result.id;
        return;
    }
    reportConflict(result.message + "\nWill attempt to recover by breaking constraint\n  " + name);
}

void Pass::addIntrinsicSize(Box& box) {
    const View& view = *box.view;
    const Size size = view.intrinsicContentSize();
    const std::string name = view.typeName() + (view.accessibilityIdentifier().empty() ? "" : "#" + view.accessibilityIdentifier());
    using Axis = View::Axis;
    if (size.width >= 0) {
        const Expression w{{{box.width, 1}}, 0};
        add(w, Relation::LessThanOrEqual, Expression{{}, size.width}, view.contentHuggingPriority(Axis::Horizontal),
            name + ".width <= " + formatNumber(size.width) + " (content hugging)");
        add(w, Relation::GreaterThanOrEqual, Expression{{}, size.width}, view.contentCompressionResistancePriority(Axis::Horizontal),
            name + ".width >= " + formatNumber(size.width) + " (content compression resistance)");
    }
    if (view.intrinsicHeightDependsOnWidth()) {
        box.measuredHeight = size.height >= 0 ? size.height : 0;
        addContentHeight(box, box.measuredHeight);
    } else if (size.height >= 0) {
        addContentHeight(box, size.height);
    }
}

void Pass::addContentHeight(Box& box, double height) {
    const View& view = *box.view;
    const std::string name = view.typeName() + (view.accessibilityIdentifier().empty() ? "" : "#" + view.accessibilityIdentifier());
    using Axis = View::Axis;
    const Expression h{{{box.height, 1}}, 0};
    ConstraintSolver::ConstraintId hug = 0;
    ConstraintSolver::ConstraintId resist = 0;
    add(h, Relation::LessThanOrEqual, Expression{{}, height}, view.contentHuggingPriority(Axis::Vertical),
        name + ".height <= " + formatNumber(height) + " (content hugging)", &hug);
    add(h, Relation::GreaterThanOrEqual, Expression{{}, height}, view.contentCompressionResistancePriority(Axis::Vertical),
        name + ".height >= " + formatNumber(height) + " (content compression resistance)", &resist);
    box.heightFromContent = {hug, resist};
}

bool Pass::solve() {
    collect(root_, nullptr);
    if (equations_.empty() && !mode_.fitting) return false;

    // Views under constraints, and their ancestors up to the root, get variables.
    std::unordered_map<const View*, bool> involved;
    involved[&root_] = true;
    auto involve = [&](const std::shared_ptr<View>& view) {
        for (const View* v = view.get(); v && !involved[v];) {
            involved[v] = true;
            const auto parent = parents_.find(v);
            v = parent == parents_.end() ? nullptr : parent->second;
        }
    };
    std::vector<const LayoutEquation*> usable;
    for (const auto& e : equations_) {
        // Every view must be in this tree (a constraint to a view that has left it waits).
        const bool inTree = std::all_of(e.terms.begin(), e.terms.end(), [&](const LayoutEquation::Term& t) {
            const auto view = t.item.view.lock();
            return view && parents_.count(view.get()) && t.attribute != LayoutAttribute::NotAnAttribute;
        });
        if (!inTree) continue;
        for (const auto& t : e.terms) involve(t.item.view.lock());
        usable.push_back(&e);
    }
    for (const auto& [view, parent] : tree_) {
        if (!involved[view]) continue;
        Box box{view, parent ? boxOf(parent) : -1, 0, 0, 0, 0, {}, -1};
        const std::string name = view->typeName();
        box.left = solver_.addVariable(name + ".left");
        box.top = solver_.addVariable(name + ".top");
        box.width = solver_.addVariable(name + ".width");
        box.height = solver_.addVariable(name + ".height");
        boxIndex_[view] = static_cast<int>(boxes_.size());
        boxes_.push_back(box);
    }

    // The root: at its own origin; its size given, or drawn towards the target when fitting.
    // A tree outside any window holds its size a little less than required, so a widget's
    // own required sizes win over a frame nobody set yet.
    Box& root = boxes_.front();
    const std::string rootName = root_.typeName();
    add(Expression{{{root.left, 1}}, 0}, Relation::Equal, Expression{}, LayoutPriority::required, rootName + ".left = 0");
    add(Expression{{{root.top, 1}}, 0}, Relation::Equal, Expression{}, LayoutPriority::required, rootName + ".top = 0");
    if (mode_.fitting) {
        add(Expression{{{root.width, 1}}, 0}, Relation::Equal, Expression{{}, mode_.target.width}, mode_.horizontalPriority,
            rootName + ".width = " + formatNumber(mode_.target.width) + " (fitting)");
        add(Expression{{{root.height, 1}}, 0}, Relation::Equal, Expression{{}, mode_.target.height}, mode_.verticalPriority,
            rootName + ".height = " + formatNumber(mode_.target.height) + " (fitting)");
        addIntrinsicSize(root);
    } else {
        const float strength = dynamic_cast<const Window*>(&root_) ? LayoutPriority::required : LayoutPriority::required - 1;
        const Rect frame = root_.frame();
        add(Expression{{{root.width, 1}}, 0}, Relation::Equal, Expression{{}, frame.width}, strength,
            rootName + ".width = " + formatNumber(frame.width) + " (frame)");
        add(Expression{{{root.height, 1}}, 0}, Relation::Equal, Expression{{}, frame.height}, strength,
            rootName + ".height = " + formatNumber(frame.height) + " (frame)");
    }

    for (std::size_t i = 1; i < boxes_.size(); ++i) {
        Box& box = boxes_[i];
        const View& view = *box.view;
        if (!view.translatesAutoresizingMaskIntoConstraints()) {
            // No view is less than nothing: left free, a size could be solved below zero and let
            // the views it lies between (a stack's chain, say) drift off their holder.
            const std::string name = view.typeName() + " (no negative size)";
            add(Expression{{{box.width, 1}}, 0}, Relation::GreaterThanOrEqual, Expression{}, LayoutPriority::required - 1, name);
            add(Expression{{{box.height, 1}}, 0}, Relation::GreaterThanOrEqual, Expression{}, LayoutPriority::required - 1, name);
            addIntrinsicSize(box);
            continue;
        }
        // Kept where its frame puts it in its superview.
        const Box& parent = boxes_[static_cast<std::size_t>(box.parent)];
        const Rect frame = view.frame();
        const Point offset = parent.view->bounds().origin();
        const std::string name = view.typeName() + " (frame)";
        add(Expression{{{box.left, 1}, {parent.left, -1}}, 0}, Relation::Equal, Expression{{}, frame.x - offset.x},
            LayoutPriority::required, name);
        add(Expression{{{box.top, 1}, {parent.top, -1}}, 0}, Relation::Equal, Expression{{}, frame.y - offset.y},
            LayoutPriority::required, name);
        add(Expression{{{box.width, 1}}, 0}, Relation::Equal, Expression{{}, frame.width}, LayoutPriority::required, name);
        add(Expression{{{box.height, 1}}, 0}, Relation::Equal, Expression{{}, frame.height}, LayoutPriority::required, name);
    }

    for (const LayoutEquation* e : usable) {
        Expression lhs;
        for (const auto& t : e->terms) {
            const View* view = t.item.view.lock().get();
            const bool content = std::any_of(e->terms.begin(), e->terms.end(), [&](const LayoutEquation::Term& other) {
                return isAncestor(view, other.item.view.lock().get());
            });
            const Expression part = attribute(t.item, t.attribute, content);
            for (const auto& term : part.terms) lhs.terms.push_back({term.variable, term.coefficient * t.coefficient});
            lhs.constant += part.constant * t.coefficient;
        }
        add(lhs, relationOf(e->relation), Expression{{}, e->constant}, std::clamp(e->priority, 1.0f, LayoutPriority::required), e->name);
    }
    solver_.updateVariables();

    // Texts that wrap: measured again at the width they got, a few rounds at most.
    for (int round = 0; round < 4 && remeasureWrappingTexts(); ++round) solver_.updateVariables();
    return true;
}

bool Pass::remeasureWrappingTexts() {
    bool changed = false;
    for (Box& box : boxes_) {
        if (box.measuredHeight < 0) continue;
        const double width = solver_.value(box.width);
        const double height = box.view->sizeThatFits({std::max(width, 0.0), 0}).height;
        if (std::fabs(height - box.measuredHeight) < 0.001) continue;
        for (auto id : box.heightFromContent) solver_.removeConstraint(id);
        box.measuredHeight = height;
        addContentHeight(box, height);
        changed = true;
    }
    return changed;
}

void Pass::writeFrames() {
    for (std::size_t i = 1; i < boxes_.size(); ++i) {
        const Box& box = boxes_[i];
        if (box.view->translatesAutoresizingMaskIntoConstraints()) continue;
        const Box& parent = boxes_[static_cast<std::size_t>(box.parent)];
        const Point offset = parent.view->bounds().origin();
        const Rect frame{snap(solver_.value(box.left) - solver_.value(parent.left) + offset.x),
                         snap(solver_.value(box.top) - solver_.value(parent.top) + offset.y),
                         snap(std::max(0.0, solver_.value(box.width))), snap(std::max(0.0, solver_.value(box.height)))};
        box.view->setFrameFromLayout(frame);
    }
}

Size Pass::rootSize() const {
    const Box& root = boxes_.front();
    return {snap(std::max(0.0, solver_.value(root.width))), snap(std::max(0.0, solver_.value(root.height)))};
}

}  // namespace

LayoutEngine::ConflictHandler LayoutEngine::setConflictHandler(ConflictHandler handler) {
    ConflictHandler previous = std::move(conflictHandler());
    conflictHandler() = std::move(handler);
    return previous;
}

void LayoutEngine::layout(View& root) {
    Pass pass(root, {});
    if (pass.solve()) pass.writeFrames();
}

Size LayoutEngine::fittingSize(View& view, Size target, float horizontalPriority, float verticalPriority) {
    Pass pass(view, {true, target, horizontalPriority, verticalPriority});
    pass.solve();
    return pass.rootSize();
}

}  // namespace qv::platform::ui
