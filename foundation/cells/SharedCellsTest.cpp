/*
 * Tests the shared cells both inside a live table and as single cells instantiated from their
 * nibs. For the live case, CellScreen passes row creation to a lambda of the test, which styles
 * the dequeued row and keeps it in a local for the checks. The nib must be registered before the
 * host shows the screen, because showing it creates the rows. The profile source and the contacts
 * access are static state, so the tests that set them also clear them.
 */
#include <gtest/gtest.h>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/cells/ButtonLabelDisclosureCell.h"
#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/RightLabelWithDisclosureTableCell.h"
#include "foundation/cells/SegmentedControlTableCell.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/cells/SingleLabelCell.h"
#include "foundation/cells/TwoLabelsWithDisclosureCell.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/SignedInProfile.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// A table screen whose rows are made by a function of the test.
class CellScreen : public ui::ViewController, public ui::TableViewDataSource {
public:
    using MakeCell = std::function<std::shared_ptr<ui::TableViewCell>(ui::TableView&, ui::IndexPath)>;
    // `make` is kept and called when the table asks for a row, so locals it captures by reference
    // must still be alive then.
    explicit CellScreen(MakeCell make, std::size_t rows = 1) : make_(std::move(make)), rows_(rows) {}

    void viewDidLoad() override {
        table->setFrame({0, 0, 390, 600});
        table->setAccessibilityIdentifier("list");
        // shared_from_this works only once a shared_ptr owns the screen, so this can't move to the
        // constructor and tests must use make_shared.
        table->setDataSource(std::static_pointer_cast<CellScreen>(shared_from_this()));
        view()->addSubview(table);
    }
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return rows_; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath path) override { return make_(t, path); }

    // Made together with the screen and not in viewDidLoad, so that a test can register nibs on it
    // before showing the screen.
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();

private:
    MakeCell make_;
    std::size_t rows_;
};

// Puts the number in the stanza's `did` attribute. An empty number leaves the attribute out, which
// gives a profile that exists but has no phone number.
std::shared_ptr<const XmppVCardInfo> profileWithNumber(const std::string& number) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    if (!number.empty()) stanza->addAttributeNamed("did", number);
    return XmppVCardInfo::initWithStanza(stanza);
}

// A contacts subsystem that shares part of the address book.
class LimitedAccess : public LimitedContactsAccess {
public:
    bool isAuthorizationLimited() override { return true; }
    std::shared_ptr<ui::View> makeLimitedContactAccessPickerButton(std::function<void()> onPicked) override {
        auto button = std::make_shared<ui::Button>();
        button->setAccessibilityIdentifier("limited");
        // A tap counts as the picker completing, so it runs `onPicked` at once and `loads` shows
        // whether the reload was reached.
        button->addAction(ui::ControlEventTouchUpInside, [onPicked](ui::Control&) { onPicked(); });
        return button;
    }
    void loadAll() override { ++loads; }
    int loads = 0;
};

