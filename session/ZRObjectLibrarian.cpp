/*
 * Gives the process one register and removes entries from it; no identifier removes nothing.
 */
#include "session/ZRObjectLibrarian.h"

namespace qv {

ZRObjectLibrarian& ZRObjectLibrarian::sharedLibrarian() {
    static ZRObjectLibrarian librarian;
    return librarian;
}

void ZRObjectLibrarian::removeObjectByZRUUID(const std::optional<ZRUUID>& id) {
    if (id) objects_.erase(*id);
}

}  // namespace qv
