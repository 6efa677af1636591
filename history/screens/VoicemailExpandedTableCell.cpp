/*
 * Builds and fills the table row of an opened voicemail: caller, time and length on top, then the
 * audio player, the transcription state, the transcript and a question on its usefulness. Setting
 * a voicemail refills the row; audio and transcript arrive through fetch callbacks that hold the
 * row weakly and compare message identifiers before they show anything in it, since it may hold
 * another voicemail by then. Playing the sound and answering the question both write a changed
 * copy into the row and into the delegate's list, and tell the voicemail handler. Two zero-height
 * constraints fold the transcript and the question away.
 */
#include "history/screens/VoicemailExpandedTableCell.h"

#include "foundation/StringTable.h"
#include "foundation/TextConversions.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/VoicemailTableCell.h"
#include "history/screens/VoicemailsTableDelegate.h"
#include "platform/ui/Constraint.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The display text of an English wording, from the app's string table.
std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

// The file name at the end of an address ("vm1.mp3" of ".../vm/vm1.mp3?sig=..."), which names
// the voicemail's sound where the app's audio session records it.
std::string fileNameOf(const std::string& address) {
    // The query and fragment go first because they may hold slashes: "vm1.mp3?sig=a/b" would
    // otherwise give "b". With neither present, find_first_of returns npos and substr keeps the
    // whole address.
    const std::string path = address.substr(0, address.find_first_of("?#"));
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // An address that ends in a slash, such as ".../vm/", leaves nothing after it and takes the
    // fixed name.
    return name.empty() ? "voicemail" : name;
}
}  // namespace

namespace {

template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> view, ui::View& parent, const char* identifier) {
    // Off, so that the constraints set up in awakeFromNib decide the frame.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent.addSubview(view);
    return view;
}

// Replaces the first voicemail of `list` with the same id by `voicemail`.
void replaceIn(std::vector<Voicemail>& list, const Voicemail& voicemail) {
    // A voicemail that is no longer listed is not added back: without a match the list stays as it
    // is.
    for (auto& listed : list) {
        if (listed.messageID != voicemail.messageID) continue;
        listed = voicemail;
        return;
    }
}

}  // namespace

// Creation takes two steps because awakeFromNib hands out weak pointers to the cell, which can be
// had only once a shared_ptr owns it; the constructor is too early for that. The assets are
// installed ahead of the pictures that awakeFromNib looks up by name.
std::shared_ptr<VoicemailExpandedTableCell> VoicemailExpandedTableCell::make(platform::Runtime& runtime, VoicemailScreenLinks links) {
    installVoicemailAssets();
    auto cell = std::make_shared<VoicemailExpandedTableCell>(ConstructionKey{}, runtime, std::move(links));
    cell->awakeFromNib();
    return cell;
}

VoicemailExpandedTableCell::VoicemailExpandedTableCell(ConstructionKey, platform::Runtime& runtime, VoicemailScreenLinks links)
    : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier), runtime_(runtime), links_(std::move(links)) {}

// Compares the identifier alone, so an answer still counts as current after the row's copy has
// changed its isNew flag or its usefulness setting.
bool VoicemailExpandedTableCell::shows(const Voicemail& voicemail) const {
    return voicemail_ && voicemail_->messageID == voicemail.messageID;
}

std::weak_ptr<VoicemailExpandedTableCell> VoicemailExpandedTableCell::weakSelf() {
    return std::static_pointer_cast<VoicemailExpandedTableCell>(shared_from_this());
}

