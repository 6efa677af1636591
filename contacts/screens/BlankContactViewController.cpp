/*
 * Fills an otherwise empty screen with one centred, tinted picture, picked by the flag given at
 * construction. Everything is built once, when the view loads.
 */
#include "contacts/screens/BlankContactViewController.h"

#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"

namespace qv {

void BlankContactViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Runs before the picture is looked up by name below.
    ensureContactsScreensResources();
    view()->setBackgroundColor(UIColor::qvrnBackground());
    auto picture = std::make_shared<ui::ImageView>(UIImage::loadNamed(systemContacts_ ? "blank_contact_83x83" : "blank_private_contact_83x83"));
    picture->setAccessibilityIdentifier("blankContact");
    picture->setTintColor(UIColor::qvrnGray());
    // Position and size come from the constraints below, not from a frame.
    picture->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(picture);
    // The picture is already a subview here, so the constraints link two views of one hierarchy.
    ui::LayoutConstraint::activate({picture->centerXAnchor().constraintEqualTo(view()->centerXAnchor()),
                                    picture->centerYAnchor().constraintEqualTo(view()->centerYAnchor()),
                                    picture->widthAnchor().constraintEqualToConstant(83),
                                    picture->heightAnchor().constraintEqualToConstant(83)});
}

}  // namespace qv
