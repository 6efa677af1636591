// Feeds configuration input to the service configuration. The first byte chooses the path: even
// gives the rest as configuration lines, applied as a module's and as the legacy file's; odd gives
// the rest as a downloaded legacy file (decrypt, inflate, parse). Whatever the legacy file says,
// the upload host and scheme stay as they were and every URL setting stays https.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/TemporaryFolder.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/ServerSettings.h"

namespace {

struct Fixture {
    qv::fuzzing::TemporaryFolder folder{"qv-fuzz-settings"};
    qv::platform::testing::TestRuntime rt;
    std::unique_ptr<qv::platform::UserDefaults> defaults =
        std::make_unique<qv::platform::UserDefaults>(folder.path(), "standard");
};

void checkLegacyLimits(const qv::ServerSettings& settings) {
    using qv::server_settings_values::isHttpsURL;
    if (settings.s3StorageSchemeString() != "https" || settings.s3AttachmentHostString() != "attachments.vormelian.com")
        std::abort();
    for (const std::string* url : {&settings.termsOfServiceURL(), &settings.privacyPolicyURL(),
                                   &settings.appEventTrackingURL(), &settings.httpAdURL(),
                                   &settings.contactSupportFormURL(), &settings.supportFAQURL()}) {
        if (!isHttpsURL(*url)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size == 0) return 0;
    auto settings = qv::ServerSettings::create(qv::ServerSettings::Parts{
        fixture.rt.runtime, *fixture.defaults, nullptr, "1.0", "iphone", qv::ServerSettings::Deployment{}, {}});
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        settings->parse(rest, qv::ServerSettings::Source::LegacyFile);
        checkLegacyLimits(*settings);
        settings->parse(rest, qv::ServerSettings::Source::Module);
    } else {
        settings->processResultData(qv::Bytes(data + 1, data + size));
        checkLegacyLimits(*settings);
        // Kept legacy text would be applied at every later creation; start each input afresh.
        fixture.defaults->removeObjectForKey(qv::ServerSettings::kLegacyTextKey);
    }
    return 0;
}
