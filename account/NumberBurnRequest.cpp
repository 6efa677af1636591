/*
 * Burns the number through `resetNumber` and reports the outcome twice on success, as a
 * notification and through `done`; a failure goes to `done` alone.
 */
#include "account/NumberBurnRequest.h"

#include <memory>

namespace qv {

void NumberBurnRequest::burn(Parts parts, std::function<void(bool, const std::string&)> done) {
    parts.trackStep("burn_starting");
    // Read before the request goes out, since the profile may already have lost its number when
    // the answer arrives.
    const std::string number = parts.myPhoneNumber ? parts.myPhoneNumber() : std::string();
    auto shared = std::make_shared<Parts>(std::move(parts));
    shared->setPhoneNumberPreviouslyBurned(true);
    shared->resetNumber([shared, number, done = std::move(done)](bool success, const std::string& message) {
        if (!success) {
            shared->setPhoneNumberPreviouslyBurned(false);
            shared->trackStep("burn_failed");
            if (done) done(false, message.empty() ? kFailedMessage : message);
            return;
        }
        platform::Value::Map info;
        // An unknown number leaves the key out altogether, so observers must expect a map without
        // it.
        if (!number.empty()) info[kPreviousNumberKey] = platform::Value(number);
        shared->center.post(kDidBurnNotification, nullptr, platform::Value(std::move(info)));
        if (done) done(true, std::string());
    });
}

}  // namespace qv
