/*
 * Drives the sticker picker in a simulated UI host and checks what it asks for and what it
 * displays. The fixture's tests call show() to push the screen, reply to the search stanza with
 * answer(), and compare the vectors that the links have filled. The host and the stream run on one
 * test runtime, so delayed work waits until a test advances the clock or settles the host. The
 * last three tests do without the fixture: one lays out the grid on a pad, one compares bare
 * layout values, and one feeds the picture loader with downloads in a chosen order.
 */
#include "messaging/screens/StickerCollectionViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/views/AnimatedImageView.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/attachments/StickerImageCache.h"
#include "platform/AtomicFile.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/FeatureStanzaHandlers.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using LoginWait = StickerDataSource::LoginWait;

constexpr const char* kTags =
    "<stickers><tag name=\"cat\" image=\"https://s.test/tags/cat.gif\"/><tag name=\"dog\" image=\"https://s.test/tags/dog.gif\"/></stickers>";
// The first title holds an escaped ampersand, which has to come out as "Cat & hat" in the selected
// event. The cells load nanogif, while a picked sticker is downloaded from tinygif.
constexpr const char* kCats =
    "<stickers><sticker id=\"c1\" tinygif=\"https://s.test/c1t.gif\" nanogif=\"https://s.test/c1n.gif\" title=\"Cat &amp; hat\"/>"
    "<sticker id=\"c2\" tinygif=\"https://s.test/c2t.gif\" nanogif=\"https://s.test/c2n.gif\"/></stickers>";

// The picker in a navigation controller, searching over the real sticker search on a stream
// under test, on the virtual clock. The login wait, the network and the download are the test's.
class StickerCollectionViewControllerTest : public ::testing::Test {
protected:
    explicit StickerCollectionViewControllerTest(ui::DeviceDescription device = {}) : host(rt, device) {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<StickerStanzaHandler>(under.stream);
    }

    // The lambdas that record something capture the fixture, so the screen must not call them once
    // the fixture is gone. root, window and screen are declared after the vectors, and members are
    // destroyed in reverse order, so these references go first.
    StickerCollectionViewController::Links links() {
        StickerCollectionViewController::Links links;
        links.data.waitTillLogged = [this](double timeout, double interval, std::function<void(LoginWait)> answer) {
            waits.push_back(std::to_string(static_cast<int>(timeout)) + "/" + std::to_string(static_cast<int>(interval)));
            // An unreachable network wins over login, so a test that clears reachable need not
            // change login too. The answer comes before this call returns, so fetch() has sent its
            // search or set its placeholder by the time it returns.
            answer(reachable ? login : LoginWait::noNetwork);
        };
        links.data.fetchStickers = [this](const std::string& search, StickerSearch::Completion completion) {
            searches.push_back(search);
            StickerSearch::fetchStickers(*handler, "https://w.test", search, std::move(completion));
        };
        links.data.isReachable = [this] { return reachable; };
        links.data.loadImage = [this](const std::string& url, AnimatedImageView&) { loadedImages.push_back(url); };
        links.expand = [this](const std::string& url, const std::string& id, StickerCollectionViewController::DownloadReceiver receiver) {
            // The receiver is kept instead of being called, which lets a test look at the overlay
            // before the download ends and choose its outcome. A second pick replaces the receiver
            // of the first.
            downloads.push_back(url + " as " + id);
            pendingDownload = std::move(receiver);
        };
        links.newMessageId = [] { return std::string("6f1c0b7e-0000-4000-8000-000000000001"); };
        links.trackEvent = [this](const std::string& event, const std::map<std::string, std::string>& info) {
            std::string line = event;
            // The map is walked in key order, so the line is the same on each run: the selected
            // event gives its action name first and then "title=Cat & hat".
            for (const auto& [key, value] : info) line += " " + key + "=" + value;
            events.push_back(line);
        };
        links.progressOverlay = [this](bool shown) { overlay.push_back(shown); };
        // This counts the request and dismisses nothing, so a test that wants the sheet gone has
        // to dismiss it itself.
        links.dismissSheet = [this](const std::shared_ptr<ui::ViewController>&) { ++sheetDismissals; };
        links.data.impact = [this] { ++impacts; };
        return links;
    }

