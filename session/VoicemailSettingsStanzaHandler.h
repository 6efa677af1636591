#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {

// The main world's handler of the voicemail settings: the notification flag (IQ requests) and
// the custom greeting (plain stanzas). An upload is reported exactly once, with
// "VocemailGreeting.SetSuccess" or "VocemailGreeting.SetFailure": by its result, or with a
// failure when no result came in time (3 seconds, and one more for every full 32 KiB of Base64
// the upload sends; a result that comes later is then ignored).
// The current greeting the service sends is announced with "VocemailGreeting.NewGreeting"
// (object: the audio bytes as a `platform::Value`, or none). Main queue only.
class VoicemailSettingsStanzaHandler : public QVRNStanzaHandler {
public:
    static constexpr const char* kNewGreetingNotification = "VocemailGreeting.NewGreeting";
    static constexpr const char* kSetSuccessNotification = "VocemailGreeting.SetSuccess";
    static constexpr const char* kSetFailureNotification = "VocemailGreeting.SetFailure";
    static constexpr platform::Clock::Duration kGreetingResultTimeout = std::chrono::seconds(3);
    static constexpr std::size_t kGreetingBytesPerExtraSecond = 32 * 1024;
    // How long an upload of `base64Length` characters waits for its result: a 20-second greeting
    // (about 430 KB of Base64) needs far longer than 3 seconds to reach the service.
    static platform::Clock::Duration greetingResultTimeout(std::size_t base64Length);

    VoicemailSettingsStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, ServiceNamespaces namespaces,
                                   platform::Runtime& runtime)
        : QVRNStanzaHandler(std::move(stream)), namespaces_(std::move(namespaces)), runtime_(runtime) {}

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    // IQ "set" of "vm-set-notification" with "true" or "false"; the callbacks go to the IQ layer.
    void setVoicemailNotification(bool enabled, XmppIqSuccessBlock success, XmppIqFailureBlock failure);
    // IQ "get" of an empty "vm-get-notification".
    void getVoicemailNotification(XmppIqSuccessBlock success, XmppIqFailureBlock failure);
    // Sends the greeting (Base64; none sends the empty text, which resets it) and waits for its
    // result (`greetingResultTimeout`); a second upload restarts the wait.
    void setCustomGreeting(const std::optional<Bytes>& audio);
    // Asks for the current greeting: a bare "vm-get-custom-greeting" element; the answer comes
    // as "VocemailGreeting.NewGreeting".
    void getCustomGreeting();

    bool isGreetingUploadPending() const { return sendGreetingTimer_.isActive(); }

protected:
    void didBind() override {
        addStanzaHandlerForNames({"vm-get-custom-greeting-result", "vm-set-custom-greeting-result"});
    }

private:
    ServiceNamespaces namespaces_;
    platform::Runtime& runtime_;
    platform::TimerHandle sendGreetingTimer_;
};

// Base64 as the service's greetings are read: characters outside the standard alphabet and "="
// are skipped; none when what remains does not decode.
std::optional<Bytes> base64DecodeIgnoringUnknownCharacters(std::string_view text);

}  // namespace qv
