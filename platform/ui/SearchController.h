#pragma once

#include <memory>

#include "platform/ui/SearchBar.h"

namespace qv::platform::ui {

class SearchController;

// Told to show results for the search bar's text: when the search becomes active and on every
// change of its text while active.
class SearchResultsUpdating {
public:
    virtual ~SearchResultsUpdating() = default;
    virtual void updateSearchResultsForSearchController(SearchController& controller) = 0;
};

// A search bar and the state of a search: it turns active when the user starts editing the bar
// (or the app says so) and inactive on the cancel button, which also clears the text and takes
// the focus. A navigation item can carry one in the navigation bar. Main queue only; holds its
// results updater weakly.
class SearchController : public std::enable_shared_from_this<SearchController> {
public:
    static std::shared_ptr<SearchController> create();

    const std::shared_ptr<SearchBar>& searchBar() const { return bar_; }
    void setSearchResultsUpdater(std::weak_ptr<SearchResultsUpdating> updater) { updater_ = std::move(updater); }
    bool isActive() const { return active_; }
    void setActive(bool active);
    bool obscuresBackgroundDuringPresentation() const { return obscures_; }
    void setObscuresBackgroundDuringPresentation(bool obscures) { obscures_ = obscures; }

private:
    void update();

    std::shared_ptr<SearchBar> bar_ = SearchBar::create();
    std::weak_ptr<SearchResultsUpdating> updater_;
    bool active_ = false;
    bool obscures_ = true;
};

}  // namespace qv::platform::ui
