/*
 * Keeps the result of a fetch as a sorted, sectioned list and tells a delegate how it changes.
 * performFetch resolves the entity, predicate, order and section attribute, loads the objects and
 * then registers contextChanged with the context. A change report that touches the entity takes
 * the changed objects out of the list, merges those that match back in by order, and rebuilds the
 * sections. Comparing the old and new lists then yields deletes, inserts, moves and updates. The
 * origin path of a change refers to the old list, its target path to the new one.
 */
#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace qv::platform::store {

namespace {

// Which items form the longest run whose `positions` increase (one such run when there are several).
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& positions) {
    // tails[k] is the index of the smallest position found so far that ends a run of k + 1 items,
    // and previous links each item to the one before it in its run. For positions {2, 0, 1}, tails
    // goes from [0] to [1] to [1, 2], and walking back from index 2 to index 1 keeps the last two
    // items.
    const std::size_t n = positions.size();
    std::vector<std::size_t> tails;       // index into positions of the tail of each length
    std::vector<std::ptrdiff_t> previous(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        // The positions that tails points to stay in increasing order, which is what allows a
        // binary search.
        auto it = std::lower_bound(tails.begin(), tails.end(), positions[i],
                                   [&](std::size_t index, std::size_t value) { return positions[index] < value; });
        if (it != tails.begin()) previous[i] = static_cast<std::ptrdiff_t>(*(it - 1));
        if (it == tails.end()) {
            tails.push_back(i);
        } else {
            *it = i;
        }
    }
    std::vector<bool> kept(n, false);
    std::ptrdiff_t at = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back());
    while (at >= 0) {
        kept[static_cast<std::size_t>(at)] = true;
        at = previous[static_cast<std::size_t>(at)];
    }
    return kept;
}

}  // namespace

FetchedResultsController::FetchedResultsController(std::shared_ptr<ManagedObjectContext> context, FetchRequest request,
                                                   std::optional<std::string> sectionNameKeyPath)
    : context_(std::move(context)), request_(std::move(request)), sectionNameKeyPath_(std::move(sectionNameKeyPath)) {
    // contextChanged merges into the complete result and knows no window, so a limit or offset set
    // by the caller is dropped.
    request_.fetchLimit = 0;
    request_.fetchOffset = 0;
}

std::optional<StoreError> FetchedResultsController::performFetch() {
    entity_ = context_->model().entity(request_.entityName);
    if (!entity_) return StoreError::store(StoreError::kInvalidRequest, "no entity \"" + request_.entityName + "\"");
    predicate_.reset();
    if (request_.predicate) {
        auto compiled = CompiledPredicate::compile(*request_.predicate, *entity_);
        if (!compiled) return compiled.error();
        predicate_ = std::move(compiled.value());
    }
    auto order = SortOrder::resolve(request_.sortDescriptors, *entity_);
    if (!order) return order.error();
    order_ = std::move(order.value());
    sectionAttribute_.reset();
    if (sectionNameKeyPath_) {
        sectionAttribute_ = entity_->attributeIndex(*sectionNameKeyPath_);
        // Sections are runs of neighbours with equal names. If the list were sorted first by
        // something else, one name could turn up in several runs.
        if (!sectionAttribute_ || order_.empty() || order_.keys().front().first != *sectionAttribute_) {
            return StoreError::store(StoreError::kInvalidRequest, "sections need the first sort key");
        }
    }
    auto fetched = context_->executeFetch(request_);
    if (!fetched) return fetched.error();
    objects_ = std::move(fetched.value());
    sections_ = sectionsOf(objects_);
    // Registered after the list is filled, since contextChanged merges into it. The callback holds
    // a bare this, so the observation must not outlive the controller or see it moved.
    observation_ = context_->addChangeObserver([this](const ObjectChanges& changes) { contextChanged(changes); });
    return std::nullopt;
}

std::string FetchedResultsController::sectionName(const ManagedObject& object) const {
    if (!sectionAttribute_) return std::string();
    const Value& value = object.value(*sectionAttribute_);
    if (const auto* text = value.asText()) return *text;
    if (const auto* number = value.asInteger()) return std::to_string(*number);
    if (const auto* flag = value.asBool()) return *flag ? "1" : "0";
    if (const auto* number = value.asReal()) return std::to_string(*number);
    if (const auto* date = value.asDate()) {
        return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(date->time_since_epoch()).count());
    }
    // Null and the kinds not handled above share the empty name.
    return std::string();
}

