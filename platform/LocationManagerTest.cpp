/*
 * Walks one manager through delegate report, prompt, answer and fixes, once for each of three
 * starting authorisations. The recorder notes statuses and batch sizes, so both order and number
 * of callbacks can be compared.
 */
#include "platform/LocationManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

struct Recorder : LocationManagerDelegate {
    std::vector<LocationAuthorization> reports;
    std::vector<std::size_t> batches;
    void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>& locations) override {
        batches.push_back(locations.size());
    }
    void locationManagerDidChangeAuthorization(LocationManager& manager) override { reports.push_back(manager.authorizationStatus()); }
};

TEST(LocationManager, ReportsTheAuthorisationPromptsOnlyWhenUndeterminedAndDeliversOnlyWhileUpdating) {
    using A = LocationAuthorization;
    struct Case {
        A initial;
        bool prompts;
    };
    for (const Case& c : {Case{A::notDetermined, true}, Case{A::denied, false}, Case{A::authorizedWhenInUse, false}}) {
        SCOPED_TRACE(static_cast<int>(c.initial));
        testing::TestRuntime rt;
        auto manager = std::make_shared<LocationManager>(rt.loop, c.initial);
        // Held here for the whole case, since the manager keeps only a weak reference to its
        // delegate.
        auto recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
        EXPECT_TRUE(recorder->reports.empty());  // reported later, on the queue
        rt.runUntilIdle();
        EXPECT_EQ(recorder->reports, std::vector<A>{c.initial});

        manager->requestWhenInUseAuthorization();
        EXPECT_EQ(manager->promptShown(), c.prompts);
        // The request is counted even where no prompt appears, as for `denied`.
        EXPECT_EQ(manager->authorizationRequests(), 1);
        manager->userAnswers(A::authorizedAlways);
        EXPECT_FALSE(manager->promptShown());
        // No loop run is needed in between: the answer is reported inside `userAnswers`.
        EXPECT_EQ(recorder->reports, (std::vector<A>{c.initial, A::authorizedAlways}));

        EXPECT_FALSE(manager->deliver({Location{}}));
        manager->startUpdatingLocation();
        EXPECT_TRUE(manager->deliver({Location{}, Location{}}));
        manager->stopUpdatingLocation();
        EXPECT_FALSE(manager->deliver({Location{}}));
        // Batches of 1, 2 and 1 fixes were offered; the single entry 2 shows that only the middle
        // one arrived.
        EXPECT_EQ(recorder->batches, std::vector<std::size_t>{2});
    }
}

}  // namespace
}  // namespace qv::platform
