/*
 * Runs a pick as a chain of callbacks: a source sheet, a permission check, the platform's image
 * picker, then a crop or a GIF read, with the outcome handed to the stored result block. The
 * button indexes set while the sheet is built decide what its answer means, and the source
 * remembered when the image picker opens decides the code reported later. Sheet and image picker
 * hold the picker weakly, so an answer that arrives after the caller let go of it is dropped.
 * Turning the reported picture into a sendable item is a separate step the caller takes
 * afterwards.
 */
#include "messaging/attachments/AttachmentPicker.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/UIImageResizing.h"
#include "messaging/attachments/AttachmentItem.h"
#include "session/ServerSettings.h"

namespace qv {

namespace {

std::string localized(const char* text) { return StringTable::main().localizedString(text); }

// A permission not asked for yet passes too, so the image picker opens instead of the alert;
// limited library access passes as well.
bool allows(AttachmentPicker::Permission permission) {
    return permission != AttachmentPicker::Permission::restricted && permission != AttachmentPicker::Permission::denied;
}

// Reads the raw bytes unformatted, so whitespace bytes survive. A file that cannot be opened gives
// none, an empty one gives empty bytes.
std::optional<Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::shared_ptr<AttachmentPicker> AttachmentPicker::init(Platform platform) {
    return std::make_shared<AttachmentPicker>(ConstructionKey{}, std::move(platform), false);
}

std::shared_ptr<AttachmentPicker> AttachmentPicker::initWithClearOption(Platform platform) {
    return std::make_shared<AttachmentPicker>(ConstructionKey{}, std::move(platform), true);
}

AttachmentPicker::AttachmentPicker(ConstructionKey, Platform platform, bool withClear)
    : platform_(std::move(platform)), withClear_(withClear) {}

void AttachmentPicker::pickImageWithResultBlock(ResultBlock resultBlock, bool allowsEditing, const Anchor& sourceView,
                                                CGRect sourceRect) {
    startPickingImage(std::move(resultBlock), allowsEditing, sourceView, sourceRect, false);
}

void AttachmentPicker::pickStickerWithResultBlock(ResultBlock resultBlock, const Anchor& sourceView, CGRect sourceRect) {
    startPickingImage(std::move(resultBlock), false, sourceView, sourceRect, true);
}

void AttachmentPicker::startPickingImage(ResultBlock resultBlock, bool allowsEditing, const Anchor& sourceView,
                                         CGRect sourceRect, bool isSticker) {
    if (!sourceView) {
        // There is nowhere to attach a sheet, so the pick ends before any member changes. The code
        // is written out here because no source has been recorded for this pick.
        if (resultBlock) resultBlock(std::nullopt, isSticker ? 2 : 0, true);
        return;
    }
    // Indexes left from an earlier sheet must not match this one's answer; -1 marks a choice that
    // is not offered.
    buttonIndexCamera_ = buttonIndexLibrary_ = buttonIndexSticker_ = buttonIndexClear_ = -1;
    pickedFromSource_ = -1;
    allowsEditing_ = allowsEditing;
    resultBlock_ = std::move(resultBlock);
    sourceView_ = sourceView;
    sourceRect_ = sourceRect;
    // Without the remove choice the sheet would hold a single button, so it is skipped.
    if (isSticker && !withClear_) return startStickerPicker();

    std::vector<std::string> buttons;
    if (isSticker) {
        // These numbers must equal the positions in `buttons`, since the sheet answers with a
        // position.
        buttonIndexSticker_ = 0;
        buttonIndexClear_ = 1;
        buttons = {localized("Choose sticker"), localized("Remove Selected Sticker")};
    } else {
        buttonIndexCamera_ = 0;
        buttonIndexLibrary_ = 1;
        buttons = {localized("Take Photo"), localized("Select Photo")};
        if (withClear_) {
            buttonIndexClear_ = 2;
            buttons.push_back(localized("Remove"));
        }
    }
    if (!platform_.showSheet) return;
    std::weak_ptr<AttachmentPicker> weak = weak_from_this();
    platform_.showSheet(localized("Choose Image Source"), buttons, QVRNStrings::shared().cancelButtonTitle(), sourceView_, sourceRect_,
                        [weak](int index, bool cancelled) {
                            if (auto self = weak.lock()) self->processSheetResults(index, cancelled);
                        });
}

// Before an image picker has opened the remembered source is -1, which translates to 1; cancelling
// or removing in the sheet therefore reports source 1.
void AttachmentPicker::report(std::optional<PickedPicture> picture, bool cancelled) {
    if (resultBlock_) resultBlock_(std::move(picture), translateUIKitSource(pickedFromSource_), cancelled);
}

void AttachmentPicker::processSheetResults(int index, bool cancelled) {
    if (!resultBlock_) return;
    if (cancelled) return report(std::nullopt, true);
    std::weak_ptr<AttachmentPicker> weak = weak_from_this();
    // The alert is queued rather than shown from inside the sheet's own callback, so it comes up
    // after that callback has returned. The queued closure copies the weak pointer and the flag,
    // because this function's locals are gone by then.
    auto alertLater = [&](bool camera) {
        platform_.mainQueue.async([weak, camera] {
            if (auto self = weak.lock()) self->showAlertForPermissions(camera);
        });
    };
    // The `index >= 0` guard matters because choices not offered hold -1: an answer of -1 would
    // otherwise match the first of them. Removing is no picture with `cancelled` false, which
    // tells it apart from a cancel.
    if (index >= 0 && index == buttonIndexClear_) return report(std::nullopt, false);
    if (index >= 0 && index == buttonIndexCamera_) {
        const bool available = platform_.isCameraAvailable && platform_.isCameraAvailable();
        const auto permission = platform_.cameraPermission ? platform_.cameraPermission() : Permission::notDetermined;
        if (available && allows(permission)) return pickPhotoFrom(kSourceTypeCamera);
        return alertLater(true);
    }
    if (index >= 0 && index == buttonIndexLibrary_) {
        const auto permission = platform_.libraryPermission ? platform_.libraryPermission() : Permission::notDetermined;
        if (allows(permission)) return pickPhotoFrom(kSourceTypePhotoLibrary);
        return alertLater(false);
    }
    if (index >= 0 && index == buttonIndexSticker_) return startStickerPicker();
    report(std::nullopt, true);
}

// The sticker picker gets the result block itself, so its answer bypasses `report` and brings its
// own source code.
void AttachmentPicker::startStickerPicker() {
    if (!resultBlock_) return;
    if (auto stickers = platform_.stickers.lock()) stickers->changeDetailToStickersWithResultClosure(resultBlock_);
}

void AttachmentPicker::pickPhotoFrom(int sourceType) {
    // Set before the picker is shown, since `report` translates it when the answer comes.
    pickedFromSource_ = sourceType;
    if (!platform_.showImagePicker) return;
    std::weak_ptr<AttachmentPicker> weak = weak_from_this();
    platform_.showImagePicker(sourceType, allowsEditing_, sourceView_, sourceRect_, [weak](std::optional<MediaInfo> info) {
        if (auto self = weak.lock()) self->didFinishPicking(std::move(info));
    });
}

void AttachmentPicker::didFinishPicking(std::optional<MediaInfo> info) {
    // Dismissed for a cancel as well as for a pick, and before the result block runs.
    if (platform_.dismissImagePicker) platform_.dismissImagePicker();
    if (!info) return report(std::nullopt, true);
    std::optional<PickedPicture> picked;
    if (info->mediaType == kMediaTypeImage) {
        // The original is preferred because the crop is applied here; the edited picture stands in
        // when there is no original.
        std::optional<platform::Image> image = info->originalImage ? info->originalImage : info->editedImage;
        if (image && info->cropRect) {
            const auto& crop = *info->cropRect;
            // Cropping runs when the rectangle is smaller in at least one direction: 50 x 40 on a
            // 100 x 80 picture crops, 100 x 80 does not. If cropping fails the whole picture is
            // kept.
            if (crop.width < image->width() || crop.height < image->height()) {
                OrientedImage oriented{std::make_shared<const platform::Image>(*image)};
                if (auto cropped = croppedImage(oriented, crop); cropped && cropped->bitmap) image = *cropped->bitmap;
            }
        }
        if (info->imageURL) {
            // The file's own bytes are taken because the decoded picture holds no animation. A GIF
            // wins over the still, so a crop does not affect it.
            if (auto bytes = readFile(*info->imageURL); bytes && AttachmentItem::isGif(*bytes)) {
                picked = PickedPicture{std::nullopt, std::move(*bytes)};
            }
        }
        if (!picked && image) picked = PickedPicture{std::move(image), std::nullopt};
    }
    report(std::move(picked), false);
}

void AttachmentPicker::showAlertForPermissions(bool camera) {
    if (!platform_.showAlert) return;
    const char* message =
        camera ? "To send pictures from camera Vormelian needs camera access permissions. Please go to Settings and allow access for Vormelian."
               : "To send pictures from photo library Vormelian needs photo library access permissions. Please go to Settings and allow access for Vormelian.";
    // Copied out so that the alert's button still works once the picker is gone.
    auto openSettings = platform_.openSettingsPage;
    platform_.showAlert(localized("Camera access required"), localized(message), {QVRNStrings::shared().openSettingsButtonTitle()}, QVRNStrings::shared().cancelButtonTitle(),
                        [openSettings](std::optional<std::size_t> chosen) {
                            if (chosen && *chosen == 0 && openSettings) openSettings();
                        });
}

// The smaller of the two side ratios sets the scale: 4032 x 3024 within 640 x 960 gives 640 /
// 4032, so 640 x 480. If resizing fails the picture comes back at its own size.
platform::Image AttachmentPicker::fitted(const platform::Image& image, CGSize bounds) {
    OrientedImage oriented{std::make_shared<const platform::Image>(image)};
    auto resized = resizedImageWithContentMode(oriented, UIViewContentMode::ScaleAspectFit, bounds, CGInterpolationQuality::High);
    return resized && resized->bitmap ? *resized->bitmap : image;
}

std::shared_ptr<AttachmentItem> AttachmentPicker::stillPhotoToSend(const platform::Image& still, const ServerSettings* settings) {
    const auto bounds = settings ? settings->maxAttachmentPhotoSize() : ServerSettings::Size{640, 960};
    auto item = AttachmentItem::withImage(fitted(still, {bounds.width, bounds.height}));
    if (item) item->setMetaType(0);
    return item;
}

// GIF bytes win when both forms are present and are never resized, as that would mean re-encoding
// the animation. Having no picture is recorded with the tracker and gives null.
std::shared_ptr<AttachmentItem> AttachmentPicker::attachmentToSend(const std::optional<PickedPicture>& picture, int sourceType) const {
    if (!picture || (!picture->gif && !picture->still)) {
        if (platform_.trackAction) platform_.trackAction("stickers", "nogo");
        return nullptr;
    }
    auto item = picture->gif ? AttachmentItem::withGif(*picture->gif)
                             : AttachmentItem::withImage(fitted(*picture->still, platform_.maxAttachmentPhotoSize));
    if (!item) return nullptr;
    item->setMetaType(sourceType == 2 ? AttachmentItem::kStickerMetaType : 0);
    return item;
}

}  // namespace qv
