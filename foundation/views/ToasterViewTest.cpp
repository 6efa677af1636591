/*
 * Checks the toaster banner and its pill variant on a test screen: rows and texts, frames,
 * constraints, taps, drags, and when they come and go. The tests move time by hand with advanceBy,
 * so a state can be read one millisecond before a deadline and again on it. Animated values hold
 * their targets as soon as an animation starts, so the tests read the target at once and take the
 * loss of the superview as the sign that the animation has ended. Kind, duration and damping are
 * read from the animations the app records.
 */
#include "foundation/views/ToasterView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::testing::UITestHost;
using Kind = ui::Application::ViewAnimation::Kind;
using Content = ToasterView::Content;

// A phone screen with a status bar of 47 points and a home indicator of 34.
struct Screen {
    // The members are built before this body runs, so the host can show the controller at once.
    // The insets are fixed numbers because expected positions are worked out from them: a banner's
    // top at 50 is 47 plus a gap of 3.
    explicit Screen(ui::DeviceDescription device = {}) : host(device) {
        host.show(screen);
        view()->setSafeAreaInsets({47, 0, 34, 0});
    }
    std::shared_ptr<ui::View> view() { return screen->view(); }
    // Needs at least one recorded animation. Call it again after each step, since the next
    // animation becomes the last one.
    const ui::Application::ViewAnimation& lastAnimation() { return host.app.viewAnimations().back(); }

    // Declared before the controller, so it is destroyed after it.
    UITestHost host;
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
};

// Fills all three text rows and leaves the gear, the avatar and the attachment at their defaults.
// The default body has 16 characters, well below the 32 at which the rows change their alignment.
Content message(std::string body = "See you at eight") {
    Content c;
    c.title = "Ann Lee";
    c.subtitle = "Message";
    c.body = std::move(body);
    return c;
}

TEST(ToasterView, ABannerSlidesInStaysItsTimeAndSlidesAway) {
    Screen s;
    auto toast = ToasterView::make(message());
    // The 4 is the time in seconds that the banner rests, not its whole life: with 0.5 for the
    // slide in and 0.3 for the slide out it is gone after 4.8 seconds.
    toast->show(s.view(), 4);
    ASSERT_EQ(toast->superview(), s.view());
    // The safe area is 390 wide: the banner is 366 wide, centred, 3 points below the status bar.
    // Its height: margins of 16, a line each of title, subtitle and body with spacings of 2.
    auto line = [](const ui::Font& font) { return std::ceil(font.lineHeight()); };
    // Each line height is rounded up before the sum, as a fractional height would not match the
    // frame. With lines of 18, 16 and 18 points this gives 16 + 18 + 2 + 16 + 2 + 18 + 16 = 88.
    const double height = 16 + line(ui::Font::system(15, ui::FontWeight::Bold)) + 2 +
                          line(ui::Font::system(13, ui::FontWeight::Semibold)) + 2 + line(ui::Font::system(15)) + 16;
    EXPECT_EQ(toast->frame(), (ui::Rect{12, 50, 366, height}));
    // The offset is the constant that puts the banner just off the screen. At a height of 88 it is
    // -135, so the top lies at 47 - 135 = -88 and the bottom edge at 0.
    EXPECT_DOUBLE_EQ(toast->slideAnimationYOffset(), -(height + 47));
    EXPECT_EQ(s.lastAnimation().kind, Kind::Spring);
    EXPECT_EQ(s.lastAnimation().duration, 0.5);
    EXPECT_EQ(s.lastAnimation().damping, 0.8);
    EXPECT_EQ(s.lastAnimation().options, ui::AnimationOptionCurveEaseOut);
    auto slide = toast->slideAnimationConstraint();
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->describe(), "ToasterView.top = View.safeArea.top + 3 #toaster.slide.animation");

    // The four seconds count from the end of the half-second slide.
    s.host.advanceBy(4499ms);
    EXPECT_EQ(slide->constant(), 3);
    s.host.advanceBy(1ms);
    // The constant jumps to its target when the slide out begins, while the banner keeps its
    // superview for another 0.3 seconds.
    EXPECT_EQ(slide->constant(), toast->slideAnimationYOffset());
    EXPECT_EQ(s.lastAnimation().duration, 0.3);
    EXPECT_TRUE(toast->superview());
    s.host.advanceBy(300ms);
    EXPECT_FALSE(toast->superview());
    EXPECT_FALSE(toast->slideAnimationConstraint());

    // Gone, it can be shown again with fresh constraints; shown, a second show does nothing.
    toast->show(s.view(), 1);
    auto again = toast->slideAnimationConstraint();
    ASSERT_TRUE(again);
    // Compares the constraint objects, not their values: the second showing must build a new one.
    // The check after the repeated show expects the same object, which proves that nothing was
    // rebuilt.
    EXPECT_NE(again, slide);
    toast->show(s.view(), 1);
    EXPECT_EQ(toast->slideAnimationConstraint(), again);
    // Passing no host to a banner that is already up only has to return; nothing is expected of it
    // afterwards.
    toast->show(nullptr, 1);
}

