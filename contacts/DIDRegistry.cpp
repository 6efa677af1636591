/*
 * Tells whether a number is registered as an app number, answering at once from one stored record
 * per number and refreshing in the background. A question looks in the cache, then the store, and
 * creates a blank record if neither has one. When the record is due, the roster handler is asked,
 * and its reply comes back through `onDIDReportedWithSet`, which updates the record and posts a
 * notification. A first question about an unknown number is therefore answered no until a report
 * arrives.
 */
#include "contacts/DIDRegistry.h"

#include "contacts/NMEndpoint.h"
#include "foundation/ReferenceDate.h"
#include "platform/Runtime.h"
#include "platform/store/ManagedObjectContext.h"

namespace qv {

using platform::Value;
using platform::store::FetchRequest;
using platform::store::Predicate;

namespace {
std::shared_ptr<DIDRegistry>& sharedSlot() {
    static std::shared_ptr<DIDRegistry> registry;
    return registry;
}
}  // namespace

std::shared_ptr<DIDRegistry> DIDRegistry::create(Parts parts) { return std::make_shared<DIDRegistry>(std::move(parts)); }

DIDRegistry::DIDRegistry(Parts parts) : parts_(std::move(parts)) {}

std::shared_ptr<DIDRegistry> DIDRegistry::shared() { return sharedSlot(); }

void DIDRegistry::setShared(std::shared_ptr<DIDRegistry> registry) { sharedSlot() = std::move(registry); }

// Length and prefix decide: "+12125550100" has 2 + 10 = 12 characters and takes part, while
// "2125550100" does not. Other numbers get no record and are answered no.
bool DIDRegistry::takesPart(const std::string& number) { return number.size() == 12 && number.starts_with("+1"); }

double DIDRegistry::now() const { return absoluteTimeNow(parts_.runtime.clock); }

std::shared_ptr<XmppRosterHandler> DIDRegistry::rosterHandler() {
    auto handler = parts_.rosterHandler ? parts_.rosterHandler() : nullptr;
    // Each main world has a roster handler of its own: follow the current one, so answers that
    // arrive after a new login are recorded too.
    if (handler && handler->delegate().get() != this) handler->setDelegate(weak_from_this());
    return handler;
}

bool DIDRegistry::isNMEndpointVormelian(const NMEndpoint& endpoint) {
    return checkCachedDIDType(endpoint.normalizedString());
}

bool DIDRegistry::isPhoneStringVormelian(const std::string& number) { return checkCachedDIDType(number); }

void DIDRegistry::updateCacheForNMEndpoint(const NMEndpoint& endpoint) {
    // Skips the `isStale` test that a question applies, so `kRefreshGuard` alone limits how often
    // this asks.
    if (auto status = statusForPhone(endpoint.normalizedString())) refreshIfStale(*status);
}

std::shared_ptr<DIDStatus> DIDRegistry::statusForPhone(const std::string& number) {
    if (!takesPart(number)) return nullptr;
    if (auto cached = cache_.find(number); cached != cache_.end()) return cached->second;
    auto context = parts_.mainContext ? parts_.mainContext() : nullptr;
    if (!context) {
        cache_.erase(number);
        return nullptr;
    }
    std::shared_ptr<DIDStatus> status;
    FetchRequest request(DIDStatus::entityDescription()->name());
    request.predicate = Predicate::equal("number", Value(number));
    request.fetchLimit = 1;
    if (auto rows = context->fetch<DIDStatus>(request); rows && !rows.value().empty()) status = rows.value().front();
    if (!status) {  // none stored, or the fetch failed
        status = context->insertNewObject<DIDStatus>();
        if (!status) return nullptr;
        status->setValue(DIDStatus::kNumber, Value(number));
        status->setType(XmppDIDType::XmppDIDTypeNone);
        // A check time of 0 marks the record as never checked, so a refresh is allowed once the
        // clock is past `kRefreshGuard`.
        status->setCheckTime(0);
    }
    cache_[number] = status;
    return status;
}

bool DIDRegistry::checkCachedDIDType(const std::string& number) {
    auto status = statusForPhone(number);
    if (!status) return false;
    // Taken before the refresh, so the caller gets what was known when it asked; a reply affects
    // later questions.
    const bool answer = status->type() == XmppDIDType::XmppDIDTypeApp;
    if (status->isStale(now())) refreshIfStale(*status);
    return answer;
}

void DIDRegistry::refreshIfStale(DIDStatus& status) {
    auto handler = rosterHandler();
    auto number = status.number();
    const double time = now();
    // Without a main world nothing is asked, and the record stays due for the next question.
    if (!handler || !number || !(time > status.checkTime() + DIDStatus::kRefreshGuard)) return;
    handler->checkDIDForPhone(*number);
    // Stamped when asking, not when answered, so repeated questions while a reply is pending send
    // nothing more: after asking at time T, the next request needs a time later than T +
    // `kRefreshGuard`.
    status.setCheckTime(time);
}

void DIDRegistry::onDIDReportedWithSet(const std::set<std::string>& numbers) {
    const double time = now();
    // Numbers absent from the set keep their type. Each recorded number gets its own notification,
    // even if its type was already the app type.
    for (const auto& number : numbers) {
        if (!takesPart(number)) continue;
        auto status = statusForPhone(number);
        if (!status) continue;
        status->setCheckTime(time);
        status->setType(XmppDIDType::XmppDIDTypeApp);
        parts_.runtime.notificationCenter.post(kDIDPhoneStatusUpdatedNotification, std::make_shared<std::string>(number));
    }
}

}  // namespace qv
