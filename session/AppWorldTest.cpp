/*
 * Checks how `AppWorld` wires its handlers to the main stream: which element names they take,
 * which of them wait for a first use, and how one handler's request reaches another. The fixture
 * builds a world on a ready test stream; the tests then look into the stream's handler slots, or
 * feed it XML and read what was sent or posted. Starting and stopping is tested on a real
 * `CommKitMainStream` over a fake host that counts activations. The last test leaves the fixture
 * and covers the smaller worlds of `ElementalWorlds.h`.
 */
#include "session/AppWorld.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/CommKitMainStream.h"
#include "session/ElementalWorlds.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

class AppWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        AppWorld::Parts parts{rt.runtime, ServiceNamespaces{}, {}, {}, {}};
        // The call handler is the calls subsystem's: the world only asks for it on its stream.
        parts.makeCallHandler = [this](const std::shared_ptr<CommKitElementalStream>& stream) {
            // Keeps the stream the factory was given, so that a test can compare it with the
            // world's own. The null result leaves this world without a call handler.
            callHandlerStream = stream;
            return std::shared_ptr<RTPCallStanzaHandler>();
        };
        world = AppWorld::initWithStream(under.stream, std::move(parts));
    }

    template <class T>
    bool holds(const std::string& name, const std::shared_ptr<T>& handler) const {
        // A name has two handler slots and either may hold the handler, depending on who
        // registered first. The slots are weak, so each is locked before comparing; a name nobody
        // registered has no holder at all.
        const auto* holder = under.stream->stanzaHandlers(name);
        return holder && (holder->h1().lock() == handler || holder->h2().lock() == handler);
    }

    // The order of these members matters: `under` is built from `rt.runtime`, and members are
    // destroyed in reverse, so the world goes before the stream and the stream before the runtime.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<AppWorld> world;
    std::shared_ptr<CommKitElementalStream> callHandlerStream;
};

TEST_F(AppWorldTest, TheHandlersMadeWithTheWorldRegisterTheirNames) {
    // Handlers of different classes fit one table through their common delegate base, the type the
    // slots are compared as.
    struct Case { std::string name; std::shared_ptr<CommKitElementalStreamStanzaDelegate> handler; };
    const Case cases[] = {
        {"gdpr-notification", world->gdprHandler()},
        {"group-operations", world->groupHandler()},
        {"group-operation-notification", world->groupHandler()},
        {"cerditsbal", world->purchaseHandler()},
        {"no-creds", world->purchaseHandler()},
        {"call-log-notification", world->callLogHandler()},
        {"call-logs", world->callLogHandler()},
        {"sms-messages", world->messagingHandler()},
        {"sms-message-notification", world->messagingHandler()},
        {"message-replace-id", world->messagingHandler()},
        {"message-send-error", world->messagingHandler()},
        {"sip-vCard", world->vCardHandler()},
        {"vm-list", world->voicemailHandler()},
        {"vm-unread-count", world->voicemailHandler()},
        {"vm-notification", world->voicemailHandler()},
    };
    for (const Case& c : cases) EXPECT_TRUE(holds(c.name, c.handler)) << c.name;
    // The handlers of the IQ layer's receivers: the roster and calls handlers.
    ASSERT_TRUE(world->rosterHandler() && world->updateUserIdHandler());
    EXPECT_EQ(callHandlerStream, under.stream);
    // Nothing made on first use has registered yet.
    EXPECT_EQ(under.stream->stanzaHandlers("vm-set-custom-greeting-result"), nullptr);
}

