/*
 * Plays the system's side of a call service in memory. A provider's reports create and update
 * entries in the system's call table, and the user's actions look up the call's provider there and
 * go to its delegate. The action object carries the delegate's answer back to the caller. Ended
 * calls stay in the table, so they can still be inspected, but they take no further reports or
 * actions.
 */
#include "platform/calls/CallKit.h"

#include <utility>

namespace qv::platform {

std::shared_ptr<CXProvider> CXProvider::create(CallKitSystem& system, CXProviderConfiguration configuration) {
    return std::make_shared<CXProvider>(system, std::move(configuration));
}

CXProvider::CXProvider(CallKitSystem& system, CXProviderConfiguration configuration)
    : system_(system), configuration_(std::move(configuration)) {}

CXProvider::~CXProvider() = default;

void CXProvider::reportNewIncomingCall(const std::string& uuid, const CXCallUpdate& update, ReportCompletion completion) {
    // Taking the error out clears it, so a planned refusal hits one report only.
    std::optional<std::string> error = std::exchange(system_.nextReportError_, std::nullopt);
    // Entries are never erased, so the identifier of an ended call is refused as well.
    if (!error && system_.calls_.count(uuid)) error = "A call with this identifier was already reported.";
    if (!error) {
        CallKitSystem::Call call;
        call.uuid = uuid;
        call.update = update;
        call.updates.push_back(update);
        // This is empty unless a shared_ptr owns the provider, and then no action would reach it;
        // create() gives such an owner.
        call.provider = weak_from_this();
        system_.calls_.emplace(uuid, std::move(call));
        system_.order_.push_back(uuid);
    }
    // Queued rather than called here, so the caller gets its answer after the call has been
    // recorded or refused.
    if (completion) system_.mainQueue_.async([completion = std::move(completion), error] { completion(error); });
}

void CXProvider::reportCall(const std::string& uuid, const CXCallUpdate& update) {
    auto found = system_.calls_.find(uuid);
    if (found == system_.calls_.end() || found->second.ended) return;
    found->second.update = update;
    found->second.updates.push_back(update);
}

void CXProvider::reportCallEnded(const std::string& uuid, std::optional<double>, CXCallEndedReason reason) {
    auto found = system_.calls_.find(uuid);
    // The first end wins: a later report cannot replace the reason.
    if (found == system_.calls_.end() || found->second.ended) return;
    found->second.ended = true;
    found->second.ringing = false;
    found->second.endedReason = reason;
}

// Notes the request even for an unknown call, then queues the end action ahead of the completion.
// The completion's error only says whether a provider was found, not whether the delegate
// fulfilled the action.
void CXCallController::requestEndCall(const std::string& uuid, std::function<void(const std::optional<std::string>&)> completion) {
    system_.endTransactions_.push_back(uuid);
    auto provider = system_.providerOf(uuid);
    std::optional<std::string> error;
    if (!provider) {
        error = "Unknown call.";
    } else {
        // The system is captured by reference, so it must outlive the queued work; the identifier
        // is copied.
        system_.mainQueue_.async([&system = system_, uuid] { system.end(uuid); });
    }
    if (completion) system_.mainQueue_.async([completion = std::move(completion), error] { completion(error); });
}

const CallKitSystem::Call* CallKitSystem::call(const std::string& uuid) const {
    auto found = calls_.find(uuid);
    return found == calls_.end() ? nullptr : &found->second;
}

// Gives null when the call is unknown, has ended, or its provider is gone.
std::shared_ptr<CXProvider> CallKitSystem::providerOf(const std::string& uuid) const {
    auto found = calls_.find(uuid);
    if (found == calls_.end() || found->second.ended) return nullptr;
    return found->second.provider.lock();
}

namespace {

// Hands the action to the delegate through a member pointer and returns it with its outcome.
// Without a provider the result is null; with a provider but no live delegate the action comes
// back failed. The local shared_ptr keeps the delegate alive during the call.
template <class Action, class Perform>
std::shared_ptr<Action> perform(const std::shared_ptr<CXProvider>& provider, std::shared_ptr<Action> action, Perform perform) {
    if (!provider) return nullptr;
    if (auto delegate = provider->delegate()) {
        (delegate.get()->*perform)(*provider, action);
    } else {
        action->fail();
    }
    return action;
}

}  // namespace

std::shared_ptr<CXAnswerCallAction> CallKitSystem::answer(const std::string& uuid) {
    auto provider = providerOf(uuid);
    // Ringing stops before the delegate hears of the answer and stays off even if it fails the
    // action. providerOf found the entry, so the lookup adds none.
    if (provider) calls_[uuid].ringing = false;
    return perform(provider, std::make_shared<CXAnswerCallAction>(uuid), &CXProviderDelegate::performAnswerCallAction);
}

std::shared_ptr<CXEndCallAction> CallKitSystem::end(const std::string& uuid) {
    auto provider = providerOf(uuid);
    auto action = perform(provider, std::make_shared<CXEndCallAction>(uuid), &CXProviderDelegate::performEndCallAction);
    // Only an action fulfilled before the delegate returned ends the call; a failed or still
    // pending one leaves it active.
    if (action && action->outcome() == CXCallAction::Outcome::fulfilled) {
        auto& call = calls_[uuid];
        call.ended = true;
        call.ringing = false;
        // No reason marks an end by action, and this also drops one the delegate reported while
        // performing it.
        call.endedReason = std::nullopt;
    }
    return action;
}

std::shared_ptr<CXSetMutedCallAction> CallKitSystem::setMuted(const std::string& uuid, bool muted) {
    return perform(providerOf(uuid), std::make_shared<CXSetMutedCallAction>(uuid, muted), &CXProviderDelegate::performSetMutedCallAction);
}

std::shared_ptr<CXSetHeldCallAction> CallKitSystem::setHeld(const std::string& uuid, bool onHold) {
    return perform(providerOf(uuid), std::make_shared<CXSetHeldCallAction>(uuid, onHold), &CXProviderDelegate::performSetHeldCallAction);
}

std::shared_ptr<CXPlayDTMFCallAction> CallKitSystem::playDigits(const std::string& uuid, const std::string& digits) {
    return perform(providerOf(uuid), std::make_shared<CXPlayDTMFCallAction>(uuid, digits),
                   &CXProviderDelegate::performPlayDTMFCallAction);
}

void CallKitSystem::activateAudio(const std::string& uuid) {
    auto provider = providerOf(uuid);
    if (!provider) return;
    if (auto delegate = provider->delegate()) delegate->didActivateAudioSession(*provider);
}

void CallKitSystem::deactivateAudio(const std::string& uuid) {
    // Looks the call up directly because providerOf hides ended calls, and audio may be
    // deactivated after the end.
    auto found = calls_.find(uuid);
    auto provider = found == calls_.end() ? nullptr : found->second.provider.lock();
    if (!provider) return;
    if (auto delegate = provider->delegate()) delegate->didDeactivateAudioSession(*provider);
}

}  // namespace qv::platform
