/*
 * Builds the collapsed voicemail row and fills it from one voicemail, with the helpers that turn
 * lengths and transcripts into display text. The factory registers the pictures, constructs the
 * row and then builds its subviews, in that order, because the image views look their pictures up
 * by name. After that, setting a voicemail stores a copy and rewrites the row from it, asking the
 * functions in links_ for the caller and the date text. A filled row sets every label, picture,
 * tint and accessory again, so nothing of an earlier voicemail shows through when the row is
 * reused.
 */
#include "history/screens/VoicemailTableCell.h"

#include <cctype>
#include <mutex>

#include "foundation/StringTable.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The display text of an English wording, from the app's string table.
std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }
}  // namespace

namespace {

// Prepares a subview and hands it back with its concrete type, so awakeFromNib can create, add and
// store it in one expression.
template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> view, ui::View& parent, const char* identifier) {
    // Constraints derived from the frame would conflict with the ones awakeFromNib activates.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent.addSubview(view);
    return view;
}

}  // namespace

// Each call to make comes through here; the once flag lets the first call do the work, and
// concurrent callers wait until it is done.
void installVoicemailAssets() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct Entry {
            const char* name;
            double size;
        };
        // The number is the edge of a square picture.
        static const Entry kEntries[] = {{"ic_hd", 20},           {"ic_new_voicemail", 10},   {"ic_voicemailmodal", 60},
                                         {"ic_exclamation_40x40", 40}, {"ic_nowifi", 40},    {"ic_trash_30x30", 30},
                                         {"ic_markall_as_heard", 30}, {"ic_person_plus_30x30", 30}, {"ic_add_user_30x30", 30}};
        auto& catalog = ui::Bundle::main().assets();
        for (const auto& e : kEntries) {
            // A picture already in the catalogue under this name is kept.
            if (catalog.pictureNamed(e.name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {e.size, e.size};
            // Template pictures are drawn in the tint colour, which is how the tint chosen in
            // configure reaches them.
            entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
            catalog.addPicture(e.name, entry);
        }
    });
}

// 75 gives "01:15", 3725 drops its hour and gives "02:05", and -1 wraps round to "59:59".
std::string voicemailDurationText(int64_t seconds) {
    // The formatter shows a moment: a negative length is a moment before 1970.
    const int64_t withinHour = ((seconds % 3600) + 3600) % 3600;
    // The remainder lies in 0 to 3599, so the text is five characters and its terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(withinHour / 60), static_cast<int>(withinHour % 60));
    return text;
}

// For example, "  call me back \n" becomes "Call me back.", while "Done." comes back unchanged.
std::string sentenceFormatted(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // Empty or all-blank text ends here, so below there is at least one character and both the
    // first and the last can be read.
    if (first == std::string::npos) return {};
    std::string sentence = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // toupper is undefined for negative values, hence the cast to unsigned char. Only the first
    // byte is passed, so a letter of several UTF-8 bytes is not raised.
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    if (sentence.back() != '.') sentence += '.';
    return sentence;
}

// Subviews are built after construction, outside the constructor; until awakeFromNib has run the
// label pointers are null and the row must not be filled.
std::shared_ptr<VoicemailTableCell> VoicemailTableCell::make(VoicemailScreenLinks links) {
    installVoicemailAssets();
    auto cell = std::make_shared<VoicemailTableCell>(ConstructionKey{}, std::move(links));
    cell->awakeFromNib();
    return cell;
}

// make_shared needs a public constructor; the key argument marks make as the way to get a usable
// row.
VoicemailTableCell::VoicemailTableCell(ConstructionKey, VoicemailScreenLinks links)
    : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier), links_(std::move(links)) {}

