/*
 * Builds the profile stanza anew from the script at each push, so a change to the script shows in
 * the next one. A login pushes just when attributes are set, while a direct call to push sends in
 * either case.
 */
#include "tools/LocalProfile.h"

namespace qv {

void LocalProfile::loggedIn(LocalService::Connection& connection) {
    if (script.attributes) push(connection);
}

void LocalProfile::push(LocalService::Connection& connection) {
    auto profile = ZRStanza::initWithName("sip-vCard");
    if (script.attributes) profile->setAttributes(*script.attributes);
    if (!script.subscriptions.empty()) {
        auto subs = ZRStanza::initWithName("subs");
        for (const auto& entry : script.subscriptions) {
            // The lookup is made at push time, so a product bought since the last push now goes
            // out with "sp" as "false".
            const bool held = script.purchases && script.purchases->script.heldByAccount.count(entry.id);
            auto sub = ZRStanza::initWithName("sub");
            sub->setAttributes({{"id", entry.id}, {"g", entry.group}, {"sp", entry.purchasable && !held ? "true" : "false"}});
            subs->addChild(std::move(sub));
        }
        profile->addChild(std::move(subs));
    }
    connection.sendStanza(0, profile->description());
    ++pushes;
}

}  // namespace qv
