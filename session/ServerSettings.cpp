/*
 * Holds the settings that the server can change. The constructor sets built-in values, then load
 * lays stored text over them, either named modules or the older single configuration file. New
 * data comes in through handleConfigModule or processResultData, is inflated and checked, runs
 * through parse and applyLine, is saved in the defaults and announced by a notification. Once
 * there are modules, the single file is neither downloaded nor applied. The number and boolean
 * conversions at the top give a value for unreadable text too, so a bad number becomes 0 and not
 * an error.
 */
#include "session/ServerSettings.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "foundation/AppGroupContainer.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/Gzip.h"
#include "foundation/ReferenceDate.h"
#include "foundation/TextConversions.h"
#include "foundation/XmlEscaping.h"
#include "platform/Crypto.h"
#include "session/CUtilDeviceProfile.h"
#include "session/MediaEngineIntervals.h"

namespace qv {

namespace server_settings_values {
namespace {

// These tests cover ASCII alone. Unlike the <cctype> functions they do not depend on the locale
// and can take a negative char.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Skips leading blanks and reads an optional sign; gives whether it was "-".
bool skipBlanksAndSign(std::string_view& text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    return negative;
}

}  // namespace

// After blanks, a sign and zeros, one character decides: "007" is true by its 7, "yes" by its y,
// "-1" by its 1, while "no" is false and "000" is false because nothing remains.
bool boolValue(std::string_view text) {
    skipBlanksAndSign(text);
    while (!text.empty() && text.front() == '0') text.remove_prefix(1);
    if (text.empty()) return false;
    char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads digits up to the first other character, so "42abc" gives 42 and "abc" gives 0. Numbers
// beyond 64 bits end at the nearest limit.
int64_t integerValue(std::string_view text) {
    bool negative = skipBlanksAndSign(text);
    // Accumulated as a negative number so that the most negative value fits.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    bool saturated = false;
    for (char c : text) {
        if (!isDigit(c)) break;
        int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero:
        // at -922337203685477580 a further digit 8 still fits and gives exactly kMin, while for 9
        // the bound is -922337203685477579, so the value saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // The magnitude of kMin has no positive counterpart, and negating it would overflow, so
    // 9223372036854775808 without a minus gives the maximum.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

double doubleValue(std::string_view text) {
    bool negative = skipBlanksAndSign(text);
    // The longest prefix of the form digits [. digits] [e [sign] digits].
    std::size_t end = 0;
    std::size_t digits = 0;
    while (end < text.size() && isDigit(text[end])) ++end, ++digits;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && isDigit(text[end])) ++end, ++digits;
    }
    // Digits on both sides of the dot are counted together, so a lone "." ends here as 0.
    if (digits == 0) return 0.0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        // The exponent belongs to the number when a digit follows it; otherwise end stays before
        // the e, and "2em" reads as 2.
        if (exponent < text.size() && isDigit(text[exponent])) {
            end = exponent;
            while (end < text.size() && isDigit(text[end])) ++end;
        }
    }
    double value = 0.0;
    auto [ptr, error] = std::from_chars(text.data(), text.data() + end, value, std::chars_format::general);
    (void)ptr;
    // from_chars reports the same error for too large and too small and leaves value unchanged.
    // strtod tells them apart: "1e999" becomes infinity, which the minimum cuts to DBL_MAX. It
    // needs a closing null, hence the string copy.
    if (error == std::errc::result_out_of_range) {
        // Too large gives the largest number, too small gives 0.
        value = std::min(std::strtod(std::string(text.substr(0, end)).c_str(), nullptr), DBL_MAX);
    } else if (error != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// Asks for a scheme that starts with a letter, "://", something before the path, and allowed
// characters throughout. It checks the form and does not take the address apart.
bool isURL(std::string_view text) {
    std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front())) return false;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string_view rest = text.substr(colon + 3);
    std::size_t hostEnd = rest.find_first_of("/?#");
    if (rest.substr(0, hostEnd).empty()) return false;
    constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two hex digits; the length test comes first, so a text ending in
            // "%4" is refused without reading past its end.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isAlpha(c) && !isDigit(c) && kAllowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isHttpsURL(std::string_view text) {
    if (!isURL(text) || text.size() < 8) return false;
    std::string scheme(text.substr(0, 5));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return scheme == "https" && text.substr(5, 3) == "://";
}

}  // namespace server_settings_values

namespace {

using namespace server_settings_values;

// A module name goes into the login as an element name: letters, digits, "_", "-" and ".", not
// starting with a digit, "-" or ".".
bool isModuleName(std::string_view name) {
    if (name.empty() || !(isAlpha(name.front()) || name.front() == '_')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '_' || c == '-' || c == '.'; });
}

// The "\n" escapes of a configuration value as line feeds.
std::string unescapedValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash before another character, or at the very end, stays as it is.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// Converting a double beyond the float range is undefined, so it is clamped first: 1e300 becomes
// FLT_MAX.
float toFloat(double value) {
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Reads what valueMap wrote, but forgivingly: a missing entry or one that is no map gives an empty
// map, and a value that is not text is dropped without losing the others.
std::map<std::string, std::string> textMap(const std::optional<platform::Value>& stored) {
    std::map<std::string, std::string> out;
    if (!stored || !stored->asMap()) return out;
    for (const auto& [name, value] : *stored->asMap()) {
        if (auto text = value.asText()) out.emplace(name, *text);
    }
    return out;
}

platform::Value valueMap(const std::map<std::string, std::string>& map) {
    platform::Value::Map out;
    for (const auto& [name, text] : map) out.emplace(name, platform::Value(text));
    return platform::Value(std::move(out));
}

constexpr std::string_view kInboundTos =
    "<p>The inbound service lets you receive calls and texts on your Vormelian number over the internet. "
    "It is provided as is, may be interrupted, and is not a replacement for a telephone line. "
    "See the full <a href={TOS_LINK}>{TOS_TEXT}</a> and the <a href={PRIVACY_LINK}>{PRIVACY_TEXT}</a> for your "
    "rights and obligations.</p>";
constexpr std::string_view kOutboundTos =
    "<p>The outbound service lets you call and text other numbers over the internet. Calls to some "
    "destinations use credits or a plan; emergency calls are not supported. "
    "See the full <a href={TOS_LINK}>{TOS_TEXT}</a> and the <a href={PRIVACY_LINK}>{PRIVACY_TEXT}</a> for your "
    "rights and obligations.</p>";

}  // namespace

// decryptConfig combines this with the start of a download to get the key. Its length has to equal
// kLegacyKeyMaterialSize, otherwise nothing is decrypted.
Bytes ServerSettings::Deployment::defaultLegacyKeyMask() {
    return Bytes{0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x4B, 0xF0, 0x68, 0x3D, 0xA4, 0x7C, 0x09, 0xE2, 0x55, 0xB8, 0x16,
                 0x6F, 0xD1, 0x28, 0x8A, 0x43, 0xFC, 0x97, 0x0E, 0xB5, 0x72, 0x1C, 0xE9, 0x84, 0x3A, 0xC6, 0x5F};
}

ServerSettings::ServerSettings(PrivateTag, Parts parts)
    : runtime_(parts.runtime),
      defaults_(parts.standardDefaults),
      sendRequest_(std::move(parts.sendRequest)),
      deviceType_(std::move(parts.deviceType)),
      deployment_(std::move(parts.deployment)),
      mediaEngine_(std::move(parts.mediaEngine)),
      currentVersion_(std::move(parts.appVersion)) {
    // Reads the member and not parts.deployment, which has been moved from by now.
    const auto& d = deployment_;
    burnNumberFAQURL_ = d.supportSite + "/help/articles/burn-number";
    copyrights_ = d.copyrights;
    nineOneOneDisclaimerURL_ = d.contentSite + "/911.html";
    legalNoticesURL_ = d.contentSite + "/legal3.html";
    privacyPolicyURL_ = d.webSite + "/privacy/";
    termsOfServiceURL_ = d.contentSite + "/terms.html";
    s3AttachmentHostString_ = d.attachmentHost;
    googlePeopleAPIKey_ = d.googlePeopleAPIKey;
    creditCostListURL_ = d.webSite + "/intl-calling-rates/";
    vormelianInviteNewTemplateChat_ =
        "Hey this is {self_name}. Join me at Vormelian {branch_referral_link} \u2014 a free calling/texting app "
        "\u2014 and we will both get rewards from Vormelian!";
    // Copies the chat text, so it has to come after the assignment above.
    vormelianInviteTemplateEmailBody_ = vormelianInviteNewTemplateChat_;
    vormelianGenericInviteTemplate_ =
        "Hey! Join me at Vormelian {branch_referral_link} \u2014 a free calling/texting app \u2014 and we will both "
        "get rewards from Vormelian";
    vormelianInviteTemplateNumber_ =
        "Hi, this is {self_name}. Check out my new phone number {qvrn_number}. I'm using Vormelian for free phone "
        "service at {branch_referral_link}";
    httpAdURL_ = d.adSite + "/";
    internationalCallingCountryListURL_ = d.webSite + "/intl-subscription/";
    supportFAQURL_ = d.supportSite + "/";
    qvrnPlusDescriptionURL_ = d.helpDeskSite + "/help/articles/vormelian-plus";
    contactSupportFormURL_ = d.contentSite + "/support/support.html";
    appEventTrackingURL_ = d.trackerSite + "/app-event-tracker/log2/";
    creditCostJsonURL_ = d.webSite + "/countries.js";
    productAppStoreURL_ = d.productAppStoreURL;
    regInboundTos_ = kInboundTos;
    regOutboundTos_ = kOutboundTos;
}

// Loading waits until a shared_ptr owns the object. In the constructor weak_from_this would still
// be empty, and the reply to a download started by loadConfig would find no settings to update.
std::shared_ptr<ServerSettings> ServerSettings::create(Parts parts) {
    auto settings = std::make_shared<ServerSettings>(PrivateTag{}, std::move(parts));
    settings->load();
    return settings;
}

ServerSettings& ServerSettings::sharedSettings() {
    // Built on the first call; C++ runs this initialization once even if several threads arrive
    // together. The media engine goes in as a function, so it is looked up when an interval is set
    // and not here.
    static std::shared_ptr<ServerSettings> shared = create(Parts{
        platform::Runtime::shared(),
        AppGroupContainer::shared().standardUserDefaults(),
        [](const platform::HttpRequest& request, CUtilHTTPRequest::SendCompletion completion) {
            CUtilHTTPRequest::sendRequest(request, std::move(completion));
        },
        CUtilAppInfo::appVersion(),
        CUtilDeviceProfile::shared().deviceType(),
        Deployment{},
        &MediaEngineIntervals::shared,
    });
    return *shared;
}

// Gives the number that goes out with the update notification. A name missing from the table gives
// 0, yet handleConfigModule still stores and announces such a module.
int ServerSettings::settingsModule(std::string_view module) {
    static constexpr std::pair<std::string_view, int> kModules[] = {
        {"ads", 1}, {"banner_ads", 2}, {"docs", 3},  {"interstitial_ads", 4},    {"misc", 5},
        {"native_main_ads", 6}, {"onboarding", 7}, {"registration-errors", 8}, {"sip", 9}, {"all", 10},
    };
    for (const auto& [name, number] : kModules) {
        if (name == module) return number;
    }
    return 0;
}

double ServerSettings::now() const { return absoluteTimeNow(runtime_.clock); }

// Stored modules take precedence and end the work here, with no download. Otherwise the refresh
// time has to be read before checkRefresh measures from it, and the stored text is applied even
// when it is old, so that its settings hold until a new file arrives.
void ServerSettings::load() {
    moduleTags_ = textMap(defaults_.objectForKey(kModuleTagsKey));
    moduleContents_ = textMap(defaults_.objectForKey(kModuleContentsKey));
    if (hasModules()) {
        applyStoredModules();
        updateMultiplexorTagList();
        return;
    }
    lastRefresh_ = defaults_.doubleForKey(kLegacyRefreshKey);
    if (auto legacy = defaults_.stringForKey(kLegacyTextKey)) parse(*legacy, Source::LegacyFile);
    checkRefresh();
}

void ServerSettings::applyStoredModules() {
    // Goes through the names backwards, and a later line overwrites an earlier one, so the first
    // name in order wins: a key found in both "ads" and "sip" takes its value from "ads".
    for (auto it = moduleContents_.rbegin(); it != moduleContents_.rend(); ++it) parse(it->second, Source::Module);
}

// Splits each line at its first "=", so "a=b=c" gives the key "a" and the value "b=c". Nothing is
// trimmed: a blank before the "=" becomes part of the key, and a carriage return stays in the
// value. Empty lines, lines starting with "#" and lines without "=" are skipped.
void ServerSettings::parse(std::string_view text, Source source) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs its own case: npos + 1 wraps round to 0, and the loop would start
        // over on the same text without end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        applyLine(line.substr(0, equals), unescapedValue(line.substr(equals + 1)), source);
    }
}

