#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/NamedTimers.h"
#include "history/Voicemail.h"
#include "history/VoicemailFileCache.h"
#include "platform/Runtime.h"
#include "session/QVRNStanzaHandler.h"

namespace qv {

// The client side of the service's voicemail protocol on the main stream: bare elements, no IQ.
// It asks for the list ("vm-get-list", read as a light list of per-caller unread counts after
// `sendGetListLight`, else as the full list of `Voicemail`s), syncs ("vm-sync"), sends the
// user's verdict on a transcript ("vm-set-useful"), and reads the unread total and the
// new-voicemail push. What it learns goes out as notifications: "VM List" (object: the list, a
// `VoicemailStanzaHandler::List`, since voicemails are no user-info values), "vmListLightNotification", "New Voicemail Count" (object: the count, an int64_t)
// and "voicemail.notification" (object: the pushed element). Two operations deliver one answer
// each, also after their time-out: `fetchVMList` and `downloadTranscription`. Main queue only.
class VoicemailStanzaHandler : public QVRNStanzaHandler {
public:
    static constexpr const char* kVMListNotification = "VM List";
    static constexpr const char* kLightListNotification = "vmListLightNotification";
    static constexpr const char* kNewVMCountNotification = "New Voicemail Count";
    static constexpr const char* kVoicemailNotification = "voicemail.notification";
    static constexpr const char* kListWatchName = "vm.get-vm-list.watcher";
    static constexpr const char* kTranscriptionWatchName = "vm.transcription.download.watcher";

    using List = std::vector<Voicemail>;
    using ListCompletion = std::function<void(List)>;
    using TextCompletion = std::function<void(std::optional<std::string>)>;

    struct Links {
        // Whether the session is logged in (the profile has come).
        std::function<bool()> isLogged{};
        // Plays the new-voicemail alert for a caller (the sound and its tone are the app's).
        std::function<void(const std::string& from, const std::optional<std::string>& remoteName)> playAlert{};
        // Where transcripts are fetched; none: no transcripts.
        std::shared_ptr<VoicemailFileCache> files{};
    };

    VoicemailStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, platform::Runtime& runtime,
                           NamedTimers& timers, Links links)
        : QVRNStanzaHandler(std::move(stream)), runtime_(runtime), timers_(timers), links_(std::move(links)) {}

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    void sendSyncStanza();
    // Asks for the full list; the answer comes as "VM List".
    void sendGetList();
    void sendGetListLight();
    void sendSetUseful(const std::string& messageID, bool useful);
    // Writes "vm-mark-read" / "vm-delete" for a voicemail.
    void sendMarkRead(const std::string& messageID);
    void sendDelete(const std::string& messageID);

    bool vmListLightProcessing() const { return vmListLightProcessing_; }
    // The unread voicemails per caller of the last light list.
    const std::map<std::string, int64_t>& lastFetchedVoicemails() const { return lastFetchedVoicemails_; }
    void setLastFetchedVoicemails(std::map<std::string, int64_t> counts) { lastFetchedVoicemails_ = std::move(counts); }
    // Lowers the caller's count by one and posts the light notification, when it is at least 1.
    void decrementLastFetchedCount(const std::string& caller);

    // The full list, once: an empty one at once when not logged in or while another fetch
    // waits, and after `timeout` seconds without a list.
    void fetchVMList(double timeout, ListCompletion completion);
    // The transcript's text, once: nothing at once when not logged in, when the voicemail has
    // no transcript or while a download of this voicemail's transcript runs; nothing after
    // `timeout` seconds, or when the data is not UTF-8. Each voicemail has its own state.
    void downloadTranscription(const Voicemail& voicemail, double timeout, TextCompletion completion);

    // Readers of the replies; public for the fuzz target.
    static List fullList(const ZRStanza& list);
    static std::map<std::string, int64_t> lightList(const ZRStanza& list);
    // The unread total of "vm-unread-count": a whole decimal number with an optional sign.
    static std::optional<int64_t> unreadCount(const ZRStanza& count);

protected:
    void didBind() override { addStanzaHandlerForNames({"vm-list", "vm-unread-count", "vm-notification"}); }

private:
    void handleVoicemailNotification(const std::shared_ptr<ZRStanza>& stanza);
    bool isLogged() const { return !links_.isLogged || links_.isLogged(); }

    platform::Runtime& runtime_;
    NamedTimers& timers_;
    Links links_;
    bool vmListLightProcessing_ = false;
    std::map<std::string, int64_t> lastFetchedVoicemails_;
    platform::ObserverToken pendingListObserver_;
    // The running transcript download of each voicemail, by a number of its own, so a late
    // answer ends only its own request.
    std::map<std::string, uint64_t> transcripts_;
    uint64_t nextTranscriptRequest_ = 1;
};

}  // namespace qv
