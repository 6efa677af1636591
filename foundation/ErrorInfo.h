#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A server error as the registration and account screens show it.
struct ErrorInfo {
    enum class Category { minor = 0, major = 1, internalRetry = 2, internalRetryWithSupport = 3 };

    std::string title;
    std::string message;
    Category category = Category::minor;
    std::optional<std::string> comment;

    // "minor", "major", "internal", "internalRetryWithSupport".
    static std::string_view rawValue(Category category) {
        switch (category) {
            case Category::minor: return "minor";
            case Category::major: return "major";
            case Category::internalRetry: return "internal";
            case Category::internalRetryWithSupport: return "internalRetryWithSupport";
        }
        return "minor";
    }
};

}  // namespace qv
