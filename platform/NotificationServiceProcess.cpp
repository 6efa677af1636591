/*
 * Passes a notification request to an external program as a line of JSON on its standard input and
 * reads the changed content from its standard output. Each request gets a thread, which calls
 * `run` to start and supervise the program and `readContent` to lay the reply over the original.
 * If either fails, the handler receives the original content. `mutex_` guards the thread list, the
 * finished ids and the stopping flag, while `stopEvent_` wakes the running threads when the object
 * is destroyed.
 */
#include "platform/NotificationServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "platform/Image.h"

extern char** environ;

namespace qv::platform {
namespace {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// Bounds the recursion of `toJson`. The payload map is depth 1, so values down to depth 32 are
// written and anything at depth 33 becomes null.
constexpr int kMaxDepth = 32;

// Bytes and dates have no JSON kind of their own: bytes become base64 text, and a date becomes
// seconds since its clock's epoch, so 1500 ms is written as 1.5.
json toJson(const Value& value, int depth) {
    if (depth > kMaxDepth) return nullptr;
    switch (value.kind()) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Bool: return *value.asBool();
        case Value::Kind::Integer: return *value.asInteger();
        case Value::Kind::Real: return *value.asReal();
        case Value::Kind::Text: return *value.asText();
        case Value::Kind::Bytes: return Crypto::base64Encode(*value.asBytes());
        case Value::Kind::Date:
            return std::chrono::duration<double>(value.asDate()->time_since_epoch()).count();
        case Value::Kind::Array: {
            json array = json::array();
            for (const auto& element : *value.asArray()) array.push_back(toJson(element, depth + 1));
            return array;
        }
        case Value::Kind::Map: {
            json object = json::object();
            for (const auto& [key, element] : *value.asMap()) object[key] = toJson(element, depth + 1);
            return object;
        }
    }
    return nullptr;
}

// Reads `key` of `object` into `out` when present; false when it has another kind.
bool readText(const json& object, const char* key, std::string& out) {
    auto found = object.find(key);
    // An absent key leaves `out` as it was, which is how the original's text survives a partial
    // reply. An explicit null is not a string and fails below.
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

// A picture file the extension names: only a plain file directly in `folder` whose name is made
// of letters, digits and one dot; read (bounded), decoded and removed, since the app is then
// done with it. None for anything else.
std::shared_ptr<const Image> takePicture(const std::string& named, const std::optional<std::filesystem::path>& folder) {
    if (!folder || named.empty()) return nullptr;
    const std::filesystem::path file(named);
    const std::string name = file.filename().string();
    // The comparison is on the path as written. With the folder `/p`, `/p/a.png` passes, while
    // `/p/x/a.png`, `/p/../a.png`, `/p/.a` and `/p/a.b.png` do not.
    if (file.parent_path() != *folder || name.empty() || name.front() == '.' ||
        std::count(name.begin(), name.end(), '.') != 1 ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '.'; })) {
        return nullptr;
    }
    std::error_code error;
    // `symlink_status` does not follow links, so a link to a regular file is refused too.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return nullptr;
    auto bytes = AtomicFile::read(file, NotificationServiceProcess::kMaxPictureBytes);
    // Removed before the result is looked at, so a file that is too large or cannot be decoded
    // does not stay behind either.
    std::filesystem::remove(file, error);
    if (!bytes) return nullptr;
    auto image = Image::decode(*bytes);
    return image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
}

// A field of the wrong kind rejects the whole person, but a picture that cannot be taken only
// leaves the image empty. A missing or null handle or picture counts as not given.
std::optional<IntentPerson> readPerson(const json& node, const std::optional<std::filesystem::path>& pictures) {
    if (!node.is_object()) return std::nullopt;
    IntentPerson person;
    std::string name, handle, imageFile;
    if (!readText(node, "displayName", name)) return std::nullopt;
    if (auto found = node.find("imageFile"); found != node.end() && !found->is_null()) {
        if (!found->is_string()) return std::nullopt;
        person.image = takePicture(found->get<std::string>(), pictures);
    }
    if (auto found = node.find("handle"); found != node.end() && !found->is_null()) {
        if (!found->is_string()) return std::nullopt;
        person.personHandle = IntentPersonHandle{found->get<std::string>(), IntentPersonHandle::Type::PhoneNumber};
    }
    person.displayName = std::move(name);
    return person;
}

