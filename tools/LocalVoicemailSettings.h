#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/LocalService.h"

namespace qv {

// Plays the voicemail settings: the e-mail notices flag (IQ "vm-get-notification" and
// "vm-set-notification") and the custom greeting, asked for with a bare "vm-get-custom-greeting"
// and set with "vm-set-custom-greeting" (Base64; empty for the default greeting), each answered
// with its "-result" element. Service loop only.
class LocalVoicemailSettings : public LocalService::Feature {
public:
    enum class GreetingAnswer { success, failure, silence };
    // A greeting upload larger than this is refused.
    static constexpr std::size_t kMaxGreetingBase64 = 2 * 1024 * 1024;

    struct Script {
        bool emailNotifications = true;
        bool refuseNotificationChanges = false;
        // The stored greeting as Base64; empty: the service's default one.
        std::string greetingBase64;
        GreetingAnswer greetingAnswer = GreetingAnswer::success;
    };

    LocalVoicemailSettings() = default;
    explicit LocalVoicemailSettings(Script script) : script(std::move(script)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream, const ZRStanza& request) override;
    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;

    Script script;
    int greetingUploads = 0;
};

}  // namespace qv
