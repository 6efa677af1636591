#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "account/screens/RegistrationViewController.h"
#include "foundation/Observers.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "account/XmppRegistrationStanzaHandler.h"

namespace qv {

// The profile of a new account: first and last name (optional), e-mail address (the verified one
// when the code went to an address) and an age range chosen from a sheet; Done creates the
// account. The form survives leaving and coming back through the shared flow state, but the
// screens it opens start with a fresh one. Main queue only.
class RegistrationGetPersonalInfoViewController : public RegistrationViewController, public platform::ui::TextFieldDelegate {
public:
    static constexpr std::size_t kAgeGroups = 7;
    // The English age ranges (the string table's keys) and the lower bound of each.
    static const std::array<const char*, kAgeGroups> kAgeGroupTexts;
    static const std::array<int, kAgeGroups> kAgeGroupLowerBounds;

    using RegistrationViewController::RegistrationViewController;

    void loadView() override;
    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(const std::string& identifier, const std::shared_ptr<platform::ui::ViewController>& destination) override;

    void onDoneButtonClicked();
    void internalProcessStanza(const std::shared_ptr<ZRStanza>& reply);
    bool textFieldShouldReturn(const std::shared_ptr<platform::ui::TextField>& field) override;
    void textFieldDidBeginEditing(const std::shared_ptr<platform::ui::TextField>& field) override;
    void textFieldDidEndEditing(const std::shared_ptr<platform::ui::TextField>& field) override;
    void showAgePopup();
    void updateCheckmarksAndDoneButton();
    void updateFromInfo();
    // The estimated year of birth: the current year less the lower bound of the chosen range;
    // none when no range is chosen.
    std::optional<std::string> specificAgeString() const;
    void clearReponders();
    // The keyboard's room under the form (see the source).
    void keyboardDidShow(const platform::Notification& note);
    void keyboardDidHide(const platform::Notification& note);

    double insetModifier() const { return insetModifier_; }

private:
    struct Row {
        std::shared_ptr<platform::ui::Label> label;
        std::shared_ptr<platform::ui::TextField> field;
        std::shared_ptr<platform::ui::View> checkmark;
        std::shared_ptr<platform::ui::View> separator;
    };
    // The range whose (localised) text the age field shows, if any.
    std::optional<std::size_t> ageGroupIndexOf(const std::string& text) const;
    // Scrolls the line under the focused field (if any) up to just above a keyboard whose top
    // lies there, when it is below it.
    void bringFocusedFieldAbove(double keyboardTopInWindow);

    std::array<Row, 4> rows_;  // first, last, e-mail, age
    std::shared_ptr<platform::ui::ScrollView> scroll_;
    std::shared_ptr<platform::ui::Button> buttonDone_;
    std::shared_ptr<platform::ui::Button> buttonTerms_;
    // Covers the age field, which never takes typing: a tap opens the age sheet.
    std::shared_ptr<platform::ui::Button> ageButton_;
    std::array<std::string, kAgeGroups> ageGroupDisplayText_;
    std::optional<std::size_t> ageGroup_;
    double insetModifier_ = 0;
    VCardGender gender_ = VCardGender::unknown;
    std::unique_ptr<ObserverOwner> keyboardObservers_;
};

// Offers to share the location, then goes on to the number choice whatever the answer; its
// "Learn More" opens the learn-more page. It has no back button: the profile is already sent.
// Main queue only.
class RegistrationGetLocationPermissionViewController : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void loadView() override;
    void viewDidLoad() override;
    void onSkipLocationButtonClicked();
    void onGetLocationButtonClicked();
    void onLearnMoreButtonClicked();
};

}  // namespace qv
