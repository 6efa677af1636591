#pragma once

#include <functional>
#include <memory>

#include "foundation/views/InstalledService.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace qv {

// What the my-number row needs of the contacts subsystem: whether the address book is shared
// in part, the limited-contacts picker button, and reloading every contact. The contacts
// subsystem installs it; until then the row offers no button. Main queue only.
class LimitedContactsAccess : public InstalledService<LimitedContactsAccess> {
public:
    virtual ~LimitedContactsAccess() = default;
    virtual bool isAuthorizationLimited() = 0;
    // The picker button; `onPicked` runs when the picker completes.
    virtual std::shared_ptr<ui::View> makeLimitedContactAccessPickerButton(std::function<void()> onPicked) = 0;
    virtual void loadAll() = 0;
};

// A row with one attributed label and an icon in a horizontal stack: the contact list's
// my-number row.
class SingleLabelCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Label> labelName;
    std::shared_ptr<ui::ImageView> imageIcon;
    std::shared_ptr<ui::StackView> stackView;
    std::function<void()> onLongTapHandler;
    // The limited-contacts button once it was added.
    std::shared_ptr<ui::View> limitedContactButton;

    // Shows "MY NUMBER: " and the user's own number; a long press runs `handler` (one
    // recogniser, made on first use; without a handler an earlier one stays). Offers the
    // limited-contacts button once where the system allows limited access.
    void showMyPhoneWithLongTapHandler(std::function<void()> handler);
    // The long-press action: the handler runs when the press ends.
    void onLongTap(ui::GestureRecognizer& recognizer);
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longTapRecognizer() const { return longTapRecognizer_; }

private:
    std::shared_ptr<ui::LongPressGestureRecognizer> longTapRecognizer_;
};

}  // namespace qv
