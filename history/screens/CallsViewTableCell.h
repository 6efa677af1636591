#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/cells/BorderedImageView.h"
#include "history/HistoryEventHelper.h"
#include "history/VoicemailStanzaHandler.h"
#include "platform/Runtime.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class ZREndpointProtocol;

// Adds the pictures of the recents screen to the main bundle's catalogue, once.
void installCallsAssets();

// One recents row: the caller's picture and name (with the row's call count when above one),
// the number's label, the date, the direction icon (red for missed calls), the service-user badge
// and the count of the caller's unread voicemails ("9+" from 10). Setting the row fills the cell
// at once; the cell follows a caller's service status and each new light voicemail list.
// Main queue only.
class CallsViewTableCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CallsViewTableCell";
    static constexpr const char* kDIDStatusNotification = "DIDPhoneStatusUpdatedNotification";

    // What the cell reads of the app around it.
    struct Links {
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& phone)> findOrCreateEndpoint{};
        // The per-caller unread voicemail counts of the last light list.
        std::function<std::map<std::string, int64_t>()> lastFetchedVoicemails{};
        // The list date text of a time ("10:05", "Yesterday", a weekday, a short date).
        std::function<std::string(platform::Value::Date)> formatDate{};
    };

    // A cell with its views and observations set up.
    static std::shared_ptr<CallsViewTableCell> make(platform::Runtime& runtime, Links links);

    const std::shared_ptr<const MergedHistoryEventCall>& callHistoryEvent() const { return callHistoryEvent_; }
    void setCallHistoryEvent(std::shared_ptr<const MergedHistoryEventCall> row);
    int64_t voicemailsCount() const { return voicemailsCount_; }

    const std::shared_ptr<platform::ui::ImageView>& leftImage() const { return leftImage_; }
    const std::shared_ptr<platform::ui::Label>& labelTop() const { return labelTop_; }
    const std::shared_ptr<platform::ui::Label>& labelBottom() const { return labelBottom_; }
    const std::shared_ptr<platform::ui::Label>& labelRight() const { return labelRight_; }
    const std::shared_ptr<platform::ui::ImageView>& bottomImage() const { return bottomImage_; }
    const std::shared_ptr<BorderedImageView>& vormelianUserBadge() const { return vormelianUserBadge_; }
    const std::shared_ptr<BorderedImageView>& voicemailImage() const { return voicemailImage_; }
    const std::shared_ptr<platform::ui::Label>& labelVoicemail() const { return labelVoicemail_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    CallsViewTableCell(ConstructionKey, platform::Runtime& runtime, Links links);

private:
    void awakeFromNib() override;
    void updateServiceBadge();
    void updateVoicemails();
    void updateVoicemailIndicator();

    platform::Runtime& runtime_;
    Links links_;
    std::shared_ptr<const MergedHistoryEventCall> callHistoryEvent_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    int64_t voicemailsCount_ = 0;
    std::shared_ptr<platform::ui::ImageView> leftImage_;
    std::shared_ptr<platform::ui::Label> labelTop_;
    std::shared_ptr<platform::ui::Label> labelBottom_;
    std::shared_ptr<platform::ui::Label> labelRight_;
    std::shared_ptr<platform::ui::ImageView> bottomImage_;
    std::shared_ptr<BorderedImageView> vormelianUserBadge_;
    std::shared_ptr<BorderedImageView> voicemailImage_;
    std::shared_ptr<platform::ui::Label> labelVoicemail_;
    // The indicator's width and its gap to the date: nothing while it is hidden, so the name and
    // the number label reach the date then.
    std::shared_ptr<platform::ui::LayoutConstraint> voicemailWidth_;
    std::shared_ptr<platform::ui::LayoutConstraint> voicemailGap_;
    platform::ObserverToken statusObserver_;
    platform::ObserverToken lightListObserver_;
};

// One call of a recents row in the call info screen: its time, direction and duration.
class ThreeColumnCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ThreeColumnCell";

    static std::shared_ptr<ThreeColumnCell> make();

    const std::optional<MergedHistoryCallRecord>& callRecord() const { return callRecord_; }
    // Fills the three labels; none empties them.
    void setCallRecord(std::optional<MergedHistoryCallRecord> record);

    const std::shared_ptr<platform::ui::Label>& leftLabel() const { return leftLabel_; }
    const std::shared_ptr<platform::ui::Label>& centerLabel() const { return centerLabel_; }
    const std::shared_ptr<platform::ui::Label>& rightLabel() const { return rightLabel_; }

    ThreeColumnCell();
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::ui::Label> leftLabel_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<platform::ui::Label> centerLabel_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<platform::ui::Label> rightLabel_ = std::make_shared<platform::ui::Label>();
    std::optional<MergedHistoryCallRecord> callRecord_;
};

}  // namespace qv
