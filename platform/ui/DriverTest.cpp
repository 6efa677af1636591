#include "platform/ui/Driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/testing/KnownScreenFault.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// A small form: a title, a code field that takes digits only, a switch, a segmented choice and
// a send button that is enabled once the code is complete and asks for confirmation.
class CodeScreen : public ViewController, public TextFieldDelegate {
public:
    void loadView() override {
        auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
        root->setBackgroundColor(Color::white());
        setView(root);
    }

    void viewDidLoad() override {
        auto stack = std::make_shared<StackView>();
        stack->setAxis(StackView::Axis::Vertical);
        stack->setSpacing(8);
        view()->addSubview(stack);
        // A column 200 wide at the top left: the title is cut to that width.
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        LayoutConstraint::activate({stack->leadingAnchor().constraintEqualTo(view()->leadingAnchor()),
                                    stack->topAnchor().constraintEqualTo(view()->topAnchor()), stack->widthAnchor().constraintEqualToConstant(200)});

        title->setAccessibilityIdentifier("title");
        title->setText("Enter the code we sent to you by text message");
        stack->addArrangedSubview(title);

        code->setAccessibilityIdentifier("code");
        code->setPlaceholder("123456");
        code->setDelegate(std::static_pointer_cast<CodeScreen>(shared_from_this()));
        std::weak_ptr<CodeScreen> weak = std::static_pointer_cast<CodeScreen>(shared_from_this());
        code->addAction(ControlEventEditingChanged, [weak](Control&) {
            if (auto self = weak.lock()) self->send->setEnabled(self->code->text().size() == 6);
        });
        stack->addArrangedSubview(code);

        remember->setAccessibilityIdentifier("remember");
        stack->addArrangedSubview(remember);
        channel->insertSegment("Text", 0);
        channel->insertSegment("Call", 1);
        channel->setSelectedSegmentIndex(0);
        stack->addArrangedSubview(channel);

        send->setAccessibilityIdentifier("send");
        send->setTitle("Send", ControlStateNormal);
        send->setEnabled(false);
        send->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->confirm();
        });
        stack->addArrangedSubview(send);
    }

    bool textField(const std::shared_ptr<TextField>&, TextRange, std::string_view replacement) override {
        return replacement.find_first_not_of("0123456789") == std::string_view::npos;
    }

    void confirm() {
        auto alert = std::make_shared<AlertController>("Send the code?", std::nullopt, AlertController::Style::Alert);
        alert->addAction({"Cancel", AlertController::Action::Style::Cancel, {}});
        std::weak_ptr<CodeScreen> weak = std::static_pointer_cast<CodeScreen>(shared_from_this());
        alert->addAction({"Send", AlertController::Action::Style::Default, [weak] {
                              if (auto self = weak.lock()) ++self->sent;
                          }});
        present(alert, true);
    }

    std::shared_ptr<Label> title = std::make_shared<Label>();
    std::shared_ptr<TextField> code = TextField::create();
    std::shared_ptr<Switch> remember = std::make_shared<Switch>();
    std::shared_ptr<SegmentedControl> channel = std::make_shared<SegmentedControl>();
    std::shared_ptr<Button> send = std::make_shared<Button>();
    int sent = 0;
};

