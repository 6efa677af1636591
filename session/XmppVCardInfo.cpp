#include "session/XmppVCardInfo.h"

#include <string_view>

#include "platform/KeyedArchive.h"

namespace qv {
namespace {

// "true" and "false" set the flag; anything else, or no attribute, keeps the default.
bool flagAttribute(const ZRStanza& stanza, std::string_view name, bool fallback) {
    const std::string* value = stanza.attributes().find(name);
    if (value && *value == "true") return true;
    if (value && *value == "false") return false;
    return fallback;
}

// The platform's Boolean reading of a text: leading blanks, a sign and zeros skipped, then
// true for Y, y, T, t or a digit 1 to 9.
bool textBoolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

std::shared_ptr<const XmppVCardInfo> XmppVCardInfo::initWithStanza(std::shared_ptr<const ZRStanza> stanza) {
    if (!stanza) stanza = ZRStanza::initWithName("sip-vCard");
    auto info = std::make_shared<XmppVCardInfo>();
    const ZRStanza::Attributes& attributes = stanza->attributes();
    auto text = [&](std::string_view name) {
        const std::string* value = attributes.find(name);
        return value ? *value : std::string();
    };
    info->guidString_ = text("qvrnguid");
    info->phoneNumber_ = text("did");
    info->hasNativeAds_ = flagAttribute(*stanza, "hn", true);
    info->hasRegularAds_ = flagAttribute(*stanza, "hr", true);
    if (std::string consent = text("gdpr-string"); !consent.empty()) info->gdprConsentString_ = consent;
    if (std::string eea = text("eea"); !eea.empty()) info->eeaStatus_ = eea == "true" ? 1 : 2;
    info->needToUpdate3dPartyUserId_ = textBoolValue(text("orig-user-id-absent"));
    info->rawStanza_ = std::move(stanza);
    return info;
}

platform::Value XmppVCardInfo::archive() const {
    return platform::KeyedArchive::object("XmppVCardInfo", {{"stanza", rawStanza_->archive()}});
}

std::shared_ptr<const XmppVCardInfo> XmppVCardInfo::fromArchive(const platform::Value& coded) {
    const std::string* className = platform::KeyedArchive::classOf(coded);
    if (!className || *className != "XmppVCardInfo") return nullptr;
    std::shared_ptr<ZRStanza> stanza;
    if (const platform::Value* stored = coded.find("stanza")) stanza = ZRStanza::fromArchive(*stored);
    if (!stanza) stanza = ZRStanza::initWithName("Bogus");
    return initWithStanza(std::move(stanza));
}

}  // namespace qv
