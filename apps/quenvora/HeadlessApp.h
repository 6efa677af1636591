#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/quenvora/HeadlessCalls.h"
#include "account/StreamReadyHUDStanzaOperation.h"
#include "ads/AdMediation.h"
#include "contacts/AddressBook.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/DIDRegistry.h"
#include "foundation/AppGroupContainer.h"
#include "foundation/ApplicationState.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/LocalizedCalendar.h"
#include "media/ice/IceRelayGeography.h"
#include "messaging/attachments/AttachmentHelper.h"
#include "messaging/model/MessagingContext.h"
#include "foundation/Observers.h"
#include "history/HistoryEventHelper.h"
#include "history/VoicemailFileCache.h"
#include "platform/HttpSession.h"
#include "platform/AnalyticsSdk.h"
#include "platform/CrashReportLog.h"
#include "platform/DnsResolver.h"
#include "platform/OperationQueue.h"
#include "platform/PhotoLibrary.h"
#include "platform/Runtime.h"
#include "platform/SerialQueue.h"
#include "session/CUtilDeviceProfile.h"
#include "session/ChatUniverse.h"
#include "session/QBTracker.h"
#include "session/QvrnTransport.h"
#include "session/ServerSettings.h"
#include "session/ThirdPartyRegAppleAdapter.h"
#include "session/VormelianState.h"

namespace qv {

// The long-lived objects of the app's subsystems, headless: it builds them in the order the app
// does at launch (the analytics adapter first, then the preferences, the service configuration and
// last the session hub, whose `bigBang` starts the session), keeps the process's application
// state in step with the UI kit's application, and takes new push tokens. Dialogs, alerts and the
// house ads' offers go to the screens the app hands in; without them they are written to the log
// and answered at once. Main queue only; owns everything it builds.
class HeadlessApp {
public:
    struct Options {
        ChatUniverse::Settings hub{};
        // The PEM roots to trust; empty for the system's.
        std::string caFile;
        std::filesystem::path appGroupFolder = AppGroupContainer::defaultFolder();
        // The app's own folder (the keychain's items); empty: beside the app-group folder, with
        // "-private" appended to its name.
        std::filesystem::path privateFolder{};
        // Make the hub the process's shared one (the program does; tests do not).
        bool sharedHub = false;
        // Where message pictures are kept; none: "Caches" in the app-group folder.
        std::optional<std::filesystem::path> cachesFolder;
        HeadlessCalls::Options calls{};
        // The system address book's folder of vCards; none: "AddressBook" in the app-group folder.
        std::optional<std::filesystem::path> addressBookFolder;
        // The contacts permission the platform reports, and what a request for it answers.
        AddressBook::Authorization contactsAccess = AddressBook::Authorization::notDetermined;
        bool grantContactsAccessWhenAsked = false;
        // The photo library's folder; none: "PhotoLibrary" in the app-group folder. Its
        // permission, and what a request for it answers.
        std::optional<std::filesystem::path> photoLibraryFolder;
        platform::PhotoLibrary::Authorization photoLibraryAccess = platform::PhotoLibrary::Authorization::notDetermined;
        bool grantPhotoLibraryAccessWhenAsked = false;
        // The service's sites and the credentials that come with a deployment.
        ServerSettings::Deployment deployment{};
        // The phone's locale, time zone and 12/24-hour setting, which every date and time the
        // screens show follows; empty identifiers: the process's own, followed as they change.
        DateLocale dateLocale{};
    };

