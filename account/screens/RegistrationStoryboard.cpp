/*
 * Builds the description of the registration screens: a factory for each scene, then the segues
 * that connect them. Scenes and segues refer to each other only by identifier strings, so a caller
 * can add or replace a scene on the returned board, but a misspelled name is not caught when this
 * compiles. The "navigation" scene is the entry point and goes back to the same board for its root
 * screen.
 */
#include "account/screens/RegistrationStoryboard.h"

#include "account/screens/RegistrationEnterVerificationCodeViewController.h"
#include "account/screens/RegistrationGetEndpointForVerificationCodeViewController.h"
#include "account/screens/RegistrationGetPersonalInfoViewController.h"
#include "account/screens/RegistrationNumberChoiceViewControllers.h"
#include "account/screens/RegistrationShowTOSViewController.h"
#include "account/screens/RegistrationStartChooseSignInOrUpViewController.h"

namespace qv {

namespace ui = platform::ui;

// Each factory holds its own copy of the shared pointer, so the board keeps the parts alive for as
// long as it lives.
std::shared_ptr<ui::StoryboardDescription> RegistrationStoryboard::make(std::shared_ptr<const RegistrationScreenParts> parts) {
    auto board = std::make_shared<ui::StoryboardDescription>();
    board->name = kName;
    board->initialIdentifier = "navigation";
    auto& scenes = board->scenes;
    scenes["start"] = [parts] { return std::make_shared<RegistrationStartChooseSignInOrUpViewController>(parts); };
    scenes["endpoint"] = [parts] { return std::make_shared<RegistrationGetEndpointForVerificationCodeViewController>(parts); };
    scenes["code"] = [parts] { return std::make_shared<RegistrationEnterVerificationCodeViewController>(parts); };
    scenes["personalInfo"] = [parts] { return std::make_shared<RegistrationGetPersonalInfoViewController>(parts); };
    scenes["location"] = [parts] { return std::make_shared<RegistrationGetLocationPermissionViewController>(parts); };
    // Must be set before the new-number scene below, which copies this factory. Replacing this
    // entry later does not change that copy.
    scenes["acceptNumber"] = [parts] { return std::make_shared<RegistrationAcceptQvrnNumberViewController>(parts); };
    scenes["pickNumber"] = [parts] { return std::make_shared<RegistrationPickNewQvrnNumberViewController>(parts); };
    // The number choice on its own, as the flow manager opens it for an account without a number.
    scenes[kNewNumberScene] = scenes["acceptNumber"];
    scenes["terms"] = [parts] { return std::make_shared<RegistrationShowTOSViewController>(parts); };
    scenes["learnMore"] = [parts] { return std::make_shared<RegistrationLearnMoreViewController>(parts); };
    // The stack's root comes from this storyboard too, so that it can perform its segues.
    std::weak_ptr<const ui::StoryboardDescription> weakBoard = board;
    // The factory is stored inside the board, so capturing a shared pointer to it would form a
    // cycle and the board would never be freed.
    scenes["navigation"] = [weakBoard] {
        auto board = weakBoard.lock();
        // Once the board is gone there is nothing to make the root from, and the stack is created
        // with a null one.
        auto start = board ? ui::Storyboard(board).instantiateViewController("start") : nullptr;
        return std::make_shared<RegistrationNavigationController>(start);
    };
    // Captures the local board by reference, so it must not be kept beyond this function.
    auto segue = [&board](std::string identifier, std::string source, std::string destination) {
        ui::StoryboardDescription::Segue made;
        made.identifier = std::move(identifier);
        made.source = std::move(source);
        made.destination = std::move(destination);
        board->segues.push_back(std::move(made));
    };
    segue("segueShowRegisterScreen", "start", "endpoint");
    segue("AuthContinueToVerifyCode", "endpoint", "code");
    segue("segueValidationCodeAccepted", "code", "personalInfo");
    segue("AccountCreated", "personalInfo", "location");
    // "opentos" is used by several sources, so an identifier alone does not name a segue; the
    // source is needed too.
    segue("opentos", "personalInfo", "terms");
    segue("getPhoneNumberWithAreaCode", "location", "acceptNumber");
    segue("learnMore", "location", "learnMore");
    // The paid-plan offer is the purchases' screen; the shell adds its scene.
    for (const char* numberChoice : {"acceptNumber", kNewNumberScene}) {
        // Both identifiers make the same class of screen, but segues are listed by source, so each
        // needs its own three.
        segue("SelectPhoneNumberSegue", numberChoice, "pickNumber");
        segue("opentos", numberChoice, "terms");
        segue("showQvrnPlus", numberChoice, "qvrnPlus");
    }
    return board;
}

}  // namespace qv
