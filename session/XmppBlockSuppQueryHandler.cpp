/*
 * Builds the requests as XML text and turns the replies into values. The install report goes out
 * as a plain stanza with no callback, while the caller id and signature requests travel as "get"
 * queries through the IQ handler, which calls back with a reply or an error. When a request cannot
 * be sent, the failure callback runs before the method returns and gets null. The reply callbacks
 * copy what the caller passed and do not capture the handler.
 */
#include "session/XmppBlockSuppQueryHandler.h"

#include "foundation/XmlEscaping.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {
namespace {

// The text of the named child (empty for an empty child); none without the child.
std::optional<std::string> childText(const ZRStanza& element, std::string_view name) {
    auto child = element.childByName(name);
    if (!child) return std::nullopt;
    return child->text().value_or(std::string());
}

// Only the value is escaped. The name is written twice as it stands, so it must already be a valid
// element name; the callers here pass literals.
void appendElement(std::string& out, std::string_view name, std::string_view value) {
    out.append("<").append(name).append(">");
    appendXmlEscaped(out, value);
    out.append("</").append(name).append(">");
}

}  // namespace

void XmppBlockSuppQueryHandler::sendInstallOrUpgradeForVersion(const std::string& version,
                                                               const std::optional<std::string>& previousVersion) {
    auto stanza = ZRStanza::initWithNameNamespaceUri("install-or-upgrade", namespaces_.messaging());
    stanza->addAttributeNamed("version", version);
    // Passed on as an optional: with no previous version the attribute is left out, not written
    // empty.
    stanza->addAttributeNamed("previous-version", previousVersion);
    writeStanza(*stanza);
}

std::string XmppBlockSuppQueryHandler::callerIdBody(const std::string& phone) const {
    std::string body = "<supplemental-query";
    appendXmlAttribute(body, "xmlns", namespaces_.supplemental());
    appendXmlAttribute(body, "type", "caller-id");
    body += '>';
    // The number is escaped here and nowhere else on this path, so callers pass it raw: "+1 555 &
    // 0001" is written with "&amp;".
    appendXmlEscaped(body, phone);
    body += "</supplemental-query>";
    return body;
}

void XmppBlockSuppQueryHandler::resolvePhone(const std::string& phone, CallerIdSuccess success, Failure failure) {
    auto* iq = iqHandler();
    // Only the IQ handler's presence is checked; unlike the signature request, this one does not
    // ask whether the stream is ready.
    if (!iq) {
        if (failure) failure(nullptr);
        return;
    }
    iq->writeIqWithTypeBody(
        "get", callerIdBody(phone),
        [success](const std::shared_ptr<ZRStanza>& reply) {
            // A reply without a location still counts as success and hands over none.
            if (success) success(readCallerIdReply(reply));
        },
        [failure](const std::shared_ptr<ZRStanza>& error) {
            if (failure) failure(error);
        });
}

std::optional<std::string> XmppBlockSuppQueryHandler::readCallerIdReply(const std::shared_ptr<ZRStanza>& reply) {
    if (!reply) return std::nullopt;
    auto location = reply->childByName("caller-location");
    if (!location) return std::nullopt;
    // An empty element gives an empty text, which differs from the none returned when the element
    // is absent.
    return location->text().value_or(std::string());
}

std::string XmppBlockSuppQueryHandler::signatureBody(const std::string& digest, uint64_t length,
                                                     const std::string& mimeType,
                                                     const std::optional<std::string>& metaType,
                                                     const std::string& from, const std::string& to) const {
    // Two blanks before the namespace, as the service has always received it.
    std::string body = "<supplemental-query ";
    // The attribute writer puts its own blank in front, which together with the one ending the
    // literal makes the two.
    appendXmlAttribute(body, "xmlns", namespaces_.supplemental());
    appendXmlAttribute(body, "type", "attachment-signature-v2");
    body += '>';
    appendElement(body, "m", digest);
    appendElement(body, "l", std::to_string(length));
    appendElement(body, "mime", mimeType);
    appendElement(body, "from", from);
    appendElement(body, "to", to);
    // None and an empty text give the same body, without a "meta" element.
    if (metaType && !metaType->empty()) appendElement(body, "meta", *metaType);
    body += "</supplemental-query>";
    return body;
}

void XmppBlockSuppQueryHandler::signAttachmentUpload(const std::optional<std::string>& digest, uint64_t length,
                                                     const std::optional<std::string>& mimeType,
                                                     const std::optional<std::string>& metaType,
                                                     const std::optional<std::string>& from,
                                                     const std::optional<std::string>& to, SignatureSuccess success,
                                                     Failure failure) {
    auto* iq = iqHandler();
    // This must come before the body is built, because the optionals are dereferenced there
    // without another check. `metaType` is not tested, as it may be missing.
    if (!digest || !mimeType || !from || !to || length == 0 || !iq || !stream()->isReady()) {
        if (failure) failure(nullptr);
        return;
    }
    iq->writeIqWithTypeBody(
        "get", signatureBody(*digest, length, *mimeType, metaType, *from, *to),
        [success](const std::shared_ptr<ZRStanza>& reply) {
            // A refusal sent as a normal reply also lands here, so the caller has to look at
            // `response.success`.
            if (success) success(readSignatureReply(reply));
        },
        [failure](const std::shared_ptr<ZRStanza>& error) {
            if (failure) failure(error);
        });
}

AttachmentSignatureResponse XmppBlockSuppQueryHandler::readSignatureReply(const std::shared_ptr<ZRStanza>& reply) {
    AttachmentSignatureResponse response;
    if (!reply) return response;
    // The match is exact, and a reply with no "status" compares unequal and is read as a refusal.
    if (childText(*reply, "status") == "ok") {
        response.success = true;
        // A value the reply lacks stays none without turning the success into a failure.
        response.signature = childText(*reply, "signature");
        response.postURL = childText(*reply, "post-url");
        response.date = childText(*reply, "date");
        response.fileName = childText(*reply, "file-name");
        if (auto headers = reply->childByName("headers")) {
            for (const auto& header : headers->children()) {
                // The element name becomes the header name. If a name occurs twice, the later text
                // wins.
                response.extraHeaders.insert_or_assign(header->name(), header->text().value_or(std::string()));
            }
        }
    } else if (auto error = reply->childByName("error")) {
        // On a refusal only this text is taken; a signature sent along with another status is not
        // read.
        response.errorText = error->text().value_or(std::string());
    }
    return response;
}

}  // namespace qv
