// Feeds what a notification service extension program writes to the platform's reader of it.
// Whatever reads is content the platform can hand to the program again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/NotificationServiceProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using qv::platform::NotificationServiceProcess;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qv::platform::NotificationRequest request{"push-1", {}, true};
    request.content.title = "As sent";
    auto content = NotificationServiceProcess::readContent(text, request.content);
    if (!content) return 0;
    request.content = std::move(*content);
    if (NotificationServiceProcess::requestJson(request).empty()) std::abort();
    return 0;
}
