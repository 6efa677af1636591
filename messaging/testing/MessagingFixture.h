#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreDataHelper.h"
#include "foundation/NamedTimers.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "platform/UserDefaults.h"
#include "session/EndpointRegistry.h"
#include "session/ServerSettings.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/XmppGroupMember.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/XmppVCardInfo.h"
#include "session/testing/StreamUnderTest.h"

namespace qv::testing {

// A message store on a fresh file, a messaging handler on a ready fake main stream feeding the
// store, endpoints from a registry of its own, and the tones and announcements recorded.
class MessagingFixture : public ::testing::Test {
protected:
    static constexpr const char* kGroup = "0a1b2c3d-0000-4000-8000-00000000000a";
    static constexpr const char* kService = "5e6f7a8b-1111-4000-8000-00000000000b";
    static constexpr const char* kOtherService = "5e6f7a8b-2222-4000-8000-00000000000c";

    MessagingFixture() {
        stream.makeReady();
        MessagingContext::Parts parts{rt.runtime, store, timers};
        parts.messagingHandler = [this] { return handler; };
        parts.endpointFor = [this](const std::string& address, bool) { return endpoint(address); };
        parts.profile = [this] { return profile; };
        parts.settings = settings.get();
        parts.showAlert = [this](const std::string& message, std::function<void()> dismissed) {
            alerts.push_back(message);
            dismissAlert = std::move(dismissed);
        };
        parts.playSound = [this](const std::string& sound, bool) { sounds.push_back(sound); };
        parts.handleIncomingMessage = [this](const std::shared_ptr<Message>& m) { announced.push_back(m->guid()); };
        context = MessagingContext::create(parts);
        XmppBlockSipMessaging::Links links;
        links.smsCutoff = []() -> std::optional<int64_t> { return 0; };
        links.appendMessage = [this](const ZRStanza& element, int64_t timestamp, bool initial) {
            MessageTransfer::appendMessageElement(*context, element, timestamp, initial);
        };
        links.markAsSendError = [this](const std::string& id) { Message::markAsSendErrorForGUID(*context, id); };
        links.replaceId = [this](const std::string& from, const std::string& to) {
            Message::replaceGUIDString(*context, from, to);
        };
        links.streamLost = [this] { MessageTransfer::streamLost(*context); };
        handler = QVRNStanzaHandler::initWithStream<XmppBlockSipMessaging>(stream.stream, rt.center, links);
        phone = endpoint("+15551234567");
    }

    // Work the test left on the background context refers to the runtime and the store: let it end
    // before they go.
    ~MessagingFixture() override { drain(); }

    static std::vector<std::shared_ptr<const platform::store::EntityDescription>> entities() {
        return {Message::entityDescription(), RecentDisplay::entityDescription(), XmppGroupMember::entityDescription()};
    }

    // The registered endpoint of an address, made when missing: a number, a group id (kGroup), or
    // another service id.
    std::shared_ptr<ZREndpointProtocol> endpoint(const std::string& address) {
        if (auto found = registry.guidForString(address)) return found;
        if (address.size() != 36) {
            if (auto found = registry.nmEndpointForPhoneString(address)) return found;
            return registry.tempContactEndpointForPhone(address);
        }
        return XmppQvrnGuidEndpoint::initWithGuidString(registry, address, nullptr, address == kGroup);
    }

    // Delivers one message element in a live batch and gives the stored row.
    std::shared_ptr<Message> receive(const std::string& element) {
        stream.feed("<sms-messages>" + element + "</sms-messages>");
        const auto start = element.find("id=\"") + 4;
        return Message::messageForGUID(*context, element.substr(start, element.find('"', start) - start));
    }

    // A stored message, inserted directly.
    std::shared_ptr<Message> insert(const std::string& id, const std::string& fromto, const std::string& text,
                                    MessageType type = MessageType::IN) {
        XmppMessage wire;
        wire.uid = id;
        wire.fromto = fromto;
        wire.text = text;
        wire.type = type;
        wire.timestamp = rt.clock.wallNow();
        return Message::messageFor(*context, wire);
    }

    // Lets the background context and the main queue finish what they were given.
    void drain() {
        for (int round = 0; round < 4; ++round) {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
            rt.runUntilIdle();
        }
    }

    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    NamedTimers timers{rt.runtime};
    CoreDataHelper store{rt.runtime, timers, folder.path(), entities()};
    testing::FakeEndpointRegistry registry;
    StreamUnderTest stream{rt.runtime};
    std::shared_ptr<XmppBlockSipMessaging> handler;
    // The service configuration with its built-in values.
    platform::UserDefaults settingsDefaults{folder.path(), "settings"};
    std::shared_ptr<ServerSettings> settings = ServerSettings::create(ServerSettings::Parts{
        rt.runtime, settingsDefaults, [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {}, "1.0", "iphone"});
    // Alerts without a title the messages asked for, and how to dismiss the last.
    std::vector<std::string> alerts;
    std::function<void()> dismissAlert;
    std::shared_ptr<MessagingContext> context;
    std::shared_ptr<ZREndpointProtocol> phone;
    std::shared_ptr<const XmppVCardInfo> profile;  // none: not signed in
    std::vector<std::string> sounds;
    std::vector<std::string> announced;
};

}  // namespace qv::testing
