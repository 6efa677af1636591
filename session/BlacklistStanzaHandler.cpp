/*
 * Turns each block-list call into one IQ and its answer into one completion call. The fetch has
 * its own path because it reads entries from the reply; the three changes share `send`, which
 * needs just a yes or no. The reply callbacks capture the completion and a weak stream, not
 * `this`, so they do not depend on the handler still being there when the answer comes.
 */
#include "session/BlacklistStanzaHandler.h"

#include "session/ServiceAddress.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {
namespace {

// The answer's first child came in an IQ from the service itself. An answer without a child
// gives nothing to read the sender from; the IQ layer matched it by the request's id.
bool answeredByService(const std::shared_ptr<ZRStanza>& child, const std::weak_ptr<CommKitElementalStream>& weak) {
    auto iq = child ? child->parent() : nullptr;
    if (!iq) return true;
    auto stream = weak.lock();
    // With the stream gone the sender cannot be checked, and the answer counts as not from the
    // service.
    return stream && isFromServiceAddress(*iq, *stream);
}

}  // namespace

void BlacklistStanzaHandler::fetchBlacklist(FetchCompletion completion) {
    auto* iq = iqHandler();
    if (!iq) {
        // Without an IQ handler the completion runs at once, before this method returns.
        if (completion) completion({}, false);
        return;
    }
    std::weak_ptr<CommKitElementalStream> stream = this->stream();
    iq->writeIqWithTypeBodyStanza(
        "get", *ZRStanza::initWithNameNamespaceUri("blacklist-fetch", namespaceURI_),
        [completion, stream](const std::shared_ptr<ZRStanza>& reply) {
            if (!completion) return;
            // A fetch needs its `blacklist` element, so an empty result fails here, although
            // `answeredByService` accepts a null child. The null test has to come first, as
            // `name()` is read next.
            if (!reply || reply->name() != "blacklist" || !answeredByService(reply, stream)) return completion({}, false);
            std::set<std::string> entries;
            for (const auto& item : reply->children()) {
                // Other elements and empty items are skipped, and the set merges duplicates. A
                // list without items still succeeds, so callers need `success` to tell an empty
                // list from a failure.
                if (item->name() == "blacklist-item" && item->text() && !item->text()->empty()) entries.insert(*item->text());
            }
            completion(std::move(entries), true);
        },
        [completion](const std::shared_ptr<ZRStanza>&) {
            if (completion) completion({}, false);
        });
}

void BlacklistStanzaHandler::clearBlacklist(Completion completion) { send("blacklist-clear", {}, std::move(completion)); }

void BlacklistStanzaHandler::addToBlacklist(const std::vector<std::string>& entries, Completion completion) {
    send("blacklist-add", entries, std::move(completion));
}

void BlacklistStanzaHandler::removeFromBlacklist(const std::vector<std::string>& entries, Completion completion) {
    send("blacklist-remove", entries, std::move(completion));
}

void BlacklistStanzaHandler::send(const std::string& name, const std::vector<std::string>& entries,
                                  Completion completion) {
    auto* iq = iqHandler();
    if (!iq) {
        if (completion) completion(false);
        return;
    }
    auto body = ZRStanza::initWithNameNamespaceUri(name, namespaceURI_);
    // Entries go out as given, in order and with duplicates; an empty list still sends the
    // request.
    for (const auto& entry : entries) body->addChild(ZRStanza::initWithNameStringValue("blacklist-item", entry));
    std::weak_ptr<CommKitElementalStream> stream = this->stream();
    iq->writeIqWithTypeBodyStanza(
        "get", *body,
        [completion, stream](const std::shared_ptr<ZRStanza>& reply) {
            // The content of the reply is not looked at: an empty result gives a null `reply` and
            // counts as success.
            if (completion) completion(answeredByService(reply, stream));
        },
        [completion](const std::shared_ptr<ZRStanza>&) {
            if (completion) completion(false);
        });
}

}  // namespace qv
