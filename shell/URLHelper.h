#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Runtime.h"
#include "platform/Value.h"

namespace qv {

class VCPresentationManager;
class ZREndpointProtocol;

// Decides what a URL means to the app: the app's own links ("qvrn://<host>") open screens and
// dialogs, the share extension's hand-off ("qvrn-share") opens the shared item, text-message
// links open a conversation with an optional body and telephone links place a call. Developer
// settings ("qvrn://secret?key=value") are read only in builds made with developer settings on.
// Main queue only.
class URLHelper : public std::enable_shared_from_this<URLHelper> {
public:
    static constexpr const char* sharedDataKey = "sharedObject";
    static constexpr const char* channelDataKey = "sharedInvitees";
    static constexpr double transitioningToNewChatScreenDelay = 0.3;
    static constexpr const char* kShareItemHandledNotification = "didHandleShareItemFromExtension";
    // Whether this build reads developer settings from links (the QV_DEVELOPER_SETTINGS option).
    static const bool kDeveloperSettingsBuild;

    struct Links {
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& text)> findOrCreateEndpoint{};
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& text)> findExistingEndpoint{};
        // The phone formatter's reading of a number taken from a URL; none when unusable.
        std::function<std::optional<std::string>(const std::string& text)> sanitizePhone{};
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&)> showCallScreenForEndpoint{};
        // The conversation, with the shared picture's bytes to attach when there is one.
        std::function<void(const std::shared_ptr<ZREndpointProtocol>&, const std::optional<std::string>& body, bool replaceNavStack,
                           const std::optional<qv::Bytes>& attachImage, bool sendImmidiate)>
            changeDetailToChatForEndpoint{};
        // A settings-storyboard screen as the split view's detail; the identifier of the detail
        // shown now ("" when none).
        std::function<void(const std::string& identifier)> changeDetailToScreenWithIdentifier{};
        std::function<std::string()> currentDetailIdentifier{};
        std::function<void()> showSettingsTab{};
        std::function<void()> changeDetailToVormelianPlus{};
        std::function<void(const std::string& origin)> showInviteFriendsDialogFromVisibleScreen{};
        // The close-account question; its answer is true when the user goes on.
        std::function<void(std::function<void(bool)>)> showCloseAccountAlert{};
        std::function<void()> presentCallingRates{};
        // The app-group suite's shared item and channel, read and then removed; none: no suite.
        std::function<std::optional<std::pair<platform::Value, platform::Value>>()> takeSharedItem{};
        // A shared picture's bytes decoded: true when they are an image.
        std::function<bool(const qv::Bytes&)> isImage{};
        std::weak_ptr<VCPresentationManager> presentation{};
        // Stores and applies a developer setting (the whole URL).
        std::function<void(const std::string& url)> addSecretFromURL{};
        bool developerSettings = kDeveloperSettingsBuild;
    };

    URLHelper(platform::Runtime& runtime, Links links);

    // True when the app handled the URL; false when the caller should pass it on.
    bool openURL(const std::optional<std::string>& url);

private:
    bool call(const std::string& url);
    bool openChatFromURL(const std::string& url);
    bool handleShareItemFromExtension();
    bool routeAppURL(const std::string& url);
    void confirmSecret(const std::string& url);
    void later(std::function<void()> work);

    platform::Runtime& runtime_;
    Links links_;
};

}  // namespace qv