    struct Parts {
        platform::Runtime& runtime;
        CUtilDeviceProfile& device;
        ApplicationState& applicationState;
        platform::AnalyticsSdk& analytics;
        platform::CrashReportLog& crashLog;
        // Used for the SRV look-up when no service host is given.
        platform::SrvResolver* dns = nullptr;
        std::shared_ptr<XmppAccountArchive> archive = XmppAccountArchive::shared();
        // Runs the configuration's legacy download (HTTPS).
        ServerSettings::HttpRequester sendRequest{};
        std::function<void(const std::string&)> log{};
        // Empty: the shared reachability.
        std::function<bool()> isReachable{};
        // Empty: TLS transports trusting `Options::caFile`.
        QvrnTransportFactory transports{};
        NamedTimers* timers = nullptr;
        EndpointRegistry* endpoints = nullptr;
        platform::AppleIdProvider* appleIdProvider = nullptr;
        // The main store and the one-at-a-time queue; none: the app's own, in its container
        // and on its main queue.
        CoreDataHelper* store = nullptr;
        platform::OperationQueue* operations = nullptr;
        // The ad networks' banner adapters, asked once per partner the configuration names;
        // empty: the house banners alone.
        BannerAdCoordinator::NetworkAdapterFactory bannerNetworks{};
        // Where the ad location reports take their fixes (the app's location helper), and
        // whether the user allows advertising tracking now. Empty: no fixes; the device's flag.
        std::shared_ptr<AdLocationSource> adLocations{};
        std::function<bool()> adTrackingAllowed{};
        // The user's notifications: a message received live and stored, whether notifications
        // are allowed, and the newest new missed call of a call-log batch. Empty: logged only.
        std::function<void(const std::shared_ptr<Message>&)> incomingMessage{};
        std::function<bool()> notificationsAuthorized{};
        std::function<void(const ForwardedSipEvent&)> missedCallNotification{};
        // The same while the app is in front (the in-app toast); empty: logged only.
        std::function<void(const ForwardedSipEvent&)> missedCallToast{};
        // The service's consent request: whether the app shows its normal screens (else it asks
        // after sign-up), the mark that it asks then, and the request now. Empty: logged only.
        std::function<bool()> isNormalScreenMode{};
        std::function<void(bool requested)> setGdprScreenRequested{};
        std::function<void()> requestGdprConsent{};
        // The screens' dialogs: the flow manager's error dialog (with "Contact Support" when asked;
        // the completion hears whether the user went there), an alert with one button, and the
        // exit. Empty: no screen shows them; each is logged and answered at once.
        std::function<void(const std::string& title, const std::string& message, bool showContact, std::function<void(bool)> completion)>
            showErrorDialog{};
        std::function<void(const std::string& title, const std::string& message, std::function<void()> dismissed)> showAlert{};
        std::function<void()> suspendAndExit{};
        // A tapped house ad's offer screen. Empty: logged only.
        std::function<void(HouseAdOffer offer)> openHouseAdOffer{};
    };

    // The entities the app keeps in the main store.
    static std::vector<std::shared_ptr<const platform::store::EntityDescription>> storeEntities();

    struct Made {
        std::unique_ptr<HeadlessApp> app;
        std::string error;  // why nothing was made
    };
    // Starts the analytics adapter and builds the pieces; fails when the container cannot be
    // made or the CA file cannot be read.
    static Made create(Parts parts, Options options);
    // The app's own folder the options name (see `Options::privateFolder`).
    static std::filesystem::path privateFolderFor(const Options& options);

    // Loads the contacts, starts building the conversation rows, then the session hub's start-up.
    void start();
    // Closes the session, then saves the store and waits for the account's file to be written
    // (a clean quit loses nothing that was received).
    void stop();

    // The phone's side. The application's state comes from the UI kit's application, whose
    // state notifications this follows.
    // A new VoIP push token (text) and regular push token (bytes), as the platform would give them.
    void receivedPushTokens(const std::string& voipToken, const Bytes& regularToken);

