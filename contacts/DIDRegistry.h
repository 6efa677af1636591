#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "contacts/DIDStatus.h"
#include "session/XmppRosterHandler.h"

namespace qv::platform {
struct Runtime;
}
namespace qv::platform::store {
class ManagedObjectContext;
}

namespace qv {

class NMEndpoint;

// Which numbers belong to users of the service. Only North American numbers take part
// (normalised, 12 characters, beginning "+1"). Each number has a `DIDStatus` record in the main
// store, cached in memory for the process; a record past its age (5 days when the service did
// not name the number, 15 when it did) is asked about again through the main world's roster
// handler, at most once in 3 seconds. Numbers the service reports become users' numbers for good
// and are announced with "DIDPhoneStatusUpdatedNotification" (object: the number). The registry
// never saves the main context; the store's owner does.
//
// The app has one (`shared()`, set by the program); a test makes its own. Main queue only.
class DIDRegistry : public DIDRosterHandlerDelegate, public std::enable_shared_from_this<DIDRegistry> {
public:
    static constexpr const char* kDIDPhoneStatusUpdatedNotification = "DIDPhoneStatusUpdatedNotification";

    struct Parts {
        platform::Runtime& runtime;
        // The main store's main-queue context; none (or a null one): no records.
        std::function<std::shared_ptr<platform::store::ManagedObjectContext>()> mainContext;
        // The roster handler of the current main world; none (or a null one) while there is none.
        std::function<std::shared_ptr<XmppRosterHandler>()> rosterHandler;
    };

    static std::shared_ptr<DIDRegistry> create(Parts parts);
    explicit DIDRegistry(Parts parts);

    // The app's registry; null until the program sets one.
    static std::shared_ptr<DIDRegistry> shared();
    static void setShared(std::shared_ptr<DIDRegistry> registry);

    bool isNMEndpointVormelian(const NMEndpoint& endpoint);
    // `number` must be in normalised form to qualify.
    bool isPhoneStringVormelian(const std::string& number);
    // Asks the service about the endpoint's number now (subject to the 3-second guard).
    void updateCacheForNMEndpoint(const NMEndpoint& endpoint);

    // The record of a normalised number (made when missing), or none for numbers that take no
    // part and without a store.
    std::shared_ptr<DIDStatus> statusForPhone(const std::string& number);
    // The answer from the record as it is now; a stale record is asked about again, which does
    // not change this answer.
    bool checkCachedDIDType(const std::string& number);
    // Asks about the record's number unless it was asked about within the guard.
    void refreshIfStale(DIDStatus& status);

    void onDIDReportedWithSet(const std::set<std::string>& numbers) override;

    static bool takesPart(const std::string& number);

private:
    double now() const;
    std::shared_ptr<XmppRosterHandler> rosterHandler();

    Parts parts_;
    std::unordered_map<std::string, std::shared_ptr<DIDStatus>> cache_;
};

}  // namespace qv