TEST(Driver, DrivesAScreenAndDumpsWhatIsVisible) {
    UITestHost host;
    auto screen = std::make_shared<CodeScreen>();
    host.show(screen);

    EXPECT_FALSE(host.driver.tap("send"));
    EXPECT_EQ(host.driver.lastError(), "Button#send is disabled");
    ASSERT_TRUE(host.driver.typeText("123456", "12ab3456"));  // found by its placeholder
    EXPECT_EQ(screen->code->text(), "123456");                // the delegate refused the letters
    ASSERT_TRUE(host.driver.tap("remember"));
    ASSERT_TRUE(host.driver.tap("Call"));
    EXPECT_EQ(screen->channel->selectedSegmentIndex(), 1);

    EXPECT_EQ(host.driver.dump(),
              "Window frame=(0,0,390,844) key\n"
              "  View frame=(0,0,390,844) bg=white\n"
              "    StackView axis=vertical spacing=8\n"
              "      Label#title text=\"Enter the code we se\xE2\x80\xA6\" "
              "font=17/regular color=label\n"
              "      TextField#code text=\"123456\" placeholder=\"123456\" font=17/regular color=label editing\n"
              "      Switch#remember on\n"
              "      SegmentedControl segments=[\"Text\",\"Call\"] selected=1\n"
              "      Button#send title=\"Send\" font=15/regular titleColor=systemBlue\n");

    ASSERT_TRUE(host.driver.tap("send"));
    host.settle();
    EXPECT_TRUE(host.driver.exists("alert.title"));
    ASSERT_TRUE(host.driver.tap("Send"));  // the alert's button: the screen's is covered
    EXPECT_EQ(screen->sent, 0);            // the handler waits for the alert to go
    host.settle();
    EXPECT_EQ(screen->sent, 1);
    EXPECT_FALSE(host.driver.exists("alert.title"));
    EXPECT_FALSE(host.driver.tap("nothing here"));
    EXPECT_EQ(host.driver.lastError(), "no visible view matches \"nothing here\"");
}

// A screen with a button in a box, and what a test may put over or around it.
struct TouchScene {
    UITestHost host;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<View> box = std::make_shared<View>(Rect{0, 60, 390, 784});
    std::shared_ptr<Button> button = std::make_shared<Button>();
    std::shared_ptr<TextField> field = TextField::create();
    int taps = 0;

    TouchScene() {
        host.show(screen);
        box->setAccessibilityIdentifier("box");
        button->setAccessibilityIdentifier("target");
        button->setTitle("Target", ControlStateNormal);
        button->setFrame({20, 100, 100, 44});
        button->addAction(ControlEventTouchUpInside, [this](Control&) { ++taps; });
        box->addSubview(button);
        screen->view()->addSubview(box);
        field->setFrame({20, 20, 200, 34});
        screen->view()->addSubview(field);
    }
};

