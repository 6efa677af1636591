/*
 * Looks up SRV records through c-ares or from scripted answers, and posts each result to a run
 * loop instead of giving it from inside the lookup call. A real lookup gets a query with its own
 * channel: c-ares names the sockets and timeouts it needs, Asio waits for them, and the response
 * is parsed into records before it is posted. The lookup object handed back owns the query, so
 * cancelling or destroying it closes the query and drops its completion. Queries take no lock, so
 * calls on them must not overlap with the loop's handlers.
 */
#include "platform/DnsResolver.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include <ares.h>
#include <arpa/nameser.h>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qv::platform {

namespace {

constexpr uint16_t kTypeCname = 5;
constexpr uint16_t kTypeSrv = 33;
constexpr uint16_t kClassIn = 1;

// Reads big-endian DNS fields from one message, with bounds checks. It borrows the bytes, so the
// message must outlive it. The caller's `offset` is the cursor. Names need the whole message and
// not just one record, because compression pointers count from the start of the message.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    bool u16(std::size_t& offset, uint16_t& value) const {
        if (offset + 2 > length_) return false;
        value = static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
        offset += 2;
        return true;
    }
    // Made of two 16-bit reads, so when the second one fails `offset` has already moved by two;
    // the caller then gives up on the message.
    bool u32(std::size_t& offset, uint32_t& value) const {
        uint16_t high = 0;
        uint16_t low = 0;
        if (!u16(offset, high) || !u16(offset, low)) return false;
        value = static_cast<uint32_t>(high) << 16 | low;
        return true;
    }

    // Reads a possibly compressed name at `offset` (moved past it) as dotted text with a final
    // ".". Labels may hold letters, digits, "-" and "_" only (the characters of host and service
    // names); anything else, a pointer loop or a name over 255 bytes fails.
    bool name(std::size_t& offset, std::string& text) const {
        text.clear();
        std::size_t position = offset;
        bool jumped = false;
        int jumps = 0;
        std::size_t wireLength = 0;
        for (;;) {
            if (position >= length_) return false;
            uint8_t length = data_[position];
            if ((length & 0xC0) == 0xC0) {
                // Pointers add nothing to `wireLength`, so a loop made only of pointers would
                // never reach the 255 limit; the count of jumps ends it.
                if (position + 1 >= length_ || ++jumps > 64) return false;
                // A pointer holds 14 bits of position: the bytes C0 0C give 12, the first byte
                // after the fixed header.
                std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | data_[position + 1];
                // Only the first pointer sets where the caller reads on, just past its two bytes.
                // What follows a jump lies elsewhere in the message.
                if (!jumped) offset = position + 2;
                jumped = true;
                position = target;
                continue;
            }
            // Top bits 01 and 10 mark neither a plain label nor a pointer.
            if ((length & 0xC0) != 0) return false;
            // Counts the length bytes too, with the closing zero: "a.bc." takes 2 + 3 + 1 = 6
            // bytes.
            wireLength += length + 1u;
            if (wireLength > 255) return false;
            if (length == 0) {
                if (!jumped) offset = position + 1;
                // A name with no labels is the DNS root, written as a single dot.
                if (text.empty()) text = ".";
                return true;
            }
            if (position + 1 + length > length_) return false;
            for (std::size_t i = 0; i < length; ++i) {
                char c = static_cast<char>(data_[position + 1 + i]);
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
                text.push_back(c);
            }
            text.push_back('.');
            position += 1u + length;
        }
    }

private:
    const uint8_t* data_;
    std::size_t length_;
};

// Makes names comparable as plain strings, since DNS ignores the case of letters: "_Sip.Example"
// and "_sip.example." both become "_sip.example.".
std::string canonicalName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.empty() || name.back() != '.') name.push_back('.');
    return name;
}

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// One c-ares query on a channel of its own, driven by the main loop's reactor.
class AresQuery : public std::enable_shared_from_this<AresQuery> {
public:
    // The query must be owned by a `shared_ptr` before `start` is called, because its handlers
    // reach it through `weak_from_this`.
    AresQuery(RunLoop& loop, std::string name, SrvCompletion completion)
        : loop_(loop), name_(std::move(name)), completion_(std::move(completion)), timer_(loop.context()) {}

    ~AresQuery() { close(); }

