/*
 * Plays the part of a user's finger and keyboard on the application's key window. A query is
 * matched against identifiers first and then against texts, the view found is tested for whether a
 * finger could really reach it, and the touch goes to whatever the window's hit test returns. Some
 * gestures are sent as touches, while others, such as row swipes, scrolling and sliding, call the
 * view's own user-action methods after that test. Time moves only through passTime_, and a failed
 * step leaves its reason in lastError_.
 */
#include "platform/ui/Driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/Application.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

namespace {

// The middle in the view's own coordinates. The origin of the bounds is added because it need not
// be zero, as in a scrolled view.
Point centre(const View& view) {
    const Rect b = view.bounds();
    return {b.x + b.width / 2, b.y + b.height / 2};
}

// How an error names a view: its kind with its identifier, else its first text.
std::string named(const View& view) {
    std::string name = view.typeName();
    if (!view.accessibilityIdentifier().empty()) return name + "#" + view.accessibilityIdentifier();
    const auto texts = view.searchableTexts();
    if (!texts.empty() && !texts.front().empty()) name += " \"" + texts.front() + "\"";
    return name;
}

// Rounds to a tenth and drops trailing zeros to keep errors short: 12.34 becomes 12.3, and 40 is
// printed as 40.000000, cut to "40." and then to "40".
std::string pointText(Point p) {
    const auto number = [](double v) {
        std::string text = std::to_string(std::lround(v * 10) / 10.0);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    };
    return "(" + number(p.x) + "," + number(p.y) + ")";
}

// Rectangles that do not meet give a size of zero, never a negative one: spans 0 to 10 and 20 to
// 30 give x = 20, right = 10 and width 0. Callers test for an empty overlap by that.
Rect intersection(const Rect& a, const Rect& b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    return {x, y, std::max(0.0, right - x), std::max(0.0, bottom - y)};
}

// The search starts at the view itself, so a view that is already of the wanted kind is its own
// answer. A null view gives null.
template <typename T>
std::shared_ptr<T> ancestorOfKind(std::shared_ptr<View> view) {
    for (; view; view = view->superview()) {
        if (auto found = std::dynamic_pointer_cast<T>(view)) return found;
    }
    return nullptr;
}

}  // namespace

Driver::Driver(Application& application, PassTime passTime) : application_(application), passTime_(std::move(passTime)) {}

// Records the reason and returns false, so a bool method can return the call directly. Methods
// that return a pointer or an optional use the comma operator to record the error and then yield
// their own empty value.
bool Driver::fail(std::string error) {
    lastError_ = std::move(error);
    if (std::getenv("QV_DRIVER_TRACE")) std::fprintf(stderr, "driver: %s\n", lastError_.c_str());
    return false;
}

std::shared_ptr<View> Driver::root() {
    auto window = application_.keyWindow();
    // Layout is brought up to date before any search, so that the visible views and their frames
    // are the current ones.
    if (window) window->layoutIfNeeded();
    return window;
}

// Walks the visible tree depth first, a parent before its children, and appends the matches to
// `out`. A text must equal the query in full, and a view is added once per walk however many of
// its texts match. With `firstOnly` the walk ends at the first match.
void Driver::collect(const std::shared_ptr<View>& view, const std::string& query, bool byIdentifier,
                     std::vector<std::shared_ptr<View>>& out, bool firstOnly) {
    if (firstOnly && !out.empty()) return;
    bool match = false;
    if (byIdentifier) {
        match = view->accessibilityIdentifier() == query;
    } else {
        for (const std::string& text : view->searchableTexts()) match = match || text == query;
    }
    if (match) out.push_back(view);
    // Under a window the frontmost screens come first: a presented screen covers the one below.
    auto children = view->visibleSubviews();
    // Only the window's direct children are reversed; deeper levels keep the order that
    // visibleSubviews gives.
    if (dynamic_cast<const Window*>(view.get())) std::reverse(children.begin(), children.end());
    for (const auto& child : children) collect(child, query, byIdentifier, out, firstOnly);
}

