// The app as a headless program: the UI kit's application and the app's delegate launch it (the
// window, the long-lived objects in their start-up order, the session hub's start-up, then the
// registration screens or the normal ones, written to the log), the main run loop runs it, and
// it stops cleanly on SIGINT or SIGTERM, or by itself after --run-for seconds. SIGUSR1 tells it
// that the user switched away and back to it (it resigns active, then becomes active again),
// SIGUSR2 that the platform gave it new push tokens, as a phone would. With --resign-active-after
// the user leaves it in front of the lock screen that many seconds in (it stays connected, and
// posts notifications instead of toasts). With --notification-port the local service can push to
// it and tap its notifications; with --extension the notification extension's program rewrites
// the pushes it may rewrite before they are delivered. With --send-to it texts that
// number (--send-text) once it is signed in and --send-after seconds have passed, and says what
// became of the message (with --send-count, of that many numbered texts sent in a burst); with
// --send-picture the picture in that file follows the text, sent as a picture picked in the
// conversation is (fitted, stored on the service's picture store, then the message). With
// --answer-text it answers the first message that comes in with that text, and says what became
// of the answer. With
// --dial it calls a number once logged in (and hangs up --hang-up-after seconds into the call);
// with --answer-after it answers calls. With --screens it writes each screen as it appears into
// that folder, as a picture and its text tree. With --sign-up a new install's user signs up on the
// registration screens, tapping through them as a person would: the e-mail address given there is
// the one the code goes to (--sign-up-code, the code that arrives), and the account takes the
// number the service offers; it says so once the account has it (and with --quit-after-sign-up
// the user leaves the app that many seconds later). With --act-when FILE the user texts (--send-to)
// and dials (--dial) only once that file exists: the cue of whoever runs it, that the other side is
// there.
#include <algorithm>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <boost/asio/signal_set.hpp>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/ScreenWalk.h"
#include "foundation/MainOperationQueue.h"
#include "foundation/NamedTimers.h"
#include "messaging/attachments/AttachmentPicker.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "platform/Image.h"
#include "platform/WholeWrite.h"
#include "platform/Runtime.h"
#include "platform/ui/Application.h"
#include "session/CUtilHTTPRequest.h"
#include "session/QBTracker.h"
#include "session/SKReachability.h"

namespace {

constexpr const char* kUsage =
    "usage: quenvora [--service-host HOST --service-port PORT | --fallback-host HOST] [--service-domain DOMAIN]\n"
    "                [--ca-file FILE] [--app-group FOLDER] [--run-for SECONDS]\n"
    "                [--send-to NUMBER [--send-text TEXT] [--send-after SECONDS] [--send-count N | --send-picture FILE]]\n"
    "                [--answer-text TEXT]\n"
    "                [--microphone WAV] [--speaker WAV] [--loopback-calls 1] [--push-port PORT]\n"
    "                [--dial NUMBER] [--hang-up-after SECONDS] [--answer-after SECONDS]\n"
    "                [--address-book FOLDER] [--contacts-access not-determined|denied|restricted|authorized|limited]\n"
    "                [--photo-library FOLDER] [--photo-library-access not-determined|denied|restricted|authorized|limited]\n"
    "                [--notification-port PORT] [--extension PROGRAM] [--allow-notifications 0|1]\n"
    "                [--resign-active-after SECONDS] [--screens FOLDER] [--sign-up ADDRESS --sign-up-code CODE [--quit-after-sign-up SECONDS]]\n"
    "                [--act-when FILE]\n"
    "                [--pubmatic-publisher ID] [--pubmatic-profile NUMBER] [--criteo-store ID]\n"
    "environment: QV_GOOGLE_API_KEY, the deployment's People API key (none: no People API request)\n";

// A platform permission's state by its name on the command line; the enumerations share the
// platform's names and values.
template <typename Authorization>
std::optional<Authorization> permission(std::string_view name) {
    static constexpr std::string_view kNames[] = {"not-determined", "restricted", "denied", "authorized", "limited"};
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (name == kNames[i]) return static_cast<Authorization>(i);
    }
    return std::nullopt;
}

