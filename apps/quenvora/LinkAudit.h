#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The links the app's wiring left empty on the screens it made. Where the app fills a screen's
// links, it names each link the screen's design gives a purpose to (`QV_LINK`); one still empty
// is kept here as "Screen.link", so a launched-app test names it. Main queue only.
class LinkAudit {
public:
    struct Link {
        const char* name;
        bool set;
    };

    void check(std::string_view screen, std::initializer_list<Link> links) {
        for (const Link& link : links) {
            if (link.set) continue;
            std::string entry = std::string(screen) + "." + link.name;
            bool known = false;
            for (const auto& kept : unset_) known = known || kept == entry;
            if (!known) unset_.push_back(std::move(entry));
        }
    }
    // Each empty link met so far, in the order met.
    const std::vector<std::string>& unset() const { return unset_; }

private:
    std::vector<std::string> unset_;
};

}  // namespace qv

// One named link of `links` for `LinkAudit::check`: its member name, and whether it is filled.
#define QV_LINK(links, member) ::qv::LinkAudit::Link{#member, static_cast<bool>((links).member)}