std::vector<FetchedResultsController::Section> FetchedResultsController::sectionsOf(
    const std::vector<std::shared_ptr<ManagedObject>>& objects) const {
    std::vector<Section> sections;
    if (!sectionAttribute_) {
        // Without a section attribute there is one section even when the list is empty; with one,
        // an empty list has no sections.
        sections.push_back(Section{std::string(), 0, objects.size()});
        return sections;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::string name = sectionName(*objects[i]);
        // Names A, A, B give section A from 0 with two objects and section B from 2 with one.
        if (sections.empty() || sections.back().name != name) sections.push_back(Section{std::move(name), i, 0});
        ++sections.back().count;
    }
    return sections;
}

std::vector<SectionInfo> FetchedResultsController::sections() const {
    std::vector<SectionInfo> infos;
    infos.reserve(sections_.size());
    for (const auto& section : sections_) infos.push_back(SectionInfo{section.name, section.count});
    return infos;
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(IndexPath path) const {
    if (path.section >= sections_.size() || path.row >= sections_[path.section].count) return nullptr;
    // Rows count from the start of their section: if section 1 begins at 2, its row 0 is the third
    // object of the list.
    return objects_[sections_[path.section].begin + path.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject& object) const {
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        for (std::size_t r = 0; r < sections_[s].count; ++r) {
            if (objects_[sections_[s].begin + r].get() == &object) return IndexPath{s, r};
        }
    }
    return std::nullopt;
}

void FetchedResultsController::contextChanged(const ObjectChanges& changes) {
    std::unordered_set<const ManagedObject*> changed;
    std::unordered_set<const ManagedObject*> updated;
    std::vector<std::shared_ptr<ManagedObject>> candidates;
    for (const auto& object : changes.deleted) {
        // Deleted objects go into changed but are not made candidates here, which is how they drop
        // out of the list below.
        if (&object->entity() == entity_.get()) changed.insert(object.get());
    }
    for (const auto* list : {&changes.inserted, &changes.updated}) {
        for (const auto& object : *list) {
            if (&object->entity() != entity_.get()) continue;
            changed.insert(object.get());
            if (list == &changes.updated) updated.insert(object.get());
            // An object that no longer matches is left out of the candidates, so it vanishes from
            // the list and is reported as a delete.
            if (!predicate_ || predicate_->evaluate(object->values())) candidates.push_back(object);
        }
    }
    if (changed.empty()) return;

    // The objects that did not change keep their order; the changed ones that match go in
    // where the order puts them.
    const auto oldObjects = objects_;
    // The old list and sections serve the comparison below, and the shared pointers in oldObjects
    // keep removed objects alive until the delegate has heard of them.
    const auto oldSections = sections_;
    std::vector<std::shared_ptr<ManagedObject>> stable;
    stable.reserve(oldObjects.size());
    for (const auto& object : oldObjects) {
        if (!changed.contains(object.get())) stable.push_back(object);
    }
    std::sort(candidates.begin(), candidates.end(), order_);
    std::vector<std::shared_ptr<ManagedObject>> merged;
    merged.reserve(stable.size() + candidates.size());
    // The merge needs both ranges sorted by order_: the unchanged objects are through the order
    // they kept, the candidates through the sort above. On a tie the unchanged object comes first.
    std::merge(stable.begin(), stable.end(), candidates.begin(), candidates.end(), std::back_inserter(merged), order_);
    objects_ = std::move(merged);
    sections_ = sectionsOf(objects_);

    auto pathsOf = [](const std::vector<std::shared_ptr<ManagedObject>>& objects, const std::vector<Section>& sections) {
        std::unordered_map<const ManagedObject*, IndexPath> paths;
        for (std::size_t s = 0; s < sections.size(); ++s) {
            for (std::size_t r = 0; r < sections[s].count; ++r) paths[objects[sections[s].begin + r].get()] = IndexPath{s, r};
        }
        return paths;
    };
    const auto oldPaths = pathsOf(oldObjects, oldSections);
    const auto newPaths = pathsOf(objects_, sections_);

    // How many unchanged objects precede each object, before and after.
    auto stableBefore = [&](const std::vector<std::shared_ptr<ManagedObject>>& objects) {
        std::unordered_map<const ManagedObject*, std::size_t> counts;
        std::size_t seen = 0;
        for (const auto& object : objects) {
            if (changed.contains(object.get())) {
                // The count names the gap an object sits in. With only B changed, the list A B C
                // puts B in gap 1, and A C B puts it in gap 2.
                counts[object.get()] = seen;
            } else {
                ++seen;
            }
        }
        return counts;
    };
    const auto oldGaps = stableBefore(oldObjects);
    const auto newGaps = stableBefore(objects_);

    struct ObjectChange {
        std::shared_ptr<ManagedObject> object;
        std::optional<IndexPath> from;
        std::optional<IndexPath> to;
    };
    std::vector<ObjectChange> deletes, inserts, moves, updates;
    for (const auto& object : oldObjects) {
        if (!newPaths.contains(object.get())) deletes.push_back({object, oldPaths.at(object.get()), std::nullopt});
    }
    // Updated objects that stay: grouped by the gap between unchanged objects they sit in.
    std::map<std::size_t, std::vector<std::shared_ptr<ManagedObject>>> byGap;
    std::unordered_map<const ManagedObject*, std::size_t> oldRank;
    for (std::size_t i = 0; i < oldObjects.size(); ++i) oldRank[oldObjects[i].get()] = i;
    for (const auto& object : objects_) {
        const auto* raw = object.get();
        // Absence from the old list makes it an insert, even when the context reported an update,
        // as when an edit makes the object match the predicate.
        if (!oldPaths.contains(raw)) {
            inserts.push_back({object, std::nullopt, newPaths.at(raw)});
            continue;
        }
        // Unchanged objects may shift to other rows because of their neighbours; that is not
        // reported.
        if (!updated.contains(raw)) continue;
        const bool sameGap = oldGaps.at(raw) == newGaps.at(raw);
        // Names are compared, since the same section may have a new index once another has come or
        // gone.
        const bool sameSection = oldSections[oldPaths.at(raw).section].name == sections_[newPaths.at(raw).section].name;
        if (sameGap && sameSection) {
            byGap[newGaps.at(raw)].push_back(object);
        } else {
            moves.push_back({object, oldPaths.at(raw), newPaths.at(raw)});
        }
    }
    for (auto& [gap, objects] : byGap) {
        // Within one gap, those outside the longest run that kept its old order moved.
        std::vector<std::size_t> ranks;
        // The objects of a gap are in their new order, so their old ranks would simply increase
        // had nothing moved. Ranks 4, 2, 3 make the first object a move and the other two updates.
        for (const auto& object : objects) ranks.push_back(oldRank.at(object.get()));
        const auto kept = longestIncreasing(ranks);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const auto* raw = objects[i].get();
            (kept[i] ? updates : moves).push_back({objects[i], oldPaths.at(raw), newPaths.at(raw)});
        }
    }

    std::vector<std::pair<std::size_t, SectionInfo>> deletedSections, insertedSections;
    if (sectionAttribute_) {
        std::unordered_set<std::string> oldNames, newNames;
        for (const auto& section : oldSections) oldNames.insert(section.name);
        for (const auto& section : sections_) newNames.insert(section.name);
        for (std::size_t s = 0; s < oldSections.size(); ++s) {
            // A deleted section is reported with its old index and a count of 0, an inserted one
            // with its new index and count.
            if (!newNames.contains(oldSections[s].name)) deletedSections.push_back({s, {oldSections[s].name, 0}});
        }
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            if (!oldNames.contains(sections_[s].name)) insertedSections.push_back({s, {sections_[s].name, sections_[s].count}});
        }
    }
    // Nothing is left to tell when, for instance, the changed objects were not in the list before
    // and do not match now.
    if (deletes.empty() && inserts.empty() && moves.empty() && updates.empty() && deletedSections.empty() &&
        insertedSections.empty()) {
        return;
    }
    auto delegate = delegate_.lock();
    // The list has already been replaced at this point, so it is kept current even without a
    // delegate, and a delegate that reads the controller in controllerWillChangeContent sees the
    // new content.
    if (!delegate) return;
    delegate->controllerWillChangeContent(*this);
    for (const auto& [index, info] : deletedSections) {
        delegate->controllerDidChangeSection(*this, info, index, ResultsChangeType::Delete);
    }
    for (const auto& [index, info] : insertedSections) {
        delegate->controllerDidChangeSection(*this, info, index, ResultsChangeType::Insert);
    }
    // Objects follow sections; a delete has no target path and an insert no origin.
    for (const auto& change : deletes) {
        delegate->controllerDidChangeObject(*this, change.object, change.from, ResultsChangeType::Delete, change.to);
    }
    for (const auto& change : inserts) {
        delegate->controllerDidChangeObject(*this, change.object, change.from, ResultsChangeType::Insert, change.to);
    }
    for (const auto& change : moves) {
        delegate->controllerDidChangeObject(*this, change.object, change.from, ResultsChangeType::Move, change.to);
    }
    for (const auto& change : updates) {
        delegate->controllerDidChangeObject(*this, change.object, change.from, ResultsChangeType::Update, change.to);
    }
    delegate->controllerDidChangeContent(*this);
}

}  // namespace qv::platform::store
