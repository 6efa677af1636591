/*
 * Drives the full-screen picture viewer with simulated taps in a hosted window and checks zooming,
 * pausing, bar toggling and sharing. The fixture pushes a viewer onto a navigation controller and
 * gives it callbacks that record into vectors and a counter, which the tests then read. Time is
 * moved on by hand, because a lone tap takes effect only once the wait for a second one has run
 * out. One test also compares the view dumps of a paused and a still viewer with a stored golden
 * text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/screens/AttachmentViewVC.h"
#include "platform/PhotoLibrary.h"
#include "platform/testing/TestRuntime.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A two-frame 2x2 GIF.
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF,
                    '!', 0xF9, 4, 0, 10, 0, 0, 0, ',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x44, 0x01, 0,
                    '!', 0xF9, 4, 0, 10, 0, 0, 0, ',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x84, 0x8F, 0x05, 0,
                    ';'};

std::shared_ptr<AttachmentItem> stillItem() {
    // The buffer holds four bytes a pixel, 40 * 30 * 4 = 4800. The result is dereferenced
    // unchecked, so change the dimensions and the buffer size together.
    return AttachmentItem::withImage(*platform::Image::make(40, 30, Bytes(40 * 30 * 4, 200)));
}

// The viewer pushed over a plain screen; its events and share sheets are recorded.
class AttachmentViewVCTest : public ::testing::Test {
protected:
    std::shared_ptr<AttachmentViewVC> show(std::shared_ptr<AttachmentItem> item) {
        // makeSheet stays empty, which gives a plain sheet of the shared things alone; the sharing
        // test counts on finding exactly one activity item.
        AttachmentViewVC::Links links;
        // The callbacks capture the fixture, so a viewer must not call them after the test has
        // ended.
        links.trackAction = [this](const std::string& sub, const std::string& action) { events.push_back(sub + "/" + action); };
        links.photos = photos;
        links.showPhotosPermissionAlert = [this] { ++permissionAlerts; };
        links.present = [this](const std::shared_ptr<ui::ActivityViewController>& sheet, const std::shared_ptr<ui::View>& anchor) {
            sheets.push_back(sheet);
            anchors.push_back(anchor);
        };
        auto viewer = std::make_shared<AttachmentViewVC>(links);
        // Set before the push, so the item is in place when the view loads.
        viewer->setItemToShow(std::move(item));
        root->pushViewController(viewer, false);
        host.settle();
        return viewer;
    }

    // A tap that is not followed by a second one.
    void singleTap() {
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(host.driver.tap("viewer.picture"));
        host.advanceBy(1s);
        host.settle();
    }

    // Members initialise in this order and later ones use earlier ones: photos needs the folder's
    // path, and window needs both host and root.
    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    // Shared with the viewer, so a test can change the authorization after the viewer is on
    // screen.
    std::shared_ptr<platform::PhotoLibrary> photos =
        std::make_shared<platform::PhotoLibrary>(folder.path(), platform::PhotoLibrary::Authorization::authorized);
    std::shared_ptr<ui::NavigationController> root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    std::shared_ptr<ui::Window> window = host.show(root);
    std::vector<std::string> events;
    std::vector<std::shared_ptr<ui::ActivityViewController>> sheets;
    std::vector<std::shared_ptr<ui::View>> anchors;
    int permissionAlerts = 0;
};

TEST_F(AttachmentViewVCTest, DoubleTapsZoomInAndBackWithoutCountingAsSingleTaps) {
    auto viewer = show(stillItem());
    EXPECT_EQ(events, std::vector<std::string>{"att-view/still"});
    // The first pass zooms from 1 to 3, the second from 3 back to 1. No time passes between the
    // two taps of a pair, so they count as a double tap.
    for (double expected : {AttachmentViewVC::kZoomedScale, 1.0}) {
        ASSERT_TRUE(host.driver.tap("viewer.picture"));
        ASSERT_TRUE(host.driver.tap("viewer.picture"));
        // Long enough for a stray single tap to fire, which gives the navigation bar check below
        // its meaning.
        host.advanceBy(1s);
        host.settle();
        EXPECT_EQ(viewer->scroll()->zoomScale(), expected);
        EXPECT_FALSE(root->isNavigationBarHidden());  // no single tap went through
    }
    EXPECT_FALSE(viewer->zoomed());
}

TEST_F(AttachmentViewVCTest, SingleTapsPauseAndPlayAnAnimatedPictureAndToggleTheBarForAStillOne) {
    auto gif = AttachmentItem::withGif(kGif);
    ASSERT_EQ(gif->type(), AttachmentItem::Type::animated);
    auto viewer = show(gif);
    EXPECT_EQ(events, std::vector<std::string>{"att-view/gif"});
    ASSERT_TRUE(viewer->image()->isAnimating());
    singleTap();
    EXPECT_FALSE(viewer->image()->isAnimating());
    auto mark = viewer->playMark();
    ASSERT_TRUE(mark);
    // The frames read below are settled only after a layout pass.
    viewer->view()->layoutIfNeeded();
    EXPECT_EQ(mark->alpha(), 0.7);
    const auto picture = viewer->image()->bounds();
    EXPECT_EQ(mark->frame().width, 60);
    EXPECT_EQ(mark->frame().midX(), picture.midX());
    EXPECT_EQ(mark->frame().midY(), picture.midY());
    qv::testing::screenPicture(*window, "viewer-paused");
    // Dumped now, while paused; the still viewer's dump is appended later and both are compared as
    // one text, so the order of the sections matters.
    std::string written = "viewer-paused\n" + host.driver.dump();
    EXPECT_FALSE(root->isNavigationBarHidden());

    ASSERT_TRUE(host.driver.tap("viewer.picture"));
    host.advanceBy(400ms);  // the single tap waits out a second tap
    host.advanceBy(300ms);  // then the mark fades
    host.settle();
    EXPECT_TRUE(viewer->image()->isAnimating());
    // The mark is gone altogether, not just faded to transparent.
    EXPECT_FALSE(viewer->playMark());
    root->popViewController(false);
    host.settle();

    auto still = show(stillItem());
    qv::testing::screenPicture(*window, "viewer-still");
    written += "viewer-still\n" + host.driver.dump();
    EXPECT_EQ(written, qv::testing::readScreenGolden("conversation-viewer"));
    // The first tap hides the bar and the second brings it back; neither adds a play mark.
    for (bool hidden : {true, false}) {
        singleTap();
        EXPECT_EQ(root->isNavigationBarHidden(), hidden);
        EXPECT_FALSE(still->playMark());
    }
}

// An animated picture is shared as its GIF bytes so it stays animated, a still one as a picture;
// a save to the album asks for the library when never asked and tells how to allow it when refused.
TEST_F(AttachmentViewVCTest, SharingOffersThePictureAndLooksAfterTheAlbumPermission) {
    using Authorization = platform::PhotoLibrary::Authorization;
    auto viewer = show(AttachmentItem::withGif(kGif));
    ASSERT_TRUE(host.driver.tap("viewer.share"));
    ASSERT_EQ(sheets.size(), 1u);
    // The sheet points at the share button the bar draws.
    ASSERT_TRUE(anchors[0]);
    EXPECT_EQ(anchors[0], host.driver.find("viewer.share"));
    EXPECT_EQ(sheets[0]->presentationController().sourceView.lock(), anchors[0]);
    ASSERT_EQ(sheets[0]->activityItems().size(), 1u);
    ASSERT_TRUE(sheets[0]->activityItems()[0].asBytes());
    EXPECT_EQ(*sheets[0]->activityItems()[0].asBytes(), kGif);

    AttachmentViewVC::Links record;
    // Adds to the same vector as the fixture's callback, so the count runs on from 1 to 2, while
    // anchors gets no entry.
    record.present = [&](const std::shared_ptr<ui::ActivityViewController>& sheet, const std::shared_ptr<ui::View>&) { sheets.push_back(sheet); };
    AttachmentViewVC::showShareActivityForItem(stillItem(), nullptr, record);
    ASSERT_EQ(sheets.size(), 2u);
    const auto* png = sheets[1]->activityItems()[0].asBytes();
    ASSERT_TRUE(png);
    // A still picture travels as encoded PNG bytes, recognised by the first four bytes of the PNG
    // signature.
    EXPECT_EQ(Bytes(png->begin(), png->begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));

    AttachmentViewVC::showShareActivityForItem(AttachmentItem::itemWithData(std::nullopt, "none"), nullptr, record);
    EXPECT_EQ(sheets.size(), 2u);  // nothing to share

    struct Case { Authorization status; std::optional<std::string> activity; int alerts; Authorization after; };
    // The last row has a denied library but a mail activity, so no alert is due: the permission
    // matters only for saving to the album.
    const Case cases[] = {
        {Authorization::denied, "com.apple.UIKit.activity.SaveToCameraRoll", 1, Authorization::denied},
        {Authorization::restricted, "com.apple.UIKit.activity.SaveToCameraRoll", 1, Authorization::restricted},
        {Authorization::notDetermined, "com.apple.UIKit.activity.SaveToCameraRoll", 0, Authorization::authorized},
        {Authorization::denied, "com.apple.UIKit.activity.Mail", 0, Authorization::denied},
    };
    for (const auto& c : cases) {
        photos->setAuthorizationStatus(c.status);
        // Counts in the notDetermined row, where the request is answered with yes and the status
        // ends as authorized.
        photos->setAnswersRequestWith(true);
        permissionAlerts = 0;
        ASSERT_TRUE(host.driver.tap("viewer.share"));
        // The tap has just appended a new sheet, so the last one belongs to this row; finishing it
        // sets off the permission handling.
        sheets.back()->userFinish(c.activity, true);
        host.settle();
        // The status number in the message tells which row failed, as the loop goes on after a
        // failed expectation.
        EXPECT_EQ(permissionAlerts, c.alerts) << static_cast<int>(c.status);
        EXPECT_EQ(photos->authorizationStatus(), c.after) << static_cast<int>(c.status);
    }
}

}  // namespace
}  // namespace qv
