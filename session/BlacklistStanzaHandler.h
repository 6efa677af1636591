#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"

namespace qv {

// The main world's handler of the block-list requests: fetches, clears, adds to and removes
// from the list the service keeps, each as one IQ "get" on the main stream, and reports whether
// the service accepted the request (and, for the fetch, the entries it holds). An answer that
// does not come from the service's own address counts as a failure. Each request completes once,
// on the main queue, also after a time-out. Main queue only; no state between requests.
class BlacklistStanzaHandler : public QVRNStanzaHandler {
public:
    using FetchCompletion = std::function<void(std::set<std::string> entries, bool success)>;
    using Completion = std::function<void(bool success)>;

    BlacklistStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, const ServiceNamespaces& namespaces)
        : QVRNStanzaHandler(std::move(stream)), namespaceURI_(namespaces.blockList()) {}

    void fetchBlacklist(FetchCompletion completion);
    void clearBlacklist(Completion completion);
    void addToBlacklist(const std::vector<std::string>& entries, Completion completion);
    void removeFromBlacklist(const std::vector<std::string>& entries, Completion completion);

    const std::string& namespaceURI() const { return namespaceURI_; }

private:
    void send(const std::string& name, const std::vector<std::string>& entries, Completion completion);

    std::string namespaceURI_;
};

}  // namespace qv
