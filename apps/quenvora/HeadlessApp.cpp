/*
 * Wires a messaging and calling session together without a user interface, owns the resulting
 * objects and runs them. Construction goes through create(), which hands back either a fully built
 * app or an error text. build() makes folders, keychain, state and settings, then store,
 * messaging, contacts, calls, history and ads, and lastly the hub that ties them to the service.
 * Many of these parts need the hub before it exists, so their callbacks capture the app and look
 * up hub_ or calls_ when they are called. start() then loads contacts and conversation rows and
 * sets the hub going; stop() shuts it down and flushes what was received to disk.
 */
#include "apps/quenvora/HeadlessApp.h"

#include "contacts/AddressBookFolder.h"
#include "contacts/NativeContactsDispatcher.h"
#include "contacts/SenderIndex.h"
#include "contacts/PrivateContactsDispatcher.h"
#include "contacts/PrivateContactEntities.h"
#include "contacts/ZRContactFields.h"
#include "account/XmppRegistrationStanzaHandler.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/views/ZRInitialsImage.h"
#include "history/HistoryEventCall.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/XmppCallLogBlock.h"
#include "media/ice/AppAuthenticator.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "media/rtp/RTPManager.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/RecentDisplay.h"
#include "platform/Geocoder.h"
#include "platform/ui/Application.h"
#include "session/AppWorld.h"
#include "session/GAAdapter.h"
#include "session/QBTrackerAppSettings.h"
#include "session/QvrnTlsTransport.h"
#include "session/XmppBlockSuppQueryHandler.h"
#include "session/SKReachability.h"
#include "session/XmppGroupMember.h"
#include "session/XmppVCardInfo.h"

namespace qv {

// The shell the session reaches: the consent request, the dialogs and the exit go to what the app
// hands in; without a screen for one, it is written to the log and answered at once, so nothing
// waits for a user who never comes.
class HeadlessApp::Shell : public SessionShell {
public:
    // Copies each callback out of the parts, so the shell holds no reference to them. Any callback
    // may be empty; the methods below test for that on each call.
    explicit Shell(const Parts& parts)
        : log_(parts.log), isNormalScreenMode_(parts.isNormalScreenMode), setGdprScreenRequested_(parts.setGdprScreenRequested),
          requestGdprConsent_(parts.requestGdprConsent), showErrorDialog_(parts.showErrorDialog), showAlert_(parts.showAlert),
          suspendAndExit_(parts.suspendAndExit) {}