std::shared_ptr<View> Driver::find(const std::string& query) {
    auto top = root();
    if (!top) return nullptr;
    std::vector<std::shared_ptr<View>> found;
    collect(top, query, true, found, true);
    // The second walk runs only if no identifier matched anywhere, so an identifier deep in the
    // tree wins over a text near its top.
    if (found.empty()) collect(top, query, false, found, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<std::shared_ptr<View>> Driver::findAll(const std::string& query) {
    std::vector<std::shared_ptr<View>> found;
    auto top = root();
    if (!top) return found;
    // Unlike find, this gathers both kinds of match, those by identifier ahead of those by text.
    collect(top, query, true, found, false);
    collect(top, query, false, found, false);
    return found;
}

namespace {

// One string for the whole process, shared by every driver and created on first use. An empty
// string means that no fault is declared.
std::string& knownFaultName() {
    static std::string fault;
    return fault;
}

}  // namespace

const std::string& Driver::knownFault() { return knownFaultName(); }

void Driver::setKnownFault(std::string fault) { knownFaultName() = std::move(fault); }

// Decides where a finger lands, normally just as reach says. While a known fault is named, a view
// that reach refuses is still accepted if it is in a window, visible and not a disabled control.
// The touch then goes straight to the view, at the asked point or its middle, and the refusal is
// printed to stderr.
std::optional<Driver::Landing> Driver::landing(const std::shared_ptr<View>& view, std::optional<Point> at) {
    auto land = reach(view, at);
    if (land || knownFault().empty() || !view || !view->window() || !view->isVisibleInHierarchy()) return land;
    if (auto control = std::dynamic_pointer_cast<Control>(view); control && !control->isEnabled()) return land;
    std::fprintf(stderr, "driver (known fault: %s): %s\n", knownFault().c_str(), lastError_.c_str());
    const Rect own = view->bounds();
    return Landing{view, at.value_or(Point{own.midX(), own.midY()})};
}

// Works out which view a finger would touch and where, or records why it cannot. The checks run
// from the plainest cause to the subtlest, so the error names the first real obstacle: not in a
// window, hidden, empty, disabled, off the window, cut off by a holder, under the keyboard, and
// last covered by another view.
std::optional<Driver::Landing> Driver::reach(const std::shared_ptr<View>& view, std::optional<Point> at) {
    if (!view) return fail("no view"), std::nullopt;
    const std::string name = named(*view);
    auto window = view->window();
    if (!window) return fail(name + " is not on screen"), std::nullopt;
    window->layoutIfNeeded();
    if (!view->isVisibleInHierarchy()) return fail(name + " is hidden"), std::nullopt;
    const Rect own = view->bounds();
    if (own.width <= 0 || own.height <= 0) {
        return fail(name + " has zero size " + pointText({own.width, own.height})), std::nullopt;
    }
    // A control the finger would press, the view itself or the nearest one that takes touches.
    std::shared_ptr<View> pressed = view;
    while (pressed && !pressed->isUserInteractionEnabled()) pressed = pressed->superview();
    // The label inside a disabled button takes no touches, so the climb above stops at the button
    // and the error says "disabled", which is clearer than a failed hit test.
    if (auto control = std::dynamic_pointer_cast<Control>(pressed); control && !control->isEnabled()) {
        return fail(name + " is disabled"), std::nullopt;
    }
    // The part of the view a finger can reach: inside the window and every view that holds it.
    Rect reach = view->convertRectTo(own, nullptr);
    // This overlap serves only the check and its message; `reach` itself is narrowed by the
    // holders in the loop below.
    if (const Rect onWindow = intersection(reach, window->bounds()); onWindow.width <= 0 || onWindow.height <= 0) {
        return fail(name + " lies off the window at " + pointText(reach.origin())), std::nullopt;
    }
    // The view itself may ignore touches, but a holder that does shuts out everything inside it.
    // Each holder also trims the reachable part: a row from y = 680 to 724 in a list that ends at
    // 700 keeps 20 points, and its middle moves to 690.
    for (auto holder = view->superview(); holder; holder = holder->superview()) {
        if (!holder->isUserInteractionEnabled()) {
            return fail(name + " is inside " + named(*holder) + ", which takes no touches"), std::nullopt;
        }
        reach = intersection(reach, holder->convertRectTo(holder->bounds(), nullptr));
        if (reach.width <= 0 || reach.height <= 0) {
            return fail(name + " lies outside " + named(*holder) + ", which holds it"), std::nullopt;
        }
    }
    // The keyboard covers the bottom of the window; its accessory view rides on top of the keys.
    auto& keyboard = application_.keyboard();
    auto accessory = keyboard.accessoryView();
    const bool onAccessory = accessory && (view == accessory || view->isDescendantOf(*accessory));
    const bool keyboardCovers = keyboard.isShown() && !onAccessory;
    // Kept from before the keyboard trims `reach`, so that a point under the keys can be told from
    // a point below the view.
    const Rect uncovered = reach;
    // With no keyboard in the way this equals the bottom of the reachable part, so the checks and
    // the trim below change nothing. With keys starting at 500, a view from 480 to 560 keeps 20
    // points and is touched at 490.
    const double keyboardTop = keyboardCovers ? keyboard.frame().y : reach.maxY();
    if (reach.y >= keyboardTop) return fail(name + " is covered by the keyboard"), std::nullopt;
    reach.height = std::min(reach.maxY(), keyboardTop) - reach.y;
    // A point the caller gives is used as it stands, not moved into the reachable part. Without
    // one, the middle of what is still reachable is taken, which may differ from the middle of the
    // view.
    const Point point = at ? view->convertPointTo(*at, nullptr) : Point{reach.midX(), reach.midY()};
    // A point asked for below the view is no part of it, whether or not the keyboard is up.
    if (point.y >= uncovered.maxY()) {
        return fail("the point " + pointText(point) + " lies below " + name + ", which reaches down to " + pointText({point.x, uncovered.maxY()})),
               std::nullopt;
    }
    if (point.y >= keyboardTop) return fail(name + " is covered by the keyboard at " + pointText(point)), std::nullopt;
    auto hit = window->hitTest(point);
    if (!hit) return fail("nothing takes touches at " + pointText(point) + " where " + name + " is"), std::nullopt;
    // The finger lands on the view or on something inside it; a view that takes no touches itself
    // (a label, a picture) passes them to what holds it.
    const bool lands = hit == view || hit->isDescendantOf(*view) ||
                       (!view->isUserInteractionEnabled() && view->isDescendantOf(*hit));
    if (!lands) return fail(name + " is covered by " + named(*hit) + " at " + pointText(point)), std::nullopt;
    // The point is converted to the coordinates of the view that was hit, which may be a child or
    // a holder of the one asked for. Callers must use it with `land->view`, not with their own
    // view.
    return Landing{hit, hit->convertPointFrom(point, nullptr)};
}

bool Driver::canTouch(const std::shared_ptr<View>& view) { return landing(view).has_value(); }

// Among several matches the first that a finger can reach wins, so a covered copy does not hide a
// usable one. Texts are tried only when no identifier matches, even if no view with that
// identifier can be reached.
std::shared_ptr<View> Driver::findTouchable(const std::string& query) {
    auto top = root();
    if (!top) return fail("no window"), nullptr;
    std::vector<std::shared_ptr<View>> found;
    collect(top, query, true, found, false);
    if (found.empty()) collect(top, query, false, found, false);
    if (found.empty()) return fail("no visible view matches \"" + query + "\""), nullptr;
    std::string firstError;
    for (const auto& view : found) {
        if (landing(view)) return view;
        if (firstError.empty()) firstError = lastError_;
    }
    // Later candidates have overwritten the error, so the first one's is put back. That view is
    // still returned although it cannot be touched: a non-null result is no proof of reach, and
    // callers go on to call landing, which refuses it.
    lastError_ = firstError;
    return found.front();
}

// Sends one finger's whole life to a single view: down, an optional hold, the moves 25 ms apart,
// then up. All points are in that view's coordinates, and the view stays the touch's target even
// when the finger leaves it. There is one finger, so a new touch is refused while an earlier one
// is held.
bool Driver::touchSequence(const std::shared_ptr<View>& view, Point start, const std::vector<Point>& moves, double holdSeconds,
                           bool lift) {
    auto window = view->window();
    if (!window) return fail("the view is not on screen");
    if (heldView_) return fail("a finger is still down");
    window->sendTouch(Touch{view, start, Touch::Phase::Began});
    if (holdSeconds > 0) passTime_(platform::seconds(holdSeconds));
    Point last = start;
    for (const Point& p : moves) {
        passTime_(platform::seconds(0.025));
        window->sendTouch(Touch{view, p, Touch::Phase::Moved});
        last = p;
    }
    // The finger stays down, and the view and last point are remembered for moveFinger and
    // liftFinger.
    if (!lift) {
        heldView_ = view;
        heldAt_ = last;
        // A step of zero length lets work that is already due run without moving the clock.
        passTime_(platform::Clock::Duration::zero());
        return true;
    }
    window->sendTouch(Touch{view, last, Touch::Phase::Ended});
    passTime_(platform::Clock::Duration::zero());
    return true;
}

bool Driver::drag(const std::shared_ptr<View>& view, const std::vector<Point>& path, bool lift) {
    if (path.empty()) return fail("a drag needs a path");
    auto land = landing(view, path.front());
    if (!land) return false;
    std::vector<Point> moves;
    // The path is in the coordinates of `view`, but the touches go to the view that was hit. If
    // that is a child at (10,20), the path point (50,60) becomes (40,40). Only the first point is
    // tested for reach; the others may lie anywhere.
    for (std::size_t i = 1; i < path.size(); ++i) moves.push_back(view->convertPointTo(path[i], land->view.get()));
    return touchSequence(land->view, land->point, moves, 0, lift);
}

// The points are in the coordinates of the view that took the touch, which may be a child or
// holder of the one passed to drag. If a move takes that view off the window, later points still
// go to the window fetched here.
bool Driver::moveFinger(const std::vector<Point>& points) {
    if (!heldView_) return fail("no finger is down");
    auto window = heldView_->window();
    if (!window) return fail("the view left the screen");
    for (const Point& p : points) {
        passTime_(platform::seconds(0.025));
        window->sendTouch(Touch{heldView_, p, Touch::Phase::Moved});
        heldAt_ = p;
    }
    passTime_(platform::Clock::Duration::zero());
    return true;
}

bool Driver::liftFinger() {
    if (!heldView_) return fail("no finger is down");
    // The held view is given up before anything is sent, so the driver can start a new touch even
    // when this one ends in failure.
    auto view = std::move(heldView_);
    heldView_.reset();
    auto window = view->window();
    if (window) window->sendTouch(Touch{view, heldAt_, Touch::Phase::Ended});
    passTime_(platform::Clock::Duration::zero());
    return window ? true : fail("the view left the screen");
}

bool Driver::tap(const std::string& query) {
    auto view = findTouchable(query);
    if (!view) return false;
    // A segment's title: the finger goes down in the middle of that segment (segments share the
    // control's width equally).
    if (auto segments = std::dynamic_pointer_cast<SegmentedControl>(view); segments && segments->accessibilityIdentifier() != query) {
        const Rect b = segments->bounds();
        const double width = b.width / static_cast<double>(std::max<std::size_t>(1, segments->numberOfSegments()));
        for (std::size_t i = 0; i < segments->numberOfSegments(); ++i) {
            // In a 300-point control with three segments the second title gives 100 * 1.5 = 150,
            // the middle of its segment. The first segment with that title is taken.
            if (segments->titleForSegment(i) == query) return tap(segments, Point{b.x + width * (static_cast<double>(i) + 0.5), b.midY()});
        }
    }
    return tap(view);
}

bool Driver::tap(const std::shared_ptr<View>& view, std::optional<Point> at) {
    auto land = landing(view, at);
    if (!land) return false;
    return touchSequence(land->view, land->point, {}, 0);
}

bool Driver::tapAccessoryButton(const std::string& query) {
    // Plain find is enough, because the query only leads to the row; the tap below tests whether
    // the button's own point can be reached.
    auto view = find(query);
    if (!view) return fail("no visible view matches \"" + query + "\"");
    for (auto v = view; v; v = v->superview()) {
        auto cell = std::dynamic_pointer_cast<TableViewCell>(v);
        if (!cell) continue;
        const auto button = cell->accessoryButtonRect();
        if (!button) return fail("the row of \"" + query + "\" has no accessory button");
        // The button is a rectangle in the cell's coordinates rather than a view, so the cell is
        // tapped at that point.
        return tap(cell, Point{button->midX(), button->midY()});
    }
    return fail("\"" + query + "\" is not in a table row");
}

bool Driver::tapEditingControl(const std::string& query) {
    auto view = find(query);
    if (!view) return fail("no visible view matches \"" + query + "\"");
    auto cell = ancestorOfKind<TableViewCell>(view);
    if (!cell) return fail("\"" + query + "\" is not in a table row");
    // The control appears only while the row offers one, so its absence is reported as an error
    // rather than ignored.
    auto control = cell->editingControl();
    if (!control) return fail("the row of \"" + query + "\" shows no editing control");
    return tap(control);
}

bool Driver::longPress(const std::string& query, double seconds) {
    auto view = findTouchable(query);
    if (!view) return false;
    return longPress(view, seconds);
}

bool Driver::longPress(const std::shared_ptr<View>& view, double seconds, std::optional<Point> at) {
    // The finger lands on what lies under it (a row's content view and the long-press recogniser
    // the row keeps there).
    auto land = landing(view, at);
    if (!land) return false;
    // The hold falls between finger down and finger up with no moves, giving a recogniser that
    // waits on the clock its time.
    return touchSequence(land->view, land->point, {}, seconds);
}

// Tries three targets in turn: the swipe actions of a table row, a paging scroll view around the
// view, and last plain touches. The reach test comes first for all of them, since the first two
// send no touches that could fail.
bool Driver::swipe(const std::string& query, Direction direction) {
    auto view = findTouchable(query);
    if (!view) return false;
    auto land = landing(view);
    if (!land) return false;
    if (auto cell = ancestorOfKind<TableViewCell>(view)) {
        auto table = cell->tableView();
        // Only sideways swipes belong to the row; up and down fall through to the cases below. A
        // row without actions ends the swipe in an error instead of passing it to an outer pager.
        if (table && cell->indexPath() && (direction == Direction::Left || direction == Direction::Right)) {
            const auto edge = direction == Direction::Left ? TableView::SwipeEdge::Trailing : TableView::SwipeEdge::Leading;
            if (!table->userSwipeRow(*cell->indexPath(), edge)) return fail("the row offers no swipe actions");
            return true;
        }
    }
    // In a paging scroll view (a pager's pages) the finger drags the content a page along.
    for (auto v = view; v; v = v->superview()) {
        auto paging = std::dynamic_pointer_cast<ScrollView>(v);
        if (!paging || !paging->isPagingEnabled() || !paging->isScrollEnabled()) continue;
        const Size page = paging->bounds().size();
        // The content moves against the finger: a swipe to the left asks for a positive drag of
        // one page width, which brings in the page on the right.
        const double dx = direction == Direction::Left ? page.width : direction == Direction::Right ? -page.width : 0;
        const double dy = direction == Direction::Up ? page.height : direction == Direction::Down ? -page.height : 0;
        paging->dragBy(dx, dy);
        passTime_(platform::Clock::Duration::zero());
        return true;
    }
    const Point start = land->point;
    const double dx = direction == Direction::Left ? -25 : direction == Direction::Right ? 25 : 0;
    const double dy = direction == Direction::Up ? -25 : direction == Direction::Down ? 25 : 0;
    std::vector<Point> moves;
    // Four moves of 25 points make 100 in all: a swipe left from x = 200 passes 175, 150 and 125
    // and ends at 100, a tenth of a second after it began.
    for (int i = 1; i <= 4; ++i) moves.push_back({start.x + dx * i, start.y + dy * i});
    return touchSequence(land->view, start, moves, 0);
}

std::shared_ptr<ScrollView> Driver::scrollViewAt(const std::string& query) {
    auto view = findTouchable(query);
    if (!view) return nullptr;
    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
    if (!scroll) scroll = ancestorOfKind<ScrollView>(view);
    if (!scroll) return fail("\"" + query + "\" is not in a scroll view"), nullptr;
    // The finger goes down on the content (the view named, or the scroll view's own middle).
    auto land = landing(view);
    if (!land) return nullptr;
    // A label or picture hands its touch to a holder, and that holder may lie outside the scroll
    // view. A finger landing there would not scroll it.
    if (land->view != scroll && !land->view->isDescendantOf(*scroll)) {
        return fail("\"" + query + "\" is covered by " + named(*land->view)), nullptr;
    }
    return scroll;
}

bool Driver::pullToRefresh(const std::string& query) {
    auto scroll = scrollViewAt(query);
    if (!scroll) return false;
    if (!scroll->isScrollEnabled()) return fail("the scroll view does not scroll");
    const Point offset = scroll->contentOffset();
    scroll->beginDragging();
    // Resting at the top, the offset is minus the top inset. The pull goes past that by the
    // trigger distance and 20 points more, so it clears the threshold instead of just meeting it.
    // The offset has to change between beginning and ending the drag to count as the user's pull.
    scroll->setContentOffset({offset.x, -scroll->adjustedContentInset().top - RefreshControl::kTriggerDistance - 20});
    scroll->endDragging(false);
    passTime_(platform::Clock::Duration::zero());
    return true;
}

bool Driver::pinch(const std::string& query, double factor) {
    auto scroll = scrollViewAt(query);
    if (!scroll) return false;
    const Rect b = scroll->bounds();
    if (!scroll->pinch(factor, {b.midX(), b.midY()})) return fail("the scroll view does not zoom");
    passTime_(platform::Clock::Duration::zero());
    return true;
}

// Direction here is where the view travels, so Down raises the offset and shows later content. In
// swipe the direction is the finger's, which is the opposite.
bool Driver::scroll(const std::string& query, Direction direction, double distance) {
    auto scroll = scrollViewAt(query);
    if (!scroll) return false;
    if (!scroll->isScrollEnabled()) return fail("the scroll view does not scroll");
    const Point offset = scroll->contentOffset();
    const Size size = scroll->bounds().size();
    const Size content = scroll->contentSize();
    const EdgeInsets inset = scroll->adjustedContentInset();
    // Content shorter than the view makes the upper limit fall below the lower one: 300 points in
    // a 600-point view gives -300 against 0. Raising it to the lower limit keeps std::clamp valid
    // and the content at its top.
    const auto within = [](double value, double low, double high) { return std::clamp(value, low, std::max(low, high)); };
    const double dx = direction == Direction::Right ? distance : direction == Direction::Left ? -distance : 0;
    const double dy = direction == Direction::Down ? distance : direction == Direction::Up ? -distance : 0;
    // Stops at the ends of the content as a scroll without bounce would: from 700 by 400 in
    // content of 1500 shown 600 at a time, the limit is 900, so only 200 is dragged.
    const Point to{within(offset.x + dx, -inset.left, content.width + inset.right - size.width),
                   within(offset.y + dy, -inset.top, content.height + inset.bottom - size.height)};
    scroll->dragBy(to.x - offset.x, to.y - offset.y);
    scroll->layoutIfNeeded();
    passTime_(platform::Clock::Duration::zero());
    return true;
}

// Focuses the field as a tap would and then inserts the text one character at a time, so the field
// handles each as it would a key press. A view that already has the focus skips the reach test.
bool Driver::typeText(const std::string& query, const std::string& text) {
    auto view = find(query);
    if (!view) return fail("no visible view matches \"" + query + "\"");
    // The finger taps the field first, unless it has the focus already (and the keys are up).
    if (!view->isFirstResponder()) {
        view = findTouchable(query);
        if (!view || !landing(view)) return false;
    }
    if (auto field = std::dynamic_pointer_cast<TextField>(view)) {
        if (!field->isEnabled()) return fail("the text field is disabled");
        // If the field does not take the focus, editing is started directly so that the text still
        // goes in.
        if (!field->becomeFirstResponder()) field->beginEditing();
        const auto offsets = characterOffsets(text);
        // Each neighbouring pair of offsets bounds one character: 0, 1, 3 gives a range at 0 of
        // length 1 and one at 1 of length 2. Writing the test as i + 1 keeps an empty list from
        // wrapping round below zero.
        for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
            field->insertText(substringInUtf16Range(text, {offsets[i], offsets[i + 1] - offsets[i]}));
        }
    } else if (auto textView = std::dynamic_pointer_cast<TextView>(view)) {
        if (!textView->isEditable()) return fail("the text view is not editable");
        textView->becomeFirstResponder();
        const auto offsets = characterOffsets(text);
        for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
            textView->insertText(substringInUtf16Range(text, {offsets[i], offsets[i + 1] - offsets[i]}));
        }
    } else {
        return fail("\"" + query + "\" is not a text field or text view");
    }
    passTime_(platform::Clock::Duration::zero());
    return true;
}

