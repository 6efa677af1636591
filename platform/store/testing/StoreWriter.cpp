// Writes notes into a store one save at a time and prints each note's rank once its save has
// returned, until it is killed. The store tests kill it at a random moment and check that the
// file opens again with every note it reported.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/store/ManagedObjectContext.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

int main(int argc, char** argv) {
    using namespace qv::platform;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <store file>\n", argv[0]);
        return 2;
    }
    testing::TestRuntime rt;
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(testing::Note::model());
    if (auto error = coordinator->addSQLiteStore(argv[1])) {
        std::fprintf(stderr, "open: %s\n", error->localizedDescription.c_str());
        return 1;
    }
    auto context = store::ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);
    // Rows of a few kilobytes make the log grow past its checkpoint size now and then.
    const std::string body(3000, 'n');
    for (int64_t rank = 1; rank < 1'000'000; ++rank) {
        auto note = context->insertNewObject<testing::Note>();
        note->setValue(testing::Note::kRank, rank);
        note->setValue(testing::Note::kText, body + std::to_string(rank));
        if (auto error = context->save()) {
            std::fprintf(stderr, "save: %s\n", error->localizedDescription.c_str());
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(rank));
        std::fflush(stdout);
        rt.runUntilIdle();
    }
    return 0;
}
