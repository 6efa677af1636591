/*
 * Asks the service for stickers or suggested tags and turns the answer into a list of elements.
 * fetchStickers() builds the request with requestFor(), sends it through the stream's IQ handler,
 * and hands the reply's child to parseReply(). A missing stream, an error reply and a reply
 * without a child all reach the caller as none, while an answer with no usable items is a success
 * with an empty list.
 */
#include "messaging/attachments/StickerSearch.h"

#include "session/FeatureStanzaHandlers.h"
#include "session/XmppStreamIqHandler.h"
#include "session/ZRStanza.h"

namespace qv {

namespace {

// Copies the value out, and keeps a missing attribute (none) apart from one that is present but
// empty.
std::optional<std::string> attribute(const ZRStanza& element, std::string_view name) {
    const std::string* value = element.attributes().find(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A URL as a picture link must be: a scheme, "://", and no blanks or control characters.
bool isURL(const std::optional<std::string>& text) {
    if (!text || text->empty()) return false;
    for (char c : *text) {
        // Without the cast, a platform with signed char would see the bytes of non-ASCII UTF-8
        // text as negative and refuse them as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    const auto colon = text->find("://");
    return colon != std::string::npos && colon > 0 && colon + 3 < text->size();
}

}  // namespace

// The reference points into this element and is valid only as long as the element is neither
// changed nor destroyed.
const std::string& StickerElement::imageURLString() const {
    if (const auto* tag = std::get_if<Tag>(&value)) return tag->image;
    return std::get<Sticker>(value).tinygif;
}

std::shared_ptr<ZRStanza> StickerSearch::requestFor(const std::string& webAddress, const std::string& search) {
    auto element = ZRStanza::initWithNameNamespaceUri("get-stickers", webAddress + kNamespacePath);
    // Leaving the attribute out, rather than sending it empty, is what asks for the suggested
    // tags.
    if (!search.empty()) element->addAttributeNamed("search", search);
    return element;
}

std::optional<std::vector<StickerElement>> StickerSearch::parseReply(const std::shared_ptr<ZRStanza>& child) {
    if (!child) return std::nullopt;
    std::vector<StickerElement> items;
    for (const auto& item : child->children()) {
        if (item->name() == "tag") {
            auto name = attribute(*item, "name");
            auto image = attribute(*item, "image");
            if (name && isURL(image)) items.push_back({StickerElement::Tag{*name, *image}});
        } else if (item->name() == "sticker") {
            auto id = attribute(*item, "id");
            auto tiny = attribute(*item, "tinygif");
            auto nano = attribute(*item, "nanogif");
            // Both pictures are required, as one is sent and the other shown in the grid. The
            // title is optional and becomes empty text when missing.
            if (id && isURL(tiny) && isURL(nano)) {
                items.push_back({StickerElement::Sticker{*tiny, *nano, *id, attribute(*item, "title").value_or("")}});
            }
        }
    }
    return items;
}

void StickerSearch::fetchStickers(const StickerStanzaHandler& handler, const std::string& webAddress,
                                  const std::string& search, Completion completion) {
    const auto& stream = handler.stream();
    // Here the completion runs before fetchStickers() returns, so callers must be ready for an
    // immediate answer.
    if (!stream || !stream->iqHandler()) return completion(std::nullopt);
    // The success and the failure callback both need the completion, so they share one object
    // instead of each holding a copy.
    auto shared = std::make_shared<Completion>(std::move(completion));
    stream->iqHandler()->writeIqWithTypeBodyStanza(
        "get", *requestFor(webAddress, search),
        [shared, search](const std::shared_ptr<ZRStanza>& child) {
            auto items = parseReply(child);
            if (!items) return (*shared)(std::nullopt);
            (*shared)(StickerFetchResult{search, std::move(*items)});
        },
        [shared](const std::shared_ptr<ZRStanza>&) { (*shared)(std::nullopt); });
}

}  // namespace qv
