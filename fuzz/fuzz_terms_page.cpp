// Reads arbitrary bytes as a terms page, both as they come and with them as the configured
// addresses: every range lies inside the text, and every link is a web or mail address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/screens/TermsPage.h"
#include "platform/ui/Text.h"

namespace {

void check(const qv::TermsPage& page) {
    const std::size_t length = qv::platform::ui::utf16Length(page.text);
    for (const auto& range : page.bold)
        if (range.end() > length || range.length == 0) std::abort();
    for (const auto& link : page.links) {
        if (link.range.end() > length || link.range.length == 0) std::abort();
        if (!qv::TermsPage::isAllowedLink(link.url)) std::abort();
    }
    (void)page.attributed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check(qv::TermsPage::read(input));
    const std::string page = qv::TermsPage::replaceLinksFor("<a href={TOS_LINK}>{TOS_TEXT}</a>", input, input);
    const qv::TermsPage read = qv::TermsPage::read(page);
    check(read);
    // A configured address is one attribute value: it links as itself or not at all (plain
    // printable addresses; the parser mends bytes that are not UTF-8).
    bool plain = true;
    for (unsigned char c : input) plain = plain && c >= 0x20 && c < 0x7f;
    for (const auto& link : read.links)
        if (plain && link.url != input) std::abort();
    return 0;
}
