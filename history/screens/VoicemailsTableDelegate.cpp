/*
 * Feeds a table from the voicemails vector and turns taps, swipes and menu choices into changes of
 * that vector, of the table and, through send, into messages to the service. The screen fills
 * voicemails and reloads the table; numberOfRows then remembers the table, and until it has run
 * toggleExpansion does nothing. Deletions by edit mode, swipe and menu meet in deleteVoicemail,
 * while taps and collapses go through toggleExpansion, which keeps expandedCellPath, playback and
 * the reloaded rows in step. Bulk actions queue steps that find their voicemail again by
 * messageID, since rows move as others are deleted.
 */
#include "history/screens/VoicemailsTableDelegate.h"

#include "foundation/StringTable.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/VoicemailExpandedTableCell.h"
#include "history/screens/VoicemailTableCell.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Menu.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The display text of an English wording, from the app's string table.
std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }
}  // namespace

namespace {

ui::PictureRef symbol(const char* name) { return ui::Picture::named(name); }

// Puts the count in place of the first %d of a text already looked up: "Mark all (%d) as played"
// and 3 give "Mark all (3) as played". A translation without %d comes back unchanged.
std::string withCount(const std::string& text, std::size_t count) {
    std::string out = text;
    const auto at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(count));
    return out;
}

}  // namespace

// The runtime is kept as a reference, so it must outlive the delegate.
VoicemailsTableDelegate::VoicemailsTableDelegate(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {
    installVoicemailAssets();
}

// The handler is asked for anew on each call and not stored. With no link or no handler the write
// is skipped silently, so the changes to the list around it still happen.
void VoicemailsTableDelegate::send(const std::function<void(VoicemailStanzaHandler&)>& write) const {
    if (auto handler = links_.rows.voicemailHandler ? links_.rows.voicemailHandler() : nullptr) write(*handler);
}

// Gives null when the link is not set, so callers check the result before using it.
std::shared_ptr<ZREndpointProtocol> VoicemailsTableDelegate::endpointFor(const Voicemail& voicemail) const {
    return links_.rows.findOrCreateEndpoint ? links_.rows.findOrCreateEndpoint(voicemail.fromPhoneString) : nullptr;
}

std::size_t VoicemailsTableDelegate::numberOfRows(ui::TableView& table, std::size_t) {
    // The delegate learns its table here and holds it weakly. toggleExpansion, replaceVoicemail
    // and deleteVoicemail work on this reference.
    tableView = std::static_pointer_cast<ui::TableView>(table.shared_from_this());
    // The placeholder and the Edit button follow the list only when the rows are counted, so code
    // that changes voicemails must make the table count again.
    if (const auto background = backgroundView.lock()) background->setHidden(!voicemails.empty());
    if (editButton) editButton->setEnabled(!voicemails.empty());
    return voicemails.size();
}

std::shared_ptr<ui::TableViewCell> VoicemailsTableDelegate::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    // An index path older than the list may lie past its end; it gets a blank cell instead of a
    // read outside the vector.
    if (indexPath.row >= voicemails.size()) return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "");
    if (expandedCellPath && *expandedCellPath == indexPath) {
        auto cell = std::dynamic_pointer_cast<VoicemailExpandedTableCell>(
            table.dequeueReusableCell(VoicemailExpandedTableCell::kReuseIdentifier, indexPath));
        if (!cell) return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "");
        // After a toggle the reused cell is handed nullopt before its voicemail. On a plain reload
        // of the same expanded row the flag is false and that reset is skipped.
        if (expandedCellChanged) {
            cell->setVoicemail(std::nullopt);
            expandedCellChanged = false;
        }
        cell->setDataSourceDelegate(weak_from_this());
        cell->setVoicemail(voicemails[indexPath.row]);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<VoicemailTableCell>(table.dequeueReusableCell(VoicemailTableCell::kReuseIdentifier, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "");
    cell->setVoicemail(std::nullopt);
    cell->setVoicemail(voicemails[indexPath.row]);
    return cell;
}