void VoicemailTableCell::awakeFromNib() {
    auto& content = *contentView();
    newMessageImage_ = placed(std::make_shared<ui::ImageView>(ui::Picture::named("ic_new_voicemail")), content, "voicemail.new");
    mainLabel_ = placed(std::make_shared<ui::Label>(), content, "voicemail.name");
    timestampLabel_ = placed(std::make_shared<ui::Label>(), content, "voicemail.time");
    timestampLabel_->setTextAlignment(ui::TextAlignment::Right);
    transcriptLabel_ = placed(std::make_shared<ui::Label>(), content, "voicemail.transcript");
    hdIcon_ = placed(std::make_shared<ui::ImageView>(ui::Picture::named("ic_hd")), content, "voicemail.hd");
    durationLabel_ = placed(std::make_shared<ui::Label>(), content, "voicemail.duration");
    durationLabel_->setTextAlignment(ui::TextAlignment::Right);
    UILabel::styleWith(*mainLabel_, QVRNFontStyle(20));
    UILabel::styleWith(*timestampLabel_, QVRNFontStyle(36));
    UILabel::styleWith(*transcriptLabel_, QVRNFontStyle(35));
    UILabel::styleWith(*durationLabel_, QVRNFontStyle(48));
    // The time and the length end 8 points before the row's info button.
    ui::LayoutConstraint::activate({
        newMessageImage_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 6),
        newMessageImage_->centerYAnchor().constraintEqualTo(mainLabel_->centerYAnchor()),
        newMessageImage_->widthAnchor().constraintEqualToConstant(10),
        newMessageImage_->heightAnchor().constraintEqualToConstant(10),
        mainLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 10),
        mainLabel_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 22),
        mainLabel_->trailingAnchor().constraintEqualTo(timestampLabel_->leadingAnchor(), -8),
        timestampLabel_->centerYAnchor().constraintEqualTo(mainLabel_->centerYAnchor()),
        timestampLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -8),
        timestampLabel_->widthAnchor().constraintEqualToConstant(110),
        transcriptLabel_->topAnchor().constraintEqualTo(mainLabel_->bottomAnchor(), 6),
        transcriptLabel_->leadingAnchor().constraintEqualTo(mainLabel_->leadingAnchor()),
        transcriptLabel_->trailingAnchor().constraintEqualTo(hdIcon_->leadingAnchor(), -8),
        hdIcon_->centerYAnchor().constraintEqualTo(durationLabel_->centerYAnchor()),
        hdIcon_->trailingAnchor().constraintEqualTo(durationLabel_->leadingAnchor(), -6),
        hdIcon_->widthAnchor().constraintEqualToConstant(20),
        hdIcon_->heightAnchor().constraintEqualToConstant(20),
        durationLabel_->centerYAnchor().constraintEqualTo(transcriptLabel_->centerYAnchor()),
        durationLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -8),
        durationLabel_->widthAnchor().constraintEqualToConstant(50),
    });
}

// The row works on its own copy, so a later change to the list's voicemail shows only after it is
// set here again.
void VoicemailTableCell::setVoicemail(std::optional<Voicemail> voicemail) {
    voicemail_ = std::move(voicemail);
    configure();
}

void VoicemailTableCell::configure() {
    // Without a voicemail the texts are cleared and none of the links is called.
    if (!voicemail_) {
        for (const auto& label : {mainLabel_, timestampLabel_, transcriptLabel_, durationLabel_}) label->setText(std::nullopt);
        transcriptLabel_->setHidden(true);
        hdIcon_->setHidden(true);
        return;
    }
    const Voicemail& vm = *voicemail_;
    // With no link or no endpoint the name stays blank and the tint below falls back to grey.
    const auto endpoint = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(vm.fromPhoneString) : nullptr;
    mainLabel_->setText(endpoint ? std::optional<std::string>(endpoint->contactDisplayName()) : std::nullopt);
    hdIcon_->setHidden(!vm.hdAudio);
    timestampLabel_->setText(links_.formatDate ? links_.formatDate(vm.timestamp) : std::string());
    // This row tells only the state of the transcription, not its words.
    switch (vm.transcription.state) {
    case VMTranscription::State::full:
        transcriptLabel_->setHidden(false);
        // An en dash and a no-break space before the words.
        transcriptLabel_->setText(localized(vm.transcription.lowConfidence ? "Transcript \u2013\u00a0Low Confidence" : "Transcript"));
        break;
    case VMTranscription::State::empty:
        transcriptLabel_->setHidden(false);
        transcriptLabel_->setText(localized("(Nothing to Transcribe)"));
        break;
    // A failed transcription looks the same as none: the line is cleared and hidden.
    case VMTranscription::State::none:
    case VMTranscription::State::failed:
        transcriptLabel_->setHidden(true);
        transcriptLabel_->setText(std::nullopt);
        break;
    }
    durationLabel_->setText(voicemailDurationText(vm.duration));
    newMessageImage_->setHidden(!vm.isNew);
    // The endpoint is tested first, so a missing one is never dereferenced.
    setTintColor(endpoint && endpoint->blockable() ? UIColor::qvrnBlue() : ui::Color::lightGray());
    setAccessoryType(ui::AccessoryType::DetailButton);
}

}  // namespace qv