TEST(ToasterView, RefillingAShownBannerRestartsItsCountdownAtSixSeconds) {
    Screen s;
    auto toast = ToasterView::make(message());
    toast->show(s.view(), 4);
    // Half a second before the first countdown would end at 4.5 seconds, so the old deadline falls
    // well inside the wait below and would show if it were still running.
    s.host.advanceBy(4s);
    toast->configure(message("Running late"), true);
    EXPECT_EQ(toast->bodyLabel()->text(), "Running late");
    EXPECT_EQ(s.lastAnimation().kind, Kind::Spring);
    EXPECT_EQ(s.lastAnimation().damping, 0.85);
    // Here the six seconds count from the refill itself, without the length of its spring added.
    // The constant is still 3 at 5999 ms, and one millisecond later the slide out begins.
    s.host.advanceBy(5999ms);
    EXPECT_EQ(toast->slideAnimationConstraint()->constant(), 3);
    s.host.advanceBy(1ms + 300ms);
    EXPECT_FALSE(toast->superview());
    // A toast not shown has no countdown to restart.
    auto idle = ToasterView::make(message());
    idle->configure(message(), true);
    EXPECT_FALSE(idle->hasPendingHide());
}

TEST(ToasterView, LaysOutItsRowsByWhatItShows) {
    UITestHost host;
    // The two lengths sit on either side of the limit: up to 31 characters the body counts as
    // short, from 32 on as long.
    const std::string body31(31, 'x');
    const std::string body32(32, 'x');
    using Alignment = ui::StackView::Alignment;
    struct Case {
        const char* what;
        Content content;
        Alignment alignment;
        const char* attachmentRow;  // "outer", "body" or "none"
    };
    // Sets the attachment in every content it builds, so the case without one has to switch it off
    // afterwards.
    auto with = [](std::optional<std::string> title, std::optional<std::string> subtitle, std::optional<std::string> body) {
        Content c;
        c.title = std::move(title);
        c.subtitle = std::move(subtitle);
        c.body = std::move(body);
        c.showAttachment = true;
        return c;
    };
    Content noAttachment = with("Ann", std::nullopt, body32);
    noAttachment.showAttachment = false;
    const Case cases[] = {
        {"31 characters", with("Ann", std::nullopt, body31), Alignment::Center, "outer"},
        {"32 characters", with("Ann", std::nullopt, body32), Alignment::Leading, "body"},
        {"32 emoji", with("Ann", std::nullopt, std::string(32 * 4 / 4, 'y')), Alignment::Leading, "body"},
        {"subtitle only", with(std::nullopt, "Photo", body32), Alignment::Leading, "body"},
        {"blank title", with("   \t", std::nullopt, body32), Alignment::Center, "body"},
        {"no body", with("Ann", "Photo", std::nullopt), Alignment::Center, "outer"},
        {"no attachment", noAttachment, Alignment::Leading, "none"},
    };
    // One banner goes through all the cases, so each configure also has to undo the row and
    // alignment left by the case before it. With a new banner per case, an attachment left behind
    // in its old row would go unnoticed.
    auto toast = ToasterView::make({});
    for (const Case& c : cases) {
        toast->configure(c.content, false);
        EXPECT_EQ(toast->hStack()->alignment(), c.alignment) << c.what;
        const auto row = toast->attachView()->superview();
        // A superview that is neither of the two rows gives "other", which no case expects, so an
        // attachment placed anywhere else fails the test. "none" means that it has been taken out
        // of the tree.
        const std::string where = row == toast->hStack() ? "outer" : row == toast->hBodyStack() ? "body" : row ? "other" : "none";
        EXPECT_EQ(where, c.attachmentRow) << c.what;
        EXPECT_EQ(toast->attachView()->isHidden(), !c.content.showAttachment) << c.what;
    }
    // Blank texts hide their labels; an icon beside a blank subtitle stays hidden.
    Content blanks;
    blanks.title = "  ";
    blanks.subtitle = "";
    blanks.subtitleIcon = ui::Picture::systemNamed("phone.fill");
    blanks.body = "Hi\nthere";
    toast->configure(blanks, false);
    EXPECT_TRUE(toast->titleLabel()->isHidden());
    EXPECT_TRUE(toast->subtitleLabel()->isHidden());
    EXPECT_TRUE(toast->subtitleIcon()->isHidden());
    EXPECT_FALSE(toast->bodyLabel()->isHidden());
    EXPECT_TRUE(toast->avatarImg()->isHidden());
    // The same content is used again with only the subtitle and the avatar filled in. The icon was
    // set all along, so its appearance now shows that it depends on the subtitle's text and not
    // just on having a picture.
    blanks.subtitle = "Call";
    blanks.avatar = ui::Picture::systemNamed("person.fill");
    toast->configure(blanks, false);
    EXPECT_FALSE(toast->subtitleIcon()->isHidden());
    EXPECT_FALSE(toast->avatarImg()->isHidden());
}

