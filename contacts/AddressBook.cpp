/*
 * Keeps contacts as vCard files in one folder, and reads, edits and watches them. Reads go through
 * scan(), which checks the permission; an edit first finds the card by identifier and then reopens
 * its file to get the card's exact place in the text. The operations that callers use take the
 * mutex, and the helpers scan, locate and openCardFile rely on it being held. The watcher runs on
 * a thread of its own and touches no cards: it only turns folder changes into a notification on
 * the main queue.
 */
#include "contacts/AddressBook.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include "platform/Runtime.h"
#include "session/ZRUUID.h"

namespace qv {

AddressBook::AddressBook(platform::Runtime& runtime, std::filesystem::path folder, Authorization authorization)
    : runtime_(runtime), folder_(std::move(folder)), authorization_(authorization) {
    recordAuthorization();
}

// Wakes the watcher through the eventfd and waits for it before closing the descriptors it polls.
// joinable() is false when watching never started or failed before the thread was made.
AddressBook::~AddressBook() {
    if (watcher_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
        watcher_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
}

void AddressBook::setAuthorizationStatus(Authorization status) {
    authorization_.store(status);
    recordAuthorization();
}

// The platform keeps the permission with the cards, where the app's extension reads it too.
void AddressBook::recordAuthorization() {
    std::lock_guard lock(mutex_);
    // The status is loaded inside the lock, so when two changes meet, the last one to write
    // records the newest status.
    AddressBookFolder::writeAuthorization(folder_, authorization_.load());
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion) {
    // Only an undecided status is settled here; a later request reports the earlier decision
    // without changing it.
    if (authorization_.load() == Authorization::notDetermined) {
        authorization_.store(grantOnRequest_.load() ? Authorization::authorized : Authorization::denied);
        recordAuthorization();
    }
    const bool granted = allowed();
    // The answer goes through the main queue even when it was already known, so callers see the
    // same order either way. It is the status at the time of the request.
    runtime_.mainQueue.async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

// Limited access counts as access for reading and for writing.
bool AddressBook::allowed() const {
    const auto status = authorization_.load();
    return status == Authorization::authorized || status == Authorization::limited;
}

AddressBook::Error AddressBook::scan(
    const std::function<bool(const std::filesystem::path&, std::vector<VCardContact>&)>& visit, bool* truncated) const {
    if (!allowed()) return "access to the address book is not granted";
    return AddressBookFolder::scan(folder_, visit, truncated);
}

std::optional<std::vector<AddressBook::Entry>> AddressBook::allContacts(std::string* error, bool* truncated) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> entries;
    auto failed = scan([&](const std::filesystem::path& file, std::vector<VCardContact>& cards) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            // The braces fix the order of evaluation: the identifier is derived from the card
            // before the card is moved out.
            entries.push_back({AddressBookFolder::identifierOf(cards[i], file, i, cards.size()), std::move(cards[i])});
        }
        return true;
    }, truncated);
    // A failed scan gives no value at all, so an empty list means that the folder held no cards.
    if (failed) {
        if (error) *error = *failed;
        return std::nullopt;
    }
    return entries;
}

std::optional<AddressBook::Located> AddressBook::locate(const std::string& identifier, Error& error) const {
    std::optional<Located> found;
    error = scan([&](const std::filesystem::path& file, std::vector<VCardContact>& cards) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            if (AddressBookFolder::identifierOf(cards[i], file, i, cards.size()) != identifier) continue;
            // The whole vector is moved into the result, so the loop must end here and not look at
            // cards again.
            found = Located{file, std::move(cards), i};
            return false;
        }
        return true;
    });
    // An error from the scan itself takes precedence over "no contact".
    if (!error && !found) error = "no contact " + identifier;
    return error ? std::nullopt : found;
}

std::optional<AddressBook::Entry> AddressBook::contact(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    Error error;
    auto located = locate(identifier, error);
    if (!located) return std::nullopt;
    return Entry{identifier, located->cards[located->index]};
}

// Writes a hidden temporary file beside the target and renames it over the target, so a reader
// finds the old text or the new one and not half of either. For "a.vcf" the temporary is
// ".a.vcf.tmp"; being in the same folder, it can be renamed without a copy.
AddressBook::Error AddressBook::writeFile(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::string temporaryName = ".";
    temporaryName += file.filename().string();
    temporaryName += ".tmp";
    const auto temporary = file.parent_path() / temporaryName;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the check, so that a full disk shows up here and not when the stream
        // closes, where it would go unnoticed.
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return "cannot write " + file.filename().string();
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        // A second error code, so that cleaning up doesn't overwrite the message of the failed
        // rename.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "cannot write " + file.filename().string() + ": " + error.message();
    }
    return std::nullopt;
}

// locate() gives contacts but not their places in the text, so the file is read a second time and
// the identifier looked up again in what was just read. Offsets and text therefore belong
// together.
std::optional<AddressBook::CardFile> AddressBook::openCardFile(const std::string& identifier, Error& error) const {
    auto located = locate(identifier, error);
    if (!located) return std::nullopt;
    CardFile file{located->file, {}, {}, 0};
    auto text = AddressBookFolder::readCardFile(located->file);
    if (text) {
        file.text = std::move(*text);
        file.cards = VCard::readCards(file.text);
        for (std::size_t i = 0; i < file.cards.size(); ++i) {
            if (AddressBookFolder::identifierOf(file.cards[i].contact, file.path, i, file.cards.size()) == identifier) {
                file.index = i;
                return file;
            }
        }
    }
    error = "no contact " + identifier;  // the file changed under us
    return std::nullopt;
}

