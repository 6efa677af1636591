#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "platform/Bytes.h"
#include "tools/LocalHttpsSite.h"
#include "tools/LocalService.h"
#include "tools/LocalSupplemental.h"

namespace qv {

class ZRStanza;

// The service's picture storage over HTTPS on loopback: it signs uploads for the supplemental
// feature (a fresh file name and a one-time signature bound to the picture's digest, length and
// type), takes a PUT only when every signed header matches the bytes, keeps the bytes and serves
// them to any GET of the file. One request per connection. Runs on the loop it is given.
class LocalAttachmentStore {
public:
    static std::unique_ptr<LocalAttachmentStore> start(boost::asio::io_context& context, const std::string& certFile,
                                                       const std::string& keyFile);
    ~LocalAttachmentStore();
    LocalAttachmentStore(const LocalAttachmentStore&) = delete;
    LocalAttachmentStore& operator=(const LocalAttachmentStore&) = delete;

    uint16_t port() const { return site_->port(); }
    // Tells a logged-in app where pictures go: the "attachments" configuration naming this store.
    void pushLocation(LocalService::Connection& connection) const;
    // The answer to one signature request, for `LocalSupplemental::Script::signer`; `host` names
    // the storage in the post URL.
    LocalSupplemental::Signature sign(const ZRStanza& request);

    // Refuse every upload (403) while set, signed or not.
    bool refuseUploads = false;
    // Stored pictures by file name, and what was asked of the store.
    std::map<std::string, Bytes> files;
    int puts = 0;
    int refusedPuts = 0;
    int gets = 0;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    explicit LocalAttachmentStore(ConstructionKey) {}

private:
    struct Grant {
        std::string signature;
        std::string md5;
        std::string length;
        std::string mime;
    };
    LocalHttpsSite::Reply answer(const LocalHttpsSite::Request& request);

    std::map<std::string, Grant> grants_;
    uint64_t issued_ = 0;
    std::unique_ptr<LocalHttpsSite> site_;
};

}  // namespace qv
