#pragma once

#include <memory>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace qv {

// The base of a conversation's cells: a cell around a read-only text view without padding.
// Main queue only.
class ChatCell : public ui::TableViewCell {
public:
    explicit ChatCell(std::string reuseIdentifier);

    const std::shared_ptr<ui::TextView>& textViewMessage() const { return textViewMessage_; }

    // Builds the views; the table's factory calls it once the cell is shared.
    void awakeFromNib() override;

protected:
    std::shared_ptr<ui::TextView> textViewMessage_ = std::make_shared<ui::TextView>();
};

// One centred grey line of a group event ("Anna joined"), the member's name in bold.
class ChatSystemMessageCell : public ChatCell {
public:
    static constexpr const char* kReuseIdentifier = "ChatSystemCell";
    ChatSystemMessageCell() : ChatCell(kReuseIdentifier) {}

    void awakeFromNib() override;
    void setupWithSystemMessage(const ui::AttributedString& text);

private:
    // The line's own width, given up where the row is narrower.
    ui::ConstraintRef textWidth_;
};

}  // namespace qv
