/*
 * Checks the exact XML and the stored fields of events made by the two factories. The events share
 * one fixed time, so the expected documents can be written out in full as literals.
 */
#include "foundation/QBTrackerEvent.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

// 2021-01-01 00:00:00.123 UTC.
const platform::Clock::WallTime kStamp{std::chrono::milliseconds(1609459200123)};

TEST(QBTrackerEvent, PageEventWritesCategoryKeyCodeAndStamp) {
    auto event = QBTrackerEvent::pageEventWithPath("/launch", "first", kStamp);
    EXPECT_EQ(event->category(), "PAGE");
    EXPECT_EQ(event->timeString(), "1609459200123");
    EXPECT_EQ(event->xml(),
              "<appEvent><category>PAGE</category><pageKey>/launch</pageKey><trackingCode>first</trackingCode>"
              "<timeStamp>1609459200123</timeStamp></appEvent>");
    // Without a code the whole trackingCode element is missing, not just its text.
    EXPECT_EQ(QBTrackerEvent::pageEventWithPath("/foreground", std::nullopt, kStamp)->xml(),
              "<appEvent><category>PAGE</category><pageKey>/foreground</pageKey>"
              "<timeStamp>1609459200123</timeStamp></appEvent>");
}

TEST(QBTrackerEvent, ActionEventWritesEscapedParametersInOrder) {
    // Given as b and then a&, the parameters come out as a& and then b, because the map sorts by
    // name. Both a name and a value hold characters that need escaping.
    auto event = QBTrackerEvent::actionEventWithSubCategory(
        "Referral", "sent", QBTrackerEvent::Parameters{{"b", "x<y & z"}, {"a&", "1"}}, kStamp);
    EXPECT_EQ(event->category(), "ACT");
    EXPECT_EQ(event->xml(),
              "<appEvent><category>ACT</category><pageKey>Referral</pageKey><trackingCode>sent</trackingCode>"
              "<timeStamp>1609459200123</timeStamp><params>"
              "<param><name>a&amp;</name><value>1</value></param>"
              "<param><name>b</name><value>x&lt;y &amp; z</value></param>"
              "</params></appEvent>");
}

TEST(QBTrackerEvent, NoOrEmptyParametersWriteNoParamsElement) {
    // A missing map and a present but empty one are separate states of the optional, and both must
    // leave the element out.
    for (const auto& parameters : {std::optional<QBTrackerEvent::Parameters>{}, std::optional(QBTrackerEvent::Parameters{})}) {
        const auto xml = QBTrackerEvent::actionEventWithSubCategory("Call", "in-pstn", parameters, kStamp)->xml();
        EXPECT_EQ(xml.find("<params>"), std::string::npos) << xml;
    }
}

TEST(QBTrackerEvent, MarkupInNamesAndCodesCannotBreakTheDocument) {
    // Puts the markup in the pageKey and the trackingCode, which the parameter test leaves plain.
    const auto xml = QBTrackerEvent::actionEventWithSubCategory("a<b", "c&d", std::nullopt, kStamp)->xml();
    EXPECT_EQ(xml,
              "<appEvent><category>ACT</category><pageKey>a&lt;b</pageKey><trackingCode>c&amp;d</trackingCode>"
              "<timeStamp>1609459200123</timeStamp></appEvent>");
}

}  // namespace
}  // namespace qv
