/*
 * Keeps copied content as a list of items, each a map from type to bytes, and reads texts and
 * pictures back out of it. The setters for data, text and pictures build items and pass them to
 * `setItems`, so one call counts as one change. Readers walk the items in order and take the first
 * that answers, leaving the contents untouched.
 */
#include "platform/ui/Pasteboard.h"

#include <algorithm>
#include <memory>

#include "platform/Gif.h"
#include "platform/Image.h"

namespace qv::platform::ui {

namespace {

std::optional<std::string> textOf(const Pasteboard::Item& item) {
    // The order of `stringTypes` is the preference: an item holding both types answers with its
    // UTF-8 text. Empty bytes still count as a text, an empty one.
    for (const auto& type : Pasteboard::stringTypes()) {
        if (auto it = item.find(type); it != item.end()) return std::string(it->second.begin(), it->second.end());
    }
    return std::nullopt;
}

std::optional<platform::Image> pictureOf(const Pasteboard::Item& item) {
    // The map runs in key order, so an item with several pictures tries GIF, then JPEG, then PNG.
    // Bytes that fail to decode, or decode to an empty image, are passed over for the next type.
    for (const auto& [type, data] : item) {
        std::optional<platform::Image> image;
        if (type == Pasteboard::typePng) image = platform::Image::decodePng(data);
        if (type == Pasteboard::typeJpeg) image = platform::Image::decodeJpeg(data);
        if (type == Pasteboard::typeGif) image = platform::Gif::firstFrame(data);
        if (image && !image->isEmpty()) return image;
    }
    return std::nullopt;
}

}  // namespace

const std::vector<std::string>& Pasteboard::imageTypes() {
    static const std::vector<std::string> types{typeJpeg, typeGif, typePng};
    return types;
}

const std::vector<std::string>& Pasteboard::stringTypes() {
    static const std::vector<std::string> types{typeUtf8PlainText, typePlainText};
    return types;
}

void Pasteboard::setItems(std::vector<Item> items) {
    // Counts as a change even when the new list is empty or equals the old one.
    items_ = std::move(items);
    changed();
}

void Pasteboard::addItems(std::vector<Item> items) {
    // Adding nothing returns before the change count is raised.
    if (items.empty()) return;
    items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    changed();
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
    std::vector<std::string> types;
    if (!items_.empty()) {
        for (const auto& [type, data] : items_.front()) types.push_back(type);
    }
    return types;
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    // Looks at type names only, not at bytes, so `hasImages` can be true while `image` finds
    // nothing to read. An empty `types` gives false.
    return std::any_of(items_.begin(), items_.end(), [&](const Item& item) {
        return std::any_of(types.begin(), types.end(), [&](const std::string& type) { return item.count(type) > 0; });
    });
}

std::optional<Bytes> Pasteboard::dataForPasteboardType(const std::string& type) const {
    for (const auto& item : items_) {
        // Returns a copy, and an item with empty bytes still counts as found.
        if (auto it = item.find(type); it != item.end()) return it->second;
    }
    return std::nullopt;
}

void Pasteboard::setData(Bytes data, const std::string& type) { setItems({Item{{type, std::move(data)}}}); }

std::optional<std::string> Pasteboard::string() const {
    for (const auto& item : items_) {
        if (auto text = textOf(item)) return text;
    }
    return std::nullopt;
}

std::vector<std::string> Pasteboard::strings() const {
    std::vector<std::string> texts;
    for (const auto& item : items_) {
        if (auto text = textOf(item)) texts.push_back(std::move(*text));
    }
    return texts;
}

void Pasteboard::setString(std::optional<std::string> text) {
    // No text clears the contents; an empty text is different and stores one item with zero bytes.
    if (!text) {
        setItems({});
        return;
    }
    setStrings({*text});
}

void Pasteboard::setStrings(const std::vector<std::string>& texts) {
    std::vector<Item> items;
    // One item per text, stored in a single `setItems` call: two texts raise the count by one, and
    // an empty list clears the contents.
    for (const auto& text : texts) items.push_back(Item{{typeUtf8PlainText, Bytes(text.begin(), text.end())}});
    setItems(std::move(items));
}

PictureRef Pasteboard::image() const {
    for (const auto& item : items_) {
        // Decoded afresh on each call; an item without a readable picture gives way to the next
        // item.
        if (auto image = pictureOf(item)) return Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*image)));
    }
    return nullptr;
}

bool Pasteboard::setImage(const PictureRef& picture) {
    // Both ways to fail come before `setData`, so a refused picture leaves contents and change
    // count alone.
    if (!picture || !picture->bitmap()) return false;
    auto png = picture->bitmap()->pngData();
    if (!png) return false;
    setData(std::move(*png), typePng);
    return true;
}

}  // namespace qv::platform::ui
