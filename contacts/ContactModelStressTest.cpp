// A back end rebuilding the contact model on a thread of its own while the main thread looks
// numbers up, reads the contacts it finds and makes temporary contacts: the shape of every full
// load. Also built alone with ThreadSanitizer (scripts/test), which reports any access the
// locks do not order.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/testing/ContactModelRig.h"

namespace qv {
namespace {

constexpr int kNumbers = 400;
constexpr int kRebuilds = 60;

std::string numberAt(int i) { return "+1212555" + std::to_string(1000 + i); }

TEST(ContactModelStress, ReadersSeeWholeModelsWhileABackEndRebuildsIt) {
    testing::ContactModelRig rig;
    auto& model = *rig.model;
    std::atomic<bool> done{false};
    std::atomic<int> generation{0};

    std::thread backEnd([&] {
        std::mt19937 random(std::random_device{}());
        for (int round = 0; round < kRebuilds; ++round) {
            std::vector<std::shared_ptr<NMContact>> contacts;
            // Each round holds a different share of the numbers, two to a contact.
            const int first = static_cast<int>(random() % 50);
            for (int i = first; i + 1 < kNumbers; i += 2) {
                auto fields = testing::ContactModelRig::named("Person" + std::to_string(i), "Round" + std::to_string(round));
                auto contact = NMContact::initAside(model, fields, "id" + std::to_string(i), nullptr);
                NMEndpoint::registerEndpoint(numberAt(i), NMEndpointLabelType::NMEndpointLabelTypeMobile, contact);
                NMEndpoint::initWithNumberString(numberAt(i + 1), "label" + std::to_string(i % 3), contact);
                contacts.push_back(std::move(contact));
            }
            if (round % 10 == 9) model.clearAll();
            model.replaceAll(contacts);
            generation.fetch_add(1);
        }
        done = true;
    });

    std::mt19937 random(std::random_device{}());
    int found = 0;
    int temporary = 0;
    int rounds = 0;
    while (!done || rounds == 0) {
        ++rounds;
        for (int probe = 0; probe < 200; ++probe) {
            const int i = static_cast<int>(random() % (kNumbers + 20));
            const std::string number = numberAt(i);
            auto endpoint = std::dynamic_pointer_cast<NMEndpoint>(rig.registry.nmEndpointForPhoneString(number));
            if (!endpoint) {
                if (i >= kNumbers && probe % 16 == 0) {
                    auto made = rig.registry.tempContactEndpointForPhone(number);
                    ASSERT_TRUE(made);
                    EXPECT_EQ(made->normalizedString(), number);
                    ++temporary;
                }
                continue;
            }
            ++found;
            ASSERT_EQ(endpoint->normalizedString(), number);
            // The contact may be gone already (a newer model took over); a contact that is
            // there is whole: named, with both its numbers.
            if (auto contact = endpoint->nmContact()) {
                EXPECT_FALSE(contact->name().empty());
                const auto numbers = contact->nmEndpoints();
                EXPECT_TRUE(numbers.size() == 2 || numbers.size() == 1) << numbers.size();
                EXPECT_NE(std::find(numbers.begin(), numbers.end(), endpoint), numbers.end());
                EXPECT_FALSE(endpoint->labeledDisplayString().empty());
                if (auto id = contact->contactId()) model.contactWithContactId(id);
            }
        }
        EXPECT_LE(model.all().size(), static_cast<std::size_t>(kNumbers + rounds * 200));
        model.customLabels();
    }
    backEnd.join();

    EXPECT_EQ(generation.load(), kRebuilds);
    EXPECT_GT(found, 0);
    // After the last rebuild every number it holds is found, with its contact.
    for (const auto& contact : model.all()) {
        if (!contact->isInContactBook()) continue;
        for (const auto& endpoint : contact->nmEndpoints()) {
            EXPECT_EQ(model.nmEndpointForNumber(endpoint->normalizedString()), endpoint);
            EXPECT_EQ(endpoint->nmContact(), contact);
        }
    }
    RecordProperty("lookUpsFound", found);
    RecordProperty("temporaryContacts", temporary);
}

}  // namespace
}  // namespace qv
