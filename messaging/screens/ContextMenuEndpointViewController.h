#pragma once

#include <memory>

#include "foundation/cells/BorderedImageView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ZREndpointProtocol;

// The card previewing a context menu opened on a person: the contact's picture with the
// service mark, the name and, for a saved contact, the number. No actions of its own; without
// an endpoint or contact the card stays empty. Main queue only.
class ContextMenuEndpointViewController : public ui::ViewController {
public:
    static constexpr double kPadWidth = 320;

    explicit ContextMenuEndpointViewController(std::shared_ptr<ZREndpointProtocol> endpoint);

    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    const std::shared_ptr<ui::ImageView>& picture() const { return picture_; }
    const std::shared_ptr<BorderedImageView>& badge() const { return badge_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    // None unless the contact is a saved one.
    const std::shared_ptr<ui::Label>& numberLabel() const { return numberLabel_; }

    void viewDidLoad() override;

private:
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    std::shared_ptr<ui::ImageView> picture_;
    std::shared_ptr<BorderedImageView> badge_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> numberLabel_;
};

}  // namespace qv
