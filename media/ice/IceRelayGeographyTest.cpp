/*
 * Checks the geography's storage, replacement and look-up rules against a defaults store in a
 * temporary folder, a virtual clock and a scripted geocoder. Tests either write the store directly
 * and read it through a new object, or feed strings to one object and watch what it holds. Objects
 * made in one test share the store, so a second object plays the part of a new process.
 */
#include "media/ice/IceRelayGeography.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ReferenceDate.h"
#include "media/ice/testing/TempFolder.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClock.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Answers every look-up with the places it was given, and counts the look-ups.
class ScriptedGeocoder : public platform::Geocoder {
public:
    void reverseGeocodeLocation(double latitude, double longitude, Completion completion) override {
        asked.emplace_back(latitude, longitude);
        // Answers before returning, so a test sees the richer string as soon as setGeo comes back.
        completion(places);
    }
    // Left unset, this makes the look-up fail.
    std::optional<std::vector<Placemark>> places;
    std::vector<std::pair<double, double>> asked;
};

class IceRelayGeographyTest : public ::testing::Test {
protected:
    void SetUp() override { defaults = std::make_unique<platform::UserDefaults>(folder.path(), "standard"); }
    IceRelayGeography fresh() { return IceRelayGeography(*defaults, clock, geocoder); }
    // Writes both entries without going through setupGeo, so a test can choose any age in seconds.
    void store(const std::string& geo, double age) {
        defaults->setObject(platform::Value(geo), IceRelayGeography::kGeoKey);
        defaults->setDouble(absoluteTimeNow(clock) - age, IceRelayGeography::kGeoTimeKey);
    }

    testing::TempFolder folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    platform::VirtualClock clock;
    std::shared_ptr<ScriptedGeocoder> geocoder = std::make_shared<ScriptedGeocoder>();
};

TEST_F(IceRelayGeographyTest, AStoredStringLastsSixteenDays) {
    struct Case {
        double age;
        std::optional<std::string> geo;
    };
    // The limit itself is accepted and one second more is not. Each case needs a new object, since
    // an object reads the store only once.
    for (const Case& c : {Case{3600, "US|CA"}, Case{1'382'400, "US|CA"}, Case{1'382'401, std::nullopt}}) {
        store("US|CA", c.age);
        EXPECT_EQ(fresh().geo(), c.geo) << c.age;
    }
    // The text is still stored; without its time it does not count.
    defaults->removeObjectForKey(IceRelayGeography::kGeoTimeKey);
    EXPECT_EQ(fresh().geo(), std::nullopt);

    // A damaged time reads as none.
    for (double stored : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                          absoluteTimeNow(clock) + 60}) {
        // The ages come out as NaN, plus infinity and minus 60, which covers both ends of the
        // range check.
        defaults->setDouble(stored, IceRelayGeography::kGeoTimeKey);
        EXPECT_EQ(fresh().geo(), std::nullopt) << stored;
    }

    // Read once per process: a later change of the store is not seen.
    store("US|CA", 0);
    auto geography = fresh();
    EXPECT_EQ(geography.geo(), "US|CA");
    store("DE|BE", 0);
    EXPECT_EQ(geography.geo(), "US|CA");
}

TEST_F(IceRelayGeographyTest, ACoarserStringReplacesAFinerOneOnlyOnceItIsFourDaysOld) {
    auto geography = fresh();
    geography.setGeo("US|NY|10001|");
    geography.setGeo("US|NY");  // precision 1 < 3: kept out
    EXPECT_EQ(geography.geo(), "US|NY|10001|");
    geography.setGeo("US|CA|94110|");  // as precise: replaces at once
    EXPECT_EQ(geography.geo(), "US|CA|94110|");

    clock.advanceBy(345'599s);
    // One second short of 345,600. The refused string does not restart the wait, so a single
    // second more lets the same string in.
    geography.setGeo("FR");
    EXPECT_EQ(geography.geo(), "US|CA|94110|");
    clock.advanceBy(1s);
    geography.setGeo("FR");
    EXPECT_EQ(geography.geo(), "FR");
    EXPECT_EQ(defaults->stringForKey(IceRelayGeography::kGeoKey), "FR");
    // Accepting a string also renews its time of receipt.
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(IceRelayGeography::kGeoTimeKey), absoluteTimeNow(clock));
    EXPECT_EQ(fresh().geo(), "FR");  // a new process reads it back

    geography.setGeo(std::nullopt);
    EXPECT_EQ(geography.geo(), "FR");
}

