/*
 * Keeps small named values for the service, one file per name. `handleStanza` passes a stanza
 * either to `setTag`, which writes and sends no reply, or to `answerTag`, which reads through
 * `storedValue` and writes the answer. Both paths check the name with `isAcceptableName` before
 * joining it to the folder, so a path separator can't get into the file's path.
 */
#include "session/TagStanzaHandler.h"

#include <system_error>

#include "platform/AtomicFile.h"
#include "foundation/TextConversions.h"

namespace qv {

TagStanzaHandler::TagStanzaHandler(std::shared_ptr<CommKitElementalStream> stream,
                                   std::optional<std::filesystem::path> dirURL)
    : QVRNStanzaHandler(std::move(stream)), dirURL_(std::move(dirURL)) {
    if (dirURL_) {
        std::error_code ignored;
        std::filesystem::create_directories(*dirURL_, ignored);
        // The default option replaces the whole mode, so a folder that already existed is narrowed
        // to its owner as well.
        std::filesystem::permissions(*dirURL_, std::filesystem::perms::owner_all, ignored);
    }
}

void TagStanzaHandler::didBind() { addStanzaHandlerForNames({"tag-get", "tag-set"}); }

bool TagStanzaHandler::isAcceptableName(std::string_view name) {
    // Refusing a leading dot rules out "." and "..", which the character set below would let
    // through.
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') return false;
    for (char c : name) {
        // Compared by range, so the locale plays no part and the bytes of a non-ASCII UTF-8
        // character fail.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

void TagStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza) return;
    if (stanza->name() == "tag-set") {
        setTag(*stanza);
    } else if (stanza->name() == "tag-get") {
        answerTag(*stanza);
    }
}

std::size_t TagStanzaHandler::tagCount() const {
    std::error_code error;
    std::size_t count = 0;
    // Dereferences `dirURL_`, so the caller must have checked it first, as `setTag` does. Files
    // whose names couldn't be tags don't use up the limit.
    for (std::filesystem::directory_iterator it(*dirURL_, error), end; !error && it != end; it.increment(error)) {
        if (isAcceptableName(it->path().filename().string())) ++count;
    }
    return count;
}

void TagStanzaHandler::setTag(const ZRStanza& stanza) {
    const std::string* name = stanza.attributes().find("name");
    // An element without character data holds the empty text, which is stored as such.
    const std::string text = stanza.text().value_or(std::string());
    if (!name || !dirURL_ || !isAcceptableName(*name) || text.size() > kMaxValueSize) return;
    const auto file = *dirURL_ / *name;
    std::error_code error;
    // Counted before the write: with 255 tags a new name still fits and makes 256, with 256 it is
    // dropped. An existing file skips the count.
    if (!std::filesystem::exists(file, error) && tagCount() >= kMaxTags) return;
    platform::AtomicFile::write(file, bytesOf(text));
}

std::optional<std::string> TagStanzaHandler::storedValue(const std::string& name) const {
    if (!dirURL_ || !isAcceptableName(name)) return std::nullopt;
    auto data = platform::AtomicFile::read(*dirURL_ / name, kMaxValueSize);
    if (!data) return std::nullopt;
    std::string value = textOf(*data);
    if (!isValidUtf8(value)) return std::nullopt;
    return value;
}

void TagStanzaHandler::answerTag(const ZRStanza& stanza) {
    const std::string* name = stanza.attributes().find("name");
    const std::string* requestId = stanza.attributes().find("rqid");
    // Without both attributes no answer is sent. A refused name with a request id is still
    // answered, as not found.
    if (!name || !requestId) return;
    auto value = storedValue(*name);
    auto answer = ZRStanza::initWithName("tag-result");
    answer->addAttributeNamed("name", *name);
    answer->addAttributeNamed("rqid", *requestId);
    answer->addAttributeNamed("found", std::string(value ? "true" : "false"));
    if (value) answer->setText(std::move(value));
    writeStanza(*answer);
}

}  // namespace qv
