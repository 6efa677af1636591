/*
 * Ties a search bar's events to an active flag and asks the results updater to refresh on each
 * switch and on text changes while active.
 */
#include "platform/ui/SearchController.h"

namespace qv::platform::ui {

std::shared_ptr<SearchController> SearchController::create() {
    auto controller = std::make_shared<SearchController>();
    std::weak_ptr<SearchController> weak = controller;
    controller->bar_->searchTextField()->addAction(ControlEventEditingDidBegin, [weak](Control&) {
        if (auto c = weak.lock()) c->setActive(true);
    });
    controller->bar_->setOnTextChange([weak] {
        if (auto c = weak.lock(); c && c->active_) c->update();
    });
    controller->bar_->setOnCancel([weak] {
        if (auto c = weak.lock()) c->setActive(false);
    });
    return controller;
}

void SearchController::setActive(bool active) {
    if (active_ == active) return;
    // Set before the focus goes, so code that runs as editing ends already sees the new state.
    active_ = active;
    if (!active) {
        const auto& field = bar_->searchTextField();
        if (!field->resignFirstResponder() && field->isEditing()) field->endEditing();
        // Cleared ahead of `update`, so the updater reads an empty text.
        bar_->setText({});
    }
    update();
}

void SearchController::update() {
    if (auto updater = updater_.lock()) updater->updateSearchResultsForSearchController(*this);
}

}  // namespace qv::platform::ui
