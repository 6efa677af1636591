/*
 * Drives a search bar and its controller through a test host and compares the exact order of what
 * they report. One recorder serves as both bar delegate and results updater, so a single list
 * shows how the two streams interleave. Each test builds its own screen and starts with an empty
 * list.
 */
#include "platform/ui/SearchController.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// Records what the bar and the controller tell.
struct Recorder : SearchBarDelegate, SearchResultsUpdating {
    std::vector<std::string> events;
    void searchBarTextDidBeginEditing(SearchBar&) override { events.push_back("begin"); }
    void searchBarTextDidEndEditing(SearchBar&) override { events.push_back("end"); }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override { events.push_back("change " + text); }
    void searchBarSearchButtonClicked(SearchBar&) override { events.push_back("search"); }
    void searchBarCancelButtonClicked(SearchBar&) override { events.push_back("cancel"); }
    void updateSearchResultsForSearchController(SearchController& c) override {
        // Reads state and text back from the controller, so an entry shows what an updater would
        // see at that very moment.
        events.push_back(std::string("update ") + (c.isActive() ? "active " : "inactive ") + c.searchBar()->text());
    }
};

struct SearchScreen {
    UITestHost host;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<SearchController> search = SearchController::create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    SearchScreen() {
        auto bar = search->searchBar();
        bar->setFrame({0, 100, 390, 56});
        bar->searchTextField()->setAccessibilityIdentifier("search");
        bar->setShowsCancelButton(true);
        // The recorder is held weakly by the bar and the controller; the `recorder` member keeps
        // it alive.
        bar->setDelegate(recorder);
        search->setSearchResultsUpdater(recorder);
        screen->view()->addSubview(bar);
        screen->navigationItem().setSearchController(search);
        host.show(screen);
    }
};

TEST(SearchController, ActivatesOnEditingUpdatesOnEachChangeAndCancels) {
    SearchScreen s;
    EXPECT_EQ(s.search->searchBar()->searchTextField()->returnKeyType(), ReturnKeyType::Search);
    ASSERT_TRUE(s.host.driver.typeText("search", "ab")) << s.host.driver.lastError();
    EXPECT_TRUE(s.search->isActive());
    EXPECT_TRUE(s.host.app.keyboard().isShown());
    ASSERT_TRUE(s.host.driver.deleteBackward("search"));
    ASSERT_TRUE(s.host.driver.pressReturn("search"));
    // Focus gives "begin" and an update with empty text. Typing "ab" gives two change and update
    // pairs, and the deletion brings back "a". Return adds just "search": no "end" is expected, so
    // editing goes on.
    EXPECT_EQ(s.recorder->events, (std::vector<std::string>{"begin", "update active ", "change a", "update active a", "change ab",
                                                            "update active ab", "change a", "update active a", "search"}));

    s.recorder->events.clear();
    ASSERT_TRUE(s.host.driver.tap("Cancel"));
    EXPECT_FALSE(s.search->isActive());
    EXPECT_EQ(s.search->searchBar()->text(), "");
    EXPECT_FALSE(s.search->searchBar()->searchTextField()->isFirstResponder());
    EXPECT_FALSE(s.host.app.keyboard().isShown());
    // The delegate hears "cancel" before the controller turns inactive. Giving up the focus then
    // gives "end", and clearing the text adds no "change" entry.
    EXPECT_EQ(s.recorder->events, (std::vector<std::string>{"cancel", "end", "update inactive "}));
}

TEST(SearchController, TheAppsOwnChangesAreNoSearch) {
    SearchScreen s;
    // The search is inactive and the text is set by the app, so neither delegate nor updater may
    // hear of it.
    s.search->searchBar()->setText("cats");
    EXPECT_TRUE(s.recorder->events.empty());
    // Made active by the app, the updater is asked at once for the text shown.
    s.search->setActive(true);
    EXPECT_EQ(s.recorder->events, (std::vector<std::string>{"update active cats"}));
    EXPECT_EQ(s.screen->navigationItem().searchController(), s.search);
    // The cancel button hides with the bar's setting and then cannot be tapped.
    EXPECT_TRUE(s.host.driver.exists("Cancel"));
    s.search->searchBar()->setShowsCancelButton(false);
    EXPECT_FALSE(s.host.driver.tap("Cancel"));
}

}  // namespace
}  // namespace qv::platform::ui