std::optional<std::string> AddressBook::add(VCardContact card, std::string* error) {
    std::lock_guard lock(mutex_);
    auto fail = [error](std::string text) -> std::optional<std::string> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    // Checked here because adding doesn't go through scan().
    if (!allowed()) return fail("access to the address book is not granted");
    auto identifier = ZRUUID::init().serialize();
    if (!identifier) return fail("no identifier");
    // Replaces any UID the caller passed, so the returned identifier, the card's UID and the file
    // name agree.
    card.uid = *identifier;
    if (auto failed = writeFile(folder_ / (*identifier + ".vcf"), VCard::write(card))) return fail(*failed);
    return identifier;
}

// An edit changes the card's own lines only where the edit changed them; the file's other cards,
// and whatever lies between cards, stay byte for byte. A card without a "UID" gets its
// identifier as one before it is changed, so the identifier the app holds stays its own.
AddressBook::Error AddressBook::update(const std::string& identifier, VCardContact card) {
    std::lock_guard lock(mutex_);
    Error error;
    auto file = openCardFile(identifier, error);
    if (!file) return error;
    const auto& old = file->cards[file->index];
    // The caller's UID is ignored: an edit can't change which contact a card is.
    card.uid = old.contact.uid.empty() ? identifier : old.contact.uid;
    const std::string_view text = file->text;
    // Joins three pieces: in a file of 300 bytes with the card at 100 to 180, bytes 0 to 99 are
    // copied, the card is rewritten, and everything from 180 on is copied.
    std::string changed(text.substr(0, old.begin));
    changed += VCard::rewrite(text.substr(old.begin, old.end - old.begin), old.contact, card);
    changed += text.substr(old.end);
    return writeFile(file->path, changed);
}

// Removing a card from a file of several would renumber the cards after it, whose identifiers
// come from their places when they have no "UID": each of those keeps its identifier by getting
// it as its "UID" first.
AddressBook::Error AddressBook::remove(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    Error error;
    auto file = openCardFile(identifier, error);
    if (!file) return error;
    // The only card takes its file with it, so no empty file is left behind.
    if (file->cards.size() == 1) {
        std::error_code failed;
        std::filesystem::remove(file->path, failed);
        return failed ? Error("cannot remove " + file->path.filename().string() + ": " + failed.message()) : std::nullopt;
    }
    const std::string_view text = file->text;
    std::string changed;
    std::size_t at = 0;
    for (std::size_t i = 0; i < file->cards.size(); ++i) {
        const auto& span = file->cards[i];
        // Copies the text between the previous card and this one. The position moves past the card
        // before the removed one is skipped, so only that card is left out and the text around it
        // stays.
        changed += text.substr(at, span.begin - at);
        at = span.end;
        if (i == file->index) continue;
        const std::string_view cardText = text.substr(span.begin, span.end - span.begin);
        if (!span.contact.uid.empty()) {
            changed += cardText;
            continue;
        }
        VCardContact named = span.contact;
        // Uses the place and count from before the removal, which give the identifier callers
        // already hold. Removing the second of three cards asks for the last one as place 2 of 3,
        // not 1 of 2.
        named.uid = AddressBookFolder::identifierOf(span.contact, file->path, i, file->cards.size());
        changed += VCard::rewrite(cardText, span.contact, named);
    }
    changed += text.substr(at);
    return writeFile(file->path, changed);
}

bool AddressBook::startWatching() {
    // Starting twice is harmless: a running watcher is kept.
    if (watcher_.joinable()) return true;
    // Non-blocking, so that watch() can read until nothing is left and then return to waiting.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0) return false;
    // Covers files written in place as well as files renamed into the folder, which is how
    // writeFile() finishes, so the app's own edits are noticed too.
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
    if (::inotify_add_watch(inotify_, folder_.c_str(), mask) < 0) return false;
    watcher_ = std::thread([this] { watch(); });
    return true;
}

void AddressBook::watch() {
    // Aligned for the event structure, since the bytes are read through a pointer to it below.
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the folder's events, so a stop isn't delayed by changes still waiting
        // to be read.
        if (fds[1].revents != 0) return;
        bool changed = false;
        for (;;) {
            const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                // On overflow the kernel has dropped events and their names are lost, so the
                // folder is taken as changed.
                if ((event->mask & IN_Q_OVERFLOW) != 0) changed = true;
                if (event->len > 0 && AddressBookFolder::isCardFile(std::string(event->name))) changed = true;
                // Records vary in length: the fixed header is followed by len bytes of name,
                // including its padding.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        // However many events were read in this round, they lead to one notification.
        if (!changed) continue;
        auto& center = runtime_.notificationCenter;
        // Captures the notification center and not this object, so a block still queued after the
        // address book is destroyed doesn't touch it; the runtime has to outlive the block.
        runtime_.mainQueue.async([&center] { center.post(kDidChangeNotification); });
    }
}

}  // namespace qv