TEST(ToasterView, ShowsItsTreeWithTheGearAndItsMargins) {
    Screen s;
    Content c = message();
    c.showGear = true;
    c.avatar = ui::Picture::systemNamed("person.crop.circle");
    auto toast = ToasterView::make(c);
    toast->setAccessibilityIdentifier("toast");
    toast->show(s.view(), 5);
    // One second is past the half-second slide and far from the end of the countdown, so the tree
    // is dumped at rest.
    s.host.advanceBy(1s);
    // With the gear the right margin is 24; without it 16 again.
    auto margins = [&] {
        // Reads the constraints afresh at each call, since configure below changes the right
        // margin. The names are matched by prefix, and the order is that of the banner's list:
        // left, right, top, bottom. That is why the later check takes index 1 for the right
        // margin.
        std::vector<std::string> out;
        for (const auto& constraint : toast->constraints()) {
            if (constraint->identifier().rfind("hStack.margin", 0) == 0) out.push_back(constraint->describe());
        }
        return out;
    };
    EXPECT_EQ(margins(), (std::vector<std::string>{
                             "StackView.leading = ToasterView#toast.leading + 16 #hStack.margin.left",
                             "ToasterView#toast.trailing = StackView.trailing + 24 #hStack.margin.right",
                             "StackView.top = ToasterView#toast.top + 16 #hStack.margin.top",
                             "ToasterView#toast.bottom = StackView.bottom + 16 #hStack.margin.bottom",
                         }));
    // The whole text is compared, so any added view, changed style or new order of siblings fails
    // here. The gear's area is 36 points wide and starts at 366 - 36 = 330, flush with the right
    // edge; the visible symbol inside it is only 16 points.
    EXPECT_EQ(s.host.driver.dump(*toast),
              "ToasterView#toast frame=(12,50,366,88) layer={corner=16/continuous shadow=0.18/10/(0,10)}\n"
              "  VisualEffectView layer={corner=16/continuous clips} effect=blur(systemThinMaterial)\n"
              "    View\n"
              "  StackView layer={clips} axis=horizontal spacing=8 alignment=center\n"
              "    ImageView tint=secondaryLabel image=person.crop.circle(template)\n"
              "    StackView axis=vertical spacing=2 distribution=equalSpacing\n"
              "      Label text=\"Ann Lee\" font=15/bold color=label\n"
              "      StackView axis=horizontal spacing=4 alignment=center\n"
              "        Label alpha=0.7 text=\"Message\" font=13/semibold color=label\n"
              "      StackView axis=horizontal spacing=8 alignment=center\n"
              "        Label text=\"See you at eight\" font=15/regular color=label lines=3\n"
              "  View#toaster.gear frame=(330,0,36,36)\n"
              "    VisualEffectView frame=(14,6,16,16) effect=vibrancy(systemMaterial)\n"
              "      View\n"
              "        ImageView tint=tertiaryLabel image=gearshape.fill(template)\n");
    toast->configure(message(), false);
    EXPECT_FALSE(toast->gearView()->superview());
    EXPECT_EQ(margins()[1], "ToasterView#toast.trailing = StackView.trailing + 16 #hStack.margin.right");
}

