/*
 * Checks which remote pushes are held for the service extension and what happens when their
 * content comes back. The fake extension stores handlers instead of answering, so a test picks the
 * moment of each hand-back. Queued work waits until the test runs the loop, which lets it look at
 * the centre both before and after delivery.
 */
#include "platform/UserNotificationCenter.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

// Keeps every request and its handler, for the test to answer.
class HeldExtension : public NotificationServiceExtension {
public:
    void didReceiveNotificationRequest(const NotificationRequest& request, ContentHandler handler) override {
        // The request is copied because the centre's own is a local that ends when
        // receiveRemoteNotification returns.
        requests.push_back(request);
        handlers.push_back(std::move(handler));
    }
    std::vector<NotificationRequest> requests;
    std::vector<ContentHandler> handlers;
};

NotificationContent push(Value aps) {
    NotificationContent content;
    content.title = "As sent";
    // The extra key makes the later comparison of the user info cover more than aps.
    content.userInfo = Value(Value::Map{{"aps", std::move(aps)}, {"t", Value("ms")}});
    return content;
}

TEST(UserNotificationCenter, OnlyPushesAskingForItGoToTheServiceExtension) {
    struct Case { std::string name; Value aps; bool rewritten; };
    for (const Case& c : {Case{"mutable", Value(Value::Map{{"mutable-content", Value(1)}}), true},
                          Case{"not mutable", Value(Value::Map{{"mutable-content", Value(0)}}), false},
                          Case{"as text", Value(Value::Map{{"mutable-content", Value("1")}}), false},
                          Case{"other aps", Value(Value::Map{{"badge", Value(1)}}), false},
                          Case{"aps no map", Value("mutable-content"), false}}) {
        testing::TestRuntime rt;
        UserNotificationCenter center(rt.loop);
        auto extension = std::make_shared<HeldExtension>();
        center.setServiceExtension(extension, rt.loop);
        // Delivery without the extension happens inside this call, so those cases are checked
        // without running the loop.
        center.receiveRemoteNotification("push-1", push(c.aps));
        ASSERT_EQ(extension->requests.size(), c.rewritten ? 1u : 0u) << c.name;
        if (!c.rewritten) {
            ASSERT_NE(center.deliveredNotification("push-1"), nullptr) << c.name;
            EXPECT_EQ(center.deliveredNotification("push-1")->content.title, "As sent") << c.name;
            continue;
        }
        EXPECT_TRUE(extension->requests[0].remote);
        EXPECT_EQ(extension->requests[0].content.userInfo, push(c.aps).userInfo);
        // Nothing is shown until the extension hands the content back, which is delivered on
        // the centre's queue, once.
        EXPECT_EQ(center.deliveredNotification("push-1"), nullptr);
        NotificationContent rewritten = extension->requests[0].content;
        rewritten.title = "Rewritten";
        extension->handlers[0](rewritten);
        rewritten.title = "Again";
        extension->handlers[0](rewritten);
        // Both hand-backs have been made, but delivery still waits in the queue.
        EXPECT_EQ(center.deliveredNotification("push-1"), nullptr);
        rt.runUntilIdle();
        ASSERT_NE(center.deliveredNotification("push-1"), nullptr);
        // addRequest replaces an equal identifier, so a count of one would hide a second delivery;
        // the title shows that "Again" was dropped.
        EXPECT_EQ(center.deliveredNotification("push-1")->content.title, "Rewritten");
        EXPECT_TRUE(center.deliveredNotification("push-1")->remote);
        EXPECT_EQ(center.deliveredNotifications().size(), 1u);
    }
}

TEST(UserNotificationCenter, WithoutAServiceExtensionMutablePushesAreDeliveredAsSent) {
    testing::TestRuntime rt;
    UserNotificationCenter center(rt.loop);
    center.receiveRemoteNotification("push-1", push(Value(Value::Map{{"mutable-content", Value(1)}})));
    ASSERT_NE(center.deliveredNotification("push-1"), nullptr);
}

TEST(UserNotificationCenter, ContentHandedBackAfterTheCentreIsGoneIsDropped) {
    // Declared outside the block, like the extension, so the loop and the handlers outlive the
    // centre.
    testing::TestRuntime rt;
    auto extension = std::make_shared<HeldExtension>();
    {
        UserNotificationCenter center(rt.loop);
        center.setServiceExtension(extension, rt.loop);
        center.receiveRemoteNotification("push-1", push(Value(Value::Map{{"mutable-content", Value(1)}})));
        ASSERT_EQ(extension->handlers.size(), 1u);
        extension->handlers[0](extension->requests[0].content);  // queued, then the centre goes
    }
    // This second call stops at the already set flag. The hand-back queued earlier is the one that
    // reaches the weak pointer and finds it expired.
    extension->handlers[0](extension->requests[0].content);
    rt.runUntilIdle();  // under the address sanitizer: the gone centre is not touched
}

}  // namespace
}  // namespace qv::platform