TEST(SingleLabelCell, ShowsMyNumberAndRunsTheHandlerOnALongPress) {
    struct Case {
        const char* what;
        std::string number;
        // The expected text runs, where `{number}` is replaced by the formatted number during the
        // test. It stays empty for the case without a number, whose expectation is written out in
        // the loop.
        const char* runs;
    };
    const Case cases[] = {
        {"with a number", "+12125551234", "\"MY NUMBER: \"{14.95/regular} \"{number}\"{14.95/medium}"},
        {"without a number", "", ""},
    };
    for (const Case& c : cases) {
        UITestHost host;
        auto number = profileWithNumber(c.number);
        // Set before the screen is shown, because the row reads the profile while it is being
        // made.
        SignedInProfile::setSource([number] { return number; });
        int longTaps = 0;
        std::shared_ptr<SingleLabelCell> row;
        auto screen = std::make_shared<CellScreen>([&](ui::TableView& t, ui::IndexPath path) {
            row = UITableView::dequeueSingleLabelCellFor(t, path);
            row->showMyPhoneWithLongTapHandler([&] { ++longTaps; });
            row->showMyPhoneWithLongTapHandler([&] { longTaps += 10; });  // one recogniser, the last handler
            return row;
        });
        UITableView::registerSingleLabelCell(*screen->table);
        host.show(screen);
        host.driver.dump();
        ASSERT_TRUE(row) << c.what;
        ASSERT_TRUE(row->labelName->attributedText());
        if (c.number.empty()) {
            EXPECT_EQ(row->labelName->attributedText()->describe(), "\"MY NUMBER: \"{14.95/regular}");
        } else {
            // The number in the display form of its country, in the medium font.
            std::string runs = c.runs;
            // The 8 is the length of `{number}`. Using the formatter itself keeps the test free of
            // a fixed display form.
            runs.replace(runs.find("{number}"), 8, CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(c.number, true));
            EXPECT_EQ(row->labelName->attributedText()->describe(), runs) << c.what;
        }
        EXPECT_FALSE(row->imageIcon->isHidden());
        EXPECT_EQ(row->imageIcon->image()->name(), "phone_in_circle");
        EXPECT_EQ(row->imageIcon->tintColor(), UIColor::qvrnDarkBlack());
        EXPECT_EQ(row->contentView()->gestureRecognizers().size(), 1u);

        // A press that is still going on or is cancelled runs nothing; an ended one runs it.
        auto window = row->window();
        window->sendTouch(ui::Touch{row->labelName, {1, 1}, ui::Touch::Phase::Began});
        // A second passes with the finger still down. onLongTap runs the handler only in the Ended
        // state, so the count has to stay at 0.
        host.advanceBy(std::chrono::seconds(1));
        EXPECT_EQ(longTaps, 0);
        window->sendTouch(ui::Touch{row->labelName, {1, 1}, ui::Touch::Phase::Cancelled});
        EXPECT_EQ(longTaps, 0);
        ASSERT_TRUE(host.driver.longPress(row->labelName));
        // The value tells the handlers apart: 1 would mean the first one ran, 11 both, and 10 only
        // the one set last.
        EXPECT_EQ(longTaps, 10) << c.what;
        SignedInProfile::setSource({});
    }
}

TEST(SingleLabelCell, OffersTheLimitedContactsButtonOnceWhereTheSystemDoes) {
    struct Case {
        int systemVersion;
        bool offered;
    };
    // Access is limited in both cases, so the system version alone decides: 17 is below the cell's
    // threshold of 18, and 18 just meets it.
    for (const Case c : {Case{17, false}, Case{18, true}}) {
        UITestHost host(ui::DeviceDescription{ui::InterfaceIdiom::Phone, {390, 844}, 3, c.systemVersion});
        auto number = profileWithNumber("+12125551234");
        SignedInProfile::setSource([number] { return number; });
        auto access = std::make_shared<LimitedAccess>();
        LimitedContactsAccess::setInstance(access);
        // Needed before a nib is taken straight from the bundle; the registration functions make
        // this call themselves.
        ensureFoundationResources();
        auto cell = std::dynamic_pointer_cast<SingleLabelCell>(ui::Bundle::main().nibNamed("SingleLabelCell")->instantiate());
        ASSERT_TRUE(cell);
        // Called twice with an empty handler, so that a second button or an unwanted recogniser
        // would show up in the checks below.
        cell->showMyPhoneWithLongTapHandler({});
        cell->showMyPhoneWithLongTapHandler({});
        EXPECT_FALSE(cell->longTapRecognizer());  // no handler, no recogniser
        EXPECT_EQ(cell->limitedContactButton != nullptr, c.offered);
        // The stack holds the icon and the label, and the button makes three. A button added on
        // each call would make four.
        EXPECT_EQ(cell->stackView->arrangedSubviews().size(), c.offered ? 3u : 2u);
        if (c.offered) {
            // The tap reaches loadAll through a weak pointer, so `access` must still be held here
            // for the load to be counted.
            std::static_pointer_cast<ui::Button>(cell->limitedContactButton)->sendActions(ui::ControlEventTouchUpInside);
            EXPECT_EQ(access->loads, 1);
        }
        LimitedContactsAccess::setInstance({});
        // Clearing the source also sets up the block after the loop, which relies on there being
        // no profile.
        SignedInProfile::setSource({});
    }
    // Without a profile the row stays as it is.
    auto cell = std::dynamic_pointer_cast<SingleLabelCell>(ui::Bundle::main().nibNamed("SingleLabelCell")->instantiate());
    cell->showMyPhoneWithLongTapHandler([] {});
    // The method returns before it touches the label or the icon, so both are still as the nib
    // made them.
    EXPECT_FALSE(cell->labelName->attributedText());
    EXPECT_TRUE(cell->imageIcon->isHidden());
}

