#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/PYXOnboardingDeck.h"
#include "account/screens/PYXOnboardingCardText.h"
#include "platform/Bytes.h"
#include "platform/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

// One onboarding card: its text (placeholders filled with the user's data, then the markup),
// its logo through the attachment cache, and its action button that opens the card's link.
// Main queue only; a logo fetch holds the screen weakly.
class PYXOnboardingCardViewController : public platform::ui::ViewController {
public:
    static constexpr double kLogoTextTop = 42;
    static constexpr double kLogoWidth = 30;
    // The text keeps clear of the pager's close button in the top corner, on both sides so that
    // it stays centred.
    static constexpr double kTextSideInset = 40;

    // What the card reads of the app around it.
    struct Links {
        std::function<std::optional<PYXOnboardingUser>()> currentUser{};
        // The attachment cache: the local path of a file of that name (none without a folder),
        // and a fetch into it under a message identifier (the data, or none when it failed).
        std::function<std::optional<std::filesystem::path>(const std::string& fileName)> localURLForFile{};
        std::function<void(const std::string& url, const std::string& guid, std::function<void(std::optional<Bytes>)>)>
            expandAttachment{};
        // The event logger: destinations 1 (the service's tracker) and 2 (the analytics SDK).
        std::function<void(const std::string& event, const platform::Value& info, std::vector<int> destinations)> track{};
        std::function<void(const std::string& url)> openURL{};
    };

    explicit PYXOnboardingCardViewController(Links links);

    std::optional<PYXOnboardingCard> card;

    // The cache's file name of a logo address: the SHA-256 of the whole address, so two decks'
    // "logo.png" never meet and no address can name a path outside the folder.
    static std::string logoFileName(const std::string& url);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void configure();
    void loadIcon(const std::string& url);
    void showIcon(platform::ui::PictureRef picture);
    void actionButtonTapped();

    const std::shared_ptr<platform::ui::Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<platform::ui::Button>& actionButton() const { return actionButton_; }
    const std::shared_ptr<platform::ui::ImageView>& logoImageView() const { return logoImageView_; }
    const platform::ui::ConstraintRef& descriptiontextTopConstraint() const { return descriptiontextTopConstraint_; }
    const platform::ui::ConstraintRef& imageViewWidthContraint() const { return imageViewWidthContraint_; }

private:
    Links links_;
    std::shared_ptr<platform::ui::Label> textLabel_;
    std::shared_ptr<platform::ui::Button> actionButton_;
    std::shared_ptr<platform::ui::ImageView> logoImageView_;
    platform::ui::ConstraintRef descriptiontextTopConstraint_;
    platform::ui::ConstraintRef imageViewWidthContraint_;
};

}  // namespace qv
