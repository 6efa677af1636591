#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/Voicemail.h"
#include "history/VoicemailFileCache.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "platform/Clock.h"

namespace qv {

class ZREndpointProtocol;
class VoicemailStanzaHandler;

// What the voicemail list, its rows and its player read of the app around them.
struct VoicemailScreenLinks {
    std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& phone)> findOrCreateEndpoint{};
    // The list date text of a time (the app's default date formatter).
    std::function<std::string(platform::Clock::WallTime)> formatDate{};
    // The main world's voicemail handler; none before there is a main world.
    std::function<std::shared_ptr<VoicemailStanzaHandler>()> voicemailHandler{};
    // The voicemail file cache: fetching a file (from the folder, else downloaded) and forgetting
    // a voicemail's files.
    std::function<void(const std::optional<std::string>& url, VoicemailFileCache::Completion)> fetchCachedRemoteFile{};
    std::function<void(const Voicemail&)> removeCachedFiles{};
    std::function<void(const VMTranscription&)> removeCachedTranscript{};
    // Whether the signed-in account's profile shows the paid plan active (false without one).
    std::function<bool()> isVormelianPlusActive{};
    std::function<void()> showVormelianPlus{};
    // Queues an alert on the presentation queue.
    std::function<void(const std::string& title, const std::string& message)> showAlert{};
    AudioPlaybackSession audio{};
    NowPlaying* nowPlaying = nullptr;  // none: the process's own
};

}  // namespace qv