TEST(SharedCells, DequeueGivesNothingForAnotherClassOrNoRegistration) {
    UITestHost host;
    auto table = std::make_shared<ui::TableView>();
    // The button cell's nib under the single-label cell's identifier.
    UITableView::registerNibsForCellIds(*table, {{"ButtonLabelCell", "SingleLabelCell"}, {"NoSuchNib", "x"}});
    // The table does have a view under this identifier, but it is a ButtonLabelCell, so the cast
    // gives null.
    EXPECT_EQ(UITableView::dequeueSingleLabelCellFor(*table, {0, 0}), nullptr);
    // Nothing was registered under this identifier, nor for the footer on the next line; both must
    // give null rather than fail.
    EXPECT_EQ(UITableView::dequeueButtonLabelDisclosureCellFor(*table, {0, 0}), nullptr);
    EXPECT_EQ(UITableView::flushLeftFooterWithText(*table, "Terms"), nullptr);
    // The same nib now also goes under its own name, where its class matches what the dequeue
    // expects.
    UITableView::registerButtonLabelCell(*table);
    EXPECT_TRUE(UITableView::dequeueButtonLabelCellFor(*table, {0, 0}));

    // A null table must be tolerated. The real registration follows, after which the footer that
    // was missing above can be dequeued.
    FlushLeftLabelTableFooter::registerFor(nullptr);
    FlushLeftLabelTableFooter::registerFor(table.get());
    auto footer = UITableView::flushLeftFooterWithText(*table, "Terms apply");
    ASSERT_TRUE(footer);
    footer->setFrame({0, 0, 390, 40});  // as wide as the list, as the list shows it
    footer->layoutIfNeeded();
    EXPECT_EQ(host.driver.dump(*footer->label.lock()),
              "LinkableLabel text=\"Terms apply\" font=14.95/regular color=colorQvrnDarkGray lines=0\n");
    EXPECT_EQ(footer->leftMargin->constant(), 20);  // a current system keeps the nib's margins
}

