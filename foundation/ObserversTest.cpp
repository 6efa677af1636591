/*
 * Tests property and notification observation from registration to release. `Observed` stands in
 * for a followed object, and owners from `makeOwner` log the name of each update method called, so
 * the property tests compare that log with the changes they made. The notification tests post from
 * the main queue, where a main-queue handler has run by the time `post` returns, or from a serial
 * queue, where delivery waits until `runUntilIdle`. The remaining tests release owners, sources or
 * the centre in awkward orders and check that nothing is called afterwards.
 */
#include "foundation/Observers.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/NotificationObserver.h"
#include "platform/SerialQueue.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using platform::Notification;
using platform::Value;

// An object whose properties others follow: any key, any value.
class Observed : public platform::KeyValueObservable {
public:
    // Stores the value before announcing it, so a handler that reads the key back sees the new
    // one. For an absent key, `operator[]` yields an empty `Value` as the old one. Equal values
    // are announced too, which leaves any filtering to the proxy under test.
    void set(const std::string& key, Value value) {
        Value old = values_[key];
        values_[key] = value;
        didChange(key, old, value);
    }
    // Uses `find` rather than `operator[]`, so reading an unknown key returns an empty value
    // without adding it.
    Value valueForKey(std::string_view key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? Value{} : it->second;
    }
    // Lets a test tell an ended registration from one that merely stayed silent.
    bool hasRegistrations() const { return hasPropertyObservers(); }

private:
    std::map<std::string, Value, std::less<>> values_;
};

constexpr uint64_t kEveryChange = PropertyObserverProxy::optionReportEveryChange;

struct ObserversTest : ::testing::Test {
    platform::testing::TestRuntime rt;
    std::shared_ptr<Observed> source = std::make_shared<Observed>();
    std::vector<std::string> calls;

    // An owner that counts calls of the update methods of `keyPaths`.
    std::unique_ptr<ObserverOwner> makeOwner(const std::vector<std::string>& keyPaths) {
        auto owner = std::make_unique<ObserverOwner>(rt.runtime);
        for (const auto& keyPath : keyPaths) {
            // Names come from the same function the proxy test checks, so "pushToken" is logged as
            // "onPushTokenUpdated".
            auto name = PropertyObserverProxy::updateMethodName(keyPath);
            // Captures `name` by value, as the local ends with each round of the loop, and `this`
            // for the log, so the owner must not be called after the fixture is gone.
            owner->setUpdateMethod(name, [this, name] { calls.push_back(name); });
        }
        return owner;
    }
};

TEST(PropertyObserverProxy, NamesTheUpdateMethodAfterTheKeyPath) {
    // Only the first letter is raised and the rest is kept, so "URL" is unchanged between "on" and
    // "Updated". An empty path still gives a name, "onUpdated".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"keepAliveInterval", "onKeepAliveIntervalUpdated"},
        {"pushToken", "onPushTokenUpdated"},
        {"state", "onStateUpdated"},
        {"URL", "onURLUpdated"},
        {"x", "onXUpdated"},
        {"", "onUpdated"},
    };
    for (const auto& [keyPath, name] : cases) EXPECT_EQ(PropertyObserverProxy::updateMethodName(keyPath), name);
}

TEST(PropertyObserverProxy, ComputesThePlatformOptions) {
    using P = PropertyObserverProxy;
    // Without the every-change flag, new and old are requested even when not asked for. With it,
    // both are taken out even when given. Initial and prior pass through in both modes, and the
    // flag itself is not handed on.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, P::optionNew | P::optionOld},
        {P::optionInitial, P::optionNew | P::optionOld | P::optionInitial},
        {P::optionPrior | P::optionNew, P::optionNew | P::optionOld | P::optionPrior},
        {kEveryChange, 0},
        {kEveryChange | P::optionNew | P::optionOld | P::optionInitial, P::optionInitial},
        {kEveryChange | P::optionPrior, P::optionPrior},
    };
    for (const auto& [given, handed] : cases) EXPECT_EQ(P::platformOptions(given), handed) << given;
}

