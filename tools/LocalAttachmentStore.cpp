/*
 * `sign` and `answer` are two halves of one exchange: the first records what a coming PUT must
 * present, the second checks the PUT against that record before its body enters `files`, from
 * where a GET is served. The file name links grant, post URL and stored bytes. An upload therefore
 * works only after a matching `sign`, while a GET needs no grant.
 */
#include "tools/LocalAttachmentStore.h"

#include "platform/Crypto.h"
#include "session/ZRStanza.h"

namespace qv {

namespace {

// A missing child and a child without text both give an empty string, so `sign` still issues a
// grant for an incomplete request; without its digest that grant can't be used, as a computed
// digest is never empty.
std::string childText(const ZRStanza& request, std::string_view name) {
    auto child = request.childByName(name);
    return child ? child->text().value_or("") : std::string();
}

}  // namespace

std::unique_ptr<LocalAttachmentStore> LocalAttachmentStore::start(boost::asio::io_context& context,
                                                                  const std::string& certFile,
                                                                  const std::string& keyFile) {
    // The handler keeps a raw pointer to the store, so the store must be on the heap before the
    // site starts; returning the unique_ptr leaves that address unchanged.
    auto store = std::make_unique<LocalAttachmentStore>(ConstructionKey());
    store->site_ = LocalHttpsSite::start(context, certFile, keyFile,
                                         [owner = store.get()](const LocalHttpsSite::Request& request) {
                                             return owner->answer(request);
                                         });
    if (!store->site_) return nullptr;
    return store;
}

LocalAttachmentStore::~LocalAttachmentStore() = default;

void LocalAttachmentStore::pushLocation(LocalService::Connection& connection) const {
    connection.pushConfiguration("attachments", "1", "host.attachments.secure=127.0.0.1:" + std::to_string(port()) + "\n");
}

LocalSupplemental::Signature LocalAttachmentStore::sign(const ZRStanza& request) {
    LocalSupplemental::Signature signature;
    const std::string mime = childText(request, "mime");
    auto token = platform::Crypto::randomBytes(16).value_or(Bytes(16, 0));
    // The counter is raised first and keeps names unique: a GIF asked for first gives "p1.gif", a
    // PNG after it "p2.jpg".
    signature.fileName = "p" + std::to_string(++issued_) + (mime == "image/gif" ? ".gif" : ".jpg");
    signature.signature = "QV " + platform::Crypto::hexString(token);
    signature.postURL = "https://storage.service.test/" + signature.fileName;
    grants_[signature.fileName] = Grant{signature.signature, childText(request, "m"), childText(request, "l"), mime};
    return signature;
}

LocalHttpsSite::Reply LocalAttachmentStore::answer(const LocalHttpsSite::Request& request) {
    const std::string& method = request.method;
    const std::string& path = request.target;
    const Bytes& body = request.body;
    if (path.size() < 2 || path.front() != '/') return {400, {}};
    const std::string name = path.substr(1);
    auto header = [&](const char* key) { return request.header(key).value_or(""); };
    if (method == "GET") {
        ++gets;
        auto file = files.find(name);
        if (file == files.end()) return {404, {}};
        return {200, file->second};
    }
    if (method != "PUT") return {400, {}};
    ++puts;
    auto grant = grants_.find(name);
    // The grant is tested first because the later terms dereference it; the last term hashes the
    // body itself, so matching headers alone are not enough.
    const bool signedRight = grant != grants_.end() && header("authorization") == grant->second.signature &&
                             header("content-md5") == grant->second.md5 &&
                             header("content-length") == grant->second.length &&
                             header("content-type") == grant->second.mime &&
                             platform::Crypto::base64Encode(platform::Crypto::md5(body)) == grant->second.md5;
    // A refused PUT leaves its grant in place, so the same signature can be tried again.
    if (refuseUploads || !signedRight) {
        ++refusedPuts;
        return {403, {}};
    }
    grants_.erase(grant);  // a signature serves once
    files[name] = body;
    return {200, {}};
}

}  // namespace qv
