/*
 * Shows either the pictures of a library folder or a camera's shutter button, and hands the chosen
 * picture to the delegate. The pictures are read up to a size limit and decoded twice: once for
 * the list's thumbnails, and again when one is picked. `pickLibraryItem` and `takePicture` can be
 * called directly as well as by the buttons; both check the source type first and end in
 * `deliver`, which crops if editing is allowed. The folder, the camera's picture and its
 * permission live in the shared `ImagePickerSources`, and loading the view may write the
 * permission there.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/ui/AnimatedImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picture.h"
#include "platform/ui/ScrollView.h"  // StackView

namespace qv::platform::ui {

namespace {

// A library picture larger than this is not offered: no photo comes near it.
constexpr std::uintmax_t kMaxLibraryFileBytes = 64ull * 1024 * 1024;

// Goes by the name alone, in any letter case, so "A.JPG" passes. A file with other contents under
// such a name is only found out when it is decoded.
bool isPictureFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The parameter is an unsigned char because `std::tolower` is undefined for negative values,
    // which a plain char may have for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".gif";
}

// The size is checked before anything is read, and a file of exactly the limit still passes. A
// file that is missing or cannot be opened gives nullopt without throwing; an empty one gives
// empty bytes and is left to the decoder.
std::optional<Bytes> readBounded(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxLibraryFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PNG or JPEG as it is, a GIF as its first frame.
std::optional<Image> decodePicture(const Bytes& bytes) {
    if (auto image = Image::decode(bytes)) return image;
    auto animated = AnimatedImage::withGifData(bytes);
    if (!animated || !animated->posterImage() || !animated->posterImage()->bitmap()) return std::nullopt;
    return *animated->posterImage()->bitmap();
}

// A small copy of the picture for the library's list, its longer side `side` pixels (nearest
// pixel: it only has to be recognisable).
std::optional<Image> thumbnail(const Image& picture, uint32_t side) {
    // The 1.0 keeps a small picture at its own size instead of enlarging it. A picture of 480 by
    // 240 with side 120 has factor 0.25 and becomes 120 by 60.
    const double factor = std::min(1.0, static_cast<double>(side) / std::max(picture.width(), picture.height()));
    // A long thin picture would otherwise lose its short side: 1000 by 2 at side 120 has a height
    // of 0.24, which is cut to 0 and raised to 1.
    const auto width = std::max<uint32_t>(1, static_cast<uint32_t>(picture.width() * factor));
    const auto height = std::max<uint32_t>(1, static_cast<uint32_t>(picture.height() * factor));
    Bytes pixels;
    pixels.reserve(std::size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Goes back from the small picture to the original: with factor 0.25, x 119 reads
            // column 476. The minimum keeps the index inside the picture however the division
            // rounds.
            const uint8_t* p = picture.pixelAt(std::min(picture.width() - 1, static_cast<uint32_t>(x / factor)),
                                               std::min(picture.height() - 1, static_cast<uint32_t>(y / factor)));
            pixels.insert(pixels.end(), p, p + 4);
        }
    }
    return Image::make(width, height, std::move(pixels), 2.0, picture.alpha());
}

Image greyFrame() {
    constexpr uint32_t width = 1280;
    constexpr uint32_t height = 960;
    return *Image::make(width, height, Bytes(std::size_t{width} * height * 4, 128), 1.0, Image::Alpha::none);
}

}  // namespace

// Looks only at the folder itself, not its subfolders. An error in opening or stepping through it
// ends the walk without throwing, so a folder that does not exist gives an empty list.
std::vector<std::filesystem::path> ImagePickerSources::libraryItems() const {
    std::vector<std::filesystem::path> items;
    std::error_code error;
    for (std::filesystem::directory_iterator it(photoLibraryFolder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && isPictureFile(it->path())) items.push_back(it->path());
    }
    // Directory order is unspecified. Sorting before the cut makes the list, and which files fall
    // past the limit, the same on every call while the folder is unchanged.
    std::sort(items.begin(), items.end());
    if (items.size() > kMaxLibraryItems) items.resize(kMaxLibraryItems);
    return items;
}

// Rounds the rect outwards to whole pixels and cuts it to the picture: {10.5, 0, 20, 20} in a 100
// by 100 image covers columns 10 to 30, so the result is 21 by 20. The scale and alpha kind carry
// over from the image.
std::optional<Image> croppedPixels(const Image& image, Rect rect) {
    const double left = std::clamp(std::floor(rect.x), 0.0, static_cast<double>(image.width()));
    const double top = std::clamp(std::floor(rect.y), 0.0, static_cast<double>(image.height()));
    // The lower bound is `left`, so a negative width gives 0 rather than wrapping round in the
    // unsigned conversion. A rect wholly to the right of the image has both edges at its width,
    // and gives nullopt below.
    const double right = std::clamp(std::ceil(rect.x + rect.width), left, static_cast<double>(image.width()));
    const double bottom = std::clamp(std::ceil(rect.y + rect.height), top, static_cast<double>(image.height()));
    const auto x0 = static_cast<uint32_t>(left);
    const auto y0 = static_cast<uint32_t>(top);
    const auto width = static_cast<uint32_t>(right - left);
    const auto height = static_cast<uint32_t>(bottom - top);
    if (width == 0 || height == 0) return std::nullopt;
    Bytes pixels;
    pixels.reserve(std::size_t{width} * height * 4);
    for (uint32_t y = y0; y < y0 + height; ++y) {
        // One lookup per row is enough because a row's pixels lie side by side, four bytes each.
        const uint8_t* row = image.pixelAt(x0, y);
        pixels.insert(pixels.end(), row, row + std::size_t{width} * 4);
    }
    return Image::make(width, height, std::move(pixels), image.scale(), image.alpha());
}

// A null argument is replaced by default sources, so the other methods use `sources_` without
// checking it.
ImagePickerController::ImagePickerController(std::shared_ptr<ImagePickerSources> sources) : sources_(std::move(sources)) {
    if (!sources_) sources_ = std::make_shared<ImagePickerSources>();
}

// A permission not yet determined counts as not allowed. `loadView` is what settles it, so taking
// a picture before the view has loaded fails unless the sources were already authorised.
bool ImagePickerController::cameraAllowed() const {
    return sources_->cameraAuthorization == ImagePickerSources::CameraAuthorization::authorized;
}

// Lists the folder again on each call, so a file removed since the buttons were made gives false,
// as does one past the library's limit. False also means a picture that is too large or cannot be
// decoded, and in none of these cases is the delegate called.
bool ImagePickerController::pickLibraryItem(const std::string& fileName, std::optional<Rect> crop) {
    if (sourceType_ != SourceType::photoLibrary || !sources_->isSourceTypeAvailable(sourceType_)) return false;
    // Only a file the library offers, matched by its whole name: nothing else is read.
    const auto items = sources_->libraryItems();
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.filename() == fileName; });
    if (found == items.end()) return false;
    auto bytes = readBounded(*found);
    auto picture = bytes ? decodePicture(*bytes) : std::nullopt;
    if (!picture) return false;
    return deliver(std::move(*picture), *found, crop);
}

bool ImagePickerController::takePicture(std::optional<Rect> crop) {
    if (sourceType_ != SourceType::camera || !sources_->isSourceTypeAvailable(sourceType_) || !cameraAllowed()) return false;
    // A camera picture has no file, so the delegate gets no `imageURL`.
    return deliver(sources_->cameraPicture.value_or(greyFrame()), std::nullopt, crop);
}

// Returns false without calling the delegate when images are not among the media types. `crop`
// counts only when editing is allowed.
bool ImagePickerController::deliver(Image original, std::optional<std::filesystem::path> file, std::optional<Rect> crop) {
    if (std::find(mediaTypes_.begin(), mediaTypes_.end(), kMediaTypeImage) == mediaTypes_.end()) return false;
    ImagePickerMediaInfo info;
    info.mediaType = kMediaTypeImage;
    info.imageURL = std::move(file);
    if (allowsEditing_) {
        const double side = std::min(original.width(), original.height());
        // The default crop is the largest centred square: 1280 by 960 gives {160, 0, 960, 960}.
        const Rect square{(original.width() - side) / 2, (original.height() - side) / 2, side, side};
        const Rect wanted = crop.value_or(square);
        // A crop that misses the picture gives no edited image and no crop rect, but the original
        // is still delivered.
        if (auto edited = croppedPixels(original, wanted)) {
            // Reports the area really cut, not the one asked for: {-5, 0, 50, 50} on a larger
            // picture becomes {0, 0, 45, 50}. The size is read here, before `edited` is moved
            // away.
            info.cropRect = Rect{std::max(0.0, std::floor(wanted.x)), std::max(0.0, std::floor(wanted.y)),
                                 static_cast<double>(edited->width()), static_cast<double>(edited->height())};
            info.editedImage = std::move(edited);
        }
    }
    info.originalImage = std::move(original);
    // The delegate or the dismissal may drop the last other reference to this controller, so
    // `keep` holds it until the method returns. This needs the controller to be owned by a
    // `shared_ptr`.
    auto keep = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    if (auto d = delegate()) {
        // With a delegate the picker does not dismiss itself; closing it is left to the delegate.
        d->imagePickerController(*this, info);
    } else {
        dismiss(true);
    }
    return true;
}

// Follows the same rule as a delivery: the delegate is told and decides about closing, and the
// picker dismisses itself only when there is none.
void ImagePickerController::cancel() {
    auto keep = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    if (auto d = delegate()) {
        d->imagePickerControllerDidCancel(*this);
    } else {
        dismiss(true);
    }
}

void ImagePickerController::loadView() {
    // The system asks for the camera the first time the camera shows.
    if (sourceType_ == SourceType::camera &&
        sources_->cameraAuthorization == ImagePickerSources::CameraAuthorization::notDetermined) {
        // The answer is stored in the sources, so pickers sharing them do not ask again. It must
        // be settled before the shutter button is made below, which reads it once for its enabled
        // state.
        sources_->cameraAuthorization = sources_->grantCameraAccessWhenAsked ? ImagePickerSources::CameraAuthorization::authorized
                                                                            : ImagePickerSources::CameraAuthorization::denied;
    }
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    container->setBackgroundColor(sourceType_ == SourceType::camera ? Color::black() : Color::systemBackground());
    setView(container);
    // The controller holds its view, which holds the buttons and their actions. A strong pointer
    // in an action would close that circle and keep the controller alive for good.
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());

    auto title = std::make_shared<Label>();
    title->setAccessibilityIdentifier("imagePicker.title");
    title->setText(sourceType_ == SourceType::camera ? "Camera" : "Photos");
    title->setFont(Font::system(17, FontWeight::Semibold));
    title->setTextColor(sourceType_ == SourceType::camera ? Color::white() : Color::label());
    auto cancelButton = std::make_shared<Button>(Button::Type::System);
    cancelButton->setAccessibilityIdentifier("imagePicker.cancel");
    cancelButton->setTitle("Cancel", ControlStateNormal);
    cancelButton->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->cancel();
    });

    auto list = std::make_shared<StackView>();
    list->setAxis(StackView::Axis::Vertical);
    list->setSpacing(8);
    if (sourceType_ == SourceType::camera) {
        auto shutter = std::make_shared<Button>(Button::Type::System);
        shutter->setAccessibilityIdentifier("imagePicker.shutter");
        shutter->setTitle("Take Picture", ControlStateNormal);
        shutter->setEnabled(sources_->isSourceTypeAvailable(SourceType::camera) && cameraAllowed());
        shutter->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->takePicture();
        });
        list->addArrangedSubview(shutter);
    } else {
        for (const auto& item : sources_->libraryItems()) {
            const std::string name = item.filename().string();
            auto button = std::make_shared<Button>(Button::Type::System);
            button->setAccessibilityIdentifier("imagePicker.item." + name);
            button->setTitle(name, ControlStateNormal);
            auto bytes = readBounded(item);
            auto picture = bytes ? decodePicture(*bytes) : std::nullopt;
            // A file that is too large or cannot be decoded still gets its button, with the name
            // and no image.
            if (auto small = picture ? thumbnail(*picture, 120) : std::nullopt) {
                button->setImage(Picture::withBitmap(std::make_shared<const Image>(std::move(*small))), ControlStateNormal);
            }
            // The name is captured by value because the action runs long after this loop's
            // variables are gone.
            button->addAction(ControlEventTouchUpInside, [weak, name](Control&) {
                if (auto self = weak.lock()) self->pickLibraryItem(name);
            });
            list->addArrangedSubview(button);
        }
    }
    // The element type is spelled out because the three pointers have different types and are
    // converted to their common base.
    for (const auto& part : std::initializer_list<std::shared_ptr<View>>{title, cancelButton, list}) {
        // Left on, each part's frame would be turned into constraints that compete with those
        // below. The parts must also be in the container before activation, since a constraint
        // needs its views in one hierarchy.
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(part);
    }
    // The cancel button takes its height on the screen from the title, so moving the title moves
    // both. The list's trailing constant is negative to inset it from the right edge, and its
    // bottom is left free so that its height follows its contents.
    LayoutConstraint::activate({
        title->topAnchor().constraintEqualTo(container->safeAreaLayoutGuide().topAnchor(), 16),
        title->centerXAnchor().constraintEqualTo(container->centerXAnchor()),
        cancelButton->centerYAnchor().constraintEqualTo(title->centerYAnchor()),
        cancelButton->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 16),
        list->topAnchor().constraintEqualTo(title->bottomAnchor(), 24),
        list->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 20),
        list->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -20),
    });
}

}  // namespace qv::platform::ui
