#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "session/CommKitElementalStream.h"
#include "session/CommKitElementalStreamStanzaDelegate.h"
#include "session/ZRStanza.h"

namespace qv {

class XmppStreamIqHandler;

// Base of every feature stanza handler: bound to one stream, which it holds strongly, it
// receives the stanzas of the element names it registered for. The stream holds its handlers
// weakly, so a handler lives as long as its world keeps it. Main queue only.
//
// Make handlers with `initWithStream<T>(stream, ...)`: it constructs the handler and then calls
// its `didBind`, where a subclass registers its element names on the stream and its receivers
// with the stream's IQ layer (both need a reference to the finished object).
class QVRNStanzaHandler : public CommKitElementalStreamStanzaDelegate,
                          public std::enable_shared_from_this<QVRNStanzaHandler> {
public:
    explicit QVRNStanzaHandler(std::shared_ptr<CommKitElementalStream> stream) : stream_(std::move(stream)) {}
    ~QVRNStanzaHandler() override = default;
    QVRNStanzaHandler(const QVRNStanzaHandler&) = delete;
    QVRNStanzaHandler& operator=(const QVRNStanzaHandler&) = delete;

    template <class T, class... Arguments>
    static std::shared_ptr<T> initWithStream(std::shared_ptr<CommKitElementalStream> stream, Arguments&&... arguments) {
        auto handler = std::make_shared<T>(std::move(stream), std::forward<Arguments>(arguments)...);
        static_cast<QVRNStanzaHandler&>(*handler).didBind();
        return handler;
    }

    const std::shared_ptr<CommKitElementalStream>& stream() const { return stream_; }
    // The base ignores every stanza.
    void handleStanza(const std::shared_ptr<ZRStanza>&) override {}

protected:
    // Registrations of the subclass; the base registers nothing.
    virtual void didBind() {}

    // Registers this handler on its stream for `names`.
    void addStanzaHandlerForNames(std::initializer_list<std::string_view> names);
    // Writes a plain stanza with operation 2, the operation of every stanza writer.
    void writeStanza(const ZRStanza& stanza) const;
    // The stream's IQ layer; null without a stream.
    XmppStreamIqHandler* iqHandler() const;

    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    std::shared_ptr<CommKitElementalStream> stream_;
};

}  // namespace qv
