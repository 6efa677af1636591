#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/NotificationObserver.h"
#include "foundation/StringTable.h"
#include "platform/Runtime.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/ThirdPartyRegAppleAdapter.h"

namespace qv {

// The main world's handler that gives the service the Apple user id the account was created
// with when the service says it lacks it (the profile's "orig-user-id-absent"). Each such
// profile update arms one attempt 5 seconds later; the attempt runs only while the app is
// active, no call is going on and the session is logged in. It sends the stored id, or, without
// one, asks the user to sign in with Apple again and sends the id that sign-in gives. Outcomes
// go to the analytics SDK. Main queue only; the waits for the alert, the sign-in and the reply
// are callbacks, never blocking.
class UpdateAppleUserIdStanzaHandler : public QVRNStanzaHandler {
public:
    static constexpr platform::Clock::Duration kAttemptDelay = std::chrono::seconds(5);

    struct Links {
        std::function<bool()> isApplicationActive{};
        std::function<bool()> isCallManagerIdle{};
        std::function<bool()> isLogged{};
        std::function<std::optional<std::string>()> storedAppleUserId{};
        // Shows an alert and calls `dismissed` once the user has dismissed it.
        std::function<void(const std::string& title, const std::string& message, std::function<void()> dismissed)> showAlert{};
        std::function<void(ThirdPartyRegAppleAdapter::Completion)> authenticate{};
        std::function<void(std::string_view event)> trackEvent{};
    };

    UpdateAppleUserIdStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, ServiceNamespaces namespaces,
                                   platform::Runtime& runtime, Links links,
                                   const StringTable& strings = StringTable::main());

    void scheduleAppleUserIdUpdate();
    void startAppleUserIdUpdateIfPossible();
    // Sends "update-account-info" with provider "2" and the id; `done` gets whether the service
    // accepted it.
    void updateAccountInfo(const std::string& appleUserId, std::function<void(bool)> done);

protected:
    void didBind() override;

private:
    void updateAppleUserId();
    void showAlertAndAuthenticate(std::function<void(const ThirdPartyRegResult&)> done);
    void sendAndRecord(const std::string& appleUserId);

    ServiceNamespaces namespaces_;
    platform::Runtime& runtime_;
    Links links_;
    const StringTable& strings_;
    std::unique_ptr<NotificationObserver> observer_;
};

}  // namespace qv
