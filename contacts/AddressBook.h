#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contacts/AddressBookFolder.h"
#include "contacts/VCard.h"

namespace qv::platform {
struct Runtime;
}

namespace qv {

// The system address book as this platform keeps it: a folder of vCard 3.0 files (the format
// contacts programs on Linux exchange), one or more cards a file. A card's identifier is its
// "UID", else the file's name (with "#n" for the n-th card of a file without one). The app
// adds cards as files of their own, named after a new identifier; updates and deletes rewrite
// the file the card is in, atomically, changing only what the edit changed (`VCard::rewrite`):
// the user's other properties and cards stay byte for byte. A card without a "UID" that an edit
// touches or renumbers is first given its identifier as its "UID", so identifiers held by the
// app never move to another person. What is read follows `AddressBookFolder`. Reads and
// writes need access (authorized or limited).
//
// The permission is scripted: its state, and what a request for access answers. Every change
// is recorded in the folder (`AddressBookFolder`), where the app's extension reads it. Changes
// of the folder, by anyone, are announced as "AddressBookDidChange" (one per batch the kernel
// reports) once `startWatching` ran.
//
// Threads: reads and writes from any thread (one lock); the watcher is a thread of its own
// ("addressbook.watch") and posts on the main queue.
class AddressBook {
public:
    static constexpr const char* kDidChangeNotification = "AddressBookDidChange";

    using Authorization = AddressBookAuthorization;

    // The labels the address book gives phone numbers ("TYPE" values); any other text is the
    // user's own label.
    struct Label {
        static constexpr const char* mobile = "CELL";
        static constexpr const char* iPhone = "IPHONE";
        static constexpr const char* main = "MAIN";
        static constexpr const char* home = "HOME";
        static constexpr const char* work = "WORK";
        static constexpr const char* school = "X-SCHOOL";
        static constexpr const char* other = "OTHER";
        static constexpr const char* homeFax = "HOME,FAX";
        static constexpr const char* workFax = "WORK,FAX";
        static constexpr const char* pager = "PAGER";
        static constexpr const char* watch = "X-WATCH";
    };

    struct Entry {
        std::string identifier;
        VCardContact card;
    };
    // The outcome of a read or a write: the error's text, or none.
    using Error = std::optional<std::string>;

    AddressBook(platform::Runtime& runtime, std::filesystem::path folder, Authorization authorization);
    ~AddressBook();
    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    Authorization authorizationStatus() const { return authorization_.load(); }
    void setAuthorizationStatus(Authorization status);
    // What the user answers when asked.
    void setAnswersRequestWith(bool grant) { grantOnRequest_.store(grant); }
    // Asks the user when never asked (the status becomes authorized or denied); the completion
    // gets whether access is granted, on the main queue.
    void requestAccess(std::function<void(bool granted)> completion);

    // Every card, in file-name order; none, with `error` set, without access or when the folder
    // cannot be read.
    // `truncated` (when given) tells whether the reader's limit left cards unread.
    std::optional<std::vector<Entry>> allContacts(std::string* error = nullptr, bool* truncated = nullptr) const;
    std::optional<Entry> contact(const std::string& identifier) const;
    // Adds `card` as a new file; gives the new identifier (also set as the card's "UID").
    std::optional<std::string> add(VCardContact card, std::string* error = nullptr);
    Error update(const std::string& identifier, VCardContact card);
    Error remove(const std::string& identifier);

    // Starts announcing changes of the folder; false when the kernel refuses to watch it.
    bool startWatching();

private:
    struct Located {
        std::filesystem::path file;
        std::vector<VCardContact> cards;  // of the file
        std::size_t index = 0;
    };
    // A card's file as text, with its cards and where they lie, and the card asked for.
    struct CardFile {
        std::filesystem::path path;
        std::string text;
        std::vector<VCard::Span> cards;
        std::size_t index = 0;
    };
    bool allowed() const;
    void recordAuthorization();
    Error scan(const std::function<bool(const std::filesystem::path&, std::vector<VCardContact>&)>& visit,
               bool* truncated = nullptr) const;
    std::optional<Located> locate(const std::string& identifier, Error& error) const;
    std::optional<CardFile> openCardFile(const std::string& identifier, Error& error) const;
    static Error writeFile(const std::filesystem::path& file, const std::string& text);
    void watch();

    platform::Runtime& runtime_;
    std::filesystem::path folder_;
    std::atomic<Authorization> authorization_;
    std::atomic<bool> grantOnRequest_{false};
    mutable std::mutex mutex_;
    int inotify_ = -1;
    int stop_ = -1;
    std::thread watcher_;
};

}  // namespace qv
