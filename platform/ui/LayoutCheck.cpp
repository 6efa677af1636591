#include "platform/ui/LayoutCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

namespace {

// Less than half a point is rounding, not a fault.
constexpr double kTolerance = 0.5;

Rect intersect(const Rect& a, const Rect& b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    return {x, y, std::max(0.0, right - x), std::max(0.0, bottom - y)};
}

bool overlaps(const Rect& a, const Rect& b) {
    const Rect both = intersect(a, b);
    return both.width > kTolerance && both.height > kTolerance;
}

bool covers(const Rect& outer, const Rect& inner) {
    return outer.x <= inner.x + kTolerance && outer.y <= inner.y + kTolerance && outer.maxX() >= inner.maxX() - kTolerance &&
           outer.maxY() >= inner.maxY() - kTolerance;
}

std::string number(double v) {
    const double rounded = std::round(v * 10) / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%g", rounded == 0 ? 0.0 : rounded);
    return text;
}

std::string rectText(const Rect& r) {
    return "(" + number(r.x) + "," + number(r.y) + "," + number(r.width) + "," + number(r.height) + ")";
}

bool isOpaque(const View& view) {
    const auto& colour = view.backgroundColor();
    if (!colour || view.alpha() < 1) return false;
    return colour->light().alpha >= 1 && (!colour->isDynamic() || colour->resolved(true).alpha >= 1);
}

// What the check knows of one shown view.
struct Seen {
    std::shared_ptr<View> view;
    Rect frame;      // in the root's coordinates
    Rect shown;      // the frame within the clipping views that hold it
    Rect clip;       // what the clipping views holding it leave
    Rect fixedClip;  // the same, counting only views that do not scroll (a scroll view cuts its content by design)
    std::string fixedClipper;
    int group = 0;   // the presented screen (or window layer) it belongs to
    const View* scroller = nullptr;  // the innermost scroll view it moves with, if any
    std::size_t order = 0;  // paint order
    bool intendedOverlap = false;
};

struct Text {
    const Seen* seen;
    Rect rect;  // where its text is drawn
};

std::string describeView(const View& view) {
    std::string name = view.typeName();
    if (!view.accessibilityIdentifier().empty()) {
        name += "#" + view.accessibilityIdentifier();
    } else {
        const auto texts = view.searchableTexts();
        if (!texts.empty() && !texts.front().empty()) {
            std::string text = texts.front();
            if (text.size() > 40) text = text.substr(0, 37) + "...";
            name += " \"" + text + "\"";
        }
    }
    return name;
}

std::string describeSeen(const Seen& seen) {
    std::string text = describeView(*seen.view) + " " + rectText(seen.frame);
    for (auto v = seen.view; v; v = v->superview()) {
        if (auto controller = v->owningViewController()) {
            text += " in " + controller->typeName();
            break;
        }
    }
    return text;
}

class Collector {
public:
    explicit Collector(View& root) : root_(root), isWindow_(dynamic_cast<Window*>(&root) != nullptr) {}

    void run() {
        const Rect everything{-1e9, -1e9, 2e9, 2e9};
        visit(root_.shared_from_this(), everything, everything, {}, 0, false, nullptr);
    }

    std::vector<Seen> seen;

private:
    void visit(const std::shared_ptr<View>& view, Rect clip, Rect fixedClip, std::string fixedClipper, int group, bool intended,
               const View* scroller) {
        if (view->isHidden() || view->alpha() <= 0.01) return;
        const Rect frame = view->convertRectTo(view->bounds(), nullptr);
        Seen entry{view, frame, intersect(frame, clip), clip, fixedClip, fixedClipper, group, scroller, seen.size(),
                   intended || view->hasIntendedOverlap()};
        const bool sized = frame.width > 0 && frame.height > 0;
        // A view with no size counts where it lies within what its holders show; one with a size,
        // where some of it is shown. What it holds may still show outside it.
        const bool within = frame.x >= clip.x - kTolerance && frame.y >= clip.y - kTolerance &&
                            frame.x <= clip.maxX() + kTolerance && frame.y <= clip.maxY() + kTolerance;
        if (sized ? entry.shown.width > 0 && entry.shown.height > 0 : within) seen.push_back(entry);
        if (view->clipsToBounds()) {
            clip = intersect(clip, frame);
            if (!dynamic_cast<const ScrollView*>(view.get())) {
                fixedClip = intersect(fixedClip, frame);
                fixedClipper = describeView(*view);
            }
        }
        const bool windowLevel = isWindow_ && view.get() == &root_;
        int childGroup = group;
        const View* childScroller = dynamic_cast<const ScrollView*>(view.get()) ? view.get() : scroller;
        for (const auto& child : view->visibleSubviews()) {
            if (windowLevel) ++childGroup;
            visit(child, clip, fixedClip, fixedClipper, childGroup, entry.intendedOverlap, childScroller);
        }
    }

