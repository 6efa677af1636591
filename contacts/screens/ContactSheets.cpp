/*
 * Builds the action sheets that choose an endpoint and the share sheet for a contact's vCard, and
 * hands them to a presentation queue. Both choosers follow one path: with zero or one candidate
 * the completion is called before the function returns, while a longer list becomes a sheet whose
 * buttons first report the dismissal and then call the completion. The number chooser looks the
 * tapped number up afresh, whereas the general chooser answers with the endpoint its button
 * captured. Handlers refer to their sheet weakly, since the sheet owns them and a strong reference
 * would form a cycle.
 */
#include "contacts/screens/ContactSheets.h"

#include <algorithm>

#include "contacts/ContactSharing.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "foundation/StringTable.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {

namespace {

std::string localized(const char* key) { return StringTable::main().localizedString(key); }

// The contact as the model holds it now: itself while live, else the stored contact that took
// its place in a reload (same contactId), else itself.
std::shared_ptr<NMContact> currentContact(const std::shared_ptr<NMContact>& contact) {
    if (contact->isLive()) return contact;
    const auto id = contact->contactId();
    // Without an id there is no key to search by, so the old object has to do.
    if (!id) return contact;
    const auto& tables = contact->tables();
    // Held until the return value has been copied, so that the iterator and the pointer it leads
    // to are read under the same lock.
    std::lock_guard lock(tables->contactLock);
    auto found = tables->byContactId.find(*id);
    return found != tables->byContactId.end() ? found->second : contact;
}

// An action sheet anchored to `sourceView`, queued at priority 1; none without a queue.
std::shared_ptr<ui::AlertController> present(const std::weak_ptr<ModalPresentationQueue>& presentation,
                                             std::shared_ptr<ui::AlertController> sheet, const std::shared_ptr<ui::View>& sourceView) {
    auto queue = presentation.lock();
    if (!queue) return nullptr;
    // The anchor is set before queueing, because the queue may show the sheet at once. Without a
    // popover controller or a view the sheet is queued unanchored.
    if (auto* popover = sheet->popoverPresentationController(); popover && sourceView) {
        popover->sourceView = sourceView;
        popover->sourceRect = sourceView->bounds();
    }
    queue->showAgnosticModalViewController(sheet, 1);
    return sheet;
}

// The presentation queue hears that a sheet went with a tap (the sheet dismisses itself), so
// the next modal request is shown rather than left waiting behind it.
void released(const std::weak_ptr<ModalPresentationQueue>& presentation, const std::weak_ptr<ui::ViewController>& sheet) {
    auto queue = presentation.lock();
    // Both must still exist: the queue is told which sheet went, so a destroyed sheet leaves
    // nothing to report.
    if (auto gone = sheet.lock(); gone && queue) queue->notifyAboutDismissal(gone);
}

}  // namespace

// Title i belongs to endpoint i, and the number sheet pairs the two lists by that index, so no
// entry may be skipped or reordered here. Both marks can occur together with the block mark first,
// as in "!(V) " before the label.
std::vector<std::string> ContactSheets::endpointTitles(const NMContact& contact) {
    std::vector<std::string> titles;
    for (const auto& endpoint : contact.nmEndpoints()) {
        titles.push_back(std::string(endpoint->isBlocked() ? "!" : "") + (endpoint->isVormelian() ? "(V) " : "") +
                         endpoint->labeledDisplayString());
    }
    return titles;
}

std::shared_ptr<ui::AlertController> ContactSheets::showSelectEndpointSheetFrom(const std::weak_ptr<ModalPresentationQueue>& queue,
                                                                                const std::shared_ptr<NMContact>& contact,
                                                                                const std::shared_ptr<ui::View>& sourceView,
                                                                                EndpointChoice completion) {
    // A null contact is treated like one without numbers, so the completion receives null.
    auto endpoints = contact ? contact->nmEndpoints() : std::vector<std::shared_ptr<NMEndpoint>>{};
    if (endpoints.size() <= 1) {
        if (completion) completion(endpoints.empty() ? nullptr : endpoints.front());
        return nullptr;
    }
    auto sheet = std::make_shared<ui::AlertController>(localized("Choose Phone Number"), std::nullopt,
                                                       ui::AlertController::Style::ActionSheet);
    // All the handlers share this one callable, so state kept inside it is not duplicated for each
    // button.
    auto shared = std::make_shared<EndpointChoice>(std::move(completion));
    std::weak_ptr<ui::ViewController> weakSheet = sheet;
    const auto titles = endpointTitles(*contact);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // A blocked number's title shows without its mark, in red.
        const bool blocked = titles[i].rfind('!', 0) == 0;
        // Only the leading mark is cut: "!(V) Home" is shown as "(V) Home", and an unmarked "(V)
        // Home" stays whole.
        const std::string shown = blocked ? titles[i].substr(1) : titles[i];
        // The number this button shows, looked up again when it is tapped.
        const std::string number = endpoints[i]->normalizedString();
        sheet->addAction({shown, blocked ? ui::AlertController::Action::Style::Destructive : ui::AlertController::Action::Style::Default,
                          [queue, shared, contact, number, weakSheet] {
                              // Reported before the completion runs, so that a modal requested by
                              // the completion does not wait behind this sheet.
                              released(queue, weakSheet);
                              std::shared_ptr<NMEndpoint> chosen;
                              for (const auto& endpoint : currentContact(contact)->nmEndpoints()) {
                                  // The first match wins, so if two numbers share a normalised
                                  // form, either button answers with the earlier one.
                                  if (endpoint->normalizedString() == number) {
                                      chosen = endpoint;
                                      break;
                                  }
                              }
                              // This tests the callable, not the pointer: calling an empty
                              // std::function would throw.
                              if (*shared) (*shared)(chosen);
                          }});
    }
    sheet->addAction({localized("Cancel"), ui::AlertController::Action::Style::Cancel, [queue, shared, weakSheet] {
                          released(queue, weakSheet);
                          if (*shared) (*shared)(nullptr);
                      }});
    // Null here means that the queue was gone and the completion has not been called, unlike the
    // early null return above, which comes after the completion's turn.
    return present(queue, sheet, sourceView);
}

