#include "session/CUtilDeviceProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include <sys/utsname.h>

#include "platform/VirtualClock.h"

namespace qv {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
        tzset();
    }
    ~ScopedEnvironment() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
        tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CUtilDeviceProfile, ReadsTheMachinesOwnFacts) {
    platform::VirtualClock clock;
    CUtilDeviceProfile profile({}, clock);
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(profile.machineName(), names.machine);
    EXPECT_EQ(profile.osVersion(), names.release);
}

TEST(CUtilDeviceProfile, TakesTheTimeZoneOffsetOnce) {
    platform::VirtualClock clock;  // 2026-01-01: no summer time anywhere below
    CUtilDeviceProfile profile({}, clock);
    {
        ScopedEnvironment zone("TZ", "IST-5:30");
        EXPECT_EQ(profile.timeZoneOffset(), "+0530");
    }
    ScopedEnvironment zone("TZ", "EST5");
    EXPECT_EQ(profile.timeZoneOffset(), "+0530");  // kept from the first call
    CUtilDeviceProfile fresh({}, clock);
    EXPECT_EQ(fresh.timeZoneOffset(), "-0500");
}

TEST(CUtilDeviceProfile, LocaleIdentifierComesFromTheEnvironment) {
    platform::VirtualClock clock;
    CUtilDeviceProfile profile({}, clock);
    ScopedEnvironment messages("LC_MESSAGES", "");
    struct Case {
        const char* value;
        const char* identifier;
    };
    for (Case c : {Case{"de_CH.UTF-8", "de_CH"}, Case{"sr_RS@latin", "sr_RS"}, Case{"C", "en_US_POSIX"}, Case{"", "en_US_POSIX"}}) {
        ScopedEnvironment all("LC_ALL", c.value);
        ScopedEnvironment lang("LANG", "");
        EXPECT_EQ(profile.localeIdentifier(), c.identifier) << c.value;
    }
}

TEST(CUtilDeviceProfile, AnswersThePhoneFactsOfItsDeviceInfo) {
    platform::VirtualClock clock;
    struct Case {
        const char* what;
        DeviceInfo info;
        std::string deviceType;
        bool narrow;
        bool pad;
        std::string carrier;
    };
    using Idiom = DeviceInfo::InterfaceIdiom;
    const Case cases[] = {
        {"small phone", {.carrierNames = {"", "Carrier B"}, .deviceModel = "iPhone", .screenWidth = 320}, "iphone", true, false, "Carrier B"},
        {"iPod touch", {.deviceModel = "iPod touch", .screenWidth = 320}, "ipod", true, false, "Not found"},
        {"narrow iPad", {.carrierNames = {"", ""}, .deviceModel = "iPad", .interfaceIdiom = Idiom::Pad, .screenWidth = 300}, "ipad", false, true, "Not found"},
        {"wide phone", {.deviceModel = "iPhone", .screenWidth = 390}, "iphone", false, false, "Not found"},
    };
    for (const Case& c : cases) {
        CUtilDeviceProfile profile(c.info, clock);
        EXPECT_EQ(profile.deviceType(), c.deviceType) << c.what;
        EXPECT_EQ(profile.isNarrowScreen(), c.narrow) << c.what;
        EXPECT_EQ(profile.isPad(), c.pad) << c.what;
        EXPECT_EQ(profile.carrierName(), c.carrier) << c.what;
    }

    CUtilDeviceProfile plain({.screenScale = 3.0}, clock);
    EXPECT_EQ(plain.screenScale(), "3.0");
    EXPECT_EQ(plain.advertisingIdentifier(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(plain.isAdvertisingTrackingEnabled());
    EXPECT_FALSE(plain.identifierForVendor());
    CUtilDeviceProfile tracked({.advertisingTrackingEnabled = true, .advertisingIdentifier = "AD-ID", .identifierForVendor = "V-ID"}, clock);
    EXPECT_EQ(tracked.advertisingIdentifier(), "AD-ID");
    EXPECT_EQ(tracked.cachedIdentifierForVendor(), "V-ID");
}

TEST(CUtilDeviceProfile, TheMachinesVendorIdentifierIsAStableUuidNotTheMachineId) {
    DeviceInfo first = DeviceInfo::forThisMachine();
    if (!first.identifierForVendor) GTEST_SKIP() << "this machine has no /etc/machine-id";
    EXPECT_TRUE(std::regex_match(*first.identifierForVendor, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_EQ(DeviceInfo::forThisMachine().identifierForVendor, first.identifierForVendor);
}

}  // namespace
}  // namespace qv
