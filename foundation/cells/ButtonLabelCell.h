#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

namespace qv {

// A row that is one full-width button.
class ButtonLabelCell : public ui::TableViewCell {
public:
    using Handler = std::function<void(ui::Button&)>;

    using TableViewCell::TableViewCell;
    std::weak_ptr<ui::Button> button;
    Handler handler;

    void awakeFromNib() override;
    void setHandler(Handler h) { handler = std::move(h); }
    // The button's action: runs the handler with the button.
    void onButtonTap();
    void styleDefaultWithTitle(const std::string& title);
    void styleDestructiveWithTitle(const std::string& title, const std::string& iconName);
    void updateWith(const std::optional<std::string>& title, ui::ColorRef color, bool enabled, Handler action);
    // The contact-details favourite row: "Remove from Favorites" for a favourite contact, else
    // "Add to Favorites".
    void styleFavorite(bool contactIsFavorite, Handler action);
    template <typename Contact>
    void styleFavorite(const Contact& contact, Handler action) {
        styleFavorite(contact.favorite(), std::move(action));
    }
};

}  // namespace qv
