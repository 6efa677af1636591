/*
 * Builds and fills the table cells of the call history. make() registers the pictures, creates the
 * cell and lays out its views; setCallHistoryEvent() then looks up the row's endpoint and derives
 * name, icons, date, label, service badge and voicemail count from it. Between rows, two
 * notification observers refresh the badge and the count alone, using the endpoint kept from the
 * last row. ThreeColumnCell is a simpler cell that shows one call record as three texts.
 */
#include "history/screens/CallsViewTableCell.h"

#include "foundation/StringTable.h"
#include "contacts/ZRContactFields.h"
#include <mutex>

#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Constraint.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The display text of an English wording, from the app's string table.
std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }
}  // namespace

namespace {

// The voicemail indicator's width, and the gap between it and the date.
constexpr double kVoicemailWidth = 30;
constexpr double kVoicemailGap = 8;

// The name of a row: the contact's when it has a valid one, else the service's name of the
// caller, else the endpoint's display name.
ZRContactFields nameFields(const std::shared_ptr<ZRContactProtocol>& contact, const MergedHistoryEventCall& row,
                           const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    // A valid name is not enough: if the contact returns no fields, the search goes on with the
    // next source.
    if (contact && contact->containsValidName())
        if (auto fields = contact->fields()) return *fields;
    // An empty name from the service counts as none, otherwise the row would have a blank name.
    if (row.remoteName() && !row.remoteName()->empty()) return ZRContactFields::initWithString(*row.remoteName());
    // The phone number is the last resort, for a row without an endpoint, so there is something to
    // show.
    return ZRContactFields::initWithFirstName(endpoint ? endpoint->contactDisplayName() : row.phone());
}

// The first name in style 14 and the last in style 20, in the device's name order.
ui::AttributedString attributedName(const ZRContactFields& fields) {
    const auto& first = fields[ZRContactFieldIndex::ZRContactFieldFirstName];
    const auto& last = fields[ZRContactFieldIndex::ZRContactFieldLastName];
    ui::TextAttributes firstStyle{UIFont::fontFor(QVRNFontStyle(14)), nullptr, std::nullopt};
    ui::TextAttributes lastStyle{UIFont::fontFor(QVRNFontStyle(20)), nullptr, std::nullopt};
    // With neither part set, the full name is shown in the first name's style.
    if (first.empty() && last.empty()) return ui::AttributedString(fields.fullName(), firstStyle);
    const bool familyFirst = ZRContactFields::deviceNameOrder() == NameOrder::familyNameFirst;
    ui::AttributedString name;
    // Leaves out an empty part and puts a space only between two present ones: "Ann" and "Lee"
    // give "Ann Lee", while "Lee" alone gets no leading space.
    auto add = [&](const std::string& part, const ui::TextAttributes& style) {
        if (part.empty()) return;
        if (name.length() > 0) name.append(ui::AttributedString(" ", firstStyle));
        name.append(ui::AttributedString(part, style));
    };
    if (familyFirst) {
        add(last, lastStyle);
        add(first, firstStyle);
    } else {
        add(first, firstStyle);
        add(last, lastStyle);
    }
    return name;
}

// Makes a label that is placed by constraints alone. Without switching off the autoresizing mask,
// the constraints derived from it would conflict with those set in awakeFromNib().
std::shared_ptr<ui::Label> label(ui::View& parent) {
    auto made = std::make_shared<ui::Label>();
    made->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent.addSubview(made);
    return made;
}

// Does the same for a view that is already made, and returns it with its own type so that the
// caller can store it directly.
template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> view, ui::View& parent) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent.addSubview(view);
    return view;
}

}  // namespace