TEST(SharedCells, CellsStyleTheirRowsAsAsked) {
    UITestHost host;
    ensureFoundationResources();
    auto make = [](const char* nib) { return ui::Bundle::main().nibNamed(nib)->instantiate(); };
    auto disclosure = std::dynamic_pointer_cast<ButtonLabelDisclosureCell>(make("ButtonLabelDisclosureCell"));
    disclosure->styleWith("Forward calls", "On", "callForwarding_settings");
    disclosure->setFrame({0, 0, 390, 44});  // a row of the list
    disclosure->layoutIfNeeded();
    // The content view is 360 points wide: the row's 390 less the 30 that the disclosure mark
    // takes.
    EXPECT_EQ(host.driver.dump(*disclosure->contentView()),
              "View frame=(0,0,360,44)\n"
              "  ImageView tint=colorQvrnBlue image=callForwarding_settings\n"
              "  Label text=\"Forward calls\" font=17.25/medium color=colorQvrnBlue\n"
              "  Label text=\"On\" font=17.25/regular color=colorQvrnBlack\n");
    EXPECT_EQ(disclosure->editingAccessoryType(), ui::AccessoryType::DisclosureIndicator);
    // Restyles the same cell, as happens when a row is reused, so the value, the colours and the
    // mark of the first style must all give way.
    disclosure->styleDestructiveWith("Close account", "closeaccount_settings");
    EXPECT_EQ(disclosure->rightLabel.lock()->text(), "");  // the value goes
    EXPECT_EQ(disclosure->leftLabel.lock()->textColor(), UIColor::qvrnRed());
    EXPECT_EQ(disclosure->imgView.lock()->tintColor(), UIColor::qvrnRed());
    EXPECT_EQ(disclosure->editingAccessoryType(), ui::AccessoryType::None);

    auto right = std::dynamic_pointer_cast<RightLabelWithDisclosureTableCell>(make("RightLabelWithDisclosureTableCell"));
    // No styling call is made here: the font was set by awakeFromNib while the nib was
    // instantiated.
    EXPECT_EQ(right->rightLabel->font(), UIFont::fontFor(14));

    auto segmented = std::dynamic_pointer_cast<SegmentedControlTableCell>(make("SegmentedControlTableCell"));
    std::vector<std::string> chosen;
    segmented->setActions({{"Ring", [&] { chosen.push_back("ring"); }}, {"Vibrate", [&] { chosen.push_back("vibrate"); }}});
    EXPECT_EQ(segmented->mainControl()->numberOfSegments(), 2u);
    // Acts as the user's own choice, which goes through the value-changed action and runs the
    // second closure.
    segmented->mainControl()->selectSegmentByUser(1);
    // Set from code to leave nothing selected, so the direct call below meets an index outside the
    // actions.
    segmented->mainControl()->setSelectedSegmentIndex(ui::SegmentedControl::noSegment);
    segmented->mainControlValueChanged();  // no valid choice: nothing
    segmented->setActions({});
    EXPECT_EQ(segmented->mainControl()->numberOfSegments(), 0u);
    // One entry shows that neither the empty selection nor the rebuilding of the segments ran a
    // closure.
    EXPECT_EQ(chosen, std::vector<std::string>{"vibrate"});

    auto two = std::dynamic_pointer_cast<TwoLabelsWithDisclosureCell>(make("TwoLabelsWithDisclosureCell"));
    // Leaves the cell as an earlier row might have, hidden label and no mark, to show that
    // prepareForReuse restores both.
    two->rightLabel->setHidden(true);
    two->setAccessoryType(ui::AccessoryType::None);
    two->prepareForReuse();
    EXPECT_FALSE(two->rightLabel->isHidden());
    EXPECT_EQ(two->accessoryType(), ui::AccessoryType::DisclosureIndicator);
}

