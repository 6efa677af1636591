/*
 * Turns raw bytes into a picture item and back into bytes for saving or sending. The factories set
 * the kind together with the still image and, for a GIF, its original bytes; the accessors then go
 * by the kind alone.
 */
#include "messaging/attachments/AttachmentItem.h"

#include "platform/Gif.h"

namespace qv {

std::shared_ptr<AttachmentItem> AttachmentItem::withImage(platform::Image image) {
    auto item = std::make_shared<AttachmentItem>();
    item->type_ = Type::still;
    item->still_ = std::move(image);
    return item;
}

std::shared_ptr<AttachmentItem> AttachmentItem::withGif(Bytes gif) {
    auto item = std::make_shared<AttachmentItem>();
    item->type_ = Type::animated;
    // Must come before the move below, which empties `gif`.
    item->still_ = platform::Gif::firstFrame(gif);
    item->gif_ = std::move(gif);
    return item;
}

bool AttachmentItem::isGif(const Bytes& data) { return platform::Gif::hasSignature(data); }

std::shared_ptr<AttachmentItem> AttachmentItem::itemWithData(const std::optional<Bytes>& data, std::string_view) {
    // Missing and empty data are treated alike and marked with emptyStill_, which sets them apart
    // from bytes that could not be read.
    if (!data || data->empty()) {
        auto item = std::make_shared<AttachmentItem>();
        item->emptyStill_ = true;
        return item;
    }
    if (isGif(*data)) {
        auto item = withGif(*data);
        // A signature without a drawable frame gives a blank item, not an animated one.
        return item->still_ ? item : std::make_shared<AttachmentItem>();
    }
    if (auto image = platform::Image::decode(*data)) return withImage(std::move(*image));
    return std::make_shared<AttachmentItem>();
}

std::shared_ptr<AttachmentItem> AttachmentItem::placeholder() {
    // A plain grey square stands for the placeholder artwork.
    static const auto item = [] {
        constexpr uint32_t kSide = 8;
        Bytes pixels(kSide * kSide * 4, 0xC0);
        return withImage(platform::Image::make(kSide, kSide, std::move(pixels)).value_or(platform::Image()));
    }();
    return item;
}

std::optional<platform::Image> AttachmentItem::stillImage() const {
    return type_ == Type::none ? std::nullopt : still_;
}

std::optional<Bytes> AttachmentItem::data() const {
    switch (type_) {
    case Type::animated: return gif_;
    // Encoded anew on each call, so these are not the bytes the image was decoded from.
    case Type::still: return still_ && !still_->isEmpty() ? still_->jpegData(0.9) : std::nullopt;
    case Type::none: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> AttachmentItem::mimeType() const {
    switch (type_) {
    case Type::still: return "image/jpeg";
    case Type::animated: return "image/gif";
    case Type::none: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qv
