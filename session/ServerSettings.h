#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.h"
#include "platform/HttpSession.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "session/CUtilHTTPRequest.h"

namespace qv {

class MediaEngineIntervals;

// The service-controlled settings of the app (document URLs, feature switches, limits, intervals,
// purchase groups, ad and onboarding configuration, invitation templates), each with a built-in
// default. The service overrides them with configuration modules pushed over the connection
// (`handleConfigModule`); modules are kept in the standard defaults and re-applied at every
// launch, and their tags go back to the service in every login. Before any module ever arrived,
// an encrypted legacy configuration file is fetched over HTTPS at most once a day.
//
// Where several modules set one key, the module whose name sorts first wins, at launch and at
// run time alike. The legacy file is not authenticated (its key travels with it), so it may set
// only https URLs and nothing that says where data goes (hosts, schemes).
//
// Main queue only; the legacy download's answer is handed to the main queue before it is used.
// Owns its module tables; holds the media engine only through `Parts::mediaEngine`.
class ServerSettings : public std::enable_shared_from_this<ServerSettings> {
public:
    enum class ValueType { URL, BOOL, INT, UINT, FLOAT, UFLOAT, DOUBLE, Text };
    // Where configuration lines come from.
    enum class Source { Module, LegacyFile };

    using SettingValue = std::variant<std::string, bool, int64_t, uint64_t, float, double>;
    struct KnownSetting {
        std::string_view key;
        std::string_view property;
        ValueType type;
        bool legacyFileMaySet;  // false for values that say where data goes
        void (*apply)(ServerSettings& settings, const SettingValue& value);
    };

    // Values that belong to a deployment, not to the code: the sites behind the default URLs,
    // the configuration site of the legacy file and the mask that turns the legacy file's key
    // material into its AES key (it must match the service's).
    struct Deployment {
        std::string webSite = "https://www.vormelian.com";
        std::string contentSite = "https://content.vormelian.com";
        std::string supportSite = "https://support.vormelian.com";
        std::string helpDeskSite = "https://help.vormelian.com";
        std::string adSite = "https://ads.vormelian.com";
        std::string trackerSite = "https://tracker.vormelian.com:8443";
        std::string configurationSite = "https://config.vormelian.com";
        std::string attachmentHost = "attachments.vormelian.com";
        std::string productAppStoreURL = "https://apps.apple.com/app/vormelian/id1000000000";
        std::string copyrights = "\u00A9 Vormelian. All rights reserved.";
        Bytes legacyKeyMask = defaultLegacyKeyMask();
        // The People API key a pushed "google.api.key" replaces. A key is a credential, so it
        // comes with the deployment, never with the code; empty: no People API request.
        std::string googlePeopleAPIKey;

        static Bytes defaultLegacyKeyMask();
    };

    using HttpRequester = std::function<void(const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion)>;

    struct Parts {
        platform::Runtime& runtime;
        platform::UserDefaults& standardDefaults;
        // Runs a request; its completion may come on any queue. The app's sends through
        // `CUtilHTTPRequest::sendRequest`.
        HttpRequester sendRequest;
        std::string appVersion;
        std::string deviceType;  // "iphone", "ipad" or "ipod"
        Deployment deployment{};
        // The media engine, when it exists (it takes the RTP intervals).
        std::function<std::shared_ptr<MediaEngineIntervals>()> mediaEngine{};
    };

    static constexpr std::string_view kUpdatedNotification = "Server Settings updated";
    static constexpr std::string_view kModuleTagsKey = "s.c.m.t";
    static constexpr std::string_view kModuleContentsKey = "s.c.m.c";
    static constexpr std::string_view kLegacyTextKey = "srv.cfg.last";
    static constexpr std::string_view kLegacyRefreshKey = "srv.cfg.refresh";
    static constexpr std::string_view kLegacyVersionKey = "srv.cfg.ver";
    static constexpr double kLegacyRefreshInterval = 86'400;      // seconds
    static constexpr std::size_t kMaxBodySize = 4 * 1024 * 1024;  // inflated module or legacy text
    static constexpr std::size_t kLegacyKeyMaterialSize = 32;
    static constexpr std::size_t kLegacyTrailerSize = 256;

    // Builds the settings from the defaults, the stored modules (or the stored legacy text) and
    // starts the legacy download when it is due.
    static std::shared_ptr<ServerSettings> create(Parts parts);
    // The process's settings, created on first use.
    static ServerSettings& sharedSettings();

