#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

// A small card over a dimmed screen stating one thing with one button: a centred title, an
// icon beside a description, and a rounded button below. The button runs its handler once; the
// screen does not close itself. The app shows it for fatal storage errors (`errorScreen`).
// Main queue only.
class DescriptionViewController : public ui::ViewController {
public:
    DescriptionViewController();

    // The storage-error screen: the red database-error icon and "Exit" running `buttonHandler`,
    // shown over the current screen. The caller presents it.
    static std::shared_ptr<DescriptionViewController> errorScreen(std::optional<std::string> mainTitle,
                                                                  std::optional<std::string> desc,
                                                                  std::function<void()> buttonHandler);

    const std::function<void()>& buttonHandler() const { return buttonHandler_; }
    void setButtonHandler(std::function<void()> handler) { buttonHandler_ = std::move(handler); }
    const std::optional<std::string>& mainTitle() const { return mainTitle_; }
    void setMainTitle(std::optional<std::string> title);
    const std::optional<std::string>& desc() const { return desc_; }
    void setDesc(std::optional<std::string> desc);
    const std::optional<std::string>& buttonTitle() const { return buttonTitle_; }
    void setButtonTitle(std::optional<std::string> title);
    const ui::PictureRef& icon() const { return icon_; }
    // Shows the icon 30 points wide, as high as its shape gives.
    void setIcon(ui::PictureRef icon);
    const ui::ColorRef& tintColor() const { return tintColor_; }
    // The icon's tint and the button's background.
    void setTintColor(ui::ColorRef color);

    const std::shared_ptr<ui::Label>& labelTitle() const { return labelTitle_; }
    const std::shared_ptr<ui::Label>& labelDesc() const { return labelDesc_; }
    const std::shared_ptr<ui::ImageView>& iconImgView() const { return iconImgView_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }

    // The button's action: runs the handler, then forgets it.
    void onButtonTap();

    void viewDidLoad() override;

private:
    void layOut();

    std::function<void()> buttonHandler_;
    std::optional<std::string> mainTitle_;
    std::optional<std::string> desc_;
    std::optional<std::string> buttonTitle_;
    ui::PictureRef icon_;
    ui::ColorRef tintColor_;
    std::shared_ptr<ui::Label> labelTitle_;
    std::shared_ptr<ui::Label> labelDesc_;
    std::shared_ptr<ui::ImageView> iconImgView_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::View> containerView_ = std::make_shared<ui::View>();
};

}  // namespace qv