    void start(const AresSrvResolver::Options& options) {
        initLibrary();
        ares_options settings{};
        settings.sock_state_cb = &AresQuery::socketStateChanged;
        settings.sock_state_cb_data = this;
        settings.timeout = static_cast<int>(options.timeout.count());
        settings.tries = options.tries;
        // The mask tells c-ares which fields of `settings` to read; what is not named here keeps
        // its default.
        int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
        int status = ares_init_options(&channel_, &settings, mask);
        if (status == ARES_SUCCESS && !options.servers.empty()) {
            std::string servers;
            // Joins the servers with commas and none in front: "a" and "b" become "a,b".
            for (const auto& server : options.servers) servers += (servers.empty() ? "" : ",") + server;
            status = ares_set_servers_ports_csv(channel_, servers.c_str());
        }
        if (status != ARES_SUCCESS) {
            // Even a failed setup reports through the loop, so the caller has its lookup object
            // before the completion runs.
            finishLater({}, SrvError{status, ares_strerror(status), false});
            return;
        }
        // c-ares keeps the raw `this`. That holds because `close`, which the destructor also
        // calls, destroys the channel before the query is gone.
        ares_query(channel_, name_.c_str(), ns_c_in, ns_t_srv, &AresQuery::answered, this);
        armTimer();
    }

    // Ends the query without a result; calling it again does nothing more. The completion is
    // cleared first, so the callback made while the channel is destroyed finds nothing to report
    // to, and `channel_` is cleared before that so no handler can use a dying channel.
    void close() {
        completion_ = nullptr;
        timer_.cancel();
        if (channel_) {
            ares_channel channel = channel_;
            channel_ = nullptr;
            ares_destroy(channel);  // calls `answered` with ARES_EDESTRUCTION, which is ignored now
        }
        // Sockets that c-ares has not already reported as closed are let go without closing them,
        // since the descriptor would otherwise close a number it does not own.
        for (auto& [fd, watch] : watches_) watch.descriptor->release();
        watches_.clear();
    }

private:
    // What is wanted and what is under way for one socket. `read` and `write` are the directions
    // c-ares asked for; `waitingRead` and `waitingWrite` say that a wait is pending, so at most
    // one runs per direction.
    struct Watch {
        std::unique_ptr<boost::asio::posix::stream_descriptor> descriptor;
        bool read = false;
        bool write = false;
        bool waitingRead = false;
        bool waitingWrite = false;
    };

    // c-ares calls this when its interest in a socket changes. Neither direction wanted means it
    // is done with the socket, so the watch must go before the same number is used for a new one.
    static void socketStateChanged(void* data, ares_socket_t fd, int readable, int writable) {
        auto& query = *static_cast<AresQuery*>(data);
        if (!readable && !writable) {
            auto found = query.watches_.find(fd);
            if (found != query.watches_.end()) {
                // The socket belongs to c-ares, which closes it: only stop watching it.
                found->second.descriptor->release();
                query.watches_.erase(found);
            }
            return;
        }
        auto& watch = query.watches_[fd];
        if (!watch.descriptor) watch.descriptor = std::make_unique<boost::asio::posix::stream_descriptor>(query.loop_.context(), fd);
        watch.read = readable != 0;
        watch.write = writable != 0;
        query.arm(fd);
    }

    // Runs inside c-ares, so it only parses and posts: a completion called from here could destroy
    // the channel that is still working.
    static void answered(void* data, int status, int /*timeouts*/, unsigned char* answer, int length) {
        auto& query = *static_cast<AresQuery*>(data);
        if (!query.completion_) return;  // closed
        if (status != ARES_SUCCESS) {
            query.finishLater({}, SrvError{status, ares_strerror(status), status == ARES_ETIMEOUT});
            return;
        }
        auto records = parseSrvAnswer(answer, static_cast<std::size_t>(length), query.name_);
        if (!records) {
            query.finishLater({}, SrvError{ARES_EBADRESP, ares_strerror(ARES_EBADRESP), false});
            return;
        }
        query.finishLater(std::move(*records), std::nullopt);
    }