    // The key table: key, property, type and how a value is applied.
    static const std::vector<KnownSetting>& knownSettings();
    // The number of a module in the update notification: "ads" 1 ... "all" 10, any other 0.
    static int settingsModule(std::string_view module);

    // One module pushed by the service (global operation -110): `data` is its gzip body. A body
    // that does not inflate to UTF-8 text, or a name that cannot be an XML element name (the
    // login reports it as one), is dropped. Posts "Server Settings updated".
    void handleConfigModule(const std::string& module, const std::string& tag, const Bytes& data);
    // Applies configuration lines ("key=value"; "#" comments) over the current values.
    void parse(std::string_view text, Source source = Source::Module);

    // The login's module tag text: "<name>tag</name>" per stored module, tags escaped.
    const std::string& moduleTagList() const { return moduleTagList_; }
    // Who takes the tag text (the multiplexor): told at once and after every change.
    void setModuleTagsHandler(std::function<void(const std::string&)> handler);

    // The legacy path, exposed for the session's tests and tools.
    void checkRefresh();
    void loadConfig();
    void processResultData(const Bytes& data);
    std::optional<Bytes> decryptConfig(const Bytes& data) const;

    const std::map<std::string, std::string>& moduleTags() const { return moduleTags_; }
    const std::map<std::string, std::string>& moduleContents() const { return moduleContents_; }
    double lastRefresh() const { return lastRefresh_; }
    const std::string& currentVersion() const { return currentVersion_; }

    // Setters that convert; they also run for values from modules.
    void setCallRatingInterval(int64_t interval);            // below 2 becomes 1
    void setMaxAttachmentFilesize(double megabytes);         // kept in bytes
    void setRtpKeepAliveInterval(double seconds);            // also given to the media engine
    void setRtpRetryInterval(double seconds);
    void setRtpCancelInterval(double seconds);
    void setAdSupportedPartners(std::string_view names);     // comma-separated
    void setDaysBeforeRequestAppReview(uint64_t days);
    void setHoursBeforeShowInviteDialog(uint64_t hours);

    struct Size {
        double width;
        double height;
    };

