/*
 * Drives the keyboard handlers with keyboard notifications made up by the tests and checks what
 * they do to a scroll view. A fixture shows a screen holding a scroll view with one field; a test
 * registers a handler, posts a did-show or will-hide notification, lets the runtime run until
 * idle, and then reads the offset and insets. The host's record of view animations is the second
 * witness: a handler that returns early adds no entry to it. The last test calls the notification
 * readers directly, without posting anything.
 */
#include "foundation/views/KeyboardAvoidance.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// Builds user info under the keys the readers look up. An argument left as nullopt leaves its key
// out altogether, which is how the tests reach the fallbacks for a missing frame or duration.
platform::Value keyboardInfo(std::optional<ui::Rect> frame, std::optional<platform::Value> duration) {
    platform::Value info(platform::Value::Map{});
    if (frame) {
        platform::Value::Map f;
        f["x"] = frame->x;
        f["y"] = frame->y;
        f["width"] = frame->width;
        f["height"] = frame->height;
        info["frameEnd"] = platform::Value(std::move(f));
    }
    if (duration) info["duration"] = *duration;
    return info;
}

// Registers no keyboard handler itself, so each test chooses the operation and how often it is
// registered.
struct Fixture {
    Fixture() {
        host.show(screen);
        scroll->setFrame({0, 0, 390, 844});
        screen->view()->addSubview(scroll);
        scroll->addSubview(field);
    }
    // The default duration equals the shortest one the handlers use, so it passes through
    // unchanged. An explicit nullopt is different: it posts a notification without a duration.
    void post(const char* name, std::optional<ui::Rect> frame, std::optional<platform::Value> duration = 0.25) {
        host.rt.center.post(name, nullptr, keyboardInfo(frame, std::move(duration)));
        host.rt.runUntilIdle();
    }
    // Needs at least one recorded animation, so post something that animates first.
    double lastDuration() const { return host.app.viewAnimations().back().duration; }

    // Declared first so that it is constructed before the views and destroyed after them.
    UITestHost host;
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::ScrollView> scroll = std::make_shared<ui::ScrollView>();
    std::shared_ptr<ui::View> field = std::make_shared<ui::View>(ui::Rect{20, 600, 200, 50});
};

// Reaches from 500 to 844, the bottom of the fixture's scroll view, so its full height covers the
// content there.
constexpr ui::Rect kKeyboard{0, 500, 390, 344};

TEST(KeyboardAvoidance, ScrollsATargetAndItsMarginAboveTheKeyboardAndBack) {
    Fixture f;
    UIScrollView::avoidKeyboardFor(f.scroll, f.field, 20);
    // The field's bottom (650) and margin (20) reach 170 points into the keyboard (top 500).
    f.post(ui::Application::keyboardDidShowNotification, kKeyboard);
    EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, 170}));
    // The inset is the keyboard's whole height, not the 170 points scrolled.
    EXPECT_EQ(f.scroll->contentInset(), (ui::EdgeInsets{0, 0, 344, 0}));
    EXPECT_EQ(f.scroll->scrollIndicatorInsets(), (ui::EdgeInsets{0, 0, 344, 0}));
    f.post(ui::Application::keyboardWillHideNotification, kKeyboard);
    EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, 0}));
    EXPECT_EQ(f.scroll->contentInset(), ui::EdgeInsets{});

    // A field that stays clear of the keyboard changes nothing; a notice without a frame neither.
    f.field->setFrame({20, 100, 200, 50});
    // An offset other than 0 tells "left alone" apart from "scrolled back to the top". The field
    // now ends at 150, and with its margin at 170, well above 500, so the handler returns before
    // animating.
    f.scroll->setContentOffset({0, 40});
    const std::size_t animations = f.host.app.viewAnimations().size();
    f.post(ui::Application::keyboardDidShowNotification, kKeyboard);
    f.post(ui::Application::keyboardDidShowNotification, std::nullopt);
    EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, 40}));
    EXPECT_EQ(f.host.app.viewAnimations().size(), animations);
    // The hide handler resets the offset without asking whether the show handler moved anything,
    // so 40 becomes 0 here.
    f.post(ui::Application::keyboardWillHideNotification, kKeyboard);
    EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, 0}));
}