std::optional<long> number(const char* text, long low, long high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

// Waits for the next of `signals` and hands it over, again and again.
void onSignals(boost::asio::signal_set& signals, std::function<void(int)> handler) {
    signals.async_wait([&signals, handler](const boost::system::error_code& error, int signal) {
        if (error) return;
        handler(signal);
        onSignals(signals, handler);
    });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv;
    using namespace qv::platform;

    AppDelegate::Options launchOptions;
    HeadlessApp::Options& options = launchOptions.app;
    options.sharedHub = true;
    // A credential comes with the deployment, through the environment, never with the code.
    if (const char* key = std::getenv("QV_GOOGLE_API_KEY")) options.deployment.googlePeopleAPIKey = key;
    double resignActiveAfter = 0;
    double runFor = 0;  // seconds; 0 runs until a signal
    std::string sendTo;
    std::string sendText = "Hello from Quenvora";
    double sendAfter = 0;
    long sendCount = 1;  // more than one: a burst of numbered texts, one every 10 ms
    std::string picturePath;
    std::optional<platform::Image> sendPicture;  // sent after the text
    std::string answerText;                      // none: no answer
    std::string signUpAddress;                   // none: no sign-up on the screens
    std::string signUpCode;
    double quitAfterSignUp = -1;                 // negative: the app stays
    std::string actWhen;                         // none: texts and dialling need no cue
    // Every option takes a value: read them in pairs.
    for (int i = 1; i < argc; i += 2) {
        std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = value != nullptr;
        if (!ok) {
        } else if (arg == "--run-for") {
            runFor = std::atof(value);
        } else if (arg == "--service-host") {
            options.hub.serviceHost = value;
        } else if (arg == "--service-port") {
            auto port = number(value, 1, 65535);
            ok = port.has_value();
            if (ok) options.hub.servicePort = static_cast<uint16_t>(*port);
        } else if (arg == "--service-domain") {
            options.hub.serviceDomain = value;
        } else if (arg == "--fallback-host") {
            options.hub.fallbackHost = value;
        } else if (arg == "--ca-file") {
            options.caFile = value;
        } else if (arg == "--app-group") {
            options.appGroupFolder = value;
        } else if (arg == "--address-book") {
            options.addressBookFolder = value;
        } else if (arg == "--contacts-access") {
            auto access = permission<AddressBook::Authorization>(value);
            ok = access.has_value();
            if (ok) options.contactsAccess = *access;
        } else if (arg == "--photo-library") {
            options.photoLibraryFolder = value;
        } else if (arg == "--photo-library-access") {
            auto access = permission<platform::PhotoLibrary::Authorization>(value);
            ok = access.has_value();
            if (ok) options.photoLibraryAccess = *access;
        } else if (arg == "--send-to") {
            sendTo = value;
        } else if (arg == "--send-text") {
            sendText = value;
        } else if (arg == "--send-after") {
            sendAfter = std::atof(value);
        } else if (arg == "--send-picture") {
            constexpr std::size_t kMaxPictureFile = 32 * 1024 * 1024;
            auto bytes = AtomicFile::read(value, kMaxPictureFile);
            picturePath = value;
            sendPicture = bytes ? platform::Image::decode(*bytes) : std::nullopt;
            ok = sendPicture.has_value();
        } else if (arg == "--sign-up") {
            signUpAddress = value;
        } else if (arg == "--sign-up-code") {
            signUpCode = value;
        } else if (arg == "--act-when") {
            actWhen = value;
        } else if (arg == "--quit-after-sign-up") {
            quitAfterSignUp = std::atof(value);
        } else if (arg == "--answer-text") {
            answerText = value;
        } else if (arg == "--send-count") {
            auto count = number(value, 1, 100000);
            ok = count.has_value();
            if (ok) sendCount = *count;
        } else if (arg == "--microphone") {
            options.calls.microphoneWav = value;
        } else if (arg == "--speaker") {
            options.calls.speakerWav = value;
        } else if (arg == "--loopback-calls") {
            options.calls.loopback = std::string_view(value) == "1";
        } else if (arg == "--push-port") {
            auto port = number(value, 1, 65535);
            ok = port.has_value();
            if (ok) options.calls.pushPort = static_cast<uint16_t>(*port);
        } else if (arg == "--notification-port") {
            auto port = number(value, 0, 65535);
            ok = port.has_value();
            if (ok) launchOptions.notificationPort = static_cast<uint16_t>(*port);
        } else if (arg == "--extension") {
            launchOptions.extension = value;
        } else if (arg == "--screens") {
            launchOptions.screens = value;
        } else if (arg == "--allow-notifications") {
            launchOptions.allowNotifications = std::string_view(value) == "1";
        } else if (arg == "--resign-active-after") {
            resignActiveAfter = std::atof(value);
        } else if (arg == "--dial") {
            options.calls.dial = value;
        } else if (arg == "--hang-up-after") {
            options.calls.hangUpAfter = std::atof(value);
        } else if (arg == "--answer-after") {
            options.calls.answerAfter = std::atof(value);
        } else if (arg == "--pubmatic-publisher") {
            launchOptions.pubmaticPublisherID = value;
        } else if (arg == "--pubmatic-profile") {
            const auto profile = number(value, 1, std::numeric_limits<int32_t>::max());
            ok = profile.has_value();
            if (ok) launchOptions.pubmaticProfileID = *profile;
        } else if (arg == "--criteo-store") {
            launchOptions.criteoStoreID = value;
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << kUsage;
            return 2;
        }
    }

    // A picture goes after the one text to a number; a sign-up needs its code.
    if ((sendPicture && (sendTo.empty() || sendCount > 1)) || signUpAddress.empty() != signUpCode.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    // The cue for texting and dialling, when one is awaited.
    auto cued = [actWhen] {
        std::error_code error;
        return actWhen.empty() || std::filesystem::exists(actWhen, error);
    };
    if (!actWhen.empty()) options.calls.dialWhen = cued;

    // The container folder must be named before anything reaches the shared one.
    AppGroupContainer::setSharedFolder(options.appGroupFolder);
    // So is the app's own container, where a machine without an id keeps the app's vendor identifier.
    CUtilDeviceProfile::setSharedContainer(HeadlessApp::privateFolderFor(options));
    Runtime& runtime = Runtime::shared();
    // One write per line, from whichever thread logs: the run's apps and service share one log.
    auto log = [](const std::string& line) { platform::writeLogLine(STDOUT_FILENO, "quenvora: ", line); };
    AresSrvResolver dns(runtime.mainQueue);
    // Reachability starts before the connection, which reads it.
    SKReachability::shared();
    platform::ui::Application application(runtime);
    application.makeCurrent();
    HeadlessApp::Parts parts{runtime, CUtilDeviceProfile::shared(), ApplicationState::shared(), AnalyticsSdk::shared(),
                             CrashReportLog::shared()};
    parts.dns = &dns;
    CoreDataHelper::setSharedEntities(HeadlessApp::storeEntities());
    parts.store = &CoreDataHelper::shared();
    parts.operations = &mainOperationQueue();
    parts.sendRequest = [](const HttpRequest& request, CUtilHTTPRequest::SendCompletion completion) {
        CUtilHTTPRequest::sendRequest(request, std::move(completion));
    };
    parts.log = log;
    log("started");
    auto launched = AppDelegate::launch({std::move(parts), application}, std::move(launchOptions));
    if (!launched.delegate) {
        platform::writeLogLine(STDERR_FILENO, "quenvora: ", launched.error);
        return 1;
    }
    AppDelegate& delegate = *launched.delegate;
    HeadlessApp& app = delegate.app();
    if (delegate.notificationPort() != 0) log("notifications arrive on port " + std::to_string(delegate.notificationPort()));
    QBTracker::setSharedSettings(app.trackerSettings());

    boost::asio::signal_set stopSignals(runtime.mainQueue.context(), SIGINT, SIGTERM);
    stopSignals.async_wait([&](const boost::system::error_code&, int) { runtime.mainQueue.stop(); });
    boost::asio::signal_set phoneSignals(runtime.mainQueue.context(), SIGUSR1, SIGUSR2);
    onSignals(phoneSignals, [&](int signal) {
        if (signal == SIGUSR1) {
            application.setApplicationState(platform::ui::Application::State::Inactive);
            return application.setApplicationState(platform::ui::Application::State::Active);
        }
        auto voip = Crypto::randomBytes(32);
        auto regular = Crypto::randomBytes(32);
        if (voip && regular) app.receivedPushTokens(Crypto::hexString(*voip), *regular);
    });
    TimerHandle stopTimer;
    if (runFor > 0) stopTimer = runtime.clock.schedule(seconds(runFor), [&] { runtime.mainQueue.stop(); });
    TimerHandle resignTimer;
    if (resignActiveAfter > 0) {
        resignTimer = runtime.clock.schedule(seconds(resignActiveAfter), [&] {
            log("the user left the app for the lock screen");
            application.setApplicationState(platform::ui::Application::State::Inactive);
        });
    }
    // Sends a message (`what`: "the message", "the picture"...) and, once the service answered for
    // it, says what became of it and runs `then`.
    auto sendAndFollow = [&](const std::string& to, const std::string& text, std::shared_ptr<AttachmentItem> picture,
                             const std::string& what, std::function<void()> then) {
        auto endpoint = app.hub()->findOrCreateEndpointForString(to, nullptr, false);
        auto message = endpoint ? MessageTransfer::sendMessageTo(app.messaging(), *endpoint, text, std::move(picture)) : nullptr;
        if (!message) return log(what + " to " + to + " was not sent");
        NamedTimers::shared().poll(0.5, 90.0, [&log, message, to, what, then = std::move(then)](double) {
            if (message->type() == MessageType::SENDING) return false;
            log(message->type() == MessageType::OUT ? "the service delivered " + what + " to " + to : what + " to " + to + " was not sent");
            if (then) then();
            return true;
        });
    };
    // The sign-up on the screens: the user starts once the start screen shows, and the app says
    // when the account has its number.
    std::shared_ptr<ScreenWalk> signUp;
    if (!signUpAddress.empty()) {
        log("signing up on the screens with " + signUpAddress);
        signUp = ScreenWalk::start(application, runtime.clock, "sign-up", ScreenWalk::signUpSteps(signUpAddress, signUpCode), log,
                                   [](bool) {});
        NamedTimers::shared().poll(0.1, 60.0, [&](double) {
            auto account = app.hub()->account();
            auto profile = account ? account->vCardInfo() : nullptr;
            if (!profile || profile->phoneNumber().empty()) return false;
            log("signed up: the account's number is " + profile->phoneNumber());
            if (quitAfterSignUp >= 0) stopTimer = runtime.clock.schedule(seconds(quitAfterSignUp), [&] { runtime.mainQueue.stop(); });
            return true;
        });
    }
    std::vector<std::shared_ptr<Message>> burst;
    TimerHandle burstTimer;
    if (!sendTo.empty() && sendCount > 1) {
        // A burst: once signed in, the numbered texts one every 10 ms; then what became of them.
        NamedTimers::shared().poll(0.5, std::max(60.0, sendAfter + 60.0), [&](double elapsed) {
            auto hub = app.hub();
            const bool signedIn = hub->account() && hub->account()->vCardInfo() && hub->world() &&
                                  hub->world()->stream()->isReady();
            if (elapsed < sendAfter || !signedIn || !cued()) return false;
            log("sending " + std::to_string(sendCount) + " texts to " + sendTo);
            burstTimer = runtime.clock.scheduleRepeating(std::chrono::milliseconds(10), [&] {
                if (static_cast<long>(burst.size()) >= sendCount) return burstTimer.cancel();
                auto endpoint = app.hub()->findOrCreateEndpointForString(sendTo, nullptr, false);
                const std::string text = sendText + " " + std::to_string(burst.size() + 1);
                burst.push_back(MessageTransfer::sendMessageTo(app.messaging(), *endpoint, text, nullptr));
            });
            return true;
        });
        NamedTimers::shared().poll(0.5, std::max(180.0, sendAfter + 180.0), [&](double) {
            if (static_cast<long>(burst.size()) < sendCount) return false;
            long delivered = 0;
            for (const auto& message : burst) {
                if (message && message->type() == MessageType::SENDING) return false;
                if (message && message->type() == MessageType::OUT) ++delivered;
            }
            log("the service delivered " + std::to_string(delivered) + " of " + std::to_string(sendCount) +
                " texts to " + sendTo);
            return true;
        });
    } else if (!sendTo.empty()) {
        // Sends once signed in (the profile tells the account's own number), then follows the
        // message; a picture goes once the text is through, and is followed the same way.
        NamedTimers::shared().poll(0.5, std::max(60.0, sendAfter + 60.0), [&](double elapsed) {
            auto hub = app.hub();
            const bool signedIn = hub->account() && hub->account()->vCardInfo() && hub->world() &&
                                  hub->world()->stream()->isReady();
            if (elapsed < sendAfter || !signedIn || !cued()) return false;
            log("sending \"" + sendText + "\" to " + sendTo);
            sendAndFollow(sendTo, sendText, nullptr, "the message", [&] {
                if (!sendPicture) return;
                log("sending the picture " + picturePath + " to " + sendTo);
                sendAndFollow(sendTo, "", AttachmentPicker::stillPhotoToSend(*sendPicture, app.messaging().settings()), "the picture", {});
            });
            return true;
        });
    }
    if (!answerText.empty()) {
        // The first message in gets the answer, to its sender.
        NamedTimers::shared().poll(0.5, runFor > 0 ? runFor : 3600.0, [&](double) {
            auto messages = Message::messages(app.messaging());
            if (!messages) return false;
            for (const auto& message : *messages) {
                if (message->type() != MessageType::IN) continue;
                log("answering " + message->fromto() + " with \"" + answerText + "\"");
                sendAndFollow(message->fromto(), answerText, nullptr, "the answer", {});
                return true;
            }
            return false;
        });
    }
    runtime.mainQueue.run();
    log("stopping");
    delegate.stop();
    launched.delegate.reset();
    log("stopped");
    return 0;
}
