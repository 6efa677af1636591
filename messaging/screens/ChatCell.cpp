/*
 * Prepares the message text view for chat cells and lays out the system message cell, a centred
 * text with margins. The base awakeFromNib configures textViewMessage_ but adds it to no view; the
 * system cell does that itself after calling the base. awakeFromNib must run before
 * setupWithSystemMessage, which changes the width constraint created there.
 */
#include "messaging/screens/ChatCell.h"

#include <utility>

#include "foundation/cells/TextViewExtensions.h"
#include "platform/ui/Constraint.h"

namespace qv {

ChatCell::ChatCell(std::string reuseIdentifier) : ui::TableViewCell(ui::CellStyle::Default, std::move(reuseIdentifier)) {}

void ChatCell::awakeFromNib() {
    // The content view fills the cell, so the bubble's constraints have the row's width.
    auto& content = *contentView();
    content.setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({
        content.leadingAnchor().constraintEqualTo(leadingAnchor()),
        content.trailingAnchor().constraintEqualTo(trailingAnchor()),
        content.topAnchor().constraintEqualTo(topAnchor()),
        content.bottomAnchor().constraintEqualTo(bottomAnchor()),
    });
    UITextView::removePadding(*textViewMessage_);
    // With scrolling off the text view takes its height from its text, which lets the system
    // cell's 6-point margins size the row: text 20 high makes a row of 32.
    textViewMessage_->setScrollEnabled(false);
    textViewMessage_->setEditable(false);
    textViewMessage_->setSelectable(false);
    textViewMessage_->setBackgroundColor(ui::Color::clear());
    textViewMessage_->setTranslatesAutoresizingMaskIntoConstraints(false);
    textViewMessage_->setAccessibilityIdentifier("bubble.text");
}

void ChatSystemMessageCell::awakeFromNib() {
    ChatCell::awakeFromNib();
    textViewMessage_->setAccessibilityIdentifier("bubble.system");
    auto& content = *contentView();
    content.addSubview(textViewMessage_);
    ui::LayoutConstraint::activate({
        textViewMessage_->topAnchor().constraintEqualTo(content.topAnchor(), 6),
        content.bottomAnchor().constraintEqualTo(textViewMessage_->bottomAnchor(), 6),
        textViewMessage_->centerXAnchor().constraintEqualTo(content.centerXAnchor()),
        textViewMessage_->leadingAnchor().constraintGreaterThanOrEqualTo(content.leadingAnchor(), 16),
        content.trailingAnchor().constraintGreaterThanOrEqualTo(textViewMessage_->trailingAnchor(), 16),
    });
    // Below required priority, so the 16-point margins win: in a row 390 wide the text gets at
    // most 358 and longer text wraps.
    textWidth_ = textViewMessage_->widthAnchor().constraintEqualToConstant(0);
    textWidth_->setPriority(ui::LayoutPriority::defaultHigh);
    textWidth_->setActive(true);
}

// The text is set before measuring, as sizeThatFits works on what the view holds. Calling this
// again replaces both text and width.
void ChatSystemMessageCell::setupWithSystemMessage(const ui::AttributedString& text) {
    textViewMessage_->setAttributedText(text);
    // A text view has no width of its own: the line is as wide as its text on one line.
    textWidth_->setConstant(textViewMessage_->sizeThatFits({0, 0}).width);
}

}  // namespace qv
