#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

class ImagePickerController;

// What a pick hands the delegate: the media type, the picture as taken or chosen, and with
// editing allowed the cropped picture and its crop rectangle (in the original's pixels); a
// picture chosen from the library also names its file.
struct ImagePickerMediaInfo {
    std::string mediaType;
    std::optional<Image> originalImage;
    std::optional<Image> editedImage;
    std::optional<Rect> cropRect;
    std::optional<std::filesystem::path> imageURL;
};

// Told of the user's pick or cancel. The delegate dismisses the picker; a picker without a
// delegate dismisses itself.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerController(ImagePickerController& picker, const ImagePickerMediaInfo& info) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

// The device's picture sources as the picker sees them, scripted: whether the camera and the
// photo library are there, the camera's permission and what the user answers when asked for
// it, what the camera sees, and the folder whose pictures the library offers. Main queue only.
struct ImagePickerSources {
    enum class CameraAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
    enum class SourceType { photoLibrary = 0, camera = 1 };

    bool cameraAvailable = true;
    bool photoLibraryAvailable = true;
    CameraAuthorization cameraAuthorization = CameraAuthorization::notDetermined;
    bool grantCameraAccessWhenAsked = true;
    // What a shot takes; none: a plain grey 1280 x 960 frame.
    std::optional<Image> cameraPicture;
    std::filesystem::path photoLibraryFolder;

    bool isSourceTypeAvailable(SourceType type) const {
        return type == SourceType::camera ? cameraAvailable : photoLibraryAvailable;
    }
    // The PNG, JPEG and GIF files of the library folder, in name order (at most `kMaxLibraryItems`).
    std::vector<std::filesystem::path> libraryItems() const;
    static constexpr std::size_t kMaxLibraryItems = 500;
};

// The system's picker of a photo: the camera's shutter, or the photo library's pictures, each
// a button naming its file, and a "Cancel" button. A pick goes to the delegate as the original
// picture (with its file for a library pick), and, with editing allowed, the picture cropped
// (by default to its centred square, as the system's editor starts). Asks for the camera
// permission when it first shows the camera; without it the shutter is off. Only picks of a
// media type it was asked for are made. Main queue only; holds its delegate weakly.
class ImagePickerController : public ViewController {
public:
    using SourceType = ImagePickerSources::SourceType;
    static constexpr const char* kMediaTypeImage = "public.image";

    explicit ImagePickerController(std::shared_ptr<ImagePickerSources> sources);

    const std::shared_ptr<ImagePickerSources>& sources() const { return sources_; }
    SourceType sourceType() const { return sourceType_; }
    void setSourceType(SourceType type) { sourceType_ = type; }
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // What the user does (the picker's buttons call these). A library pick takes one of the
    // library's items, named by its file name; with editing allowed `crop` (clamped to the
    // picture) is the user's crop. False, and nothing is delivered, when the source is not this
    // one, the file is not in the library or holds no picture, or images were not asked for.
    bool pickLibraryItem(const std::string& fileName, std::optional<Rect> crop = std::nullopt);
    bool takePicture(std::optional<Rect> crop = std::nullopt);
    void cancel();

    void loadView() override;

private:
    bool deliver(Image original, std::optional<std::filesystem::path> file, std::optional<Rect> crop);
    bool cameraAllowed() const;

    std::shared_ptr<ImagePickerSources> sources_;
    SourceType sourceType_ = SourceType::photoLibrary;
    std::vector<std::string> mediaTypes_{kMediaTypeImage};
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

// The pixels of `image` inside `rect` (clamped to the picture, in its pixels); none when
// nothing of it is inside.
std::optional<Image> croppedPixels(const Image& image, Rect rect);

}  // namespace qv::platform::ui
