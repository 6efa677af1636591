#include "tools/LocalStickers.h"

namespace qv {

std::optional<LocalService::IqReply> LocalStickers::answerIq(LocalService::Connection&, int8_t, const ZRStanza& request) {
    if (request.name() != "get-stickers") return std::nullopt;
    const std::string* search = request.attributes().find("search");
    searches.push_back(search ? *search : std::string());
    std::string body = "<stickers>";
    if (!search || search->empty()) {
        for (const auto& tag : script.tags) body += tag;
    } else if (auto found = script.stickers.find(*search); found != script.stickers.end()) {
        for (const auto& sticker : found->second) body += sticker;
    }
    return LocalService::IqReply{LocalService::IqReply::Kind::result, body + "</stickers>"};
}

}  // namespace qv