// The overlap is measured in the scroll view's own coordinates. With its top at 100, the
// keyboard's top lies at 500 - 100 = 400; a field ending at 450 with a margin of 20 then needs 450
// + 20 - 400 = 70. The last case ends at 350, which gives -30, and nothing moves.
TEST(KeyboardAvoidance, LiftsTheTargetToItsMarginAboveTheKeyboardWhereverTheScrollViewSits) {
    struct Case {
        const char* where;
        ui::Rect scroll;
        std::optional<ui::Rect> container;  // a view inside the scroll view holding the field
        ui::Rect field;
        double offset;  // the content offset after the keyboard came; 40 (as before) when untouched
    };
    // The keyboard's top is at 500 in the window; the margin is 20.
    const Case cases[] = {
        {"at the top of its superview", {0, 0, 390, 844}, std::nullopt, {20, 600, 200, 50}, 170},
        // Its top 100 points down: the field's bottom is 550 in the window, 450 in the content.
        {"below its superview's top", {0, 100, 390, 744}, std::nullopt, {20, 400, 200, 50}, 70},
        {"below the top, the field deeper inside", {0, 100, 390, 744}, ui::Rect{0, 50, 390, 600}, {20, 350, 200, 50}, 70},
        {"below the top, the field already clear", {0, 100, 390, 744}, std::nullopt, {20, 300, 200, 50}, 40},
    };
    // Each case gets a fresh fixture, since registering again on the same scroll view would add a
    // second pair of handlers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Fixture f;
        f.scroll->setFrame(c.scroll);
        f.field->setFrame(c.field);
        // Nested, the field ends at 50 + 350 + 50 = 450 in the content, the same place as in the
        // case before, so the same offset of 70 is due.
        if (c.container) {
            auto container = std::make_shared<ui::View>(*c.container);
            f.scroll->addSubview(container);
            container->addSubview(f.field);
        }
        // Starting from 40 also shows that the new offset is absolute: the result is 70, not 40
        // more or less than that.
        f.scroll->setContentOffset({0, 40});
        const std::size_t animations = f.host.app.viewAnimations().size();
        UIScrollView::avoidKeyboardFor(f.scroll, f.field, 20);
        f.post(ui::Application::keyboardDidShowNotification, kKeyboard);
        EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, c.offset}));
        // Converting to the window takes the scrolling into account: in the first case 650 - 170 =
        // 480, and the margin of 20 ends at 500.
        const double bottom = f.field->convertRectTo(f.field->bounds(), nullptr).maxY();
        // 40 doubles as the mark for an untouched case, so a case that does move must not expect
        // an offset of 40.
        if (c.offset != 40) {
            EXPECT_EQ(bottom + 20, kKeyboard.y);  // exactly its margin above the keyboard
            EXPECT_EQ(f.scroll->contentInset(), (ui::EdgeInsets{0, 0, 344, 0}));
        } else {
            EXPECT_LE(bottom + 20, kKeyboard.y);
            EXPECT_EQ(f.host.app.viewAnimations().size(), animations);  // nothing changed
            EXPECT_EQ(f.scroll->contentInset(), ui::EdgeInsets{});
        }
    }
}

TEST(KeyboardAvoidance, LiftsNoFurtherThanKeepsAViewInSightBelowTheScrollViewsTop) {
    struct Case {
        const char* what;
        ui::Rect kept;  // above the field, whose bottom (650) and margin (20) reach 170 into the keyboard
        double offset;
    };
    // The lift is the smaller of 170 and the kept view's top less 8, but not below 0: 300 gives
    // 292, so 170 wins; 108 gives 100; 4 gives -4, which becomes 0.
    const Case cases[] = {
        {"both fit: lifted the whole way", {20, 300, 200, 50}, 170},
        {"too little room: the kept view rests 8 points below the top", {20, 108, 200, 50}, 100},
        {"already at the top: not lifted", {20, 4, 200, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        auto kept = std::make_shared<ui::View>(c.kept);
        f.scroll->addSubview(kept);
        UIScrollView::avoidKeyboardFor(f.scroll, f.field, 20, kept);
        f.post(ui::Application::keyboardDidShowNotification, kKeyboard);
        // Even with a lift of 0 the handler goes on to set the insets, unlike a target that is
        // already clear.
        EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, c.offset}));
        // The keyboard's room below the content lets a finger scroll the field up to its margin.
        EXPECT_EQ(f.scroll->contentInset(), (ui::EdgeInsets{0, 0, 344, 0}));
        f.post(ui::Application::keyboardWillHideNotification, kKeyboard);
        EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, 0}));
    }
}

TEST(KeyboardAvoidance, AnimatesOverTheKeyboardsDurationButNoLessThanAQuarterSecond) {
    struct Case {
        std::optional<platform::Value> duration;
        double animated;
    };
    // The integer 1 counts as a number just as a real does, while a string falls back to 0.25.
    const Case cases[] = {{std::nullopt, 0.25}, {platform::Value(0.1), 0.25}, {platform::Value(0.4), 0.4},
                          {platform::Value(1), 1}, {platform::Value("slow"), 0.25}};
    Fixture f;
    // With no margin the field still reaches 150 points into the keyboard, so each show animates
    // and leaves a duration to read.
    UIScrollView::avoidKeyboardFor(f.scroll, f.field, 0);
    for (const Case& c : cases) {
        f.post(ui::Application::keyboardDidShowNotification, kKeyboard, c.duration);
        EXPECT_EQ(f.lastDuration(), c.animated);
        f.post(ui::Application::keyboardWillHideNotification, kKeyboard, c.duration);
        EXPECT_EQ(f.lastDuration(), c.animated);
    }
}

