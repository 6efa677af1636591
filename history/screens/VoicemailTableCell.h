#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "history/Voicemail.h"
#include "history/screens/VoicemailScreenLinks.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// Adds the pictures of the voicemail screens to the main bundle's catalogue, once.
void installVoicemailAssets();

// A voicemail's length as a date formatter with the pattern "mm:ss" in UTC shows the moment that
// many seconds after 1970: minutes within the hour and seconds; hours are not shown.
std::string voicemailDurationText(int64_t seconds);

// A transcript as the row shows it: white space and line breaks trimmed at both ends, a
// non-empty result begun with an upper-case letter and ended with a full stop.
std::string sentenceFormatted(const std::string& text);

// One collapsed row of the voicemail list: caller, time, length, the HD mark, the transcript's
// state and the unplayed mark. Setting the voicemail fills the row. Main queue only.
class VoicemailTableCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "VoicemailTableCell";

    static std::shared_ptr<VoicemailTableCell> make(VoicemailScreenLinks links);

    const std::optional<Voicemail>& voicemail() const { return voicemail_; }
    void setVoicemail(std::optional<Voicemail> voicemail);
    void configure();

    const std::shared_ptr<platform::ui::Label>& mainLabel() const { return mainLabel_; }
    const std::shared_ptr<platform::ui::Label>& timestampLabel() const { return timestampLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& hdIcon() const { return hdIcon_; }
    const std::shared_ptr<platform::ui::Label>& transcriptLabel() const { return transcriptLabel_; }
    const std::shared_ptr<platform::ui::Label>& durationLabel() const { return durationLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& newMessageImage() const { return newMessageImage_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    VoicemailTableCell(ConstructionKey, VoicemailScreenLinks links);

private:
    void awakeFromNib() override;

    VoicemailScreenLinks links_;
    std::optional<Voicemail> voicemail_;
    std::shared_ptr<platform::ui::Label> mainLabel_;
    std::shared_ptr<platform::ui::Label> timestampLabel_;
    std::shared_ptr<platform::ui::ImageView> hdIcon_;
    std::shared_ptr<platform::ui::Label> transcriptLabel_;
    std::shared_ptr<platform::ui::Label> durationLabel_;
    std::shared_ptr<platform::ui::ImageView> newMessageImage_;
};

}  // namespace qv