void VoicemailExpandedTableCell::awakeFromNib() {
    auto& content = *contentView();
    newMessageImage_ = placed(std::make_shared<ui::ImageView>(ui::Picture::named("ic_new_voicemail")), content, "voicemail.new");
    mainLabel_ = placed(std::make_shared<ui::Label>(), content, "voicemail.name");
    timestampLabel_ = placed(std::make_shared<ui::Label>(), content, "voicemail.time");
    timestampLabel_->setTextAlignment(ui::TextAlignment::Right);
    hdIcon_ = placed(std::make_shared<ui::ImageView>(ui::Picture::named("ic_hd")), content, "voicemail.hd");
    durationLabel_ = placed(std::make_shared<ui::Label>(), content, "voicemail.duration");
    durationLabel_->setTextAlignment(ui::TextAlignment::Right);
    playbackHolder_ = placed(std::make_shared<ui::View>(), content, "voicemail.player");
    transcriptionInfoTextView_ = placed(std::make_shared<LinkableTextView>(), content, "voicemail.transcription.info");
    transcriptTextView_ = placed(std::make_shared<ui::TextView>(), content, "voicemail.transcript");
    usefulOrNotTextView_ = placed(std::make_shared<LinkableTextView>(), content, "voicemail.useful");
    // The three texts do not scroll: each is as tall as its text at the row's width, so the row
    // grows with a long transcript or a wrapped information line instead of cutting them.
    for (const auto& text : {std::static_pointer_cast<ui::TextView>(transcriptionInfoTextView_), transcriptTextView_,
                             std::static_pointer_cast<ui::TextView>(usefulOrNotTextView_)}) {
        text->setEditable(false);
        text->setScrollEnabled(false);
        text->setTextContainerInset({2, 0, 2, 0});
    }

    UILabel::styleWith(*mainLabel_, QVRNFontStyle(20));
    UILabel::styleWith(*timestampLabel_, QVRNFontStyle(36));
    UILabel::styleWith(*durationLabel_, QVRNFontStyle(48));
    UITextView::styleWith(*transcriptionInfoTextView_, QVRNFontStyle(35));
    UITextView::styleWith(*transcriptTextView_, QVRNFontStyle(14));
    UITextView::styleWith(*usefulOrNotTextView_, QVRNFontStyle(48));

    // While off, the transcript and the prompt take their texts' heights.
    transcriptZeroHeightConstraint_ = transcriptTextView_->heightAnchor().constraintEqualToConstant(0);
    usefulZeroHeightConstraint_ = usefulOrNotTextView_->heightAnchor().constraintEqualToConstant(0);
    // The chain from the content's top to its bottom gives the row its height: gaps of 10, 6, 6,
    // 4, 4, 4 and 8 and the player's 90 make 132, plus the heights of the name, duration,
    // information, transcript and question. The last two add nothing while their zero-height
    // constraints are active, as they are from the start. A break in this chain would leave the
    // row's height undetermined. The new-voicemail picture spans 6 to 16, clear of the name at 22.
    ui::LayoutConstraint::activate({
        newMessageImage_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 6),
        newMessageImage_->centerYAnchor().constraintEqualTo(mainLabel_->centerYAnchor()),
        newMessageImage_->widthAnchor().constraintEqualToConstant(10),
        newMessageImage_->heightAnchor().constraintEqualToConstant(10),
        mainLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 10),
        mainLabel_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 22),
        mainLabel_->trailingAnchor().constraintEqualTo(timestampLabel_->leadingAnchor(), -8),
        timestampLabel_->centerYAnchor().constraintEqualTo(mainLabel_->centerYAnchor()),
        timestampLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -kHeaderTrailing),
        timestampLabel_->widthAnchor().constraintEqualToConstant(110),
        durationLabel_->topAnchor().constraintEqualTo(mainLabel_->bottomAnchor(), 6),
        durationLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -kHeaderTrailing),
        durationLabel_->widthAnchor().constraintEqualToConstant(50),
        hdIcon_->centerYAnchor().constraintEqualTo(durationLabel_->centerYAnchor()),
        hdIcon_->trailingAnchor().constraintEqualTo(durationLabel_->leadingAnchor(), -6),
        hdIcon_->widthAnchor().constraintEqualToConstant(20),
        hdIcon_->heightAnchor().constraintEqualToConstant(20),
        playbackHolder_->topAnchor().constraintEqualTo(durationLabel_->bottomAnchor(), 6),
        playbackHolder_->leadingAnchor().constraintEqualTo(content.leadingAnchor()),
        playbackHolder_->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
        playbackHolder_->heightAnchor().constraintEqualToConstant(90),
        transcriptionInfoTextView_->topAnchor().constraintEqualTo(playbackHolder_->bottomAnchor(), 4),
        transcriptionInfoTextView_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        transcriptionInfoTextView_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
        transcriptTextView_->topAnchor().constraintEqualTo(transcriptionInfoTextView_->bottomAnchor(), 4),
        transcriptTextView_->leadingAnchor().constraintEqualTo(transcriptionInfoTextView_->leadingAnchor()),
        transcriptTextView_->trailingAnchor().constraintEqualTo(transcriptionInfoTextView_->trailingAnchor()),
        usefulOrNotTextView_->topAnchor().constraintEqualTo(transcriptTextView_->bottomAnchor(), 4),
        usefulOrNotTextView_->leadingAnchor().constraintEqualTo(transcriptionInfoTextView_->leadingAnchor()),
        usefulOrNotTextView_->trailingAnchor().constraintEqualTo(transcriptionInfoTextView_->trailingAnchor()),
        usefulOrNotTextView_->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -8),
        transcriptZeroHeightConstraint_,
        usefulZeroHeightConstraint_,
    });
    makePlayer();
}