    bool adReportHttpBatchEnabled() const { return adReportHttpBatchEnabled_; }
    uint64_t daysBeforeRequestAppReview() const { return daysBeforeRequestAppReview_; }
    int64_t bannerAdMaxExpiration() const { return bannerAdMaxExpiration_; }
    const std::set<std::string>& adSupportedPartners() const { return adSupportedPartners_; }
    bool bannerMRECPreloadEnabled() const { return bannerMRECPreloadEnabled_; }
    const std::string& bannerAdsJSON() const { return bannerAdsJSON_; }
    const std::string& interstitialAdsJSON() const { return interstitialAdsJSON_; }
    const std::string& nativeMainAdsJSON() const { return nativeMainAdsJSON_; }
    const std::string& onboardingJSON() const { return onboardingJSON_; }
    const std::string& registrationErrorsJSON() const { return registrationErrorsJSON_; }
    const std::string& burnNumberFAQURL() const { return burnNumberFAQURL_; }
    bool useStickers() const { return useStickers_; }
    const std::string& copyrights() const { return copyrights_; }
    const std::string& nineOneOneDisclaimerURL() const { return nineOneOneDisclaimerURL_; }
    const std::string& legalNoticesURL() const { return legalNoticesURL_; }
    const std::string& privacyPolicyURL() const { return privacyPolicyURL_; }
    const std::string& termsOfServiceURL() const { return termsOfServiceURL_; }
    uint64_t eventTrackingBatchSize() const { return eventTrackingBatchSize_; }
    bool eventTrackingEnabled() const { return eventTrackingEnabled_; }
    bool freeBurnerShowInterstitialAd() const { return freeBurnerShowInterstitialAd_; }
    const std::string& googlePeopleAPIKey() const { return googlePeopleAPIKey_; }
    const std::string& s3AttachmentHostString() const { return s3AttachmentHostString_; }
    const std::string& burnGroupID() const { return burnGroupID_; }
    const std::string& creditsGroupID() const { return creditsGroupID_; }
    const std::string& noAdsGroupID() const { return noAdsGroupID_; }
    const std::string& vormelianPlusGroupID() const { return vormelianPlusGroupID_; }
    const std::string& unlimitedCallsGroupID() const { return unlimitedCallsGroupID_; }
    bool inAppNotificationTranscriptionEnabled() const { return inAppNotificationTranscriptionEnabled_; }
    const std::string& creditCostListURL() const { return creditCostListURL_; }
    uint64_t hoursBeforeShowInviteDialog() const { return hoursBeforeShowInviteDialog_; }
    const std::string& vormelianInviteTemplateEmailBody() const { return vormelianInviteTemplateEmailBody_; }
    const std::string& vormelianInviteTemplateEmailSubject() const { return vormelianInviteTemplateEmailSubject_; }
    const std::string& vormelianGenericInviteTemplate() const { return vormelianGenericInviteTemplate_; }
    const std::string& vormelianInviteTemplateNumber() const { return vormelianInviteTemplateNumber_; }
    const std::string& vormelianInviteNewTemplateChat() const { return vormelianInviteNewTemplateChat_; }
    bool allowExternalPictures() const { return allowExternalPictures_; }
    float lowCreditsThreshold() const { return lowCreditsThreshold_; }
    double maxAttachmentFilesize() const { return maxAttachmentFilesize_; }  // bytes
    uint64_t groupChatUserLimit() const { return groupChatUserLimit_; }
    int64_t callRatingInterval() const { return callRatingInterval_; }
    const std::string& httpAdURL() const { return httpAdURL_; }
    const std::string& internationalCallingCountryListURL() const { return internationalCallingCountryListURL_; }
    uint64_t daysReferralNoAds() const { return daysReferralNoAds_; }
    int64_t registrationMajorErrorThreshold() const { return registrationMajorErrorThreshold_; }
    int64_t registrationMinorErrorThreshold() const { return registrationMinorErrorThreshold_; }
    bool shouldShowQvrnPlusUpsellScreen() const { return shouldShowQvrnPlusUpsellScreen_; }
    double rtpCancelInterval() const { return rtpCancelInterval_; }
    double rtpKeepAliveInterval() const { return rtpKeepAliveInterval_; }
    double rtpRetryInterval() const { return rtpRetryInterval_; }
    const std::string& s3StorageSchemeString() const { return s3StorageSchemeString_; }
    bool signUpIntegrityCheckingEnabled() const { return signUpIntegrityCheckingEnabled_; }
    const std::string& supportFAQURL() const { return supportFAQURL_; }
    double activityTimeout() const { return activityTimeout_; }
    bool showSRTPUI() const { return showSRTPUI_; }
    const std::string& qvrnPlusDescriptionURL() const { return qvrnPlusDescriptionURL_; }
    const std::string& contactSupportFormURL() const { return contactSupportFormURL_; }
    const std::string& appEventTrackingURL() const { return appEventTrackingURL_; }
    float userCallActionResendInterval() const { return userCallActionResendInterval_; }

    // Settings without a configuration key.
    int32_t blacklistMaxCount() const { return blacklistMaxCount_; }
    double locReportInterval() const { return locReportInterval_; }
    bool isLocationReportEnabled() const { return locReportInterval_ > 0; }
    const std::string& creditCostJsonURL() const { return creditCostJsonURL_; }
    const std::string& productAppStoreURL() const { return productAppStoreURL_; }
    const std::string& regInboundTos() const { return regInboundTos_; }
    const std::string& regOutboundTos() const { return regOutboundTos_; }
    Size maxAttachmentPhotoSize() const { return maxAttachmentPhotoSize_; }
    double timeIntervalForAppReviewRequests() const { return timeIntervalForAppReviewRequests_; }
    double timeIntervalBeforeShowingInviteDialog() const { return timeIntervalBeforeShowingInviteDialog_; }

    // Use `create`.
    struct PrivateTag {};
    ServerSettings(PrivateTag, Parts parts);

private:
    void load();
    bool hasModules() const { return !moduleContents_.empty() || !moduleTags_.empty(); }
    // Applies every stored module, the name sorting first last so that it wins.
    void applyStoredModules();
    void saveModules();
    void updateMultiplexorTagList();
    void postUpdateNotificationForModule(std::string_view module);
    void applyLine(std::string_view key, std::string value, Source source);
    double now() const;

    platform::Runtime& runtime_;
    platform::UserDefaults& defaults_;
    HttpRequester sendRequest_;
    std::string deviceType_;
    Deployment deployment_;
    std::function<std::shared_ptr<MediaEngineIntervals>()> mediaEngine_;