// The sender is required, recipients and group name are optional. One unreadable recipient rejects
// everything, so a reply is never shown with part of its people missing.
std::optional<CommunicationSender> readCommunication(const json& node, const std::optional<std::filesystem::path>& pictures) {
    if (!node.is_object()) return std::nullopt;
    auto sender = node.find("sender");
    if (sender == node.end()) return std::nullopt;
    auto person = readPerson(*sender, pictures);
    if (!person) return std::nullopt;
    CommunicationSender communication{std::move(*person), {}, std::nullopt};
    if (auto recipients = node.find("recipients"); recipients != node.end() && !recipients->is_null()) {
        if (!recipients->is_array()) return std::nullopt;
        for (const auto& element : *recipients) {
            auto recipient = readPerson(element, pictures);
            if (!recipient) return std::nullopt;
            communication.recipients.push_back(std::move(*recipient));
        }
    }
    if (auto group = node.find("speakableGroupName"); group != node.end() && !group->is_null()) {
        if (!group->is_string()) return std::nullopt;
        communication.speakableGroupName = group->get<std::string>();
    }
    return communication;
}

// Never negative, because `poll` takes a negative timeout as waiting without end. Fractions are
// cut off: 0.4 ms left gives 0, which `run` treats as time up.
int64_t millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return std::max<int64_t>(left, 0);
}

// Spawns `argv[0]` with the pipes as its standard input and output; its other descriptors
// closed, its signals as a new program has them. The child's id, or none.
std::optional<pid_t> spawn(const std::vector<std::string>& arguments, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    // The copies made by dup2 do not inherit close-on-exec, so they survive into the program
    // although the pipes themselves are marked with it.
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // Must come after the two copies: actions run in the order added, and this one closes the pipe
    // descriptors they are made from. Standard error stays shared with this process.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Blocked and ignored signals carry over into a new program. `run` blocks SIGPIPE in this
    // thread, so without the empty mask and the default action the program would start with it
    // blocked.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the mask and the defaults set above would be disregarded.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    // The pointers refer to the strings in `arguments`, which outlive the spawn call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // `argv[0]` is used as a path; PATH is not searched.
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::nullopt;
    return pid;
}

// A descriptor closed when the holder goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

NotificationServiceProcess::NotificationServiceProcess(Options options)
    : options_(std::move(options)), stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

NotificationServiceProcess::~NotificationServiceProcess() {
    std::vector<std::thread> threads;
    {
        // Taking the threads out under the lock and joining them outside it matters: each thread
        // locks `mutex_` at its end to record itself and could never finish if the lock were held
        // here.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    if (stopEvent_ >= 0) {
        const uint64_t one = 1;
        // Nothing reads the event back, so it stays readable and this one write wakes every thread
        // that polls it.
        [[maybe_unused]] auto written = ::write(stopEvent_, &one, sizeof one);
    }
    for (auto& thread : threads) thread.join();
    // Closed only after the joins, since the threads poll it until they end.
    if (stopEvent_ >= 0) ::close(stopEvent_);
}

// Call with `mutex_` held. A thread cannot join itself, so it leaves its id in `finished_` and the
// next request joins it here, or the destructor does.
void NotificationServiceProcess::reapFinishedThreads() {
    for (const auto id : finished_) {
        auto it = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
        if (it == threads_.end()) continue;
        it->join();  // it has returned from its work, or is about to
        threads_.erase(it);
    }
    finished_.clear();
}

void NotificationServiceProcess::didReceiveNotificationRequest(const NotificationRequest& request,
                                                               ContentHandler contentHandler) {
    std::lock_guard lock(mutex_);
    reapFinishedThreads();
    // Once stopping, no thread may be added, as the destructor has already taken the list; the
    // original content is returned on the caller's thread.
    if (stopping_) {
        contentHandler(request.content);
        return;
    }
    // The content and the JSON are copied into the thread, because `request` is only a reference
    // and may be gone before the program has answered. The lock held here also keeps the thread
    // from recording its id before it is in the list.
    threads_.emplace_back([this, original = request.content, input = requestJson(request),
                           handler = std::move(contentHandler)] {
        std::optional<NotificationContent> content;
        if (auto output = run(input)) content = readContent(*output, original, options_.pictureFolder);
        handler(content ? std::move(*content) : original);
        // Taken only after the handler has returned, so a slow handler does not hold up other
        // requests.
        std::lock_guard lock(mutex_);
        finished_.push_back(std::this_thread::get_id());
    });
}

