#include "tools/LocalProfile.h"

namespace qv {

void LocalProfile::loggedIn(LocalService::Connection& connection) {
    if (script.attributes) push(connection);
}

void LocalProfile::push(LocalService::Connection& connection) {
    auto profile = ZRStanza::initWithName("sip-vCard");
    if (script.attributes) profile->setAttributes(*script.attributes);
    connection.sendStanza(0, profile->description());
    ++pushes;
}

}  // namespace qv