// Registers the size and drawing mode of the pictures used here, once per process even when
// several cells are made. If the work throws, call_once leaves the flag unset and the next call
// tries again; names added before that are skipped by the check in the loop.
void installCallsAssets() {
    static std::once_flag once;
    std::call_once(once, [] {
        ensureFoundationResources();
        struct Entry {
            const char* name;
            double width;
            double height;
            bool isTemplate;
        };
        static const Entry kEntries[] = {
            {"voicemail", 30, 30, true},           {"contacts_grey", 40, 40, false},      {"ic_person_plus_30x30", 30, 30, true},
            {"ic_add_user_30x30", 30, 30, true},   {"ic_voicemail_40x32", 40, 32, true},  {"calls_empty", 120, 120, false},
            {"vormelian_badge", 16, 16, false},
        };
        auto& catalog = ui::Bundle::main().assets();
        for (const auto& e : kEntries) {
            // A picture already in the catalog under this name is kept.
            if (catalog.pictureNamed(e.name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {e.width, e.height};
            // A template picture is drawn in its view's tint colour. The others, such as the
            // service badge and the grey contact, keep their own colours.
            entry.renderingMode = e.isTemplate ? ui::RenderingMode::AlwaysTemplate : ui::RenderingMode::Automatic;
            catalog.addPicture(e.name, entry);
        }
    });
}

// The order counts: the pictures must be registered before awakeFromNib() looks them up by name,
// and awakeFromNib() needs a cell already owned by a shared_ptr, because it calls
// shared_from_this(). That call would fail inside the constructor.
std::shared_ptr<CallsViewTableCell> CallsViewTableCell::make(platform::Runtime& runtime, Links links) {
    installCallsAssets();
    auto cell = std::make_shared<CallsViewTableCell>(ConstructionKey{}, runtime, std::move(links));
    cell->awakeFromNib();
    return cell;
}

CallsViewTableCell::CallsViewTableCell(ConstructionKey, platform::Runtime& runtime, Links links)
    : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier), runtime_(runtime), links_(std::move(links)) {}

void CallsViewTableCell::awakeFromNib() {
    auto& content = *contentView();
    content.setTintColor(UIColor::qvrnBlue());
    leftImage_ = placed(std::make_shared<ui::ImageView>(), content);
    leftImage_->setAccessibilityIdentifier("call.picture");
    labelTop_ = label(content);
    labelTop_->setAccessibilityIdentifier("call.name");
    labelBottom_ = label(content);
    labelBottom_->setAccessibilityIdentifier("call.label");
    labelRight_ = label(content);
    labelRight_->setAccessibilityIdentifier("call.date");
    bottomImage_ = placed(std::make_shared<ui::ImageView>(), content);
    bottomImage_->setAccessibilityIdentifier("call.direction");
    vormelianUserBadge_ = placed(BorderedImageView::make(ui::Picture::named("vormelian_badge"), 1, nullptr), content);
    vormelianUserBadge_->setAccessibilityIdentifier("call.service-user");
    voicemailImage_ = placed(BorderedImageView::make(ui::Picture::named("ic_voicemail_40x32"), 1, nullptr), content);
    voicemailImage_->setAccessibilityIdentifier("call.voicemail");
    // The ring takes the background's colour; the voicemail mark inside it would take that too
    // and vanish, so it is drawn in the app's blue, as the voicemail button is.
    voicemailImage_->internalImageView()->setTintColor(UIColor::qvrnBlue());
    // The count is a child of the indicator, so hiding the indicator hides it too, although it is
    // placed below the indicator's own frame.
    labelVoicemail_ = placed(std::make_shared<ui::Label>(), *voicemailImage_);
    labelVoicemail_->setAccessibilityIdentifier("call.voicemail-count");
    UILabel::styleWith(*labelVoicemail_, QVRNFontStyle(35));
    labelVoicemail_->setTextAlignment(ui::TextAlignment::Center);

    // The date ends 8 points before the row's info button, where the content ends.
    const auto dateTrailing = content.trailingAnchor().constraintEqualTo(labelRight_->trailingAnchor(), 8);
    // These two constraints are kept in fields because updateVoicemailIndicator() changes their
    // constants when the count changes.
    voicemailGap_ = voicemailImage_->trailingAnchor().constraintEqualTo(labelRight_->leadingAnchor(), -kVoicemailGap);
    voicemailWidth_ = voicemailImage_->widthAnchor().constraintEqualToConstant(kVoicemailWidth);
    ui::LayoutConstraint::activate({
        leftImage_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        leftImage_->topAnchor().constraintEqualTo(content.topAnchor(), 12),
        leftImage_->widthAnchor().constraintEqualToConstant(40),
        leftImage_->heightAnchor().constraintEqualToConstant(40),
        vormelianUserBadge_->trailingAnchor().constraintEqualTo(leftImage_->trailingAnchor(), 2),
        vormelianUserBadge_->bottomAnchor().constraintEqualTo(leftImage_->bottomAnchor(), 2),
        vormelianUserBadge_->widthAnchor().constraintEqualToConstant(16),
        vormelianUserBadge_->heightAnchor().constraintEqualToConstant(16),
        labelTop_->leadingAnchor().constraintEqualTo(leftImage_->trailingAnchor(), 12),
        labelTop_->topAnchor().constraintEqualTo(content.topAnchor(), 10),
        labelTop_->trailingAnchor().constraintEqualTo(voicemailImage_->leadingAnchor(), -8),
        bottomImage_->leadingAnchor().constraintEqualTo(labelTop_->leadingAnchor()),
        bottomImage_->centerYAnchor().constraintEqualTo(labelBottom_->centerYAnchor()),
        bottomImage_->widthAnchor().constraintEqualToConstant(14),
        bottomImage_->heightAnchor().constraintEqualToConstant(14),
        labelBottom_->leadingAnchor().constraintEqualTo(bottomImage_->trailingAnchor(), 6),
        labelBottom_->topAnchor().constraintEqualTo(labelTop_->bottomAnchor(), 2),
        labelBottom_->trailingAnchor().constraintEqualTo(voicemailImage_->leadingAnchor(), -8),
        labelRight_->widthAnchor().constraintEqualToConstant(96),
        voicemailGap_,
        voicemailImage_->topAnchor().constraintEqualTo(content.topAnchor(), 20),
        voicemailWidth_,
        voicemailImage_->heightAnchor().constraintEqualToConstant(24),
        labelVoicemail_->centerXAnchor().constraintEqualTo(voicemailImage_->centerXAnchor()),
        // The count hangs under the mark, so the two never cover each other.
        labelVoicemail_->topAnchor().constraintEqualTo(voicemailImage_->bottomAnchor()),
        labelRight_->topAnchor().constraintEqualTo(content.topAnchor(), 23),
        dateTrailing,
    });
    vormelianUserBadge_->setHidden(true);
    // Has to come after the gap and width constraints are made, since it sets their constants.
    updateVoicemailIndicator();

    // The observers hold the cell weakly. A strong reference in a handler that the cell itself
    // keeps would form a cycle, and the cell would never be freed.
    std::weak_ptr<CallsViewTableCell> weak = std::static_pointer_cast<CallsViewTableCell>(shared_from_this());
    statusObserver_ = runtime_.notificationCenter.addObserver(
        kDIDStatusNotification, nullptr, [weak](const platform::Notification& note) {
            auto cell = weak.lock();
            auto phone = note.objectAs<std::string>();
            // Ignores a post that carries no number or another row's number, and any post before
            // the cell has a row.
            if (!cell || !cell->callHistoryEvent_ || !phone || phone->empty() || *phone != cell->callHistoryEvent_->phone()) return;
            cell->updateServiceBadge();
        });
    lightListObserver_ = runtime_.notificationCenter.addObserver(
        VoicemailStanzaHandler::kLightListNotification, nullptr, [weak](const platform::Notification&) {
            auto cell = weak.lock();
            // The new list may concern any number, so there is no filter by phone here: a cell
            // with a row looks its count up again.
            if (cell && cell->callHistoryEvent_) cell->updateVoicemails();
        });
}

// A null row only clears the stored event: the drawn content stays and the observers stop acting
// until a new row is set. For a real row, endpoint_ must be replaced before the badge and the
// voicemails are updated, because both read it.
void CallsViewTableCell::setCallHistoryEvent(std::shared_ptr<const MergedHistoryEventCall> row) {
    callHistoryEvent_ = std::move(row);
    if (!callHistoryEvent_) return;
    const auto& event = *callHistoryEvent_;
    endpoint_ = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(event.phone()) : nullptr;
    auto contact = endpoint_ ? endpoint_->contact() : nullptr;
    updateServiceBadge();
    updateVoicemails();

    auto name = attributedName(nameFields(contact, event, endpoint_));
    // Added before the colour is applied further down, so that "Ann Lee (3)" is coloured as a
    // whole.
    if (event.count() > 1)
        name.append(ui::AttributedString(" (" + std::to_string(event.count()) + ")",
                                         ui::TextAttributes{UIFont::fontFor(QVRNFontStyle(14)), nullptr, std::nullopt}));

    ui::PictureRef picture = contact ? contact->smallRoundedPhoto() : nullptr;
    leftImage_->setImage(picture ? picture : ui::Picture::named("contacts_grey"));
    leftImage_->setTintColor(nullptr);

    bottomImage_->setImage(event.isOutgoing() ? UIImage::icOutgoingCall() : UIImage::icIncomingCall());
    bottomImage_->setTintColor(event.isOutgoing() ? UIColor::qvrnBlue() : UIColor::qvrnGreen());
    const auto& nameColor = event.isMissed() ? UIColor::qvrnRed() : UIColor::qvrnBlack();
    // Sets only the colour over the full length; the empty font entry leaves the separate styles
    // of first and last name as they are.
    name.addAttributes(ui::TextAttributes{std::nullopt, nameColor, std::nullopt}, ui::TextRange{0, name.length()});
    // Comes after the tint by direction and replaces it, so a missed call is red whichever way it
    // went.
    if (event.isMissed()) bottomImage_->setTintColor(UIColor::qvrnRed());

    UILabel::styleWith(*labelRight_, QVRNFontStyle(35));
    labelRight_->setTextAlignment(ui::TextAlignment::Right);
    labelRight_->setText(links_.formatDate ? links_.formatDate(event.timestamp()) : std::string());
    UILabel::styleWith(*labelBottom_, QVRNFontStyle(17));
    const std::string numberLabel = endpoint_ ? endpoint_->label() : std::string();
    // An endpoint without a label and a row without an endpoint both read as the localized
    // "unknown".
    labelBottom_->setText(numberLabel.empty() ? localized("unknown") : numberLabel);
    labelTop_->setTextColor(nameColor);
    labelTop_->setAttributedText(std::move(name));
    setNeedsLayout();
}

void CallsViewTableCell::updateServiceBadge() { vormelianUserBadge_->setHidden(!(endpoint_ && endpoint_->isVormelian())); }

// Starts from 0, so a cell that is used again does not keep the last row's count when the
// endpoint, the link or the number's entry is missing. The counts are looked up by the normalized
// number and copied first, so the iterator stays valid while it is read.
void CallsViewTableCell::updateVoicemails() {
    voicemailsCount_ = 0;
    if (endpoint_ && links_.lastFetchedVoicemails) {
        const auto counts = links_.lastFetchedVoicemails();
        if (auto found = counts.find(endpoint_->normalizedString()); found != counts.end()) voicemailsCount_ = found->second;
    }
    updateVoicemailIndicator();
}

// Hiding a view does not free its space under constraints, so the width and the gap go to 0 as
// well and the name can run up to the date. Counts below 1 hide the indicator, 9 is written out,
// and 10 or more gives "9+".
void CallsViewTableCell::updateVoicemailIndicator() {
    const bool none = voicemailsCount_ < 1;
    voicemailImage_->setHidden(none);
    labelVoicemail_->setHidden(none);
    voicemailWidth_->setConstant(none ? 0 : kVoicemailWidth);
    voicemailGap_->setConstant(none ? 0 : -kVoicemailGap);
    labelVoicemail_->setText(none ? std::string() : voicemailsCount_ < 10 ? std::to_string(voicemailsCount_) : std::string("9+"));
}

std::shared_ptr<ThreeColumnCell> ThreeColumnCell::make() { return std::make_shared<ThreeColumnCell>(); }

// The labels are already used in the first line, so they have to exist before the constructor's
// body runs. They get a position but no width, so their width follows from their text.
ThreeColumnCell::ThreeColumnCell() : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier) {
    UILabel::styleWith(*leftLabel_, QVRNFontStyle(31));
    UILabel::styleWith(*rightLabel_, QVRNFontStyle(31));
    UILabel::styleWith(*centerLabel_, QVRNFontStyle(36));
    auto& content = *contentView();
    for (const auto& part : {leftLabel_, centerLabel_, rightLabel_}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        content.addSubview(part);
    }
    centerLabel_->setTextAlignment(ui::TextAlignment::Center);
    rightLabel_->setTextAlignment(ui::TextAlignment::Right);
    ui::LayoutConstraint::activate({
        leftLabel_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16),
        leftLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 12),
        centerLabel_->centerXAnchor().constraintEqualTo(content.centerXAnchor()),
        centerLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 12),
        rightLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16),
        rightLabel_->topAnchor().constraintEqualTo(content.topAnchor(), 12),
    });
}

void ThreeColumnCell::layoutSubviews() {
    // Gives the content view the cell's full bounds before the base class lays out, as the centre
    // and right columns are placed from the content view's width.
    contentView()->setFrame(bounds());
    ui::TableViewCell::layoutSubviews();
}

// An empty record blanks the three texts, so a cell used again does not show the call it held
// before.
void ThreeColumnCell::setCallRecord(std::optional<MergedHistoryCallRecord> record) {
    callRecord_ = std::move(record);
    leftLabel_->setText(callRecord_ ? callRecord_->timestamp : std::string());
    centerLabel_->setText(callRecord_ ? callRecord_->direction : std::string());
    rightLabel_->setText(callRecord_ ? callRecord_->duration : std::string());
}

}  // namespace qv