std::optional<std::string> NotificationServiceProcess::run(const std::string& input) {
    // A program that stops reading makes the write fail with EPIPE; the signal is kept from this
    // thread (and taken back below) so it cannot end the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    // Close-on-exec keeps a program started elsewhere in the process from inheriting an end, which
    // would hold back the end of file.
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return std::nullopt;
    Descriptor childInput(toChild[0]), input_(toChild[1]);
    if (::pipe2(fromChild, O_CLOEXEC) != 0) return std::nullopt;
    Descriptor output(fromChild[0]), childOutput(fromChild[1]);

    std::vector<std::string> arguments{options_.program.string()};
    arguments.insert(arguments.end(), options_.arguments.begin(), options_.arguments.end());
    const auto started = spawn(arguments, childInput.fd, childOutput.fd);
    if (!started) return std::nullopt;
    const pid_t pid = *started;
    // The program has its own copies now. If ours stayed open, reading its output would never
    // reach the end, and writing would never report that it had stopped reading.
    childInput.close();
    childOutput.close();
    ::fcntl(input_.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(output.fd, F_SETFL, O_NONBLOCK);
    // Becomes readable when the program exits, so one `poll` can wait for that as well; -1 where
    // the system does not offer it.
    Descriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    // Measured on the steady clock, so setting the system time neither shortens nor extends the
    // limit.
    const auto deadline = SteadyClock::now() + options_.timeLimit + options_.grace;
    std::size_t written = 0;
    std::string out;
    bool tooLarge = false, stopped = false, ended = false;
    std::optional<int> status;
    // Runs until the program has been collected by `waitpid`. Each `break` leaves `status` empty,
    // and the code after the loop then kills it.
    while (!status) {
        // Closing the pipe gives the program its end of input; one that reads until then would
        // otherwise wait until the deadline.
        if (input_.fd >= 0 && written == input.size()) input_.close();  // the whole request is sent
        const int64_t left = millisecondsUntil(deadline);
        if (left == 0 || tooLarge || stopped) break;
        pollfd fds[4];
        nfds_t count = 0;
        // Should the event be missing, its -1 is skipped by `poll` and reports nothing.
        fds[count++] = {stopEvent_, POLLIN, 0};
        // Slots are filled only for what is still open, and -1 marks an absent one. With the input
        // closed and the output open, the output sits at index 1 instead of 2.
        const int inputAt = input_.fd >= 0 ? static_cast<int>(count) : -1;
        if (input_.fd >= 0) fds[count++] = {input_.fd, POLLOUT, 0};
        const int outputAt = !ended ? static_cast<int>(count) : -1;
        if (!ended) fds[count++] = {output.fd, POLLIN, 0};
        const int exitAt = ended && exited.fd >= 0 ? static_cast<int>(count) : -1;
        if (exitAt >= 0) fds[count++] = {exited.fd, POLLIN, 0};
        // Without a process descriptor the exit is looked for every few milliseconds.
        const int wait = ended && exited.fd < 0 ? static_cast<int>(std::min<int64_t>(left, 10)) : static_cast<int>(left);
        // An interrupted call leaves `revents` at the zeros set above, so the round does nothing
        // and the time left is worked out anew.
        if (::poll(fds, count, wait) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) stopped = true;
        // Any event counts, errors and hang-ups included; the write itself then tells what
        // happened.
        if (inputAt >= 0 && fds[inputAt].revents != 0) {
            const ssize_t n = ::write(input_.fd, input.data() + written, input.size() - written);
            // A full pipe takes only part: if 65,536 of 100,000 bytes fit, the next write starts
            // at offset 65,536.
            if (n > 0) written += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) input_.close();  // the program stopped reading
        }
        if (outputAt >= 0 && fds[outputAt].revents != 0) {
            char buffer[16 * 1024];
            const ssize_t n = ::read(output.fd, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                // Checked after appending, so `out` can pass the limit by at most one buffer
                // before the next round stops. Exactly the limit is still accepted.
                tooLarge = out.size() > options_.maxOutputBytes;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ended = true;
            }
        }
        // The exit is looked for only once the output has ended, so no last bytes are lost.
        // WNOHANG returns 0 while the program still runs, and the loop polls again.
        if (ended) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) status = raw;
        }
    }
    // Reached without a status when time ran out, output was too large, the object is stopping or
    // `poll` failed. Waiting after the kill leaves no zombie behind.
    if (!status) {
        ::kill(pid, SIGKILL);
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    input_.close();
    const timespec now{0, 0};
    // Takes a SIGPIPE left pending by a failed write; the zero timeout makes the call return at
    // once when there is none.
    while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    // Output counts only with exit code 0; a program ended by a signal fails here even if its
    // reply was complete.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return out;
}