TEST_F(AppWorldTest, HandlersMadeOnFirstUseAreMadeOnceAndCanBeReplaced) {
    // `auto` copies the pointer out of the world's slot, so the next line compares a second read
    // with the instance the first read made.
    auto blacklist = world->blacklistHandler();
    EXPECT_EQ(world->blacklistHandler(), blacklist);
    EXPECT_EQ(world->closeAccountHandler(), world->closeAccountHandler());
    EXPECT_EQ(world->stickerHandler(), world->stickerHandler());
    EXPECT_EQ(world->referralHandler(), world->referralHandler());

    // The replacement is set before the first read, so the accessor finds its slot filled and
    // makes nothing of its own.
    auto forwarding = QVRNStanzaHandler::initWithStream<XmppBlockCallForwardingHandler>(under.stream, ServiceNamespaces{});
    world->setCallForwardingHandler(forwarding);
    EXPECT_EQ(world->callForwardingHandler(), forwarding);
    EXPECT_EQ(world->rtpJingleHandler(), nullptr);  // nothing makes one here
    struct Jingle : RTPJingleHandlerProtocol {
        void setAuthenticator(std::shared_ptr<QVRNAuthenticationProtocol>) override {}
        const std::shared_ptr<QVRNAuthenticationProtocol>& authenticator() const override { return none; }
        // `authenticator()` returns a reference, so the null pointer it gives has to be a member
        // that outlives the call.
        std::shared_ptr<QVRNAuthenticationProtocol> none;
    };
    auto jingle = std::make_shared<Jingle>();
    world->setRtpJingleHandler(jingle);
    EXPECT_EQ(world->rtpJingleHandler(), jingle);
    auto registration = QVRNStanzaHandler::initWithStream<QVRNStanzaHandler>(under.stream);
    world->setRegistrationHandler(registration);
    EXPECT_EQ(world->registrationHandler(), registration);
}

TEST_F(AppWorldTest, AGreetingResultBeforeTheSettingsHandlerExistsIsDropped) {
    std::vector<std::string> posted;
    auto token = rt.center.addObserver(VoicemailSettingsStanzaHandler::kSetSuccessNotification, nullptr,
                                       [&](const platform::Notification& note) { posted.push_back(note.name); });
    // Nothing has registered for this element yet, so this first result posts nothing. The same
    // XML fed again after the settings handler is made and has a request out posts once, which is
    // why one name is expected and not two.
    under.feed("<vm-set-custom-greeting-result><result/></vm-set-custom-greeting-result>");
    world->voicemailSettingsHandler()->setCustomGreeting(std::nullopt);
    under.feed("<vm-set-custom-greeting-result><result/></vm-set-custom-greeting-result>");
    EXPECT_EQ(posted, (std::vector<std::string>{VoicemailSettingsStanzaHandler::kSetSuccessNotification}));
}

TEST_F(AppWorldTest, TheGroupHandlersNoticeAsksTheMessagingHandlerForNewerMessages) {
    // The cutoff travels through both handlers: the notice reaches the group handler, its link
    // returns 42, and the messaging handler writes that as the `cutoff` of its sync request.
    auto withCutoff = AppWorld::initWithStream(
        under.stream, AppWorld::Parts{rt.runtime, ServiceNamespaces{},
                                      PYXGroupInfoStanzaHandler::Links{[] { return std::optional<int64_t>(42); }},
                                      {}, {}});
    // The fixture's world is on the same stream and has registered for the same names. Dropping it
    // releases its handlers, the weak slots expire, and just the world with the cutoff is left to
    // answer the notice.
    world.reset();
    under.feed("<group-operation-notification/>");
    EXPECT_EQ(under.lastSent(), "<sms-sync cutoff=\"42\"/>");
}

TEST_F(AppWorldTest, TheWorldsStreamConnectsOnStartAndClosesOnStop) {
    auto host = std::make_shared<testing::FakeCommKitStreamHost>();
    // A real main stream is needed here, since the activation and deactivation counts come from
    // its calls to the host.
    auto main = CommKitMainStream::initWithMultiplexor(host, 0, nullptr, rt.runtime, std::make_shared<XmppIqIdSource>());
    auto mainWorld = AppWorld::initWithStream(main, AppWorld::Parts{rt.runtime, ServiceNamespaces{}, {}, {}, {}});
    mainWorld->start();
    EXPECT_EQ(host->activations, 1);
    EXPECT_TRUE(main->active());
    mainWorld->stop();
    EXPECT_EQ(host->deactivations, 1);
}

TEST(ElementalWorlds, TheTagWorldMakesItsHandlerOnItsStream) {
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime, TagWorld::kStreamIndex};
    TagWorld world(under.stream, std::nullopt);
    EXPECT_EQ(world.stream(), under.stream);
    EXPECT_EQ(world.handler()->stream(), under.stream);
    SupplementalWorld supplemental(under.stream, ServiceNamespaces{});
    EXPECT_EQ(supplemental.handler(), supplemental.handler());
    // A world can be made without a stream and then reports none.
    AdWorld none(nullptr);
    EXPECT_EQ(none.stream(), nullptr);
}

}  // namespace
}  // namespace qv