TEST(Driver, RefusesViewsAFingerCannotReachAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(TouchScene&)> arrange;
        std::string error;
        std::optional<Point> at = std::nullopt;  // where on the button the finger goes; its centre when absent
    };
    const std::vector<Case> cases = {
        {"hidden", [](TouchScene& s) { s.button->setHidden(true); }, "Button#target is hidden"},
        {"no size", [](TouchScene& s) { s.button->setFrame({20, 100, 0, 44}); }, "Button#target has zero size (0,44)"},
        {"off the window", [](TouchScene& s) { s.button->setFrame({400, 100, 100, 44}); }, "Button#target lies off the window at (400,160)"},
        {"outside its holder",
         [](TouchScene& s) { s.box->setFrame({0, 60, 390, 50}); },
         "Button#target lies outside View#box, which holds it"},
        {"a holder takes no touches",
         [](TouchScene& s) { s.box->setUserInteractionEnabled(false); },
         "Button#target is inside View#box, which takes no touches"},
        {"disabled", [](TouchScene& s) { s.button->setEnabled(false); }, "Button#target is disabled"},
        {"covered by a view",
         [](TouchScene& s) {
             auto cover = std::make_shared<View>(Rect{0, 150, 390, 80});
             cover->setAccessibilityIdentifier("cover");
             s.screen->view()->addSubview(cover);
         },
         "Button#target is covered by View#cover at (70,182)"},
        {"behind an alert's dimming",
         [](TouchScene& s) {
             auto alert = std::make_shared<AlertController>("Sure?", std::nullopt, AlertController::Style::Alert);
             alert->addAction({"OK", AlertController::Action::Style::Default, {}});
             s.screen->present(alert, false);
             s.host.settle();
         },
         "Button#target is covered by DimmingView at (70,182)"},
        {"behind an action sheet's dimming",
         [](TouchScene& s) {
             auto sheet = std::make_shared<AlertController>(std::nullopt, std::nullopt, AlertController::Style::ActionSheet);
             sheet->addAction({"Share", AlertController::Action::Style::Default, {}});
             s.screen->present(sheet, false);
             s.host.settle();
         },
         "Button#target is covered by DimmingView at (70,182)"},
        {"covered by the keyboard",
         [](TouchScene& s) {
             s.button->setFrame({20, 640, 100, 44});
             ASSERT_TRUE(s.field->becomeFirstResponder());
         },
         "Button#target is covered by the keyboard"},
        {"its point under the keyboard",
         [](TouchScene& s) {
             s.button->setFrame({20, 430, 100, 44});  // from 490 to 534 in the window; the keys start at 508
             ASSERT_TRUE(s.field->becomeFirstResponder());
         },
         "Button#target is covered by the keyboard at (30,520)", Point{10, 30}},
        {"a point below the button, no keyboard shown", [](TouchScene&) {},
         "the point (30,230) lies below Button#target, which reaches down to (30,204)", Point{10, 70}},
        {"a point below the button, above the keyboard",
         [](TouchScene& s) { ASSERT_TRUE(s.field->becomeFirstResponder()); },
         "the point (30,230) lies below Button#target, which reaches down to (30,204)", Point{10, 70}},
        {"a point below the button, on the keyboard",
         [](TouchScene& s) {
             s.button->setFrame({20, 380, 100, 44});
             ASSERT_TRUE(s.field->becomeFirstResponder());
         },
         "the point (30,540) lies below Button#target, which reaches down to (30,484)", Point{10, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchScene scene;
        c.arrange(scene);
        EXPECT_FALSE(scene.host.driver.tap(scene.button, c.at));
        EXPECT_EQ(scene.host.driver.lastError(), c.error);
        EXPECT_FALSE(scene.host.driver.longPress(scene.button, 1.0, c.at));
        EXPECT_EQ(scene.taps, 0);
    }
}

// A fault named as known lets the test go on past a covered control, and only then: hidden and
// disabled controls stay untouchable, and the refusal comes back once the fault is no longer named.
TEST(Driver, AKnownScreenFaultIsNamedAndActsOnlyOnShownControls) {
    auto cover = [](TouchScene& s) {
        auto view = std::make_shared<View>(Rect{0, 150, 390, 80});
        view->setAccessibilityIdentifier("cover");
        s.screen->view()->addSubview(view);
    };
    TouchScene scene;
    cover(scene);
    {
        testing::KnownScreenFault fault("the cover lies on the button");
        EXPECT_EQ(Driver::knownFault(), "the cover lies on the button");
        EXPECT_TRUE(scene.host.driver.tap(scene.button));
        EXPECT_EQ(scene.taps, 1);
        scene.button->setEnabled(false);
        EXPECT_FALSE(scene.host.driver.tap(scene.button));
        scene.button->setEnabled(true);
        scene.button->setHidden(true);
        EXPECT_FALSE(scene.host.driver.tap(scene.button));
        scene.button->setHidden(false);
    }
    EXPECT_TRUE(Driver::knownFault().empty());
    EXPECT_FALSE(scene.host.driver.tap(scene.button));
    EXPECT_EQ(scene.host.driver.lastError(), "Button#target is covered by View#cover at (70,182)");
    EXPECT_EQ(scene.taps, 1);
}

TEST(Driver, ATapLandsOnWhatLiesAtTheCentreOfTheReachablePart) {
    TouchScene scene;
    // The button's title is a label, which takes no touches: the finger presses the button.
    ASSERT_TRUE(scene.host.driver.tap("Target")) << scene.host.driver.lastError();
    EXPECT_EQ(scene.taps, 1);

    // Half under the keyboard, the button is pressed on the half still shown.
    ASSERT_TRUE(scene.field->becomeFirstResponder());
    const double keyboardTop = scene.host.app.keyboard().frame().y;
    scene.button->setFrame({20, keyboardTop - 60 - 22, 100, 44});
    ASSERT_TRUE(scene.host.driver.tap("target")) << scene.host.driver.lastError();
    EXPECT_EQ(scene.taps, 2);

    // With two matches, the one a finger can reach is tapped.
    scene.button->setFrame({20, 100, 100, 44});
    auto covered = std::make_shared<Button>();
    covered->setTitle("Target", ControlStateNormal);
    covered->setFrame({20, 300, 100, 44});
    int coveredTaps = 0;
    covered->addAction(ControlEventTouchUpInside, [&](Control&) { ++coveredTaps; });
    scene.box->insertSubview(covered, 0);
    auto cover = std::make_shared<View>(Rect{0, 280, 390, 100});
    scene.box->insertSubview(cover, 1);
    ASSERT_TRUE(scene.host.driver.tap("Target")) << scene.host.driver.lastError();
    EXPECT_EQ(scene.taps, 3);
    EXPECT_EQ(coveredTaps, 0);
    EXPECT_FALSE(scene.host.driver.tap(covered));
}

TEST(Driver, WorksTheSmallControlsAndTheSystemsScreens) {
    UITestHost host(DeviceDescription::pad());
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto volume = std::make_shared<Slider>();
    volume->setAccessibilityIdentifier("volume");
    volume->setFrame({20, 100, 200, 31});
    auto pages = std::make_shared<PageControl>();
    pages->setAccessibilityIdentifier("pages");
    pages->setNumberOfPages(2);
    pages->setFrame({20, 150, 48, 26});
    auto spinner = std::make_shared<ActivityIndicator>();
    spinner->setAccessibilityIdentifier("spinner");
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{volume, pages, spinner}) screen->view()->addSubview(v);
    int changes = 0;
    for (const std::shared_ptr<Control>& c : std::vector<std::shared_ptr<Control>>{volume, pages}) {
        c->addAction(ControlEventValueChanged, [&](Control&) { ++changes; });
    }
    ASSERT_TRUE(host.driver.slide("volume", 2.0f));
    EXPECT_EQ(volume->value(), 1.0f);  // kept within its range
    ASSERT_TRUE(host.driver.tap("pages"));
    ASSERT_TRUE(host.driver.tap("pages"));  // already on the last page: no change
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(host.driver.exists("spinner"));  // hidden while stopped
    spinner->startAnimating();
    EXPECT_EQ(host.driver.dump(*spinner), "ActivityIndicator#spinner animating\n");

    // On a pad an action sheet is a popover.
    auto sheet = std::make_shared<AlertController>(std::nullopt, std::nullopt, AlertController::Style::ActionSheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ModalPresentationStyle::Popover);
    ASSERT_TRUE(sheet->popoverPresentationController());
    EXPECT_FALSE(sheet->sheetPresentationController());

    // The share sheet and the browser end through the user and tell their owners after going.
    std::optional<std::string> sharedTo;
    auto share = std::make_shared<ActivityViewController>(std::vector<platform::Value>{"https://example.com/invite"});
    share->setCompletion([&](std::optional<std::string> type, bool completed) { sharedTo = completed ? type : std::nullopt; });
    screen->present(share, true);
    host.settle();
    EXPECT_TRUE(host.driver.exists("share.items"));
    share->userFinish("message", true);
    EXPECT_FALSE(sharedTo);
    host.settle();
    EXPECT_EQ(sharedTo, "message");

    struct Finished : BrowserDelegate {
        void browserDidFinish(BrowserViewController&) override { ++count; }
        int count = 0;
    };
    auto finished = std::make_shared<Finished>();
    auto browser = std::make_shared<BrowserViewController>("https://example.com/help");
    browser->setDelegate(finished);
    screen->present(browser, true);
    host.settle();
    ASSERT_TRUE(host.driver.tap("Done"));
    host.settle();
    EXPECT_EQ(finished->count, 1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    host.app.setApplicationIconBadgeNumber(3);
    host.app.pasteboard().setString("+1 555");
    host.app.playHaptic("impact.medium");
    EXPECT_EQ(host.app.applicationIconBadgeNumber(), 3);
    EXPECT_EQ(host.app.pasteboard().string(), "+1 555");
    EXPECT_EQ(host.app.haptics(), std::vector<std::string>{"impact.medium"});
}

TEST(Driver, OpensContextMenusOfViewsWithTheirPreviews) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto avatar = std::make_shared<View>(Rect{20, 100, 40, 40});
    avatar->setAccessibilityIdentifier("avatar");
    screen->view()->addSubview(avatar);
    bool copied = false;
    avatar->addInteraction(std::make_shared<ContextMenuInteraction>([&](Point) {
        ContextMenuConfiguration config;
        config.previewProvider = [] {
            auto preview = std::make_shared<ViewController>();
            preview->setTitle("preview");
            return preview;
        };
        config.actionProvider = [&](const std::vector<MenuElement>&) {
            auto more = std::make_shared<Menu>();
            more->children.push_back({MenuAction{"Copy", nullptr, "", false, false, [&] { copied = true; }}, nullptr});
            more->children.push_back({MenuAction{"Report", nullptr, "", true, true, {}}, nullptr});
            Menu menu;
            menu.children.push_back({MenuAction{}, more});
            return std::optional(menu);
        };
        return std::optional(config);
    }));
    EXPECT_FALSE(host.driver.openContextMenu("title"));
    ASSERT_TRUE(host.driver.openContextMenu("avatar"));
    ASSERT_TRUE(host.driver.shownMenuPreview());
    EXPECT_EQ(host.driver.shownMenuPreview()->title(), "preview");
    EXPECT_EQ(host.driver.shownMenu()->actionTitles(), (std::vector<std::string>{"Copy", "Report"}));
    EXPECT_FALSE(host.driver.chooseMenuItem("Report"));  // disabled
    EXPECT_EQ(host.driver.lastError(), "the menu entry is disabled");
    ASSERT_TRUE(host.driver.chooseMenuItem("Copy"));
    EXPECT_TRUE(copied);
}