    // The picker pushed on a navigation stack (as the split view's detail pane).
    void show() {
        // A plain controller lies under the picker, so a pop has somewhere to go and a stack of
        // one controller shows that the picker has left.
        auto first = std::make_shared<ui::ViewController>();
        root = std::make_shared<ui::NavigationController>(first);
        window = host.show(root);
        screen = std::make_shared<StickerCollectionViewController>(rt.runtime, links());
        screen->setResultClosure([this](std::shared_ptr<AttachmentItem> item, int source, bool cancelled) {
            results.push_back({item, source, cancelled});
        });
        root->pushViewController(screen, false);
        // Runs the queued work, after which the opening search has been sent if login and network
        // allow it.
        host.settle();
    }

    // Answers the last search sent.
    void answer(const std::string& body) {
        under.answer("result", body);
        host.settle();
    }

    std::string background() {
        auto view = screen->dataSource()->backgroundView();
        return view ? host.driver.dump(*view) : "(none)";
    }
    std::vector<std::string> shownItems() {
        std::vector<std::string> names;
        auto& grid = *screen->collectionView();
        // The count comes from the grid and the elements from the data source, so a row that the
        // grid counts and the source lacks turns up as "?" instead of going unnoticed.
        for (std::size_t row = 0; row < grid.numberOfItems(0); ++row) {
            auto element = screen->dataSource()->element(row);
            if (!element) names.push_back("?");
            else if (element->isTag()) names.push_back("tag " + std::get<StickerElement::Tag>(element->value).name);
            else names.push_back("sticker " + std::get<StickerElement::Sticker>(element->value).id);
        }
        return names;
    }
    // Presses the keys 200 ms apart, which is less than the half-second search delay, so the delay
    // starts again with each key. ASSERT_TRUE returns from this helper and not from the calling
    // test, so after a failed key the test still runs on.
    void type(const std::string& text) {
        for (char c : text) {
            ASSERT_TRUE(host.driver.typeText("stickers.searchText", std::string(1, c))) << host.driver.lastError();
            host.advanceBy(200ms);
        }
    }
    static std::shared_ptr<AttachmentItem> picture() {
        auto image = platform::Image::make(4, 4, Bytes(64, 0x80));
        return image ? AttachmentItem::withImage(*image) : nullptr;
    }

    struct Result {
        std::shared_ptr<AttachmentItem> item;
        int source;
        bool cancelled;
    };

    // rt has to stay the first member: host and under are built from it, and it must outlive them.
    platform::testing::TestRuntime rt;
    ui::testing::UITestHost host;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<StickerStanzaHandler> handler;
    // Read when the login wait is answered, so a test sets it before show().
    LoginWait login = LoginWait::logged;
    bool reachable = true;
    std::vector<std::string> waits, searches, loadedImages, downloads, events;
    std::vector<bool> overlay;
    int sheetDismissals = 0, impacts = 0;
    StickerCollectionViewController::DownloadReceiver pendingDownload;
    std::vector<Result> results;
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<StickerCollectionViewController> screen;
};

// Follows the opening from the loading view to the filled grid. The loading state has to be
// checked before answer(), because the reply takes the placeholder away.
TEST_F(StickerCollectionViewControllerTest, OpensOnTheSuggestedTagsUnderTheirHeader) {
    show();
    // The suggestions are asked for once, after a loading placeholder.
    EXPECT_EQ(waits, (std::vector<std::string>{"8/1"}));
    EXPECT_EQ(searches, (std::vector<std::string>{""}));
    EXPECT_EQ(under.lastSent(), "<iq from=\"me@svc.test\" type=\"get\" id=\"0\"><get-stickers xmlns=\"https://w.test/sticker\"></get-stickers></iq>");
    EXPECT_NE(background().find("ActivityIndicator"), std::string::npos) << background();
    testing::expectScreenGolden(host.driver, *window, "stickers-loading");
    answer(kTags);
    EXPECT_EQ(background(), "(none)");
    EXPECT_EQ(shownItems(), (std::vector<std::string>{"tag cat", "tag dog"}));
    EXPECT_TRUE(host.driver.exists("Tap to search or press and hold to use sticker"));
    EXPECT_EQ(loadedImages, (std::vector<std::string>{"https://s.test/tags/cat.gif", "https://s.test/tags/dog.gif"}));
    EXPECT_EQ(events, (std::vector<std::string>{"stickers cutileventlogger.actionname.key=start"}));
    testing::expectScreenGolden(host.driver, *window, "stickers-tags");
    auto dump = host.driver.dump(*screen->collectionView());
    EXPECT_NE(dump.find("cat"), std::string::npos) << dump;
}

