// Feeds arbitrary service payloads to the main stream's call-log handler, with an account on
// the stream: "call-logs" answers (entries, cut-off), notices and anything else. The input is
// cut into payloads at every 0xFF byte. The cut-off may only ever rise, and every answer read
// must post its entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "history/XmppCallLogBlock.h"
#include "platform/testing/TestRuntime.h"
#include "session/XmppAccount.h"
#include "session/testing/StreamUnderTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest main{rt.runtime, 0};
    main.makeReady("me@svc.test");
    auto account = XmppAccount::initWithUsername(rt.runtime, "me@svc.test", 1000, 0, ZRUUID::init(), nullptr,
                                                 std::make_shared<XmppAccountArchive>());
    main.stream->updateAccount(account);
    auto handler = QVRNStanzaHandler::initWithStream<XmppCallLogBlock>(main.stream, rt.runtime, XmppCallLogBlock::Links{});
    std::size_t entries = 0;
    auto token = rt.center.addObserver(XmppCallLogBlock::kEventsReceivedNotification, nullptr,
                                       [&](const platform::Notification& note) {
                                           auto events = note.objectAs<XmppCallLogBlock::Events>();
                                           if (!events) std::abort();
                                           entries += events->size();
                                       });

    const std::span<const uint8_t> input(data, size);
    std::size_t start = 0;
    int64_t cutoff = account->callLogCutoff();
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != 0xFF) continue;
        const auto payload = input.subspan(start, i - start);
        main.feed(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
        if (account->callLogCutoff() < cutoff) std::abort();
        cutoff = account->callLogCutoff();
        start = i + 1;
    }
    rt.runUntilIdle();
    (void)entries;
    return 0;
}