ui::EditingStyle VoicemailsTableDelegate::editingStyleForRow(ui::TableView&, ui::IndexPath indexPath) {
    return indexPath.row < voicemails.size() ? ui::EditingStyle::Delete : ui::EditingStyle::None;
}

void VoicemailsTableDelegate::commitEditingStyle(ui::TableView&, ui::EditingStyle style, ui::IndexPath indexPath) {
    if (style == ui::EditingStyle::Delete) deleteVoicemail(indexPath);
}

std::optional<ui::SwipeActionsConfiguration> VoicemailsTableDelegate::trailingSwipeActions(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row >= voicemails.size()) return std::nullopt;
    // The action may outlive the delegate, so it holds it weakly. done is called in either case,
    // so the swipe ends even when nothing was deleted.
    std::weak_ptr<VoicemailsTableDelegate> weak = weak_from_this();
    auto remove = std::make_shared<ui::ContextualAction>(
        ui::ContextualAction::Style::Destructive, std::nullopt,
        [weak, indexPath](ui::ContextualAction&, ui::View&, std::function<void(bool)> done) {
            if (auto self = weak.lock()) self->deleteVoicemail(indexPath);
            done(true);
        });
    remove->image = ui::Picture::named("ic_trash_30x30");
    return ui::SwipeActionsConfiguration{{remove}};
}

// The toggle happens here, before the selection, so didSelectRow deals with a row whose reload has
// already been asked for. Returning nullopt refuses the selection of a row past the end.
std::optional<ui::IndexPath> VoicemailsTableDelegate::willSelectRow(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row >= voicemails.size()) return std::nullopt;
    toggleExpansion(indexPath);
    return indexPath;
}

void VoicemailsTableDelegate::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.row >= voicemails.size()) return;
    const ui::Rect row = table.rectForRow(indexPath);
    const ui::Rect visible = table.bounds();
    // With bounds starting at y 100 and 400 high, a row at y 480 and 64 high ends at 544, past
    // 500, and is scrolled to the bottom edge. A row at y 80 starts above 100 and is scrolled to
    // the top.
    const bool wholly = row.y >= visible.y && row.y + row.height <= visible.y + visible.height;
    if (wholly) return;
    table.scrollToRow(indexPath, row.y < visible.y ? ui::TableView::ScrollPosition::Top : ui::TableView::ScrollPosition::Bottom, true);
}

void VoicemailsTableDelegate::accessoryButtonTapped(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row < voicemails.size()) showContactDetails(voicemails[indexPath.row]);
}

std::optional<ui::ContextMenuConfiguration> VoicemailsTableDelegate::contextMenuConfiguration(ui::TableView&, ui::IndexPath indexPath,
                                                                                              ui::Point) {
    // The expanded row gets no context menu.
    if (indexPath.row >= voicemails.size() || (expandedCellPath && *expandedCellPath == indexPath)) return std::nullopt;
    std::weak_ptr<VoicemailsTableDelegate> weak = weak_from_this();
    // A copy, because the providers run later, when this row may hold another voicemail.
    const Voicemail voicemail = voicemails[indexPath.row];
    ui::ContextMenuConfiguration configuration;
    configuration.previewProvider = [weak, voicemail]() -> std::shared_ptr<ui::ViewController> {
        auto self = weak.lock();
        return self ? self->contextMenuPreview(voicemail) : nullptr;
    };
    configuration.actionProvider = [weak, voicemail](const std::vector<ui::MenuElement>&) -> std::optional<ui::Menu> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->contextMenu(voicemail);
    };
    return configuration;
}

std::shared_ptr<ui::ViewController> VoicemailsTableDelegate::contextMenuPreview(const Voicemail& voicemail) {
    auto endpoint = endpointFor(voicemail);
    return endpoint && links_.endpointPreview ? links_.endpointPreview(endpoint) : nullptr;
}

