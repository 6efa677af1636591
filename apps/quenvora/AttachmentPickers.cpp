/*
 * Turns the app's parts into a function that builds a new attachment picker for each pick, wiring
 * the picker's platform hooks to closures over those parts. The hooks lock the presentation queue
 * and the flow manager only when they run, so a picker left over after either is gone simply shows
 * nothing. A system image picker reports back through one delegate object, shared by the hook that
 * shows it and the hook that dismisses it, and that object passes the result to the callback of
 * the pick.
 */
#include "apps/quenvora/AttachmentPickers.h"

#include <optional>
#include <string>
#include <vector>

#include "messaging/attachments/AttachmentPicker.h"
#include "session/QBTracker.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

// The attachment picker's side of one system image picker: hands its pick or cancel on once,
// and only for the picker it showed.
class ImagePickerAnswer : public ui::ImagePickerControllerDelegate {
public:
    using Done = std::function<void(std::optional<AttachmentPicker::MediaInfo>)>;

    // Replaces whatever was shown before: the earlier callback is dropped uncalled, and late
    // events from the earlier picker no longer match in the checks below.
    void show(const std::shared_ptr<ui::ImagePickerController>& picker, Done done) {
        shown_ = picker;
        done_ = std::move(done);
    }
    std::shared_ptr<ui::ImagePickerController> shown() const { return shown_.lock(); }

    void imagePickerController(ui::ImagePickerController& picker, const ui::ImagePickerMediaInfo& info) override {
        // Compared by address. Once the shown picker has been destroyed, shown() gives null, which
        // no live picker equals, so the event is ignored.
        if (&picker != shown().get()) return;
        answer(AttachmentPicker::MediaInfo{info.mediaType, info.originalImage, info.editedImage, info.cropRect, info.imageURL});
    }
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override {
        if (&picker != shown().get()) return;
        answer(std::nullopt);
    }

private:
    // The callback is moved out and the member cleared before the call. A second event then finds
    // nothing to call, and a callback that shows another picker can store its own without it being
    // wiped afterwards.
    void answer(std::optional<AttachmentPicker::MediaInfo> info) {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) done(std::move(info));
    }

    // Weak, so remembering which picker was shown does not prolong its life.
    std::weak_ptr<ui::ImagePickerController> shown_;
    Done done_;
};

}  // namespace

std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> attachmentPickers(AttachmentPickerParts parts) {
    return [parts](bool withClear) -> std::shared_ptr<AttachmentPicker> {
        // Checked before anything else because the queue and the photo library are plain
        // references into the app. A default weak pointer counts as expired too, so parts without
        // `alive` never yield a picker.
        if (parts.alive.expired()) return nullptr;
        // Filled in on the first pick that finds it empty. The sources object is shared, so later
        // picks see the same folder, and one already set is kept.
        if (parts.sources->photoLibraryFolder.empty()) parts.sources->photoLibraryFolder = parts.photos.folder();
        auto presentation = parts.presentation;
        // Asked for again on each pick; with no function given, the pointer stays empty and the
        // settings hook does nothing.
        std::weak_ptr<FlowManager> flow = parts.flow ? parts.flow() : std::weak_ptr<FlowManager>();
        AttachmentPicker::Platform platform{parts.mainQueue};
        // Captured by reference, so the photo library has to outlive the picker.
        platform.libraryPermission = [&photos = parts.photos] { return photos.authorizationStatus(); };
        auto sources = parts.sources;
        platform.isCameraAvailable = [sources] { return sources->isSourceTypeAvailable(ui::ImagePickerSources::SourceType::camera); };
        // The camera's states are the library's first four, by value.
        platform.cameraPermission = [sources] { return static_cast<AttachmentPicker::Permission>(static_cast<int>(sources->cameraAuthorization)); };
        // The system's picker: full screen for the camera, a popover at the anchor for the library.
        auto answer = std::make_shared<ImagePickerAnswer>();
        platform.showImagePicker = [presentation, sources, answer](int sourceType, bool allowsEditing, const AttachmentPicker::Anchor& anchor,
                                                                   ui::Rect rect, ImagePickerAnswer::Done done) {
            auto queue = presentation.lock();
            if (!queue) return;
            auto picker = std::make_shared<ui::ImagePickerController>(sources);
            const bool camera = sourceType == AttachmentPicker::kSourceTypeCamera;
            // Anything other than the camera constant falls to the photo library.
            picker->setSourceType(camera ? ui::ImagePickerSources::SourceType::camera : ui::ImagePickerSources::SourceType::photoLibrary);
            picker->setMediaTypes({AttachmentPicker::kMediaTypeImage});
            picker->setAllowsEditing(allowsEditing);
            picker->setDelegate(answer);
            // Registered before presenting, so that the picker is already recognised when its
            // first event arrives.
            answer->show(picker, std::move(done));
            // A popover needs something to point at, so a library picker without an anchor is
            // shown modally like the camera.
            if (camera || !anchor) {
                queue->showAgnosticModalViewController(picker);
            } else {
                queue->showPopoverViewController(picker, ui::PresentationController::ArrowAny, anchor, rect);
            }
        };
        // Needs both the queue and a picker that still exists; otherwise there is nothing to
        // dismiss. The hook itself does not answer the pick.
        platform.dismissImagePicker = [presentation, answer] {
            auto queue = presentation.lock();
            if (auto picker = answer->shown(); queue && picker) queue->dismissPresentedViewController(picker, nullptr);
        };
        platform.showSheet = [presentation](const std::string& title, const std::vector<std::string>& buttons, const std::string& cancel,
                                            const AttachmentPicker::Anchor& source, ui::Rect rect, std::function<void(int, bool)> done) {
            auto queue = presentation.lock();
            if (!queue) return;
            // The sheet hands on both the index and the cancelled flag, leaving it to the receiver
            // to tell them apart.
            queue->showSheetWithTitle(title, buttons, cancel, 1, source, rect, [done](int64_t index, bool cancelled) {
                if (done) done(static_cast<int>(index), cancelled);
            });
        };
        platform.showAlert = [presentation](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                                            const std::string& cancel, std::function<void(std::optional<std::size_t>)> done) {
            auto queue = presentation.lock();
            if (!queue) return;
            queue->showAlertWithTitle(title, message, buttons, cancel, 1, [done](int64_t index, bool cancelled) {
                if (!done) return;
                // Here the two are folded into one optional: index 2 without cancel gives 2, while
                // a cancel or an index of -1 gives no choice. The sign is tested before the cast,
                // which would turn -1 into a huge number.
                done(cancelled || index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index)));
            });
        };
        platform.stickers = flow;
        platform.openSettingsPage = [flow] {
            if (auto manager = flow.lock()) manager->openSettingsPage();
        };
        // Without the flag the hook is left unset, rather than set to a function that does
        // nothing.
        if (parts.trackActions) {
            platform.trackAction = [](const std::string& subCategory, const std::string& action) {
                QBTracker::sharedTracker()->trackActionWithSubCategory(subCategory, action, std::nullopt);
            };
        }
        return withClear ? AttachmentPicker::initWithClearOption(std::move(platform)) : AttachmentPicker::init(std::move(platform));
    };
}

}  // namespace qv
