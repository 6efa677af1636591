// Feeds arbitrary bytes to the two readers of a voicemail greeting: the service's answer to the
// greeting request (its text read as Base64, characters outside the alphabet skipped) through the
// voicemail-settings handler, and the recorder's file rewritten behind the canonical WAV header.
// The handler announces either nothing or bytes that are not empty; a rewritten take of more
// than 44 bytes keeps its length and starts with the header for what follows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/audio/WavHeader.h"
#include "platform/Value.h"
#include "platform/testing/TestRuntime.h"
#include "session/VoicemailSettingsStanzaHandler.h"
#include "session/ZRStanza.h"
#include "session/testing/StreamUnderTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    const Bytes input(data, data + size);

    const Bytes wav = wavWithNewHeader(input);
    if (input.size() <= 44) {
        if (wav != input) std::abort();
    } else {
        if (wav.size() < 44) std::abort();
        if (Bytes(wav.begin(), wav.begin() + 44) != wavHeader(static_cast<int32_t>(wav.size() - 44))) std::abort();
    }

    platform::testing::TestRuntime rt;
    testing::StreamUnderTest main{rt.runtime, 0};
    main.makeReady("me@svc.test");
    auto handler = QVRNStanzaHandler::initWithStream<VoicemailSettingsStanzaHandler>(main.stream, ServiceNamespaces{}, rt.runtime);
    auto token = rt.center.addObserver(VoicemailSettingsStanzaHandler::kNewGreetingNotification, nullptr,
                                       [](const platform::Notification& note) {
                                           auto audio = note.objectAs<platform::Value>();
                                           if (audio && (!audio->asBytes() || audio->asBytes()->empty())) std::abort();
                                       });
    auto answer = ZRStanza::initWithName("vm-get-custom-greeting-result");
    answer->addChild(ZRStanza::initWithNameStringValue("result", std::string(input.begin(), input.end())));
    main.feed(answer->description());
    rt.runUntilIdle();
    return 0;
}
