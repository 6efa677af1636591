/*
 * Builds two kinds of contact row in code, fills one of them from a contact, and puts both
 * builders and a set of pictures into the main bundle. A table goes through
 * `registerContactsViewCell` first, which makes sure the bundle is filled and then hands the row's
 * nib to the table; after that `dequeueContactsViewCellFor` can fetch rows and `setContact` can
 * fill them. The cell's identifier ties these steps together, so the bundle, the table and the
 * dequeue must use the same one.
 */
#include "contacts/screens/ContactsViewTableCell.h"

#include "contacts/NMContact.h"
#include "contacts/screens/ContactWithRoundCheckboxTableCell.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ScrollView.h"

namespace qv {

namespace {

// Makes a mark that starts hidden, so a row shows none until it is filled. It sets no size: the
// caller must constrain width and height, as the two builders do with 18 and 14 points.
std::shared_ptr<ui::ImageView> badge(const char* image, const char* identifier) {
    auto view = std::make_shared<ui::ImageView>(UIImage::loadNamed(image));
    view->setAccessibilityIdentifier(identifier);
    view->setHidden(true);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

// The row: picture on the left, the name filling the middle, the marks in a row on the right.
std::shared_ptr<ui::View> makeContactsViewCell() {
    // The parts hang on the cell's own fields, because `setContact` reaches them through those
    // fields later.
    auto cell = std::make_shared<ContactsViewTableCell>(ui::CellStyle::Default, ContactsViewTableCell::kIdentifier);
    // The content view fills the row, so that the row's pieces are placed within it.
    const auto& content = cell->contentView();
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({content->leadingAnchor().constraintEqualTo(cell->leadingAnchor()),
                                    content->trailingAnchor().constraintEqualTo(cell->trailingAnchor()),
                                    content->topAnchor().constraintEqualTo(cell->topAnchor()),
                                    content->bottomAnchor().constraintEqualTo(cell->bottomAnchor())});
    cell->photo = std::make_shared<ui::ImageView>();
    cell->photo->setAccessibilityIdentifier("photo");
    cell->photo->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Half of the 40-point side set below, which makes the picture a circle; `masksToBounds` is
    // what cuts the image to it.
    cell->photo->layer().cornerRadius = 20;
    cell->photo->layer().masksToBounds = true;
    cell->nameLabel = std::make_shared<ui::Label>();
    cell->nameLabel->setAccessibilityIdentifier("name");
    cell->nameLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell->vormelianUserBadge = badge("qvrnCallIndicatorSmall", "serviceUserBadge");
    cell->blockedBadge = badge("ic_blocked_small", "blockedBadge");
    cell->favouriteBadge = badge("ic_star_fill_30x30", "favouriteBadge");
    auto marks = std::make_shared<ui::StackView>();
    marks->setTranslatesAutoresizingMaskIntoConstraints(false);
    marks->setSpacing(4);
    // The name takes the room the marks leave: the marks are no wider than the shown ones need.
    auto narrow = marks->widthAnchor().constraintEqualToConstant(0);
    // Lowered before activation, so the zero width never counts as required. Required, it would
    // conflict with the 18-point marks inside; at this priority it gives way to them and only
    // pulls the stack tight. Three shown marks need 3 * 18 + 2 * 4 = 62 points.
    narrow->setPriority(ui::LayoutPriority::defaultHigh);
    narrow->setActive(true);
    marks->setAlignment(ui::StackView::Alignment::Center);
    for (const auto& mark : {cell->vormelianUserBadge, cell->blockedBadge, cell->favouriteBadge}) {
        marks->addArrangedSubview(mark);
        ui::LayoutConstraint::activate({mark->widthAnchor().constraintEqualToConstant(18),
                                        mark->heightAnchor().constraintEqualToConstant(18)});
    }
    // The pieces join the content view before the constraints below are activated, since a
    // constraint between two views needs them to share an ancestor.
    content->addSubview(cell->photo);
    content->addSubview(cell->nameLabel);
    content->addSubview(marks);
    // Trailing offsets are negative because they point inwards. In a row 320 points wide with all
    // three marks shown, the name starts at 16 + 40 + 12 = 68, the marks at 320 - 16 - 62 = 242,
    // and the name ends 8 points before them at 234.
    ui::LayoutConstraint::activate({
        cell->photo->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        cell->photo->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        cell->photo->widthAnchor().constraintEqualToConstant(40),
        cell->photo->heightAnchor().constraintEqualToConstant(40),
        cell->nameLabel->leadingAnchor().constraintEqualTo(cell->photo->trailingAnchor(), 12),
        cell->nameLabel->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        marks->leadingAnchor().constraintEqualTo(cell->nameLabel->trailingAnchor(), 8),
        marks->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        marks->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
    });
    // Called by hand as the last step, because the cell is assembled in code and the hook expects
    // its parts to be in place, as after loading a nib.
    cell->awakeFromNib();
    return cell;
}

// The picker row: picture, name over subtitle, service badge, and the check box on the right.
std::shared_ptr<ui::View> makeCheckboxCell() {
    auto cell = std::make_shared<ContactWithRoundCheckboxTableCell>(ui::CellStyle::Default,
                                                                    ContactWithRoundCheckboxTableCell::kIdentifier);
    const auto& content = cell->contentView();
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell->avatarImage = std::make_shared<ui::ImageView>();
    cell->avatarImage->layer().cornerRadius = 20;
    cell->avatarImage->layer().masksToBounds = true;
    cell->qvrnUserBadge = badge("qvrnCallIndicatorSmall", "serviceUserBadge");
    cell->nameLabel = std::make_shared<ui::Label>();
    cell->subtitleLabel = std::make_shared<ui::Label>();
    // Hidden at first, so a row without a subtitle has its name alone in the text stack, which is
    // centred on the row.
    cell->subtitleLabel->setHidden(true);
    cell->checkboxImage = std::make_shared<ui::ImageView>(UIImage::loadNamed("ic_circle_empty_32x32"));
    cell->checkboxImage->setAccessibilityIdentifier("checkbox");
    auto texts = std::make_shared<ui::StackView>();
    texts->setAxis(ui::StackView::Axis::Vertical);
    texts->addArrangedSubview(cell->nameLabel);
    texts->addArrangedSubview(cell->subtitleLabel);
    // The casts give the list one element type, as the parts are of different view classes. The
    // order matters too: the badge is added after the picture and so lies above it. Being its
    // sibling and not its child, it isn't cut by the picture's round mask.
    for (const std::shared_ptr<ui::View>& part :
         {std::static_pointer_cast<ui::View>(cell->avatarImage), std::static_pointer_cast<ui::View>(cell->qvrnUserBadge),
          std::static_pointer_cast<ui::View>(texts), std::static_pointer_cast<ui::View>(cell->checkboxImage)}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(part);
    }
    // The badge shares the picture's lower trailing corner: at 14 points within 40, it covers the
    // last 14 points of the picture both across and down.
    ui::LayoutConstraint::activate({
        content->leadingAnchor().constraintEqualTo(cell->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(cell->trailingAnchor()),
        content->topAnchor().constraintEqualTo(cell->topAnchor()),
        content->bottomAnchor().constraintEqualTo(cell->bottomAnchor()),
        cell->avatarImage->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        cell->avatarImage->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        cell->avatarImage->widthAnchor().constraintEqualToConstant(40),
        cell->avatarImage->heightAnchor().constraintEqualToConstant(40),
        cell->qvrnUserBadge->trailingAnchor().constraintEqualTo(cell->avatarImage->trailingAnchor()),
        cell->qvrnUserBadge->bottomAnchor().constraintEqualTo(cell->avatarImage->bottomAnchor()),
        cell->qvrnUserBadge->widthAnchor().constraintEqualToConstant(14),
        cell->qvrnUserBadge->heightAnchor().constraintEqualToConstant(14),
        texts->leadingAnchor().constraintEqualTo(cell->avatarImage->trailingAnchor(), 12),
        texts->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        cell->checkboxImage->leadingAnchor().constraintEqualTo(texts->trailingAnchor(), 8),
        cell->checkboxImage->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        cell->checkboxImage->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        cell->checkboxImage->widthAnchor().constraintEqualToConstant(24),
        cell->checkboxImage->heightAnchor().constraintEqualToConstant(24),
    });
    cell->awakeFromNib();
    return cell;
}

}  // namespace

// Fills the row for a contact and can be called again when the row is reused. A null contact
// changes nothing, so the row keeps what it showed before. Each part is tested first, so a cell
// whose parts were not set still takes the contact.
void ContactsViewTableCell::setContact(const std::shared_ptr<NMContact>& contact) {
    if (!contact) return;
    contact_ = contact;
    if (nameLabel) {
        // The base style goes on first, so the attributed name is applied on top of it.
        UILabel::styleWith(*nameLabel, 14);
        auto fields = contact->fields();
        // Without fields, or without a valid name in them, the contact's own `name()` is shown
        // with no special attributes. Otherwise the last name is passed along separately from the
        // full name.
        if (fields && fields->containsValidName()) {
            nameLabel->setAttributedText(attributedContactName(
                fields->fullName(), (*fields)[ZRContactFieldIndex::ZRContactFieldLastName], 14, 20));
        } else {
            nameLabel->setAttributedText(ui::AttributedString(contact->name()));
        }
    }
    // Each mark is set both ways, not just shown, so a reused row drops the marks of its previous
    // contact.
    if (vormelianUserBadge) vormelianUserBadge->setHidden(!contact->isVormelianUser());
    if (blockedBadge) blockedBadge->setHidden(!contact->isBlocked());
    if (favouriteBadge) favouriteBadge->setHidden(!contact->favorite());
    if (photo) {
        photo->setImage(contact->smallRoundedPhoto());
        // A null tint clears any tint set on the view earlier, which matters for pictures drawn as
        // templates, since these take their colour from it.
        photo->setTintColor(nullptr);
    }
    setNeedsLayout();
}

// Can be called before every table registration: the block below runs once per process, and later
// calls find it done. The foundation's resources are ensured first, so they are in place when the
// catalog is checked.
void ensureContactsScreensResources() {
    ensureFoundationResources();
    // The initialiser of a static local runs once even when several threads arrive together; the
    // others wait until it ends.
    static const bool registered = [] {
        // The contacts screens' own pictures (shipped images: named entries of their size).
        struct Entry {
            const char* name;
            double side;
            // True for pictures drawn in the tint colour, false for those left to automatic
            // rendering.
            bool isTemplate;
        };
        static constexpr Entry kPictures[] = {
            {"incoming_unknown", 64, false},       {"ic_blocked_small", 16, false},
            {"ic_star_fill_30x30", 30, true},      {"ic_star_empty_30x30", 30, true},
            {"ic_contact_book", 28, false},        {"ic_contact_shield_32x32", 32, true},
            {"ic_circle_checkbox_filled_32x32", 32, true}, {"ic_circle_empty_32x32", 32, true},
            {"blank_contact_83x83", 83, true},     {"blank_private_contact_83x83", 83, true},
            {"ic_new_field", 30, true},            {"ic_tag", 30, true},
            {"ic_melody_note", 30, true},          {"change_ringtone", 30, true},
            {"change_texttone", 30, true},         {"ic_trash_32x32", 32, true},
        };
        auto& assets = ui::Bundle::main().assets();
        for (const Entry& e : kPictures) {
            // A picture already in the catalog under this name is kept, so the entries here only
            // fill gaps and never replace one.
            if (assets.pictureNamed(e.name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            // Pictures are square: a side of 64 gives a size of 64 by 64.
            entry.size = {e.side, e.side};
            entry.renderingMode = e.isTemplate ? ui::RenderingMode::AlwaysTemplate : ui::RenderingMode::Automatic;
            assets.addPicture(e.name, entry);
        }
        ui::Bundle::main().registerNib(ContactsViewTableCell::kIdentifier, makeContactsViewCell);
        ui::Bundle::main().registerNib(ContactWithRoundCheckboxTableCell::kIdentifier, makeCheckboxCell);
        return true;
    }();
    (void)registered;
}

namespace UITableView {

// Must run on a table before its contact rows are dequeued. If the bundle has no nib under the
// identifier, the table is left as it was.
void registerContactsViewCell(ui::TableView& table) {
    ensureContactsScreensResources();
    if (auto nib = ui::Bundle::main().nibNamed(ContactsViewTableCell::kIdentifier)) {
        table.registerNib(*nib, ContactsViewTableCell::kIdentifier);
    }
}

// Gives null when the table returns no cell or one of another class, so the caller has to check
// the result before filling it.
std::shared_ptr<ContactsViewTableCell> dequeueContactsViewCellFor(ui::TableView& table, ui::IndexPath indexPath) {
    return std::dynamic_pointer_cast<ContactsViewTableCell>(
        table.dequeueReusableCell(ContactsViewTableCell::kIdentifier, indexPath));
}

}  // namespace UITableView

}  // namespace qv
