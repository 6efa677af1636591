// Feeds arbitrary bytes to the audio player's reader: the ID3 tag and frame header checks of our
// own, then libmpg123 on what is left (bounded by the file size limit), and the WAVE and CAF
// readers. A clip that is accepted must have a rate, channels and frames, and a player made from
// the same bytes must report the clip's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Mp3File.h"
#include "platform/testing/TestRuntime.h"

using qv::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > qv::platform::kMaxMp3FileSize + 1) return 0;
    Bytes input(data, data + size);
    if (const auto skip = qv::platform::skipId3v2Tag(input); skip && *skip > input.size()) std::abort();
    const auto clip = qv::platform::readSoundClip(input);
    if (const auto mp3 = qv::platform::readMp3(input)) {
        if (mp3->sampleRate == 0 || mp3->channels == 0 || mp3->channels > 2 || mp3->frames == 0) std::abort();
        if (!clip) std::abort();
    }
    static qv::platform::testing::TestRuntime rt;
    const auto player = qv::platform::AudioPlayer::create(input, rt.runtime);
    if (!clip) {
        if (player) std::abort();
        return 0;
    }
    if (!(clip->sampleRate > 0) || clip->channels == 0 || !player || player->duration() != clip->duration()) std::abort();
    return 0;
}