// Builds the entries from the voicemail and from the list as it stands at the call. Handlers that
// need the delegate hold it weakly, while the call, message and new contact entries carry copies
// of their links and work without it.
ui::Menu VoicemailsTableDelegate::contextMenu(const Voicemail& voicemail) {
    std::weak_ptr<VoicemailsTableDelegate> weak = weak_from_this();
    ui::Menu menu;
    auto add = [&menu](std::string title, ui::PictureRef image, std::function<void()> handler, bool destructive = false) {
        ui::MenuElement element;
        element.action.title = std::move(title);  // already looked up
        element.action.image = std::move(image);
        element.action.destructive = destructive;
        element.action.handler = std::move(handler);
        menu.children.push_back(std::move(element));
    };
    const auto endpoint = endpointFor(voicemail);
    // Without an endpoint, or with one that is not blockable, the contact and call entries are
    // left out. Marking and deleting do not depend on it.
    const bool reachable = endpoint && endpoint->blockable();
    if (reachable) {
        add(localized("Show info"), symbol("info.circle"), [weak, voicemail] {
            if (auto self = weak.lock()) self->showContactDetails(voicemail);
        });
        auto call = links_.call;
        add(localized("Call"), symbol("phone"), [call, endpoint] {
            if (call) call(endpoint);
        });
        auto message = links_.sendMessage;
        add(localized("Send message"), symbol("message"), [message, endpoint] {
            if (message) message(endpoint);
        });
        // Both entries below need loaded contacts, an endpoint with a contact, and a link that
        // answers that the contact is not in the address book. A missing link counts as a no, so
        // nothing is offered when that cannot be told.
        const bool addable = links_.contactsReady && links_.contactsReady() && endpoint->contact() && links_.isInContactBook &&
                             !links_.isInContactBook(*endpoint);
        if (addable) {
            // Captured by reference from the runtime, which therefore has to outlive the menu.
            auto& queue = runtime_.mainQueue;
            add(localized("Add to contact"), ui::Picture::named("ic_person_plus_30x30"), [weak, endpoint, &queue] {
                queue.async([weak, endpoint] {
                    auto self = weak.lock();
                    if (!self) return;
                    // Closing the expanded row first stops its playback before the contact is
                    // handed on.
                    self->collapseExpandedRow();
                    if (self->links_.addToExistingContact) self->links_.addToExistingContact(endpoint);
                });
            });
            auto newContact = links_.newContact;
            add(localized("New contact"), ui::Picture::named("ic_add_user_30x30"), [newContact, endpoint] {
                if (newContact) newContact(endpoint->displayString());
            });
        }
    }
    if (voicemail.isNew)
        add(localized("Mark as played"), symbol("ear.badge.checkmark"), [weak, voicemail] {
            if (auto self = weak.lock()) self->markPlayed(voicemail);
        });
    // One pass counts for the three bulk entries. With two new and one played voicemail from this
    // caller and one new from another, callerUnplayed is 2, allUnplayed 3 and callerAll 3, so all
    // three appear. A count below two brings no bulk entry.
    std::size_t callerUnplayed = 0, allUnplayed = 0, callerAll = 0;
    for (const auto& listed : voicemails) {
        const bool sameCaller = listed.fromPhoneString == voicemail.fromPhoneString;
        callerAll += sameCaller ? 1 : 0;
        allUnplayed += listed.isNew ? 1 : 0;
        callerUnplayed += sameCaller && listed.isNew ? 1 : 0;
    }
    if (callerUnplayed >= 2) {
        const std::string caller = voicemail.fromPhoneString;
        add(withCount(localized("Mark all (%d) for this caller as played"), callerUnplayed), symbol("checklist"), [weak, caller] {
            if (auto self = weak.lock())
                self->markAllPlayed([caller](const Voicemail& listed) { return listed.fromPhoneString == caller; });
        });
    }
    // Equal counts mean that the unplayed voicemails are all from this caller, so this entry would
    // only repeat the one above.
    if (allUnplayed >= 2 && allUnplayed != callerUnplayed)
        add(withCount(localized("Mark all (%d) as played"), allUnplayed), ui::Picture::named("ic_markall_as_heard"), [weak] {
            if (auto self = weak.lock()) self->markAllPlayed();
        });
    const std::string id = voicemail.messageID;
    add(localized("Delete"), symbol("trash"), [weak, id] {
        if (auto self = weak.lock()) self->deleteVoicemailWithID(id);
    }, true);
    if (callerAll >= 2)
        add(withCount(localized("Delete all (%d) for this caller"), callerAll), symbol("trash.slash"), [weak, voicemail] {
            if (auto self = weak.lock()) self->deleteAllVoicemails(voicemail);
        });
    return menu;
}

