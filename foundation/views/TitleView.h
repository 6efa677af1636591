#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/cells/BorderedImageView.h"
#include "foundation/views/BadgeCounterView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"

namespace qv {

class Navigation;
class TitleContact;

// What a conversation's title reads of its endpoint; the contacts subsystem's endpoints answer
// it.
class TitleEndpoint {
public:
    virtual ~TitleEndpoint() = default;
    // The endpoint's contact, or none.
    virtual std::shared_ptr<TitleContact> contact() const = 0;
    // The endpoint's text in display form (a formatted number).
    virtual std::string displayString() const = 0;
    // The endpoint belongs to a user of the service.
    virtual bool isVormelian() const = 0;
};

// What the title reads of the endpoint's contact: a person (`NMContact`) or a group chat.
class TitleContact : public std::enable_shared_from_this<TitleContact> {
public:
    enum class Kind { person, group, other };
    // 2 marks one of the user's saved contacts.
    static constexpr std::int64_t kSavedContactType = 2;

    virtual ~TitleContact() = default;
    virtual Kind kind() const = 0;
    virtual std::string name() const = 0;
    virtual std::int64_t type() const = 0;
    virtual ui::PictureRef smallRoundedPhoto() const = 0;
};

// The title of a conversation in its navigation bar: a 32-point picture with the service's small
// badge on its corner, the name and a second line. Tapping it opens the person's details;
// a group's title does nothing when tapped. Main queue only.
class TitleView : public ui::View {
public:
    // A tap on a person's title opens the details through `navigation`.
    static std::shared_ptr<TitleView> make(std::optional<std::string> title, std::optional<std::string> subtitle,
                                           ui::PictureRef image, std::weak_ptr<Navigation> navigation = {});
    // A title for the endpoint, or none when the endpoint has no contact.
    static std::shared_ptr<TitleView> viewForEndpoint(const TitleEndpoint& endpoint, std::weak_ptr<Navigation> navigation);

    // The group form for a group's endpoint, the regular one otherwise; nothing without a contact.
    void updateForEndpoint(const TitleEndpoint& endpoint);
    void updateForGroupEndpoint(const TitleEndpoint& endpoint);
    void updateForRegularEndpoint(const TitleEndpoint& endpoint);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    void setSubtitle(std::optional<std::string> subtitle);
    const ui::PictureRef& image() const { return image_; }
    // No picture collapses the picture to nothing.
    void setImage(ui::PictureRef image);
    const ui::PictureRef& badgeImage() const { return badgeImage_; }
    void setBadgeImage(ui::PictureRef image);
    bool hasBadge() const { return hasBadge_; }
    void setHasBadge(bool hasBadge);
    const std::function<void()>& onTapHandler() const { return onTapHandler_; }
    void setOnTapHandler(std::function<void()> handler) { onTapHandler_ = std::move(handler); }
    void onTap(ui::GestureRecognizer& recognizer);

    const std::shared_ptr<ui::Label>& labelTitle() const { return labelTitle_; }
    const std::shared_ptr<ui::Label>& labelSubTitle() const { return labelSubTitle_; }
    const std::shared_ptr<ui::ImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<BorderedImageView>& imgQvrnIndicator() const { return imgQvrnIndicator_; }
    const ui::ConstraintRef& imgHeightConstraint() const { return imgHeightConstraint_; }

    TitleView() = default;

private:
    void setUp(std::optional<std::string> title, std::optional<std::string> subtitle, ui::PictureRef image);

    std::shared_ptr<ui::Label> labelTitle_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> labelSubTitle_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> imgView_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<BorderedImageView> imgQvrnIndicator_;
    ui::ConstraintRef imgHeightConstraint_;
    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    ui::PictureRef image_;
    ui::PictureRef badgeImage_;
    bool hasBadge_ = false;
    std::function<void()> onTapHandler_;
    std::weak_ptr<Navigation> navigation_;
};

// The unread count beside the back button.
class BackBadgeView : public ui::View {
public:
    static std::shared_ptr<BackBadgeView> backBadgeView();

    std::int64_t badgeCount() const { return badgeCount_; }
    // Bumps the badge, except for the first change.
    void setBadgeCount(std::int64_t count);
    const std::shared_ptr<BadgeCounterView>& badgeView() const { return badgeView_; }

private:
    std::shared_ptr<BadgeCounterView> badgeView_;
    std::int64_t badgeCount_ = 0;
};

// A toolbar that paints no background.
class TransparentToolbar : public ui::Toolbar {
public:
    void drawRect(ui::Rect) override {}
};

}  // namespace qv
