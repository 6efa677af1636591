#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Clock.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/XmppStreamIqHandlerDelegate.h"

namespace qv {

// Told which numbers the service reported as its users' numbers.
class DIDRosterHandlerDelegate {
public:
    virtual ~DIDRosterHandlerDelegate() = default;
    virtual void onDIDReportedWithSet(const std::set<std::string>& numbers) = 0;
};

// The main world's number-check handler: batches the numbers it is asked about into one
// "did-check" request (every number queued within 0.2 s of the first, each once), sent as soon
// as the stream is ready, and reads the service's answer, which comes as a request of its own
// ("set", "did-check"). Only answers from the service's own address are read. Main queue only;
// the batch timer holds the handler weakly and ends with it.
class XmppRosterHandler : public QVRNStanzaHandler, public XmppStreamIqHandlerDelegate {
public:
    static constexpr platform::Clock::Duration kBatchInterval = std::chrono::milliseconds(200);

    XmppRosterHandler(std::shared_ptr<CommKitElementalStream> stream, const ServiceNamespaces& namespaces,
                      platform::Clock& clock)
        : QVRNStanzaHandler(std::move(stream)), namespace_(namespaces.numberChecks()), clock_(clock) {}

    // Queues a number (ignored unless it begins "+", and when already pending).
    void checkDIDForPhone(const std::string& number);
    // Starts the batch timer unless it runs.
    void scheduleCheck();
    // The request of the pending numbers; empties the pending set.
    std::shared_ptr<ZRStanza> composeDIDCheckStanza();
    // The numbers an answer names as service users' ("did" children of type "app" with a
    // non-empty "n"), or none.
    static std::optional<std::set<std::string>> parseCheckStanza(const ZRStanza& check);

    Answer handleIqWithStanza(const std::shared_ptr<ZRStanza>& stanza, const std::string& type,
                              const std::optional<std::string>& uri, const std::string& tag) override;

    std::shared_ptr<DIDRosterHandlerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DIDRosterHandlerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::set<std::string>& pendingChecks() const { return pendingChecks_; }
    void setPendingChecks(std::set<std::string> checks) { pendingChecks_ = std::move(checks); }
    bool isCheckTimerRunning() const { return checkTimer_.has_value(); }
    const std::string& namespaceURI() const { return namespace_; }

protected:
    void didBind() override;

private:
    void checkTimerFired();

    std::string namespace_;
    platform::Clock& clock_;
    std::weak_ptr<DIDRosterHandlerDelegate> delegate_;
    std::set<std::string> pendingChecks_;
    std::optional<platform::TimerHandle> checkTimer_;
};

}  // namespace qv