bool Driver::deleteBackward(const std::string& query, int count) {
    // The keyboard's delete key types into the view that has the focus.
    auto view = find(query);
    if (!view) return fail("no visible view matches \"" + query + "\"");
    if (!view->isFirstResponder()) return fail(named(*view) + " does not have the keyboard's focus");
    // A count of zero or less deletes nothing and still succeeds.
    for (int i = 0; i < count; ++i) {
        if (auto field = std::dynamic_pointer_cast<TextField>(view)) {
            field->deleteBackward();
        } else if (auto textView = std::dynamic_pointer_cast<TextView>(view)) {
            textView->deleteBackward();
        } else {
            return fail("\"" + query + "\" is not a text field or text view");
        }
    }
    passTime_(platform::Clock::Duration::zero());
    return true;
}

// Presses a key the keyboard shows now, on behalf of whichever view owns the keyboard. Unlike
// typeText it fails when the layout has no such key, so it also tests which keys are offered.
bool Driver::tapKey(const std::string& key) {
    auto& keyboard = application_.keyboard();
    auto owner = keyboard.owner();
    if (!keyboard.isShown() || !owner) return fail("the keyboard is not shown");
    const std::vector<Keyboard::Key> keys = keyboard.keys();
    // The text a key types is tried before its title. Keys that type nothing are skipped here and
    // can be found only by title, on the next line.
    auto found = std::find_if(keys.begin(), keys.end(), [&](const Keyboard::Key& k) { return !k.text.empty() && k.text == key; });
    if (found == keys.end()) found = std::find_if(keys.begin(), keys.end(), [&](const Keyboard::Key& k) { return k.title == key; });
    if (found == keys.end()) return fail("the keyboard shows no key \"" + key + "\"");
    auto field = std::dynamic_pointer_cast<TextField>(owner);
    auto textView = std::dynamic_pointer_cast<TextView>(owner);
    switch (found->kind) {
        case Keyboard::Key::Kind::Character:
        case Keyboard::Key::Kind::Space:
            if (field) field->insertText(found->text);
            if (textView) textView->insertText(found->text);
            break;
        case Keyboard::Key::Kind::Delete:
            if (field) field->deleteBackward();
            if (textView) textView->deleteBackward();
            break;
        case Keyboard::Key::Kind::Return:
            if (field) field->pressReturn();
            if (textView) textView->insertText("\n");
            break;
        // These keys are accepted but have no effect on the text here.
        case Keyboard::Key::Kind::Shift:
        case Keyboard::Key::Kind::Mode: break;
    }
    passTime_(platform::Clock::Duration::zero());
    return true;
}

