#pragma once

// The process-wide worlds of the elemental streams: ads (-3), device tags (-4) and supplemental
// queries (-6). Each is made once, by the session hub, on its multiplexor's stream, and lives as
// long as the process; `instance()` gives the shared hub's. Main queue only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "session/QVRNWorld.h"
#include "session/ServiceNamespaces.h"
#include "session/TagStanzaHandler.h"
#include "session/XmppBlockSuppQueryHandler.h"

namespace qv {

// The ad world. The ad subsystem, above the session, keeps its stanza handlers here as the
// world's content, set once the world is made (`ChatUniverse::Parts::setUpAdWorld`); the world
// owns it and lets it go last.
class AdWorld : public QVRNWorld {
public:
    static constexpr int8_t kStreamIndex = -3;
    using QVRNWorld::QVRNWorld;

    class Content {
    public:
        virtual ~Content() = default;
    };

    static std::shared_ptr<AdWorld> instance();

    const std::shared_ptr<Content>& content() const { return content_; }
    void setContent(std::shared_ptr<Content> content) { content_ = std::move(content); }

private:
    std::shared_ptr<Content> content_;
};

// The device tag store's world.
class TagWorld : public QVRNWorld {
public:
    static constexpr int8_t kStreamIndex = -4;

    // Makes its tag handler on the stream first; `tagsFolder` is where the tags are kept.
    TagWorld(std::shared_ptr<CommKitElementalStream> stream, std::optional<std::filesystem::path> tagsFolder);

    static std::shared_ptr<TagWorld> instance();

    const std::shared_ptr<TagStanzaHandler>& handler() const { return handler_; }

private:
    std::shared_ptr<TagStanzaHandler> handler_;
};

// The supplemental queries' world.
class SupplementalWorld : public QVRNWorld {
public:
    static constexpr int8_t kStreamIndex = -6;

    SupplementalWorld(std::shared_ptr<CommKitElementalStream> stream, ServiceNamespaces namespaces)
        : QVRNWorld(std::move(stream)), namespaces_(std::move(namespaces)) {}

    static std::shared_ptr<SupplementalWorld> instance();

    // Made on first use.
    const std::shared_ptr<XmppBlockSuppQueryHandler>& handler();

private:
    ServiceNamespaces namespaces_;
    std::shared_ptr<XmppBlockSuppQueryHandler> handler_;
};

}  // namespace qv