    // Starts the waits that are wanted and not yet pending. A wait fires once, so `process` calls
    // this again after each event. Handlers hold a weak pointer and look the socket up afresh, as
    // the query or the watch may be gone by then.
    void arm(int fd) {
        auto found = watches_.find(fd);
        if (found == watches_.end()) return;
        Watch& watch = found->second;
        std::weak_ptr<AresQuery> weak = weak_from_this();
        if (watch.read && !watch.waitingRead) {
            watch.waitingRead = true;
            watch.descriptor->async_wait(boost::asio::posix::descriptor_base::wait_read, [weak, fd](boost::system::error_code error) {
                auto self = weak.lock();
                // Releasing the descriptor ends its pending waits with an error, which is how a
                // dropped socket stops here.
                if (!self || error) return;
                if (auto it = self->watches_.find(fd); it != self->watches_.end()) it->second.waitingRead = false;
                self->process(fd, ARES_SOCKET_BAD);
            });
        }
        if (watch.write && !watch.waitingWrite) {
            watch.waitingWrite = true;
            watch.descriptor->async_wait(boost::asio::posix::descriptor_base::wait_write, [weak, fd](boost::system::error_code error) {
                auto self = weak.lock();
                if (!self || error) return;
                if (auto it = self->watches_.find(fd); it != self->watches_.end()) it->second.waitingWrite = false;
                self->process(ARES_SOCKET_BAD, fd);
            });
        }
    }

    void process(ares_socket_t readFd, ares_socket_t writeFd) {
        if (!channel_) return;
        ares_process_fd(channel_, readFd, writeFd);
        // c-ares may still want the socket without announcing it again, so the wait is renewed
        // here. If it closed the socket meanwhile, `arm` finds no watch and returns.
        for (ares_socket_t fd : {readFd, writeFd}) {
            if (fd != ARES_SOCKET_BAD) arm(fd);
        }
        armTimer();
    }

    void armTimer() {
        if (!channel_) return;
        timeval wait{};
        // With no upper limit passed in, a null result means that no request is waiting for a
        // timeout.
        if (!ares_timeout(channel_, nullptr, &wait)) {
            timer_.cancel();
            return;
        }
        // Setting a new expiry cancels the earlier wait, whose handler then sees an error and
        // returns, so one timer serves the whole query.
        timer_.expires_after(std::chrono::seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec));
        std::weak_ptr<AresQuery> weak = weak_from_this();
        timer_.async_wait([weak](boost::system::error_code error) {
            auto self = weak.lock();
            if (!self || error) return;
            self->process(ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // lets c-ares retry or give up
        });
    }

    // Hands the result to the main queue, outside c-ares, so the completion may end the query.
    void finishLater(std::vector<SrvRecord> records, std::optional<SrvError> error) {
        std::weak_ptr<AresQuery> weak = weak_from_this();
        loop_.async([weak, records = std::move(records), error = std::move(error)]() mutable {
            auto self = weak.lock();
            if (!self || !self->completion_) return;
            // The completion is moved out before the call, so it runs at most once and may drop
            // the lookup, which closes the query, without destroying the function being run.
            // `self` keeps the query alive until the call returns.
            auto completion = std::move(self->completion_);
            self->completion_ = nullptr;
            completion(std::move(records), std::move(error));
        });
    }

    RunLoop& loop_;
    std::string name_;
    SrvCompletion completion_;
    ares_channel channel_ = nullptr;
    std::map<int, Watch> watches_;
    boost::asio::steady_timer timer_;
};

// The caller's handle on a query. Handlers hold only weak pointers, so letting go of this one
// frees the query once no handler is running.
class AresLookup : public SrvLookup {
public:
    explicit AresLookup(std::shared_ptr<AresQuery> query) : query_(std::move(query)) {}
    ~AresLookup() override { cancel(); }
    void cancel() override {
        if (query_) query_->close();
        query_.reset();
    }

private:
    std::shared_ptr<AresQuery> query_;
};

}  // namespace