bool Driver::typeOnKeys(const std::string& text) {
    const auto offsets = characterOffsets(text);
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        const std::string character(substringInUtf16Range(text, {offsets[i], offsets[i + 1] - offsets[i]}));
        // The space bar is looked up by its name. A character with no key stops the typing at
        // once, and those before it stay in the field.
        if (!tapKey(character == " " ? "space" : character)) return false;
    }
    return true;
}

bool Driver::pressReturn(const std::string& query) {
    auto field = find<TextField>(query);
    if (!field) return fail("\"" + query + "\" is not a visible text field");
    if (!field->isFirstResponder()) return fail(named(*field) + " does not have the keyboard's focus");
    // The field's own answer is passed on to the caller, after the work it set off has had its
    // turn.
    const bool accepted = field->pressReturn();
    passTime_(platform::Clock::Duration::zero());
    return accepted;
}

bool Driver::slide(const std::string& query, float value) {
    auto slider = find<Slider>(query);
    if (!slider) return fail("\"" + query + "\" is not a visible slider");
    // The slider is moved by value rather than by touches, so reach is tested separately; this
    // also refuses a disabled slider. The slider clamps the value itself: 1.4 in the default range
    // of 0 to 1 ends as 1.
    if (!landing(slider)) return false;
    slider->slideByUser(value);
    return true;
}

