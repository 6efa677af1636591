/*
 * Forwarding keeps no state of its own: queries read and changes write one attribute of the shared
 * profile, so the two features agree. A change passes the script's refusal first, then is stored,
 * counted and pushed through the profile before its result is returned.
 */
#include "tools/LocalCallForwarding.h"

namespace qv {

std::optional<LocalService::IqReply> LocalCallForwarding::answerIq(LocalService::Connection& connection, int8_t,
                                                                   const ZRStanza& request) {
    using Kind = LocalService::IqReply::Kind;
    auto& attributes = profile_->script.attributes;
    if (request.name() == "call-forward-get") {
        std::string state = "off";
        const std::string* found = attributes ? attributes->find("call-fwd") : nullptr;
        // The attribute holds the plain number while the answer carries a prefix: "15550001111"
        // becomes "phone:15550001111", and "vm" stays as it is.
        if (found) state = *found == "vm" ? "vm" : "phone:" + *found;
        return LocalService::IqReply{Kind::result, ZRStanza::initWithNameStringValue("destination", state)->description()};
    }
    if (request.name() != "call-forward-set") return std::nullopt;
    if (script.refuseWith) {
        return LocalService::IqReply{Kind::error,
                                     ZRStanza::initWithNameStringValue("error", *script.refuseWith)->description()};
    }
    auto destination = request.childByName("destination");
    const std::string text = destination && destination->text() ? *destination->text() : std::string();
    if (!attributes) attributes = ZRStanza::Attributes{};
    // The prefix is six characters long, so "phone:" with no number fails the size test and ends
    // in the error below.
    if (text == "vm") {
        attributes->set("call-fwd", "vm");
    } else if (text.rfind("phone:", 0) == 0 && text.size() > 6) {
        attributes->set("call-fwd", text.substr(6));
    } else if (text == "off") {
        // Off is stored as the absence of the key, so the attributes are rebuilt without it; a
        // later query then finds nothing and says "off".
        ZRStanza::Attributes kept;
        for (const auto& [key, value] : *attributes) {
            if (key != "call-fwd") kept.appendUnique(key, value);
        }
        attributes = std::move(kept);
    } else {
        return LocalService::IqReply{Kind::error, "<error>Unknown destination</error>"};
    }
    ++changes;
    profile_->push(connection);
    return LocalService::IqReply{Kind::result, "<result/>"};
}

}  // namespace qv
