/*
 * Exercises the onboarding cards from their text up to the list that shows them: placeholders and
 * markup, one card screen, the provider that turns a deck into screens, the gradient pager and the
 * pager in a table header. The card and pager fixtures pass in callbacks that read and write their
 * own fields, so a test steers a screen by setting a field and checks the outcome by reading what
 * was recorded. Where a change arrives by notification, the test posts it and lets the host settle
 * before it looks.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "account/screens/GradientPageViewController.h"
#include "account/screens/PYXOnboardingCardText.h"
#include "account/screens/PYXOnboardingCardViewController.h"
#include "account/screens/PYXOnboardingInfoProvider.h"
#include "account/screens/PYXOnboardingPager.h"
#include "foundation/cells/TableViewExtensions.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "foundation/views/GraphicsImageRenderer.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/Image.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

TEST(OnboardingCardText, FillsThePlaceholders) {
    const PYXOnboardingUser ann{"011 1 555 0100", "Ann", "Lee", "ann@example.test"};
    struct Case {
        std::string text;
        std::optional<PYXOnboardingUser> user;
        std::string shown;
    };
    // The name is first name, one space, last name, and the space stays when both are empty:
    // without a user "[%USER_NAME%]" gives "[ ]" while phone and email give "[]". A placeholder is
    // replaced wherever it occurs, and the br tag already becomes a line break in this step.
    for (const auto& c : {Case{"Hi<br>%USER_NAME%", ann, "Hi\nAnn Lee"},
                          Case{"%USER_PHONE% / %USER_EMAIL% / %USER_PHONE%", ann, "011 1 555 0100 / ann@example.test / 011 1 555 0100"},
                          Case{"[%USER_NAME%][%USER_PHONE%][%USER_EMAIL%]", std::nullopt, "[ ][][]"},
                          Case{"%USER_NAME%", PYXOnboardingUser{}, " "}}) {
        EXPECT_EQ(replaceOnboardingPlaceholders(c.text, c.user), c.shown) << c.text;
    }
}

// Checks two results of styledText together: the text with its tags cut out, and the styled runs,
// which exist only if a complete pair was found. An empty pair, a closing tag ahead of its opening
// one and an unclosed tag count as no pair, so those texts come back with their tags still in
// them.
TEST(OnboardingCardText, AppliesTheMarkupPairByPair) {
    struct Case {
        std::string text;
        std::string cleaned;
        std::optional<std::string> styled;  // none: shown plain
    };
    // The style of text outside the tags, in the form describe() writes it. In the first case the
    // tagged word splits the sentence into three runs, base, bold white, base, and the spaces stay
    // in the outer runs.
    const std::string base = "{14/medium #fffffff2}";
    const Case cases[] = {
        {"Get <b>free</b> calls", "Get free calls",
         "\"Get \"" + base + " \"free\"{14/bold white} \" calls\"" + base},
        // Italics keep the base colour.
        {"<h>Hi</h> and <i>you</i>", "Hi and you", "\"Hi\"{15/bold white} \" and \"" + base + " \"you\"{System-Italic 14 #fffffff2}"},
        // The first occurrence of a span's text is the one styled.
        {"free and <b>free</b>", "free and free", "\"free\"{14/bold white} \" and free\"" + base},
        {"empty <b></b> pair", "empty <b></b> pair", std::nullopt},
        {"</b>closing first<b>", "</b>closing first<b>", std::nullopt},
        {"<b>one</b> <b>two</b> <bb>three</bb>", "one two three",
         "\"one\"{14/bold white} \" \"" + base + " \"two\"{14/bold white} \" \"" + base + " \"three\"{14/black white}"},
        {"unclosed <h>title", "unclosed <h>title", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto markup = styledText(c.text);
        EXPECT_EQ(markup.cleaned, c.cleaned) << c.text;
        // Presence is compared on its own, so a row where just one side has runs still fails; the
        // guard below keeps an empty optional from being dereferenced.
        EXPECT_EQ(markup.styled.has_value(), c.styled.has_value()) << c.text;
        if (markup.styled && c.styled) {
            EXPECT_EQ(markup.styled->describe(), *c.styled) << c.text;
        }
    }
}

// Shows one card at a time and records what it asks of the app. The callbacks capture the fixture
// itself, so user and served are read when the card calls, not when links() builds them.
class OnboardingCardTest : public ::testing::Test {
protected:
    PYXOnboardingCardViewController::Links links() {
        PYXOnboardingCardViewController::Links links;
        links.currentUser = [this] { return user; };
        // Gives a path for any name, whether or not a file is there. A test makes a logo cached by
        // writing a file at that path before the card is shown.
        links.localURLForFile = [this](const std::string& name) -> std::optional<std::filesystem::path> {
            asked.push_back(name);
            return folder.path() / name;
        };
        // Answers inside the call with whatever served holds, so a fetched logo is already in
        // place when show() returns. An empty served plays a download that brought nothing.
        links.expandAttachment = [this](const std::string& url, const std::string& guid, std::function<void(std::optional<Bytes>)> done) {
            fetched.push_back(url + " as " + guid);
            done(served);
        };
        // Flattens an event to one comparable line: the name, key=value for each entry of the
        // info, then > and the number of each destination, as in "OnBoard trackID=t1 >1 >2". A
        // value that is not text is written as ?.
        links.track = [this](const std::string& event, const platform::Value& info, std::vector<int> destinations) {
            std::string line = event;
            if (const auto* map = info.asMap())
                for (const auto& [key, value] : *map) line += " " + key + "=" + (value.asText() ? *value.asText() : "?");
            for (int d : destinations) line += " >" + std::to_string(d);
            tracked.push_back(line);
        };
        links.openURL = [this](const std::string& url) { opened.push_back(url); };
        return links;
    }
    // The card is assigned before the host shows the screen, because the view is filled from it as
    // it comes up. Each further call replaces the window kept by the fixture.
    std::shared_ptr<PYXOnboardingCardViewController> show(PYXOnboardingCard card) {
        auto screen = std::make_shared<PYXOnboardingCardViewController>(links());
        screen->card = std::move(card);
        window = host.show(screen);
        return screen;
    }
    // A real encoded picture, so that it can be decoded again: 2 by 2 pixels at 4 bytes each make
    // the 16 bytes.
    static Bytes png() {
        auto image = platform::Image::make(2, 2, Bytes(16, 200));
        return image->pngData().value();
    }

    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    std::shared_ptr<ui::Window> window;
    std::optional<PYXOnboardingUser> user = PYXOnboardingUser{"011 1 555 0100", "Ann", "Lee", "ann@example.test"};
    std::optional<Bytes> served;
    std::vector<std::string> asked, fetched, tracked, opened;
};

TEST_F(OnboardingCardTest, ShowsTheCardWithItsLogoAndButton) {
    served = png();
    auto screen = show({"Welcome <b>%USER_NAME%</b><br>Your number: %USER_PHONE%",
                        PYXOnboardingCardAction{"Learn more", "https://example.test/more", "t1"}, "https://cdn.test/a/logo.png"});
    testing::screenPicture(*window, "onboarding-card");
    EXPECT_EQ(host.driver.dump(*screen->view()),
              "View frame=(0,0,390,844)\n"
              "  ImageView#onboarding.logo image=\"bitmap 2x2\"\n"
              "  Label#onboarding.text layer={shadow=0.25/1.5/(0,1)} text=\"Welcome Ann Lee\\nYour number: 011 1 555 0100\" "
              "font=17/regular color=#fffffff2 runs=\"Welcome \"{14/medium #fffffff2} \"Ann Lee\"{14/bold white} "
              "\"\nYour number: 011 1 555 0100\"{14/medium #fffffff2} lines=0\n"
              "  Button#onboarding.action bg=white layer={corner=14 clips shadow=0.25/1.5/(0,1)} title=\"Learn more\" font=15/regular "
              "titleColor=systemBlue insets=(6,12,6,12)\n");
    EXPECT_EQ(screen->descriptiontextTopConstraint()->constant(), 42);
    EXPECT_EQ(screen->imageViewWidthContraint()->constant(), 30);

    ASSERT_TRUE(host.driver.tap("onboarding.action"));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/more"}));
    EXPECT_EQ(tracked, (std::vector<std::string>{"OnBoard trackID=t1 >1 >2"}));
}

// served stays empty here, so the logos are looked up in the folder, missed and fetched. The
// crafted address shows why the name is a hash: its last part would decode to a path with ../
// steps, while 64 hex digits hold no separator.
TEST_F(OnboardingCardTest, LogosAreCachedUnderAHashOfTheWholeAddress) {
    const std::string a = "https://cdn.test/deck-a/logo.png", b = "https://cdn.test/deck-b/logo.png",
                      crafted = "https://cdn.test/x/..%2F..%2Fetc%2Fpasswd";
    for (const auto& url : {a, b, crafted}) show({"Hi", std::nullopt, url});
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[0], asked[1]);  // two decks' "logo.png" do not meet
    for (const auto& name : asked) {
        EXPECT_EQ(name.size(), 64u) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    }
    EXPECT_EQ(asked[0], PYXOnboardingCardViewController::logoFileName(a));
    // The download is given the same name the folder was asked for, so a file kept under it is
    // found by the next card with that address.
    EXPECT_EQ(fetched[0], a + " as " + asked[0]);

    // A cached logo shows at once without a fetch; an unreadable one and a bad address are tracked.
    { std::ofstream(folder.path() / asked[0], std::ios::binary) << std::string(reinterpret_cast<const char*>(png().data()), png().size()); }
    fetched.clear();
    auto cached = show({"Hi", std::nullopt, a});
    EXPECT_TRUE(fetched.empty());
    EXPECT_NE(cached->logoImageView()->image(), nullptr);
    std::filesystem::create_directories(folder.path() / asked[1]);  // a folder cannot be read as a file
    show({"Hi", std::nullopt, b});
    show({"Hi", std::nullopt, "not a url"});
    // The exact list also says that the earlier empty downloads and the cached logo tracked
    // nothing: only the unreadable file and the bad address did.
    EXPECT_EQ(tracked, (std::vector<std::string>{"onboarding_image_corrupt wrong_file_path=" + (folder.path() / asked[1]).string() + " >2",
                                                 "onboarding_image_not_found wrong_url=not a url >2"}));
}

// Two separate conditions: an empty label hides the button, as a missing action does, while a link
// that is no address leaves it visible but without effect, untracked too. The last case has an
// empty track ID, which is left out of the event rather than sent as an empty value.
TEST_F(OnboardingCardTest, AButtonNeedsALabelAndALink) {
    struct Case {
        std::optional<PYXOnboardingCardAction> action;
        bool shown;
        bool opens;
    };
    for (const auto& c : {Case{std::nullopt, false, false}, Case{PYXOnboardingCardAction{"", "https://example.test", {}}, false, false},
                          Case{PYXOnboardingCardAction{"Go", "no link", {}}, true, false},
                          Case{PYXOnboardingCardAction{"Go", "https://example.test", ""}, true, true}}) {
        opened.clear();
        tracked.clear();
        auto screen = show({"Plain text", c.action, std::nullopt});
        EXPECT_EQ(!screen->actionButton()->isHidden(), c.shown);
        host.driver.tap("onboarding.action");  // a hidden button cannot be tapped
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(tracked, c.opens ? std::vector<std::string>{"OnBoard >1 >2"} : std::vector<std::string>{});
    }
}

TEST(PYXOnboardingInfoProvider, OneScreenPerCardWithoutWrapping) {
    ui::testing::UITestHost host;
    std::vector<std::string> updates;
    PYXOnboardingDeck deck{"d1", {{"one", {}, {}}, {"two", {}, {}}, {"three", {}, {}}}};
    // Writes each update as count@index, so "3@2" is the third of three cards. The callback
    // captures updates by reference, so the vector has to outlive the provider and is declared
    // before it.
    auto provider = std::make_shared<PYXOnboardingInfoProvider>(
        deck, [&](std::size_t count, int64_t index) { updates.push_back(std::to_string(count) + "@" + std::to_string(index)); },
        PYXOnboardingCardViewController::Links{});
    const auto& cards = provider->cardViewControllers();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[1]->card->text, "two");
    auto pager = std::make_shared<ui::PageViewController>(ui::PageViewController::TransitionStyle::Scroll);
    // Null is how a data source says that there is no page on that side, so null at both ends is
    // what stops the pager from wrapping round.
    EXPECT_EQ(provider->viewControllerBefore(*pager, cards[0]), nullptr);
    EXPECT_EQ(provider->viewControllerAfter(*pager, cards[2]), nullptr);
    EXPECT_EQ(provider->viewControllerAfter(*pager, cards[0]), cards[1]);
    EXPECT_EQ(provider->viewControllerBefore(*pager, cards[2]), cards[1]);
    EXPECT_EQ(provider->viewControllerAfter(*pager, std::make_shared<ui::ViewController>()), nullptr);

    pager->setDataSource(provider);
    pager->setDelegate(provider);
    pager->setViewControllers({cards[2]}, ui::PageViewController::NavigationDirection::Forward, false);
    // The list argument holds the screens being left, here cards[1], and the index must come from
    // the screen the pager now shows: 2, not 1. The last argument says whether the transition was
    // completed; the expected updates hold a single "3@2" although two transitions are reported.
    provider->didFinishAnimating(*pager, true, {cards[1]}, false);
    EXPECT_EQ(provider->currentIndex, 2);
    provider->didFinishAnimating(*pager, true, {cards[1]}, true);
    EXPECT_EQ(updates, (std::vector<std::string>{"3@0", "3@2"}));
}

// The list's table header holding the pager, inset by the two identified constraints.
class PagerHolder : public ui::ViewController {
public:
    explicit PagerHolder(std::shared_ptr<GradientPageViewController> pager) : pager_(std::move(pager)) {}
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::white());
        addChild(pager_);
        auto inner = pager_->view();
        // Without this the view's autoresizing mask would add constraints of its own that clash
        // with the ones below.
        inner->setTranslatesAutoresizingMaskIntoConstraints(false);
        view()->addSubview(inner);
        // Starts at 8 and -8, values the tests do not expect afterwards, so reading 4 or 0 later
        // proves that the pager itself wrote them.
        leading = inner->leadingAnchor().constraintEqualTo(view()->leadingAnchor(), 8);
        trailing = inner->trailingAnchor().constraintEqualTo(view()->trailingAnchor(), -8);
        // The identifier marks a constraint as an inset the pager may change, so both are named
        // and activated before updateCornerRadius runs.
        leading->setIdentifier(GradientPageViewController::kInsetConstraintIdentifier);
        trailing->setIdentifier(GradientPageViewController::kInsetConstraintIdentifier);
        ui::LayoutConstraint::activate({leading, trailing, inner->topAnchor().constraintEqualTo(view()->topAnchor(), 60),
                                        inner->heightAnchor().constraintEqualToConstant(180)});
        pager_->updateCornerRadius();
    }
    ui::ConstraintRef leading, trailing;

private:
    std::shared_ptr<GradientPageViewController> pager_;
};

TEST(GradientPageViewController, RoundsAndInsetsThePagerUnlessTheProfileHasRegularAds) {
    ui::testing::UITestHost host;
    bool regularAds = false;
    auto pager = std::make_shared<GradientPageViewController>(host.rt.runtime, [&] { return regularAds; });
    PYXOnboardingDeck deck{"d1", {{"Welcome to <b>free</b> calls", PYXOnboardingCardAction{"Start", "https://example.test", {}}, {}}}};
    auto provider = std::make_shared<PYXOnboardingInfoProvider>(deck, nullptr, PYXOnboardingCardViewController::Links{});
    pager->setDataSource(provider);
    pager->setViewControllers({provider->cardViewControllers()[0]}, ui::PageViewController::NavigationDirection::Forward, false);
    auto holder = std::make_shared<PagerHolder>(pager);
    auto window = host.show(holder);
    testing::screenPicture(*window, "onboarding-pager");

    // Without regular ads the radius is 12, the content is clipped to the curve, and the margins
    // of 8 have been rewritten to 4 on each side.
    EXPECT_EQ(pager->view()->layer().cornerRadius, 12);
    EXPECT_TRUE(pager->view()->layer().masksToBounds);
    EXPECT_EQ(holder->leading->constant(), 4);
    EXPECT_EQ(holder->trailing->constant(), -4);
    ASSERT_NE(pager->gradientLayer(), nullptr);
    // The gradient is a layer and not a view, so no constraint sizes it; equal rectangles show
    // that the pager fitted it to its bounds after layout.
    EXPECT_EQ(pager->gradientLayer()->frame, pager->view()->bounds());
    EXPECT_EQ(pager->gradientLayer()->colors.size(), 2u);

    // Flipping the bool alone tells the pager nothing. It asks the callback again on the
    // notification, then drops rounding and insets together and fills the full width.
    regularAds = true;
    host.rt.center.post(GradientPageViewController::kVCardUpdatedNotification);
    host.settle();
    EXPECT_EQ(pager->view()->layer().cornerRadius, 0);
    EXPECT_EQ(holder->leading->constant(), 0);
    EXPECT_EQ(holder->trailing->constant(), 0);
}

// The pager's background is the app's picture of ovals, filling the pager by aspect over its
// gradient: where the ovals lie the gradient shows lighter, elsewhere it shows as it is.
TEST(GradientPageViewController, LightOvalsLieOverTheGradient) {
    ui::testing::UITestHost host;
    auto pager = std::make_shared<GradientPageViewController>(host.rt.runtime, [] { return false; });
    PYXOnboardingDeck deck{"d1", {{"Welcome", std::nullopt, std::nullopt}}};
    auto provider = std::make_shared<PYXOnboardingInfoProvider>(deck, nullptr, PYXOnboardingCardViewController::Links{});
    pager->setDataSource(provider);
    pager->setViewControllers({provider->cardViewControllers()[0]}, ui::PageViewController::NavigationDirection::Forward, false);
    auto holder = std::make_shared<PagerHolder>(pager);
    auto window = host.show(holder);

    auto ovals = host.driver.find<ui::ImageView>("onboarding.ovals");
    ASSERT_TRUE(ovals);
    ASSERT_TRUE(ovals->image()) << "the picture is in no catalogue";
    EXPECT_EQ(ovals->image()->name(), "onboarding_background_ovals");
    EXPECT_FALSE(ovals->image()->isTemplate());
    EXPECT_EQ(ovals->contentMode(), ui::ContentMode::ScaleAspectFill);
    EXPECT_EQ(ovals->frame(), pager->view()->bounds());

    // The pager drawn with its ovals and without them: lighter in places, never darker.
    const ui::Size size = pager->view()->bounds().size();
    ASSERT_GT(size.width * size.height, 0);
    GraphicsImageRenderer renderer(size, 1);
    const platform::Image with = renderer.image(*pager->view());
    // Only the ovals change between the two drawings, so a difference in a pixel comes from them.
    // They are shown again afterwards because the window is pictured at the end of the test.
    ovals->setHidden(true);
    const platform::Image without = renderer.image(*pager->view());
    ovals->setHidden(false);
    ASSERT_EQ(with.width(), without.width());
    ASSERT_EQ(with.height(), without.height());
    auto brightness = [](const uint8_t* p) { return p[0] + p[1] + p[2]; };
    std::size_t lighter = 0, same = 0, darker = 0;
    for (uint32_t y = 0; y < with.height(); ++y) {
        for (uint32_t x = 0; x < with.width(); ++x) {
            // Brightness is the sum of the three colour channels, 0 to 765, without alpha. Small
            // steps go into no count: a pixel from 300 to 310 is neither lighter nor same, and one
            // from 300 to 298 is not yet darker.
            const int change = brightness(with.pixelAt(x, y)) - brightness(without.pixelAt(x, y));
            if (change > 15) ++lighter;
            else if (change < -3) ++darker;
            else if (change == 0) ++same;
        }
    }
    // Widened before multiplying so that the product is not computed in 32 bits. At 382 by 180
    // pixels the total is 68760, so more than 6876 must be lighter and more than 17190 unchanged.
    const std::size_t all = static_cast<std::size_t>(with.width()) * with.height();
    EXPECT_GT(lighter, all / 10) << "the ovals are not drawn";
    EXPECT_GT(same, all / 4) << "the ovals cover the whole pager";
    EXPECT_EQ(darker, 0u);
    testing::screenPicture(*window, "onboarding-pager-ovals");
}

// A list as the main screens are: a table whose header is the pager's view, set again whenever
// the onboarding content changes.
class OnboardingList : public ui::ViewController {
public:
    explicit OnboardingList(std::shared_ptr<PYXOnboardingPager> pager, platform::NotificationCenter& center)
        : pager_(std::move(pager)), center_(center) {}
    void loadView() override {
        table = std::make_shared<ui::TableView>();
        setView(table);
    }
    void viewDidLoad() override {
        // The notification centre keeps the handler, so the handler holds the list weakly; a
        // strong pointer would keep the list alive for as long as it stays registered.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        observer_ = center_.addObserver(PYXOnboardingViewManager::kOnboardingViewUpdatedNotification, nullptr,
                                        [weak](const platform::Notification&) {
                                            if (auto self = std::static_pointer_cast<OnboardingList>(weak.lock())) self->update();
                                        });
        // Notifications cover later changes only, so the header for the deck current at load is
        // fetched here.
        update();
    }
    void update() {
        UITableView::setupHeaderView(*table, pager_->onboardingView());
        view()->layoutIfNeeded();
    }
    std::shared_ptr<ui::TableView> table;

private:
    std::shared_ptr<PYXOnboardingPager> pager_;
    platform::NotificationCenter& center_;
    platform::ObserverToken observer_;
};

// Builds a real manager and pager on links backed by the fields below. The lambdas read those
// fields at each call, so a test changes document or special and posts a notification to have the
// deck chosen again.
class OnboardingPagerTest : public ::testing::Test {
protected:
    std::shared_ptr<PYXOnboardingPager> makePager() {
        PYXOnboardingViewManager::Links links;
        links.onboardingJSON = [this] { return document; };
        links.appVersion = "9.9";
        links.onboardingSpecialDeck = [this] { return special; };
        links.setOnboardingSpecialDeck = [this](int64_t deck) { special = deck; };
        links.dismissedDeckIDs = [this] { return closed; };
        links.addDismissedDeck = [this](const std::string& deck) { closed.push_back(deck); };
        links.removeOverride = [this] { overrideRemoved = true; };
        auto manager = std::make_shared<PYXOnboardingViewManager>(host.rt.runtime, std::move(links));
        // hasRegularAds is left unset, and the list test still finds the header 4 points in, the
        // inset of a pager without regular ads.
        PYXOnboardingPager::Links pager;
        pager.card.openURL = [this](const std::string& url) { opened.push_back(url); };
        return std::make_shared<PYXOnboardingPager>(host.rt.runtime, std::move(manager), std::move(pager));
    }
    std::string cardText() {
        auto label = host.driver.find<ui::Label>("onboarding.text");
        return label && label->text() ? *label->text() : std::string("<none>");
    }

    ui::testing::UITestHost host;
    // Two decks: welcome is named for a new user and tips is the active one. With special at 1 the
    // tests get welcome, with 0 they get tips.
    std::optional<std::string> document = std::string(R"({"decks": {
        "welcome": {"cards": [{"text": "Welcome to free calls", "action": {"label": "Invite", "url": "qvrn://invite"}},
                              {"text": "Texts are free too", "action": {"label": "Read more", "url": "https://example.test/texts"}}]},
        "tips": {"cards": [{"text": "A tip"}]}},
      "versions": {"default": {"new_user": "welcome", "active_decks": ["tips"]}}})");
    int64_t special = 1;
    std::vector<std::string> closed, opened;
    bool overrideRemoved = false;
};

TEST_F(OnboardingPagerTest, TheListShowsTheDeckItsButtonsWorkAndCloseTakesItAwayForTheRun) {
    auto pager = makePager();
    auto list = std::make_shared<OnboardingList>(pager, host.rt.center);
    auto window = host.show(list);
    host.settle();
    ASSERT_EQ(list->table->tableHeaderView(), pager->pageController()->view());
    testing::screenPicture(*window, "onboarding-list-header");
    const auto header = list->table->tableHeaderView()->frame();
    EXPECT_EQ(header.height, 134);
    EXPECT_EQ(header.x, 4);
    EXPECT_EQ(cardText(), "Welcome to free calls");
    auto pages = host.driver.find<ui::PageControl>("onboarding.pages");
    ASSERT_TRUE(pages);
    EXPECT_FALSE(pages->isHidden());
    EXPECT_EQ(pages->numberOfPages(), 2);

    ASSERT_TRUE(host.driver.tap("onboarding.action")) << host.driver.lastError();
    EXPECT_EQ(opened, std::vector<std::string>{"qvrn://invite"});

    // The page control moves to the second card.
    ASSERT_TRUE(host.driver.tap("onboarding.pages")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(cardText(), "Texts are free too");
    // Found by its title, since the buttons of both cards carry the same identifier.
    ASSERT_TRUE(host.driver.tap("Read more")) << host.driver.lastError();
    EXPECT_EQ(opened.back(), "https://example.test/texts");

    // Close: the deck is recorded, the special deck cleared, the override dropped, the header gone.
    ASSERT_TRUE(host.driver.tap("onboarding.close")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(closed, std::vector<std::string>{"welcome"});
    EXPECT_EQ(special, 0);
    EXPECT_TRUE(overrideRemoved);
    EXPECT_EQ(list->table->tableHeaderView(), nullptr);
    EXPECT_FALSE(host.driver.exists("onboarding.close"));
    // Another deck becoming current shows nothing more in this run.
    host.rt.center.post(PYXOnboardingViewManager::kServerSettingsUpdatedNotification, std::make_shared<platform::Value>(int64_t{7}));
    host.settle();
    // The tips deck is still in the document and was not dismissed, so the empty answer comes from
    // the pager having been closed and not from a lack of decks.
    EXPECT_EQ(pager->onboardingView(), nullptr);
    EXPECT_EQ(list->table->tableHeaderView(), nullptr);
}

TEST_F(OnboardingPagerTest, ANewDeckReplacesTheCardsAndNoDeckShowsNothing) {
    special = 0;
    auto pager = makePager();
    auto list = std::make_shared<OnboardingList>(pager, host.rt.center);
    host.show(list);
    host.settle();
    EXPECT_EQ(cardText(), "A tip");
    EXPECT_TRUE(pager->pageController()->pageControl->isHidden());  // one card
    EXPECT_FALSE(host.driver.exists("onboarding.pages"));
    EXPECT_FALSE(host.driver.exists("onboarding.action"));

    // Changing the field is not enough: the notification makes the manager choose again, and the
    // list's own observer then fetches the header for the new deck.
    special = 1;
    host.rt.center.post(PYXOnboardingViewManager::kServerSettingsUpdatedNotification, std::make_shared<platform::Value>(int64_t{7}));
    host.settle();
    EXPECT_EQ(cardText(), "Welcome to free calls");
    EXPECT_EQ(pager->onboardingInfoProvider()->deck().deckID, "welcome");

    // The pager was not closed in this test; the header goes because the manager has no deck left
    // to show.
    document.reset();
    host.rt.center.post(PYXOnboardingViewManager::kServerSettingsUpdatedNotification, std::make_shared<platform::Value>(int64_t{7}));
    host.settle();
    EXPECT_EQ(list->table->tableHeaderView(), nullptr);
    EXPECT_EQ(pager->onboardingView(), nullptr);
}

}  // namespace
}  // namespace qv
