#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "session/QVRNStanzaHandler.h"

namespace qv {

// The tag world's handler (stream -4): the service keeps small named values ("tags") on the
// device. "tag-set" stores a text under a name, "tag-get" is answered with "tag-result". Each tag
// is one file in the folder "Tags" of the app-group container, so tags outlive updates.
//
// The service names the files, so a name is used only when it is 1 to 128 characters of ASCII
// letters, digits, ".", "_" and "-" not starting with "."; a value is at most 64 KiB, and the
// folder holds at most 256 tags (a new name beyond that is refused; existing tags may still be
// replaced). Files are written atomically, readable by the user only. Every failure is silent: a
// refused write stores nothing, a refused read answers "found" "false". Main queue only; file
// work is done there, synchronously.
class TagStanzaHandler : public QVRNStanzaHandler {
public:
    static constexpr std::size_t kMaxNameLength = 128;
    static constexpr std::size_t kMaxValueSize = 64 * 1024;
    static constexpr std::size_t kMaxTags = 256;

    // `dirURL` is the tags folder; none when the platform gives no container. The folder is made
    // (with the folders above it) when given; a failure is ignored.
    TagStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, std::optional<std::filesystem::path> dirURL);

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    const std::optional<std::filesystem::path>& dirURL() const { return dirURL_; }
    static bool isAcceptableName(std::string_view name);

protected:
    void didBind() override;

private:
    void setTag(const ZRStanza& stanza);
    void answerTag(const ZRStanza& stanza);
    std::optional<std::string> storedValue(const std::string& name) const;
    std::size_t tagCount() const;

    std::optional<std::filesystem::path> dirURL_;
};

}  // namespace qv