TEST_F(ObserversTest, EqualValueIsReportedOnceUnlessEveryChangeIsAsked) {
    struct Case {
        uint64_t options;
        std::vector<Value> values;
        size_t expectedCalls;
    };
    // With options 0, setting 30, 30, 45 counts the steps from empty to 30 and from 30 to 45,
    // which makes 2. Going from "token" to an empty value is a change as well. With
    // `kEveryChange`, the count equals the number of sets.
    const Case cases[] = {
        {0, {30, 30}, 1},
        {0, {30, 30, 45}, 2},
        {0, {"token", "token", Value{}}, 2},
        {kEveryChange, {30, 30}, 2},
        {kEveryChange, {30, 30, 30}, 3},
    };
    for (const auto& c : cases) {
        calls.clear();
        // A fresh source per case starts without a value, so the first set always differs from the
        // old one.
        auto fresh = std::make_shared<Observed>();
        auto owner = makeOwner({"keepAliveInterval"});
        owner->observe(fresh, c.options, {"keepAliveInterval"});
        for (const auto& value : c.values) fresh->set("keepAliveInterval", value);
        EXPECT_EQ(calls.size(), c.expectedCalls) << c.options << " " << c.values.size();
    }
}

TEST_F(ObserversTest, CallsOnlyTheMethodOfTheChangedPropertyAndSkipsMissingOnes) {
    auto owner = makeOwner({"keepAliveInterval", "pushToken"});
    owner->observe(source, 0, {"keepAliveInterval", "pushToken", "proxy"});
    source->set("pushToken", "abc");
    source->set("proxy", "host:1");         // the owner has no onProxyUpdated: nothing happens
    // This key is not in the observed list, so changing it reaches no proxy.
    source->set("unobserved", 1);
    source->set("keepAliveInterval", 60);
    // The log follows the order of the changes, not the order in which the properties were listed.
    EXPECT_EQ(calls, (std::vector<std::string>{"onPushTokenUpdated", "onKeepAliveIntervalUpdated"}));
}

TEST_F(ObserversTest, InitialOptionReportsAtRegistration) {
    // Set before the owner exists, so the single logged call can only come from the registration
    // itself.
    source->set("keepAliveInterval", 30);
    auto owner = makeOwner({"keepAliveInterval"});
    owner->observe(source, PropertyObserverProxy::optionInitial, {"keepAliveInterval"});
    EXPECT_EQ(calls, (std::vector<std::string>{"onKeepAliveIntervalUpdated"}));
}

TEST_F(ObserversTest, SecondObserveOfTheSameSourceReplacesTheFirst) {
    auto other = std::make_shared<Observed>();
    auto owner = makeOwner({"a", "b"});
    owner->observe(source, 0, {"a"});
    owner->observe(other, 0, {"a"});
    // Replaces the whole earlier observation of `source` instead of adding to it: "a" on this
    // source is no longer followed, and only "b" is.
    owner->observe(source, 0, {"b"});
    source->set("a", 1);
    source->set("b", 1);
    other->set("a", 1);  // another source's observation stays
    EXPECT_EQ(calls, (std::vector<std::string>{"onBUpdated", "onAUpdated"}));
}

TEST_F(ObserversTest, HandlerIsCalledOnEveryChangeInsteadOfTheUpdateMethod) {
    auto owner = makeOwner({"state"});
    std::vector<std::string> seen;
    // The options are 0, yet the second, equal "ringing" is expected as well: the filter that
    // holds back equal values for update methods does not apply to a handler.
    owner->observe(source, 0, {"state", "muted"}, [&](std::string_view keyPath, platform::KeyValueObservable& object) {
        seen.push_back(std::string(keyPath) + "=" + object.valueForKey(keyPath).textOr("?"));
    });
    source->set("state", "ringing");
    source->set("state", "ringing");
    source->set("muted", "yes");
    EXPECT_EQ(seen, (std::vector<std::string>{"state=ringing", "state=ringing", "muted=yes"}));
    // The owner does have an update method for "state", so an empty log shows that the handler
    // took its place.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ObserversTest, ReleasedOwnerIsNotReachedAndLeavesNoRegistration) {
    auto owner = makeOwner({"keepAliveInterval"});
    owner->observe(source, kEveryChange, {"keepAliveInterval"});
    owner->observe(source, kEveryChange, {"keepAliveInterval"}, [&](auto, auto&) { calls.push_back("handler"); });
    // Guards the check after the release, which would pass trivially if nothing had been
    // registered.
    ASSERT_TRUE(source->hasRegistrations());
    // Destroying the owner destroys its proxies, and these must unregister from a source that
    // lives on.
    owner.reset();
    EXPECT_FALSE(source->hasRegistrations());
    source->set("keepAliveInterval", 10);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ObserversTest, RemovingAllPropertyObserversEndsThemAndTheOwnerMayObserveAgain) {
    auto owner = makeOwner({"a"});
    owner->observe(source, 0, {"a"});
    owner->removeAllPropertieObservers();
    EXPECT_FALSE(source->hasRegistrations());
    source->set("a", 1);
    EXPECT_TRUE(calls.empty());
    // The method set by `makeOwner` is still in the owner's table, so observing again is enough.
    // Only the change to 2 is logged; the change to 1 fell in the gap.
    owner->observe(source, 0, {"a"});
    source->set("a", 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"onAUpdated"}));
}