TEST_F(StickerCollectionViewControllerTest, TypingSearchesOnceHalfASecondAfterTheLastKey) {
    show();
    answer(kTags);
    ASSERT_TRUE(host.driver.tap("stickers.search"));
    host.advanceBy(200ms);
    type("cat");
    // type() has let 200 ms pass since the "t", so the search is still waiting; the next 300 ms
    // complete the half second.
    EXPECT_EQ(searches, (std::vector<std::string>{""}));
    host.advanceBy(300ms);
    EXPECT_EQ(searches, (std::vector<std::string>{"", "cat"}));
    EXPECT_NE(under.lastSent().find("search=\"cat\""), std::string::npos) << under.lastSent();
    answer(kCats);
    EXPECT_EQ(shownItems(), (std::vector<std::string>{"sticker c1", "sticker c2"}));
    EXPECT_FALSE(host.driver.exists("Tap to search or press and hold to use sticker"));
    testing::expectScreenGolden(host.driver, *window, "stickers-results");
    // The same text again sends nothing; emptying the field leaves the result.
    screen->dataSource()->fetch("cat");
    screen->searchController()->searchBar()->setText("");
    screen->searchController()->setActive(true);  // asks the updater for the empty text
    // Twice the search delay, so a search that was still waiting would have been sent by now.
    host.advanceBy(1s);
    EXPECT_EQ(searches, (std::vector<std::string>{"", "cat"}));
    EXPECT_EQ(shownItems(), (std::vector<std::string>{"sticker c1", "sticker c2"}));
    // Cancel takes the field away and leaves the result.
    ASSERT_TRUE(host.driver.tap("Cancel")) << host.driver.lastError();
    host.advanceBy(300ms);
    host.settle();
    EXPECT_FALSE(screen->searchController());
    EXPECT_FALSE(screen->navigationItem().searchController());
    EXPECT_FALSE(host.driver.exists("stickers.searchText"));
    EXPECT_EQ(shownItems(), (std::vector<std::string>{"sticker c1", "sticker c2"}));
}

// Runs one screen after another through the ways a fetch can end with nothing, and matches text
// and icon in the background. The case name is added to the messages to tell which round failed.
TEST_F(StickerCollectionViewControllerTest, ShowsEachFailureBehindAnEmptyGrid) {
    struct Case {
        std::string what;
        LoginWait login;
        std::optional<std::string> answer;  // none: an error answer
        std::string text;
        std::string icon;
        std::string picture;
    };
    const std::vector<Case> cases{
        {"not logged in", LoginWait::timedOut, std::nullopt, "Failed to load stickers, please try again later.", "ic_exclamation_40x40", "stickers-not-logged-in"},
        {"search failed", LoginWait::logged, std::nullopt, "Failed to load stickers, please try again later.", "ic_exclamation_40x40", "stickers-search-failed"},
        {"nothing found", LoginWait::logged, "<stickers/>", "No stickers found", "ic_sadface", "stickers-empty"},
        {"no network", LoginWait::noNetwork, std::nullopt, "No Internet Connection", "ic_nowifi", "stickers-offline"},
    };
    for (const auto& c : cases) {
        // Set before show(), because the opening fetch asks for the login at once. reachable stays
        // true here, so the offline case too is answered through login.
        login = c.login;
        show();
        // A search is sent after a successful login and in no other case, so just these rounds
        // have a request to answer.
        if (c.login == LoginWait::logged) {
            if (c.answer) answer(*c.answer);
            else {
                under.answer("error", "");
                host.settle();
            }
        }
        EXPECT_TRUE(shownItems().empty()) << c.what;
        const auto text = background();
        EXPECT_NE(text.find(c.text), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find(c.icon), std::string::npos) << c.what << "\n" << text;
        testing::expectScreenGolden(host.driver, *window, c.picture);
        root->popViewController(false);
        host.settle();
    }
}

