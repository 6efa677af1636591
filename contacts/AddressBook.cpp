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
    AddressBookFolder::writeAuthorization(folder_, authorization_.load());
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion) {
    if (authorization_.load() == Authorization::notDetermined) {
        authorization_.store(grantOnRequest_.load() ? Authorization::authorized : Authorization::denied);
        recordAuthorization();
    }
    const bool granted = allowed();
    runtime_.mainQueue.async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

bool AddressBook::allowed() const {
    const auto status = authorization_.load();
    return status == Authorization::authorized || status == Authorization::limited;
}

AddressBook::Error AddressBook::scan(
    const std::function<bool(const std::filesystem::path&, std::vector<VCardContact>&)>& visit) const {
    if (!allowed()) return "access to the address book is not granted";
    return AddressBookFolder::scan(folder_, visit);
}

std::optional<std::vector<AddressBook::Entry>> AddressBook::allContacts(std::string* error) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> entries;
    auto failed = scan([&](const std::filesystem::path& file, std::vector<VCardContact>& cards) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            entries.push_back({AddressBookFolder::identifierOf(cards[i], file, i, cards.size()), std::move(cards[i])});
        }
        return true;
    });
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
            found = Located{file, std::move(cards), i};
            return false;
        }
        return true;
    });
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

AddressBook::Error AddressBook::writeFile(const std::filesystem::path& file, const std::vector<VCardContact>& cards) {
    std::error_code error;
    if (cards.empty()) {
        std::filesystem::remove(file, error);
        return error ? Error("cannot remove " + file.filename().string() + ": " + error.message()) : std::nullopt;
    }
    std::string text;
    for (const auto& card : cards) text += VCard::write(card);
    std::string temporaryName = ".";
    temporaryName += file.filename().string();
    temporaryName += ".tmp";
    const auto temporary = file.parent_path() / temporaryName;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return "cannot write " + file.filename().string();
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "cannot write " + file.filename().string() + ": " + error.message();
    }
    return std::nullopt;
}

std::optional<std::string> AddressBook::add(VCardContact card, std::string* error) {
    std::lock_guard lock(mutex_);
    auto fail = [error](std::string text) -> std::optional<std::string> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    if (!allowed()) return fail("access to the address book is not granted");
    auto identifier = ZRUUID::init().serialize();
    if (!identifier) return fail("no identifier");
    card.uid = *identifier;
    if (auto failed = writeFile(folder_ / (*identifier + ".vcf"), {card})) return fail(*failed);
    return identifier;
}

AddressBook::Error AddressBook::update(const std::string& identifier, VCardContact card) {
    std::lock_guard lock(mutex_);
    Error error;
    auto located = locate(identifier, error);
    if (!located) return error;
    card.uid = located->cards[located->index].uid;
    located->cards[located->index] = std::move(card);
    return writeFile(located->file, located->cards);
}

AddressBook::Error AddressBook::remove(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    Error error;
    auto located = locate(identifier, error);
    if (!located) return error;
    located->cards.erase(located->cards.begin() + static_cast<std::ptrdiff_t>(located->index));
    return writeFile(located->file, located->cards);
}

bool AddressBook::startWatching() {
    if (watcher_.joinable()) return true;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0) return false;
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
    if (::inotify_add_watch(inotify_, folder_.c_str(), mask) < 0) return false;
    watcher_ = std::thread([this] { watch(); });
    return true;
}

void AddressBook::watch() {
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        bool changed = false;
        for (;;) {
            const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) changed = true;
                if (event->len > 0 && AddressBookFolder::isCardFile(std::string(event->name))) changed = true;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        if (!changed) continue;
        auto& center = runtime_.notificationCenter;
        runtime_.mainQueue.async([&center] { center.post(kDidChangeNotification); });
    }
}

}  // namespace qv
