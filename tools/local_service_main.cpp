// The local service as a program: plays the service's end of the app's connection on 127.0.0.1
// until SIGINT or SIGTERM. Prints the port it listens on, alone on a line, then one line on
// standard error for every login it accepts, every text it keeps for a recipient and every answer
// of the app it is shown.
//
// It plays its features with a small script for watching the app at work: a new account signs up
// through the registration requests (any verification code it sends is 1234) and takes the
// number offered, the next of the script's numbers (+15550001001, +15550001002, +15550001003);
// after each login of an account with a number it pushes the account's profile, and to every
// login the members of one group and a device tag, which it then reads back; it passes texts between the accounts
// and answers sticker searches; it keeps the pictures the apps send on a picture store of its own
// (HTTPS on 127.0.0.1, with the same certificate), which it signs their uploads for and names to
// each app at login; with --not-authorized-after N it refuses the session of the account that took
// the first number once, N seconds after it took it. With --sign-up-numbers the number named for an
// e-mail address is set aside for its sign-up (offered to it first, to no other), so that apps
// signing up at once still take known numbers.
// With --call-numbers it routes calls between the numbers (those the accounts took, in the order
// they signed up), and media goes through a relay it runs on 127.0.0.1.
// With --notification-ports it reaches the apps of those numbers as the push service would: each
// text to one is pushed to its app too, and with --tap-after the user taps "Reply" on the pushed
// notification that many seconds later; with --missed-call-after, that many seconds after such an
// app logs in, its call log gets a call it missed from +15550002345, told by a
// "call-log-notification" and a push. --notification-ports-file names a file of NUMBER=PORT lines
// read each time a push is sent, for apps that pick their port once they run (port 0) and report it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/WholeWrite.h"
#include "platform/RunLoop.h"
#include "tools/LocalAds.h"
#include "tools/LocalAttachmentStore.h"
#include "tools/LocalBlockList.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalCalls.h"
#include "tools/LocalRegistration.h"
#include "tools/LocalRelay.h"
#include "tools/LocalConsent.h"
#include "tools/LocalGroups.h"
#include "tools/LocalMessaging.h"
#include "tools/LocalNotificationTap.h"
#include "tools/LocalRemotePush.h"
#include "tools/LocalRoster.h"
#include "tools/LocalService.h"
#include "tools/LocalStickers.h"
#include "tools/LocalSupplemental.h"
#include "tools/LocalTags.h"