bool Driver::tapSwipeAction(const std::string& title) {
    auto top = root();
    if (!top) return fail("no window");
    // The table whose row shows its swipe actions.
    std::vector<std::shared_ptr<View>> pending{top};
    while (!pending.empty()) {
        auto v = pending.back();
        pending.pop_back();
        // The first table found with its actions showing decides the outcome. If it has no action
        // of that title, the search ends in an error without looking at other tables.
        if (auto table = std::dynamic_pointer_cast<TableView>(v); table && table->shownSwipeActions()) {
            if (!table->userTapSwipeAction(title)) return fail("no swipe action \"" + title + "\"");
            passTime_(platform::Clock::Duration::zero());
            return true;
        }
        for (const auto& child : v->visibleSubviews()) pending.push_back(child);
    }
    return fail("no row shows swipe actions");
}

bool Driver::openContextMenu(const std::string& query) {
    // The previous menu and preview are dropped before anything can fail, so a failed opening
    // cannot leave the old menu to choose from.
    menu_.reset();
    menuPreview_.reset();
    auto view = findTouchable(query);
    if (!view || !landing(view)) return false;
    std::optional<ContextMenuConfiguration> config;
    // The innermost view with a menu of its own answers, as under a finger; a row or an item that
    // is reached first has its list's menu.
    for (auto v = view; v && !config; v = v->superview()) {
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(v); cell && cell->tableView() && cell->indexPath()) {
            config = cell->tableView()->contextMenuForRow(*cell->indexPath(), centre(*cell));
            // The row's list has the last word: with no menu for this row the loop still ends, and
            // the views further out are not asked. The same holds for a collection item below.
            break;
        }
        if (auto item = std::dynamic_pointer_cast<CollectionViewCell>(v); item && item->collectionView() && item->indexPath()) {
            config = item->collectionView()->contextMenuForItem(*item->indexPath(), centre(*item));
            break;
        }
        for (const auto& interaction : v->interactions()) {
            if (auto menu = std::dynamic_pointer_cast<ContextMenuInteraction>(interaction)) {
                // Each interaction is asked about the middle of the view that carries it, not the
                // middle of the view the query found. The first one to give a configuration wins.
                config = menu->configurationAt(centre(*v));
                if (config) break;
            }
        }
    }
    if (!config) return fail("\"" + query + "\" has no context menu");
    if (config->previewProvider) menuPreview_ = config->previewProvider();
    // A configuration may come without entries, and that counts as failure even though one was
    // found.
    menu_ = config->actionProvider ? config->actionProvider({}) : std::nullopt;
    if (!menu_) return fail("the context menu has no entries");
    return true;
}