// This operation changes insets only. The scroll view's bottom is at 100 + 600 = 700 in the window
// and the keyboard's top at 500, so the inset is the covered 200 points rather than the keyboard's
// 344.
TEST(KeyboardAvoidance, InsetsTheScrollViewsOwnBottomAndForgetsAReleasedOne) {
    Fixture f;
    f.scroll->setFrame({0, 100, 390, 600});  // its bottom at 700, 200 points into the keyboard
    // The list's own top and side insets are kept through the keyboard's coming and going; the
    // scroll bar's bottom follows the keyboard as the content's does.
    f.scroll->setContentInset({10, 4, 0, 4});
    // Differs from the content insets in its sides, so a handler that copied one set of insets
    // over the other would be noticed.
    f.scroll->setScrollIndicatorInsets({10, 0, 0, 0});
    UIScrollView::avoidKeyboard(f.scroll);
    f.scroll->setContentOffset({0, 30});
    f.host.app.showKeyboard(kKeyboard, 0.3);
    f.host.rt.runUntilIdle();
    EXPECT_EQ(f.scroll->contentInset(), (ui::EdgeInsets{10, 4, 200, 4}));
    EXPECT_EQ(f.scroll->scrollIndicatorInsets(), (ui::EdgeInsets{10, 0, 200, 0}));
    EXPECT_EQ(f.scroll->contentOffset(), (ui::Point{0, 30}));  // left as it was
    EXPECT_EQ(f.lastDuration(), 0.3);
    f.host.app.hideKeyboard();
    f.host.rt.runUntilIdle();
    EXPECT_EQ(f.scroll->contentInset(), (ui::EdgeInsets{10, 4, 0, 4}));
    EXPECT_EQ(f.scroll->scrollIndicatorInsets(), (ui::EdgeInsets{10, 0, 0, 0}));

    // Registered twice, both handlers run; released, none does.
    UIScrollView::avoidKeyboard(f.scroll);
    // Counts are compared with a fresh starting value, because the record already holds the
    // animations of the first show and hide.
    std::size_t before = f.host.app.viewAnimations().size();
    f.post(ui::Application::keyboardDidShowNotification, kKeyboard);
    // Both handlers set the same inset of 200, so only the number of animations reveals the second
    // one.
    EXPECT_EQ(f.host.app.viewAnimations().size(), before + 2);
    std::weak_ptr<ui::ScrollView> weak = f.scroll;
    // The superview and the fixture both hold the scroll view; once both let go it must expire,
    // which proves that the handlers do not keep it alive.
    f.scroll->removeFromSuperview();
    f.scroll.reset();
    EXPECT_TRUE(weak.expired());
    before = f.host.app.viewAnimations().size();
    // A hide handler animates whenever its scroll view is still there, so an unchanged count shows
    // that none acted.
    f.post(ui::Application::keyboardWillHideNotification, kKeyboard);
    EXPECT_EQ(f.host.app.viewAnimations().size(), before);
}

TEST(KeyboardAvoidance, ReadsTheNotificationsFrameDurationAndReach) {
    UITestHost host;
    const platform::Notification shown{"KeyboardDidShow", nullptr, keyboardInfo(ui::Rect{0, 500, 390, 344}, 0.3)};
    const platform::Notification bare{"KeyboardDidShow", nullptr, platform::Value()};
    EXPECT_EQ(NSNotification::keyboardFrame(shown), (ui::Rect{0, 500, 390, 344}));
    EXPECT_EQ(NSNotification::keyboardFrame(bare), ui::Rect{});
    EXPECT_EQ(NSNotification::keyboardAnimationDuration(bare), 0.25);
    // A view whose bottom is 300 points below the keyboard's top, above a 34-point safe area.
    auto window = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    auto content = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 800});
    content->setSafeAreaInsets({0, 0, 34, 0});
    window->addSubview(content);
    // The content view shares the window's origin, so the keyboard's top stays at 500: 800 - 500 -
    // 34 = 266.
    EXPECT_EQ(NSNotification::keyboardHeightDeltaFor(shown, content.get()), 266);
    EXPECT_EQ(NSNotification::keyboardHeightDeltaFor(shown, nullptr), 0);
}

}  // namespace
}  // namespace qv
