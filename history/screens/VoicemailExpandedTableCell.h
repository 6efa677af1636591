#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/cells/LinkableTextView.h"
#include "history/Voicemail.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "history/screens/VoicemailScreenLinks.h"
#include "platform/Runtime.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace qv {

class VoicemailsTableDelegate;

// The one expanded row of the voicemail list: what the collapsed row shows, an embedded player
// fed with the voicemail's audio (fetched through the file cache), the transcription area (an
// information line, the transcript and a prompt asking whether it was useful, answered with
// "vm-set-useful") and marking the voicemail played when its playback starts ("vm-mark-read").
// It keeps the list table's copy of the voicemail in step. Main queue only; fetch completions
// and link handlers hold the row weakly, and a fetched file fills the row only while it still
// shows the voicemail the file is for.
class VoicemailExpandedTableCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "VoicemailExpandedTableCell";

    static std::shared_ptr<VoicemailExpandedTableCell> make(platform::Runtime& runtime, VoicemailScreenLinks links);

    const std::optional<Voicemail>& voicemail() const { return voicemail_; }
    void setVoicemail(std::optional<Voicemail> voicemail);
    std::shared_ptr<VoicemailsTableDelegate> dataSourceDelegate() const { return dataSourceDelegate_.lock(); }
    void setDataSourceDelegate(std::weak_ptr<VoicemailsTableDelegate> delegate) { dataSourceDelegate_ = std::move(delegate); }

    void configureForVoicemail();
    void updateTranscriptionLayout();
    void updateTranscriptionText();
    void loadAudio();
    void embedPlaybackView();
    void setTranscriptText(const std::string& text);
    void showUsefulnessPrompt();
    void hideUsefulnessPrompt();
    void storeUsefulSetting(VMTranscription::UsefulSetting setting);
    void markPlayed();
    // The header above the player: the info button stays beside it.
    platform::ui::Rect accessoryBand() const override;
    void layoutSubviews() override;
    // How far the time and the length end from the row's right edge: clear of the info button.
    static constexpr double kHeaderTrailing = kAccessoryTrailing + kDetailButtonSide + 8;

    bool isTranscriptVisible() const { return !transcriptZeroHeightConstraint_->isActive(); }
    bool isUsefulnessPromptVisible() const { return !usefulZeroHeightConstraint_->isActive(); }
    const std::shared_ptr<AudioPlaybackViewController>& playbackViewController() const { return playbackViewController_; }
    const std::shared_ptr<platform::ui::Label>& mainLabel() const { return mainLabel_; }
    const std::shared_ptr<platform::ui::Label>& timestampLabel() const { return timestampLabel_; }
    const std::shared_ptr<platform::ui::Label>& durationLabel() const { return durationLabel_; }
    const std::shared_ptr<LinkableTextView>& transcriptionInfoTextView() const { return transcriptionInfoTextView_; }
    const std::shared_ptr<platform::ui::TextView>& transcriptTextView() const { return transcriptTextView_; }
    const std::shared_ptr<LinkableTextView>& usefulOrNotTextView() const { return usefulOrNotTextView_; }
    const std::shared_ptr<platform::ui::ImageView>& newMessageImage() const { return newMessageImage_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    VoicemailExpandedTableCell(ConstructionKey, platform::Runtime& runtime, VoicemailScreenLinks links);

private:
    void awakeFromNib() override;
    void makePlayer();
    void clearRow();
    void animateHidingPrompt();
    void answer(const Voicemail& copy, bool useful);
    std::weak_ptr<VoicemailExpandedTableCell> weakSelf();
    // Whether the row still shows `voicemail`: the table reuses the one expanded row, so a
    // download may finish after it moved on to another voicemail.
    bool shows(const Voicemail& voicemail) const;

    platform::Runtime& runtime_;
    VoicemailScreenLinks links_;
    std::optional<Voicemail> voicemail_;
    std::weak_ptr<VoicemailsTableDelegate> dataSourceDelegate_;
    std::shared_ptr<platform::ui::Label> mainLabel_;
    std::shared_ptr<platform::ui::Label> timestampLabel_;
    std::shared_ptr<platform::ui::ImageView> hdIcon_;
    std::shared_ptr<platform::ui::Label> durationLabel_;
    std::shared_ptr<LinkableTextView> transcriptionInfoTextView_;
    std::shared_ptr<platform::ui::TextView> transcriptTextView_;
    std::shared_ptr<LinkableTextView> usefulOrNotTextView_;
    std::shared_ptr<platform::ui::View> playbackHolder_;
    std::shared_ptr<platform::ui::ImageView> newMessageImage_;
    platform::ui::ConstraintRef transcriptZeroHeightConstraint_;
    platform::ui::ConstraintRef usefulZeroHeightConstraint_;
    std::shared_ptr<AudioPlaybackViewController> playbackViewController_;
    std::optional<std::string> pendingAudioURL_;
    std::optional<std::string> pendingTranscriptURL_;
};

}  // namespace qv
