/*
 * Turns screen change notices into numbered pairs of picture and text tree. A notice queues one
 * block on the main queue, and that block calls `record`, which lays the window out, dumps it, and
 * goes on to draw and write only when the dump differs from the last one written. Counter and last
 * dump move together, after both files are written, so a failed write leaves them as they were and
 * the next call tries again under the same number.
 */
#include "foundation/views/ScreenRecorder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "foundation/views/GraphicsImageRenderer.h"
#include "platform/AtomicFile.h"
#include "platform/ui/Driver.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

constexpr std::size_t kMaxNameLength = 40;

// The number a recorded file starts with ("007-chats.png" gives 7), or none.
std::optional<int> recordedNumber(const std::string& fileName) {
    std::size_t digits = 0;
    while (digits < fileName.size() && std::isdigit(static_cast<unsigned char>(fileName[digits]))) ++digits;
    // Three to six digits and a dash: "007-chats.png" passes, "12-a.png" and "1234567-a.png" do
    // not. The upper bound also keeps `stoi` from overflowing, as 999999 is the most it can get.
    if (digits < 3 || digits > 6 || digits >= fileName.size() || fileName[digits] != '-') return std::nullopt;
    return std::stoi(fileName.substr(0, digits));
}

}  // namespace

std::unique_ptr<ScreenRecorder> ScreenRecorder::make(ui::Application& application, Options options, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(options.folder, ec);
    if (ec || !std::filesystem::is_directory(options.folder, ec)) {
        error = "cannot make the screens folder " + options.folder.string();
        return nullptr;
    }
    // The folder is listed in no set order, so the maximum is kept rather than the last number
    // seen. An empty folder leaves 0 and the first screen becomes 001.
    int last = 0;
    for (const auto& entry : std::filesystem::directory_iterator(options.folder, ec)) {
        if (auto number = recordedNumber(entry.path().filename().string())) last = std::max(last, *number);
    }
    return std::unique_ptr<ScreenRecorder>(new ScreenRecorder(application, std::move(options), last));
}

ScreenRecorder::ScreenRecorder(ui::Application& application, Options options, int lastNumber)
    : application_(application), options_(std::move(options)), number_(lastNumber) {
    // The callbacks hold a raw `this`; the weak token tells them whether the recorder still exists
    // before they touch it.
    std::weak_ptr<bool> alive = alive_;
    observation_ = application_.observeScreenChanges([this, alive] {
        if (!alive.expired()) scheduleRecord();
    });
}

ScreenRecorder::~ScreenRecorder() = default;

void ScreenRecorder::scheduleRecord() {
    // One record for all the changes of a turn, once it has ended.
    if (pending_) return;
    pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    application_.runtime().mainQueue.async([this, alive] {
        if (alive.expired()) return;
        // Cleared before recording, so that a change told while `record` runs queues another block
        // instead of being dropped.
        pending_ = false;
        // A transition still running tells again when it ends.
        if (application_.transitionsInFlight() > 0) return;
        record();
    });
}

// Steps down one container at a time: a tab bar holding a navigation stack takes two steps to
// reach the page. An empty container is itself the answer, and a window without a top controller
// gives null.
std::shared_ptr<ui::ViewController> ScreenRecorder::visibleScreen(const ui::Window& window) {
    auto screen = window.topPresentedViewController();
    while (screen) {
        std::shared_ptr<ui::ViewController> inner;
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
            inner = navigation->topViewController();
        } else if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(screen)) {
            inner = tabs->selectedViewController();
        } else if (auto split = std::dynamic_pointer_cast<ui::SplitViewController>(screen)) {
            const auto columns = split->viewControllers();
            if (!columns.empty()) inner = split->isCollapsed() ? columns.front() : columns.back();
        }
        if (!inner) break;
        screen = inner;
    }
    return screen;
}

std::string ScreenRecorder::nameFor(const std::string& title) {
    std::string name;
    for (char c : title) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above, the parts of a UTF-8 character, count as separators whatever
        // the locale says of them.
        if (std::isalnum(u) && u < 0x80) {
            name += static_cast<char>(std::tolower(u));
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
        // A pass adds at most one character, so the name stops at exactly 40; dropping a trailing
        // dash can only shorten it.
        if (name.size() >= kMaxNameLength) break;
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name.empty() ? "screen" : name;
}

std::optional<std::filesystem::path> ScreenRecorder::record() {
    auto window = application_.keyWindow();
    if (!window || !window->isShown() || window->isHidden()) return std::nullopt;
    // Layout comes first so that the dump and the picture show the same frames.
    window->layoutIfNeeded();
    std::string tree = ui::Driver(application_, {}).dump(*window, {.checkLayout = false});
    if (tree == lastTree_) return std::nullopt;
    auto screen = visibleScreen(*window);
    std::string name = "screen";
    if (screen) name = nameFor(!screen->title().empty() ? screen->title() : screen->typeName());
    char number[16];
    // Pads to three digits and grows past them: 7 gives "007", 1234 gives "1234", and
    // `recordedNumber` reads both.
    std::snprintf(number, sizeof number, "%03d", number_ + 1);
    const std::string stem = std::string(number) + "-" + name;

    const GraphicsImageRenderer renderer(window->frame().size(), options_.scale);
    const auto png = renderer.pngData(*window);
    const std::filesystem::path picture = options_.folder / (stem + ".png");
    if (!png || !platform::AtomicFile::write(picture, *png, 0644) ||
        !platform::AtomicFile::write(options_.folder / (stem + ".txt"), Bytes(tree.begin(), tree.end()), 0644)) {
        if (options_.log) options_.log("could not write the screen " + picture.string());
        return std::nullopt;
    }
    ++number_;
    lastTree_ = std::move(tree);
    if (options_.log) {
        options_.log("screen " + picture.string());
        // What would read as broken on that screen, named after its picture.
        for (const std::string& fault : ui::LayoutCheck::faultsIn(*window)) options_.log("layout check: " + stem + ": " + fault);
    }
    return picture;
}

}  // namespace qv