    const std::shared_ptr<ChatUniverse>& hub() const { return hub_; }
    VormelianState& state() { return *state_; }
    ServerSettings& serverSettings() { return *serverSettings_; }
    // What the process-wide tracker reads: a weak view of the configuration and the preferences,
    // so the tracker may outlive the app.
    std::shared_ptr<QBTrackerSettings> trackerSettings() const;
    AppGroupContainer& container() { return *container_; }
    IceRelayGeography& relayGeography() { return *geography_; }
    MessagingContext& messaging() { return *messaging_; }
    AttachmentHelper& attachments() { return *attachments_; }
    // The HTTP session message pictures (and sticker previews) are fetched through.
    platform::HttpSession& attachmentHttp() { return *attachmentHttp_; }
    CoreDataHelper& store() { return *storeInUse_; }
    HeadlessCalls& calls() { return *calls_; }
    // The contact model (installed in the hub's endpoint registry) and the contacts facade.
    const std::shared_ptr<ContactModel>& contactModel() const { return contactModel_; }
    const std::shared_ptr<ContactsHelper>& contacts() const { return contacts_; }
    // The system address book the system kind of back end reads and writes.
    const std::shared_ptr<AddressBook>& addressBook() const { return addressBook_; }
    platform::PhotoLibrary& photoLibrary() { return *photoLibrary_; }
    // The same library for screens that keep it (the picture viewer's share sheet).
    const std::shared_ptr<platform::PhotoLibrary>& sharedPhotoLibrary() const { return photoLibrary_; }
    // The sign-in with Apple (its re-authorization closes an Apple account).
    ThirdPartyRegAppleAdapter& appleSignIn() { return *appleSignIn_; }
    // The app's own folder (not shared with the extension).
    const std::filesystem::path& privateFolder() const { return privateFolder_; }
    // Which numbers belong to the service's users (asked through the current main world).
    const std::shared_ptr<DIDRegistry>& didRegistry() const { return didRegistry_; }
    // The call history, started with the session; voicemail files in the app-group container.
    const std::shared_ptr<HistoryEventHelper>& history() const { return history_; }
    const std::shared_ptr<VoicemailFileCache>& voicemailFiles() const { return voicemailFiles_; }
    // The phone's calendar: the one formatter of every date and time of day the screens show.
    const std::shared_ptr<const LocalizedCalendar>& calendar() const { return calendar_; }
    // What the registration steps run on: the main world's registration handler, the
    // connection's readiness and the one-at-a-time queue.
    RegistrationOperationParts registrationOperationParts();
    platform::OperationQueue& operations() { return *operations_ptr_; }
    // Ad mediation: made before the hub, which hands it the ad world first thing at start-up.
    const std::shared_ptr<AdMediation>& ads() const { return ads_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    HeadlessApp(ConstructionKey, Parts parts, Options options);
    ~HeadlessApp();

private:
    class Shell;
    std::optional<std::string> build();
    void buildMessaging();
    void say(const std::string& line) const;
    void buildHistory(ChatUniverse::Parts& hubParts, CoreDataHelper& store);
    void buildAds(ChatUniverse::Parts& hubParts);

    Parts parts_;
    Options options_;
    std::shared_ptr<const LocalizedCalendar> calendar_;
    std::vector<platform::ObserverToken> stateObservers_;
    std::unique_ptr<ObserverOwner> analyticsRelay_;
    std::unique_ptr<AppGroupContainer> container_;
    std::shared_ptr<VormelianState> state_;
    std::unique_ptr<IceRelayGeography> geography_;
    std::shared_ptr<ServerSettings> serverSettings_;
    std::unique_ptr<platform::Keychain> keychain_;
    std::unique_ptr<ThirdPartyRegAppleAdapter> appleSignIn_;
    std::unique_ptr<CoreDataHelper> store_;
    CoreDataHelper* storeInUse_ = nullptr;
    std::unique_ptr<platform::HttpSession> attachmentHttp_;
    std::shared_ptr<platform::PhotoLibrary> photoLibrary_;
    std::filesystem::path privateFolder_;
    std::shared_ptr<AttachmentHelper> attachments_;
    std::shared_ptr<MessagingContext> messaging_;
    // Tells of each received picture once its file is in.
    platform::ObserverToken pictureObserver_;
    // The store keeps again after a full disk: rows a failed launch could not build are built.
    platform::ObserverToken storeRecoveredObserver_;
    std::shared_ptr<platform::OperationQueue> operations_;
    std::unique_ptr<HeadlessCalls> calls_;
    std::shared_ptr<ContactModel> contactModel_;
    // Where the contact back end loads; outlives the facade, which owns the back end.
    std::unique_ptr<platform::SerialQueue> contactsLoadQueue_;
    std::shared_ptr<AddressBook> addressBook_;
    std::shared_ptr<ContactsHelper> contacts_;
    std::shared_ptr<DIDRegistry> didRegistry_;
    platform::OperationQueue* operations_ptr_ = nullptr;
    std::unique_ptr<platform::HttpSession> http_;
    std::shared_ptr<VoicemailFileCache> voicemailFiles_;
    std::shared_ptr<HistoryEventHelper> history_;
    // Outlives the hub, whose ad world holds its report writers.
    std::shared_ptr<AdMediation> ads_;
    std::shared_ptr<ChatUniverse> hub_;
};

}  // namespace qv
