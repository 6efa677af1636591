#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Image.h"

namespace qv {

// One picture in memory: a still picture (sent as JPEG) or an animated one (GIF, kept as the
// bytes it was made from, with its first frame when it can be drawn); a sticker is an animated
// picture marked with `metaType` 1. Never archived. Main queue.
class AttachmentItem {
public:
    enum class Type : unsigned { none = 0, still = 1, animated = 2 };
    static constexpr unsigned kStickerMetaType = 1;

    // A still picture.
    static std::shared_ptr<AttachmentItem> withImage(platform::Image image);
    // An animated picture made from GIF bytes; its first frame is drawn once, here (none when
    // the bytes hold no drawable frame).
    static std::shared_ptr<AttachmentItem> withGif(Bytes gif);
    // From bytes read from a file or the network; `label` only names them. No bytes: an empty
    // still picture. A GIF whose first frame can be drawn becomes an animated picture whatever
    // the label says, other picture bytes a still picture; bytes that are no picture (a GIF
    // that cannot be drawn included) give an item without one.
    static std::shared_ptr<AttachmentItem> itemWithData(const std::optional<Bytes>& data, std::string_view label);
    // The shared placeholder shown while a picture is not loaded yet.
    static std::shared_ptr<AttachmentItem> placeholder();
    static bool isGif(const Bytes& data);

    Type type() const { return type_; }
    unsigned metaType() const { return metaType_; }
    void setMetaType(unsigned metaType) { metaType_ = metaType; }
    bool haveSome() const { return type_ != Type::none || emptyStill_; }
    // The first frame of an animated picture, the picture itself for a still one.
    std::optional<platform::Image> stillImage() const;
    // The bytes to send or store: the GIF bytes unchanged, or a fresh JPEG at quality 0.9.
    std::optional<Bytes> data() const;
    std::optional<std::string> mimeType() const;

private:
    Type type_ = Type::none;
    unsigned metaType_ = 0;
    bool emptyStill_ = false;
    std::optional<platform::Image> still_;  // the picture, or an animated one's first frame
    Bytes gif_;
};

}  // namespace qv
