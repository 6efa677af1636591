#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace qv {

class ZRStanza;

// Receives incoming IQ requests of the type, namespace and element name it registered for with
// a stream's IQ layer. Main queue; held weakly by the IQ layer.
class XmppStreamIqHandlerDelegate {
public:
    // The answer body: none, XML text, or a stanza written with its `description()`.
    using Answer = std::variant<std::monostate, std::string, std::shared_ptr<ZRStanza>>;

    virtual ~XmppStreamIqHandlerDelegate() = default;
    // `stanza` is the request's first child element, `type` "get" or "set", `uri` the child's
    // namespace and `tag` its name.
    virtual Answer handleIqWithStanza(const std::shared_ptr<ZRStanza>& stanza, const std::string& type,
                                      const std::optional<std::string>& uri, const std::string& tag) = 0;
};

}  // namespace qv
