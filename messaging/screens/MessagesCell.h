#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/BorderedImageView.h"
#include "foundation/views/BadgeCounterView.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace qv {

class MessagingContext;
class RecentDisplay;

// Puts the conversation list's pictures into the main bundle's catalogue, once per process.
void installMessagesAssets();

// One row of the conversation list: the partner's or group's picture with its badge, the name,
// the latest message's preview (its failure or sending mark, its picture thumbnail, a group's
// sender), its time and the unread counter. Setting the row redraws the cell; the cell redraws
// itself when its group's members change and when a picture of its conversation has been
// downloaded. Main queue only.
class MessagesCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MessagesCell";

    // The list's date text of a time ("10:05", "Yesterday", a weekday, a short date); the app's
    // default formatter when not given.
    using DateFormat = std::function<std::string(platform::Value::Date)>;

    static std::shared_ptr<MessagesCell> make(std::shared_ptr<MessagingContext> context, DateFormat formatDate);

    const std::shared_ptr<RecentDisplay>& recentDisplay() const { return recentDisplay_; }
    void setRecentDisplay(std::shared_ptr<RecentDisplay> row);
    void refresh();

    const std::shared_ptr<platform::ui::ImageView>& avatarView() const { return avatarView_; }
    const std::shared_ptr<BorderedImageView>& badgeView() const { return badgeView_; }
    const std::shared_ptr<platform::ui::Label>& topLabel() const { return topLabel_; }
    // The group sender's name before the preview ("You: "), hidden when there is none.
    const std::shared_ptr<platform::ui::Label>& senderLabel() const { return senderLabel_; }
    // The failure or sending mark, and the picture thumbnail, before the preview text.
    const std::shared_ptr<platform::ui::ImageView>& statusMarkView() const { return statusMarkView_; }
    const std::shared_ptr<platform::ui::ImageView>& thumbnailView() const { return thumbnailView_; }
    const std::shared_ptr<platform::ui::Label>& subtitleLabel() const { return subtitleLabel_; }
    const std::shared_ptr<platform::ui::Label>& timestampLabel() const { return timestampLabel_; }
    const std::shared_ptr<BadgeCounterView>& badgeCounter() const { return badgeCounter_; }

    void layoutSubviews() override;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    MessagesCell(ConstructionKey, std::shared_ptr<MessagingContext> context, DateFormat formatDate);

private:
    void awakeFromNib() override;
    // The still picture of the channel's latest message, 22 points, when the preview is a picture's.
    platform::ui::PictureRef attachmentThumbnail() const;
    std::string senderName(const std::string& lastfromtoname) const;

    std::shared_ptr<MessagingContext> context_;
    DateFormat formatDate_;
    std::shared_ptr<RecentDisplay> recentDisplay_;
    std::shared_ptr<platform::ui::ImageView> avatarView_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<BorderedImageView> badgeView_;
    std::shared_ptr<platform::ui::Label> topLabel_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<platform::ui::StackView> previewStack_ = std::make_shared<platform::ui::StackView>();
    std::shared_ptr<platform::ui::Label> senderLabel_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<platform::ui::ImageView> statusMarkView_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<platform::ui::ImageView> thumbnailView_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<platform::ui::Label> subtitleLabel_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<platform::ui::Label> timestampLabel_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<BadgeCounterView> badgeCounter_;
    // The preview keeps one line of its text's height, also with no text, so that the unread
    // counter beside it stays on its line.
    platform::ui::ConstraintRef previewLineHeight_;
    platform::ObserverToken membersObserver_;
    platform::ObserverToken attachmentObserver_;
};

}  // namespace qv
