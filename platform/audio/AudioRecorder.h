#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/audio/AudioFormat.h"

namespace qv::platform {

// The platform's audio recorder: records the microphone into a file at a path, for a duration
// or until stopped, pausing and resuming in between. Headless, the microphone is a clip given
// to the recorder (silence when none); what it recorded is the clip's first samples for the
// time spent recording (on the clock). The file is a WAVE file laid out as this platform
// writes it: a filler chunk pads the header to 4096 bytes before the "data" chunk.
// Main loop only; the end is reported to the delegate on the main loop.
class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
public:
    struct Settings {
        uint32_t formatId = kAudioFormatLinearPCM;
        uint32_t bitDepth = 16;
        uint32_t channels = 1;
        double sampleRate = 8000;
        bool isFloat = false;
        bool isBigEndian = false;
        bool isNonInterleaved = false;
    };
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) = 0;
        virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& recorder) = 0;
    };

    // None, with `error` set, when the settings are not 16-bit integer little-endian mono PCM.
    static std::shared_ptr<AudioRecorder> create(std::string path, const Settings& settings, Clock& clock, std::vector<int16_t> microphone,
                                                 std::string* error);

    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }
    // Starts (or resumes) recording for `seconds` in all; false when it does not start.
    bool recordForDuration(double seconds);
    // Resumes a paused recording.
    bool record();
    void pause();
    // Ends the recording now; the end is reported on the next turn of the main loop.
    void stop();
    bool isRecording() const { return recording_; }

    // Scripting: the next starts fail.
    void setRefusesToRecord(bool refuses) { refuses_ = refuses; }
    // Scripting: reports an encoding error now (the recording ends).
    void failEncoding();

    static constexpr std::size_t kHeaderSize = 4096;

private:
    AudioRecorder(std::string path, double rate, Clock& clock, std::vector<int16_t> microphone)
        : path_(std::move(path)), rate_(rate), clock_(clock), microphone_(std::move(microphone)) {}
    void scheduleEnd();
    void account();
    bool writeFile() const;
    void finish(bool encodeError);
    void report(bool encodeError, bool written);

    std::string path_;
    double rate_;
    Clock& clock_;
    std::vector<int16_t> microphone_;
    std::weak_ptr<Delegate> delegate_;
    bool refuses_ = false;
    bool recording_ = false;
    bool started_ = false;
    double duration_ = 0;
    Clock::Duration recorded_{};
    Clock::TimePoint since_{};
    TimerHandle end_;
};

}  // namespace qv::platform
