/*
 * Checks the device profile by comparing its answers with sources the tests control: a direct
 * uname call, environment variables set for one scope, hand-made DeviceInfo values and files in a
 * temporary folder. Profiles are built locally and the shared one is left alone, because a profile
 * keeps its computed values and would carry them from one test into the next. The vendor
 * identifier tests go below the profile and call DeviceInfo::forThisMachine directly; calling it
 * again with the same paths stands for the next launch of the app.
 */
#include "session/CUtilDeviceProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include <sys/utsname.h>

#include "platform/AtomicFile.h"
#include "platform/VirtualClock.h"
#include "platform/testing/TemporaryFolder.h"

namespace qv {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may no longer be valid once the variable changes.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
        // The C library keeps its own reading of TZ; without tzset a later local time conversion
        // could still use the zone before the change.
        tzset();
    }
    ~ScopedEnvironment() {
        // An absent variable is removed again instead of being set to empty text. The two differ:
        // an empty TZ means UTC, an absent one means the system's zone.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
        tzset();
    }

private:
    // Just the pointer is kept, so the name must outlive the scope object; the string literals
    // used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CUtilDeviceProfile, ReadsTheMachinesOwnFacts) {
    platform::VirtualClock clock;
    CUtilDeviceProfile profile({}, clock);
    // The expected values come from the running kernel, so the test holds on whatever hardware and
    // release it runs.
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(profile.machineName(), names.machine);
    EXPECT_EQ(profile.osVersion(), names.release);
}

TEST(CUtilDeviceProfile, TakesTheTimeZoneOffsetOnce) {
    platform::VirtualClock clock;  // 2026-01-01: no summer time anywhere below
    CUtilDeviceProfile profile({}, clock);
    {
        // A POSIX TZ string counts hours west of UTC, so its sign is the reverse of the reported
        // one: "IST-5:30" lies 5 h 30 min ahead and gives "+0530", while "EST5" lies behind and
        // gives "-0500".
        ScopedEnvironment zone("TZ", "IST-5:30");
        EXPECT_EQ(profile.timeZoneOffset(), "+0530");
    }
    ScopedEnvironment zone("TZ", "EST5");
    EXPECT_EQ(profile.timeZoneOffset(), "+0530");  // kept from the first call
    // A second profile has an empty slot and reads the zone now in force, which shows that the
    // offset is kept per object and not for the process.
    CUtilDeviceProfile fresh({}, clock);
    EXPECT_EQ(fresh.timeZoneOffset(), "-0500");
}

TEST(CUtilDeviceProfile, LocaleIdentifierComesFromTheEnvironment) {
    platform::VirtualClock clock;
    CUtilDeviceProfile profile({}, clock);
    // LC_MESSAGES and LANG are emptied so that LC_ALL alone decides. In the last case all three
    // are empty, and the answer is the same as for "C".
    ScopedEnvironment messages("LC_MESSAGES", "");
    struct Case {
        const char* value;
        const char* identifier;
    };
    // The codeset after the dot and the modifier after the at sign are dropped: "de_CH.UTF-8"
    // gives "de_CH". One profile answers all four cases, so the locale must be read anew at each
    // call.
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
    // The first row shows that an empty carrier name is passed over for a later one. The iPad row
    // is 300 points wide, less than the 320 of the narrow phones, yet must not count as narrow:
    // width alone does not decide.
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
    // Neither text is a UUID; identifiers given in DeviceInfo come back as they are, with no check
    // of their form.
    CUtilDeviceProfile tracked({.advertisingTrackingEnabled = true, .advertisingIdentifier = "AD-ID", .identifierForVendor = "V-ID"}, clock);
    EXPECT_EQ(tracked.advertisingIdentifier(), "AD-ID");
    EXPECT_EQ(tracked.cachedIdentifierForVendor(), "V-ID");
}

TEST(CUtilDeviceProfile, TheMachinesVendorIdentifierIsAStableUuidNotTheMachineId) {
    DeviceInfo first = DeviceInfo::forThisMachine();
    // No container is passed above, so a machine without an id has no identifier at all and there
    // is nothing to compare.
    if (!first.identifierForVendor) GTEST_SKIP() << "this machine has no /etc/machine-id";
    EXPECT_TRUE(std::regex_match(*first.identifierForVendor, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_EQ(DeviceInfo::forThisMachine().identifierForVendor, first.identifierForVendor);
}

// The fixed 4 and the choice of 8, 9, A or B are the version and variant digits of a version 4
// UUID. Lower-case letters do not match.
const std::regex kVendorUuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// A machine without a machine id (a container, a chroot) still gives each app an identifier:
// made on the first launch, kept in the app's container and read again on the next launch; another
// app's container gets one of its own.
TEST(CUtilDeviceProfile, WithoutAMachineIdTheVendorIdentifierIsMadeOnceAndKeptInTheAppsContainer) {
    platform::testing::TemporaryFolder folder;
    const auto noMachineId = folder.path() / "no-machine-id";
    const auto container = folder.path() / "app-private";  // not there yet: made when needed

    const auto first = DeviceInfo::forThisMachine(container, noMachineId).identifierForVendor;
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(*first, kVendorUuid)) << *first;
    // The file holds the identifier's text and nothing more; a trailing newline would make this
    // comparison fail.
    EXPECT_EQ(textOf(*platform::AtomicFile::read(container / "identifierForVendor", 64)), *first);
    EXPECT_EQ(DeviceInfo::forThisMachine(container, noMachineId).identifierForVendor, first);  // the next launch

    const auto other = DeviceInfo::forThisMachine(folder.path() / "other-app-private", noMachineId).identifierForVendor;
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);

    // A kept file that holds no identifier is replaced by a new one.
    ASSERT_TRUE(platform::AtomicFile::write(container / "identifierForVendor", bytesOf("not an id")));
    // The pattern check shows that the bad text was not handed out, and the repeated call below
    // that the new identifier was written back, not just returned.
    const auto replaced = DeviceInfo::forThisMachine(container, noMachineId).identifierForVendor;
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(std::regex_match(*replaced, kVendorUuid)) << *replaced;
    EXPECT_EQ(DeviceInfo::forThisMachine(container, noMachineId).identifierForVendor, replaced);

    // With no container to keep it in there is none, as before.
    EXPECT_FALSE(DeviceInfo::forThisMachine({}, noMachineId).identifierForVendor);
}

// A machine id wins over a kept identifier, and is hashed, never sent as it is.
TEST(CUtilDeviceProfile, AMachineIdGivesTheSameHashedIdentifierWhateverTheContainer) {
    platform::testing::TemporaryFolder folder;
    const auto machineId = folder.path() / "machine-id";
    // The text ends in a newline, as the system's own machine id file does.
    ASSERT_TRUE(platform::AtomicFile::write(machineId, bytesOf("0123456789abcdef0123456789abcdef\n")));
    const auto kept = DeviceInfo::forThisMachine(folder.path() / "a", machineId).identifierForVendor;
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::regex_match(*kept, kVendorUuid)) << *kept;
    // Different containers, and then none, must not change the result: the identifier depends on
    // the machine id alone.
    EXPECT_EQ(DeviceInfo::forThisMachine(folder.path() / "b", machineId).identifierForVendor, kept);
    EXPECT_EQ(DeviceInfo::forThisMachine({}, machineId).identifierForVendor, kept);
    // With a machine id at hand nothing is written to the container.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "a" / "identifierForVendor"));
    EXPECT_EQ(kept->find("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace qv