bool Driver::chooseMenuItem(const std::string& title) {
    if (!menu_) return fail("no context menu is shown");
    const MenuAction* action = menu_->actionTitled(title);
    if (!action) return fail("no menu entry \"" + title + "\"");
    if (action->disabled) return fail("the menu entry is disabled");
    // `action` points into the menu, so the handler is copied out before the menu is destroyed.
    // The menu closes before the handler runs, so the handler finds it already gone. A missing or
    // disabled entry returns earlier and leaves the menu open.
    auto handler = action->handler;
    menu_.reset();
    menuPreview_.reset();
    if (handler) handler();
    passTime_(platform::Clock::Duration::zero());
    return true;
}

bool Driver::chooseEditMenuItem(const std::string& title) {
    if (!application_.editMenu().choose(title)) return fail("no edit menu entry \"" + title + "\"");
    passTime_(platform::Clock::Duration::zero());
    return true;
}

bool Driver::swipeDownToDismiss() {
    auto window = application_.keyWindow();
    auto top = window ? window->topPresentedViewController() : nullptr;
    // The window's root screen can be the topmost one, but it was not presented and so cannot be
    // swiped away.
    if (!top || top == window->rootViewController()) return fail("nothing is presented");
    const bool dismissed = top->presentationController().dismissInteractively();
    passTime_(platform::Clock::Duration::zero());
    return dismissed ? true : fail("the presented screen cannot be swiped away");
}

