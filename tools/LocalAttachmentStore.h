#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "platform/Bytes.h"
#include "tools/LocalSupplemental.h"
#include "tools/LocalTlsListener.h"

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

    uint16_t port() const { return listener_->port(); }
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
    class Exchange;
    struct Grant {
        std::string signature;
        std::string md5;
        std::string length;
        std::string mime;
    };
    struct Reply {
        int status;
        Bytes body;
    };
    Reply answer(const std::string& method, const std::string& path, const std::map<std::string, std::string>& headers,
                 const Bytes& body);

    std::unique_ptr<LocalTlsListener> listener_;
    std::map<std::string, Grant> grants_;
    uint64_t issued_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
