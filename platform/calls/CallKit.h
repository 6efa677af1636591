#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Queue.h"

namespace qv::platform {

// Our stand-in for the platform's call screen service: a provider that reports incoming calls
// to the system and hears the user's actions on them through its delegate, and a controller
// that asks the system for transactions (ending a call). There is no screen: the system side
// is played by `CallKitSystem`, which tests (or a person's script) drive like a user: answer,
// end, mute, hold, touch tones, and the audio session the system activates for a call.
// Everything runs on the main queue; callbacks of the provider arrive there.

enum class CXHandleType : int64_t { generic = 1, phoneNumber = 2, emailAddress = 3 };

// Why a reported call ended.
enum class CXCallEndedReason : int64_t {
    failed = 1,
    remoteEnded = 2,
    unanswered = 3,
    answeredElsewhere = 4,
    declinedElsewhere = 5,
};

struct CXCallUpdate {
    std::optional<std::string> localizedCallerName;
    bool supportsHolding = true;
    bool supportsGrouping = true;
    bool supportsUngrouping = true;
    bool supportsDTMF = true;
    bool hasVideo = false;
};

struct CXProviderConfiguration {
    bool supportsVideo = false;
    int64_t maximumCallGroups = 2;
    int64_t maximumCallsPerCallGroup = 5;
    std::set<CXHandleType> supportedHandleTypes;
    std::optional<std::string> ringtoneSound;
    std::optional<Bytes> iconTemplateImageData;
    bool includesCallsInRecents = true;
};

// One action of the user (or of a transaction) on a call: the delegate fulfils or fails it,
// once.
class CXCallAction {
public:
    enum class Outcome { pending, fulfilled, failed };
    explicit CXCallAction(std::string callUUID) : callUUID_(std::move(callUUID)) {}
    virtual ~CXCallAction() = default;
    const std::string& callUUID() const { return callUUID_; }
    void fulfill() {
        if (outcome_ == Outcome::pending) outcome_ = Outcome::fulfilled;
    }
    void fail() {
        if (outcome_ == Outcome::pending) outcome_ = Outcome::failed;
    }
    Outcome outcome() const { return outcome_; }

private:
    std::string callUUID_;
    Outcome outcome_ = Outcome::pending;
};

class CXAnswerCallAction : public CXCallAction {
public:
    using CXCallAction::CXCallAction;
};
class CXEndCallAction : public CXCallAction {
public:
    using CXCallAction::CXCallAction;
};
class CXSetMutedCallAction : public CXCallAction {
public:
    CXSetMutedCallAction(std::string uuid, bool muted) : CXCallAction(std::move(uuid)), isMuted(muted) {}
    bool isMuted;
};
class CXSetHeldCallAction : public CXCallAction {
public:
    CXSetHeldCallAction(std::string uuid, bool onHold) : CXCallAction(std::move(uuid)), isOnHold(onHold) {}
    bool isOnHold;
};
class CXPlayDTMFCallAction : public CXCallAction {
public:
    CXPlayDTMFCallAction(std::string uuid, std::string digits) : CXCallAction(std::move(uuid)), digits(std::move(digits)) {}
    std::string digits;
};

class CXProvider;

class CXProviderDelegate {
public:
    virtual ~CXProviderDelegate() = default;
    virtual void providerDidReset(CXProvider&) {}
    virtual void performAnswerCallAction(CXProvider&, const std::shared_ptr<CXAnswerCallAction>& action) { action->fail(); }
    virtual void performEndCallAction(CXProvider&, const std::shared_ptr<CXEndCallAction>& action) { action->fail(); }
    virtual void performSetMutedCallAction(CXProvider&, const std::shared_ptr<CXSetMutedCallAction>& action) { action->fail(); }
    virtual void performSetHeldCallAction(CXProvider&, const std::shared_ptr<CXSetHeldCallAction>& action) { action->fail(); }
    virtual void performPlayDTMFCallAction(CXProvider&, const std::shared_ptr<CXPlayDTMFCallAction>& action) { action->fail(); }
    virtual void timedOutPerformingAction(CXProvider&, const std::shared_ptr<CXCallAction>&) {}
    virtual void didActivateAudioSession(CXProvider&) {}
    virtual void didDeactivateAudioSession(CXProvider&) {}
};

class CallKitSystem;

// The app's side of the call service. Main queue.
class CXProvider : public std::enable_shared_from_this<CXProvider> {
public:
    // A report's completion: none, or the system's error text.
    using ReportCompletion = std::function<void(const std::optional<std::string>& error)>;