void VoicemailExpandedTableCell::layoutSubviews() {
    // The base pass runs first, so that a content frame set there cannot overwrite the full-width
    // one below.
    ui::TableViewCell::layoutSubviews();
    // The info button takes only the band beside the first lines; the player and the
    // transcription below it span the row, so the content does too and the first lines keep
    // clear of the button themselves.
    contentView()->setFrame(bounds());
}

// The band ends where the player begins. While the holder's frame still starts at 0, before the
// first layout, the whole row is used rather than a band without height.
ui::Rect VoicemailExpandedTableCell::accessoryBand() const {
    // The info button stays beside the caller, time and length, as in the collapsed row.
    const double top = playbackHolder_ ? playbackHolder_->frame().y : 0;
    return top > 0 ? ui::Rect{0, 0, bounds().width, top} : bounds();
}

// The cell owns the player, so the player's closures hold the cell weakly; strong pointers would
// keep both alive for good. The closure for a loaded view is set in a later main queue turn, and
// is run there at once if the view has loaded by then. A row filled before that turn gets its
// player through loadAudio instead.
void VoicemailExpandedTableCell::makePlayer() {
    playbackViewController_ = std::make_shared<AudioPlaybackViewController>(
        runtime_, links_.audio, links_.nowPlaying ? *links_.nowPlaying : NowPlaying::shared());
    auto weak = weakSelf();
    playbackViewController_->playClosure = [weak] {
        if (auto self = weak.lock()) self->markPlayed();
    };
    playbackViewController_->loadViewIfNeeded();
    std::weak_ptr<AudioPlaybackViewController> player = playbackViewController_;
    runtime_.mainQueue.async([weak, player] {
        auto controller = player.lock();
        if (!controller) return;
        controller->loadedClosure = [weak] {
            if (auto self = weak.lock()) self->embedPlaybackView();
        };
        if (controller->isViewLoaded()) controller->loadedClosure();
    });
}

void VoicemailExpandedTableCell::setVoicemail(std::optional<Voicemail> voicemail) {
    // Stored before the fill, because the fill and the fetch callbacks read the member rather than
    // an argument.
    voicemail_ = std::move(voicemail);
    configureForVoicemail();
}

void VoicemailExpandedTableCell::clearRow() {
    for (const auto& label : {mainLabel_, timestampLabel_, durationLabel_}) label->setText(std::nullopt);
    transcriptionInfoTextView_->setText("");
    hdIcon_->setHidden(true);
    // Drops the sound along with the texts, so a reused row does not keep the previous voicemail's
    // audio.
    playbackViewController_->setAudio(std::nullopt, 0);
    updateTranscriptionLayout();
}

