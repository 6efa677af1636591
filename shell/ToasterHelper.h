#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/ToasterView.h"
#include "messaging/screens/EndpointToasterView.h"
#include "history/Voicemail.h"
#include "platform/Runtime.h"
#include "platform/ui/View.h"
#include "shell/LocalNotificationManager.h"

namespace qv {

class EndpointToasterView;
class MessagingContext;
class Navigation;
class VCPresentationManager;
class VormelianState;
class ZREndpointProtocol;

// The in-app toasts that take the place of notifications while the app is in front: a new
// stored message (one toast per conversation, reloaded with the next message while it shows), a new voicemail (with its transcript
// when the service and the paid plan allow) and a missed call. None is shown while the user
// turned toasts off, outside the normal mode, or over the screen the toast would lead to. A tap
// posts "toaster.tap.notification" and navigates. Main queue only.
class ToasterHelper {
public:
    static constexpr const char* kToasterTapNotification = "toaster.tap.notification";
    static constexpr double kMessageToastSeconds = 6;
    static constexpr double kShortToastSeconds = 4;
    static constexpr double kTranscriptToastSeconds = 6;
    static constexpr double kVoicemailListTimeout = 5;
    static constexpr double kTranscriptTimeout = 3;

    struct Parts {
        platform::Runtime& runtime;
        VormelianState& state;
        // The flow manager's mode is the normal one.
        std::function<bool()> isNormalMode;
        // The view the toasts slide into: the main window.
        std::function<std::shared_ptr<platform::ui::View>()> host;
        // Finds or creates the endpoint of a number or service address.
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> endpointFor;
        std::shared_ptr<Navigation> navigation;
        std::shared_ptr<VCPresentationManager> presentation;
        // What the user looks at: the conversation shown as the detail (its endpoint), the
        // voicemail list as the visible detail, the call list in the master column.
        std::function<std::shared_ptr<ZREndpointProtocol>()> detailConversationEndpoint{};
        std::function<bool()> isVoicemailListVisible{};
        std::function<bool()> isCallListVisible{};
        // The service shows transcripts in toasts and the profile has the paid plan.
        std::function<bool()> transcriptToastsEnabled{};
        // The voicemail handler's full list and transcript download; empty: no transcripts.
        std::function<void(double timeout, std::function<void(std::vector<Voicemail>)>)> fetchVMList{};
        std::function<void(const Voicemail&, double timeout, std::function<void(std::optional<std::string>)>)>
            downloadTranscription{};
        // The message store the message toasts read (senders, group members, pictures); without
        // it no message toast is shown.
        std::weak_ptr<MessagingContext> messaging{};
        // The type name of the screen in the detail column, for the toasts' gear; none: unknown.
        std::function<std::string()> detailScreenName{};
    };

    explicit ToasterHelper(Parts parts);

    void showMessageToast(const LocalNotificationManager::IncomingMessage& message);
    void showVoicemailToast(const std::string& voicemailId, const std::string& number);
    // The newest missed call's number; none shows nothing.
    void showMissedCallToast(const std::optional<std::string>& phone);

    // The message toast last shown, kept to reload it in place.
    const std::shared_ptr<ToasterView>& msgToastView() const { return msgToastView_; }

private:
    bool allowed() const;
    // What the toasts reach: the store, the navigation, the screen shown and the presentation queue.
    EndpointToasterView::Links links() const;
    // A toast for `endpoint` with a subtitle icon, a body, and the body icon too when the caller
    // is a contact outside the address book.
    std::shared_ptr<EndpointToasterView> endpointToast(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                       const std::optional<std::string>& subtitle, platform::ui::PictureRef icon,
                                                       const std::string& body) const;
    void show(const std::shared_ptr<ToasterView>& toast, double seconds, std::function<void()> onTap);
    // The voicemail toast, plain or with a transcript (text and low-confidence flag).
    void showVoicemailToastFor(const std::string& voicemailId, const std::shared_ptr<ZREndpointProtocol>& sender,
                               const std::optional<std::pair<std::string, bool>>& transcript);
    // Posts the tap, clears the top screen, then navigates.
    void tapped(std::function<void(Navigation&)> navigate);

    Parts parts_;
    std::shared_ptr<ToasterView> msgToastView_;
    std::shared_ptr<ZREndpointProtocol> msgToastEndpoint_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
