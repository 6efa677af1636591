#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CGGeometry.h"
#include "messaging/attachments/StickerPickerDelegate.h"
#include "platform/PhotoLibrary.h"
#include "platform/Queue.h"

namespace qv::platform::ui {
class View;
}

namespace qv {

class AttachmentItem;
class ServerSettings;

// Chooses one picture for a message: asks for the source in an action sheet (camera, photo
// library, sticker, or removing the current choice), checks the camera and library permissions,
// runs the platform's image picker or the sticker picker, and reports the picture, its source
// (0 camera, 1 library, 2 sticker) and whether the user cancelled through one result callback.
// Also turns a chosen picture into the item that is sent, scaling still photos down first. Made
// for one pick and held by its caller until the result came. Main queue only.
class AttachmentPicker : public std::enable_shared_from_this<AttachmentPicker> {
public:
    using ResultBlock = StickerPickerDelegate::ResultClosure;
    using Anchor = std::shared_ptr<platform::ui::View>;
    using Permission = platform::PhotoLibrary::Authorization;

    // The platform image picker's source types.
    static constexpr int kSourceTypePhotoLibrary = 0;
    static constexpr int kSourceTypeCamera = 1;
    // The generic image media type, the only one the picker asks for.
    static constexpr const char* kMediaTypeImage = "public.image";

    // What the platform's image picker hands back for a pick.
    struct MediaInfo {
        std::string mediaType;
        std::optional<platform::Image> originalImage;
        std::optional<platform::Image> editedImage;
        std::optional<CGRect> cropRect;
        std::optional<std::filesystem::path> imageURL;
    };

    // What the picker reaches of the platform and the app: the camera and its permission, the
    // photo library permission, the presentation manager's sheet and alert, the image picker
    // (its answer: the pick, or none when cancelled) and its dismissal, the sticker picker, the
    // system settings page, the event tracker and the main queue.
    struct Platform {
        platform::Queue& mainQueue;
        std::function<bool()> isCameraAvailable{};
        std::function<Permission()> cameraPermission{};
        std::function<Permission()> libraryPermission{};
        std::function<void(const std::string& title, const std::vector<std::string>& buttons, const std::string& cancel,
                           const Anchor& sourceView, CGRect sourceRect, std::function<void(int index, bool cancelled)>)>
            showSheet{};
        std::function<void(int sourceType, bool allowsEditing, const Anchor& sourceView, CGRect sourceRect,
                           std::function<void(std::optional<MediaInfo>)>)>
            showImagePicker{};
        std::function<void()> dismissImagePicker{};
        std::weak_ptr<StickerPickerDelegate> stickers{};
        std::function<void(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                           const std::string& cancel, std::function<void(std::optional<std::size_t>)>)>
            showAlert{};
        std::function<void()> openSettingsPage{};
        std::function<void(const std::string& subCategory, const std::string& action)> trackAction{};
        // The service's largest still picture (640 x 960).
        CGSize maxAttachmentPhotoSize{640, 960};
    };

    static std::shared_ptr<AttachmentPicker> init(Platform platform);
    static std::shared_ptr<AttachmentPicker> initWithClearOption(Platform platform);

    void pickImageWithResultBlock(ResultBlock resultBlock, bool allowsEditing, const Anchor& sourceView, CGRect sourceRect);
    void pickStickerWithResultBlock(ResultBlock resultBlock, const Anchor& sourceView, CGRect sourceRect);

    // The sheet's answer: the chosen index (-1 for its cancel button).
    void processSheetResults(int index, bool cancelled);

    // The item that is sent for a chosen picture: still photos fitted within the largest size,
    // animated pictures as they are; a sticker for source 2. None without a picture.
    std::shared_ptr<AttachmentItem> attachmentToSend(const std::optional<PickedPicture>& picture, int sourceType) const;
    // A still picture fitted within `bounds`, never enlarged.
    static platform::Image fitted(const platform::Image& image, CGSize bounds);
    // The item sent for a still photo that comes from elsewhere (pasted, handed over with the
    // chat, given on the command line): fitted within the service's largest still picture, or
    // 640 x 960 without `settings`.
    static std::shared_ptr<AttachmentItem> stillPhotoToSend(const platform::Image& still, const ServerSettings* settings);
    // The platform's source type as a result's source code: camera 0, anything else 1.
    static int translateUIKitSource(int sourceType) { return sourceType == kSourceTypeCamera ? 0 : 1; }

    bool withClear() const { return withClear_; }
    int pickedFromSource() const { return pickedFromSource_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    AttachmentPicker(ConstructionKey, Platform platform, bool withClear);

private:
    void startPickingImage(ResultBlock resultBlock, bool allowsEditing, const Anchor& sourceView, CGRect sourceRect, bool isSticker);
    void startStickerPicker();
    void pickPhotoFrom(int sourceType);
    void showAlertForPermissions(bool camera);
    void didFinishPicking(std::optional<MediaInfo> info);
    void report(std::optional<PickedPicture> picture, bool cancelled);

    Platform platform_;
    bool withClear_ = false;
    bool allowsEditing_ = false;
    ResultBlock resultBlock_;
    int pickedFromSource_ = -1;
    Anchor sourceView_;
    CGRect sourceRect_{};
    int buttonIndexCamera_ = -1;
    int buttonIndexLibrary_ = -1;
    int buttonIndexSticker_ = -1;
    int buttonIndexClear_ = -1;
};

}  // namespace qv