TEST_F(IceRelayGeographyTest, Precision) {
    EXPECT_EQ(IceRelayGeography::geoPrecission(std::nullopt), 0);
    EXPECT_EQ(IceRelayGeography::geoPrecission(""), -1);
    EXPECT_EQ(IceRelayGeography::geoPrecission("US"), 0);
    // Empty fields count, because only the separators are counted.
    EXPECT_EQ(IceRelayGeography::geoPrecission("US||10001|1x2"), 3);
}

TEST_F(IceRelayGeographyTest, CoordinatesWithoutAPostalCodeAreLookedUpAndTheRicherStringKept) {
    geocoder->places = std::vector<platform::Geocoder::Placemark>{
        {std::nullopt, std::string("Ontario"), std::string("M5V")},  // no country: skipped
        {std::string("US"), std::string("NEW YORK"), std::string("10001")},
    };
    auto geography = fresh();
    geography.setGeo("US||10001|40.75x-73.99");  // postal code given: no look-up
    EXPECT_TRUE(geocoder->asked.empty());
    EXPECT_EQ(geography.geo(), "US||10001|40.75x-73.99");

    // As precise as the held string, so it is taken at once although its postal code is empty.
    geography.setGeo("US|||40.75x-73.99");
    ASSERT_EQ(geocoder->asked.size(), 1u);
    EXPECT_DOUBLE_EQ(geocoder->asked[0].first, 40.75);
    EXPECT_DOUBLE_EQ(geocoder->asked[0].second, -73.99);
    // The state is shortened through the table and the coordinates are written with six decimals.
    EXPECT_EQ(geography.geo(), "US|NY|10001|40.750000x-73.990000");
    EXPECT_EQ(geocoder->asked.size(), 1u);  // the geocoded string is not looked up again

    geocoder->places.reset();  // a failed look-up changes nothing
    // The given string is stored before the look-up starts, so it stays when the look-up fails.
    geography.setGeo("CA|||43.6x-79.4");
    EXPECT_EQ(geography.geo(), "CA|||43.6x-79.4");
    geography.setGeo("CA|||nonsense");  // no "x": no look-up
    // One look-up for the US position and one for the failed Canadian one.
    EXPECT_EQ(geocoder->asked.size(), 2u);
}

TEST_F(IceRelayGeographyTest, StateNamesShortenOnlyWhenGivenExactly) {
    struct Case {
        const char* name;
        const char* code;
    };
    // The "Québec" literals are split after the escapes because "bec" would otherwise be read as
    // more hex digits. They also show that upper-casing reaches beyond ASCII.
    const Case cases[] = {
        {"NEW YORK", "NY"},           {"DISTRICT OF COLUMBIA", "DC"}, {"ARMED FORCES PACIFIC", "AP"},
        {"ARMED FORCES AMERICAS", "AA"}, {"ARMED FORCES CANADA", "AE"}, {"NEWFOUNDLAND AND LABRADOR", "NL"},
        {"YUKON", "YT"},              {"QUEBEC", "QC"},               {"New York", "NEW YORK"},
        {"ny", "NY"},                 {"Qu\xC3\xA9" "bec", "QU\xC3\x89" "BEC"},   {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IceRelayGeography::shortenStateFor(c.name), c.code) << c.name;
}

}  // namespace
}  // namespace qv
