/*
 * Connects the VoIP push registry to the call manager and the other links. A token change goes to
 * setPushToken as base64 text, or as none once the token is invalidated. A received push is
 * classified by its "t" code, reported to the call manager whatever its kind, and may then move
 * the connection to the host named under "h". Links that are unset, and a call manager that is
 * gone, are skipped.
 */
#include "calls/VoipPushHelper.h"

#include "calls/CallManager.h"
#include "platform/Crypto.h"

namespace qv {

std::optional<PushContentType> pushContentType(const platform::Value& payload) {
    const platform::Value* kind = payload.find("t");
    const std::string* text = kind ? kind->asText() : nullptr;
    if (!text) return std::nullopt;
    if (*text == "ms") return PushContentType::message;
    if (*text == "vm2") return PushContentType::voicemail;
    if (*text == "i") return PushContentType::incomingCall;
    if (*text == "m") return PushContentType::missedCall;
    return std::nullopt;
}

std::shared_ptr<VoipPushHelper> VoipPushHelper::startIfNotificationsDetermined(int64_t authorizationStatus, Links links) {
    if (authorizationStatus == 0) return nullptr;
    auto helper = std::make_shared<VoipPushHelper>(std::move(links));
    // The registry needs the helper's shared pointer, which does not exist inside the constructor.
    // The delegate is set before the push type is asked for, so a callback that follows the
    // registration has a receiver.
    helper->pushRegistry_.setDelegate(helper);
    helper->pushRegistry_.setDesiredPushTypes({platform::PKPushType::voIP});
    return helper;
}

VoipPushHelper::VoipPushHelper(Links links) : links_(std::move(links)), pushRegistry_(links_.pushKit) {}

VoipPushHelper::~VoipPushHelper() {
    pushRegistry_.setDesiredPushTypes({});
    pushRegistry_.setDelegate({});
}

void VoipPushHelper::didUpdatePushCredentials(const Bytes& token, platform::PKPushType) {
    if (links_.setPushToken) links_.setPushToken(platform::Crypto::base64Encode(token));
}

void VoipPushHelper::didInvalidatePushToken(platform::PKPushType) {
    if (links_.setPushToken) links_.setPushToken(std::nullopt);
}

void VoipPushHelper::didReceiveIncomingPush(const platform::Value& payload, platform::PKPushType) { handleIncomingPush(payload); }

std::optional<std::string> VoipPushHelper::hostOf(const platform::Value& payload) const {
    const platform::Value* code = payload.find("h");
    const std::string* text = code ? code->asText() : nullptr;
    // No code, an empty code or no proxyHost link all give no host, and the callers then leave the
    // connection alone.
    if (!text || text->empty() || !links_.proxyHost) return std::nullopt;
    return links_.proxyHost(*text);
}

void VoipPushHelper::handleIncomingPush(const platform::Value& payload) {
    auto manager = links_.callManager.lock();
    const auto kind = pushContentType(payload);
    // An empty kind also compares unequal to incomingCall, so unreadable pushes take this branch
    // too. Only a recognised kind, such as "ms", goes on to connect to its host.
    if (kind != PushContentType::incomingCall) {
        if (manager) manager->reportPlaceholderIncomingCall();
        if (links_.logEvent) links_.logEvent("voip_push_corrupted");
        if (kind) {
            if (auto host = hostOf(payload); host && links_.connectToHost) links_.connectToHost(*host);
        }
        return;
    }
    const platform::Value* init = payload.find("init");
    // A missing "init", or one that is not text, rings as "Unknown".
    std::string caller = init && init->asText() ? *init->asText() : "Unknown";
    if (caller == "anonymous") caller = "Anonymous";
    if (caller == "restricted") caller = "Restricted";
    // Read before the report below, which could change the answer. With no manager the push counts
    // as a first report, so the connection still moves to the host.
    const bool firstReport = !manager || !manager->reportedCallUUID();
    if (manager) manager->reportIncomingCall(caller);
    if (links_.useCallKit && !links_.useCallKit() && links_.logEvent) links_.logEvent("voip_push_nopaid_acc");
    if (firstReport) {
        if (auto host = hostOf(payload); host && links_.connectToHost) links_.connectToHost(*host);
    }
}

}  // namespace qv