// Finds the key in the table and converts the text to the type given there; an unknown key is
// ignored. The single file has tighter limits than a module: it may set just the keys marked for
// it, and its URLs have to be https.
void ServerSettings::applyLine(std::string_view key, std::string value, Source source) {
    const auto& table = knownSettings();
    auto setting = std::find_if(table.begin(), table.end(), [&](const KnownSetting& s) { return s.key == key; });
    if (setting == table.end()) return;
    if (source == Source::LegacyFile && !setting->legacyFileMaySet) return;

    SettingValue converted;
    switch (setting->type) {
        case ValueType::URL:
            // A refused URL leaves the value set earlier in place, whereas an unreadable number is
            // applied as 0.
            if (!isURL(value)) return;
            if (source == Source::LegacyFile && !isHttpsURL(value)) return;
            converted = std::move(value);
            break;
        case ValueType::BOOL:
            converted = boolValue(value);
            break;
        case ValueType::INT:
            converted = integerValue(value);
            break;
        case ValueType::UINT:
            // Negative numbers become 0 before the cast, which would turn -1 into the largest
            // 64-bit value.
            converted = static_cast<uint64_t>(std::max<int64_t>(integerValue(value), 0));
            break;
        case ValueType::FLOAT:
            converted = toFloat(doubleValue(value));
            break;
        case ValueType::UFLOAT:
            converted = std::max(toFloat(doubleValue(value)), 0.0F);
            break;
        case ValueType::DOUBLE:
            converted = doubleValue(value);
            break;
        case ValueType::Text:
            converted = std::move(value);
            break;
    }
    setting->apply(*this, converted);
}

