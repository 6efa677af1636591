/*
 * Fills the row with the signed-in user's number and adds what it can offer: a long press and a
 * limited-contacts button. The method may run again on the same row, so text and icon are set
 * afresh while the recogniser and the button are made once and kept. The recogniser leads to
 * onLongTap, which runs the handler stored last.
 */
#include "foundation/cells/SingleLabelCell.h"

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/ui/Application.h"

namespace qv {

void SingleLabelCell::showMyPhoneWithLongTapHandler(std::function<void()> handler) {
    auto profile = SignedInProfile::currentVCardInfo();
    // Without a profile, text, icon and handler all stay as they were.
    if (!profile) return;
    ui::TextAttributes prefixFont;
    prefixFont.font = UIFont::fontFor(35);
    ui::AttributedString text(StringTable::main().localizedString("MY NUMBER: "), prefixFont);
    if (!profile->phoneNumber().empty()) {
        ui::TextAttributes numberFont;
        numberFont.font = UIFont::fontFor(40);
        text.append(ui::AttributedString(CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(profile->phoneNumber(), true),
                                         numberFont));
    }
    if (labelName) labelName->setAttributedText(std::move(text));
    if (imageIcon) {
        imageIcon->setTintColor(UIColor::qvrnDarkBlack());
        imageIcon->setHidden(false);
        imageIcon->setImage(UIImage::loadNamed("phone_in_circle"));
    }
    if (handler) {
        if (!longTapRecognizer_) {
            // The cell owns the recogniser, so a strong pointer in its closure would keep both
            // alive forever.
            std::weak_ptr<ui::View> weak = weak_from_this();
            longTapRecognizer_ = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& r) {
                if (auto self = std::static_pointer_cast<SingleLabelCell>(weak.lock())) self->onLongTap(r);
            });
            contentView()->addGestureRecognizer(longTapRecognizer_);
        }
        // Outside the check above, so a later call replaces the handler on the existing
        // recogniser.
        onLongTapHandler = std::move(handler);
    }
    // The limited-contacts button, once, where the system lets the user share part of the
    // address book and has done so.
    auto access = LimitedContactsAccess::instance();
    if (ui::Application::shared().device().systemVersion >= 18 && access && access->isAuthorizationLimited() &&
        !limitedContactButton && stackView) {
        // Held weakly so the button doesn't keep the subsystem alive; once that is gone, picking
        // does nothing.
        std::weak_ptr<LimitedContactsAccess> weakAccess = access;
        limitedContactButton = access->makeLimitedContactAccessPickerButton([weakAccess] {
            if (auto a = weakAccess.lock()) a->loadAll();
        });
        if (limitedContactButton) stackView->addArrangedSubview(limitedContactButton);
    }
}

void SingleLabelCell::onLongTap(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizer::State::Ended || !onLongTapHandler) return;
    // Runs a copy, as the handler may restyle the row and so replace the stored one.
    auto handler = onLongTapHandler;
    handler();
}

}  // namespace qv
