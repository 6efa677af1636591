#include "tools/LocalRoster.h"

#include "session/ZRStanza.h"

namespace qv {

std::string LocalRoster::pushNumberCheck(LocalService::Connection& connection, const std::vector<std::string>& numbers) {
    std::string id = "svc-check-" + std::to_string(++nextRequest_);
    auto iq = ZRStanza::initWithName("iq");
    iq->addAttributeNamed("type", std::string("set"));
    iq->addAttributeNamed("id", id);
    auto check = ZRStanza::initWithNameNamespaceUri("did-check", namespaces_.numberChecks());
    for (const auto& number : numbers) check->addChild(ZRStanza::initWithNameStringValue("did", number));
    iq->addChild(std::move(check));
    connection.sendStanza(0, iq->description());
    return id;
}

}  // namespace qv
