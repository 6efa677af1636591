#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"

namespace qv {

// What a card's text may name of the signed-in user.
struct PYXOnboardingUser {
    std::string displayPhone;  // the own number in display form, "+" as the trunk prefix
    std::string firstName;
    std::string lastName;
    std::string email;
};

// A card's text with "<br>", "%USER_PHONE%", "%USER_NAME%" and "%USER_EMAIL%" replaced, in that
// order, every occurrence; without a user the three user values are empty ("%USER_NAME%" a blank).
std::string replaceOnboardingPlaceholders(std::string text, const std::optional<PYXOnboardingUser>& user);

// The card markup: tag pairs "<h>", "<b>", "<bb>", "<i>", "<bi>" processed in that order, each
// pair repeatedly while an opening tag is followed by a closing tag after it; the tags are
// removed and the text between them styled at its first occurrence in the cleaned text. Markup
// that is not well formed stays as it stands from where its pair stopped. Pure; any thread.
struct OnboardingMarkup {
    struct Span {
        std::string text;
        platform::ui::TextAttributes style;
    };
    std::string cleaned;
    std::vector<Span> spans;
    // The cleaned text in the base style (medium 14 points, white at 95 %), each span's style over
    // the first occurrence of its text; none when no span was found (the text is shown plain).
    std::optional<platform::ui::AttributedString> styled;
};
OnboardingMarkup styledText(const std::string& text);

}  // namespace qv