TEST(ToasterView, TapsDismissWithTheirAnimationOnlyWhenSomeoneListens) {
    struct Case {
        const char* what;
        bool gear;
        Kind kind;
        double duration;
    };
    // A tap on the banner and a tap on the gear follow the same rules but use different handlers
    // and animations, so both run through the same steps. Each gets its own screen, so the haptics
    // start out empty.
    for (const Case& c : {Case{"tap", false, Kind::Keyframes, 0.3}, Case{"gear", true, Kind::Spring, 0.2}}) {
        Screen s;
        Content content = message();
        content.showGear = c.gear;
        auto toast = ToasterView::make(content);
        toast->show(s.view(), 5);
        s.host.advanceBy(1s);
        const std::shared_ptr<ui::View> target = c.gear ? toast->gearView() : std::static_pointer_cast<ui::View>(toast);
        // Without a handler the banner stays until its time.
        ASSERT_TRUE(s.host.driver.tap(target)) << c.what;
        // The tap did land, as the driver reported, yet it leaves no trace: the banner, its
        // countdown and the haptics are as before. The countdown must survive, or a banner that
        // nobody listens to would never leave.
        EXPECT_TRUE(toast->superview()) << c.what;
        EXPECT_TRUE(toast->hasPendingHide()) << c.what;
        EXPECT_TRUE(s.host.app.haptics().empty()) << c.what;

        bool stillShownWhenCalled = false;
        int taps = 0;
        // Notes whether the banner is still in the tree at the moment of the call. This tells a
        // handler called on the tap from one called when the animation is over, which a count of
        // taps alone could not do.
        auto handler = [&] {
            ++taps;
            stillShownWhenCalled = toast->superview() != nullptr;
        };
        if (c.gear) {
            toast->setOnGearTapHandler(handler);
        } else {
            toast->setOnTapHandler(handler);
        }
        ASSERT_TRUE(s.host.driver.tap(target)) << c.what;
        EXPECT_EQ(taps, 1) << c.what;
        EXPECT_TRUE(stillShownWhenCalled) << c.what;  // called at once, not after the animation
        // The countdown has to be cancelled by the tap, otherwise a second hide could start while
        // the banner is already leaving.
        EXPECT_FALSE(toast->hasPendingHide()) << c.what;
        EXPECT_EQ(s.host.app.haptics(), std::vector<std::string>{"impact.medium"}) << c.what;
        EXPECT_EQ(s.lastAnimation().kind, c.kind) << c.what;
        EXPECT_EQ(s.lastAnimation().duration, c.duration) << c.what;
        // Waits exactly the length of the animation, 300 ms for the banner and 200 ms for the
        // gear, after which the banner must be gone.
        s.host.advanceBy(std::chrono::milliseconds(static_cast<int>(c.duration * 1000)));
        EXPECT_FALSE(toast->superview()) << c.what;
    }
}

