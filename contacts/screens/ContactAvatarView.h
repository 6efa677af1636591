#pragma once

#include <memory>
#include <vector>

#include "foundation/cells/BorderedImageView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace qv {

class ZREndpointProtocol;

// The round picture of one endpoint with its service-user badge (bottom right) and blocked
// mark (top left), built for one side length. It follows block-list changes and number checks
// of its endpoint by itself for as long as it lives. Main queue only.
class ContactAvatarView : public ui::View {
public:
    // The size a view from an interface file is built for.
    static constexpr double kInterfaceFileSize = 80;

    // A view `size` points wide and high, observing its notifications.
    static std::shared_ptr<ContactAvatarView> initWithSize(double size);
    // As loaded from an interface file: 80 points.
    static std::shared_ptr<ContactAvatarView> fromInterfaceFile() { return initWithSize(kInterfaceFileSize); }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ContactAvatarView(ConstructionKey, double size);

    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    // Every change is followed by a refresh.
    void setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint);
    // Shows the endpoint's contact picture (or the placeholder) and, with an endpoint, its marks.
    void refresh();

    double size() const { return size_; }
    const ui::PictureRef& placeholderImage() const { return placeholderImage_; }
    const std::shared_ptr<ui::ImageView>& avatarImgView() const { return avatarImgView_; }
    const std::shared_ptr<ui::ImageView>& blockedImgView() const { return blockedImgView_; }
    const std::shared_ptr<BorderedImageView>& qvrnBadgeImgView() const { return qvrnBadgeImgView_; }
    const ui::ConstraintRef& heightConstraint() const { return heightConstraint_; }

private:
    void build();
    void observe();

    double size_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    ui::PictureRef placeholderImage_;
    std::shared_ptr<ui::ImageView> avatarImgView_;
    std::shared_ptr<ui::ImageView> blockedImgView_;
    std::shared_ptr<BorderedImageView> qvrnBadgeImgView_;
    ui::ConstraintRef heightConstraint_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
