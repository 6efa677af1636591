#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/screens/RegistrationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/PlayerLayer.h"

namespace qv {

// The first registration screen for a user without an account: a carousel of five pages over
// muted background videos, turning every 5 s or by a swipe, and the two choices. Sign-up asks
// the user to confirm the minimum age once per screen and, when the service wants it, passes the
// device attestation first. Both lead to the endpoint screen ("segueShowRegisterScreen").
// Main queue; the video layers are made on a background queue and handed back whole.
class RegistrationStartChooseSignInOrUpViewController : public RegistrationViewController {
public:
    static constexpr int kPages = 5;
    static constexpr auto kPageInterval = std::chrono::seconds(5);

    struct Page {
        const char* title;
        const char* text;
        const char* video;
        const char* image;
    };
    static const Page kPageTable[kPages];

    using RegistrationViewController::RegistrationViewController;
    ~RegistrationStartChooseSignInOrUpViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void signInTapped();
    void signUpTapped();
    void showAgeConfirmationAlert();
    void processAgeDialogResponse(bool cancelled);
    void internalProcessStanza(const std::shared_ptr<ZRStanza>& reply);
    void handleSwipeGesture(bool backwards);
    void refreshVideoAnimated(bool animated);
    void refreshBackgroundImage();
    void recreateTimer();

    int currentPage() const { return pageController_->currentPage(); }
    bool ageConsentIsGiven() const { return ageConsentIsGiven_; }
    bool videoAssetsLoaded() const { return videoAssetsLoaded_; }
    const std::vector<std::shared_ptr<platform::ui::PlayerLayer>>& videoList() const { return videoList_; }
    bool hasTimer() const { return timer_.isActive(); }

private:
    void loadVideos();
    void applyLabelShadows();

    std::shared_ptr<platform::ui::PageControl> pageController_;
    std::shared_ptr<platform::ui::Label> labelTitle_;
    std::shared_ptr<platform::ui::Label> labelText_;
    std::shared_ptr<platform::ui::ImageView> bgImageView_;
    std::shared_ptr<platform::ui::Button> buttonSignIn_;
    std::shared_ptr<platform::ui::Button> buttonSignUp_;
    std::shared_ptr<platform::ui::Label> bottomLabel_;
    std::shared_ptr<platform::ui::Label> bottomSignInLabel_;
    std::vector<std::shared_ptr<platform::ui::PlayerLayer>> videoList_;
    platform::TimerHandle timer_;
    bool ageConsentIsGiven_ = false;
    bool videoAssetsLoaded_ = false;
};

}  // namespace qv