TEST(ToasterView, FollowsADragUpButOnlyAThirdOfTheWayDown) {
    Screen s;
    auto toast = ToasterView::make(message());
    toast->show(s.view(), 5);
    s.host.advanceBy(1s);
    // The centre is measured rather than the frame, because the drag also scales the banner to
    // 0.98. Scaling about the centre changes the frame's origin and size but leaves the centre
    // where it is.
    const double startY = toast->center().y;
    const double limit = std::fabs(toast->slideAnimationYOffset()) / 3;  // 50.2
    // A point in the banner's own coordinates, halfway across its 366 points and inside its
    // height.
    const ui::Point c{183, 50};
    // The drag begins after 10 points; then it follows 20 down, refuses 60 down, follows 30 up.
    ASSERT_TRUE(s.host.driver.drag(toast, {c, {c.x, c.y + 12}, {c.x, c.y + 20}}, false));
    EXPECT_EQ(s.host.app.haptics(), std::vector<std::string>{"impact.light"});
    EXPECT_EQ(toast->transform(), ui::AffineTransform::scale(0.98, 0.98));
    EXPECT_FALSE(toast->hasPendingHide());
    EXPECT_DOUBLE_EQ(toast->center().y, startY + 20);
    ASSERT_TRUE(s.host.driver.liftFinger());
    EXPECT_EQ(s.lastAnimation().duration, 0.2);  // lifting always slides it up

    // A second screen gives the other half a banner at rest, since the first one is now sliding
    // away.
    Screen t;
    auto other = ToasterView::make(message());
    other->show(t.view(), 5);
    t.host.advanceBy(1s);
    ASSERT_TRUE(t.host.driver.drag(other, {c, {c.x, c.y + 12}, {c.x, c.y + limit + 10}}, false));
    // Past the limit the banner is not held at the limit: its centre is where it was before the
    // drag.
    EXPECT_DOUBLE_EQ(other->center().y, startY);  // more than a third down: it stays
    // The finger rests on a view inside the banner; it moves in that view's coordinates.
    auto window = other->window();
    ASSERT_TRUE(window);
    // The hit test works in the window's coordinates, so the point is converted from the banner
    // first.
    auto touched = window->hitTest(other->convertPointTo(c, nullptr));
    ASSERT_TRUE(touched);
    // The target is worked out while the banner is at its resting place. From there 130 up is a y
    // of -80 in the banner's coordinates, above its top edge, so the finger has left the banner
    // and the drag must still follow it.
    ASSERT_TRUE(t.host.driver.moveFinger({other->convertPointTo({c.x, c.y - 130}, touched.get())}));
    EXPECT_DOUBLE_EQ(other->center().y, startY - 130);  // up: as far as the finger goes
    ASSERT_TRUE(t.host.driver.liftFinger());
    EXPECT_EQ(t.lastAnimation().duration, 0.2);
    t.host.advanceBy(200ms);
    EXPECT_FALSE(other->superview());
}

