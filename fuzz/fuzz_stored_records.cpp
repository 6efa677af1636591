// Reads arbitrary bytes as the files the app keeps between launches, with every reader of
// them: the first byte chooses the file, the rest is its content.
//   0: the standard defaults (the SRV cache, the stored configuration modules or legacy text,
//      the relay geography);
//   1: the app-group suite (the stored push record, the preferences);
//   2: the account archive "AccountCache".
// Whatever is read back must hold the values its readers promise, and an account read must
// survive being written and read again unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/APNStoredPayload.h"
#include "fuzz/TemporaryFolder.h"
#include "media/ice/IceRelayGeography.h"
#include "platform/AtomicFile.h"
#include "platform/Geocoder.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/SRVQueryRecordCache.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"
#include "session/XmppAccount.h"

namespace {

using qv::platform::KeyedArchive;
using qv::platform::UserDefaults;

constexpr const char* kSuiteName = "group.com.vormelian.main";

void place(const std::filesystem::path& file, const uint8_t* data, std::size_t size) {
    if (!qv::platform::AtomicFile::write(file, qv::Bytes(data, data + size), 0600)) std::abort();
}

void readStandardDefaults(qv::platform::testing::TestRuntime& rt, UserDefaults& standard) {
    if (auto cache = qv::SRVQueryRecordCache::cached(standard)) {
        if (cache->records().empty()) std::abort();
        for (const auto& record : cache->records()) {
            if (record.target().empty() || record.ttl() < 0 || record.random() < 0 || record.random() > 0xFFF) {
                std::abort();
            }
        }
        (void)cache->isFresh(rt.clock);
        // What was read is written back and read again as it was.
        const auto again = qv::SRVQueryRecordCache::decode(*cache->encode());
        if (!again || again->records().size() != cache->records().size() ||
            again->resolveDate() != cache->resolveDate()) {
            std::abort();
        }
    }
    auto settings = qv::ServerSettings::create(
        {rt.runtime, standard, nullptr, "1.0", "iphone", qv::ServerSettings::Deployment{}, {}});
    (void)settings->moduleTagList();
    qv::IceRelayGeography geography(standard, rt.clock, std::make_shared<qv::platform::NoGeocoder>());
    (void)geography.geo();
}

void readSuite(qv::platform::testing::TestRuntime& rt, UserDefaults& suite, UserDefaults& standard) {
    if (auto payload = qv::APNStoredPayload::stored(suite)) {
        if (payload->hostString().empty() || !(payload->timestamp() > 0)) std::abort();
        (void)payload->isActive(rt.clock);
    }
    qv::VormelianState state({rt.runtime, suite, standard, std::nullopt, std::string("vendor"), "1.0"});
    // The interval goes to the multiplexor as whole seconds: it must be a number that converts.
    const double keepAlive = state.keepAliveInterval();
    if (!(keepAlive >= qv::VormelianState::kMinimumKeepAlive && keepAlive < 0x1p63)) std::abort();
    if (state.vormelianId().empty()) std::abort();
}

void readAccount(qv::platform::testing::TestRuntime& rt, const std::filesystem::path& file) {
    auto archive = std::make_shared<qv::XmppAccountArchive>();
    auto account = qv::XmppAccount::accountFromUrl(rt.runtime, file, archive);
    if (!account) return;
    if (!account->zruuid().nsuuid()) std::abort();
    // Written as the app writes it and read back, it is the same account.
    const auto written = KeyedArchive::archive(account->archive());
    const auto coded = KeyedArchive::unarchive(written, qv::XmppAccountArchive::classes());
    if (!coded) std::abort();
    auto again = qv::XmppAccount::fromArchive(rt.runtime, *coded, std::make_shared<qv::XmppAccountArchive>());
    if (!again || again->accountUsername() != account->accountUsername() || !(again->zruuid() == account->zruuid()) ||
        again->callLogCutoff() != account->callLogCutoff() || again->smsCutoff() != account->smsCutoff() ||
        again->hasVCardInfo() != account->hasVCardInfo() || KeyedArchive::archive(again->archive()) != written) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static qv::fuzzing::TemporaryFolder folder("qv-fuzz-stored");
    if (size == 0) return 0;
    const uint8_t* content = data + 1;
    const std::size_t length = size - 1;
    qv::platform::testing::TestRuntime rt;
    std::error_code ignored;
    for (const char* name : {"standard.defaults", "group.com.vormelian.main.defaults", "AccountCache"}) {
        std::filesystem::remove(folder.path() / name, ignored);
    }
    switch (data[0] % 3) {
        case 0: {
            place(folder.path() / "standard.defaults", content, length);
            UserDefaults standard(folder.path(), "standard");
            readStandardDefaults(rt, standard);
            break;
        }
        case 1: {
            place(folder.path() / (std::string(kSuiteName) + ".defaults"), content, length);
            UserDefaults suite(folder.path(), kSuiteName);
            UserDefaults standard(folder.path(), "standard");
            readSuite(rt, suite, standard);
            break;
        }
        default:
            place(folder.path() / "AccountCache", content, length);
            readAccount(rt, folder.path() / "AccountCache");
            break;
    }
    rt.runUntilIdle();
    return 0;
}
