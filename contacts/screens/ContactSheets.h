#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Queue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/View.h"

namespace qv {

class NMContact;
class NMEndpoint;
class ModalPresentationQueue;
class ZREndpointProtocol;

// The sheets that choose one number of a contact, or one of any endpoints, and the share sheet
// of a contact's vCard. Sheets go through the presentation queue the caller gives
// (`ModalPresentationQueue`) as action sheets at priority 1; without one nothing is shown. A tapped
// sheet tells that same queue it went. Main queue only.
struct ContactSheets {
    using EndpointChoice = std::function<void(std::shared_ptr<NMEndpoint>)>;
    using AnyEndpointChoice = std::function<void(std::shared_ptr<ZREndpointProtocol>)>;

    // The button titles of the contact's number choice, in the contact's order: "!" before a
    // blocked number, "(V) " before a service user's, then the labelled number.
    static std::vector<std::string> endpointTitles(const NMContact& contact);

    // Lets the user choose one of the contact's numbers: none at once without numbers, the only
    // one at once, else a sheet. A tapped button answers with the number it showed, found again
    // among the contact's numbers of that moment by its normalised form (the numbers may have
    // been reloaded or edited meanwhile), or with nothing when the contact no longer has it.
    // Cancel answers nothing. Gives the sheet when one is shown.
    static std::shared_ptr<ui::AlertController> showSelectEndpointSheetFrom(const std::weak_ptr<ModalPresentationQueue>& queue,
                                                                            const std::shared_ptr<NMContact>& contact,
                                                                            const std::shared_ptr<ui::View>& sourceView,
                                                                            EndpointChoice completion);

    // The general choice over `endpoints`: one answers at once, none answers nothing; otherwise
    // service users' endpoints first (a stable order otherwise), "(V) " before those that are
    // numbers, under the caller's title.
    static std::vector<std::shared_ptr<ZREndpointProtocol>> sortedForChoice(std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints);
    static std::string choiceTitle(const ZREndpointProtocol& endpoint);
    static std::shared_ptr<ui::AlertController> selectFrom(const std::weak_ptr<ModalPresentationQueue>& queue,
                                                           const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints,
                                                           const std::string& title,
                                                           const std::shared_ptr<ui::View>& sourceView,
                                                           AnyEndpointChoice completion);

    // Writes the contact's vCard as "contact.vcf" in `documentsFolder` on `background`, then on
    // the main queue presents the share sheet with the file (anchored to `sourceView`). Nothing is
    // presented when the file could not be written.
    static void showShareUIFromView(const std::weak_ptr<ModalPresentationQueue>& queue, const std::shared_ptr<NMContact>& contact, const std::shared_ptr<ui::View>& sourceView,
                                    const std::filesystem::path& documentsFolder, platform::Queue& background,
                                    platform::Queue& main);
};

}  // namespace qv
