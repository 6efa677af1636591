// The table of configuration keys the app knows: each key's property, value type, whether the
// unauthenticated legacy file may set it, and how a converted value reaches the property.
#include <string>
#include <variant>

#include "session/ServerSettings.h"

namespace qv {
namespace {

using Type = ServerSettings::ValueType;
using V = ServerSettings::SettingValue;

// Serves both the URL and the Text rows, since either kind reaches its row as the std::string
// alternative; nothing here tells the two apart, so a URL has to be checked before apply runs. The
// result refers into the variant and lives only as long as it does. The rows that store it
// directly copy it by assigning it to a std::string member.
const std::string& text(const V& value) { return std::get<std::string>(value); }
// These accessors do not convert. std::get throws std::bad_variant_access unless the variant holds
// exactly the named alternative, so an int64_t 1 is not accepted as true here. The throw comes
// before the assignment in the row, which leaves the setting at its previous value.
bool flag(const V& value) { return std::get<bool>(value); }
// Reads the value of the INT rows, which must be stored as int64_t whatever its size. An
// expiration of 3600 held as uint64_t would throw here even though the number fits both types, so
// the code that builds the variant has to choose the alternative from the row's type column.
int64_t integer(const V& value) { return std::get<int64_t>(value); }
// The UINT counterpart of the accessor above: signedness is part of the alternative's type. A user
// limit of 10 has to arrive as uint64_t 10, and whatever a negative input should turn into must be
// decided before the variant is built, because no sign is left to test at this point.
uint64_t unsignedInteger(const V& value) { return std::get<uint64_t>(value); }
float real32(const V& value) { return std::get<float>(value); }
// For the DOUBLE rows: the attachment size, the three RTP intervals and the activity timeout. The
// unit is not carried with the number. The size arrives in megabytes and goes through a setter
// because its field holds bytes, while the activity timeout is stored as it comes.
double real64(const V& value) { return std::get<double>(value); }

}  // namespace

// Each row pairs a key with a lambda that captures nothing, so it converts to the plain function
// pointer in KnownSetting and gets its target object as an argument; one table can therefore serve
// every ServerSettings instance. The lambdas may write private fields because they are defined
// inside a member function. Moving the table to a free function would break that.
const std::vector<ServerSettings::KnownSetting>& ServerSettings::knownSettings() {
    using S = ServerSettings;
    // Built once, on the first call. The compiler does not tie a row's type to the accessor in its
    // lambda, nor the property text to the member written, so keep them matched by hand: INT with
    // integer, UINT with unsignedInteger, FLOAT and UFLOAT with real32. Rows call a setter where
    // the value is converted or passed on; with max.attachment.filesize=4, a direct write would
    // leave 4 in a field that is read as bytes. The rows are not strictly sorted
    // (iap.group.vormelian-plus precedes iap.group.unlimited-calls), so a binary search by key
    // could miss one.
    static const std::vector<KnownSetting> table = {
        {"adreport.batching.enabled", "adReportHttpBatchEnabled", Type::BOOL, true,
         [](S& s, const V& v) { s.adReportHttpBatchEnabled_ = flag(v); }},
        {"app.review.prompt.display.frequency", "daysBeforeRequestAppReview", Type::UINT, true,
         [](S& s, const V& v) { s.setDaysBeforeRequestAppReview(unsignedInteger(v)); }},
        {"banner.ad.max.expiration", "bannerAdMaxExpiration", Type::INT, true,
         [](S& s, const V& v) { s.bannerAdMaxExpiration_ = integer(v); }},
        {"banner.ad.supported.adapters", "adSupportedPartners", Type::Text, true,
         [](S& s, const V& v) { s.setAdSupportedPartners(text(v)); }},
        {"banner.mrec.preload.enabled", "bannerMRECPreloadEnabled", Type::BOOL, true,
         [](S& s, const V& v) { s.bannerMRECPreloadEnabled_ = flag(v); }},
        {"base-banner_ads-json", "bannerAdsJSON", Type::Text, true,
         [](S& s, const V& v) { s.bannerAdsJSON_ = text(v); }},
        {"base-interstitial_ads-json", "interstitialAdsJSON", Type::Text, true,
         [](S& s, const V& v) { s.interstitialAdsJSON_ = text(v); }},
        {"base-native_main_ads-json", "nativeMainAdsJSON", Type::Text, true,
         [](S& s, const V& v) { s.nativeMainAdsJSON_ = text(v); }},
        {"base-onboarding-json", "onboardingJSON", Type::Text, true,
         [](S& s, const V& v) { s.onboardingJSON_ = text(v); }},
        {"base-registration-errors-json", "registrationErrorsJSON", Type::Text, true,
         [](S& s, const V& v) { s.registrationErrorsJSON_ = text(v); }},
        {"burn.faq.url", "burnNumberFAQURL", Type::URL, true, [](S& s, const V& v) { s.burnNumberFAQURL_ = text(v); }},
        {"can.has.stickers", "useStickers", Type::BOOL, true, [](S& s, const V& v) { s.useStickers_ = flag(v); }},
        {"copyrights", "copyrights", Type::Text, true, [](S& s, const V& v) { s.copyrights_ = text(v); }},
        {"doc.911", "nineOneOneDisclaimerURL", Type::URL, true,
         [](S& s, const V& v) { s.nineOneOneDisclaimerURL_ = text(v); }},
        {"doc.legal", "legalNoticesURL", Type::URL, true, [](S& s, const V& v) { s.legalNoticesURL_ = text(v); }},
        {"doc.privacy", "privacyPolicyURL", Type::URL, true, [](S& s, const V& v) { s.privacyPolicyURL_ = text(v); }},
        {"doc.terms", "termsOfServiceURL", Type::URL, true, [](S& s, const V& v) { s.termsOfServiceURL_ = text(v); }},
        {"event.batch.size", "eventTrackingBatchSize", Type::UINT, true,
         [](S& s, const V& v) { s.eventTrackingBatchSize_ = unsignedInteger(v); }},
        {"event.tracking.enabled", "eventTrackingEnabled", Type::BOOL, true,
         [](S& s, const V& v) { s.eventTrackingEnabled_ = flag(v); }},
        {"freeburner.showinterstitials.enabled", "freeBurnerShowInterstitialAd", Type::BOOL, true,
         [](S& s, const V& v) { s.freeBurnerShowInterstitialAd_ = flag(v); }},
        {"google.api.key", "googlePeopleAPIKey", Type::Text, true,
         [](S& s, const V& v) { s.googlePeopleAPIKey_ = text(v); }},
        // Where picture uploads go: only the service's own session may change it.
        {"host.attachments.secure", "s3AttachmentHostString", Type::Text, false,
         [](S& s, const V& v) { s.s3AttachmentHostString_ = text(v); }},
        {"iap.group.burn", "burnGroupID", Type::Text, true, [](S& s, const V& v) { s.burnGroupID_ = text(v); }},
        {"iap.group.credits", "creditsGroupID", Type::Text, true,
         [](S& s, const V& v) { s.creditsGroupID_ = text(v); }},
        {"iap.group.no-ads", "noAdsGroupID", Type::Text, true, [](S& s, const V& v) { s.noAdsGroupID_ = text(v); }},
        {"iap.group.vormelian-plus", "vormelianPlusGroupID", Type::Text, true,
         [](S& s, const V& v) { s.vormelianPlusGroupID_ = text(v); }},
        {"iap.group.unlimited-calls", "unlimitedCallsGroupID", Type::Text, true,
         [](S& s, const V& v) { s.unlimitedCallsGroupID_ = text(v); }},
        {"inapp.notifications.transcription", "inAppNotificationTranscriptionEnabled", Type::BOOL, true,
         [](S& s, const V& v) { s.inAppNotificationTranscriptionEnabled_ = flag(v); }},
        {"international.rates.url", "creditCostListURL", Type::URL, true,
         [](S& s, const V& v) { s.creditCostListURL_ = text(v); }},
        {"invite.predialog.hours", "hoursBeforeShowInviteDialog", Type::UINT, true,
         [](S& s, const V& v) { s.setHoursBeforeShowInviteDialog(unsignedInteger(v)); }},
        {"invite.template.email.body.new", "vormelianInviteTemplateEmailBody", Type::Text, true,
         [](S& s, const V& v) { s.vormelianInviteTemplateEmailBody_ = text(v); }},
        {"invite.template.email.subj.new", "vormelianInviteTemplateEmailSubject", Type::Text, true,
         [](S& s, const V& v) { s.vormelianInviteTemplateEmailSubject_ = text(v); }},
        {"invite.template.generic", "vormelianGenericInviteTemplate", Type::Text, true,
         [](S& s, const V& v) { s.vormelianGenericInviteTemplate_ = text(v); }},
        {"invite.template.number", "vormelianInviteTemplateNumber", Type::Text, true,
         [](S& s, const V& v) { s.vormelianInviteTemplateNumber_ = text(v); }},
        {"invite.template.sms.new", "vormelianInviteNewTemplateChat", Type::Text, true,
         [](S& s, const V& v) { s.vormelianInviteNewTemplateChat_ = text(v); }},
        {"llw.extr.pict", "allowExternalPictures", Type::BOOL, true,
         [](S& s, const V& v) { s.allowExternalPictures_ = flag(v); }},
        {"low.crdt.thrld", "lowCreditsThreshold", Type::FLOAT, true,
         [](S& s, const V& v) { s.lowCreditsThreshold_ = real32(v); }},
        {"max.attachment.filesize", "maxAttachmentFilesize", Type::DOUBLE, true,
         [](S& s, const V& v) { s.setMaxAttachmentFilesize(real64(v)); }},
        {"max.chat.recipients", "groupChatUserLimit", Type::UINT, true,
         [](S& s, const V& v) { s.groupChatUserLimit_ = unsignedInteger(v); }},
        {"pst.cll.scrn.freq", "callRatingInterval", Type::INT, true,
         [](S& s, const V& v) { s.setCallRatingInterval(integer(v)); }},
        {"q15.http", "httpAdURL", Type::URL, true, [](S& s, const V& v) { s.httpAdURL_ = text(v); }},
        {"rates.country.url", "internationalCallingCountryListURL", Type::URL, true,
         [](S& s, const V& v) { s.internationalCallingCountryListURL_ = text(v); }},
        {"referral.no_ad.days", "daysReferralNoAds", Type::UINT, true,
         [](S& s, const V& v) { s.daysReferralNoAds_ = unsignedInteger(v); }},
        {"reg.error.limit.major", "registrationMajorErrorThreshold", Type::INT, true,
         [](S& s, const V& v) { s.registrationMajorErrorThreshold_ = integer(v); }},
        {"reg.error.limit.minor", "registrationMinorErrorThreshold", Type::INT, true,
         [](S& s, const V& v) { s.registrationMinorErrorThreshold_ = integer(v); }},
        {"reg.qvrnplus.showupsellscreen", "shouldShowQvrnPlusUpsellScreen", Type::BOOL, true,
         [](S& s, const V& v) { s.shouldShowQvrnPlusUpsellScreen_ = flag(v); }},
        {"rtp.CancelInterval", "rtpCancelInterval", Type::DOUBLE, true,
         [](S& s, const V& v) { s.setRtpCancelInterval(real64(v)); }},
        {"rtp.KeepAliveInterval", "rtpKeepAliveInterval", Type::DOUBLE, true,
         [](S& s, const V& v) { s.setRtpKeepAliveInterval(real64(v)); }},
        {"rtp.RetryInterval", "rtpRetryInterval", Type::DOUBLE, true,
         [](S& s, const V& v) { s.setRtpRetryInterval(real64(v)); }},
        // The scheme of picture uploads and downloads: the legacy file may not downgrade it.
        {"scheme.secure", "s3StorageSchemeString", Type::Text, false,
         [](S& s, const V& v) { s.s3StorageSchemeString_ = text(v); }},
        {"signup.integrity.enabled", "signUpIntegrityCheckingEnabled", Type::BOOL, true,
         [](S& s, const V& v) { s.signUpIntegrityCheckingEnabled_ = flag(v); }},
        {"sip.spprt.url", "supportFAQURL", Type::URL, true, [](S& s, const V& v) { s.supportFAQURL_ = text(v); }},
        {"timeout.activity", "activityTimeout", Type::DOUBLE, true,
         [](S& s, const V& v) { s.activityTimeout_ = real64(v); }},
        {"ui.call.showSRTPInfo", "showSRTPUI", Type::BOOL, true, [](S& s, const V& v) { s.showSRTPUI_ = flag(v); }},
        {"url.description.qvrnplus", "qvrnPlusDescriptionURL", Type::URL, true,
         [](S& s, const V& v) { s.qvrnPlusDescriptionURL_ = text(v); }},
        {"url.support.secure", "contactSupportFormURL", Type::URL, true,
         [](S& s, const V& v) { s.contactSupportFormURL_ = text(v); }},
        {"url.tracking.secure", "appEventTrackingURL", Type::URL, true,
         [](S& s, const V& v) { s.appEventTrackingURL_ = text(v); }},
        {"user.call.action.resend.interval", "userCallActionResendInterval", Type::UFLOAT, true,
         [](S& s, const V& v) { s.userCallActionResendInterval_ = real32(v); }},
    };
    // The reference stays valid until static objects are destroyed at exit, and so do pointers to
    // single rows, because the vector is const and never grows. The key and property views point
    // at string literals, so copying a row out of the table is fine as well.
    return table;
}

}  // namespace qv
