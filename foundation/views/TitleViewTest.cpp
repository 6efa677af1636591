/*
 * Checks what a title shows for people, groups and endpoints without a contact, and how the back
 * badge counts. Fake contacts and endpoints return fixed values, and Bar supplies a screen plus a
 * navigation that records its steps. The tap tests place the title on that screen, send a tap
 * through the host's driver and compare the recorded steps, so they cover the path from recogniser
 * to handler to navigation.
 */
#include "foundation/views/TitleView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/WidgetTestSupport.h"
#include "foundation/views/testing/RecordingNavigation.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// Answers with the values it was given, so a test can combine any kind, type and photo; a null
// photo is allowed.
class Contact : public TitleContact {
public:
    Contact(Kind kind, std::string name, std::int64_t type, ui::PictureRef photo)
        : kind_(kind), name_(std::move(name)), type_(type), photo_(std::move(photo)) {}
    Kind kind() const override { return kind_; }
    std::string name() const override { return name_; }
    std::int64_t type() const override { return type_; }
    ui::PictureRef smallRoundedPhoto() const override { return photo_; }

private:
    Kind kind_;
    std::string name_;
    std::int64_t type_;
    ui::PictureRef photo_;
};

// A null contact stands for an endpoint that has none. The three values are independent, so a test
// can pair a missing contact with a true service flag.
class Endpoint : public TitleEndpoint {
public:
    Endpoint(std::shared_ptr<TitleContact> contact, std::string display, bool vormelian)
        : contact_(std::move(contact)), display_(std::move(display)), vormelian_(vormelian) {}
    std::shared_ptr<TitleContact> contact() const override { return contact_; }
    std::string displayString() const override { return display_; }
    bool isVormelian() const override { return vormelian_; }

private:
    std::shared_ptr<TitleContact> contact_;
    std::string display_;
    bool vormelian_;
};

// A title view in a navigation bar's place on a phone, and the navigation it is handed.
struct Bar {
    // The members are built before this body runs, so host and screen both exist here. host is
    // declared first and therefore destroyed last.
    Bar() { host.show(screen); }
    // The title needs a place in the screen's view before the driver can tap it; this frame spans
    // 100 to 290 across and 50 to 94 down.
    void place(const std::shared_ptr<TitleView>& title) {
        title->setFrame({100, 50, 190, 44});
        screen->view()->addSubview(title);
    }

    UITestHost host;
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    // The title keeps a weak reference, so this member is what keeps navigation alive until the
    // tap.
    std::shared_ptr<testing::RecordingNavigation> flow = std::make_shared<testing::RecordingNavigation>();
};

TEST(TitleView, ShowsAPersonAndOpensTheirDetails) {
    struct Case {
        const char* what;
        std::int64_t type;
        bool vormelian;
        std::optional<std::string> subtitle;
    };
    // Type 2 with the service flag expects a second line and a badge; type 0 without it expects
    // neither. The endpoint text is the same in both cases, so the type alone decides whether it
    // appears.
    for (const Case& c : {Case{"saved service user", 2, true, "(555) 010-2000"}, Case{"unsaved number", 0, false, std::nullopt}}) {
        SCOPED_TRACE(c.what);
        Bar bar;
        auto photo = testing::namedPicture("ann", {32, 32});
        Endpoint endpoint(std::make_shared<Contact>(TitleContact::Kind::person, "Ann Lee", c.type, photo), "(555) 010-2000", c.vormelian);
        auto title = TitleView::viewForEndpoint(endpoint, bar.flow);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->title(), "Ann Lee");
        EXPECT_EQ(title->labelTitle()->text(), "Ann Lee");
        EXPECT_EQ(title->subtitle(), c.subtitle);
        EXPECT_EQ(title->labelSubTitle()->text(), c.subtitle);
        EXPECT_EQ(title->imgView()->image(), photo);
        EXPECT_EQ(title->imgHeightConstraint()->constant(), 32);
        EXPECT_EQ(title->hasBadge(), c.vormelian);
        EXPECT_EQ(title->imgQvrnIndicator()->isHidden(), !c.vormelian);
        EXPECT_EQ(title->badgeImage(), c.vormelian ? UIImage::icQvrnSmallIndicator() : nullptr);

        bar.place(title);
        ASSERT_TRUE(bar.host.driver.tap(title));
        // Comparing the whole list shows that one tap opened the details exactly once.
        EXPECT_EQ(bar.flow->steps, std::vector<std::string>{"details Ann Lee"});
    }
}