// Every check comes before the first change, so a bad name, data that does not inflate within
// kMaxBodySize or text that is not UTF-8 leaves the module's previous content in force.
void ServerSettings::handleConfigModule(const std::string& module, const std::string& tag, const Bytes& data) {
    if (!isModuleName(module)) return;
    auto inflated = gzipInflate(data, kMaxBodySize);
    if (!inflated) return;
    std::string text = textOf(*inflated);
    if (!isValidUtf8(text)) return;

    moduleTags_[module] = tag;
    moduleContents_[module] = std::move(text);
    // Applying every module again, not only this one, keeps the launch order's winner.
    applyStoredModules();
    saveModules();
    postUpdateNotificationForModule(module);
}

void ServerSettings::saveModules() {
    defaults_.setObject(valueMap(moduleTags_), kModuleTagsKey);
    defaults_.setObject(valueMap(moduleContents_), kModuleContentsKey);
    // From here on load takes the modules and no longer reads the single file, so its text, time
    // and version go.
    defaults_.removeObjectForKey(kLegacyTextKey);
    defaults_.removeObjectForKey(kLegacyRefreshKey);
    defaults_.removeObjectForKey(kLegacyVersionKey);
}

void ServerSettings::updateMultiplexorTagList() {
    std::string list;
    // Builds one element for each module, as in "<sip>tag</sip>". The tag is free text and is
    // escaped; the name is written as it stands, which is why handleConfigModule admits element
    // names alone.
    for (const auto& [name, tag] : moduleTags_) {
        list += "<" + name + ">";
        appendXmlEscaped(list, tag);
        list += "</" + name + ">";
    }
    moduleTagList_ = std::move(list);
    if (moduleTagsHandler_) moduleTagsHandler_(moduleTagList_);
}

