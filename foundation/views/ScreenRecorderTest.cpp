/*
 * Drives the recorder through a hosted application and a temporary folder, then checks file names,
 * log lines and file contents. The screens are one flat colour with a label, so a single pixel
 * identifies a picture and a quoted title identifies a tree. After each change the host has to
 * settle or advance, because recording waits for the main queue and for running transitions.
 */
#include "foundation/views/ScreenRecorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Image.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;
using namespace std::chrono_literals;

// A screen with a title and a coloured view holding one label.
std::shared_ptr<ui::ViewController> screen(const std::string& title, ui::ColorRef color) {
    // The title serves twice: the recorder names the files after it, and the label carries it into
    // the text tree.
    auto made = std::make_shared<ui::ViewController>();
    made->setTitle(title);
    made->view()->setBackgroundColor(color);
    auto text = std::make_shared<ui::Label>();
    text->setText(title);
    // The label ends at y 240, which leaves the lower part of the view in plain colour for the
    // pixel check.
    text->setFrame({20, 200, 300, 40});
    made->view()->addSubview(text);
    return made;
}

std::vector<std::string> files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorted, the padded numbers give the order of recording.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScreenRecorder, WritesEachScreenAsItAppearsWithItsTextTree) {
    UITestHost host;
    platform::testing::TemporaryFolder temp;
    // The folder does not exist yet, so `make` has to create it.
    const auto folder = temp.path() / "screens";
    std::vector<std::string> log;
    std::string error;
    // A scale of 1 draws one pixel a point, which lets the picture's size be compared with the
    // screen bounds directly.
    auto recorder = ScreenRecorder::make(host.app, {folder, 1, [&](const std::string& line) { log.push_back(line); }}, error);
    ASSERT_TRUE(recorder) << error;

    auto navigation = std::make_shared<ui::NavigationController>(screen("Chats", ui::Color::make(0, 0, 1)));
    auto window = host.show(navigation);
    // An animated push: the second that follows lets the transition end, and the whole change must
    // give one record, not one for its start and one for its end.
    navigation->pushViewController(screen("Contact Details", ui::Color::make(1, 0, 0)), true);
    host.advanceBy(1s);
    // Going back writes "chats" again as 003, since a screen is compared only with the one written
    // just before it.
    navigation->popViewController(false);
    host.settle();
    navigation->present(screen("New Message", ui::Color::make(0, 1, 0)), true);
    host.advanceBy(1s);
    navigation->dismiss(false);
    host.settle();
    host.settle();  // nothing changed: nothing more is written

    const std::vector<std::string> expected{"001-chats.png", "001-chats.txt", "002-contact-details.png", "002-contact-details.txt",
                                            "003-chats.png", "003-chats.txt", "004-new-message.png", "004-new-message.txt",
                                            "005-chats.png", "005-chats.txt"};
    EXPECT_EQ(files(folder), expected);
    // Five screens and five lines, so the layout check reported nothing; a fault would have added
    // a line of its own.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1], "screen " + (folder / "002-contact-details.png").string());

    // The picture is the window at the device's size and shows the screen on top; the text
    // tree is the driver's dump of the window.
    const auto bytes = platform::AtomicFile::read(folder / "002-contact-details.png", 1 << 24);
    ASSERT_TRUE(bytes);
    const auto picture = platform::Image::decodePng(*bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), static_cast<uint32_t>(host.app.screenBounds().width));
    EXPECT_EQ(picture->height(), static_cast<uint32_t>(host.app.screenBounds().height));
    // Twenty pixels above the bottom edge, clear of the label, the pushed screen's red must show
    // unmixed.
    const uint8_t* middle = picture->pixelAt(picture->width() / 2, picture->height() - 20);
    EXPECT_EQ((std::array<int, 3>{middle[0], middle[1], middle[2]}), (std::array<int, 3>{255, 0, 0}));
    const auto tree = platform::AtomicFile::read(folder / "004-new-message.txt", 1 << 20);
    ASSERT_TRUE(tree);
    EXPECT_NE(std::string(tree->begin(), tree->end()).find("\"New Message\""), std::string::npos);

    // A recorder made again on the folder (the app launched again) numbers on.
    recorder.reset();
    // The highest number in the folder is 5, so the next screen is 006. The empty `log` also
    // covers a recorder that has nobody to tell.
    auto again = ScreenRecorder::make(host.app, {folder, 1, {}}, error);
    ASSERT_TRUE(again);
    navigation->pushViewController(screen("Settings", ui::Color::white()), false);
    host.settle();
    EXPECT_TRUE(std::filesystem::exists(folder / "006-settings.png"));
}

TEST(ScreenRecorder, NamesFilesOnlyWithLettersDigitsAndDashes) {
    struct Case {
        const char* title;
        const char* name;
    };
    // In the fifth title the two bytes of the first letter are dropped as leading separators, the
    // two bytes after "n" make one dash, the double space makes one more, and the dash from "!" is
    // trimmed. The last title is cut at 40 characters, in the middle of "past".
    for (const Case& c : {Case{"Chats", "chats"}, Case{"Contact Details", "contact-details"}, Case{"../../etc/passwd", "etc-passwd"},
                          Case{"", "screen"}, Case{"\xc3\x9c" "n\xc3\xaf" "code  Name!", "n-code-name"}, Case{"---", "screen"},
                          Case{"A very long title that goes on and on past any sensible length", "a-very-long-title-that-goes-on-and-on-pa"}}) {
        EXPECT_EQ(ScreenRecorder::nameFor(c.title), c.name) << c.title;
    }
}

TEST(ScreenRecorder, RefusesAFolderItCannotMake) {
    UITestHost host;
    platform::testing::TemporaryFolder temp;
    // A plain file in the place of a parent folder makes creation fail without relying on access
    // rights.
    std::ofstream(temp.path() / "file") << "not a folder";
    std::string error;
    EXPECT_FALSE(ScreenRecorder::make(host.app, {temp.path() / "file" / "screens", 1, {}}, error));
    EXPECT_NE(error.find("screens"), std::string::npos);
}

}  // namespace
}  // namespace qv