// Follows pendedQuery_ through a loss of network: the opening query is stored, "dog" takes its
// place, and the notice that the network is back sends "dog" alone.
TEST_F(StickerCollectionViewControllerTest, SearchesTheWaitingTextWhenTheNetworkReturns) {
    reachable = false;
    show();
    screen->dataSource()->fetch("dog");  // replaces the waiting suggestions
    EXPECT_EQ(screen->dataSource()->pendedQuery(), "dog");
    EXPECT_TRUE(searches.empty());
    // The notice alone is not enough: the source asks isReachable() and keeps the query while that
    // is false.
    rt.runtime.notificationCenter.post(StickerDataSource::kReachabilityChangedNotification);
    EXPECT_TRUE(searches.empty());  // still unreachable
    reachable = true;
    rt.runtime.notificationCenter.post(StickerDataSource::kReachabilityChangedNotification);
    host.settle();
    EXPECT_EQ(searches, (std::vector<std::string>{"dog"}));
    EXPECT_FALSE(screen->dataSource()->pendedQuery());
    answer(kCats);
    EXPECT_EQ(shownItems().size(), 2u);
}

TEST_F(StickerCollectionViewControllerTest, ATappedTagSearchesAndALongPressedTagIsSent) {
    show();
    answer(kTags);
    ASSERT_TRUE(host.driver.tap("tag.cat")) << host.driver.lastError();
    host.advanceBy(500ms);
    EXPECT_EQ(searches, (std::vector<std::string>{"", "cat"}));
    answer(kTags);  // the tags again, for "cat"
    ASSERT_TRUE(host.driver.longPress("tag.dog")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(downloads, (std::vector<std::string>{"https://s.test/tags/dog.gif as 6f1c0b7e-0000-4000-8000-000000000001"}));
    // The impact comes when the press begins and not again when it ends, and the earlier tap on a
    // tag gave none.
    EXPECT_EQ(impacts, 1);
    ASSERT_TRUE(pendingDownload);
    pendingDownload(picture(), std::string("/tmp/x"));
    host.settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].source, 2);
    EXPECT_FALSE(results[0].cancelled);
    // A tag is sent without the "selected" event; the screen went back.
    EXPECT_EQ(events.back(), "stickers cutileventlogger.actionname.key=start");
    EXPECT_EQ(root->viewControllers().size(), 1u);
}

TEST_F(StickerCollectionViewControllerTest, AChosenStickerIsHandedOverOnceDownloadedOrSaysItFailed) {
    show();
    ASSERT_TRUE(host.driver.tap("stickers.search"));
    host.advanceBy(200ms);
    type("cat");
    host.advanceBy(500ms);
    answer(kCats);
    ASSERT_TRUE(host.driver.tap("sticker.c1")) << host.driver.lastError();
    host.advanceBy(400ms);
    EXPECT_EQ(impacts, 1);
    EXPECT_EQ(downloads, (std::vector<std::string>{"https://s.test/c1t.gif as 6f1c0b7e-0000-4000-8000-000000000001"}));
    EXPECT_EQ(overlay, (std::vector<bool>{true}));
    // A failed download leaves the screen open, empty, with its message.
    pendingDownload(nullptr, std::nullopt);
    host.settle();
    EXPECT_EQ(overlay, (std::vector<bool>{true, false}));
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(shownItems().empty());
    EXPECT_NE(background().find("Failed to download the sticker."), std::string::npos) << background();
    EXPECT_EQ(events.back(), "stickers cutileventlogger.actionname.key=nodown");
    testing::expectScreenGolden(host.driver, *window, "stickers-download-failed");
    // A new search fills the grid again; the next download succeeds.
    screen->dataSource()->fetch("cat");
    // The failure dropped the stored result, so fetch("cat") did not count as a repeat and there
    // is a new request to answer.
    answer(kCats);
    ASSERT_EQ(shownItems().size(), 2u);
    // The cell grown by the first pick is shown at its own size again.
    ASSERT_TRUE(host.driver.exists("sticker.c1"));
    for (std::size_t row = 0; row < 2; ++row) {
        auto cell = screen->collectionView()->cellForItem({0, row});
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->transform().isIdentity()) << row;
    }
    ASSERT_TRUE(host.driver.tap("sticker.c1"));
    host.advanceBy(400ms);
    pendingDownload(picture(), std::string("/tmp/c1"));
    host.settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].item);
    EXPECT_EQ(events.back(), "stickers cutileventlogger.actionname.key=selected title=Cat & hat");
    EXPECT_EQ(root->viewControllers().size(), 1u);
}

// The receiver outlives the screen here, so it must cope with a screen that has been destroyed.
TEST_F(StickerCollectionViewControllerTest, LeavingWithoutChoosingCallsNothingAndALateDownloadIsIgnored) {
    show();
    answer(kCats);
    ASSERT_TRUE(host.driver.tap("sticker.c2"));
    host.advanceBy(400ms);
    ASSERT_TRUE(pendingDownload);
    root->popViewController(false);
    host.settle();
    // The pop let go of the navigation stack's reference; this lets go of the test's own, before
    // the download comes in.
    screen.reset();
    pendingDownload(picture(), std::string("/tmp/c2"));
    host.settle();
    EXPECT_TRUE(results.empty());
}

