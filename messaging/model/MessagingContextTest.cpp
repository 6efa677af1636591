#include "messaging/model/MessagingContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/attachments/AttachmentHelper.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/model/UnreadCounters.h"
#include "platform/HttpSession.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The app owns the store; a screen may keep the context after the store is gone. The store here
// lives on the heap so that a use after it went is caught.
class MessagingContextTest : public ::testing::Test {
protected:
    static std::vector<std::shared_ptr<const platform::store::EntityDescription>> entities() {
        return {Message::entityDescription(), RecentDisplay::entityDescription()};
    }

    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    NamedTimers timers{rt.runtime};
    platform::HttpSession http{rt.runtime.mainQueue};
    std::unique_ptr<CoreDataHelper> store = std::make_unique<CoreDataHelper>(rt.runtime, timers, folder.path(), entities());
    std::shared_ptr<MessagingContext> context = makeContext();
    // A ready main stream takes what the send path writes (no echo ever comes).
    testing::StreamUnderTest stream{rt.runtime};
    std::shared_ptr<XmppBlockSipMessaging> handler =
        QVRNStanzaHandler::initWithStream<XmppBlockSipMessaging>(stream.stream, rt.center, XmppBlockSipMessaging::Links{});
    testing::FakeEndpointRegistry registry;

    std::shared_ptr<MessagingContext> makeContext() {
        MessagingContext::Parts parts{rt.runtime, *store, timers};
        parts.messagingHandler = [this] { return handler; };
        parts.endpointFor = [this](const std::string& address, bool isGroup) -> std::shared_ptr<ZREndpointProtocol> {
            if (address.size() == 36) return XmppQvrnGuidEndpoint::initWithGuidString(registry, address, nullptr, isGroup);
            return registry.tempContactEndpointForPhone(address);
        };
        return MessagingContext::create(parts);
    }

    std::vector<int64_t> totals;
    std::vector<platform::ObserverToken> tokens;

    MessagingContextTest() {
        stream.makeReady();
        tokens.push_back(rt.center.addObserver(UnreadCounters::kTotalUnreadNotification, nullptr,
                                               [this](const platform::Notification& note) {
                                                   if (auto total = note.objectAs<int64_t>()) totals.push_back(*total);
                                               }));
    }
};

TEST_F(MessagingContextTest, IsAliveOnlyWhileItAndItsStoreExist) {
    std::weak_ptr<MessagingContext> weak = context;
    EXPECT_EQ(MessagingContext::alive(weak), context);
    store.reset();
    EXPECT_EQ(MessagingContext::alive(weak), nullptr);
    context.reset();
    EXPECT_EQ(MessagingContext::alive(weak), nullptr);
}

// Work handed out while the store was there, coming back after it went: on the timers, on the
// main queue after the background context (a real thread), and at the end of a turn.
TEST_F(MessagingContextTest, WorkThatComesBackAfterTheStoreWentLeavesItAlone) {
    struct Case {
        const char* name;
        std::function<void(MessagingContext&)> start;
        std::vector<bool> expectedBuilds;
    };
    std::vector<bool> builds;
    std::shared_ptr<platform::store::ManagedObjectContext> mainContext;
    std::shared_ptr<Message> sent;
    const Case cases[] = {
        {"the debounced total", [](MessagingContext& c) { UnreadCounters::updateTotalUnreadCount(c); }, {}},
        {"the launch recount", [](MessagingContext&) {}, {}},
        {"the rows' build",
         [&builds](MessagingContext& c) { RecentDisplay::build(c, [&builds](bool ok) { builds.push_back(ok); }); },
         {false}},
        {"a row's rebuild", [](MessagingContext& c) { RecentDisplay::buildFor(c, "+15550001"); }, {}},
        {"removing the system conversation",
         [](MessagingContext& c) {
             auto row = c.store().managedObjectContext()->insertNewObject<RecentDisplay>();
             row->setValue(RecentDisplay::kChannelGuid, platform::Value(MessagingContext::kSystemChannelGuid));
             row->remove(c);
         },
         {}},
        // The open conversation's list keeps the main context, and with it the sent row.
        {"a send's echo time-out",
         [&](MessagingContext& c) {
             mainContext = c.store().managedObjectContext();
             sent = MessageTransfer::sendMessageTo(c, *registry.tempContactEndpointForPhone("+15550001"), "hi", nullptr);
             ASSERT_TRUE(sent);
             ASSERT_EQ(sent->type(), MessageType::SENDING);
         },
         {}},
        // The picture's own file is written on its queue; the answer waits on the main queue.
        {"a picture's file written",
         [&](MessagingContext& c) {
             mainContext = c.store().managedObjectContext();
             auto attachments = AttachmentHelper::create({rt.runtime, http, folder.path() / "caches"});
             c.setAttachments(attachments);
             const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3B};
             sent = MessageTransfer::sendMessageTo(c, *registry.tempContactEndpointForPhone("+15550001"), "look",
                                                   AttachmentItem::withGif(gif));
             ASSERT_TRUE(sent);
             attachments->flushWrites();
         },
         {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        builds.clear();
        totals.clear();
        context.reset();
        store = std::make_unique<CoreDataHelper>(rt.runtime, timers, folder.path(), entities());
        context = makeContext();
        auto held = context;  // the screen's hold
        each.start(*context);
        store.reset();  // lets the background work already given run out first
        rt.advanceBy(61s);
        rt.runUntilIdle();
        EXPECT_EQ(builds, each.expectedBuilds);
        EXPECT_TRUE(totals.empty());
        EXPECT_FALSE(held->rowsBuilt);
    }
}

}  // namespace
}  // namespace qv