namespace {

// One write per line: the apps of a run log into the same file.
void say(const std::string& line) { qv::platform::writeLogLine(STDERR_FILENO, "qv-local-service: ", line); }

// Splits "A,B,C" at the commas, leaving out empty items.
std::vector<std::string> listOf(std::string_view list) {
    std::vector<std::string> items;
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (comma != 0) items.emplace_back(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return items;
}

// Runs `task` on the loop `seconds` from now; the timers live until the loop ends.
class Later {
public:
    explicit Later(boost::asio::io_context& context) : context_(context) {}
    void run(long seconds, std::function<void()> task) {
        auto& timer = timers_.emplace_back(context_);
        timer.expires_after(std::chrono::seconds(seconds));
        timer.async_wait([task = std::move(task)](const boost::system::error_code& error) {
            if (!error) task();
        });
    }

private:
    boost::asio::io_context& context_;
    std::list<boost::asio::steady_timer> timers_;
};

// Tells what the app sent back. The apps of a run share this service, so an ad report names the
// app's number (`numberOf`) and what it reports.
class RunLog : public qv::LocalService::Feature {
public:
    using NumberOf = std::function<std::string(const qv::LocalService::Connection&)>;
    explicit RunLog(NumberOf numberOf) : numberOf_(std::move(numberOf)) {}

    void received(qv::LocalService::Connection& connection, int8_t stream, const qv::ZRStanza& stanza) override {
        const std::string& name = stanza.name();
        auto attribute = [&](std::string_view key) {
            const std::string* value = stanza.attributes().find(key);
            return value ? *value : std::string();
        };
        if (name == "install-or-upgrade") {
            const std::string previous = attribute("previous-version");
            say("the app reported its version " + attribute("version") +
                (previous.empty() ? " (a new install)" : ", upgraded from " + previous));
        } else if (name == "tag-result") {
            say("the app answered tag \"" + attribute("name") + "\": found " + attribute("found"));
        } else if (name == "send-message") {
            say("the app sent a message to " + attribute("to"));
        } else if (name == "sms-sync") {
            say("the app asked for the messages after " + attribute("cutoff"));
        } else if (stream == qv::LocalAds::kAdStream && name == "ad") {
            const std::string number = numberOf_(connection);
            say("the app" + (number.empty() ? std::string() : " of " + number) + " sent \"ad\" on stream " +
                std::to_string(stream) + ": " + attribute("action_type") + ", " + attribute("placement") + ", " +
                attribute("vendor"));
        } else if (stream != 0 || name != "iq") {
            say("the app sent \"" + name + "\" on stream " + std::to_string(stream));
        }
    }

private:
    NumberOf numberOf_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string certFile;
    std::string keyFile;
    long port = 0;
    long notAuthorizedAfter = 0;
    std::vector<std::string> callNumbers;
    std::map<std::string, std::string> setAside;  // number by the address that signs up for it
    std::map<std::string, uint16_t> notificationPorts;  // by phone number
    std::string notificationPortsFile;
    long tapAfter = 0;
    long missedCallAfter = 0;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--cert" && i + 1 < argc) {
            certFile = argv[++i];
        } else if (arg == "--key" && i + 1 < argc) {
            keyFile = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            port = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--not-authorized-after" && i + 1 < argc) {
            notAuthorizedAfter = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--call-numbers" && i + 1 < argc) {
            callNumbers = listOf(argv[++i]);
        } else if (arg == "--sign-up-numbers" && i + 1 < argc) {
            for (const std::string& item : listOf(argv[++i])) {
                const auto equals = item.find('=');
                if (equals == std::string::npos || equals == 0 || equals + 1 == item.size()) usage = true;
                if (!usage) setAside[item.substr(0, equals)] = item.substr(equals + 1);
            }
        } else if (arg == "--notification-ports" && i + 1 < argc) {
            for (const std::string& item : listOf(argv[++i])) {
                const auto equals = item.find('=');
                const long number = equals == std::string::npos ? 0 : std::strtol(item.c_str() + equals + 1, nullptr, 10);
                if (number <= 0 || number > 65535) usage = true;
                if (!usage) notificationPorts[item.substr(0, equals)] = static_cast<uint16_t>(number);
            }
        } else if (arg == "--notification-ports-file" && i + 1 < argc) {
            notificationPortsFile = argv[++i];
        } else if (arg == "--tap-after" && i + 1 < argc) {
            tapAfter = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--missed-call-after" && i + 1 < argc) {
            missedCallAfter = std::strtol(argv[++i], nullptr, 10);
        } else {
            certFile.clear();
            break;
        }
    }
    if (usage || certFile.empty() || keyFile.empty() || port < 0 || port > 65535 || notAuthorizedAfter < 0 || tapAfter < 0 ||
        missedCallAfter < 0) {
        std::cerr << "usage: qv-local-service --cert FILE --key FILE [--port N] [--not-authorized-after SECONDS]\n"
                     "                        [--call-numbers NUMBER,NUMBER...] [--sign-up-numbers ADDRESS=NUMBER,...]\n"
                     "                        [--notification-ports NUMBER=PORT,... | --notification-ports-file FILE]\n"
                     "                        [--tap-after SECONDS]\n"
                     "                         [--missed-call-after SECONDS]]\n";
        return 2;
    }

