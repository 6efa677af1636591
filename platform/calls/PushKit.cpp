/*
 * Keeps a list of live registries and passes tokens and pushes to the delegates of those that want
 * VoIP. Registries add and remove themselves, so the system must outlive them.
 */
#include "platform/calls/PushKit.h"

#include <algorithm>

namespace qv::platform {

PKPushRegistry::PKPushRegistry(PushKitSystem& system) : system_(system) { system_.registries_.push_back(this); }

PKPushRegistry::~PKPushRegistry() { std::erase(system_.registries_, this); }

void PKPushRegistry::setDesiredPushTypes(std::set<PKPushType> types) {
    // Only the change from not wanting VoIP to wanting it hands out the token; setting the same
    // types again does not.
    const bool asked = !desiredPushTypes_.count(PKPushType::voIP) && types.count(PKPushType::voIP);
    desiredPushTypes_ = std::move(types);
    if (!asked) return;
    if (auto delegate = delegate_.lock()) delegate->didUpdatePushCredentials(system_.token_, PKPushType::voIP);
}

// The first registry that wants VoIP and has a live delegate takes the push, and later ones don't
// see it.
bool PushKitSystem::deliver(const Value& payload) {
    for (PKPushRegistry* registry : registries_) {
        if (!registry->desiredPushTypes().count(PKPushType::voIP)) continue;
        if (auto delegate = registry->delegate()) {
            delegate->didReceiveIncomingPush(payload, PKPushType::voIP);
            return true;
        }
    }
    return false;
}

void PushKitSystem::updateToken(std::optional<Bytes> token) {
    if (token) token_ = *token;
    // Unlike a push, a token change goes to every registry that wants VoIP and has a live
    // delegate.
    for (PKPushRegistry* registry : registries_) {
        if (!registry->desiredPushTypes().count(PKPushType::voIP)) continue;
        auto delegate = registry->delegate();
        if (!delegate) continue;
        if (token) {
            delegate->didUpdatePushCredentials(token_, PKPushType::voIP);
        } else {
            delegate->didInvalidatePushToken(PKPushType::voIP);
        }
    }
}

}  // namespace qv::platform