// A long press on a row lands on what lies under the finger inside it: the recogniser a row
// keeps on its content view hears it, and only that row's.
TEST(Driver, LongPressOnARowReachesTheRowsOwnRecogniser) {
    struct Rows : TableViewDataSource {
        std::size_t numberOfRows(TableView&, std::size_t) override { return 3; }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath path) override {
            auto cell = std::make_shared<TableViewCell>();
            cell->setAccessibilityIdentifier("row." + std::to_string(path.row));
            cell->textLabel()->setText("Row " + std::to_string(path.row));
            cell->contentView()->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>(
                [this, row = path.row](GestureRecognizer& r) {
                    if (r.state() == GestureRecognizer::State::Began) pressed.push_back(row);
                }));
            return cell;
        }
        std::vector<std::size_t> pressed;
    };
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>();
    table->setFrame(screen->view()->bounds());
    table->setDataSource(rows);
    screen->view()->addSubview(table);
    table->layoutIfNeeded();
    ASSERT_TRUE(host.driver.longPress("row.1"));
    ASSERT_TRUE(host.driver.longPress("Row 2"));
    EXPECT_EQ(rows->pressed, (std::vector<std::size_t>{1, 2}));
}

// Inside a row, a view with a menu of its own opens that menu; the row around it, whose list
// offers none, opens nothing.
TEST(Driver, AViewsOwnMenuInsideARowOpens) {
    struct Rows : TableViewDataSource {
        std::size_t numberOfRows(TableView&, std::size_t) override { return 1; }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override {
            auto cell = std::make_shared<TableViewCell>();
            cell->textLabel()->setText("Row");
            auto badge = std::make_shared<View>();
            badge->setAccessibilityIdentifier("badge");
            badge->setFrame({0, 0, 20, 20});
            badge->addInteraction(std::make_shared<ContextMenuInteraction>([](Point) {
                ContextMenuConfiguration config;
                config.actionProvider = [](const std::vector<MenuElement>&) {
                    Menu menu;
                    menu.children.push_back({MenuAction{"Retry", nullptr, "", false, false, {}}, nullptr});
                    return std::optional(menu);
                };
                return std::optional(config);
            }));
            cell->contentView()->addSubview(badge);
            return cell;
        }
    };
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>();
    table->setFrame(screen->view()->bounds());
    table->setDataSource(rows);
    screen->view()->addSubview(table);
    table->layoutIfNeeded();
    ASSERT_TRUE(host.driver.openContextMenu("badge")) << host.driver.lastError();
    EXPECT_EQ(host.driver.shownMenu()->actionTitles(), std::vector<std::string>{"Retry"});
    EXPECT_FALSE(host.driver.openContextMenu("Row"));
}

