/*
 * Each block list request is counted first, then the script decides whether it is left silent,
 * refused or carried out, so a silent or refused one leaves the entries as they were. Requests
 * with other names get no answer from here and aren't counted.
 */
#include "tools/LocalBlockList.h"

#include "session/ZRStanza.h"

namespace qv {

std::optional<LocalService::IqReply> LocalBlockList::answerIq(LocalService::Connection&, int8_t,
                                                              const ZRStanza& request) {
    using Kind = LocalService::IqReply::Kind;
    const std::string& name = request.name();
    if (name != "blacklist-fetch" && name != "blacklist-clear" && name != "blacklist-add" && name != "blacklist-remove") {
        return std::nullopt;
    }
    ++requests;
    if (script.silent) return LocalService::IqReply{Kind::silence, ""};
    if (script.refuse) return LocalService::IqReply{Kind::error, "", script.answerFrom};
    if (name == "blacklist-fetch") {
        auto list = ZRStanza::initWithNameNamespaceUri("blacklist", request.namespaceUri());
        // The set yields the items in sorted order and without duplicates, whatever order they
        // were added in.
        for (const auto& entry : script.entries) list->addChild(ZRStanza::initWithNameStringValue("blacklist-item", entry));
        return LocalService::IqReply{Kind::result, list->description(), script.answerFrom};
    }
    if (name == "blacklist-clear") script.entries.clear();
    // A clear also runs through this loop, but neither branch matches it, so its children have no
    // effect.
    for (const auto& item : request.children()) {
        if (item->name() != "blacklist-item" || !item->text()) continue;
        if (name == "blacklist-add") script.entries.insert(*item->text());
        if (name == "blacklist-remove") script.entries.erase(*item->text());
    }
    return LocalService::IqReply{Kind::result, "", script.answerFrom};
}

}  // namespace qv