TEST(SharedCells, NibCellsLayTheirPiecesOutAcrossTheRow) {
    UITestHost host;
    ensureFoundationResources();
    using Pieces = std::vector<std::shared_ptr<ui::View>>;
    struct Case {
        const char* nib;
        std::function<Pieces(ui::TableViewCell&)> style;  // the pieces, left to right
        bool disclosure = false;                          // the last piece keeps clear of the mark
    };
    const Case cases[] = {
        {"SingleLabelCell",
         [](ui::TableViewCell& c) {
             // A cast to a reference throws when the nib holds another class, so a wrong nib fails
             // the test instead of passing unnoticed.
             auto& cell = dynamic_cast<SingleLabelCell&>(c);
             // Filled in by hand, because showMyPhoneWithLongTapHandler would return early without
             // a profile.
             cell.labelName->setText("MY NUMBER: (212) 555-1234");
             cell.imageIcon->setImage(UIImage::loadNamed("phone_in_circle"));
             cell.imageIcon->setHidden(false);
             return Pieces{cell.imageIcon, cell.labelName};
         }},
        {"ButtonLabelCell",
         [](ui::TableViewCell& c) {
             auto& cell = dynamic_cast<ButtonLabelCell&>(c);
             cell.styleDefaultWithTitle("Add to Favorites");
             return Pieces{cell.button.lock()};
         }},
        {"ButtonLabelDisclosureCell",
         [](ui::TableViewCell& c) {
             auto& cell = dynamic_cast<ButtonLabelDisclosureCell&>(c);
             cell.styleWith("Forward calls", "On", "callForwarding_settings");
             return Pieces{cell.imgView.lock(), cell.leftLabel.lock(), cell.rightLabel.lock()};
         },
         true},
        {"RightLabelWithDisclosureTableCell",
         [](ui::TableViewCell& c) {
             auto& cell = dynamic_cast<RightLabelWithDisclosureTableCell&>(c);
             // The left text of this cell is the table cell's built-in label; the class adds only
             // the right one.
             cell.textLabel()->setText("Transcriptions");
             cell.rightLabel->setText("Off");
             return Pieces{cell.textLabel(), cell.rightLabel};
         },
         true},
        {"TwoLabelsWithDisclosureCell",
         [](ui::TableViewCell& c) {
             auto& cell = dynamic_cast<TwoLabelsWithDisclosureCell&>(c);
             cell.leftLabel->setText("Require Passcode");
             cell.rightLabel->setText("Immediately");
             return Pieces{cell.leftLabel, cell.rightLabel};
         },
         true},
        {"SegmentedControlTableCell",
         [](ui::TableViewCell& c) {
             auto& cell = dynamic_cast<SegmentedControlTableCell&>(c);
             cell.setActions({{"Default", [] {}}, {"Custom", [] {}}});
             cell.mainControl()->setSelectedSegmentIndex(0);
             return Pieces{cell.mainControl()};
         }},
    };
    for (const Case& c : cases) {
        Pieces pieces;
        std::shared_ptr<ui::TableViewCell> row;
        auto screen = std::make_shared<CellScreen>([&](ui::TableView& t, ui::IndexPath path) {
            row = t.dequeueReusableCell(c.nib, path);
            pieces = c.style(*row);
            return row;
        });
        // The nib's name serves as its identifier too, which is what the lambda above dequeues
        // with.
        UITableView::registerNibsForCellIds(*screen->table, {{c.nib, c.nib}});
        host.show(screen);
        // Settles the layout first, so the frames measured below are final.
        screen->table->layoutIfNeeded();
        ASSERT_TRUE(row) << c.nib;
        const ui::Rect content = row->contentView()->bounds();
        // The right edge of the piece before. If an icon ended at 40, the label after it would
        // have to start at 40 or further right.
        double lastRight = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            ASSERT_TRUE(pieces[i]) << c.nib << " " << i;
            // Pieces may sit inside a stack or another view, so their bounds are converted to the
            // content view before they are compared.
            const ui::Rect r = pieces[i]->convertRectTo(pieces[i]->bounds(), row->contentView().get());
            EXPECT_GT(r.width, 0) << c.nib << " " << i;
            EXPECT_GT(r.height, 0) << c.nib << " " << i;
            EXPECT_GE(r.x, lastRight) << c.nib << " " << i << ": pieces overlap";
            EXPECT_GE(r.y, content.y) << c.nib << " " << i;
            EXPECT_LE(r.maxX(), content.maxX()) << c.nib << " " << i;
            EXPECT_LE(r.maxY(), content.maxY()) << c.nib << " " << i;
            lastRight = r.maxX();
        }
        // The disclosure mark takes the row's last 30 points.
        if (c.disclosure) {
            // In a row 390 points wide the last piece must end by 356, which leaves 30 for the
            // mark and 4 clear.
            EXPECT_LE(lastRight, row->bounds().width - 30 - 4) << c.nib << ": the value runs under the mark";
        }
        const platform::Image picture = qv::testing::screenPicture(*row, std::string("cell-") + c.nib);
        // Each label's text is drawn inside its own place (two pixels a point).
        for (const auto& piece : pieces) {
            // Only labels are checked for drawn text; icons, buttons and segmented controls are
            // skipped.
            if (!std::dynamic_pointer_cast<ui::Label>(piece)) continue;
            // Measured against the whole row this time, since the picture was taken of the row and
            // not of its content view.
            const ui::Rect r = piece->convertRectTo(piece->bounds(), row.get());
            int ink = 0;
            // Points are doubled to get pixels, so a label from x = 16 to 100 is read at pixels 32
            // to 199.
            for (double y = r.y * 2; y < r.maxY() * 2; ++y) {
                for (double x = r.x * 2; x < r.maxX() * 2; ++x) {
                    const uint8_t* p = picture.pixelAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                    // One dark channel is enough, so coloured text counts as well: a strong blue
                    // passes through its low red and green.
                    if (p[0] < 160 || p[1] < 160 || p[2] < 160) ++ink;
                }
            }
            // The margin of 20 keeps a few stray dark pixels from passing as text.
            EXPECT_GT(ink, 20) << c.nib << ": no text drawn at x=" << r.x << " y=" << r.y;
        }
    }
}