    View& root_;
    bool isWindow_;
};

bool related(const View& a, const View& b) { return &a == &b || a.isDescendantOf(b) || b.isDescendantOf(a); }

// Whether two views can be judged for lying on each other: shown by the same screen, moving with
// the same scroll view (content scrolls under a bar or a composer by design), neither holding the
// other, and neither meant to overlap.
bool comparable(const Seen& a, const Seen& b) {
    return a.group == b.group && a.scroller == b.scroller && !a.intendedOverlap && !b.intendedOverlap && !related(*a.view, *b.view);
}

bool isControl(const View& view) {
    return dynamic_cast<const Control*>(&view) != nullptr && dynamic_cast<const RefreshControl*>(&view) == nullptr;
}

// Where a label's text is drawn: its lines' size within the frame, placed by its alignment and
// centred down the frame, as the renderer draws it.
Rect labelTextRect(const Label& label, const Rect& frame) {
    const Size fit = label.numberOfLines() == 1 ? label.intrinsicContentSize() : label.sizeThatFits({frame.width, 0});
    const double width = std::min(std::max(0.0, fit.width), frame.width);
    const double height = std::min(std::max(0.0, fit.height), frame.height);
    double x = frame.x;
    if (label.textAlignment() == TextAlignment::Center) x += (frame.width - width) / 2;
    if (label.textAlignment() == TextAlignment::Right) x += frame.width - width;
    return {x, frame.y + (frame.height - height) / 2, width, height};
}

// The height of one line of a label's text: that of the tallest font its text is drawn in (an
// attributed text's runs may set their own).
double lineHeightOf(const Label& label) {
    double height = 0;
    bool unstyledRun = !label.attributedText() || label.attributedText()->runs().empty();
    if (label.attributedText()) {
        for (const auto& run : label.attributedText()->runs()) {
            if (run.range.length == 0) continue;
            if (run.attributes.font) {
                height = std::max(height, run.attributes.font->lineHeight());
            } else {
                unstyledRun = true;
            }
        }
    }
    if (unstyledRun) height = std::max(height, label.font().lineHeight());
    return height;
}

// Where a text view's text is drawn: its laid-out lines within the text container, which is inset
// from the view's edges, as far as the content is scrolled.
Rect textViewTextRect(const TextView& textView, const Rect& frame) {
    const Size used = textView.layoutManager().usedSize();
    const EdgeInsets inset = textView.textContainerInset();
    const Point offset = textView.contentOffset();
    return {frame.x + inset.left + textView.lineFragmentPadding() - offset.x, frame.y + inset.top - offset.y, used.width, used.height};
}

bool cutsWithoutEllipsis(LineBreakMode mode) {
    return mode == LineBreakMode::Clip || mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharWrap;
}

}  // namespace