// The browser is a sheet over the whole screen: a bar below the status bar's safe area with
// "Done" at its leading edge and the address in its middle, then the page, which shows the address.
// A long address is cut in the middle to the bar's width, and wraps on the page.
TEST(Driver, BrowserLaysOutItsBarAndPage) {
    const std::string shortURL = "https://example.com/help";
    const std::string longURL = "https://shop.example/offers/" + std::string(120, 'x') + "/end";
    for (const auto& url : {shortURL, longURL}) {
        SCOPED_TRACE(url);
        UITestHost host;
        auto screen = std::make_shared<ViewController>();
        const auto window = host.show(screen);  // kept on screen for the test
        auto browser = std::make_shared<BrowserViewController>(url);
        screen->present(browser, true);
        host.settle();
        ASSERT_EQ(screen->presentedViewController(), browser);
        auto* root = browser->view().get();
        root->layoutIfNeeded();
        const Rect screenRect = root->bounds();
        const double top = root->safeAreaInsets().top;
        const auto frameOf = [&](const std::string& id) {
            auto view = host.driver.find(id);
            return view ? view->convertRectTo(view->bounds(), root) : Rect{};
        };
        const Rect bar = frameOf("browser.bar"), done = frameOf("browser.done"), address = frameOf("browser.url");
        const Rect page = frameOf("browser.page"), pageText = frameOf("browser.page.address");
        EXPECT_EQ(bar, (Rect{0, 0, screenRect.width, top + 44}));
        EXPECT_EQ(page, (Rect{0, top + 44, screenRect.width, screenRect.height - top - 44}));
        // "Done" and the address sit side by side on the bar's middle line, within the bar.
        EXPECT_EQ(done.minX(), 16);
        EXPECT_GT(done.width, 30);
        EXPECT_GT(done.height, 0);
        EXPECT_EQ(done.midY(), top + 22);
        // The address is centred on the bar, not in the room right of "Done"; a long one takes
        // all the room it can keep centred.
        EXPECT_EQ(address.midX(), screenRect.width / 2);
        EXPECT_GE(address.minX(), done.maxX() + 12);
        if (url == longURL) {
            EXPECT_EQ(address.minX(), done.maxX() + 12);
        }
        EXPECT_EQ(address.midY(), top + 22);
        // The page's text is inside the page, as wide as its margins, and tall enough for its
        // lines.
        EXPECT_EQ(pageText.minY(), page.minY() + 40);
        EXPECT_EQ(pageText.minX(), 20);
        EXPECT_EQ(pageText.maxX(), screenRect.width - 20);
        EXPECT_LE(pageText.maxY(), page.maxY());
        EXPECT_GT(pageText.height, url == longURL ? 60 : 10);

        // The snapshot shows the address as it fits: whole when short, cut in the middle when long.
        const auto shown = host.driver.dump(*host.driver.find("browser.url"));
        if (url == shortURL) {
            EXPECT_NE(shown.find("\"" + url + "\""), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find("https://"), std::string::npos) << shown;
            EXPECT_NE(shown.find("/end"), std::string::npos) << shown;
            EXPECT_EQ(shown.find(url), std::string::npos) << shown;
        }
    }
}