TEST(ButtonLabelCell, RestylesWithAnimationsOffAndRunsItsHandler) {
    UITestHost host;
    std::vector<std::string> taps;
    // The favourite flag decides the title: true gives "Remove from Favorites", false gives "Add
    // to Favorites".
    struct Contact {
        bool favorite() const { return isFavorite; }
        bool isFavorite;
    };
    std::shared_ptr<ButtonLabelCell> row;
    auto screen = std::make_shared<CellScreen>([&](ui::TableView& t, ui::IndexPath path) {
        row = UITableView::dequeueButtonLabelCellFor(t, path);
        // The handler records the title at the moment of the tap, so one entry proves both the
        // title and the call.
        row->styleFavorite(Contact{true}, [&](ui::Button& b) { taps.push_back(*b.currentTitle()); });
        return row;
    });
    UITableView::registerButtonLabelCell(*screen->table);
    host.show(screen);
    ASSERT_TRUE(host.driver.tap("Remove from Favorites"));
    EXPECT_EQ(taps, std::vector<std::string>{"Remove from Favorites"});
    // The switch is shared by all views, so a restyle that left it off would also stop animations
    // outside this cell.
    EXPECT_TRUE(ui::View::areAnimationsEnabled());

    auto button = row->button.lock();
    row->styleDestructiveWithTitle("Delete Contact", "ic_trash_30x30");
    EXPECT_EQ(host.driver.dump(*button),
              "Button tint=colorQvrnRed title=\"Delete Contact\" font=17.25/medium titleColor=colorQvrnRed "
              "image=ic_trash_30x30(template) insets=(0,-16,0,0)\n");
    // Going from a style with an image to one without must also remove the image and the insets
    // that came with it.
    row->styleFavorite(Contact{false}, {});
    EXPECT_EQ(button->currentTitle(), "Add to Favorites");
    EXPECT_EQ(button->currentImage(), nullptr);
    EXPECT_EQ(button->contentEdgeInsets(), ui::EdgeInsets{});

    // No title, disabled and no handler: the button must not keep anything of these from the style
    // before.
    row->updateWith(std::nullopt, UIColor::qvrnGray(), false, {});
    EXPECT_FALSE(button->currentTitle());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(row->handler);
    // Called directly, since a tap would not get past the disabled button. The count stays at the
    // one tap made earlier.
    row->onButtonTap();  // no handler: nothing
    EXPECT_EQ(taps.size(), 1u);
}

}  // namespace
}  // namespace qv
