// Feeds arbitrary service payloads to the main stream's voicemail handler: "vm-list" (read as
// a light list after a light request, else as the full list), "vm-unread-count",
// "vm-notification" and anything else. The input is cut into payloads at every 0xFF byte; a
// payload starting with 0xFE is preceded by a light request. Every voicemail read must have its
// required fields, and a transcript address only for a full transcript.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "history/VoicemailStanzaHandler.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    testing::StreamUnderTest main{rt.runtime, 0};
    main.makeReady("me@svc.test");
    auto handler = QVRNStanzaHandler::initWithStream<VoicemailStanzaHandler>(main.stream, rt.runtime, timers,
                                                                             VoicemailStanzaHandler::Links{});
    auto token = rt.center.addObserver(VoicemailStanzaHandler::kVMListNotification, nullptr,
                                       [](const platform::Notification& note) {
                                           auto list = note.objectAs<VoicemailStanzaHandler::List>();
                                           if (!list) std::abort();
                                           for (const auto& voicemail : *list) {
                                               if (voicemail.audioRemoteURL.empty()) std::abort();
                                               const bool full = voicemail.transcription.state == VMTranscription::State::full;
                                               if (!full && voicemail.transcription.textRemoteURL) std::abort();
                                           }
                                       });
    bool answered = false;
    handler->fetchVMList(5, [&](VoicemailStanzaHandler::List) { answered = true; });

    const std::span<const uint8_t> input(data, size);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != 0xFF) continue;
        auto payload = input.subspan(start, i - start);
        if (!payload.empty() && payload[0] == 0xFE) {
            handler->sendGetListLight();
            payload = payload.subspan(1);
        }
        main.feed(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
        start = i + 1;
    }
    rt.advanceBy(std::chrono::seconds(6));
    if (!answered) std::abort();  // the list fetch answers once, by reply or time-out
    return 0;
}