void VoicemailExpandedTableCell::configureForVoicemail() {
    if (!voicemail_) {
        clearRow();
        return;
    }
    // The endpoint supplies the name and decides the tint. Without a lookup function or a result
    // from it the row is cleared like an empty one, and no fetch starts.
    const auto endpoint = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(voicemail_->fromPhoneString) : nullptr;
    if (!endpoint) {
        clearRow();
        return;
    }
    mainLabel_->setText(endpoint->contactDisplayName());
    hdIcon_->setHidden(!voicemail_->hdAudio);
    timestampLabel_->setText(links_.formatDate ? links_.formatDate(voicemail_->timestamp) : std::string());
    updateTranscriptionText();
    loadAudio();
    if (!voicemail_) return;  // a cached answer may have emptied the row meanwhile
    durationLabel_->setText(voicemailDurationText(voicemail_->duration));
    newMessageImage_->setHidden(!voicemail_->isNew);
    setTintColor(endpoint->blockable() ? UIColor::qvrnBlue() : ui::Color::lightGray());
    setAccessoryType(ui::AccessoryType::DetailButton);
}

// Reached from the fill as well as from the loaded closure, in either order. A view that is not
// loaded yet is left for a later call, and one already in the holder is left alone, so it is not
// pinned twice.
void VoicemailExpandedTableCell::embedPlaybackView() {
    if (!playbackViewController_->isViewLoaded() || !playbackHolder_) return;
    auto playerView = playbackViewController_->view();
    if (playerView->superview().get() == playbackHolder_.get()) return;
    playerView->setTintColor(UIColor::qvrnBlue());
    playbackHolder_->addSubview(playerView);
    UIView::pinToSuperview(*playerView);
    playbackHolder_->layoutIfNeeded();
}

void VoicemailExpandedTableCell::loadAudio() {
    embedPlaybackView();
    if (!voicemail_ || !links_.fetchCachedRemoteFile) return;
    // The table may fill the row more than once in one pass (measuring, then showing it): one
    // fetch of an address at a time serves them all, and a failure alerts once.
    if (pendingAudioURL_ == voicemail_->audioRemoteURL) return;
    // Recorded before the fetch, since a cached file may answer within the call: the callback must
    // find the address here to clear it, or later fills would wait for a download that has already
    // ended.
    pendingAudioURL_ = voicemail_->audioRemoteURL;
    auto weak = weakSelf();
    const Voicemail copy = *voicemail_;
    links_.fetchCachedRemoteFile(copy.audioRemoteURL, [weak, copy](std::optional<Bytes> data) {
        auto self = weak.lock();
        if (!self) return;
        // Clears the pending address just when it is this fetch's own. If the row moved from vm1
        // to vm2 while vm1 was loading, the member names vm2 by now and must stay; the sound of
        // vm1 is then dropped by the identifier check below.
        if (self->pendingAudioURL_ == copy.audioRemoteURL) self->pendingAudioURL_.reset();
        if (data) {
            if (self->shows(copy)) {
                self->playbackViewController_->soundName = fileNameOf(copy.audioRemoteURL);
                self->playbackViewController_->setAudio(*data, static_cast<double>(copy.duration));
            }
            return;
        }
        // A failed download is reported even when the row shows another voicemail by now.
        if (self->links_.showAlert)
            self->links_.showAlert(localized("Network Error"), localized("Cannot download voicemail audio. Please try again in a few minutes."));
        // The next attempt downloads again.
        if (self->links_.removeCachedFiles) self->links_.removeCachedFiles(copy);
    });
}