// The result tells whether the details were asked for, not whether they are on screen: the link
// runs later on the main queue. An endpoint that has no contact or is not blockable gives false.
bool VoicemailsTableDelegate::showContactDetails(const Voicemail& voicemail) {
    auto endpoint = endpointFor(voicemail);
    if (!endpoint || !endpoint->contact() || !endpoint->blockable()) return false;
    auto show = links_.showContactDetails;
    runtime_.mainQueue.async([show, endpoint] {
        if (show) show(endpoint);
    });
    return true;
}

// Finds the row by messageID and does nothing if the voicemail is no longer listed. With reload
// false only the data changes, and a visible cell keeps its old content until it is next loaded.
void VoicemailsTableDelegate::replaceVoicemail(const Voicemail& voicemail, bool reload) {
    for (std::size_t i = 0; i < voicemails.size(); ++i) {
        if (voicemails[i].messageID != voicemail.messageID) continue;
        voicemails[i] = voicemail;
        if (auto table = tableView.lock(); table && reload) table->reloadRows({{0, i}}, ui::RowAnimation::Automatic);
        return;
    }
}

void VoicemailsTableDelegate::collapseExpandedRow() {
    if (expandedCellPath) toggleExpansion(*expandedCellPath);
}

// Expands a row, or collapses it if it is the expanded one. With row 2 open, toggling row 5 stops
// the player of row 2, moves the path to 5 and reloads both rows; toggling 5 again clears the path
// and reloads 5 alone. Without a table nothing changes, not even the path.
void VoicemailsTableDelegate::toggleExpansion(ui::IndexPath indexPath) {
    auto table = tableView.lock();
    if (!table) return;
    std::vector<ui::IndexPath> reload{indexPath};
    expandedCellChanged = true;
    if (!expandedCellPath) {
        expandedCellPath = indexPath;
    } else {
        const ui::IndexPath old = *expandedCellPath;
        // The old cell is fetched before the reload puts another in its place. A missing or
        // collapsed cell fails the cast and is skipped.
        if (auto expanded = std::dynamic_pointer_cast<VoicemailExpandedTableCell>(table->cellForRow(old)))
            expanded->playbackViewController()->stop();
        if (old != indexPath) {
            reload.push_back(old);
            expandedCellPath = indexPath;
        } else {
            expandedCellPath.reset();
        }
    }
    // The path is already up to date here, so the reload makes cellForRow choose the new kind of
    // cell for both rows.
    std::weak_ptr<ui::TableView> weakTable = table;
    ui::View::animate(0.3, [weakTable, reload] {
        auto t = weakTable.lock();
        if (!t) return;
        t->reloadRows(reload, ui::RowAnimation::Automatic);
        t->layoutIfNeeded();
    });
}

