/*
 * Describes the device to the rest of the program: a lasting vendor identifier, plus time zone,
 * locale, carrier, system, model and screen as text or flags. `DeviceInfo::forThisMachine` settles
 * the identifier first, from the machine id or else from a file in the container.
 * `CUtilDeviceProfile` then derives most values on first request and keeps them under `mutex_`, so
 * they stay the same for the life of the object. The container has to be set before the first call
 * of `shared()`, which reads it once.
 */
#include "session/CUtilDeviceProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <system_error>

#include <openssl/evp.h>
#include <sys/utsname.h>

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "platform/Runtime.h"

namespace qv {

namespace {

std::string lowercased(std::string text) {
    // `std::tolower` is defined for unsigned char values only, so the lambda takes each character
    // as one.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A UUID text (upper case, version 4 layout) of the first 16 of `bytes`.
std::string uuidText(unsigned char* bytes) {
    // Sets the version digit to 4 and, in the next line, the two variant bits, changing the
    // caller's buffer in place: a byte 6 of 0xAB becomes 0x4B and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text);
}

// Checks the shape alone: 36 characters, dashes after the groups of 8, 4, 4 and 4, and hex digits
// of either case elsewhere. A trailing line break makes 37 characters and is refused.
bool isUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// The app-specific hash of the machine id; none when the file is missing or empty.
std::optional<std::string> vendorIdentifierFromMachineId(const std::filesystem::path& machineIdFile) {
    std::ifstream file(machineIdFile);
    std::string machineId;
    if (!file || !std::getline(file, machineId) || machineId.empty()) return std::nullopt;
    // The prefix is part of the hashed text, so changing it would give every machine a new
    // identifier.
    const std::string input = "com.vormelian.main|identifierForVendor|" + machineId;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // `uuidText` reads 16 bytes, so a shorter digest is refused; SHA-256 gives 32 and the rest is
    // left out.
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 16) return std::nullopt;
    return uuidText(digest);
}

// The identifier kept in the container's file, or a new random one written there. A file that
// does not hold a UUID is replaced; none when no file can be written (nothing would keep it).
std::optional<std::string> vendorIdentifierKeptIn(const std::filesystem::path& container) {
    // An empty container would make the path below relative, and the file would land in the
    // working directory.
    if (container.empty()) return std::nullopt;
    const auto file = container / "identifierForVendor";
    if (auto kept = platform::AtomicFile::read(file, 64)) {
        std::string text(kept->begin(), kept->end());
        if (isUuidText(text)) return text;
    }
    auto bytes = platform::Crypto::randomBytes(16);
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(container, error);
    if (!bytes || error) return std::nullopt;
    const std::string made = uuidText(bytes->data());
    if (!platform::AtomicFile::write(file, Bytes(made.begin(), made.end()))) return std::nullopt;
    return made;
}

std::filesystem::path& sharedContainer() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

DeviceInfo DeviceInfo::forThisMachine(const std::filesystem::path& container, const std::filesystem::path& machineIdFile) {
    DeviceInfo info;
    // The machine id comes first because its hash is the same on each run and needs no stored
    // file. The container is touched only if that fails, and the result may still be none.
    info.identifierForVendor = vendorIdentifierFromMachineId(machineIdFile);
    if (!info.identifierForVendor) info.identifierForVendor = vendorIdentifierKeptIn(container);
    return info;
}

CUtilDeviceProfile::CUtilDeviceProfile(DeviceInfo info, const platform::Clock& clock) : info_(std::move(info)), clock_(clock) {}

CUtilDeviceProfile& CUtilDeviceProfile::shared() {
    // Built on the first call and never again, so a container set later has no effect on this
    // profile.
    static CUtilDeviceProfile profile(DeviceInfo::forThisMachine(sharedContainer()), platform::Runtime::shared().clock);
    return profile;
}

void CUtilDeviceProfile::setSharedContainer(std::filesystem::path folder) { sharedContainer() = std::move(folder); }

template <typename Make>
std::string CUtilDeviceProfile::once(std::optional<std::string>& slot, Make make) {
    // `make` runs with the lock held, so it must not call another method that takes `mutex_`.
    // Whatever it returns is kept, an empty text included, and is not tried again.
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
        // `localtime_r` is not required to read the zone settings itself, so they are loaded
        // first.
        tzset();
        localtime_r(&now, &local);
        // Minutes east of UTC. The sign is printed apart from the digits, hence the absolute
        // values: -12600 seconds give -210 minutes, then 3 and 30, and "-0330"; 19800 seconds give
        // "+0530".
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
        // The first variable that is set and not empty wins, even if it names the plain C locale:
        // `LC_ALL=C` hides a `LANG` of `de_DE.UTF-8`.
        if (set && *set) {
            value = set;
            break;
        }
    }
    // `de_DE.UTF-8` becomes `de_DE`, and `C.UTF-8` becomes `C`, which the next line maps to the
    // default. Without either mark the whole text stays.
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
        // On Linux this is the kernel's release. A failed `uname` gives an empty text.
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
        // The model is searched in lower case, so "iPad13,4" gives "ipad". A model with neither
        // word, an empty one included, counts as "iphone".
        if (model.find("ipad") != std::string::npos) return std::string("ipad");
        if (model.find("ipod") != std::string::npos) return std::string("ipod");
        return std::string("iphone");
    });
}

std::string CUtilDeviceProfile::screenScale() {
    return once(screenScale_, [this] {
        char text[32];
        // One decimal is always written, so a scale of 2 gives "2.0".
        std::snprintf(text, sizeof text, "%.1f", info_.screenScale);
        return std::string(text);
    });
}

bool CUtilDeviceProfile::isNarrowScreen() const {
    // The limit is inclusive: a phone 320 wide is narrow, and a device of another idiom is not,
    // whatever its width.
    return info_.interfaceIdiom == DeviceInfo::InterfaceIdiom::Phone && info_.screenWidth <= 320.0;
}

bool CUtilDeviceProfile::isFamilyNameFirst() {
    std::lock_guard lock(mutex_);
    // The optional keeps "not read yet" apart from a kept false.
    if (!familyNameFirst_) familyNameFirst_ = info_.familyNameFirst;
    return *familyNameFirst_;
}

}  // namespace qv
