#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/ui/Picture.h"

namespace qv::platform::ui {

// The system's copy-and-paste store: a list of items, each holding one or more representations
// of the same thing keyed by uniform type identifier ("public.png", "public.utf8-plain-text").
// Every change raises the change count. Texts are UTF-8 bytes; pictures are PNG, JPEG or GIF
// bytes. Main queue only.
class Pasteboard {
public:
    static constexpr const char* typePng = "public.png";
    static constexpr const char* typeJpeg = "public.jpeg";
    static constexpr const char* typeGif = "com.compuserve.gif";
    static constexpr const char* typePlainText = "public.plain-text";
    static constexpr const char* typeUtf8PlainText = "public.utf8-plain-text";
    // The types that count as a picture or as a text.
    static const std::vector<std::string>& imageTypes();
    static const std::vector<std::string>& stringTypes();

    using Item = std::map<std::string, Bytes>;

    const std::vector<Item>& items() const { return items_; }
    // Replaces the contents (an empty list clears them).
    void setItems(std::vector<Item> items);
    void addItems(std::vector<Item> items);
    std::size_t numberOfItems() const { return items_.size(); }
    long changeCount() const { return changeCount_; }

    // The types of the first item.
    std::vector<std::string> pasteboardTypes() const;
    // Whether any item holds any of `types`.
    bool containsPasteboardTypes(const std::vector<std::string>& types) const;
    // The bytes of the first item that holds `type`.
    std::optional<Bytes> dataForPasteboardType(const std::string& type) const;
    // Replaces the contents with one item holding `data` as `type`.
    void setData(Bytes data, const std::string& type);

    bool hasStrings() const { return containsPasteboardTypes(stringTypes()); }
    bool hasImages() const { return containsPasteboardTypes(imageTypes()); }
    // The text of the first item holding one.
    std::optional<std::string> string() const;
    std::vector<std::string> strings() const;
    // Replaces the contents with one text item (none clears them).
    void setString(std::optional<std::string> text);
    void setStrings(const std::vector<std::string>& texts);
    // The first item's picture that can be read (PNG, JPEG, or a GIF's first frame).
    PictureRef image() const;
    // Replaces the contents with the picture as PNG. False, and nothing changes, for a picture
    // without pixels.
    bool setImage(const PictureRef& picture);

private:
    void changed() { ++changeCount_; }

    std::vector<Item> items_;
    long changeCount_ = 0;
};

}  // namespace qv::platform::ui