void VoicemailExpandedTableCell::updateTranscriptionText() {
    if (!voicemail_) {
        updateTranscriptionLayout();
        return;
    }
    const VMTranscription& transcription = voicemail_->transcription;
    // An earlier fill may have left the subscription link on this text view, which must not carry
    // over to the new wording.
    transcriptionInfoTextView_->removeLinks();
    // A full transcription returns from inside the switch; the other states go on to
    // updateTranscriptionLayout, which empties and folds the transcript and the question. Running
    // that after a full one would wipe the text just set.
    switch (transcription.state) {
    case VMTranscription::State::full: {
        // An en dash and a no-break space before the words.
        transcriptionInfoTextView_->setText(localized(transcription.lowConfidence ? "Transcription \u2013\u00a0Low Confidence" : "Transcription"));
        setTranscriptText(localized("Downloading text"));
        if (!links_.fetchCachedRemoteFile) return;
        // As for the audio: a fill while the transcript downloads waits for that download (the
        // cache refuses a second one at once, which would read as a failed download).
        if (transcription.textRemoteURL && pendingTranscriptURL_ == transcription.textRemoteURL) return;
        // Set ahead of the fetch for the same reason as the audio address: the answer may come
        // within the call and has to find it here.
        pendingTranscriptURL_ = transcription.textRemoteURL;
        auto weak = weakSelf();
        const Voicemail copy = *voicemail_;
        links_.fetchCachedRemoteFile(transcription.textRemoteURL, [weak, copy](std::optional<Bytes> data) {
            auto self = weak.lock();
            if (!self) return;
            if (self->pendingTranscriptURL_ == copy.transcription.textRemoteURL) self->pendingTranscriptURL_.reset();
            std::optional<std::string> text;
            if (data) {
                std::string decoded(data->begin(), data->end());
                // Bytes that are not valid UTF-8 leave the text unset and so count as a failed
                // download, with the same message and the same removal from the cache.
                if (isValidUtf8(decoded)) text = std::move(decoded);
            }
            if (!text) {
                // The message depends on what the row shows now, but the cached transcript is
                // removed either way, as the failure belongs to the file and not to the row.
                if (self->shows(copy)) self->setTranscriptText(localized("Cannot download transcript. Please try again in a few minutes."));
                if (self->links_.removeCachedTranscript) self->links_.removeCachedTranscript(copy.transcription);
                return;
            }
            if (!self->shows(copy)) return;
            self->setTranscriptText(sentenceFormatted(*text));
            if (auto delegate = self->dataSourceDelegate())
                if (auto table = delegate->tableView.lock()) {
                    // The empty update pair makes the table measure its rows again without
                    // reloading them; the transcript may need more lines than the waiting text it
                    // replaces.
                    table->beginUpdates();
                    table->endUpdates();
                }
        });
        return;
    }
    case VMTranscription::State::empty:
        transcriptionInfoTextView_->setText(localized("(Nothing to Transcribe)"));
        break;
    case VMTranscription::State::failed:
        transcriptionInfoTextView_->setText(localized("\u26a0\ufe0f Transcription Failed"));
        break;
    case VMTranscription::State::none:
        if (links_.isVormelianPlusActive && links_.isVormelianPlusActive()) {
            transcriptionInfoTextView_->setText("");
        } else {
            transcriptionInfoTextView_->setAttributedText(
                NSAttributedString::make(localized("Subscribe to Vormelian Plus to get transcriptions on new voicemails."), QVRNFontStyle(35)));
            // The link keeps a copy of the function instead of a pointer to the cell, so the text
            // view inside the cell does not come to own the cell.
            auto show = links_.showVormelianPlus;
            transcriptionInfoTextView_->addLinkStyle(localized("Vormelian Plus"), QVRNFontStyle(37), [show] {
                if (show) show();
            });
        }
        break;
    }
    updateTranscriptionLayout();
}

// Folds both lower texts away. Emptying them alone would still leave the height of a blank text
// view, with its insets of 2 above and 2 below; the zero-height constraints take that away as
// well.
void VoicemailExpandedTableCell::updateTranscriptionLayout() {
    transcriptTextView_->setText("");
    usefulOrNotTextView_->removeLinks();
    usefulOrNotTextView_->setText("");
    transcriptZeroHeightConstraint_->setActive(true);
    usefulZeroHeightConstraint_->setActive(true);
}

// Serves the waiting text, the transcript and the failure message alike. Lifting the zero height
// lets the view grow to its text. The question appears while no answer is stored; once there is
// one, a fill folds away a question that is still open.
void VoicemailExpandedTableCell::setTranscriptText(const std::string& text) {
    if (!voicemail_) return;
    transcriptTextView_->setText(text);
    transcriptZeroHeightConstraint_->setActive(false);
    if (voicemail_->transcription.usefulSetting == VMTranscription::UsefulSetting::unknown)
        showUsefulnessPrompt();
    else if (isUsefulnessPromptVisible())
        animateHidingPrompt();
}