std::string NotificationServiceProcess::requestJson(const NotificationRequest& request) {
    const NotificationContent& content = request.content;
    json document = json::object();
    // `payload` is an object in either case; user info that is not a map becomes an empty one.
    document["payload"] = content.userInfo.asMap() ? toJson(content.userInfo, 1) : json::object();
    json fields = {{"title", content.title},
                   {"subtitle", content.subtitle},
                   {"body", content.body},
                   {"categoryIdentifier", content.categoryIdentifier},
                   {"threadIdentifier", content.threadIdentifier}};
    // An unset sound or badge is left out instead of being written as null.
    if (content.sound) fields["sound"] = *content.sound;
    if (content.badge) fields["badge"] = *content.badge;
    document["content"] = std::move(fields);
    document["trigger"] = "push";
    // Indent -1 keeps the document on one line, which the newline ends. Invalid UTF-8 is replaced,
    // where the default handling would throw.
    return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<NotificationContent> NotificationServiceProcess::readContent(
    std::string_view text, const NotificationContent& original, const std::optional<std::filesystem::path>& pictures) {
    // The last argument turns exceptions off; bad text gives a discarded value instead.
    json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    // Starting from a copy means that keys the reply leaves out keep their original values.
    NotificationContent content = original;
    if (!readText(document, "title", content.title) || !readText(document, "subtitle", content.subtitle) ||
        !readText(document, "body", content.body) ||
        !readText(document, "threadIdentifier", content.threadIdentifier) ||
        !readText(document, "categoryIdentifier", content.categoryIdentifier)) {
        return std::nullopt;
    }
    // Three outcomes: no key keeps the original sound, null removes it and a string replaces it.
    // The badge below works alike.
    if (auto sound = document.find("sound"); sound != document.end()) {
        if (sound->is_null()) content.sound.reset();
        else if (sound->is_string()) content.sound = sound->get<std::string>();
        else return std::nullopt;
    }
    if (auto badge = document.find("badge"); badge != document.end()) {
        if (badge->is_null()) content.badge.reset();
        else if (badge->is_number_integer()) content.badge = badge->get<int64_t>();
        else return std::nullopt;
    }
    if (auto attachments = document.find("attachments"); attachments != document.end()) {
        if (!attachments->is_array()) return std::nullopt;
        // A given list replaces the original one entirely, so an empty array removes all
        // attachments.
        content.attachments.clear();
        for (const auto& element : *attachments) {
            if (!element.is_object()) return std::nullopt;
            NotificationAttachment attachment;
            std::string url;
            if (!readText(element, "identifier", attachment.identifier) || !readText(element, "url", url)) {
                return std::nullopt;
            }
            attachment.url = url;
            if (auto type = element.find("type"); type != element.end() && !type->is_null()) {
                if (!type->is_string()) return std::nullopt;
                attachment.typeHint = type->get<std::string>();
            }
            content.attachments.push_back(std::move(attachment));
        }
    }
    // Read last, because taking a picture removes its file; by now the other fields have been
    // accepted.
    if (auto communication = document.find("communication"); communication != document.end()) {
        if (communication->is_null()) {
            content.communication.reset();
        } else {
            auto people = readCommunication(*communication, pictures);
            if (!people) return std::nullopt;
            content.communication = std::move(*people);
        }
    }
    return content;
}

}  // namespace qv::platform