void ServerSettings::setModuleTagsHandler(std::function<void(const std::string&)> handler) {
    moduleTagsHandler_ = std::move(handler);
    // A new handler gets the current list at once, so it misses nothing when load has already run.
    if (moduleTagsHandler_) moduleTagsHandler_(moduleTagList_);
}

void ServerSettings::postUpdateNotificationForModule(std::string_view module) {
    // The list goes out before the notification, so observers run when the tags handler already
    // has the new tags.
    updateMultiplexorTagList();
    runtime_.notificationCenter.post(std::string(kUpdatedNotification),
                                     std::make_shared<platform::Value>(settingsModule(module)));
}

void ServerSettings::checkRefresh() {
    if (hasModules()) return;
    // A missing version compares as different, so a first launch and an app update both lead to a
    // download.
    bool sameVersion = defaults_.stringForKey(kLegacyVersionKey) == currentVersion_;
    // A stored time ahead of now (a clock set back, a damaged entry) does not put the next
    // download off.
    const double sinceRefresh = now() - lastRefresh_;
    // An age of exactly the interval still counts as recent.
    if (sameVersion && sinceRefresh >= 0 && sinceRefresh <= kLegacyRefreshInterval) return;
    loadConfig();
}

void ServerSettings::loadConfig() {
    if (hasModules() || !sendRequest_) return;
    char cacheBuster[16];
    // Twice the current time, cut to 32 bits, makes the URL differ from one download to the next,
    // so a cache on the way does not answer with an old file. Eight hex digits at most fit the
    // buffer with room to spare.
    std::snprintf(cacheBuster, sizeof cacheBuster, "%x",
                  static_cast<unsigned>(static_cast<uint32_t>(static_cast<int64_t>(2 * now()))));
    platform::HttpRequest request;
    request.url = deployment_.configurationSite + "/vormelian-config_" + deviceType_ + "_" + currentVersion_ +
                  ".bin2?nc=" + cacheBuster;
    std::weak_ptr<ServerSettings> weakSelf = weak_from_this();
    platform::Queue& mainQueue = runtime_.mainQueue;
    // The reply may come after the settings are gone, hence the weak reference, and the work moves
    // to the main queue, which has to outlive the request. Without a body nothing changes, not
    // even the refresh time, so a later checkRefresh can try again.
    sendRequest_(request, [weakSelf, &mainQueue](std::optional<Bytes> body, std::optional<platform::HttpResponse>,
                                                 std::optional<platform::HttpError>) {
        if (!body) return;
        mainQueue.async([weakSelf, data = std::move(*body)] {
            if (auto self = weakSelf.lock()) self->processResultData(data);
        });
    });
}