void VoicemailExpandedTableCell::animateHidingPrompt() {
    auto weak = weakSelf();
    ui::View::animate(0.2, [weak] {
        if (auto self = weak.lock()) self->hideUsefulnessPrompt();
    });
}

void VoicemailExpandedTableCell::showUsefulnessPrompt() {
    if (!voicemail_) {
        if (isUsefulnessPromptVisible()) animateHidingPrompt();
        return;
    }
    // The answer goes to the handler of this moment, even if the row is gone by then.
    std::weak_ptr<VoicemailStanzaHandler> handler = links_.voicemailHandler ? links_.voicemailHandler() : nullptr;
    // A fill with the question still unanswered comes through here again, so the links of the
    // previous pass are removed first; they would answer for an older copy.
    usefulOrNotTextView_->removeLinks();
    usefulOrNotTextView_->setAttributedText(NSAttributedString::make(localized("Was this transcription useful or not useful?"), QVRNFontStyle(48)));
    auto weak = weakSelf();
    const Voicemail copy = *voicemail_;
    // The identifier comes from the copy taken when the question was shown, so the answer sent
    // names the voicemail that was asked about, whatever the row shows later. Sending comes before
    // the row is locked, since it does not need the row.
    auto answer = [weak, handler, copy](bool useful) {
        if (auto h = handler.lock()) h->sendSetUseful(copy.messageID, useful);
        auto self = weak.lock();
        if (!self) return;
        if (self->isUsefulnessPromptVisible()) self->animateHidingPrompt();
        self->storeUsefulSetting(useful ? VMTranscription::UsefulSetting::useful : VMTranscription::UsefulSetting::notUseful);
    };
    // "useful" is found first inside "useful or not useful"; "not useful" after it.
    usefulOrNotTextView_->addLinkStyle(localized("useful"), QVRNFontStyle(47), [answer] { answer(true); });
    usefulOrNotTextView_->addLinkStyle(localized("not useful"), QVRNFontStyle(47), [answer] { answer(false); });
    // Lifted last, when the wording and its links are in place, so the view opens at the height of
    // its text.
    usefulZeroHeightConstraint_->setActive(false);
}

// Activating the constraint alone would move nothing until the next layout pass. Laying out here,
// inside the block that animateHidingPrompt runs, is what makes the fold take 0.2 seconds instead
// of jumping. The wording stays in the folded view.
void VoicemailExpandedTableCell::hideUsefulnessPrompt() {
    usefulZeroHeightConstraint_->setActive(true);
    contentView()->layoutIfNeeded();
}

void VoicemailExpandedTableCell::storeUsefulSetting(VMTranscription::UsefulSetting setting) {
    auto delegate = dataSourceDelegate();
    // Without a delegate the setting is not stored, so it stays unknown and the next fill asks
    // again.
    if (!voicemail_ || !delegate) return;
    Voicemail copy = *voicemail_;
    copy.transcription.usefulSetting = setting;
    setVoicemail(copy);
    // Uses the local copy, because the refill just before may have changed or emptied voicemail_.
    // The list gets the same value as the row, so the two agree.
    replaceIn(delegate->voicemails, copy);
}

void VoicemailExpandedTableCell::markPlayed() {
    // The isNew flag is the guard: the first play clears it, so playing again returns here and
    // neither sends a second read mark nor lowers the unread count twice.
    if (!voicemail_ || !voicemail_->isNew) return;
    Voicemail copy = *voicemail_;
    copy.isNew = false;
    setVoicemail(copy);
    // The refill above hides the picture itself when it finds an endpoint. Without one it ends in
    // clearRow, which leaves the picture untouched, and this line hides it.
    newMessageImage_->setHidden(true);
    if (auto handler = links_.voicemailHandler ? links_.voicemailHandler() : nullptr) {
        handler->sendMarkRead(copy.messageID);
        handler->decrementLastFetchedCount(copy.fromPhoneString);
    }
    if (auto delegate = dataSourceDelegate()) replaceIn(delegate->voicemails, copy);
}

}  // namespace qv