std::vector<std::shared_ptr<ZREndpointProtocol>> ContactSheets::sortedForChoice(std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints) {
    // The comparison is true only when a is Vormelian and b is not, so equals compare false, as a
    // strict ordering requires. With A and C plain and B and D Vormelian, the order A, B, C, D
    // becomes B, D, A, C.
    std::stable_sort(endpoints.begin(), endpoints.end(), [](const auto& a, const auto& b) {
        return a->isVormelian() && !b->isVormelian();
    });
    return endpoints;
}

std::string ContactSheets::choiceTitle(const ZREndpointProtocol& endpoint) {
    // An XmppQvrnGuidEndpoint gets no mark even when it is Vormelian, though sortedForChoice still
    // places it among the first. The pointer form of dynamic_cast gives null for other types
    // instead of throwing.
    const bool mark = endpoint.isVormelian() && !dynamic_cast<const XmppQvrnGuidEndpoint*>(&endpoint);
    return (mark ? "(V) " : "") + endpoint.labeledDisplayString();
}

std::shared_ptr<ui::AlertController> ContactSheets::selectFrom(const std::weak_ptr<ModalPresentationQueue>& queue,
                                                               const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints,
                                                               const std::string& title,
                                                               const std::shared_ptr<ui::View>& sourceView,
                                                               AnyEndpointChoice completion) {
    if (endpoints.size() <= 1) {
        if (completion) completion(endpoints.empty() ? nullptr : endpoints.front());
        return nullptr;
    }
    // Sorting works on a copy, so the caller's list keeps its order.
    auto sorted = sortedForChoice(endpoints);
    auto sheet = std::make_shared<ui::AlertController>(title, std::nullopt, ui::AlertController::Style::ActionSheet);
    auto shared = std::make_shared<AnyEndpointChoice>(std::move(completion));
    std::weak_ptr<ui::ViewController> weakSheet = sheet;
    for (const auto& endpoint : sorted) {
        // The button holds the endpoint itself, which keeps it alive as long as the handler and
        // makes a second lookup unnecessary.
        sheet->addAction({choiceTitle(*endpoint), ui::AlertController::Action::Style::Default, [queue, shared, endpoint, weakSheet] {
                              released(queue, weakSheet);
                              if (*shared) (*shared)(endpoint);
                          }});
    }
    sheet->addAction({localized("Cancel"), ui::AlertController::Action::Style::Cancel, [queue, shared, weakSheet] {
                          released(queue, weakSheet);
                          if (*shared) (*shared)(nullptr);
                      }});
    return present(queue, sheet, sourceView);
}

void ContactSheets::showShareUIFromView(const std::weak_ptr<ModalPresentationQueue>& presentation, const std::shared_ptr<NMContact>& contact, const std::shared_ptr<ui::View>& sourceView,
                                        const std::filesystem::path& documentsFolder, platform::Queue& background,
                                        platform::Queue& main) {
    if (!contact) return;
    std::weak_ptr<ui::View> weakSource = sourceView;
    // The contact is held strongly so that it survives until the file is written, but the view
    // only weakly so that a closed screen is not kept alive. The main queue is captured by
    // reference and must outlive this task.
    background.async([presentation, contact, documentsFolder, weakSource, &main] {
        auto file = ContactSharing::saveVCardInfoToLocalFile(*contact, documentsFolder);
        if (!file) return;
        // The file path is copied into the second task, because the local result ends with the
        // first one.
        main.async([presentation, file = *file, weakSource] {
            // The presentation queue is looked up only now, so if it went away during the write,
            // the file exists but nothing is shown.
            auto queue = presentation.lock();
            if (!queue) return;
            auto share = std::make_shared<ui::ActivityViewController>(std::vector<platform::Value>{platform::Value(file.string())});
            auto source = weakSource.lock();
            // If the source view has gone meanwhile, the share sheet is still queued, just without
            // an anchor.
            if (auto* popover = share->popoverPresentationController(); popover && source) {
                popover->sourceView = source;
                popover->sourceRect = source->bounds();
            }
            queue->showAgnosticModalViewController(share, 1);
        });
    });
}

}  // namespace qv