TEST(ToasterView, ABannerIsAtMost410PointsWideAndCentred) {
    struct Case {
        const char* what;
        ui::DeviceDescription device;
        double safeWidth;
        double width;
        const char* widthConstraint;
    };
    // Differs from the plain phone only in its system version, so a different result comes from
    // the version alone.
    ui::DeviceDescription old = ui::DeviceDescription::phone();
    old.systemVersion = 14;
    const Case cases[] = {
        {"phone", ui::DeviceDescription::phone(), 390, 366, "ToasterView.width = View.safeArea.width - 24 @999"},
        {"wide", ui::DeviceDescription::pad(), 1024, 410, "ToasterView.width = View.safeArea.width - 24 @999"},
        {"just wider than 434", ui::DeviceDescription::pad(), 436, 410, "ToasterView.width = View.safeArea.width - 24 @999"},
        {"older system", old, 390, 366, "ToasterView.width = View.safeArea.width - 24"},
    };
    for (const Case& c : cases) {
        Screen s(c.device);
        // The host is 40 wider than the safe width, 20 for each side inset, so its safe area
        // starts at 20. For a safe width of 436 the centre must be at 20 + 218 = 238.
        auto host = std::make_shared<ui::View>(ui::Rect{0, 0, c.safeWidth + 40, 800});
        host->setSafeAreaInsets({20, 20, 20, 20});
        s.view()->addSubview(host);
        auto toast = ToasterView::make(message());
        toast->show(host, 4);
        // The smaller of the safe width less 24 and 410 wins. For 436 that is 412 against 410, so
        // the cap just takes effect. It can win because the other constraint has priority 999 and
        // gives way to a required one.
        EXPECT_EQ(toast->frame().width, c.width) << c.what;
        EXPECT_EQ(toast->center().x, 20 + c.safeWidth / 2) << c.what;
        std::vector<std::string> widths;
        // The width relative to the safe area is held by the host and the cap by the banner
        // itself, so both lists are searched, in the order in which the expected strings stand.
        for (const auto& constraint : host->constraints()) {
            if (constraint->firstAttribute() == ui::LayoutAttribute::Width) widths.push_back(constraint->describe());
        }
        for (const auto& constraint : toast->constraints()) {
            if (constraint->firstAttribute() == ui::LayoutAttribute::Width) widths.push_back(constraint->describe());
        }
        EXPECT_EQ(widths, (std::vector<std::string>{c.widthConstraint, "ToasterView.width <= 410"})) << c.what;
    }
}

TEST(ToasterView, ABadgeLabelGivesWayToItsNeighbours) {
    auto badge = ToasterView::makeToasterBadgeLabel();
    for (auto axis : {ui::View::Axis::Horizontal, ui::View::Axis::Vertical}) {
        // Low values on both counts: the label is squeezed or stretched before any neighbour with
        // higher priorities.
        EXPECT_EQ(badge->contentCompressionResistancePriority(axis), 250);
        EXPECT_EQ(badge->contentHuggingPriority(axis), 240);
    }
}

TEST(PillToast, ZoomsInWaitsAndFadesOut) {
    Screen s;
    auto pill = ToasterView::showToastWithTitle("Copied", "The number is on the clipboard", "doc.on.doc", nullptr, s.view(), 2);
    EXPECT_EQ(pill->superview(), s.view());
    EXPECT_EQ(s.lastAnimation().kind, Kind::Spring);
    EXPECT_EQ(s.lastAnimation().duration, 0.4);
    EXPECT_EQ(s.lastAnimation().damping, 0.7);
    EXPECT_EQ(pill->alpha(), 1);
    EXPECT_FALSE(pill->dragUpGestureRecognizer()->isEnabled());
    // Two seconds after the zoom ends it fades to half and shrinks, then goes.
    s.host.advanceBy(2399ms);
    EXPECT_EQ(pill->alpha(), 1);
    s.host.advanceBy(1ms);
    EXPECT_EQ(pill->alpha(), 0.5);
    EXPECT_EQ(pill->transform(), ui::AffineTransform::scale(0.1, 0.1));
    s.host.advanceBy(299ms);
    EXPECT_TRUE(pill->superview());
    s.host.advanceBy(1ms);
    EXPECT_FALSE(pill->superview());
}