    // The port a number's app takes pushes on: given, else the file's last line for it.
    auto notificationPortFor = [&](const std::string& phone) -> std::optional<uint16_t> {
        if (auto given = notificationPorts.find(phone); given != notificationPorts.end()) return given->second;
        if (notificationPortsFile.empty()) return std::nullopt;
        std::optional<uint16_t> found;
        std::ifstream in(notificationPortsFile);
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals == std::string::npos || line.substr(0, equals) != phone) continue;
            const long number = std::strtol(line.c_str() + equals + 1, nullptr, 10);
            if (number > 0 && number <= 65535) found = static_cast<uint16_t>(number);
        }
        return found;
    };

    qv::platform::RunLoop loop;
    auto service = qv::LocalService::start(loop.context(), certFile, keyFile, static_cast<uint16_t>(port));
    if (!service) {
        say("cannot load the certificate and key or listen on port " + std::to_string(port));
        return 1;
    }

    qv::LocalGroups::Script groups;
    groups.groups["7C9E6679-7425-40DE-944B-E07FC1F90AE7"] = {
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true, "qvrn", "1", true}, {"+15550002345", false, "qvrn", "2", false}};
    groups.pushGroupsAtLogin = true;
    qv::LocalTags::Script tags;
    tags.setAtLogin = {{"run.greeting", "hello from the service <& co>"}};
    Later later(loop.context());
    // The one clock the service stamps texts and calls with, in milliseconds since 1970.
    const std::function<int64_t()> serviceNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    auto messaging = std::make_shared<qv::LocalMessaging>();
    messaging->script.profilesAtLogin = false;  // a profile comes with signing up
    messaging->script.now = serviceNow;
    messaging->delivered = [&](const qv::LocalMessaging::Stored& message, const qv::LocalMessaging::Profile& recipient) {
        // What the service now owes the recipient: scripts/kill-test counts these.
        say("holds the text " + message.id + " for " + recipient.phone);
        const auto port = notificationPortFor(recipient.phone);
        if (!port) return;
        const std::string identifier = "msg-" + message.id;
        if (!qv::sendLocalRemotePush(*port, identifier, qv::messagePushPayload(message.from, message.body, message.group))) return;
        say("pushed the text from " + message.from + " to the app of " + recipient.phone);
        if (tapAfter == 0) return;
        later.run(tapAfter, [&, port = *port, identifier, phone = recipient.phone] {
            if (qv::sendLocalNotificationTap(port, identifier, "replyMessage")) say("the user of " + phone + " tapped Reply on it");
        });
    };
    service->addFeature(messaging);
    auto history = std::make_shared<qv::LocalCallHistory>();
    service->addFeature(history);
    int missedCalls = 0;
    service->addFeature(std::make_shared<qv::LocalGroups>(groups));
    service->addFeature(std::make_shared<qv::LocalTags>(tags));
    auto pictures = qv::LocalAttachmentStore::start(loop.context(), certFile, keyFile);
    if (!pictures) {
        say("cannot start the picture store");
        return 1;
    }
    qv::LocalSupplemental::Script supplemental;
    supplemental.signer = [&pictures](const qv::ZRStanza& request) { return pictures->sign(request); };
    service->addFeature(std::make_shared<qv::LocalSupplemental>(supplemental));
    service->addFeature(std::make_shared<qv::LocalBlockList>());
    service->addFeature(std::make_shared<qv::LocalConsent>());
    service->addFeature(std::make_shared<qv::LocalRoster>(qv::LocalRoster::Script{{"+15550002345"}, std::nullopt}));
    service->addFeature(std::make_shared<qv::LocalStickers>());
    service->addFeature(std::make_shared<RunLog>([&messaging](const qv::LocalService::Connection& connection) {
        const auto& login = connection.login();
        const auto profile = login ? messaging->profileOf(login->username) : std::nullopt;
        return profile ? profile->phone : std::string();
    }));
    std::unique_ptr<qv::LocalRelay> relay;
    std::shared_ptr<qv::LocalCalls> calls;
    if (!callNumbers.empty()) {
        relay = qv::LocalRelay::start(loop.context(), *qv::SocketAddress::addressWithIp("127.0.0.1", 0));
        if (!relay) {
            say("cannot start the relay");
            return 1;
        }
        relay->setStripsRollOverCounter(true);
        qv::LocalCalls::Script script;
        script.relay = relay->address();
        script.now = serviceNow;
        // Each routed call that ends goes into both accounts' call logs, which are told.
        script.ended = [&](const qv::LocalCalls::Call& call) {
            history->logRoutedCall(call);
            say("logged the call from " + call.caller + " to " + call.calleeAddress +
                (call.answeredAt != 0 ? " (answered)" : " (missed)") + " in both call logs");
        };
        calls = std::make_shared<qv::LocalCalls>(script);
        service->addFeature(calls);
    }

    // The session of the account that takes the first number is refused once, that many seconds
    // after it took it (whichever of several apps signing up at once gets there first).
    boost::asio::steady_timer refusal(loop.context());
    bool refusalArmed = false;
    // The account's session is whichever of its connections is open when the time comes (the app
    // may have connected again since it signed up).
    auto armRefusal = [&](const std::string& username) {
        if (notAuthorizedAfter == 0 || refusalArmed) return;
        refusalArmed = true;
        refusal.expires_after(std::chrono::seconds(notAuthorizedAfter));
        refusal.async_wait([&service, username](const boost::system::error_code& error) {
            if (error) return;
            const auto& connections = service->connections();
            for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
                const auto& connection = *it;
                if (!connection->isOpen() || !connection->login() || connection->login()->username != username) continue;
                say("refusing the session once: not authorized");
                connection->sendFailure("not-authorized");
                return;
            }
        });
    };
    // Signing up: the numbers offered are the profiles' free ones; the one taken becomes the
    // account's profile and, when calls are routed, its number for calls.
    qv::LocalRegistration::Script signUps;
    signUps.code = "1234";  // the app asks for four digits
    signUps.offer = [&messaging] { return messaging->freeNumbers(); };
    signUps.setAside = setAside;
    signUps.signedIn = [&](qv::LocalService::Connection& connection, const std::string& number) {
        if (!messaging->signUp(connection, number)) return;
        const std::string address = connection.mainStreamAddress();
        say(address + " signed up and took the number " + number);
        if (number == messaging->script.profiles.front().phone && connection.login()) armRefusal(connection.login()->username);
        if (!calls || std::find(callNumbers.begin(), callNumbers.end(), number) == callNumbers.end()) return;
        calls->script().numbers[number] = address;
        calls->script().relayUsers[number] = {number, "relay-" + number};
        relay->addCredentials(number, "relay-" + number);
    };
    service->addFeature(std::make_shared<qv::LocalRegistration>(qv::ServiceNamespaces{}, nullptr, signUps));

    service->setHandler(qv::LocalService::kAuthorizationCallType,
                        [&](qv::LocalService::Connection& connection, int16_t, const qv::Bytes&) {
                            const auto& login = *connection.login();
                            auto profile = messaging->profileOf(login.username);
                            say("login of " + (login.username.empty() ? std::string("(no account)") : login.username) +
                                (profile ? " (" + profile->phone + ")" : std::string()) +
                                ", " + std::to_string((login.mainStreamIndex ? 1 : 0) + login.elementalStreams.size()) +
                                " stream(s) declared ready; profile, group members and a tag pushed");
                            pictures->pushLocation(connection);
                            // A port from the file may come after the login: it is looked up when due.
                            const bool mayNotify = profile && (notificationPortFor(profile->phone) || !notificationPortsFile.empty());
                            if (missedCallAfter > 0 && mayNotify) {
                                std::weak_ptr<qv::LocalService::Connection> weak = connection.shared_from_this();
                                later.run(missedCallAfter, [&, weak, phone = profile->phone] {
                                    auto open = weak.lock();
                                    const auto port = notificationPortFor(phone);
                                    if (!open || !open->isOpen() || !port) return;
                                    const std::string caller = "+15550002345";
                                    const std::string id = "missed-" + std::to_string(++missedCalls);
                                    history->boxOf(*open).calls.push_back({id, caller, false, true, false, true, 0, serviceNow(), std::nullopt});
                                    history->notifyCallLog(*open);
                                    qv::sendLocalRemotePush(*port, id, qv::missedCallPushPayload(caller));
                                    say(phone + " missed a call from " + caller + "; told its app");
                                });
                            }
                        });
    boost::asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { loop.stop(); });

    std::cout << service->port() << std::endl;
    loop.run();
    return 0;
}