    std::string currentVersion_;
    double lastRefresh_ = 0;
    std::map<std::string, std::string> moduleTags_;
    std::map<std::string, std::string> moduleContents_;
    std::string moduleTagList_;
    std::function<void(const std::string&)> moduleTagsHandler_;

    bool adReportHttpBatchEnabled_ = true;
    uint64_t daysBeforeRequestAppReview_ = 0;
    int64_t bannerAdMaxExpiration_ = 3600;
    std::set<std::string> adSupportedPartners_{"internal_vormelian_house_banners", "internal_vormelian_s2s"};
    bool bannerMRECPreloadEnabled_ = true;
    std::string bannerAdsJSON_;
    std::string interstitialAdsJSON_;
    std::string nativeMainAdsJSON_;
    std::string onboardingJSON_;
    std::string registrationErrorsJSON_;
    std::string burnNumberFAQURL_;
    bool useStickers_ = true;
    std::string copyrights_;
    std::string nineOneOneDisclaimerURL_;
    std::string legalNoticesURL_;
    std::string privacyPolicyURL_;
    std::string termsOfServiceURL_;
    uint64_t eventTrackingBatchSize_ = 12;
    bool eventTrackingEnabled_ = true;
    bool freeBurnerShowInterstitialAd_ = true;
    std::string googlePeopleAPIKey_;
    std::string s3AttachmentHostString_;
    std::string burnGroupID_ = "burn";
    std::string creditsGroupID_ = "credits";
    std::string noAdsGroupID_ = "call-subs-r";
    std::string vormelianPlusGroupID_ = "calls-plus";
    std::string unlimitedCallsGroupID_ = "calls-intl";
    bool inAppNotificationTranscriptionEnabled_ = true;
    std::string creditCostListURL_;
    uint64_t hoursBeforeShowInviteDialog_ = 24;
    std::string vormelianInviteTemplateEmailBody_;
    std::string vormelianInviteTemplateEmailSubject_ = "Call me for free using Vormelian!";
    std::string vormelianGenericInviteTemplate_;
    std::string vormelianInviteTemplateNumber_;
    std::string vormelianInviteNewTemplateChat_;
    bool allowExternalPictures_ = true;
    float lowCreditsThreshold_ = 5.0F;
    double maxAttachmentFilesize_ = 2 * 1024 * 1024;
    uint64_t groupChatUserLimit_ = 10;
    int64_t callRatingInterval_ = 5;
    std::string httpAdURL_;
    std::string internationalCallingCountryListURL_;
    uint64_t daysReferralNoAds_ = 1;
    int64_t registrationMajorErrorThreshold_ = 1;
    int64_t registrationMinorErrorThreshold_ = 5;
    bool shouldShowQvrnPlusUpsellScreen_ = true;
    double rtpCancelInterval_ = 0;
    double rtpKeepAliveInterval_ = 0;
    double rtpRetryInterval_ = 0;
    std::string s3StorageSchemeString_ = "https";
    bool signUpIntegrityCheckingEnabled_ = true;
    std::string supportFAQURL_;
    double activityTimeout_ = 30.0;
    bool showSRTPUI_ = false;
    std::string qvrnPlusDescriptionURL_;
    std::string contactSupportFormURL_;
    std::string appEventTrackingURL_;
    float userCallActionResendInterval_ = 0.5F;

    int32_t blacklistMaxCount_ = 100;
    double locReportInterval_ = 1800.0;
    std::string creditCostJsonURL_;
    std::string productAppStoreURL_;
    std::string regInboundTos_;
    std::string regOutboundTos_;
    Size maxAttachmentPhotoSize_{640, 960};
    double timeIntervalForAppReviewRequests_ = 0;
    double timeIntervalBeforeShowingInviteDialog_ = 86'400;
};

// Reads configuration values the way the settings table types them; exposed for tests.
namespace server_settings_values {
// After blanks, a sign and leading zeros, a first "Y", "y", "T", "t" or digit 1-9 is true.
bool boolValue(std::string_view text);
// A decimal integer after blanks and a sign, up to the first other character; 0 without digits,
// saturated when out of range.
int64_t integerValue(std::string_view text);
// A decimal number (digits, point, exponent) after blanks and a sign; 0 without digits.
double doubleValue(std::string_view text);
// An absolute URL: a scheme, "://", a host, and only characters a URL may hold. Checked, not
// rewritten.
bool isURL(std::string_view text);
bool isHttpsURL(std::string_view text);
}  // namespace server_settings_values

}  // namespace qv
