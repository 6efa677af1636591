#include "session/CUtilDeviceProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <openssl/evp.h>
#include <sys/utsname.h>

#include "platform/Runtime.h"

namespace qv {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A UUID text (upper case, version 4 layout) from the app-specific hash of the machine id.
std::optional<std::string> vendorIdentifierFromMachineId() {
    std::ifstream file("/etc/machine-id");
    std::string machineId;
    if (!file || !std::getline(file, machineId) || machineId.empty()) return std::nullopt;
    const std::string input = "com.vormelian.main|identifierForVendor|" + machineId;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 16) return std::nullopt;
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return std::string(text);
}

}  // namespace

DeviceInfo DeviceInfo::forThisMachine() {
    DeviceInfo info;
    info.identifierForVendor = vendorIdentifierFromMachineId();
    return info;
}

CUtilDeviceProfile::CUtilDeviceProfile(DeviceInfo info, const platform::Clock& clock) : info_(std::move(info)), clock_(clock) {}

CUtilDeviceProfile& CUtilDeviceProfile::shared() {
    static CUtilDeviceProfile profile(DeviceInfo::forThisMachine(), platform::Runtime::shared().clock);
    return profile;
}

template <typename Make>
std::string CUtilDeviceProfile::once(std::optional<std::string>& slot, Make make) {
    std::lock_guard lock(mutex_);
    if (!slot) slot = make();
    return *slot;
}

std::string CUtilDeviceProfile::advertisingIdentifier() const {
    return info_.advertisingIdentifier.value_or("00000000-0000-0000-0000-000000000000");
}

std::optional<std::string> CUtilDeviceProfile::cachedIdentifierForVendor() {
    std::lock_guard lock(mutex_);
    if (!cachedVendor_) cachedVendor_ = info_.identifierForVendor;
    return *cachedVendor_;
}

std::string CUtilDeviceProfile::timeZoneOffset() {
    return once(timeZoneOffset_, [this] {
        std::time_t now = std::chrono::system_clock::to_time_t(clock_.wallNow());
        std::tm local{};
        tzset();
        localtime_r(&now, &local);
        long offset = local.tm_gmtoff / 60;
        char text[32];
        std::snprintf(text, sizeof text, "%c%02d%02d", offset < 0 ? '-' : '+', static_cast<int>(std::labs(offset) / 60 % 100),
                      static_cast<int>(std::labs(offset) % 60));
        return std::string(text);
    });
}

std::string CUtilDeviceProfile::localeIdentifier() const {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* set = std::getenv(name);
        if (set && *set) {
            value = set;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));  // drop the encoding and modifier
    if (value.empty() || value == "C" || value == "POSIX") return "en_US_POSIX";
    return value;
}

std::string CUtilDeviceProfile::carrierName() {
    return once(carrierName_, [this] {
        for (const auto& name : info_.carrierNames) {
            if (!name.empty()) return name;
        }
        return std::string("Not found");
    });
}

std::string CUtilDeviceProfile::osVersion() {
    return once(osVersion_, [] {
        utsname names{};
        return uname(&names) == 0 ? std::string(names.release) : std::string();
    });
}

std::string CUtilDeviceProfile::machineName() {
    return once(machineName_, [] {
        utsname names{};
        return uname(&names) == 0 ? std::string(names.machine) : std::string();
    });
}

std::string CUtilDeviceProfile::deviceType() {
    return once(deviceType_, [this] {
        std::string model = lowercased(info_.deviceModel);
        if (model.find("ipad") != std::string::npos) return std::string("ipad");
        if (model.find("ipod") != std::string::npos) return std::string("ipod");
        return std::string("iphone");
    });
}

std::string CUtilDeviceProfile::screenScale() {
    return once(screenScale_, [this] {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", info_.screenScale);
        return std::string(text);
    });
}

bool CUtilDeviceProfile::isNarrowScreen() const {
    return info_.interfaceIdiom == DeviceInfo::InterfaceIdiom::Phone && info_.screenWidth <= 320.0;
}

bool CUtilDeviceProfile::isFamilyNameFirst() {
    std::lock_guard lock(mutex_);
    if (!familyNameFirst_) familyNameFirst_ = info_.familyNameFirst;
    return *familyNameFirst_;
}

}  // namespace qv