std::optional<Bytes> ServerSettings::decryptConfig(const Bytes& data) const {
    constexpr std::size_t kOverhead = kLegacyKeyMaterialSize + kLegacyTrailerSize;
    // The data is key material, then cipher text, then a trailer. It has to be longer than both
    // ends together, which leaves at least one byte to decrypt and keeps the iterators below in
    // order.
    if (data.size() <= kOverhead || deployment_.legacyKeyMask.size() != kLegacyKeyMaterialSize) return std::nullopt;
    Bytes key(kLegacyKeyMaterialSize);
    // Each key byte is the XOR of a data byte and the mask byte at the same place: 0xF0 with 0x3C
    // gives 0xCC.
    for (std::size_t i = 0; i < kLegacyKeyMaterialSize; ++i) key[i] = data[i] ^ deployment_.legacyKeyMask[i];
    Bytes cipher(data.begin() + kLegacyKeyMaterialSize, data.end() - kLegacyTrailerSize);
    return platform::Crypto::aes256EcbDecrypt(cipher, key);
}

void ServerSettings::processResultData(const Bytes& data) {
    // Asked again here, because a module may have arrived while the download was under way, and
    // the older file must not overwrite it.
    if (hasModules()) return;
    auto plain = decryptConfig(data);
    if (!plain) return;
    auto inflated = gzipInflate(*plain, kMaxBodySize);
    if (!inflated) return;
    std::string text = textOf(*inflated);
    if (!isValidUtf8(text)) return;

    parse(text, Source::LegacyFile);
    // Time, text and version are updated once the file has passed all checks. After a failure the
    // old ones remain, so checkRefresh still sees a download as due.
    lastRefresh_ = now();
    defaults_.setObject(platform::Value(text), kLegacyTextKey);
    defaults_.setDouble(lastRefresh_, kLegacyRefreshKey);
    defaults_.setObject(platform::Value(currentVersion_), kLegacyVersionKey);
    postUpdateNotificationForModule("all");
}