// The order matters: the expansion is settled while the row numbers still hold, and the vector
// shrinks before deleteRows, because the table counts its rows again.
void VoicemailsTableDelegate::deleteVoicemail(ui::IndexPath indexPath) {
    if (indexPath.row >= voicemails.size()) return;
    auto table = tableView.lock();
    if (expandedCellPath && *expandedCellPath == indexPath) {
        // The deleted row's player must not play on with no control left.
        if (table)
            if (auto expanded = std::dynamic_pointer_cast<VoicemailExpandedTableCell>(table->cellForRow(indexPath)))
                expanded->playbackViewController()->stop();
        expandedCellPath.reset();
    }
    if (expandedCellPath) toggleExpansion(*expandedCellPath);
    // Matters only when the table is gone, since toggleExpansion then left the path alone: with
    // row 5 expanded and row 2 deleted, the path becomes 4.
    if (expandedCellPath && expandedCellPath->row > indexPath.row) --expandedCellPath->row;
    const Voicemail voicemail = voicemails[indexPath.row];
    send([&](VoicemailStanzaHandler& handler) {
        handler.sendDelete(voicemail.messageID);
        // markPlayed lowers this count when a voicemail is marked, so a played one must not lower
        // it again here.
        if (voicemail.isNew) handler.decrementLastFetchedCount(voicemail.fromPhoneString);
    });
    if (links_.rows.removeCachedFiles) links_.rows.removeCachedFiles(voicemail);
    voicemails.erase(voicemails.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    if (table) table->deleteRows({indexPath}, ui::RowAnimation::Automatic);
}

// An ID that is no longer listed is ignored, so a queued deletion may come late. Returning at the
// hit also ends the loop before it goes on over the shortened vector.
void VoicemailsTableDelegate::deleteVoicemailWithID(const std::string& messageID) {
    for (std::size_t i = 0; i < voicemails.size(); ++i)
        if (voicemails[i].messageID == messageID) return deleteVoicemail({0, i});
}

// Queues the deletions instead of making them in the loop, which would erase from the vector being
// walked. Three voicemails of the caller give four steps: three deletions and, last, the one that
// hides the progress.
void VoicemailsTableDelegate::deleteAllVoicemails(const Voicemail& from) {
    collapseExpandedRow();
    if (links_.showProgress) links_.showProgress();
    std::weak_ptr<VoicemailsTableDelegate> weak = weak_from_this();
    for (const auto& listed : voicemails) {
        if (listed.fromPhoneString != from.fromPhoneString) continue;
        const std::string id = listed.messageID;
        links_.addOperation([weak, id] {
            if (auto self = weak.lock()) self->deleteVoicemailWithID(id);
        });
    }
    auto hide = links_.hideProgress;
    // Uses only the copied link, so the progress is hidden even if the delegate has gone.
    links_.addOperation([hide] {
        if (hide) hide();
    });
}

// Does not check isNew itself, so it must be given an unplayed voicemail, or the caller's count is
// lowered once too often. The menu and markAllPlayed check first.
void VoicemailsTableDelegate::markPlayed(const Voicemail& voicemail) {
    Voicemail copy = voicemail;
    copy.isNew = false;
    send([&](VoicemailStanzaHandler& handler) {
        handler.sendMarkRead(copy.messageID);
        handler.decrementLastFetchedCount(copy.fromPhoneString);
    });
    replaceVoicemail(copy, true);
}

void VoicemailsTableDelegate::markAllPlayed() {
    markAllPlayed([](const Voicemail&) { return true; });
}

// The predicate is asked only about unplayed voicemails. Each step holds its own copy of the
// voicemail, so it does not depend on the vector staying as it is.
void VoicemailsTableDelegate::markAllPlayed(std::function<bool(const Voicemail&)> where) {
    collapseExpandedRow();
    if (links_.showProgress) links_.showProgress();
    std::weak_ptr<VoicemailsTableDelegate> weak = weak_from_this();
    for (const auto& listed : voicemails) {
        if (!listed.isNew || !where(listed)) continue;
        links_.addOperation([weak, listed] {
            if (auto self = weak.lock()) self->markPlayed(listed);
        });
    }
    // Queued last, so the sync goes out after the steps before it have sent their marks.
    links_.addOperation([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->links_.hideProgress) self->links_.hideProgress();
        self->send([](VoicemailStanzaHandler& handler) { handler.sendSyncStanza(); });
    });
}

}  // namespace qv
