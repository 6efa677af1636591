#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/screens/RegistrationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace qv {

// The paid plan offered once at the end of a new-number registration: why an unused number can
// be lost and what the plan adds. The main button goes to the plan screen in the normal app
// (holding the start-up permission requests back on a phone until that screen is gone), Learn
// More opens the plan's web page, Maybe later just goes on. There is no way back. Main queue only.
class RegistrationQvrnPlusViewController : public RegistrationViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "qvrnPlus";

    struct Links {
        std::function<bool()> isPad{};
        // "url.description.qvrnplus"; none when not configured.
        std::function<std::optional<std::string>()> descriptionURL{};
        std::function<void(const std::string& url)> openURL{};
        std::function<void(bool)> setPostponePermissionsRequest{};
        std::function<void()> requestStartupPermissions{};
        std::function<void()> switchBetweenRegistrationAndNormalIfNeeded{};
        std::function<void()> changeDetailToVormelianPlus{};
        std::function<void(const std::string& event)> analyticsEvent{};
    };

    RegistrationQvrnPlusViewController(std::shared_ptr<const RegistrationScreenParts> parts, Links links);

    const std::shared_ptr<platform::ui::Button>& learnMoreButton() const { return learnMoreButton_; }
    const std::shared_ptr<platform::ui::Button>& skipButton() const { return skipButton_; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<platform::ui::Button>& mainButton() const { return mainButton_; }
    const std::shared_ptr<platform::ui::Label>& featureList() const { return featureList_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void onLearnMoreTapped(platform::ui::View* sender);
    void onSkipTapped(platform::ui::View* sender);
    void onLockTapped(platform::ui::View* sender);

protected:
    virtual void configureViews();

private:
    Links links_;
    std::shared_ptr<platform::ui::Button> learnMoreButton_;
    std::shared_ptr<platform::ui::Button> skipButton_;
    std::shared_ptr<platform::ui::View> contentView_;
    std::shared_ptr<platform::ui::Label> bodyLabel_;
    std::shared_ptr<platform::ui::Button> mainButton_;
    std::shared_ptr<platform::ui::Label> featureList_;
};

}  // namespace qv
