#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/NotificationCenter.h"
#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/QVRNStanzaHandler.h"
#include "session/QueuedDataWrite.h"

namespace qv {

class ZREndpointProtocol;

// The messaging handler of the main stream: it reads the four elements the service pushes
// ("sms-messages", "sms-message-notification", "message-replace-id", "message-send-error") and
// writes the send, delete, read, sync and paging requests. What a received message becomes is
// the messaging subsystem's: the handler hands each message element over through its `Links`,
// and tells it when the stream goes down (what was written may then never be answered). Main
// queue only.
class XmppBlockSipMessaging : public QVRNStanzaHandler, public CommKitElementalStreamConnectivityDelegate {
public:
    static constexpr const char* kDidAppendNotification = "xmpp.msg.did.append";

    struct Links {
        // The account's message cut-off (milliseconds since 1970); none without an account.
        std::function<std::optional<int64_t>()> smsCutoff{};
        // Raises the account's cut-off (a smaller value is ignored there).
        std::function<void(int64_t)> setSmsCutoff{};
        // Runs the task once the messages handed over so far are committed to the store, or never
        // when they cannot be: the cut-off tells the service they are delivered, so a batch raises
        // it only then. Empty: at once.
        std::function<void(std::function<void()>)> afterStored{};
        // One element of a received batch, its time in milliseconds and the batch's "initial" flag.
        std::function<void(const ZRStanza& message, int64_t timestamp, bool initial)> appendMessage{};
        // The service could not deliver the outgoing message with this id.
        std::function<void(const std::string& id)> markAsSendError{};
        // The service renamed an outgoing message (original id, new id).
        std::function<void(const std::string& original, const std::string& replacement)> replaceId{};
        // The stream was lost (reconnecting, or closed for good).
        std::function<void()> streamLost{};
    };

    XmppBlockSipMessaging(std::shared_ptr<CommKitElementalStream> stream, platform::NotificationCenter& center,
                          Links links)
        : QVRNStanzaHandler(std::move(stream)), center_(center), links_(std::move(links)) {}

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;
    void onStreamReconnected(CommKitElementalStream&) override { tellStreamLost(); }
    void onStreamDisconnected(CommKitElementalStream&) override { tellStreamLost(); }
    // Ready again after a connection was lost (a drop is not always reported on its own): what
    // was written on the old connection is told lost before anything new is written.
    void onStreamReady(CommKitElementalStream&) override;

    // Writes a send-message element with operation 2 while the stream is ready and answers true;
    // otherwise writes nothing and answers false. `completion` learns whether the write reached
    // the connection or was dropped with it.
    bool sendSipMessage(std::string_view stanzaText, StreamWriteCompletion completion = {});

    // "group" for a group id endpoint, "guid" for another service id endpoint, else "phone".
    static std::string sTypeForEndpoint(const ZREndpointProtocol& endpoint);

    // Requests; each is written (held back until the stream is ready) and no reply is awaited.
    void deleteAllMessages();
    void deleteMessageByGuid(const std::string& id);
    void deleteMessageForEndpoint(const ZREndpointProtocol& endpoint);
    void markMessageAsReadForEndpont(const ZREndpointProtocol& endpoint);
    // Asks for the messages newer than `cutoff` (milliseconds since 1970).
    void checkMessageWithCutoff(int64_t cutoff);
    void getOlderMessageByEndpoint(const ZREndpointProtocol& endpoint, int64_t cutoff);

    // Attribute texts as the service writes them: a boolean is true when the text, after leading
    // blanks and zeros, begins with "t", "T", "y", "Y" or a digit 1 to 9; a number is the
    // optional sign and the leading decimal digits after leading blanks (0 when there are none;
    // held at the ends of the 64-bit range).
    static bool attributeBool(const std::optional<std::string>& text);
    static int64_t attributeInteger(const std::optional<std::string>& text);

protected:
    void didBind() override;

private:
    void handleMessages(const ZRStanza& batch);
    void tellStreamLost() {
        if (links_.streamLost) links_.streamLost();
    }
    void writeRequest(const std::string& text);
    // "<tag><kind>address</kind></tag>"-shaped bodies.
    static std::string addressed(const ZREndpointProtocol& endpoint);

    platform::NotificationCenter& center_;
    Links links_;
    bool wasReady_ = false;
};

}  // namespace qv