// Builds its own presentation instead of calling show(), because the picker has to be the root of
// a presented navigation controller here and not pushed on a stack.
TEST_F(StickerCollectionViewControllerTest, AsASheetItHasNoCancelButtonClosesThroughThePresentationAndTellsTheBanners) {
    auto first = std::make_shared<ui::ViewController>();
    window = host.show(first);
    screen = std::make_shared<StickerCollectionViewController>(rt.runtime, links());
    screen->setResultClosure([this](std::shared_ptr<AttachmentItem> item, int source, bool cancelled) {
        results.push_back({item, source, cancelled});
    });
    auto sheet = std::make_shared<ui::NavigationController>(screen);
    first->present(sheet, false);
    host.settle();
    int bannerNotices = 0;
    auto token = rt.runtime.notificationCenter.addObserver(StickerCollectionViewController::kBannerAdHolderDismissedNotification, nullptr,
                                                           [&](const platform::Notification&) { ++bannerNotices; });
    ASSERT_TRUE(screen->isPresentedAsSheet());
    answer(kCats);
    // Sheets get the wider side insets.
    EXPECT_EQ(screen->collectionView()->layout().sectionInset.left, 18);
    ASSERT_TRUE(host.driver.tap("stickers.search"));
    host.advanceBy(200ms);
    EXPECT_FALSE(screen->searchController()->searchBar()->showsCancelButton());
    testing::expectScreenGolden(host.driver, *window, "stickers-sheet");
    ASSERT_TRUE(host.driver.tap("sticker.c2"));
    host.advanceBy(400ms);
    pendingDownload(picture(), std::string("/tmp/c2"));
    host.settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(sheetDismissals, 1);
    // The dismissSheet link merely counted, so the sheet is still up and is taken down here; the
    // notice must have come once by the end.
    first->dismiss(false);
    host.settle();
    EXPECT_EQ(bannerNotices, 1);
}

// Needs a pad host, while the fixture's tests run on the default device, so the stream, handler
// and links are set up again here.
TEST(StickerPadTest, ThePadGridHasWideItemsAndInsets) {
    platform::testing::TestRuntime rt;
    ui::testing::UITestHost host(rt, ui::DeviceDescription::pad());
    testing::StreamUnderTest under{rt.runtime};
    under.makeReady();
    auto handler = QVRNStanzaHandler::initWithStream<StickerStanzaHandler>(under.stream);
    // The links left unset are optional for this: without loadImage, for instance, the cells keep
    // their placeholder picture.
    StickerCollectionViewController::Links links;
    links.data.waitTillLogged = [](double, double, std::function<void(LoginWait)> answer) { answer(LoginWait::logged); };
    links.data.fetchStickers = [&](const std::string& search, StickerSearch::Completion completion) {
        StickerSearch::fetchStickers(*handler, "https://w.test", search, std::move(completion));
    };
    auto screen = std::make_shared<StickerCollectionViewController>(rt.runtime, links);
    auto window = host.show(std::make_shared<ui::NavigationController>(screen));
    under.answer("result", kTags);
    host.settle();
    ASSERT_TRUE(host.driver.exists("tag.cat"));
    const auto frame = screen->collectionView()->frameForItem({0, 0});
    EXPECT_EQ(frame.x, 80);
    EXPECT_EQ(frame.width, 100);
    EXPECT_EQ(frame.height, 140);
    testing::expectScreenGolden(host.driver, *window, "stickers-pad");
}

