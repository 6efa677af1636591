#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {

class Application;
class ScrollView;

// What a snapshot of the view tree shows beyond its usual form.
struct DumpOptions {
    bool frames = false;  // every view's frame, solved or set
    bool checkLayout = true;  // hands what the layout check finds to its handler (LayoutCheck.h)
};

// Drives the app's screens as a user would, for tests and scripts: finds visible views by
// accessibility identifier or by text, taps, long-presses, swipes and types on them through
// the real touch path (gesture recognisers first, then the view), works lists, menus and
// presented screens, and writes the visible view tree as indented text for golden snapshots.
// A finger acts at a point: the centre of the part of the view a person can see and reach,
// hit-tested through the window, so the touch goes to whatever lies on top there. A view that
// is hidden, has no size, lies off the window or outside the views holding it, is covered (by
// another view or the keyboard) or is a disabled control cannot be touched. Time passes through
// the `passTime` it is given (the virtual clock in tests). Each action gives false, and sets
// `lastError` naming what is wrong, when its view is missing or cannot take it. Main queue only.
class Driver {
public:
    using PassTime = std::function<void(platform::Clock::Duration)>;
    enum class Direction { Left, Right, Up, Down };

    Driver(Application& application, PassTime passTime);

    // The first visible view (depth first, under the key window and the screens presented
    // there) whose identifier is `query`, or else whose text is.
    std::shared_ptr<View> find(const std::string& query);
    template <typename T>
    std::shared_ptr<T> find(const std::string& query) {
        return std::dynamic_pointer_cast<T>(find(query));
    }
    std::vector<std::shared_ptr<View>> findAll(const std::string& query);
    bool exists(const std::string& query) { return find(query) != nullptr; }

    // A tap at the centre of the view's reachable part (or at `at`, in its coordinates). With
    // several views matching `query`, the first a finger can reach is tapped.
    bool tap(const std::string& query);
    bool tap(const std::shared_ptr<View>& view, std::optional<Point> at = std::nullopt);
    // A touch held for `seconds` of clock time.
    bool longPress(const std::string& query, double seconds = 1.0);
    bool longPress(const std::shared_ptr<View>& view, double seconds = 1.0, std::optional<Point> at = std::nullopt);
    // A quick 100-point stroke; on a table row it shows the row's swipe actions (left: the
    // trailing ones); in a paging scroll view it drags the content one page along (left: to the
    // next page).
    bool swipe(const std::string& query, Direction direction);
    // A finger put down at the first point of `path` (in the view's coordinates) and moved
    // through the others, one move every 25 ms of clock time; it lifts at the last point unless
    // `lift` is false, when it stays down until `liftFinger`.
    bool drag(const std::shared_ptr<View>& view, const std::vector<Point>& path, bool lift = true);
    // Moves a finger a drag left down through `points` (in the touched view's coordinates).
    bool moveFinger(const std::vector<Point>& points);
    // Lifts a finger a drag left down, where it last was.
    bool liftFinger();
    // Whether a finger can touch the view now; when not, `lastError` says why.
    bool canTouch(const std::shared_ptr<View>& view);

    // A screen fault known and not mended yet (see testing/KnownScreenFault.h): while one is named,
    // a shown view a finger cannot reach is still acted on at its centre, and the refusal is
    // written to standard error with the fault's name instead. Empty when none.
    static const std::string& knownFault();
    static void setKnownFault(std::string fault);

    // Focuses the text field or text view (a tap, unless it has the focus already) and types
    // `text` a character at a time.
    bool typeText(const std::string& query, const std::string& text);
    bool deleteBackward(const std::string& query, int count = 1);
    // Taps a key of the keys shown (`Keyboard::keys`), found by what it types, else by its
    // title: a character key or the space bar types into the focused input, delete deletes,
    // return returns; false when the keyboard is down or shows no such key (a letter on a
    // number pad).
    bool tapKey(const std::string& key);
    // Taps the key of each character of `text` in turn; stops at the first the keys lack.
    bool typeOnKeys(const std::string& text);
    bool pressReturn(const std::string& query);
    // Pulls the content of the scroll view that is or holds the view down past its top, as far
    // as a refresh control needs, and lets go.
    bool pullToRefresh(const std::string& query);
    // Two fingers pinching by `factor` (above 1 spreads them) over the middle of the view, in the
    // zooming scroll view that is or holds it.
    bool pinch(const std::string& query, double factor);
    // Drags the content of the scroll view that is or holds the view by `distance` points so
    // that what lies that way comes into view (down shows what is below), kept within the
    // content, and lets the list lay out its rows.
    bool scroll(const std::string& query, Direction direction, double distance);
    // Drags a slider to `value`.
    bool slide(const std::string& query, float value);