TEST(TitleView, ShowsAGroupWithItsMembersAndIgnoresTaps) {
    Bar bar;
    // The service flag is true and the display text is "f3a1", but the group form reads neither:
    // its badge is always the group one and its second line is the contact's name.
    Endpoint group(std::make_shared<Contact>(TitleContact::Kind::group, "Ann, Bo, You", 0, nullptr), "f3a1", true);
    auto title = TitleView::viewForEndpoint(group, bar.flow);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title(), "Group Chat");
    EXPECT_EQ(title->subtitle(), "Ann, Bo, You");
    EXPECT_EQ(title->image(), UIImage::icGroupChat());
    EXPECT_EQ(title->badgeImage(), UIImage::icQvrnGroupIndicator());
    EXPECT_EQ(title->imgQvrnIndicator()->borderedImage(), UIImage::icQvrnGroupIndicator());
    EXPECT_FALSE(title->imgQvrnIndicator()->isHidden());
    // An empty std::function converts to false, so this proves the handler was cleared; the tap
    // below then checks the result from outside.
    EXPECT_FALSE(title->onTapHandler());
    bar.place(title);
    ASSERT_TRUE(bar.host.driver.tap(title));
    EXPECT_TRUE(bar.flow->steps.empty());
}

TEST(TitleView, CollapsesWithoutAPictureAndNeedsAContact) {
    Bar bar;
    // A null result, not an empty title, is the answer for an endpoint without a contact.
    EXPECT_FALSE(TitleView::viewForEndpoint(Endpoint(nullptr, "+15550102000", false), bar.flow));

    auto title = TitleView::make("Ann", std::nullopt, nullptr);
    title->setImage(nullptr);
    EXPECT_EQ(title->imgHeightConstraint()->constant(), 0);
    title->setTitle("Bo");
    EXPECT_EQ(title->title(), "Bo");
    // An endpoint without a contact changes nothing.
    title->updateForEndpoint(Endpoint(nullptr, "+15550102000", true));
    // The endpoint's true service flag must not leak through either: the update stops at the
    // missing contact, before title or badge is set.
    EXPECT_EQ(title->title(), "Bo");
    EXPECT_FALSE(title->hasBadge());
    // The badge sits on the picture's lower right corner, 14 points square.
    std::vector<std::string> placed;
    // The badge is a child of the picture, so the constraints between the two are looked up on the
    // picture. They are searched by description, which keeps the test independent of their order.
    for (const auto& c : title->imgView()->constraints()) placed.push_back(c->describe());
    EXPECT_NE(std::find(placed.begin(), placed.end(), "BorderedImageView.bottom = ImageView.bottom + 2"), placed.end());
    EXPECT_NE(std::find(placed.begin(), placed.end(), "BorderedImageView.trailing = ImageView.trailing + 2"), placed.end());
}

// Going from 0 to 3 must record no animation, and going from 3 to 4 must record one. The count is
// checked after both steps, so a late bump from the first would show up in the second.
TEST(BackBadgeView, CountsWithoutBumpingTheFirstChange) {
    UITestHost host;
    auto back = BackBadgeView::backBadgeView();
    EXPECT_TRUE(back->badgeView()->isHidden());
    EXPECT_EQ(back->badgeView()->backgroundColor(), UIColor::qvrnBlue());
    back->setBadgeCount(3);
    EXPECT_EQ(back->badgeCount(), 3);
    EXPECT_EQ(back->badgeView()->label()->text(), "3");
    EXPECT_TRUE(host.app.viewAnimations().empty());
    back->setBadgeCount(4);
    EXPECT_EQ(host.app.viewAnimations().size(), 1u);
    // The toolbar's drawRect is empty, so drawing it records no fills.
    EXPECT_TRUE(TransparentToolbar().draw().fills.empty());
}

}  // namespace
}  // namespace qv