void Driver::settle() {
    // Main-queue work may queue background work that hands its result back to the main queue;
    // quiet is a round in which the background queues gave the main queue nothing more to do.
    auto& mainQueue = application_.runtime().mainQueue;
    // The limit of 64 rounds keeps work that queues itself again from holding the driver for ever.
    // Within a round the background queues are waited for before the main queue is drained, so
    // that the results they hand back are counted in it.
    for (int round = 0; round < 64; ++round) {
        passTime_(platform::Clock::Duration::zero());
        for (const auto& waitUntilDone : backgroundQueues_) waitUntilDone();
        if (mainQueue.runPending() == 0) break;
    }
    // Once the queues are quiet, each pass lets one transition's length go by. Several are allowed
    // because the end of one transition may start another.
    for (int i = 0; i < 64 && application_.transitionsInFlight() > 0; ++i) {
        passTime_(platform::seconds(Application::kTransitionDuration));
    }
}

void Driver::wait(double seconds) { passTime_(platform::seconds(seconds)); }

std::string Driver::dump(DumpOptions options) {
    auto top = root();
    return top ? dump(*top, options) : std::string();
}

std::string Driver::dump(View& view, DumpOptions options) {
    view.layoutIfNeeded();
    // A snapshot is a screen someone looks at: what would read as broken there is reported.
    if (options.checkLayout) LayoutCheck::run(view);
    std::string out;
    dumpInto(view, 0, options, out);
    return out;
}

// Writes one line for each view, indented two spaces a level, so a view at depth 2 starts after
// four spaces. Hidden views are left out with everything below them. Children keep the order of
// visibleSubviews even under a window, where collect reverses it.
void Driver::dumpInto(View& view, int depth, const DumpOptions& options, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += view.typeName();
    if (!view.accessibilityIdentifier().empty()) out += "#" + view.accessibilityIdentifier();
    ViewDescription description(options.frames);
    view.describe(description);
    const std::string attributes = description.text();
    if (!attributes.empty()) out += " " + attributes;
    out += "\n";
    for (const auto& child : view.visibleSubviews()) dumpInto(*child, depth + 1, options, out);
}

}  // namespace qv::platform::ui
