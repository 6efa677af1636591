/*
 * Turns a card's raw text into what its label shows. Placeholders are filled first, then
 * styledText strips the tags, collecting one span per tag pair, and lays the span styles over a
 * base style. The order matters to callers: spans are located by their text in the cleaned string,
 * so the text must be final before styling.
 */
#include "account/screens/PYXOnboardingCardText.h"

#include "platform/ui/Text.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// Searching resumes after the inserted value, so a value that contains its own placeholder is not
// expanded again and the loop ends. The placeholder must not be empty, as an empty one matches
// everywhere.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    std::size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        at += value.size();
    }
}

struct Pair {
    const char* open;
    const char* close;
    ui::TextAttributes style;
};

// Built once on first use; the order of the rows is the order in which styledText handles the
// tags.
const std::vector<Pair>& pairs() {
    static const std::vector<Pair> table = [] {
        const auto white = ui::Color::white();
        // The kit's fonts have no italic trait of their own: italics are named faces.
        return std::vector<Pair>{
            {"<h>", "</h>", {ui::Font::system(15, ui::FontWeight::Bold), white, std::nullopt}},
            {"<b>", "</b>", {ui::Font::system(14, ui::FontWeight::Bold), white, std::nullopt}},
            {"<bb>", "</bb>", {ui::Font::system(14, ui::FontWeight::Black), white, std::nullopt}},
            {"<i>", "</i>", {ui::Font{"System-Italic", 14, ui::FontWeight::Regular}, nullptr, std::nullopt}},
            {"<bi>", "</bi>", {ui::Font{"System-BoldItalic", 14, ui::FontWeight::Bold}, white, std::nullopt}},
        };
    }();
    return table;
}

}  // namespace

std::string replaceOnboardingPlaceholders(std::string text, const std::optional<PYXOnboardingUser>& user) {
    replaceAll(text, "<br>", "\n");
    replaceAll(text, "%USER_PHONE%", user ? user->displayPhone : std::string());
    replaceAll(text, "%USER_NAME%", user ? user->firstName + " " + user->lastName : std::string(" "));
    replaceAll(text, "%USER_EMAIL%", user ? user->email : std::string());
    return text;
}

OnboardingMarkup styledText(const std::string& text) {
    OnboardingMarkup out;
    out.cleaned = text;
    for (const auto& pair : pairs()) {
        const std::string open = pair.open;
        const std::string close = pair.close;
        for (;;) {
            // For "x <b>hi</b>" start is 2, inner is 5 and end is 7: the span is "hi" and the
            // cleaned text becomes "x hi". An empty pair such as "<b></b>" has end equal to inner,
            // so it stops this tag and stays in the text.
            const auto start = out.cleaned.find(open);
            if (start == std::string::npos) break;
            const auto end = out.cleaned.find(close);  // searched from the start of the text
            const auto inner = start + open.size();
            if (end == std::string::npos || end <= inner) break;
            out.spans.push_back({out.cleaned.substr(inner, end - inner), pair.style});
            out.cleaned.erase(start, open.size());
            out.cleaned.erase(out.cleaned.find(close), close.size());
        }
    }
    if (out.spans.empty()) return out;
    ui::AttributedString styled(out.cleaned, {ui::Font::system(14, ui::FontWeight::Medium), ui::Color::make(1, 1, 1, 0.95), std::nullopt});
    for (const auto& span : out.spans)
        if (const auto range = ui::rangeOfString(out.cleaned, span.text)) styled.addAttributes(span.style, *range);
    out.styled = std::move(styled);
    return out;
}

}  // namespace qv