// The grid's sizes by size class and presentation.
TEST(StickerLayoutTest, SizesFollowTheSizeClassesAndTheSheet) {
    struct Case {
        std::string what;
        ui::DeviceDescription device;
        bool tags;
        ui::Size item;
        double side;
        double spacing;
    };
    const std::vector<Case> cases{
        {"phone tags", ui::DeviceDescription::phone(), true, {80, 120}, 10, 8},
        {"phone stickers", ui::DeviceDescription::phone(), false, {80, 80}, 10, 8},
        {"pad tags", ui::DeviceDescription::pad(), true, {100, 140}, 80, 15},
        {"pad stickers", ui::DeviceDescription::pad(), false, {100, 100}, 80, 15},
    };
    for (const auto& c : cases) {
        ui::testing::UITestHost host(c.device);
        // With empty links fetch() stops after the loading view, so no reply interferes with the
        // results built here.
        auto screen = std::make_shared<StickerCollectionViewController>(host.rt.runtime, StickerCollectionViewController::Links{});
        auto window = host.show(std::make_shared<ui::NavigationController>(screen));
        // layoutFor() is called directly with a result of one element, whose kind decides between
        // the tag and the sticker sizes.
        StickerFetchResult result;
        if (c.tags) result.items.push_back({StickerElement::Tag{"cat", "https://s.test/c.gif"}});
        else result.items.push_back({StickerElement::Sticker{"https://s.test/t.gif", "https://s.test/n.gif", "1", ""}});
        const auto layout = screen->layoutFor(result);
        EXPECT_EQ(layout.itemSize.width, c.item.width) << c.what;
        EXPECT_EQ(layout.itemSize.height, c.item.height) << c.what;
        EXPECT_EQ(layout.sectionInset.left, c.side) << c.what;
        EXPECT_EQ(layout.sectionInset.right, c.side) << c.what;
        EXPECT_EQ(layout.sectionInset.top, 10) << c.what;
        EXPECT_EQ(layout.minimumLineSpacing, c.spacing) << c.what;
        EXPECT_EQ(layout.headerReferenceSize.height, c.tags ? 20 : 0) << c.what;
        const auto empty = screen->layoutFor(std::nullopt);
        // Without a result the item width still follows the device: 80 in the phone cases and 100
        // in the pad cases.
        EXPECT_EQ(empty.itemSize.width, c.item.width == 80 ? 80 : 100) << c.what;
        EXPECT_EQ(empty.headerReferenceSize.width, 0) << c.what;
    }
}

// Works the loader against the real cache, with the HTTP requests held in pending so that the test
// decides when, and in which order, they finish.
TEST(StickerPictureLoading, AViewShowsTheLastPictureAskedForAGifPlayingAStillPictureStill) {
    platform::testing::TemporaryFolder folder;
    auto gif = platform::AtomicFile::read(std::filesystem::path(QV_TESTDATA_DIR) / "animated.gif", 1 << 20);
    ASSERT_TRUE(gif);
    const auto still = AttachmentItem::withImage(*platform::Image::make(8, 8, Bytes(8 * 8 * 4, 90)))->data();
    ASSERT_TRUE(still);
    std::map<std::string, platform::HttpCompletion> pending;
    auto load = StickerDataSource::loadImageThrough(StickerImageCache::create(
        {[&](platform::HttpRequest request, platform::HttpCompletion done) { pending[request.url] = std::move(done); },
         folder.path() / "pictures"}));
    auto answer = [&](const std::string& url, const Bytes& body) {
        platform::HttpResult result;
        result.response = platform::HttpResponse{200, {}, body};
        // Taken out of the map before it is called, so a completion that asks for the same URL
        // again would add a new entry and not have it erased.
        auto done = std::move(pending.at(url));
        pending.erase(url);
        done(std::move(result));
    };

    auto view = std::make_shared<AnimatedImageView>();
    // Reused for the second picture before the first arrived: the first is dropped.
    load("https://s.test/first.gif", *view);
    load("https://s.test/second.gif", *view);
    answer("https://s.test/second.gif", *gif);
    // The second picture has already been put in the view and its entry removed, so the late first
    // one finds no entry and leaves the GIF alone.
    answer("https://s.test/first.gif", *still);
    ASSERT_TRUE(view->animatedImage());
    EXPECT_GE(view->animatedImage()->frames.size(), 2u);
    EXPECT_GT(view->animatedImage()->duration, 0);

    load("https://s.test/still.jpg", *view);
    answer("https://s.test/still.jpg", *still);
    // Setting a still picture has to end the animation, or a reused view would go on playing the
    // old GIF.
    EXPECT_FALSE(view->animatedImage());
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size().width, 8);

    // A view gone before its picture came gets nothing, and nothing breaks.
    auto gone = std::make_shared<AnimatedImageView>();
    load("https://s.test/late.gif", *gone);
    gone.reset();
    // The completion holds the view weakly, so it finds nothing to lock and returns before it
    // touches the bytes.
    answer("https://s.test/late.gif", *gif);
}

}  // namespace
}  // namespace qv