// Anything below 2 becomes 1, so 0 and -5 both give 1 and the interval cannot be zero or negative.
void ServerSettings::setCallRatingInterval(int64_t interval) { callRatingInterval_ = interval < 2 ? 1 : interval; }

// Takes megabytes and keeps bytes: 25 becomes 26,214,400.
void ServerSettings::setMaxAttachmentFilesize(double megabytes) { maxAttachmentFilesize_ = megabytes * 1024 * 1024; }

// Keeps the value and hands it to the media engine if there is one. With no engine function, or
// one that gives null, the value is just kept; the two setters below work the same way.
void ServerSettings::setRtpKeepAliveInterval(double seconds) {
    rtpKeepAliveInterval_ = seconds;
    if (auto engine = mediaEngine_ ? mediaEngine_() : nullptr) engine->setKeepAliveInterval(seconds);
}

void ServerSettings::setRtpRetryInterval(double seconds) {
    rtpRetryInterval_ = seconds;
    if (auto engine = mediaEngine_ ? mediaEngine_() : nullptr) engine->setRetryInterval(seconds);
}

void ServerSettings::setRtpCancelInterval(double seconds) {
    rtpCancelInterval_ = seconds;
    if (auto engine = mediaEngine_ ? mediaEngine_() : nullptr) engine->setCancelInterval(seconds);
}

// Replaces the whole set with the names between commas. Blanks are kept and duplicates fall
// together; "a,,b" gives "a", "b" and an empty name, and an empty text gives a set holding one
// empty name.
void ServerSettings::setAdSupportedPartners(std::string_view names) {
    std::set<std::string> partners;
    while (true) {
        std::size_t comma = names.find(',');
        partners.emplace(names.substr(0, comma));
        // Has to come before remove_prefix: with npos the sum wraps to 0, nothing would be removed
        // and the loop would not end.
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    adSupportedPartners_ = std::move(partners);
}

void ServerSettings::setDaysBeforeRequestAppReview(uint64_t days) {
    daysBeforeRequestAppReview_ = days;
    // Kept in seconds beside the days, so 3 days give 259,200. Converting to double before
    // multiplying keeps a huge count from wrapping round.
    timeIntervalForAppReviewRequests_ = static_cast<double>(days) * 86'400;
}

void ServerSettings::setHoursBeforeShowInviteDialog(uint64_t hours) {
    hoursBeforeShowInviteDialog_ = hours;
    // The same in hours: 48 give 172,800 seconds. Both members change here together, so setting
    // one alone would let them disagree.
    timeIntervalBeforeShowingInviteDialog_ = static_cast<double>(hours) * 3'600;
}

}  // namespace qv