// Work that goes back and forth between the main queue and a real background thread, as the
// store's background context does, is all done when `settle` returns.
TEST(Driver, SettleRunsTheMainAndBackgroundQueuesUntilQuiet) {
    UITestHost host;
    SerialQueue background("test.background");
    host.driver.addBackgroundQueue([&background] {
        std::promise<void> done;
        background.async([&done] { done.set_value(); });
        done.get_future().wait();
    });
    std::atomic<int> hops{0};
    auto& main = host.rt.runtime.mainQueue;
    std::function<void()> bounce = [&] {
        if (++hops >= 6) return;
        background.async([&] {
            ++hops;
            main.async(bounce);
        });
    };
    main.async(bounce);
    host.settle();
    EXPECT_EQ(hops.load(), 7);  // three round trips, then the main queue's last turn
}

// A host that shares a fixture's runtime moves the fixture's clock.
TEST(Driver, HostSharesAFixturesRuntimeAndClock) {
    platform::testing::TestRuntime fixture;
    UITestHost host(fixture);
    EXPECT_EQ(&host.rt, &fixture);
    EXPECT_EQ(&host.app.runtime().clock, &fixture.runtime.clock);
    bool fired = false;
    auto timer = fixture.clock.schedule(platform::seconds(2), [&fired] { fired = true; });
    host.driver.wait(1);
    EXPECT_FALSE(fired);
    host.driver.wait(1);
    EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace qv::platform::ui
