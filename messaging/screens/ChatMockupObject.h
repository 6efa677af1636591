#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/views/AnimatedImageView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Picture.h"
#include "platform/ui/Text.h"

namespace qv {

// A link or phone number found in a message's text: its range (UTF-16 units) and what it
// points at.
struct TextCheckingResult {
    ui::TextRange range;
    std::optional<std::string> url;
    std::optional<std::string> phoneNumber;
    bool operator==(const TextCheckingResult&) const = default;
};

// Everything a bubble cell shows of one message, worked out by the bubble table so that a
// cell's set-up reads no store. A plain value.
struct ChatMockupObject {
    std::string messageLabelText;
    std::string timeLabelText;
    std::string contactNameText;
    std::string messageLabelBgImageName;
    ui::ColorRef messageLabelTextColor;
    ui::ColorRef bubbleColor;  // none: the bubble image's own colours
    ui::Font messageLabelFont = ui::Font::system(15);
    ui::PictureRef avatarViewImage;
    ui::PictureRef attachmentViewImage;  // none: no picture
    AnimatedPictureRef attachmentViewAnimatedImage;
    double maxWidth = 0;
    std::vector<TextCheckingResult> linkableTextResults;
    bool isGroupChat = false;
    bool showAvatar = false;
    bool showAvatarBadge = false;
    bool showContactName = false;
    bool showError = false;
    bool processing = false;
};

}  // namespace qv
