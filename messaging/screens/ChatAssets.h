#pragma once

#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Picture.h"

namespace qv {

// Puts the conversation screen's artwork (bubbles, picture frames, the upload clock, the
// scroll-down button, the alert mark) and its sending colour into the main bundle's catalogue,
// once per process, beside the foundation's. Any thread.
void ensureChatResources();

namespace ChatAssets {
// The catalogue picture of that name, the chat artwork installed first; none when unknown.
ui::PictureRef picture(const std::string& name);
// "colorQvrnChatSendingText": the text of a bubble still being sent.
const ui::ColorRef& sendingTextColor();
}  // namespace ChatAssets

}  // namespace qv