    static std::shared_ptr<CXProvider> create(CallKitSystem& system, CXProviderConfiguration configuration);
    CXProvider(CallKitSystem& system, CXProviderConfiguration configuration);
    ~CXProvider();

    // Held weakly; callbacks on the main queue.
    void setDelegate(std::weak_ptr<CXProviderDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<CXProviderDelegate> delegate() const { return delegate_.lock(); }
    const CXProviderConfiguration& configuration() const { return configuration_; }
    void setConfiguration(CXProviderConfiguration configuration) { configuration_ = std::move(configuration); }

    // The system rings; the completion runs on the main queue after the system decided.
    void reportNewIncomingCall(const std::string& uuid, const CXCallUpdate& update, ReportCompletion completion);
    void reportCall(const std::string& uuid, const CXCallUpdate& update);
    void reportCallEnded(const std::string& uuid, std::optional<double> date, CXCallEndedReason reason);

private:
    CallKitSystem& system_;
    CXProviderConfiguration configuration_;
    std::weak_ptr<CXProviderDelegate> delegate_;
};

// Asks the system for transactions on calls. Main queue.
class CXCallController {
public:
    explicit CXCallController(CallKitSystem& system) : system_(system) {}
    // A transaction of one end action: the system hands it to the provider of that call.
    void requestEndCall(const std::string& uuid, std::function<void(const std::optional<std::string>& error)> completion);

private:
    CallKitSystem& system_;
};

// The system's call service, as tests see and drive it: what providers reported and the
// user's actions on the reported calls. One per app (or per test). Main queue.
class CallKitSystem {
public:
    struct Call {
        std::string uuid;
        CXCallUpdate update;           // the latest report
        std::vector<CXCallUpdate> updates;  // every report, first one first
        bool ringing = true;
        bool ended = false;
        std::optional<CXCallEndedReason> endedReason;
        std::weak_ptr<CXProvider> provider;
    };

    explicit CallKitSystem(Queue& mainQueue) : mainQueue_(mainQueue) {}

    // The error the next report is refused with (the system refuses when it cannot ring).
    void refuseNextReport(std::string error) { nextReportError_ = std::move(error); }

    // The user on the system's screen. Each gives the action the delegate got (none when no
    // provider holds the call).
    std::shared_ptr<CXAnswerCallAction> answer(const std::string& uuid);
    std::shared_ptr<CXEndCallAction> end(const std::string& uuid);
    std::shared_ptr<CXSetMutedCallAction> setMuted(const std::string& uuid, bool muted);
    std::shared_ptr<CXSetHeldCallAction> setHeld(const std::string& uuid, bool onHold);
    std::shared_ptr<CXPlayDTMFCallAction> playDigits(const std::string& uuid, const std::string& digits);
    // The system activates or deactivates the audio session for the provider's call.
    void activateAudio(const std::string& uuid);
    void deactivateAudio(const std::string& uuid);

    const std::map<std::string, Call>& calls() const { return calls_; }
    const Call* call(const std::string& uuid) const;
    // The reported calls in order of their first report.
    const std::vector<std::string>& reportOrder() const { return order_; }
    // Every end transaction the app asked for.
    const std::vector<std::string>& endTransactions() const { return endTransactions_; }

private:
    friend class CXProvider;
    friend class CXCallController;
    std::shared_ptr<CXProvider> providerOf(const std::string& uuid) const;

    Queue& mainQueue_;
    std::optional<std::string> nextReportError_;
    std::map<std::string, Call> calls_;
    std::vector<std::string> order_;
    std::vector<std::string> endTransactions_;
};

}  // namespace qv::platform
