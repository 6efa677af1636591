#pragma once

#include <string>

#include "session/ZRUUID.h"

namespace qv {

// What a stream needs of the account it logs in with.
class ZRAccountProtocol {
public:
    virtual ~ZRAccountProtocol() = default;
    virtual const std::string& accountUsername() const = 0;
    virtual const ZRUUID& zruuid() const = 0;
    // The account's fragment of the login document.
    virtual std::string extraConfig() const = 0;
    virtual bool hasVCardInfo() const = 0;
};

}  // namespace qv
