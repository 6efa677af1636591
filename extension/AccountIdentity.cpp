/*
 * Walks the decoded account archive from its first contact down to a stanza's attributes and
 * copies two texts out of it. Each step hands a possibly null pointer to the next, so a missing
 * key or an unexpected class leaves the values empty instead of failing.
 */
#include "extension/AccountIdentity.h"

#include "foundation/AccountArchiveClasses.h"
#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"

namespace qv::extension {
namespace {

using platform::KeyedArchive;
using platform::Value;

// The member `key` of a coded object of `className`; nullptr for anything else.
const Value* member(const Value* coded, std::string_view className, std::string_view key) {
    if (!coded) return nullptr;
    const std::string* actual = KeyedArchive::classOf(*coded);
    if (!actual || *actual != className) return nullptr;
    return coded->find(key);
}

std::optional<std::string> textAttribute(const Value* attributes, std::string_view name) {
    // A null map, a value that is no map, a missing name and a non-text value all give nullopt.
    if (!attributes || !attributes->asMap()) return std::nullopt;
    const Value* value = attributes->find(name);
    if (!value || !value->asText()) return std::nullopt;
    return *value->asText();
}

}  // namespace

AccountIdentity::AccountIdentity(const std::optional<std::filesystem::path>& container) {
    if (!container) return;
    auto data = platform::AtomicFile::read(*container / "AccountCache", kMaxArchiveBytes);
    if (!data) return;
    auto root = KeyedArchive::unarchive(*data, accountArchiveClasses());
    if (!root) return;
    const Value* contacts = root->find("Contacts");
    if (!contacts || !contacts->asArray() || contacts->asArray()->empty()) return;
    const Value* account = &contacts->asArray()->front();
    // Read from the inside out. The pointers reach into `root`, which must stay alive until the
    // texts are copied.
    const Value* stanza = member(member(account, "XmppAccount", "vCard"), "XmppVCardInfo", "stanza");
    const Value* attributes = member(stanza, "ZRStanza", "attributes");
    ownNumber_ = textAttribute(attributes, "did");
    ownGuid_ = textAttribute(attributes, "qvrnguid");
}

}  // namespace qv::extension
