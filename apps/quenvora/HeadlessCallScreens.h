#pragma once

#include <optional>
#include <string>

#include "media/audio/SoundPlayer.h"

#include <functional>
#include <memory>
#include <string>

#include "apps/quenvora/LinkAudit.h"
#include "calls/CallScreens.h"
#include "platform/KeyValueObserving.h"
#include "platform/Runtime.h"
#include "platform/Value.h"

namespace qv {

class Blacklist;
class ChatUniverse;
class ContactsHelper;
class FlowManager;
class HeadlessCalls;
class InCallViewController;
class VCPresentationManager;
class VormelianState;
namespace platform::ui {
class Application;
class View;
class ViewController;
}

// The app's call screens as the call manager asks for them: the in-call screen, queued on the
// presentation queue at the call screens' priority, its alerts there too, and the post-call
// screens the flow manager picks between after a call. Main queue only; holds the presentation queue, the hub, the
// flow manager and the contacts weakly.
class HeadlessCallScreens : public CallScreens, public std::enable_shared_from_this<HeadlessCallScreens> {
public:
    struct Parts {
        platform::Runtime& runtime;
        platform::ui::Application& application;
        HeadlessCalls& calls;
        VormelianState& state;
        std::weak_ptr<VCPresentationManager> presentation;
        std::weak_ptr<ChatUniverse> hub;
        // The block list; none before the first signed-in profile.
        std::function<std::shared_ptr<Blacklist>()> blockList;
        std::function<bool()> hasRegularAds{};
        std::function<void(const std::string&)> log{};
        // What the post-call screens reach: the navigation (which also picks the screen after a
        // call), the contacts, the network's state and analytics.
        std::weak_ptr<FlowManager> flow{};
        std::weak_ptr<ContactsHelper> contacts{};
        std::function<bool()> isReachable{};
        std::function<void(const std::string& event, const platform::Value::Map&)> logEvent{};
        // A time of day as the phone shows times (the app's one calendar).
        std::function<std::string(platform::Clock::WallTime)> timeOfDay{};
        // Fills a post-call screen's recommendation view with the content feed.
        std::function<void(const std::shared_ptr<platform::ui::View>&)> loadRecommendation{};
        // Where the in-call ringtone and ringback play (the app's sound players); none: silent.
        std::optional<SoundPlayer::Environment> sounds{};
        // The service's setting that shows "Secure connection" for an encrypted call.
        std::function<bool()> showSRTPUI{};
        // Told of each screen made here with the links it was given, so the app's link audit
        // names the ones left empty; none: no audit.
        std::function<void(std::string_view screen, std::initializer_list<LinkAudit::Link>)> auditLinks{};
    };

    explicit HeadlessCallScreens(Parts parts);
    ~HeadlessCallScreens() override;

    std::shared_ptr<InCallScreen> instantiateInCallScreen() override;
    void showModal(const std::shared_ptr<InCallScreen>& screen, int priority) override;
    void dismiss(const std::shared_ptr<InCallScreen>& screen, std::function<void()> completion) override;
    void dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion) override;
    void showEmergencyServiceAlert(std::function<void()> completion) override;
    void showMicAccessAlert() override;
    void showAlert(const std::string& title, const std::string& message) override;
    void showPostCallScreenForCall(const std::shared_ptr<RTPCall>& call) override;

private:
    std::shared_ptr<platform::ui::ViewController> makeRating(const std::shared_ptr<RTPCall>& call);
    std::shared_ptr<platform::ui::ViewController> makeActions(const std::shared_ptr<RTPCall>& call, const std::string& statusMessage,
                                                              int statusStyle);
    void audit(std::string_view screen, std::initializer_list<LinkAudit::Link> links) const {
        if (parts_.auditLinks) parts_.auditLinks(screen, links);
    }
    void say(const std::string& line) const {
        if (parts_.log) parts_.log(line);
    }
    Parts parts_;
    // The screen made last, for the microphone permission's answer.
    std::weak_ptr<InCallViewController> screen_;
    // The looping ringtone or ringback, and its sound's name.
    std::shared_ptr<SoundPlayer> loop_;
    std::string loopName_;
    platform::PropertyObservationToken connectionObservation_;
};

}  // namespace qv
