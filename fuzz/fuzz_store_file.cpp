// Opens arbitrary bytes as a store file (a damaged file, one written by another build), for
// reading only and for writing, and reads and writes through a context; nothing may crash, and
// whatever a fetch gives must be values of the attributes' kinds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "platform/store/ManagedObjectContext.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace store = qv::platform::store;
using qv::platform::testing::Note;

// The folder and runtime are static, so all inputs in a process share them and the same file path.
// Each input must therefore replace what the last one left there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qv::platform::testing::TemporaryFolder folder;
    static qv::platform::testing::TestRuntime rt;
    const auto file = folder / "fuzz.sqlite";
    // SQLite keeps these side files next to the database. A write-ahead log left by an earlier
    // input could otherwise be read as part of the new file.
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((file.string() + suffix).c_str());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a store opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    // Reading only comes first, so that pass meets the input before the writing pass can change
    // the file.
    for (bool readOnly : {true, false}) {
        auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(Note::model());
        // A true result means the store was refused, which is a fair outcome for damaged bytes;
        // the other mode is still tried.
        if (coordinator->addSQLiteStore(file, {.readOnly = readOnly})) continue;
        auto context = store::ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);
        store::FetchRequest request("Note");
        request.predicate = store::Predicate::equal("unread", true) || store::Predicate::hasLength("channel", 36);
        request.sortDescriptors = {{"time", false}};
        request.fetchLimit = 50;
        if (auto notes = context->executeFetch(request)) {
            for (const auto& note : notes.value()) {
                const auto& attributes = note->entity().attributes();
                for (std::size_t i = 0; i < attributes.size(); ++i) {
                    const auto& value = note->value(i);
                    // Null passes for any attribute; any other value must be one that
                    // normalizedValue accepts for the type at the same index.
                    if (!value.isNull() && !store::normalizedValue(attributes[i].type, value)) std::abort();
                }
            }
        }
        (void)context->count(request);
        store::FetchRequest channels("Note");
        channels.propertiesToFetch = {"channel"};
        channels.returnsDistinctResults = true;
        (void)context->fetchDictionaries(channels);
        if (!readOnly) {
            // The save may fail on a damaged file, so its result is ignored.
            context->insertNewObject<Note>()->setValue(Note::kRank, 1);
            (void)context->save();
        }
        // Runs queued work while this pass's context and coordinator still exist.
        rt.runUntilIdle();
    }
    return 0;
}
