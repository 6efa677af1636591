#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// What a call's live activity is given, shared with the widget extension as JSON whose keys are
// the field names. The attributes are fixed when the activity is requested.
struct CallAttributes {
    std::string caller;
    std::string label;
    bool isVormelianuser = false;
    bool isIncoming = false;

    // What changes while the call goes on.
    struct ContentState {
        bool isOnHold = false;
        bool isEstablished = false;
        double tmStart = 0;  // seconds since 1 January 2001 at which the call was established; 0 before
        bool isOffered = false;

        // Equal by value; 0.0 and -0.0 compare and hash alike.
        bool operator==(const ContentState&) const = default;
        std::size_t hash() const;

        std::string encode() const;
        // Every key is required and must hold its own type; anything else fails.
        static std::optional<ContentState> decode(std::string_view json);
    };

    bool operator==(const CallAttributes&) const = default;
    std::string encode() const;
    static std::optional<CallAttributes> decode(std::string_view json);
};

}  // namespace qv