TEST(PillToast, ShowsItsIconWhenTheSymbolExists) {
    Screen s;
    // Gathers the four constants by name, so the order of the constraints does not matter. A
    // margin that is not found keeps the default of EdgeInsets. The expected values read top,
    // left, bottom, right: with an icon the left margin is 16 instead of 20.
    auto margins = [](const ToasterView& pill) {
        ui::EdgeInsets m;
        for (const auto& c : pill.constraints()) {
            if (c->identifier() == "hStack.margin.top") m.top = c->constant();
            if (c->identifier() == "hStack.margin.left") m.left = c->constant();
            if (c->identifier() == "hStack.margin.bottom") m.bottom = c->constant();
            if (c->identifier() == "hStack.margin.right") m.right = c->constant();
        }
        return m;
    };
    auto withIcon = ToasterView::showToastWithTitle("Saved", std::nullopt, "checkmark", nullptr, s.view(), 2);
    // A symbol name that cannot be found must not fail or leave a gap: the pill is laid out as if
    // no icon had been asked for.
    auto withoutIcon = ToasterView::showToastWithTitle("Saved", std::nullopt, "no.such.symbol", nullptr, s.view(), 2);
    EXPECT_EQ(margins(*withIcon), (ui::EdgeInsets{10, 16, 10, 20}));
    EXPECT_EQ(margins(*withoutIcon), (ui::EdgeInsets{10, 20, 10, 20}));
    auto first = std::dynamic_pointer_cast<ui::ImageView>(withIcon->hStack()->arrangedSubviews().front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image()->name(), "checkmark");
    EXPECT_EQ(withoutIcon->hStack()->arrangedSubviews().front(), withoutIcon->avatarImg());
    // The title is the pill's bold subtitle; the pill has no title of its own.
    EXPECT_TRUE(withIcon->titleLabel()->isHidden());
    EXPECT_EQ(withIcon->subtitleLabel()->text(), "Saved");
    EXPECT_EQ(withIcon->subtitleLabel()->font(), ui::Font::system(12, ui::FontWeight::Bold));
    EXPECT_EQ(withIcon->backgroundView()->effect(), ui::VisualEffect::blur(ui::BlurStyle::SystemMaterial));
    EXPECT_EQ(withIcon->layer().borderWidth, 0.5);
    // Round ends: the corner radius is half the height.
    EXPECT_EQ(withIcon->layer().cornerRadius, withIcon->frame().height / 2);
}

TEST(PillToast, RestsAboveTheSafeAreaOrAViewAndIsAtMost400Wide) {
    Screen s(ui::DeviceDescription::pad());
    // Long enough that its natural width exceeds both limits, so the frame shows the limit and not
    // the text.
    const std::string longBody(200, 'w');
    auto bottom = ToasterView::showToastWithTitle("Saved", "Done", std::nullopt, nullptr, s.view(), 2);
    EXPECT_EQ(bottom->frame().maxY(), 1366 - 34 - 4);
    EXPECT_EQ(bottom->center().x, 512);
    // Its centre is at x = 200 while the screen's is at 512, so the check below shows that a view
    // moves the pill up but not sideways. The pill's bottom lies 4 points above the button's top,
    // at 1200 - 4 = 1196.
    auto button = std::make_shared<ui::View>(ui::Rect{100, 1200, 200, 50});
    s.view()->addSubview(button);
    auto above = ToasterView::showToastWithTitle("Saved", longBody, std::nullopt, button, s.view(), 2);
    EXPECT_EQ(above->frame().maxY(), 1196);
    EXPECT_EQ(above->frame().width, 400);
    EXPECT_EQ(above->center().x, 512);
    // On a narrow window the safe area less 64 limits it first.
    Screen phone;
    auto narrow = ToasterView::showToastWithTitle("Saved", longBody, std::nullopt, nullptr, phone.view(), 2);
    EXPECT_EQ(narrow->frame().width, 390 - 64);
}