TEST_F(ObserversTest, ProxyOutlivingItsSourceEndsQuietly) {
    // The delegate is an empty weak pointer, so `delegate()` is null from the start.
    auto proxy = std::make_unique<PropertyObserverProxy>(source, std::weak_ptr<PropertyObserverDelegate>(), 0,
                                                         std::vector<std::string>{"a"});
    EXPECT_EQ(proxy->source(), source);
    // The fixture held the only strong reference, so this destroys the source and shows that the
    // proxy does not keep it alive.
    source.reset();
    EXPECT_EQ(proxy->source(), nullptr);
    EXPECT_EQ(proxy->delegate(), nullptr);
    proxy.reset();  // unregistering from a source that is gone does nothing
}

TEST_F(ObserversTest, UpdateMethodMayEndTheObservationThatCalledIt) {
    auto owner = std::make_unique<ObserverOwner>(rt.runtime);
    // The method destroys the very proxy whose change report is still running, so the proxy must
    // cope with being released inside its own callback. `owner` is captured by reference and
    // outlives both changes below.
    owner->setUpdateMethod("onAUpdated", [&] {
        calls.push_back("a");
        owner->removeAllPropertieObservers();
    });
    owner->observe(source, 0, {"a"});
    source->set("a", 1);
    // Would log a second "a" if the observation had survived the first call.
    source->set("a", 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
}

TEST_F(ObserversTest, NotificationHandlersRunOnTheMainQueue) {
    ObserverOwner owner(rt.runtime);
    std::vector<std::string> seen;
    owner.observeNotification("vcard updated", [&](const Notification& note) {
        EXPECT_TRUE(rt.loop.isCurrent());
        seen.push_back(note.name + ":" + note.userInfo.find("vcardInfo")->textOr(""));
    });
    owner.observeNotifications({"a", "b"}, [&](const Notification& note) { seen.push_back(note.name); });

    platform::SerialQueue poster("test.poster");
    // `sync` returns only after the post has been made, so the empty list checked next is not a
    // matter of timing.
    poster.sync([&] { rt.center.post("vcard updated", nullptr, Value::Map{{"vcardInfo", "me"}}); });
    EXPECT_TRUE(seen.empty());  // queued for the main queue
    rt.runUntilIdle();
    rt.center.post("b");
    // Posted from the main queue, these are delivered at once and in posting order, which is why
    // no `runUntilIdle` follows. Nobody observes "c".
    rt.center.post("a");
    rt.center.post("c");
    EXPECT_EQ(seen, (std::vector<std::string>{"vcard updated:me", "b", "a"}));
}

TEST_F(ObserversTest, NotificationOnAGivenQueueOrThePostingThread) {
    ObserverOwner owner(rt.runtime);
    platform::SerialQueue worker("test.worker");
    // Plain flags are enough, because the two `sync` calls below make both writes finish before
    // they are read.
    bool onWorker = false;
    bool onPoster = false;
    owner.observeNotification("n", &worker, [&](const Notification&) { onWorker = worker.isCurrent(); });
    // A null queue means the posting thread, here the poster's, where the main loop is not
    // current.
    owner.observeNotification("n", nullptr, [&](const Notification&) { onPoster = !rt.loop.isCurrent(); });
    platform::SerialQueue poster("test.poster");
    poster.sync([&] { rt.center.post("n"); });
    worker.sync([] {});  // let the worker's delivery finish
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(onPoster);
}

TEST_F(ObserversTest, OnceHandlerRunsForTheFirstDeliveryOnly) {
    ObserverOwner owner(rt.runtime);
    int onceCalls = 0;
    int everyCalls = 0;
    owner.observeNotificationOnce("n", [&](const Notification&) { ++onceCalls; });
    owner.observeNotification("n", [&](const Notification&) { ++everyCalls; });
    // The first delivery removes the once registration on the main queue before `post` returns, so
    // the second post reaches only the other handler.
    rt.center.post("n");
    rt.center.post("n");
    // Two posts from another thread, both queued before the main queue runs.
    owner.observeNotification("m", &rt.loop, true, [&](const Notification&) { ++onceCalls; });
    platform::SerialQueue poster("test.poster");
    poster.sync([&] {
        rt.center.post("m");
        rt.center.post("m");
    });
    rt.runUntilIdle();
    // Delivered on a worker: both deliveries may run there before the main queue drops the token.
    platform::SerialQueue worker("test.worker");
    // Counted on the worker and read on this thread, hence atomic.
    std::atomic<int> workerCalls{0};
    owner.observeNotification("w", &worker, true, [&](const Notification&) { ++workerCalls; });
    rt.center.post("w");
    rt.center.post("w");
    worker.sync([] {});
    // Off the main queue the once wrapper does not touch the token set itself but queues the
    // removal there; this runs it.
    rt.runUntilIdle();
    // One call for "n" and one for "m", though each was posted twice.
    EXPECT_EQ(onceCalls, 2);
    EXPECT_EQ(everyCalls, 2);
    EXPECT_EQ(workerCalls, 1);
}

TEST_F(ObserversTest, OnceRegistrationLeavesTheProxy) {
    NotificationObserverProxy proxy(rt.center);
    int calls = 0;
    proxy.addObserverForNotification("n", &rt.loop, true, [&](const Notification&) { ++calls; });
    proxy.addObserverForNotification("n", &rt.loop, false, [&](const Notification&) { ++calls; });
    ASSERT_EQ(proxy.observers().size(), 2u);
    rt.center.post("n");
    EXPECT_EQ(calls, 2);
    // The wrapper ran on the main queue and dropped its own token before `post` returned, so only
    // the lasting registration remains, without running the loop.
    EXPECT_EQ(proxy.observers().size(), 1u);
}

TEST_F(ObserversTest, ReleasedOwnerGetsNoNotifications) {
    int calls = 0;
    auto owner = std::make_unique<ObserverOwner>(rt.runtime);
    owner->observeNotification("n", [&](const Notification&) { ++calls; });
    owner->observeNotificationOnce("n", [&](const Notification&) { ++calls; });
    // Posted from another thread before the release: the queued deliveries find nobody.
    platform::SerialQueue poster("test.poster");
    // Queues deliveries for both handlers on the main queue, which does not run until the owner
    // has been released.
    poster.sync([&] { rt.center.post("n"); });
    owner.reset();
    rt.runUntilIdle();
    rt.center.post("n");
    EXPECT_EQ(calls, 0);
}

TEST_F(ObserversTest, ReleasedNotificationObserverGetsNothing) {
    std::vector<std::string> seen;
    auto observer = std::make_unique<NotificationObserver>(rt.runtime);
    observer->addObservers({"a", "b"}, [&](const Notification& note) { seen.push_back(note.name); });
    rt.center.post("a");
    rt.center.post("b");
    // Drops the tokens, the only thing that keeps these registrations alive, so the next two posts
    // find no handler.
    observer.reset();
    rt.center.post("a");
    rt.center.post("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ObserversTest, TokenArrayEndsItsRegistrationsOnlyWhenRemoved) {
    std::vector<platform::ObserverToken> tokens;
    int calls = 0;
    addObserver(tokens, "n", [&](const Notification&) { ++calls; }, rt.center);
    // Adds 10 where the other handler adds 1, so the final 11 shows one run of each; a repeated
    // "n" would give 12 and a repeated "m" 21.
    addObserver(tokens, "m", [&](const Notification&) { calls += 10; }, rt.center);
    ASSERT_EQ(tokens.size(), 2u);
    rt.center.post("n");
    rt.center.post("m");
    // Ends the registrations and empties the array, so the posts that follow leave the count
    // unchanged.
    removeObservers(tokens, rt.center);
    EXPECT_TRUE(tokens.empty());
    rt.center.post("n");
    rt.center.post("m");
    EXPECT_EQ(calls, 11);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A screen or account released after the app's centre (a closure on a timer may hold it longer)
// never reaches the gone centre.
TEST(ObserversOutlivingTheirCentre, EndQuietly) {
    platform::testing::TestRuntime rt;
    // Held by pointer so that it can be destroyed ahead of its observers. `runtime` only refers to
    // it, so nothing may use that member after the reset.
    auto center = std::make_unique<platform::NotificationCenter>(rt.loop);
    platform::Runtime runtime{rt.loop, rt.clock, *center, rt.random};
    int calls = 0;
    auto owner = std::make_unique<ObserverOwner>(runtime);
    owner->observeNotification("n", [&](const Notification&) { ++calls; });
    auto observer = std::make_unique<NotificationObserver>(runtime);
    observer->addObservers({"n"}, [&](const Notification&) { ++calls; });
    center->post("n");
    EXPECT_EQ(calls, 2);
    // The centre goes first. The destructors that follow must only release their tokens; calling
    // `removeObserver` there would reach a destroyed object.
    center.reset();
    owner.reset();
    observer.reset();
}

}  // namespace
}  // namespace qv
