/*
 * Turns a batch of list edits into a map from old rows to new ones. Edits pile up in the model,
 * and commit() then works out the layout they imply and compares it with the counts it is given.
 * ListSelection::carry() reads the resulting Outcome to keep the selection on the same rows. Old
 * and new paths are separate numberings, so a path is only meaningful together with the side of
 * the batch it belongs to.
 */
#include "platform/ui/ListModel.h"

#include <algorithm>
#include <set>

namespace qv::platform::ui {

std::string IndexPath::describe() const { return std::to_string(section) + "." + std::to_string(row); }

const char* animationName(RowAnimation animation) {
    switch (animation) {
        case RowAnimation::Fade: return "fade";
        case RowAnimation::Right: return "right";
        case RowAnimation::Left: return "left";
        case RowAnimation::Top: return "top";
        case RowAnimation::Bottom: return "bottom";
        case RowAnimation::None: return "none";
        case RowAnimation::Middle: return "middle";
        case RowAnimation::Automatic: return "automatic";
    }
    // Reached only by a value outside the enum, such as one cast from an int.
    return "none";
}

std::string ListChange::describe(bool items) const {
    const char* rows = items ? "Items" : "Rows";
    std::string name;
    switch (kind) {
        case Kind::ReloadData: return "reloadData";
        case Kind::BeginUpdates: return "beginUpdates";
        case Kind::EndUpdates: return "endUpdates";
        case Kind::Inconsistent: return "inconsistent";
        case Kind::InsertRows: name = std::string("insert") + rows; break;
        case Kind::DeleteRows: name = std::string("delete") + rows; break;
        case Kind::ReloadRows: name = std::string("reload") + rows; break;
        case Kind::MoveRow: name = items ? "moveItem" : "moveRow"; break;
        case Kind::InsertSections: name = "insertSections"; break;
        case Kind::DeleteSections: name = "deleteSections"; break;
        case Kind::ReloadSections: name = "reloadSections"; break;
        case Kind::MoveSection: name = "moveSection"; break;
    }
    std::string list;
    for (const IndexPath& p : indexPaths) list += (list.empty() ? "" : ",") + p.describe();
    for (const std::size_t s : sections) list += (list.empty() ? "" : ",") + std::to_string(s);
    std::string out = name + " [" + list + "]";
    // Moves leave the animation out: a move from 0.1 to 0.3 reads "moveRow [0.1,0.3]".
    if (kind != Kind::MoveRow && kind != Kind::MoveSection) out += std::string(" ") + animationName(animation);
    return out;
}

void ListModel::clearBatch() {
    insertedRows_.clear();
    deletedRows_.clear();
    reloadedRows_.clear();
    movedRows_.clear();
    insertedSections_.clear();
    deletedSections_.clear();
    reloadedSections_.clear();
    movedSections_.clear();
}

// Pairs each new section with an old one, then does the same for the rows inside each pair.
// Inserts and moves claim their slots first and the survivors fill the gaps in their old order, so
// a slot claimed twice or left empty shows that the batch doesn't fit the counts.
ListModel::Outcome ListModel::commit(std::vector<std::size_t> newCounts) {
    Outcome outcome;
    const std::vector<std::size_t> old = counts_;
    // Taken before any check, so the new counts stay in force even when the batch fails; `old`
    // keeps the previous ones for checking old paths.
    counts_ = std::move(newCounts);
    const std::vector<std::size_t>& now = counts_;
    // Failing exits go through here, so the edits don't leak into the next batch and a half-filled
    // `outcome` is dropped.
    auto fail = [&] {
        clearBatch();
        return Outcome{false, {}, {}};
    };

    // Where each new section came from: an old section, or nowhere (inserted).
    constexpr long kInserted = -1;
    const std::set<std::size_t> deletedSections(deletedSections_.begin(), deletedSections_.end());
    std::set<std::size_t> movedFrom;
    for (const auto& [from, to] : movedSections_) movedFrom.insert(from);
    // A section deleted twice counts once. With 3 old sections, one deleted and two inserted,
    // there must be 4 now: 4 + 1 == 3 + 2.
    if (now.size() + deletedSections.size() != old.size() + insertedSections_.size()) return fail();
    std::vector<std::optional<long>> source(now.size());
    for (const std::size_t s : insertedSections_) {
        if (s >= now.size() || source[s]) return fail();
        source[s] = kInserted;
    }
    for (const auto& [from, to] : movedSections_) {
        if (to >= now.size() || from >= old.size() || source[to]) return fail();
        source[to] = static_cast<long>(from);
    }
    // Of old sections 0, 1 and 2, deleting 0 and inserting 2 leaves slots 0 and 1 open, which take
    // old 1 and 2.
    std::size_t next = 0;
    for (std::size_t s = 0; s < old.size(); ++s) {
        if (deletedSections.count(s) || movedFrom.count(s)) continue;
        while (next < now.size() && source[next]) ++next;
        if (next == now.size()) return fail();
        source[next] = static_cast<long>(s);
    }
    for (const auto& s : source) {
        if (!s) return fail();
    }

    const std::set<std::size_t> reloadedSections(reloadedSections_.begin(), reloadedSections_.end());
    for (const IndexPath& p : deletedRows_) {
        if (p.section >= old.size() || p.row >= old[p.section]) return fail();
    }
    // The row loop below indexes `filled` by inserted row and relies on this check.
    for (const IndexPath& p : insertedRows_) {
        if (p.section >= now.size() || p.row >= now[p.section]) return fail();
    }
    const std::set<IndexPath> reloadedRows(reloadedRows_.begin(), reloadedRows_.end());

    for (std::size_t ns = 0; ns < now.size(); ++ns) {
        const long os = *source[ns];
        // Reloading a section outweighs the row edits in it: all its new rows are fresh, with no
        // matching.
        if (os == kInserted || reloadedSections.count(static_cast<std::size_t>(os))) {
            for (std::size_t r = 0; r < now[ns]; ++r) outcome.fresh.push_back({ns, r});
            continue;
        }
        const auto oldSection = static_cast<std::size_t>(os);
        // A set, so a row both deleted and moved away leaves a single gap.
        std::set<std::size_t> gone;
        for (const IndexPath& p : deletedRows_) {
            if (p.section == oldSection) gone.insert(p.row);
        }
        for (const auto& [from, to] : movedRows_) {
            if (from.section == oldSection) gone.insert(from.row);
        }
        // Each new row: inserted, moved in, or the next old row that stayed.
        std::vector<std::optional<IndexPath>> rows(now[ns]);
        // An inserted row and an open slot both look empty in `rows`; this tells them apart.
        std::vector<bool> filled(now[ns], false);
        for (const IndexPath& p : insertedRows_) {
            if (p.section != ns) continue;
            if (filled[p.row]) return fail();
            filled[p.row] = true;
        }
        for (const auto& [from, to] : movedRows_) {
            if (to.section != ns) continue;
            if (to.row >= now[ns] || filled[to.row] || from.section >= old.size() || from.row >= old[from.section]) return fail();
            filled[to.row] = true;
            rows[to.row] = from;
        }
        // With 4 old rows, deleting 1 and inserting 0 gives new row 0 as inserted, and new 1, 2
        // and 3 from old 0, 2 and 3.
        std::size_t row = 0;
        for (std::size_t r = 0; r < old[oldSection]; ++r) {
            if (gone.count(r)) continue;
            while (row < now[ns] && filled[row]) ++row;
            if (row == now[ns]) return fail();
            filled[row] = true;
            rows[row] = IndexPath{oldSection, r};
        }
        // Too few survivors leave a slot open: 3 old rows without edits can't fill 4.
        if (std::find(filled.begin(), filled.end(), false) != filled.end()) return fail();
        for (std::size_t r = 0; r < now[ns]; ++r) {
            const IndexPath here{ns, r};
            // Reloads are old paths, so the lookup uses where the row came from; a row both moved
            // and reloaded is fresh.
            if (!rows[r] || reloadedRows.count(*rows[r])) {
                outcome.fresh.push_back(here);
            } else {
                outcome.moved[*rows[r]] = here;
            }
        }
    }
    clearBatch();
    return outcome;
}

bool ListSelection::contains(IndexPath path) const { return std::find(paths.begin(), paths.end(), path) != paths.end(); }

std::vector<IndexPath> ListSelection::select(IndexPath path) {
    std::vector<IndexPath> replaced;
    if (!multiple) {
        for (const IndexPath& p : paths) {
            if (p != path) replaced.push_back(p);
        }
        // Done after the scan, since deselect() erases from the `paths` being iterated.
        for (const IndexPath& p : replaced) deselect(p);
    }
    if (!contains(path)) paths.push_back(path);
    return replaced;
}

bool ListSelection::deselect(IndexPath path) {
    const auto it = std::find(paths.begin(), paths.end(), path);
    if (it == paths.end()) return false;
    paths.erase(it);
    return true;
}

// Reloaded rows are in `fresh`, not `moved`, so they lose their selection too, and an inconsistent
// batch clears it all.
void ListSelection::carry(const ListModel::Outcome& outcome) {
    std::vector<IndexPath> carried;
    for (const IndexPath& path : paths) {
        if (const auto it = outcome.moved.find(path); it != outcome.moved.end()) carried.push_back(it->second);
    }
    paths = std::move(carried);
}

}  // namespace qv::platform::ui
