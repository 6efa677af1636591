#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace qv {

// The facts only a phone has, given to the device profile. The app runs with the stand-in
// values below; tests set their own.
struct DeviceInfo {
    enum class InterfaceIdiom { Phone = 0, Pad = 1 };

    bool advertisingTrackingEnabled = false;
    std::optional<std::string> advertisingIdentifier{};  // UUID text
    std::optional<std::string> identifierForVendor{};    // UUID text
    std::vector<std::string> carrierNames{};             // one per cellular subscription, in order
    std::string deviceModel = "iPhone";
    InterfaceIdiom interfaceIdiom = InterfaceIdiom::Phone;
    double screenScale = 2.0;
    double screenWidth = 390.0;  // points
    bool familyNameFirst = false;

    // The stand-in values of this machine: the vendor identifier is made from the machine id
    // (`machineIdFile`; hashed for this app, so the machine's own id is never sent). Where the
    // machine has none (containers, chroots) the identifier is a random one the platform keeps in
    // the app's container (`container`), made on the first launch and read on the next, as a phone
    // keeps one per app until the app is removed; none when neither can be had.
    static DeviceInfo forThisMachine(const std::filesystem::path& container = {},
                                     const std::filesystem::path& machineIdFile = "/etc/machine-id");
};

// The device facts the app reports to the service. The machine's own facts (hardware model and
// system version from uname, time zone, locale) are read from Linux; phone-only facts come from
// `DeviceInfo`. Values marked "once" are computed on first use and kept, safely from any thread.
class CUtilDeviceProfile {
public:
    CUtilDeviceProfile(DeviceInfo info, const platform::Clock& clock);

    // The process's profile, on this machine's facts and the app's clock.
    static CUtilDeviceProfile& shared();
    // The app's own container, where the shared profile keeps its vendor identifier when the
    // machine has no id; set before the first use of `shared()`.
    static void setSharedContainer(std::filesystem::path folder);

    bool isAdvertisingTrackingEnabled() const { return info_.advertisingTrackingEnabled; }
    // "00000000-0000-0000-0000-000000000000" when there is none.
    std::string advertisingIdentifier() const;
    std::optional<std::string> identifierForVendor() const { return info_.identifierForVendor; }
    std::optional<std::string> cachedIdentifierForVendor();  // once
    // Once: the offset from UTC as sign, hours and minutes ("+0100").
    std::string timeZoneOffset();
    // "en_US" from the locale environment (LC_ALL, LC_MESSAGES, LANG); "en_US_POSIX" for C.
    std::string localeIdentifier() const;
    std::string carrierName();   // once; "Not found" when no subscription names one
    std::string osVersion();     // once: the kernel release
    std::string machineName();   // once: uname's machine field
    std::string deviceType();    // once: "ipad", "ipod" or "iphone" from the device model
    std::string screenScale();   // once: "%.1f"
    bool isNarrowScreen() const;
    bool isPad() const { return info_.interfaceIdiom == DeviceInfo::InterfaceIdiom::Pad; }
    bool isFamilyNameFirst();    // once

private:
    template <typename Make>
    std::string once(std::optional<std::string>& slot, Make make);

    DeviceInfo info_;
    const platform::Clock& clock_;
    std::mutex mutex_;
    std::optional<std::optional<std::string>> cachedVendor_;
    std::optional<std::string> timeZoneOffset_;
    std::optional<std::string> carrierName_;
    std::optional<std::string> osVersion_;
    std::optional<std::string> machineName_;
    std::optional<std::string> deviceType_;
    std::optional<std::string> screenScale_;
    std::optional<bool> familyNameFirst_;
};

}  // namespace qv