    // Taps the info button of the table row that is or holds the view (a detail accessory).
    bool tapAccessoryButton(const std::string& query);
    // Taps the editing control (the round minus or plus in edit mode) of the table row that is
    // or holds the view.
    bool tapEditingControl(const std::string& query);
    // Taps an action of the row swipe shown last: by title, or an untitled one by its picture's
    // name (empty: the first untitled one).
    bool tapSwipeAction(const std::string& title);
    // A long press that opens a context menu: the innermost view's own, else that of the row or
    // item holding it; then picks an entry.
    bool openContextMenu(const std::string& query);
    const std::optional<Menu>& shownMenu() const { return menu_; }
    const std::shared_ptr<ViewController>& shownMenuPreview() const { return menuPreview_; }
    bool chooseMenuItem(const std::string& title);
    // Picks an entry of the edit menu.
    bool chooseEditMenuItem(const std::string& title);
    // Swipes the top presented screen down.
    bool swipeDownToDismiss();
    // Taps the visible navigation bar's back button.
    bool tapBack() { return tap("navigation.back"); }

    // Runs what the main queue and the background queues it was given have to do, until a
    // round finds them quiet, then lets time pass until running screen transitions have ended.
    void settle();
    // A queue `settle` waits for (the store's background context): `waitUntilDone` returns once
    // the work queued on it so far has run.
    void addBackgroundQueue(std::function<void()> waitUntilDone) { backgroundQueues_.push_back(std::move(waitUntilDone)); }
    void wait(double seconds);

    // The visible view tree under the key window, one indented line per view. With
    // `DumpOptions::frames` every line gives the view's frame, so a test can check positions.
    std::string dump(DumpOptions options = {});
    std::string dump(View& view, DumpOptions options = {});

    const std::string& lastError() const { return lastError_; }

private:
    // Where a finger touching `view` (at `at`, in its coordinates, else the centre of its reachable
    // part) lands: the view hit-testing gives, and the point in that view's coordinates.
    struct Landing {
        std::shared_ptr<View> view;
        Point point;
    };
    std::shared_ptr<View> root();
    std::optional<Landing> landing(const std::shared_ptr<View>& view, std::optional<Point> at = std::nullopt);
    // Where a finger lands on the view, hit-tested; none (and `lastError` set) when it cannot.
    std::optional<Landing> reach(const std::shared_ptr<View>& view, std::optional<Point> at);
    // The first view matching `query` that a finger can reach; else the first match, with
    // `lastError` saying why it cannot be touched (null and an error when nothing matches).
    std::shared_ptr<View> findTouchable(const std::string& query);
    // The scroll view that is or holds the visible view `query` names, if it can be touched;
    // otherwise records why not and gives null.
    std::shared_ptr<ScrollView> scrollViewAt(const std::string& query);
    bool fail(std::string error);
    void collect(const std::shared_ptr<View>& view, const std::string& query, bool byIdentifier,
                 std::vector<std::shared_ptr<View>>& out, bool firstOnly);
    void dumpInto(View& view, int depth, const DumpOptions& options, std::string& out);
    bool touchSequence(const std::shared_ptr<View>& view, Point start, const std::vector<Point>& moves, double holdSeconds,
                       bool lift = true);

    Application& application_;
    PassTime passTime_;
    std::vector<std::function<void()>> backgroundQueues_;
    std::string lastError_;
    std::optional<Menu> menu_;
    std::shared_ptr<ViewController> menuPreview_;
    // A finger a drag left down: the view it touches and where it is.
    std::shared_ptr<View> heldView_;
    Point heldAt_;
};

}  // namespace qv::platform::ui