TEST(PillToast, FollowsTheAppearanceAndTheSizeClassAndTakesATapHandler) {
    Screen s;
    auto pill = ToasterView::showToastWithTitle("Saved", std::nullopt, std::nullopt, nullptr, s.view(), 10);
    // Both layer values are overwritten with wrong ones, so that a later update can be seen. A
    // change of appearance renews only the border colour; the corner radius stays 0 until the
    // rotation changes the size class.
    pill->layer().borderColor = ui::Color::black();
    pill->layer().cornerRadius = 0;
    s.host.app.setInterfaceStyle(ui::InterfaceStyle::Dark);
    EXPECT_EQ(pill->layer().borderColor, ui::Color::tertiaryLabel());
    EXPECT_EQ(pill->layer().cornerRadius, 0);
    s.host.app.rotateTo(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_GT(pill->layer().cornerRadius, 0);

    int taps = 0;
    pill->setOnTapHandler([&] { ++taps; });
    ASSERT_TRUE(s.host.driver.tap(pill));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(s.host.app.haptics(), std::vector<std::string>{"impact.medium"});
    // One second after the tap is far from the fade at 10.4 seconds and longer than the banner's
    // tap animation, so a pill dismissed by its tap would be gone by now.
    s.host.advanceBy(1s);
    EXPECT_TRUE(pill->superview());  // it stays until its fade-out
}

// A sender outside the address book has no subtitle: the title and the body are drawn all the
// same, the body under the title (the empty subtitle row between them takes no room, only its
// spacing), the toast as high as its two lines.
TEST(ToasterView, DrawsItsTitleAndBodyWhateverTheSubtitle) {
    // One subtitle with text and three ways of having none: absent, empty and only white space.
    // The last three must give the same layout.
    const std::optional<std::string> subtitles[] = {"Message", std::nullopt, "", " \t"};
    for (const auto& subtitle : subtitles) {
        const std::string what = "subtitle \"" + subtitle.value_or("(none)") + "\"";
        Screen s;
        // A white ground keeps the banner light, so that only the letters count as dark pixels
        // below.
        s.view()->setBackgroundColor(ui::Color::white());
        Content c = message();
        c.subtitle = subtitle;
        auto toast = ToasterView::make(c);
        toast->show(s.view(), 4);
        s.host.advanceBy(500ms);
        const bool shown = !toast->subtitleLabel()->isHidden();
        // Without the subtitle's line of 16 points the height drops from 88 to 72, and both
        // spacings of 2 around the empty row remain.
        EXPECT_EQ(toast->frame().height, shown ? 88 : 72) << what;
        const platform::Image picture = testing::screenPicture(*s.view(), shown ? "toaster-subtitle" : "toaster-no-subtitle");
        // Dark ink inside a label's place on the screen (two pixels a point).
        auto inked = [&](const ui::Label& label) {
            // A label's frame is given in its superview's coordinates, so the conversion has to
            // start from the superview and not from the label.
            const ui::Point origin = label.superview()->convertPointTo(label.frame().origin(), s.view().get());
            int ink = 0;
            for (double y = origin.y * 2; y < (origin.y + label.frame().height) * 2; ++y) {
                for (double x = origin.x * 2; x < (origin.x + label.frame().width) * 2; ++x) {
                    const uint8_t* p = picture.pixelAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                    if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++ink;
                }
            }
            return ink;
        };
        // A frame and a text can be right while nothing is drawn, so the pixels are counted as
        // well. More than 100 dark ones rule out a few stray pixels.
        EXPECT_GT(inked(*toast->titleLabel()), 100) << what;
        EXPECT_GT(inked(*toast->bodyLabel()), 100) << what;
        const ui::Point body = toast->bodyLabel()->superview()->convertPointTo(toast->bodyLabel()->frame().origin(), toast.get());
        // The body starts below the top margin, the title and the subtitle row: 16 + 18 + 2 + 16 +
        // 2 = 54, or 38 when that row has no height.
        EXPECT_EQ(body.y, shown ? 54 : 38) << what;
    }
}

}  // namespace
}  // namespace qv
