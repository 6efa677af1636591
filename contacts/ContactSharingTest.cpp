/*
 * Checks a contact's card text against the exact expected lines, then that the saved file holds
 * the same text and that a failed save gives no path.
 */
#include "contacts/ContactSharing.h"

#include <gtest/gtest.h>

#include "contacts/NMEndpoint.h"
#include "contacts/testing/ContactModelRig.h"
#include "platform/AtomicFile.h"
#include "platform/testing/StoreTestSupport.h"

namespace qv {
namespace {

TEST(ContactSharing, WritesTheContactAsAVersionThreeCard) {
    testing::ContactModelRig rig;
    auto fields = rig.named("Ann", "Lee");
    fields->setObject("Acme", ZRContactFieldIndex::ZRContactFieldCompany);
    auto ann = rig.stored("1", fields);
    // Added after the contact was stored; the card reads the endpoints when it is made, so the
    // phone still appears.
    auto mobile = NMEndpoint::initWithNumberString("(212) 555-0100", NMEndpointLabelType::NMEndpointLabelTypeMobile, ann);
    ASSERT_TRUE(mobile);
    // N puts the family name first (Lee;Ann) while FN reads Ann Lee. The phone is compared through
    // `displayString` because the card carries that form, not the text as typed.
    EXPECT_EQ(ContactSharing::contactVCardRepresentation(*ann),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nORG:Acme;\r\n"
              "TEL;TYPE=mobile;VOICE:" + mobile->displayString() + "\r\nEND:VCARD\r\n");

    platform::testing::TemporaryFolder documents;
    auto file = ContactSharing::saveVCardInfoToLocalFile(*ann, documents.path());
    ASSERT_EQ(file, documents.path() / "contact.vcf");
    auto written = platform::AtomicFile::read(*file, 1 << 16);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::string(written->begin(), written->end()), ContactSharing::contactVCardRepresentation(*ann));

    // A folder that cannot take the file gives no path at all.
    EXPECT_EQ(ContactSharing::saveVCardInfoToLocalFile(*ann, documents.path() / "missing" / "deeper"), std::nullopt);
}

}  // namespace
}  // namespace qv
