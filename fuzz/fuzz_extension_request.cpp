// Feeds push requests to the extension: the JSON reader, then the whole rewrite against an empty
// container with no network. Every request that reads is handed back exactly once, also when the
// time limit is called after it. Each request gets a fresh extension on a fresh container, removed
// after it, so that nothing one request leaves in the settings changes the next (a fault found
// reproduces alone) and no folder stays behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "extension/CommunicationNotification.h"
#include "extension/NotificationJson.h"
#include "extension/NotificationService.h"
#include "foundation/AppGroupContainer.h"
#include "fuzz/TemporaryFolder.h"
#include "platform/VirtualClock.h"

namespace {

struct Extension {
    qv::fuzzing::TemporaryFolder folder{"qv-fuzz-pushlet"};
    qv::AppGroupContainer group{folder.path()};
    qv::platform::VirtualClock clock;
    qv::extension::SenderResolver resolver{{.container = group.containerURL()}};
    qv::extension::CommunicationNotification communication{resolver, nullptr};
    qv::extension::NotificationService service{{.suite = &group.appUserDefaults(), .resolver = &resolver,
                                                .communication = &communication, .clock = &clock}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = qv::extension::NotificationJson::readRequest(text);
    if (!request) return 0;
    const auto extension = std::make_unique<Extension>();
    int calls = 0;
    extension->service.didReceiveNotificationRequest(*request, [&](const qv::extension::NotificationContent& content) {
        ++calls;
        if (qv::extension::NotificationJson::writeContent(content).empty()) std::abort();
    });
    extension->service.serviceExtensionTimeWillExpire();
    if (calls != 1) std::abort();
    return 0;
}
