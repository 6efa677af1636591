/*
 * Builds and fills a table row that shows one endpoint, with buttons to call or text it.
 * Registering the cell with a table first registers a factory under the cell's identifier; that
 * factory lays out the row in code and wires the buttons. A dequeued cell shows nothing useful
 * until setEndpoint chooses texts, marks and buttons by the endpoint's kind. Taps read the stored
 * endpoint and go to the navigation object, which the cell holds weakly.
 */
#include "contacts/screens/CallablePhoneNumberCell.h"

#include "contacts/NMEndpoint.h"
#include "contacts/screens/ContactsNavigation.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/StringTable.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {

namespace {

// Makes a small square indicator that starts hidden; setEndpoint shows it when the endpoint calls
// for it.
std::shared_ptr<ui::ImageView> mark(const char* image, const char* identifier) {
    auto view = std::make_shared<ui::ImageView>(UIImage::loadNamed(image));
    view->setAccessibilityIdentifier(identifier);
    view->setHidden(true);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({view->widthAnchor().constraintEqualToConstant(16),
                                    view->heightAnchor().constraintEqualToConstant(16)});
    return view;
}

// The button is 36 wide and high around a 30 by 30 picture, and it stays hidden until setEndpoint
// finds a callable endpoint.
std::shared_ptr<ui::Button> roundButton(const char* image, const char* identifier) {
    auto button = std::make_shared<ui::Button>();
    button->setImage(UIImage::loadNamed(image), ui::ControlStateNormal);
    button->setTintColor(UIColor::qvrnBlue());
    button->setAccessibilityIdentifier(identifier);
    button->setHidden(true);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({button->widthAnchor().constraintEqualToConstant(36),
                                    button->heightAnchor().constraintEqualToConstant(36)});
    return button;
}

// The row: label over number on the left with the marks after the number, the text and call
// buttons on the right.
std::shared_ptr<ui::View> makeCallablePhoneNumberCell() {
    auto cell = std::make_shared<CallablePhoneNumberCell>(ui::CellStyle::Default, CallablePhoneNumberCell::kIdentifier);
    const auto& content = cell->contentView();
    // The content view is pinned to the cell's edges by constraints below, so its own autoresizing
    // has to be off.
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell->typeLabel = std::make_shared<ui::Label>();
    cell->typeLabel->setAccessibilityIdentifier("numberType");
    cell->numberLabel = std::make_shared<ui::Label>();
    cell->numberLabel->setAccessibilityIdentifier("number");
    cell->qvrnLabel = mark("qvrnCallIndicatorSmall", "numberServiceUser");
    cell->blockedLabel = mark("ic_blocked_small", "numberBlocked");
    cell->callButton = roundButton("ic_call_30x30", "callNumber");
    cell->textButton = roundButton("ic_message_30x30", "textNumber");

    auto numberLine = std::make_shared<ui::StackView>();
    numberLine->setSpacing(6);
    numberLine->setAlignment(ui::StackView::Alignment::Center);
    // The cast gives the braced list a single element type, which a range-for over such a list
    // needs.
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(cell->numberLabel), cell->qvrnLabel, cell->blockedLabel}) {
        numberLine->addArrangedSubview(part);
    }
    auto texts = std::make_shared<ui::StackView>();
    texts->setAxis(ui::StackView::Axis::Vertical);
    texts->setAlignment(ui::StackView::Alignment::Leading);
    texts->setSpacing(2);
    texts->addArrangedSubview(cell->typeLabel);
    texts->addArrangedSubview(numberLine);
    auto buttons = std::make_shared<ui::StackView>();
    buttons->setSpacing(12);
    buttons->addArrangedSubview(cell->textButton);
    buttons->addArrangedSubview(cell->callButton);
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(texts), std::static_pointer_cast<ui::View>(buttons)}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(part);
    }
    // The text column sets the row's height: 8 above it, 8 below it, and the content's bottom
    // follows from its own. The buttons are only centred vertically and add nothing to the height.
    ui::LayoutConstraint::activate({
        content->leadingAnchor().constraintEqualTo(cell->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(cell->trailingAnchor()),
        content->topAnchor().constraintEqualTo(cell->topAnchor()),
        content->bottomAnchor().constraintEqualTo(cell->bottomAnchor()),
        texts->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        texts->topAnchor().constraintEqualTo(content->topAnchor(), 8),
        content->bottomAnchor().constraintEqualTo(texts->bottomAnchor(), 8),
        buttons->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        buttons->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
    });
    // The cell owns its buttons and they own these actions, so a strong capture would be a cycle
    // that keeps the cell alive for good.
    std::weak_ptr<CallablePhoneNumberCell> weak = cell;
    cell->callButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->callTapped();
    });
    cell->textButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->textTapped();
    });
    // Called by hand because the cell is built in code. It has to come after the labels are
    // assigned, since it styles only those that exist.
    cell->awakeFromNib();
    return cell;
}