// Gives none when the message is no response or its structure cannot be read, and an empty list
// when it is sound but holds no matching SRV record. The response code in `flags` is not looked
// at.
std::optional<std::vector<SrvRecord>> parseSrvAnswer(const uint8_t* message, std::size_t length, const std::string& name) {
    Reader reader(message, length);
    std::size_t offset = 0;
    uint16_t id = 0, flags = 0, questions = 0, answers = 0, authorities = 0, additionals = 0;
    if (!reader.u16(offset, id) || !reader.u16(offset, flags) || !reader.u16(offset, questions) ||
        !reader.u16(offset, answers) || !reader.u16(offset, authorities) || !reader.u16(offset, additionals)) {
        return std::nullopt;
    }
    if ((flags & 0x8000) == 0) return std::nullopt;  // a query, not a response
    std::string owner;
    // The questions are read only to move `offset` to the first answer.
    for (uint16_t i = 0; i < questions; ++i) {
        uint16_t type = 0, klass = 0;
        if (!reader.name(offset, owner) || !reader.u16(offset, type) || !reader.u16(offset, klass)) return std::nullopt;
    }

    // Answers for the name itself, or for names it is an alias of within this answer.
    std::set<std::string> accepted{canonicalName(name)};
    std::vector<SrvRecord> records;
    for (uint16_t i = 0; i < answers; ++i) {
        uint16_t type = 0, klass = 0, dataLength = 0;
        uint32_t ttl = 0;
        if (!reader.name(offset, owner) || !reader.u16(offset, type) || !reader.u16(offset, klass) ||
            !reader.u32(offset, ttl) || !reader.u16(offset, dataLength)) {
            return std::nullopt;
        }
        // The next record starts here whatever the data holds, so unknown types are stepped over
        // and a malformed SRV or CNAME is skipped without losing the others.
        std::size_t dataEnd = offset + dataLength;
        if (dataEnd > length) return std::nullopt;
        const bool ours = klass == kClassIn && accepted.count(canonicalName(owner)) > 0;
        if (ours && type == kTypeCname) {
            // A separate cursor, since a compressed name may jump around; it must still end within
            // this record's data.
            std::size_t cursor = offset;
            std::string alias;
            if (reader.name(cursor, alias) && cursor <= dataEnd) accepted.insert(canonicalName(alias));
        } else if (ours && type == kTypeSrv) {
            std::size_t cursor = offset;
            SrvRecord record;
            record.ttl = ttl > 0x7FFFFFFF ? 0 : ttl;  // RFC 2181: a TTL with the high bit set counts as 0
            if (reader.u16(cursor, record.priority) && reader.u16(cursor, record.weight) &&
                reader.u16(cursor, record.port) && reader.name(cursor, record.target) && cursor <= dataEnd) {
                records.push_back(std::move(record));
            }
        }
        offset = dataEnd;
    }
    return records;
}

AresSrvResolver::AresSrvResolver(RunLoop& loop, Options options) : loop_(loop), options_(std::move(options)) {}

std::unique_ptr<SrvLookup> AresSrvResolver::lookup(const std::string& name, SrvCompletion completion) {
    auto query = std::make_shared<AresQuery>(loop_, name, std::move(completion));
    query->start(options_);
    return std::make_unique<AresLookup>(std::move(query));
}

// Scripted resolver.

struct ScriptedSrvResolver::Pending {
    std::string name;
    SrvCompletion completion;
    bool cancelled = false;
};

namespace {
class ScriptedLookup : public SrvLookup {
public:
    explicit ScriptedLookup(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~ScriptedLookup() override { cancel(); }
    // The function is cleared after its first run, so the destructor does nothing after an
    // explicit cancel.
    void cancel() override {
        if (cancel_) cancel_();
        cancel_ = nullptr;
    }

private:
    std::function<void()> cancel_;
};
}  // namespace

void ScriptedSrvResolver::setAnswer(const std::string& name, std::vector<SrvRecord> records) {
    answers_[name] = {std::move(records), std::nullopt};
}

void ScriptedSrvResolver::setError(const std::string& name, SrvError error) { answers_[name] = {{}, std::move(error)}; }

// Posts the answers held so far, in the order they were asked for. It leaves `held_` alone, so
// later lookups are still held while that is set. The posted work uses `this`, so the resolver
// must outlive it.
void ScriptedSrvResolver::release() {
    auto held = std::move(heldAnswers_);
    heldAnswers_.clear();
    for (auto& pending : held) mainQueue_.async([this, pending] { deliver(pending); });
}

std::unique_ptr<SrvLookup> ScriptedSrvResolver::lookup(const std::string& name, SrvCompletion completion) {
    // Names are recorded as they are asked for, including lookups that are later cancelled.
    queries_.push_back(name);
    auto pending = std::make_shared<Pending>(Pending{name, std::move(completion), false});
    if (held_) {
        heldAnswers_.push_back(pending);
    } else {
        mainQueue_.async([this, pending] { deliver(pending); });
    }
    return std::make_unique<ScriptedLookup>([pending] {
        pending->cancelled = true;
        pending->completion = nullptr;
    });
}

// The script is read now and not at lookup time, so an answer set while a lookup is held still
// applies to it. A name with no script gives an error with status -1.
void ScriptedSrvResolver::deliver(const std::shared_ptr<Pending>& pending) {
    if (pending->cancelled || !pending->completion) return;
    auto completion = std::move(pending->completion);
    pending->completion = nullptr;
    auto found = answers_.find(pending->name);
    if (found == answers_.end()) {
        completion({}, SrvError{-1, "no answer scripted for " + pending->name, false});
        return;
    }
    completion(found->second.first, found->second.second);
}

}  // namespace qv::platform