std::vector<std::string> LayoutCheck::faultsIn(View& root) {
    root.layoutIfNeeded();
    Collector collector(root);
    collector.run();
    std::vector<Seen>& seen = collector.seen;
    const bool inWindow = dynamic_cast<Window*>(&root) != nullptr;
    const Rect window = root.convertRectTo(root.bounds(), nullptr);

    std::vector<std::string> faults;
    std::vector<const Seen*> controls;
    std::vector<Text> texts;
    std::vector<const Seen*> opaque;
    for (const Seen& s : seen) {
        if (isOpaque(*s.view)) opaque.push_back(&s);
    }
    // Covered all over by an opaque view drawn later that is neither inside it nor holding it.
    const auto hidden = [&](const Seen& s, const Rect& rect) {
        return std::any_of(opaque.begin(), opaque.end(), [&](const Seen* o) {
            return o->order > s.order && o->group == s.group && !related(*o->view, *s.view) && covers(o->shown, rect);
        });
    };

    for (const Seen& s : seen) {
        View& view = *s.view;
        if (isControl(view)) {
            if (s.frame.width <= 0 || s.frame.height <= 0) {
                faults.push_back(describeSeen(s) + " is shown with zero size");
                continue;
            }
            if (hidden(s, s.shown)) continue;
            if (inWindow && !covers(window, s.shown)) faults.push_back(describeSeen(s) + " reaches outside the window");
            controls.push_back(&s);
            continue;
        }
        if (auto label = std::dynamic_pointer_cast<Label>(s.view)) {
            const auto text = label->text();
            if (!text || text->empty()) continue;
            const double lineHeight = lineHeightOf(*label);
            if (s.frame.width <= 0 || s.frame.height + kTolerance < lineHeight) {
                faults.push_back(describeSeen(s) + ": no line of its text fits (" + number(lineHeight) + " points high)");
                continue;
            }
            const Rect textRect = labelTextRect(*label, s.frame);
            const Rect drawn = intersect(textRect, s.clip);
            if (drawn.width <= 0 || drawn.height <= 0 || hidden(s, drawn)) continue;
            if (cutsWithoutEllipsis(label->lineBreakMode())) {
                const Size needed = label->numberOfLines() == 1 ? label->intrinsicContentSize()
                                                                : label->sizeThatFits({s.frame.width, 0});
                if (needed.width > s.frame.width + kTolerance || needed.height > s.frame.height + kTolerance) {
                    faults.push_back(describeSeen(s) + ": its text is cut at its edge without an ellipsis (it needs " +
                                     number(needed.width) + "x" + number(needed.height) + ")");
                }
            }
            if (!covers(s.fixedClip, textRect) && !s.fixedClipper.empty()) {
                faults.push_back(describeSeen(s) + ": its text is cut at the edge of " + s.fixedClipper);
            }
            texts.push_back({&s, drawn});
            continue;
        }
        if (auto textView = std::dynamic_pointer_cast<TextView>(s.view)) {
            if (textView->text().empty() || hidden(s, s.shown)) continue;
            const Rect drawn = intersect(textViewTextRect(*textView, s.frame), s.shown);
            if (drawn.width <= 0 || drawn.height <= 0) continue;
            texts.push_back({&s, drawn});
        }
    }

    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const Seen& a = *controls[i];
            const Seen& b = *controls[j];
            if (!comparable(a, b)) continue;
            if (overlaps(a.shown, b.shown)) faults.push_back("controls overlap: " + describeSeen(a) + " and " + describeSeen(b));
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Seen& a = *texts[i].seen;
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const Seen& b = *texts[j].seen;
            if (!comparable(a, b)) continue;
            if (overlaps(texts[i].rect, texts[j].rect)) {
                faults.push_back("texts overlap: " + describeSeen(a) + " and " + describeSeen(b));
            }
        }
        for (const Seen* control : controls) {
            if (!comparable(a, *control)) continue;
            if (overlaps(texts[i].rect, control->shown)) {
                faults.push_back("text lies on a control: " + describeSeen(a) + " and " + describeSeen(*control));
            }
        }
    }
    return faults;
}

namespace {

LayoutCheck::Handler& handlerSlot() {
    static LayoutCheck::Handler handler;
    return handler;
}

}  // namespace

void LayoutCheck::run(View& root) {
    for (const std::string& fault : faultsIn(root)) {
        if (handlerSlot()) {
            handlerSlot()(fault);
        } else {
            std::fprintf(stderr, "layout check: %s\n", fault.c_str());
        }
    }
}

LayoutCheck::Handler LayoutCheck::setHandler(Handler handler) {
    Handler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

}  // namespace qv::platform::ui
