#pragma once

#include <string>
#include <vector>

#include "session/ServiceNamespaces.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's number checks: it asks the app about numbers with a "did-check" request
// ("set") on the main stream. Service loop only.
class LocalRoster : public LocalService::Feature {
public:
    explicit LocalRoster(ServiceNamespaces namespaces = {}) : namespaces_(std::move(namespaces)) {}

    // Sends a "did-check" holding one "did" per number; gives the request's id.
    std::string pushNumberCheck(LocalService::Connection& connection, const std::vector<std::string>& numbers);

private:
    ServiceNamespaces namespaces_;
    int nextRequest_ = 0;
};

}  // namespace qv
