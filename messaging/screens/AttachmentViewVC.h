#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AnimatedImage.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class AttachmentItem;

namespace platform {
class PhotoLibrary;
}

// The full-screen viewer of a message picture: the picture in a zooming scroll view, a double
// tap zooms in and out, a single tap pauses or plays an animated picture (a play mark shows while
// paused) or hides and shows the navigation bar for a still one, and the bar's share button
// offers the picture to the share sheet. Main queue only; what it hands out holds it weakly.
class AttachmentViewVC : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static constexpr int kPlayMarkTag = 208;
    static constexpr double kZoomedScale = 3.0;
    static constexpr const char* kShareIdentifier = "viewer.share";
    // Orientations, one bit per `ui::InterfaceOrientation`.
    static constexpr unsigned kOrientationPortrait = 1u << 1;
    static constexpr unsigned kOrientationAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4);

    // What the viewer reaches beyond messaging: the app's event tracker, the photo library and
    // the alert that tells how to allow it, and how a share sheet is shown (anchor: the view it
    // points at, or none for full screen).
    struct Links {
        std::function<void(const std::string& subCategory, const std::string& action)> trackAction;
        std::shared_ptr<platform::PhotoLibrary> photos;
        std::function<void()> showPhotosPermissionAlert;
        std::function<void(const std::shared_ptr<ui::ActivityViewController>&, const std::shared_ptr<ui::View>& anchor)> present;
        // Makes the share sheet for the shared things, with the app's share-title provider put
        // before them; none given: a plain sheet of the things alone.
        std::function<std::shared_ptr<ui::ActivityViewController>(std::vector<platform::Value> things)> makeSheet;
    };

    explicit AttachmentViewVC(Links links);

    const std::shared_ptr<AttachmentItem>& itemToShow() const { return itemToShow_; }
    void setItemToShow(std::shared_ptr<AttachmentItem> item) { itemToShow_ = std::move(item); }
    bool zoomed() const { return zoomed_; }
    const std::shared_ptr<ui::AnimatedImageView>& image() const { return image_; }
    const std::shared_ptr<ui::ScrollView>& scroll() const { return scroll_; }
    std::shared_ptr<ui::View> playMark() const;

    // Every orientation on a pad, portrait elsewhere.
    unsigned supportedInterfaceOrientations() const;

    void loadView() override;
    void viewDidLoad() override;
    std::shared_ptr<ui::View> viewForZooming(ui::ScrollView&) override { return image_; }

    void handleSingleTap();
    void handleDoubleTap();
    void startAnimatingGif();
    void stopAnimatingGif();
    void onActionClicked(const std::shared_ptr<ui::View>& anchor);
    // The view the navigation bar shows for the share button; none while the bar is hidden.
    std::shared_ptr<ui::View> shareButtonView();

    // Offers the item to the share sheet: GIF bytes for an animated item (so it stays animated),
    // else its still picture; nothing without either. Saving it to the album asks for the photo
    // library when never asked, or tells how to allow it when refused.
    static void showShareActivityForItem(const std::shared_ptr<AttachmentItem>& item,
                                         const std::shared_ptr<ui::View>& anchor, const Links& links);

private:
    bool isAnimatedItem() const;

    Links links_;
    bool zoomed_ = false;
    std::shared_ptr<AttachmentItem> itemToShow_;
    std::shared_ptr<ui::AnimatedImageView> image_ = std::make_shared<ui::AnimatedImageView>();
    std::shared_ptr<ui::ScrollView> scroll_ = std::make_shared<ui::ScrollView>();
};

}  // namespace qv
