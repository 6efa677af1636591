#pragma once

#include "platform/KeyedArchive.h"

namespace qv {

// The classes and keys of the account archive "AccountCache", which the app writes and the
// notification extension reads: a coded object of any other class, or with any other key, makes
// the archive unreadable to both.
inline const platform::KeyedArchive::ClassTable& accountArchiveClasses() {
    static const platform::KeyedArchive::ClassTable table = {
        {"XmppAccount", {"username", "zruuid", "vCard", "callLogCutoff", "smsCutoff"}},
        {"ZRUUID", {"UUID"}},
        {"XmppVCardInfo", {"stanza"}},
        {"ZRStanza", {"attributes", "children", "text", "name", "namespace"}},
    };
    return table;
}

}  // namespace qv
