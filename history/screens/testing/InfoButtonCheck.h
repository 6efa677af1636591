#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace qv::testing {

// The texts of a row that its info button covers: every shown label or text view with a text
// under the button, by accessibility identifier ("(no button)" when the row has none).
inline std::vector<std::string> textsUnderInfoButton(const platform::ui::TableViewCell& cell) {
    const auto button = cell.accessoryButtonRect();
    if (!button) return {"(no button)"};
    std::vector<std::string> covered;
    auto visit = [&](auto& self, const platform::ui::View& view) -> void {
        for (const auto& sub : view.subviews()) {
            if (sub->isHidden()) continue;
            bool hasText = false;
            if (auto label = std::dynamic_pointer_cast<platform::ui::Label>(sub)) hasText = !label->text().value_or("").empty();
            if (auto text = std::dynamic_pointer_cast<platform::ui::TextView>(sub)) hasText = !text->text().empty();
            if (hasText && sub->frame().height > 0 && sub->convertRectTo(sub->bounds(), &cell).intersects(*button))
                covered.push_back(sub->accessibilityIdentifier());
            self(self, *sub);
        }
    };
    visit(visit, cell);
    return covered;
}

}  // namespace qv::testing