// Makes the factory available under the cell's identifier. The static's initializer runs once per
// process, however many tables register the cell.
void ensureCallablePhoneNumberCellNib() {
    ensureContactsScreensResources();
    static const bool registered = [] {
        auto& assets = ui::Bundle::main().assets();
        for (const char* name : {"ic_call_30x30", "ic_message_30x30"}) {
            // A picture that the catalog already has is kept; only missing names get an entry.
            if (assets.pictureNamed(name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {30, 30};
            // Template pictures are drawn in the tint colour, which is how the buttons' blue
            // reaches the icons.
            entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
            assets.addPicture(name, entry);
        }
        ui::Bundle::main().registerNib(CallablePhoneNumberCell::kIdentifier, makeCallablePhoneNumberCell);
        return true;
    }();
    (void)registered;
}

}  // namespace

void CallablePhoneNumberCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (typeLabel) UILabel::styleWith(*typeLabel, 36);
    if (numberLabel) UILabel::styleWith(*numberLabel, 20);
}

// Clears the texts only. The endpoint, marks and buttons stay as they were until the next
// setEndpoint, so a reused cell needs that call before it is shown.
void CallablePhoneNumberCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    if (typeLabel) typeLabel->setText("");
    if (numberLabel) numberLabel->setText("");
}

// Shows `endpoint` in the row, or with null hides the marks and buttons and leaves the texts
// alone. A kind other than the two handled below gets its buttons by callable() but no texts or
// marks.
void CallablePhoneNumberCell::setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint) {
    endpoint_ = std::move(endpoint);
    // Everything optional is hidden first, so nothing shown for the previous endpoint remains when
    // a branch below doesn't touch it.
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(callButton), std::static_pointer_cast<ui::View>(textButton),
                                                  blockedLabel, qvrnLabel}) {
        if (part) part->setHidden(true);
    }
    if (!endpoint_) return;
    const bool callable = endpoint_->callable();
    if (callButton) callButton->setHidden(!callable);
    if (textButton) textButton->setHidden(!callable);
    if (auto phone = std::dynamic_pointer_cast<NMEndpoint>(endpoint_)) {
        if (typeLabel) typeLabel->setText(phone->label());
        if (numberLabel) numberLabel->setText(phone->displayString());
        if (qvrnLabel) qvrnLabel->setHidden(!phone->isVormelian());
        if (blockedLabel) blockedLabel->setHidden(!phone->isBlocked());
    } else if (auto user = std::dynamic_pointer_cast<XmppQvrnGuidEndpoint>(endpoint_)) {
        // This kind has no number type, so the label reads "unknown" in the user's language and
        // the display name takes the number's place. The blocked mark stays hidden from the reset
        // above.
        if (typeLabel) typeLabel->setText(StringTable::main().localizedString("unknown"));
        if (numberLabel) numberLabel->setText(user->contactDisplayName());
        if (qvrnLabel) qvrnLabel->setHidden(false);
    }
    setNeedsLayout();
}

// Opens the call screen for a phone endpoint only. With another kind of endpoint, none at all, or
// a navigation object that is gone, the tap does nothing.
void CallablePhoneNumberCell::callTapped() {
    auto phone = std::dynamic_pointer_cast<NMEndpoint>(endpoint_);
    auto nav = navigation.lock();
    if (phone && nav) nav->showCallScreenForEndpoint(phone);
}

// Works under the same conditions as callTapped, but switches the detail column to the chat.
void CallablePhoneNumberCell::textTapped() {
    auto phone = std::dynamic_pointer_cast<NMEndpoint>(endpoint_);
    auto nav = navigation.lock();
    if (phone && nav) nav->changeDetailToChatForEndpoint(phone);
}

namespace UITableView {

// Must run before the first dequeue from `table`. The factory is registered first, because the
// lookup by name below depends on it.
void registerCallablePhoneNumberCell(ui::TableView& table) {
    ensureCallablePhoneNumberCellNib();
    if (auto nib = ui::Bundle::main().nibNamed(CallablePhoneNumberCell::kIdentifier)) {
        table.registerNib(*nib, CallablePhoneNumberCell::kIdentifier);
    }
}

// Gives null when the table returns no cell or one of another class, so check the result before
// calling setEndpoint on it.
std::shared_ptr<CallablePhoneNumberCell> dequeueCallablePhoneNumberCellFor(ui::TableView& table, ui::IndexPath indexPath) {
    return std::dynamic_pointer_cast<CallablePhoneNumberCell>(table.dequeueReusableCell(CallablePhoneNumberCell::kIdentifier, indexPath));
}

}  // namespace UITableView

}  // namespace qv
