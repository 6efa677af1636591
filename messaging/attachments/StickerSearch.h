#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

class StickerStanzaHandler;
class ZRStanza;

// One item of a sticker search answer: a suggested search word with its picture, or a sticker
// with the picture that is sent ("tinygif"), the smaller one shown in the grid ("nanogif"), its
// id and title.
struct StickerElement {
    struct Tag {
        std::string name;
        std::string image;
        bool operator==(const Tag&) const = default;
    };
    struct Sticker {
        std::string tinygif;
        std::string nanogif;
        std::string id;
        std::string title;
        bool operator==(const Sticker&) const = default;
    };
    std::variant<Tag, Sticker> value;

    bool isTag() const { return std::holds_alternative<Tag>(value); }
    // The picture used when the element is sent as a sticker.
    const std::string& imageURLString() const;
    bool operator==(const StickerElement&) const = default;
};

struct StickerFetchResult {
    std::string query;
    std::vector<StickerElement> items;
    bool showsTags() const { return !items.empty() && items.front().isTag(); }
};

// The sticker search on the main stream: one "get-stickers" IQ per search (no text: the
// suggested tags), answered once on the main queue with the result or a failure (none). Main
// queue only.
class StickerSearch {
public:
    using Completion = std::function<void(std::optional<StickerFetchResult>)>;
    static constexpr const char* kNamespacePath = "/sticker";

    // The request element (its attributes are escaped by the writer).
    static std::shared_ptr<ZRStanza> requestFor(const std::string& webAddress, const std::string& search);
    // The items of an answer's first child; none without a child. Incomplete items are dropped.
    static std::optional<std::vector<StickerElement>> parseReply(const std::shared_ptr<ZRStanza>& child);

    // Sends the search on the handler's stream; without a stream the completion fails at once.
    static void fetchStickers(const StickerStanzaHandler& handler, const std::string& webAddress,
                              const std::string& search, Completion completion);
};

}  // namespace qv
