// Pushes configuration modules, as the service sends them (global operation -110), into the
// service configuration: it inflates, reads and keeps them. After the pushes, a relaunch on
// the stored modules must give the same values the running app holds (the module whose name
// sorts first wins at run time and at launch alike).
//
// Input: a flags byte (0x01: gzip each body here, so that inflating succeeds), then pushes of a
// length (2 bytes, big-endian) and that many bytes of payload: the module name and the tag, each
// a 2-byte length and its bytes, then the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "foundation/Gzip.h"
#include "fuzz/TemporaryFolder.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitGlobalOperation.h"
#include "session/ServerSettings.h"

namespace {

struct Fixture {
    qv::fuzzing::TemporaryFolder folder{"qv-fuzz-modules"};
    std::unique_ptr<qv::platform::UserDefaults> defaults =
        std::make_unique<qv::platform::UserDefaults>(folder.path(), "standard");
};

// The values a module can set, as one text (numbers in hexadecimal floating point, so that
// every value, NaN included, compares by its text).
std::string snapshot(const qv::ServerSettings& s) {
    std::string text;
    auto number = [&](double value) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a|", value);
        text += buffer;
    };
    for (bool flag : {s.adReportHttpBatchEnabled(), s.bannerMRECPreloadEnabled(), s.useStickers(),
                      s.eventTrackingEnabled(), s.freeBurnerShowInterstitialAd(),
                      s.inAppNotificationTranscriptionEnabled(), s.allowExternalPictures(),
                      s.shouldShowQvrnPlusUpsellScreen(), s.signUpIntegrityCheckingEnabled(), s.showSRTPUI()}) {
        text += flag ? '1' : '0';
    }
    for (int64_t value : {s.bannerAdMaxExpiration(), s.callRatingInterval(), s.registrationMajorErrorThreshold(),
                          s.registrationMinorErrorThreshold()}) {
        text += std::to_string(value) + '|';
    }
    for (uint64_t value : {s.daysBeforeRequestAppReview(), s.eventTrackingBatchSize(), s.hoursBeforeShowInviteDialog(),
                           s.groupChatUserLimit(), s.daysReferralNoAds()}) {
        text += std::to_string(value) + '|';
    }
    for (double value : {static_cast<double>(s.lowCreditsThreshold()), s.maxAttachmentFilesize(), s.rtpCancelInterval(),
                         s.rtpKeepAliveInterval(), s.rtpRetryInterval(), s.activityTimeout(),
                         static_cast<double>(s.userCallActionResendInterval()), s.timeIntervalForAppReviewRequests(),
                         s.timeIntervalBeforeShowingInviteDialog()}) {
        number(value);
    }
    for (const std::string* value :
         {&s.bannerAdsJSON(), &s.interstitialAdsJSON(), &s.nativeMainAdsJSON(), &s.onboardingJSON(),
          &s.registrationErrorsJSON(), &s.burnNumberFAQURL(), &s.copyrights(), &s.termsOfServiceURL(),
          &s.privacyPolicyURL(), &s.googlePeopleAPIKey(), &s.s3AttachmentHostString(), &s.creditsGroupID(),
          &s.vormelianGenericInviteTemplate(), &s.httpAdURL(), &s.s3StorageSchemeString(), &s.appEventTrackingURL()}) {
        text += *value;
        text += '\0';
    }
    for (const auto& partner : s.adSupportedPartners()) text += partner + '\0';
    return text + s.moduleTagList();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size == 0) return 0;
    const bool compress = (data[0] & 0x01) != 0;
    std::span<const uint8_t> input(data + 1, size - 1);

    // Every input starts from a configuration that never received a module.
    for (auto key : {qv::ServerSettings::kModuleTagsKey, qv::ServerSettings::kModuleContentsKey}) {
        fixture.defaults->removeObjectForKey(key);
    }
    qv::platform::testing::TestRuntime rt;
    auto parts = qv::ServerSettings::Parts{rt.runtime,        *fixture.defaults, nullptr, "1.0", "iphone",
                                           qv::ServerSettings::Deployment{}, {}};
    auto settings = qv::ServerSettings::create(parts);

    std::set<std::string> modules;
    bool repeated = false;
    while (input.size() >= 2) {
        const std::size_t length = std::min<std::size_t>((input[0] << 8) | input[1], input.size() - 2);
        const auto payload = input.subspan(2, length);
        input = input.subspan(2 + length);
        auto push = qv::CommKitGlobalOperation::parseConfigurationPush(payload);
        if (!push) continue;
        if (compress) {
            auto body = qv::gzipDeflate(push->body);
            if (!body) std::abort();
            push->body = std::move(*body);
        }
        repeated = !modules.insert(push->module).second || repeated;
        settings->handleConfigModule(push->module, push->tag, push->body);
    }

    // A module pushed twice may leave a key its second body no longer sets at its old value
    // until the next launch; otherwise a relaunch gives what the app holds now.
    if (!repeated) {
        auto relaunched = qv::ServerSettings::create(parts);
        if (snapshot(*relaunched) != snapshot(*settings)) std::abort();
    }
    rt.runUntilIdle();
    return 0;
}
