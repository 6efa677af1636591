#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AppGroupContainer.h"
#include "foundation/ApplicationState.h"
#include "media/ice/AppAuthenticator.h"
#include "media/ice/IceRelayGeography.h"
#include "platform/DnsResolver.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "session/CUtilDeviceProfile.h"
#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/CommKitMultiplexor.h"
#include "session/QBTracker.h"
#include "session/QvrnTransport.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"
#include "session/XmppAccount.h"

namespace qv {

// The headless program's connection to the service, wired here until the session hub exists:
// the app-group container, the preferences, the service configuration, the account, the relay
// geography and authenticator, the connection multiplexor and the main stream. It connects, logs in, keeps the link alive,
// applies the configuration modules the service pushes and tells what happens through `log`
// (never a secret: no tokens, keys or login documents). Main queue only. Owns everything it
// builds; the multiplexor holds it weakly as its delegate.
class AppSession : public CommKitMultiplexorDelegate,
                   public CommKitElementalStreamConnectivityDelegate,
                   public std::enable_shared_from_this<AppSession> {
public:
    struct Options {
        // The service's domain: its SRV name is made from it, and its certificate must name it.
        std::string serviceDomain = "vormelian.com";
        // Where the service is, instead of an SRV look-up (the local service, for one).
        std::optional<std::string> serviceHost;
        uint16_t servicePort = 5222;
        // Where to connect when the SRV look-up finds nothing.
        std::string fallbackHost = "xmpp.vormelian.com";
        // The PEM roots to trust; empty for the system's.
        std::string caFile;
        std::filesystem::path appGroupFolder = AppGroupContainer::defaultFolder();
        // The account's user name when the container holds no account yet.
        std::string username;
    };

    struct Parts {
        platform::Runtime& runtime;
        CUtilDeviceProfile& device;
        ApplicationState& applicationState;
        // Used for the SRV look-up when no service host is given.
        platform::SrvResolver* dns = nullptr;
        std::shared_ptr<XmppAccountArchive> archive = XmppAccountArchive::shared();
        // Runs the configuration's legacy download (HTTPS).
        ServerSettings::HttpRequester sendRequest;
        std::function<void(const std::string&)> log;
        // Empty: the shared reachability.
        std::function<bool()> isReachable{};
        // Empty: TLS transports trusting `Options::caFile`.
        QvrnTransportFactory transports{};
    };

    struct Made {
        std::shared_ptr<AppSession> session;
        std::string error;  // why nothing was made
    };
    // Builds the pieces; fails when the container cannot be made, the CA file cannot be read, or
    // there is neither a stored account nor a user name.
    static Made create(Parts parts, Options options);

    // Connects the main stream, which brings the connection up.
    void start();
    // Closes the main stream and the connection.
    void stop();

    const std::shared_ptr<CommKitMultiplexor>& multiplexor() const { return multiplexor_; }
    const std::shared_ptr<CommKitMainStream>& mainStream() const { return mainStream_; }
    const std::shared_ptr<XmppAccount>& account() const { return account_; }
    ServerSettings& serverSettings() { return *serverSettings_; }
    VormelianState& state() { return *state_; }
    IceRelayGeography& relayGeography() { return *geography_; }
    // What the process-wide tracker reads: a weak view of the configuration and the preferences,
    // so the tracker may outlive this session.
    std::shared_ptr<QBTrackerSettings> trackerSettings() const;

    // CommKitMultiplexorDelegate.
    std::string loginAttributes() override;
    std::string pushAttributes() override;
    void didReceiveConfigForModule(const std::string& module, const std::string& tag, const Bytes& body) override;

    // CommKitElementalStreamConnectivityDelegate.
    void onStreamReady(CommKitElementalStream& stream) override;
    void onStreamReconnected(CommKitElementalStream& stream) override;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    AppSession(ConstructionKey, Parts parts, Options options);
    ~AppSession() override;

private:
    std::optional<std::string> build();
    void observe();

    Parts parts_;
    Options options_;
    std::unique_ptr<AppGroupContainer> container_;
    std::unique_ptr<platform::SrvResolver> noAnswer_;
    std::shared_ptr<VormelianState> state_;
    std::unique_ptr<IceRelayGeography> geography_;
    std::shared_ptr<AppAuthenticator> authenticator_;
    std::shared_ptr<ServerSettings> serverSettings_;
    std::shared_ptr<XmppAccount> account_;
    std::shared_ptr<CommKitMultiplexor> multiplexor_;
    std::shared_ptr<CommKitMainStream> mainStream_;
    platform::PropertyObservationToken connectedObservation_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
