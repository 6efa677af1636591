#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/TokenField.h"

namespace qv {

class ZREndpointProtocol;

// The recipients of a new conversation as tokens of a token field: typed numbers and chosen
// endpoints become tokens coloured blue for a service user and green otherwise; duplicates are
// refused and emergency numbers removed with the emergency-service alert. Tells the screen when
// the tokens, the typed text or the field's height change. A token's context is its endpoint, or
// none for a typed number not yet resolved. Main queue only; holds the field weakly.
class ChatTokenViewDelegate : public platform::ui::TokenFieldDelegate, public std::enable_shared_from_this<ChatTokenViewDelegate> {
public:
    static constexpr const char* kDIDPhoneStatusUpdatedNotification = "DIDPhoneStatusUpdatedNotification";
    static constexpr const char* kEmergencyNumber = "911";

    // What the recipients need of the app: endpoint look-ups, the service status of a number,
    // and the presentation queue's emergency-service alert.
    struct Links {
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& normalized)> findExistingEndpoint{};
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& text)> findOrCreateEndpoint{};
        std::function<bool(const std::string& normalized)> isPhoneStringVormelian{};
        std::function<void()> showEmergencyServiceAlert{};
    };

    // What turning the last typed text and every unresolved token into endpoints came to.
    enum class MissingEndpoints {
        created,           // every token has its endpoint
        textLeft,          // the typed text was refused and stays in the field
        emergencyRemoved,  // an endpoint made for a typed number is an emergency service's: removed, alert shown
    };

    static std::shared_ptr<ChatTokenViewDelegate> initWithInputView(
        platform::Runtime& runtime, const std::shared_ptr<platform::ui::TokenField>& inputView, Links links,
        std::function<void(double)> updateTokenViewHeight, std::function<void()> updateTokenBlock,
        std::function<std::vector<std::shared_ptr<ZREndpointProtocol>>(const std::string&)> updateSearchStringBlock,
        std::function<void(const std::string&)> duplicateStringBlock);

    // The endpoints of the tokens, in token order.
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const;
    bool containsEndpoint(const ZREndpointProtocol& endpoint) const;
    void addTokenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    MissingEndpoints createMissingEndpoints();
    // The group the service refused to make named one member it could not add: that member's
    // token is selected, so the user can remove it and send again.
    void selectTokensForRefusedNames(const std::vector<std::string>& refusedNames,
                                     const std::vector<std::shared_ptr<ZREndpointProtocol>>& requested);
    // The alert for typed text that stayed in the field at send time: "Duplicate Listed" with the
    // number's display form when it reads as a phone number, else "Wrong Phone Number".
    struct Alert {
        std::string title, message;
    };
    static Alert alertForRefusedText(const std::string& typed);

    // 1 when every token endpoint is a service user's (also for none), else 0.
    unsigned proposedType() const { return proposedType_; }
    bool removeLastToken() const { return removeLastToken_; }

    // The field's events.
    std::optional<platform::ui::Token> tokenFieldTokenForText(platform::ui::TokenField& field, const std::string& text) override;
    void tokenFieldDidChangeText(platform::ui::TokenField& field, const std::string& text) override;
    void tokenFieldDidAddToken(platform::ui::TokenField& field, const platform::ui::Token& token) override;
    void tokenFieldDidRemoveToken(platform::ui::TokenField& field, const platform::ui::Token& token) override;
    void tokenFieldDidEndEditing(platform::ui::TokenField& field) override;
    void tokenFieldDidChangeHeight(platform::ui::TokenField& field, double height) override;

    // The token's endpoint, none for a typed number.
    static std::shared_ptr<ZREndpointProtocol> endpointOf(const platform::ui::Token& token);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ChatTokenViewDelegate(ConstructionKey, platform::Runtime& runtime, Links links);

private:
    platform::ui::ColorRef colorForProposedEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                    const std::optional<std::string>& phoneString) const;
    void updateAllTokenColors();
    void updateProposedType();
    void resetGroupTypeAndUpdateAllTokens();
    void processDIDNotification(const platform::Notification& note);
    // Removes the token at `index` with the emergency-service alert when it is an emergency number's.
    bool validateChosenToken(std::size_t index);
    static bool isEmergency(const platform::ui::Token& token);

    Links links_;
    std::function<void(double)> updateTokenViewHeightBlock_;
    std::function<void()> updateTokenBlock_;
    std::function<std::vector<std::shared_ptr<ZREndpointProtocol>>(const std::string&)> updateSearchStringBlock_;
    std::function<void(const std::string&)> duplicateStringBlock_;
    std::weak_ptr<platform::ui::TokenField> inputView_;
    bool removeLastToken_ = false;
    unsigned proposedType_ = 0;
    // Set while the tokens are put back in their new colours: the field's events are not ours then.
    bool recolouring_ = false;
    platform::ObserverToken didObserver_;
};

}  // namespace qv