    // With no callback the answer is false: a headless run does not count as being in normal
    // screen mode.
    bool isNormalScreenMode() const override { return isNormalScreenMode_ && isNormalScreenMode_(); }
    // Without a screen, only a request being raised is logged; clearing it passes silently.
    void setGdprScreenRequested(bool requested) override {
        if (setGdprScreenRequested_) return setGdprScreenRequested_(requested);
        if (requested) say("consent will be asked for after sign-up");
    }
    void requestGdprConsent() override {
        if (requestGdprConsent_) return requestGdprConsent_();
        say("no screen to ask for consent on");
    }
    // The completion must run exactly once on either path. With a screen it is handed over to the
    // dialog, and without one it is answered false here, before the method returns, so callers
    // must be ready for an answer that comes synchronously.
    void showErrorDialog(const std::string& title, const std::string& message, bool showContact,
                         std::function<void(bool)> completion) override {
        if (showErrorDialog_) return showErrorDialog_(title, message, showContact, std::move(completion));
        say("no screen for the dialog \"" + title + "\": " + message);
        if (completion) completion(false);
    }
    void showAlert(const std::string& title, const std::string& message, std::function<void()> dismissed) override {
        if (showAlert_) return showAlert_(title, message, std::move(dismissed));
        say("no screen for the alert \"" + title + "\": " + message);
        if (dismissed) dismissed();
    }
    void suspendAndExit() override {
        if (suspendAndExit_) return suspendAndExit_();
        say("no application to exit");
    }

private:
    void say(const std::string& line) const {
        if (log_) log_(line);
    }
    std::function<void(const std::string&)> log_;
    std::function<bool()> isNormalScreenMode_;
    std::function<void(bool)> setGdprScreenRequested_;
    std::function<void()> requestGdprConsent_;
    std::function<void(const std::string&, const std::string&, bool, std::function<void(bool)>)> showErrorDialog_;
    std::function<void(const std::string&, const std::string&, std::function<void()>)> showAlert_;
    std::function<void()> suspendAndExit_;
};

// The entity descriptions the store is opened with. build() passes this list only to a store it
// makes itself; a store handed in through the parts does not get it from here. A new persistent
// type has to be added here to be part of the app's own store.
std::vector<std::shared_ptr<const platform::store::EntityDescription>> HeadlessApp::storeEntities() {
    return {XmppGroupMember::entityDescription(), HistoryEventCall::entityDescription(), Message::entityDescription(),
            RecentDisplay::entityDescription(), ContactExtension::entityDescription(), DIDStatus::entityDescription()};
}

// Works in two steps because a constructor cannot return an error text: the object is made first,
// then build() reports failure through its optional. On failure the half-built app is destroyed on
// return, so the destructor has to cope with members that were never set. The app stays at one
// heap address, which matters since the callbacks made in build() capture its raw pointer;
// returning it moves only the unique_ptr.
HeadlessApp::Made HeadlessApp::create(Parts parts, Options options) {
    auto app = std::make_unique<HeadlessApp>(ConstructionKey(), std::move(parts), std::move(options));
    if (auto error = app->build()) return {nullptr, *error};
    return {std::move(app), {}};
}

// The calendar's initialiser reads options_, not the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so options_ must stay declared before
// calendar_.
HeadlessApp::HeadlessApp(ConstructionKey, Parts parts, Options options)
    : parts_(std::move(parts)), options_(std::move(options)), calendar_([&locale = options_.dateLocale] {
          // The change is made on a copy, so options_.dateLocale keeps the value the caller gave.
          DateLocale phone = locale;
          phone.followsLocaleChanges = true;
          return std::make_shared<const LocalizedCalendar>(phone);
      }()) {}

// A build that failed before the hub was made has nothing to undo here. Otherwise the hub is shut
// down first, while the members its callbacks reach through the app still exist. The shared
// registry is cleared only if it is this app's own, so one installed by someone else stays in
// place.
HeadlessApp::~HeadlessApp() {
    if (!hub_) return;
    hub_->shutDown();
    if (options_.sharedHub) ChatUniverse::resetSharedInstance(hub_);
    if (options_.sharedHub && DIDRegistry::shared() == didRegistry_) DIDRegistry::setShared(nullptr);
}

// Returns nullopt on success and a text for the caller on failure. The order of the steps carries
// meaning: later steps dereference what earlier ones made, and the hub comes near the end because
// its parts are moved into it complete.
std::optional<std::string> HeadlessApp::build() {
    // The application's state as the UI kit's application moves it, set before anyone else hears
    // of the move (these observers come first).
    using UIApplication = platform::ui::Application;
    // Coming back from the background passes through inactive: willEnterForeground sets inactive,
    // and only didBecomeActive sets active. On the way out, willResignActive sets inactive and
    // didEnterBackground then sets background.
    const std::pair<const char*, AppState> moves[] = {{UIApplication::didBecomeActiveNotification, AppState::active},
                                                       {UIApplication::willResignActiveNotification, AppState::inactive},
                                                       {UIApplication::didEnterBackgroundNotification, AppState::background},
                                                       {UIApplication::willEnterForegroundNotification, AppState::inactive}};
    for (const auto& [name, state] : moves) {
        // The state is copied into the handler by an init-capture, since a structured binding
        // cannot be captured by plain name in C++17. The application state is captured by
        // reference, so it has to outlive these observers.
        stateObservers_.push_back(parts_.runtime.notificationCenter.addObserver(
            name, nullptr, [&applicationState = parts_.applicationState, state = state](const platform::Notification&) {
                applicationState.setAppState(state);
            }));
    }
    // The analytics adapter comes first, so the first login carries the SDK's instance id.
    analyticsRelay_ = GAAdapter::start(parts_.runtime, parts_.analytics, parts_.crashLog);

    container_ = std::make_unique<AppGroupContainer>(options_.appGroupFolder);
    // Later steps dereference containerURL() without asking again, so a folder that cannot be made
    // has to end the build here.
    if (!container_->containerURL()) return "cannot make the app-group folder " + options_.appGroupFolder.string();
    QvrnTransportFactory transports = parts_.transports;
    // Transports handed in win, and the TLS factory is then not made at all. Otherwise it is made
    // from options_.caFile, and a failure to read the roots ends the build before any state is
    // created.
    if (!transports) {
        auto made = QvrnTlsTransport::factory(parts_.runtime.mainQueue.context(), parts_.runtime.clock, options_.caFile);
        if (!made) return "cannot read the trusted roots in " + options_.caFile;
        transports = std::move(*made);
    }
    // The keychain first: the preferences keep the passcode in it.
    const auto privateFolder = privateFolderFor(options_);
    privateFolder_ = privateFolder;
    keychain_ = std::make_unique<platform::Keychain>(privateFolder / "Keychain");
    state_ = std::make_shared<VormelianState>(VormelianState::Parts{
        parts_.runtime, container_->appUserDefaults(), container_->standardUserDefaults(), container_->containerURL(),
        parts_.device.cachedIdentifierForVendor(), CUtilAppInfo::appVersion(), &*keychain_});
    // The relay geography lives in the app's standard defaults; the login carries it.
    geography_ = std::make_unique<IceRelayGeography>(container_->standardUserDefaults(), parts_.runtime.clock,
                                                     std::make_shared<platform::NoGeocoder>());
    // The service's RTP intervals go to the calls' voice engine, once the calls exist.
    serverSettings_ = ServerSettings::create(ServerSettings::Parts{
        parts_.runtime, container_->standardUserDefaults(), parts_.sendRequest, CUtilAppInfo::appVersion(),
        parts_.device.deviceType(), options_.deployment, [this]() -> std::shared_ptr<MediaEngineIntervals> {
            return calls_ ? calls_->voice().shared_from_this() : nullptr;
        }});
    appleSignIn_ = std::make_unique<ThirdPartyRegAppleAdapter>(
        parts_.runtime, container_->standardUserDefaults(),
        parts_.appleIdProvider ? *parts_.appleIdProvider : platform::AppleIdProvider::shared(), keychain_.get());

    CoreDataHelper* store = parts_.store;
    // A store handed in stays the caller's and must outlive the app; otherwise store_ owns a new
    // one in the app-group folder. From here on the raw pointer stands for either case, so later
    // code need not know who owns it.
    if (!store) {
        store_ = std::make_unique<CoreDataHelper>(parts_.runtime, parts_.timers ? *parts_.timers : NamedTimers::shared(),
                                                  container_->containerURL(), storeEntities());
        store = store_.get();
    }
    // Has to be set before buildMessaging(), which dereferences it for the messaging context.
    storeInUse_ = store;
    buildMessaging();
    platform::OperationQueue* operations = parts_.operations;
    // Same pattern as the store: a queue handed in is borrowed, otherwise operations_ owns one on
    // top of the main queue. operations_ptr_ keeps whichever is in use for
    // registrationOperationParts().
    if (!operations) {
        operations_ = platform::OperationQueue::make(parts_.runtime.mainQueue, "mainOperationQueue");
        operations = operations_.get();
    }
    operations_ptr_ = operations;

    // The contact model answers the hub's look-ups of numbers. The back end is the address book
    // when the user let the app read it, else the app's private store in the app-group folder.
    ZRContactFields::setDeviceNameOrder(parts_.device.isFamilyNameFirst() ? NameOrder::familyNameFirst
                                                                          : NameOrder::givenNameFirst);
    EndpointRegistry& endpoints = parts_.endpoints ? *parts_.endpoints : EndpointRegistry::shared();
    // The cast gives null both when the registry has no contact source and when it has one of
    // another type. A ContactModel already there is reused, along with its tables.
    contactModel_ = std::dynamic_pointer_cast<ContactModel>(endpoints.contacts());
    if (!contactModel_) {
        // The process-wide registry gets the process-wide model, while a registry handed in gets a
        // model installed in it alone, so two apps with separate registries do not share contacts.
        contactModel_ = &endpoints == &EndpointRegistry::shared() ? ContactModel::shared() : ContactModel::installIn(endpoints);
    }
    contactsLoadQueue_ = std::make_unique<platform::SerialQueue>("contacts.load");
    const auto bookFolder = AddressBookFolder::location(*container_->containerURL(), options_.addressBookFolder);
    std::error_code folderError;
    // The error_code overload reports failure instead of throwing, and a folder that already
    // exists is not an error.
    std::filesystem::create_directories(bookFolder, folderError);
    if (folderError) return "cannot make the address book folder " + bookFolder.string();
    addressBook_ = std::make_shared<AddressBook>(parts_.runtime, bookFolder, options_.contactsAccess);
    addressBook_->setAnswersRequestWith(options_.grantContactsAccessWhenAsked);
    NamedTimers& timers = parts_.timers ? *parts_.timers : NamedTimers::shared();
    ContactsHelper::Parts contactParts{parts_.runtime, contactModel_};
    // The book's status is cast by number to the helper's enum, so the two enums must keep the
    // same values in the same order. The lambda holds its own shared pointer to the book and does
    // not depend on the app.
    contactParts.authorizationStatus = [book = addressBook_] {
        return static_cast<ContactsHelper::AuthorizationStatus>(book->authorizationStatus());
    };
    contactParts.requestAccess = [book = addressBook_](std::function<void(bool)> answer) {
        book->requestAccess(std::move(answer));
    };
    // Runs when the helper picks the address book as its back end, not during the build. A failed
    // watch is logged and no more: the dispatcher is still made and contacts can still load, but
    // changes to the folder may go unnoticed.
    contactParts.makeNativeDispatcher = [this, store]() -> std::shared_ptr<ContactDispatcher> {
        if (!addressBook_->startWatching()) say("cannot watch the address book folder for changes");
        return NativeContactsDispatcher::create({parts_.runtime, contactModel_, addressBook_, *contactsLoadQueue_, store,
                                                 parts_.log, *container_->containerURL() / SenderIndex::kFileName});
    };
    contactParts.makePrivateDispatcher = [this, timers = &timers]() -> std::shared_ptr<ContactDispatcher> {
        auto privateStore = std::make_shared<PrivateContactsStore>(parts_.runtime, container_->containerURL());
        return PrivateContactsDispatcher::create(parts_.runtime, *timers, contactModel_, std::move(privateStore));
    };
    // The user's own endpoint is found through the profile's guid. It is null until the hub exists
    // and its account has a profile, so callers must accept null.
    contactParts.accountEndpoint = [this]() -> std::shared_ptr<ZREndpointProtocol> {
        auto profile = hub_ && hub_->account() ? hub_->account()->vCardInfo() : nullptr;
        return profile ? hub_->findOrCreateEndpointForString(profile->guidString()) : nullptr;
    };
    contacts_ = ContactsHelper::create(std::move(contactParts));

    // hubParts is filled in over the following steps, two of them in buildHistory() and
    // buildAds(), and then moved into the hub. Anything to be set on it has to be set before that
    // move.
    ChatUniverse::Parts hubParts{parts_.runtime,          *container_, *state_, *serverSettings_, parts_.device,
                                 parts_.applicationState, transports};
    hubParts.dns = parts_.dns;
    hubParts.archive = parts_.archive;
    hubParts.timers = parts_.timers;
    hubParts.analytics = &parts_.analytics;
    hubParts.endpoints = parts_.endpoints;
    hubParts.store = store;
    hubParts.operations = operations;
    hubParts.shell = std::make_shared<Shell>(parts_);
    hubParts.isReachable = parts_.isReachable;
    hubParts.authenticateWithApple = [signIn = appleSignIn_.get()](ThirdPartyRegAppleAdapter::Completion completion) {
        signIn->authenticate(std::move(completion));
    };
    hubParts.log = parts_.log;
    // The hub's messaging callbacks hold the context weakly, so the hub does not keep it alive;
    // once the context is gone each of them does nothing.
    std::weak_ptr<MessagingContext> messaging = messaging_;
    hubParts.messaging.appendMessage = [messaging](const ZRStanza& element, int64_t timestamp, bool initial) {
        if (auto context = messaging.lock()) MessageTransfer::appendMessageElement(*context, element, timestamp, initial);
    };
    // The message cut-off tells the service what is delivered: a batch raises it only once the
    // store file holds its messages (a failed save leaves it where it was).
    hubParts.messaging.afterStored = [store](std::function<void()> task) { store->whenSaved(std::move(task)); };
    hubParts.messaging.markAsSendError = [messaging](const std::string& id) {
        if (auto context = messaging.lock()) Message::markAsSendErrorForGUID(*context, id);
    };
    hubParts.messaging.streamLost = [messaging] {
        if (auto context = messaging.lock()) MessageTransfer::streamLost(*context);
    };
    hubParts.messaging.replaceId = [messaging](const std::string& from, const std::string& to) {
        if (auto context = messaging.lock()) Message::replaceGUIDString(*context, from, to);
    };
    // The media engine's side: the relay geography, the Jingle relay handler and the relay
    // authenticator, which fills the login's relay parameters.
    auto* geography = geography_.get();
    hubParts.relayGeography = [geography] { return geography->geo(); };
    hubParts.setRelayGeography = [geography](const std::string& geo) { geography->setGeo(geo); };
    // A call's relay configuration takes the intervals of the calls' voice engine.
    hubParts.makeJingleHandler = [this, geography, webAddress = options_.hub.namespaces.webAddress](
                                     const std::shared_ptr<CommKitElementalStream>& stream) {
        // The engine is held weakly by the handler, which therefore does not prolong its life and
        // gets null once it is gone. If calls_ is not there when a handler is made, the weak
        // pointer stays empty for that handler.
        std::weak_ptr<RTPManager> engine;
        if (calls_) engine = calls_->voice().shared_from_this();
        return RTPJingleInfoStanzaHandler::initWithStream(stream, {parts_.runtime, *geography, webAddress, [engine] { return engine.lock(); }});
    };
    // The facts are gathered anew for each authenticator, so a login made after a change of state
    // or relay geography carries the current values.
    hubParts.makeAuthenticator = [this, geography]() -> std::shared_ptr<QVRNAuthenticationProtocol> {
        return std::make_shared<AppAuthenticator>(
            AppAuthenticator::factsOf(*state_, parts_.device, *geography, options_.hub.serviceDomain));
    };
    // The calls: each main world's call handler, joined with the relay handler and the hub.
    calls_ = std::make_unique<HeadlessCalls>(
        HeadlessCalls::Parts{parts_.runtime, *state_, *serverSettings_, parts_.applicationState, *geography_, options_.hub.serviceDomain,
                             RTPCallNamespaces::from(options_.hub.namespaces), parts_.log, container_.get(), parts_.timers},
        options_.calls);
    // Captures the raw pointer held by calls_, which is why the calls are made before these two
    // callbacks are set and must not be replaced afterwards.
    hubParts.makeCallHandler = [calls = calls_.get()](const std::shared_ptr<CommKitElementalStream>& stream) {
        return calls->makeCallHandler(stream);
    };
    hubParts.joinMediaEngine = [calls = calls_.get()](const std::shared_ptr<RTPCallStanzaHandler>& handler,
                                                      const std::shared_ptr<RTPJingleHandlerProtocol>& relay,
                                                      const std::shared_ptr<RTPEndpointFactoryProtocol>& endpoints) {
        calls->joinMediaEngine(handler, relay, endpoints);
    };
    // Keep this order: buildAds() takes the raw pointer to the HTTP session that buildHistory()
    // creates. Both write into hubParts, so both come before it is moved.
    buildHistory(hubParts, *store);
    buildAds(hubParts);
    hub_ = ChatUniverse::create(std::move(hubParts), options_.hub);
    // The calls and the hub need each other. The hub gets the calls through its callbacks, and the
    // calls get the hub here, once it exists.
    calls_->attach(hub_);
    // A process can have one shared hub. If another holds the place, the build fails even though
    // this hub is complete, and create() then destroys the app, whose destructor shuts the hub
    // down.
    if (options_.sharedHub && !ChatUniverse::setSharedInstance(hub_)) return "the process has a session hub already";

    std::weak_ptr<ChatUniverse> hub = hub_;
    // The registry asks for the object context and the roster handler each time it needs them. The
    // hub is held weakly, and with no hub or no current world the roster handler is null.
    didRegistry_ = DIDRegistry::create(
        {parts_.runtime, [store] { return store->managedObjectContext(); },
         [hub]() -> std::shared_ptr<XmppRosterHandler> {
             auto universe = hub.lock();
             return universe && universe->world() ? universe->world()->rosterHandler() : nullptr;
         }});
    if (options_.sharedHub) DIDRegistry::setShared(didRegistry_);
    // Contacts without a photo show their initials, or "#" when they have a number and no name.
    if (!contactModel_->tables()->initialsPicture) {
        contactModel_->tables()->initialsPicture = [](const ZRContactFields& fields, bool hasPhoneNumber, bool isLarge) {
            auto text = fields.initials();
            // Three outcomes: a name gives its initials, a number without a name gives "#", and
            // neither gives an empty picture reference.
            if (text.empty() && !hasPhoneNumber) return ui::PictureRef();
            if (text.empty()) text = "#";
            return ZRInitialsImage::createDefaultPhotoFromString(text, ui::Color::white(), nullptr, isLarge);
        };
    }
    // Unlike the picture maker, this entry is replaced on each build, since it must point at this
    // app's registry. The model's table can outlive the app; the weak pointer then makes the
    // answer false.
    contactModel_->tables()->isVormelianNumber = [registry = std::weak_ptr<DIDRegistry>(didRegistry_)](
                                                     const std::string& number) {
        auto target = registry.lock();
        return target && target->isPhoneStringVormelian(number);
    };
    return std::nullopt;
}

// A folder named in the options is taken as it stands. Otherwise the name comes from the app-group
// folder and is placed beside it: "/data/group" has parent "/data" and name "group", which gives
// "/data/group-private". The keychain is thereby kept out of the shared folder.
std::filesystem::path HeadlessApp::privateFolderFor(const Options& options) {
    if (!options.privateFolder.empty()) return options.privateFolder;
    return options.appGroupFolder.parent_path() / (options.appGroupFolder.filename().string() + "-private");
}

void HeadlessApp::say(const std::string& line) const {
    if (parts_.log) parts_.log(line);
}

// Makes the attachments and the messaging context. It needs state_, serverSettings_, container_
// and storeInUse_ to be set, but runs before the hub exists, so the callbacks that reach the hub
// test hub_ on each call and answer null or empty until it is there.
void HeadlessApp::buildMessaging() {
    platform::HttpSession::Options http;
    // The session's own default for the roots is left alone unless a file was given, rather than
    // being overwritten with an empty path.
    if (!options_.caFile.empty()) http.caFile = options_.caFile;
    attachmentHttp_ = std::make_unique<platform::HttpSession>(parts_.runtime.mainQueue, http);
    // The app's alert; without one, logged and dismissed at once, so whatever waits on it ends.
    auto alert = [this](const std::string& message, std::function<void()> dismissed) {
        if (parts_.showAlert) return parts_.showAlert("", message, std::move(dismissed));
        say("no screen for the alert: " + message);
        if (dismissed) dismissed();
    };
    // Used for the phone number below and again for the messaging context. It reads the account at
    // each call, so a profile that arrives after sign-in is seen without rewiring anything.
    auto profile = [this]() -> std::shared_ptr<const XmppVCardInfo> {
        return hub_ && hub_->account() ? hub_->account()->vCardInfo() : nullptr;
    };
    AttachmentHelper::Parts attachmentParts{parts_.runtime, *attachmentHttp_,
                                            options_.cachesFolder.value_or(options_.appGroupFolder / "Caches")};
    attachmentParts.settings = serverSettings_.get();
    attachmentParts.signer = [this]() -> std::shared_ptr<XmppBlockSuppQueryHandler> {
        return hub_ ? hub_->supplementalWorld()->handler() : nullptr;
    };
    // An empty string stands for "no profile yet".
    attachmentParts.ownPhoneNumber = [profile] {
        auto own = profile();
        return own ? own->phoneNumber() : std::string();
    };
    attachmentParts.showAlert = alert;
    attachmentParts.userAgent = CUtilAppInfo::displayName() + " " + CUtilAppInfo::buildVersion();
    photoLibrary_ = std::make_shared<platform::PhotoLibrary>(
        options_.photoLibraryFolder.value_or(options_.appGroupFolder / "PhotoLibrary"), options_.photoLibraryAccess);
    photoLibrary_->setAnswersRequestWith(options_.grantPhotoLibraryAccessWhenAsked);
    attachmentParts.photoLibrary = photoLibrary_.get();
    attachmentParts.mmsSaveToCameraRoll = [this] { return state_ && state_->flag(VormelianState::Flag::mmsSaveToCameraRoll); };
    attachments_ = AttachmentHelper::create(std::move(attachmentParts));

    MessagingContext::Parts messagingParts{parts_.runtime, *storeInUse_,
                                           parts_.timers ? *parts_.timers : NamedTimers::shared()};
    messagingParts.messagingHandler = [this]() -> std::shared_ptr<XmppBlockSipMessaging> {
        return hub_ && hub_->world() ? hub_->world()->messagingHandler() : nullptr;
    };
    messagingParts.endpointFor = [this](const std::string& address, bool isGroup) -> std::shared_ptr<ZREndpointProtocol> {
        return hub_ ? hub_->findOrCreateEndpointForString(address, nullptr, isGroup) : nullptr;
    };
    messagingParts.profile = profile;
    messagingParts.calendar = calendar_;
    messagingParts.settings = serverSettings_.get();
    messagingParts.defaults = &container_->appUserDefaults();
    messagingParts.showAlert = alert;
    // A message that arrives live is logged and passed on to the app's callback, whereas one
    // caught up after an absence, below, is only logged.
    messagingParts.handleIncomingMessage = [this](const std::shared_ptr<Message>& message) {
        say("received a message from " + message->fromto() + ": " + message->recentBodyText());
        if (parts_.incomingMessage) parts_.incomingMessage(message);
    };
    messagingParts.caughtUpMessage = [this](const std::shared_ptr<Message>& message) {
        say("received a message from " + message->fromto() + " while away: " + message->recentBodyText());
    };
    messaging_ = MessagingContext::create(std::move(messagingParts));
    // The attachments exist before the context and are joined to it here. The picture observer
    // below looks attachments up through the context, so this comes first.
    messaging_->setAttachments(attachments_);
    pictureObserver_ = parts_.runtime.notificationCenter.addObserver(
        Message::kDidLoadAttachmentNotification, nullptr, [this](const platform::Notification& note) {
            auto message = note.objectAs<Message>();
            // Only received messages are reported; attachments loaded for messages of other types
            // are passed over.
            if (!message || message->type() != MessageType::IN) return;
            auto item = message->attachmentItem(*messaging_);
            // Empty both when the message has no attachment item and when the item has no still
            // picture; either way nothing is logged. With a picture of 640 by 480 the line ends in
            // "640x480".
            auto still = item ? item->stillImage() : std::nullopt;
            if (!still) return;
            say("the picture from " + message->fromto() + " arrived: " + std::to_string(still->width()) + "x" +
                std::to_string(still->height()));
        });
}

// Sets the hub's makers for the call log, voicemail and registration handlers, and builds the call
// history. It also creates http_, which the voicemail cache uses here and the ad reports use
// later.
void HeadlessApp::buildHistory(ChatUniverse::Parts& hubParts, CoreDataHelper& store) {
    auto& runtime = parts_.runtime;
    auto log = parts_.log;
    platform::HttpSession::Options http;
    if (!options_.caFile.empty()) http.caFile = options_.caFile;
    http_ = std::make_unique<platform::HttpSession>(runtime.mainQueue, http);
    // A device without a vendor identifier passes an empty string instead of stopping the build.
    voicemailFiles_ = VoicemailFileCache::make({runtime.mainQueue, *http_, container_->containerURL(),
                                                parts_.device.cachedIdentifierForVendor().value_or(""),
                                                options_.hub.serviceDomain});
    // False until the hub and its multiplexor exist and the latter reports being logged in. The
    // voicemail handler and the call history are given the same test.
    auto isLogged = [this] { return hub_ && hub_->multiplexor() && hub_->multiplexor()->logged(); };
    hubParts.makeCallLogHandler = [&runtime, log](const std::shared_ptr<CommKitElementalStream>& stream) {
        return QVRNStanzaHandler::initWithStream<XmppCallLogBlock>(stream, runtime, XmppCallLogBlock::Links{{}, {}, log});
    };
    hubParts.makeVoicemailHandler = [this, &runtime, log, isLogged](const std::shared_ptr<CommKitElementalStream>& stream) {
        VoicemailStanzaHandler::Links links{isLogged,
                                            [log](const std::string& from, const std::optional<std::string>&) {
                                                if (log) log("new voicemail from " + from);
                                            },
                                            voicemailFiles_};
        return QVRNStanzaHandler::initWithStream<VoicemailStanzaHandler>(
            stream, runtime, parts_.timers ? *parts_.timers : NamedTimers::shared(), std::move(links));
    };
    hubParts.makeRegistrationHandler = [&runtime, namespaces = options_.hub.namespaces](
                                           const std::shared_ptr<CommKitElementalStream>& stream) {
        return QVRNStanzaHandler::initWithStream<XmppRegistrationStanzaHandler>(stream, namespaces, runtime.clock);
    };
    HistoryEventHelper::Links links;
    // The store is captured by reference, so whether the app owns it or borrowed it, it has to
    // outlive history_.
    links.context = [&store] { return store.managedObjectContext(); };
    links.requestSave = [&store] { store.requestSave(); };
    // The current world's handler is looked up at each deletion, since the world may differ from
    // one call to the next. With no world, or a handler of another type, nothing is sent to the
    // service.
    links.deleteCallOnService = [this](const std::string& uid) {
        auto world = hub_ ? hub_->world() : nullptr;
        if (auto handler = world ? std::dynamic_pointer_cast<XmppCallLogBlock>(world->callLogHandler()) : nullptr)
            handler->deleteCall(uid);
    };
    links.isAppActive = [&state = parts_.applicationState] { return state.isActive(); };
    // Without a callback, notifications count as not authorized.
    links.notificationsAuthorized = [authorized = parts_.notificationsAuthorized] { return authorized && authorized(); };
    links.showMissedCallToast = [log, toast = parts_.missedCallToast](const ForwardedSipEvent& event) {
        if (log) log("missed call from " + event.phone.value_or(""));
        if (toast) toast(event);
    };
    links.showMissedCallNotification = [notify = parts_.missedCallNotification](const ForwardedSipEvent& event) {
        if (notify) notify(event);
    };
    links.isLogged = isLogged;
    // The date part is switched off and the time part is short, so the result is the time of day
    // alone, in the calendar's locale.
    links.shortTime = [calendar = calendar_](platform::Value::Date date) {
        return calendar->format(date, LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle);
    };
    history_ = HistoryEventHelper::make(runtime, std::move(links));
    // The callback shares ownership of the history, so the history lives at least as long as the
    // hub's copy of this callback.
    hubParts.startCallHistory = [history = history_] { history->start(); };
}

// Must run after buildHistory(), whose HTTP session the report sender uses, and before hubParts is
// moved into the hub.
void HeadlessApp::buildAds(ChatUniverse::Parts& hubParts) {
    AdContext::Parts context{parts_.runtime,           *serverSettings_, *state_, parts_.applicationState,
                             parts_.device,            parts_.timers ? *parts_.timers : NamedTimers::shared()};
    context.currentProfile = [this]() -> std::shared_ptr<const XmppVCardInfo> {
        return hub_ && hub_->account() ? hub_->account()->vCardInfo() : nullptr;
    };
    context.trackingAllowed = parts_.adTrackingAllowed;
    // The user agent the server-to-server banners are asked with: the app's own, as its other
    // web requests send (there is no web engine to ask for one).
    context.userAgent = []() -> std::optional<std::string> {
        return CUtilAppInfo::displayName() + " " + CUtilAppInfo::buildVersion();
    };
    context.isReachable = parts_.isReachable;
    // Without a callback the system's reachability is asked. registrationOperationParts() decides
    // differently: there a missing callback counts as reachable.
    if (!context.isReachable) context.isReachable = [] { return SKReachability::isReachable(); };
    context.standardDefaults = &container_->standardUserDefaults();
    // Reports written while the ad stream is down go out through the app's HTTP session.
    HttpAdReporter::Sender send = [http = http_.get()](platform::HttpRequest request, platform::HttpCompletion done) {
        http->start(std::move(request), std::move(done));
    };
    AdMediation::Parts ads{std::move(context), std::move(send)};
    ads.networkAdapters = parts_.bannerNetworks;
    ads.locations = parts_.adLocations;
    // A tapped house ad opens its offer's screen.
    ads.routing.openOffer = [log = parts_.log, open = parts_.openHouseAdOffer](HouseAdOffer offer) {
        if (open) return open(offer);
        if (log) log("no screen for the house ad's offer");
    };
    ads_ = AdMediation::make(std::move(ads));
    // The hub holds the mediation weakly; a world set up after the mediation is gone is left
    // without ads.
    hubParts.setUpAdWorld = [ads = std::weak_ptr<AdMediation>(ads_)](const std::shared_ptr<AdWorld>& world) {
        if (auto mediation = ads.lock()) mediation->setUpAdWorld(world);
    };
}

// Only for use after a successful build, as it dereferences operations_ptr_. The returned
// callbacks capture the app, so an operation must not outlive it. The registration handler is
// looked up at each call and is null while there is no world or its handler is of another type.
RegistrationOperationParts HeadlessApp::registrationOperationParts() {
    return RegistrationOperationParts{
        parts_.runtime, *operations_ptr_,
        [this]() -> std::shared_ptr<XmppRegistrationStanzaHandler> {
            auto world = hub_ ? hub_->world() : nullptr;
            return world ? std::dynamic_pointer_cast<XmppRegistrationStanzaHandler>(world->registrationHandler()) : nullptr;
        },
        [reachable = parts_.isReachable] { return !reachable || reachable(); },
        [this] { return hub_ && hub_->multiplexor() && hub_->multiplexor()->ready(); }};
}

// Each call makes a new adapter over the same shared settings and state, so separate adapters see
// the same values.
std::shared_ptr<QBTrackerSettings> HeadlessApp::trackerSettings() const {
    return std::make_shared<QBTrackerAppSettings>(serverSettings_, state_);
}

// Call it after a successful create(). The hub is set going last, so the contacts are being
// loaded, the first row build has been requested and the recovery observer is in place before the
// session starts.
void HeadlessApp::start() {
    contacts_->loadAll();  // the back end is chosen here, from the permission at launch
    // The conversation rows and their unread counts, built once per process from the stored
    // messages; from then on each conversation's row follows its messages.
    // The build's answer may come after the app is gone (it waits for the store's background
    // work): it holds the log, never the app.
    auto buildRows = [this] {
        RecentDisplay::build(*messaging_, [log = parts_.log](bool built) {
            if (log) log(built ? "conversation rows built" : "conversation rows not built");
        });
    };
    buildRows();
    storeRecoveredObserver_ = parts_.runtime.notificationCenter.addObserver(
        CoreDataHelper::kDbRecoveredNotification, nullptr, [this, buildRows](const platform::Notification&) {
            // A store recovered after launch gives a failed first build another chance. The two
            // flags keep a recovery from starting a second build while one is running or once the
            // rows exist.
            if (!messaging_->rowsBuilt && !messaging_->rowsBuilding) buildRows();
        });
    hub_->bigBang();
}

// The steps build on each other: the hub goes down first so that nothing new comes in, then the
// empty block on the background context waits for work queued there earlier, then the store is
// saved, then the archive. Saving sooner could miss messages still being written in the
// background.
void HeadlessApp::stop() {
    hub_->shutDown();
    // What was received is written to the store before the app goes, and only then is the
    // message cut-off that covers it written to the account's file.
    if (auto background = storeInUse_->backgroundObjectContext()) background->performAndWait([] {});
    // The save comes before the wait on the archive because the message cut-off is raised only by
    // tasks given to whenSaved(). Waiting on the archive first could leave the cut-off behind the
    // stored messages.
    storeInUse_->save();
    if (parts_.archive) parts_.archive->waitForSaves();
}

// The two tokens take different routes: the voip token goes into the state, the regular one to
// whoever observes the notification. The state is set first, so an observer that reads the voip
// token finds the new one.
void HeadlessApp::receivedPushTokens(const std::string& voipToken, const Bytes& regularToken) {
    state_->setPushToken(voipToken);
    parts_.runtime.notificationCenter.post(ChatUniverse::kDidRegisterForRemoteNotification,
                                           std::make_shared<platform::Value>(regularToken));
}

}  // namespace qv
