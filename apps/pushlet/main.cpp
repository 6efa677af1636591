// The notification extension as a program: reads one request per input file (or standard input
// for "-") as JSON, rewrites it against the app-group container and writes the content handed
// back as JSON to standard output. The platform's time limit is a deadline on the real clock;
// when it comes first, the content as edited so far is written and the program ends. Pictures
// (downloaded ones, people's) are left as files in the container's shared picture folder. Senders
// are named from the address book the app keeps (its folder of vCards, "AddressBook" in the
// container unless the app was given another) when the app may read it.
//
//   pushlet --container DIR [--address-book FOLDER] [--time-limit SECONDS] [--ca-file FILE] INPUT...
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "contacts/AddressBookFolder.h"
#include "contacts/SenderIndex.h"
#include "extension/AddressBookContacts.h"
#include "extension/CommunicationNotification.h"
#include "extension/NotificationJson.h"
#include "extension/NotificationService.h"
#include "extension/SenderResolver.h"
#include "foundation/AppGroupContainer.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "platform/RealClock.h"
#include "platform/RunLoop.h"

namespace {

using namespace qv;
using namespace qv::extension;

std::optional<std::string> readInput(const std::string& name) {
    std::string text;
    if (name == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(name, std::ios::binary);
        if (!file) return std::nullopt;
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return text;
}

int usage() {
    std::fprintf(stderr,
                 "usage: pushlet --container DIR [--address-book FOLDER] [--time-limit SECONDS] [--ca-file FILE] "
                 "INPUT...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> container;
    std::optional<std::filesystem::path> addressBook;
    std::optional<std::string> caFile;
    double timeLimit = 30.0;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--container" && i + 1 < argc) {
            container = argv[++i];
        } else if (arg == "--address-book" && i + 1 < argc) {
            addressBook = argv[++i];
        } else if (arg == "--ca-file" && i + 1 < argc) {
            caFile = argv[++i];
        } else if (arg == "--time-limit" && i + 1 < argc) {
            char* end = nullptr;
            timeLimit = std::strtod(argv[++i], &end);
            if (!end || *end != '\0' || !(timeLimit > 0 && timeLimit < 3600)) return usage();
        } else if (!arg.starts_with("--") || arg == "-") {
            inputs.push_back(arg);
        } else {
            return usage();
        }
    }
    if (!container || inputs.empty()) return usage();

    AppGroupContainer group(*container);
    platform::RunLoop loop;
    platform::RealClock clock(loop);
    const SharedPictureFolder pictures(*container);
    HttpPictureDownloader downloader(pictures, caFile);
    auto systemContacts = std::make_shared<AddressBookContacts>(
        AddressBookFolder::location(*container, addressBook), CUtilPhoneNumberFormatter::sharedFormatter(),
        [](const std::string& line) { std::fprintf(stderr, "pushlet: %s\n", line.c_str()); },
        *container / SenderIndex::kFileName);
    SenderResolver resolver({.container = group.containerURL(), .systemContacts = systemContacts});
    CommunicationNotification communication(resolver, &downloader);
    NotificationService service({.suite = &group.appUserDefaults(), .resolver = &resolver,
                                 .communication = &communication, .clock = &clock});

    for (const auto& input : inputs) {
        auto text = readInput(input);
        auto request = text ? NotificationJson::readRequest(*text) : std::nullopt;
        if (!request) {
            std::fprintf(stderr, "pushlet: %s is no notification request\n", input.c_str());
            return 2;
        }
        std::mutex mutex;
        std::condition_variable handed;
        bool done = false;
        auto handler = [&](const NotificationContent& content) {
            const std::string out = NotificationJson::writeContent(
                content, [&pictures](const Bytes& png) { return pictures.save(png, "png"); });
            std::lock_guard lock(mutex);
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
            done = true;
            handed.notify_all();
        };
        std::thread worker([&] { service.didReceiveNotificationRequest(*request, handler); });
        std::unique_lock lock(mutex);
        const bool inTime = handed.wait_for(lock, std::chrono::duration<double>(timeLimit), [&] { return done; });
        lock.unlock();
        if (!inTime) {
            // Returns once the content is written, by this call or by the rewrite's own.
            service.serviceExtensionTimeWillExpire();
            // The platform ends an extension whose time is up; the rewrite is not waited for.
            std::fflush(stdout);
            ::_exit(0);
        }
        worker.join();
    }
    return 0;
}
