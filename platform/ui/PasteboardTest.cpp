/*
 * Checks the pasteboard through its public calls: what it reports for items of mixed types, how it
 * finds bytes and pictures among them, and when its change count moves. Texts become bytes through
 * a small helper, and the pictures are tiny red and blue images, so a pixel or two shows whether
 * decoding worked. Each test works on boards of its own, so no contents or counts carry over
 * between tests.
 */
#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Image.h"

namespace qv::platform::ui {
namespace {

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A 2 x 1 picture: red, then blue.
platform::Image redBlue() {
    // Four bytes a pixel, so 2 x 1 takes exactly eight. The result of `make` is dereferenced
    // unchecked, which holds as long as size and byte count agree.
    return *platform::Image::make(2, 1, {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF}, 1.0, platform::Image::Alpha::none);
}

// 2 x 2 red and blue, written by hand from the format (see platform/GifTest.cpp).
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00,
                    0x00, 0x00, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03,
                    0x44, 0x02, 0x05, 0x00, 0x3B};

TEST(Pasteboard, AnswersForItemsOfSeveralTypes) {
    const Bytes png = *redBlue().pngData();
    // Each row gives the items and the four answers expected of them. `string` is the first text
    // found in any item, so an image item ahead of a text item still yields "second". "a jpeg
    // named only" expects an image because the answer goes by type, not by content.
    struct Case {
        const char* name;
        std::vector<Pasteboard::Item> items;
        bool hasStrings;
        bool hasImages;
        std::optional<std::string> string;
        std::vector<std::string> strings;
    } cases[] = {
        {"empty", {}, false, false, std::nullopt, {}},
        {"utf-8 text", {{{Pasteboard::typeUtf8PlainText, bytes("héllo")}}}, true, false, "héllo", {"héllo"}},
        {"plain text", {{{Pasteboard::typePlainText, bytes("plain")}}}, true, false, "plain", {"plain"}},
        {"a gif", {{{Pasteboard::typeGif, kGif}}}, false, true, std::nullopt, {}},
        {"a jpeg named only", {{{Pasteboard::typeJpeg, bytes("not really")}}}, false, true, std::nullopt, {}},
        {"another type only", {{{"com.adobe.pdf", bytes("%PDF")}}}, false, false, std::nullopt, {}},
        // One item with a picture and its caption; then a second item of text.
        {"a picture with text, then text",
         {{{Pasteboard::typePng, png}, {Pasteboard::typeUtf8PlainText, bytes("caption")}}, {{Pasteboard::typePlainText, bytes("two")}}},
         true, true, "caption", {"caption", "two"}},
        {"an image item before a text item",
         {{{Pasteboard::typePng, png}}, {{Pasteboard::typeUtf8PlainText, bytes("second")}}}, true, true, "second", {"second"}},
    };
    for (auto& c : cases) {
        Pasteboard board;
        board.setItems(c.items);
        EXPECT_EQ(board.numberOfItems(), c.items.size()) << c.name;
        EXPECT_EQ(board.hasStrings(), c.hasStrings) << c.name;
        EXPECT_EQ(board.hasImages(), c.hasImages) << c.name;
        EXPECT_EQ(board.string(), c.string) << c.name;
        // Items without a text are skipped rather than given an empty entry, so this list can be
        // shorter than the item count.
        EXPECT_EQ(board.strings(), c.strings) << c.name;
    }
}

TEST(Pasteboard, FindsDataByTypeAcrossItems) {
    Pasteboard board;
    // The text sits alone in the first item and both pictures in the second, which separates calls
    // that look at the first item from calls that search them all.
    board.setItems({{{Pasteboard::typeUtf8PlainText, bytes("a")}}, {{Pasteboard::typeGif, kGif}, {Pasteboard::typePng, bytes("p")}}});
    // Only the first item's types are listed, although the second holds a GIF and a PNG.
    EXPECT_EQ(board.pasteboardTypes(), (std::vector<std::string>{Pasteboard::typeUtf8PlainText}));
    EXPECT_EQ(board.dataForPasteboardType(Pasteboard::typeGif), kGif);
    EXPECT_EQ(board.dataForPasteboardType(Pasteboard::typePng), bytes("p"));
    EXPECT_FALSE(board.dataForPasteboardType(Pasteboard::typeJpeg));
    // One match is enough: JPEG is nowhere on the board, but the second item has a GIF.
    EXPECT_TRUE(board.containsPasteboardTypes({Pasteboard::typeJpeg, Pasteboard::typeGif}));
    EXPECT_FALSE(board.containsPasteboardTypes({Pasteboard::typeJpeg, "public.url"}));

    // Setting data replaces everything with one item of that type.
    board.setData(kGif, Pasteboard::typeGif);
    EXPECT_EQ(board.numberOfItems(), 1u);
    EXPECT_EQ(board.pasteboardTypes(), (std::vector<std::string>{"com.compuserve.gif"}));
    EXPECT_FALSE(board.hasStrings());
}

TEST(Pasteboard, ReadsThePictureOfPngJpegAndGifItems) {
    // 16 x 8, the left half red and the right half blue: wide enough for JPEG's colour blocks.
    Bytes pixels;
    // Fills the pixels row by row, four bytes each: 16 x 8 x 4 = 512 bytes, the amount `make`
    // needs for this size.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const Bytes pixel = x < 8 ? Bytes{0xFF, 0, 0, 0xFF} : Bytes{0, 0, 0xFF, 0xFF};
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
    }
    const platform::Image source = *platform::Image::make(16, 8, pixels, 1.0, platform::Image::Alpha::none);
    struct Case {
        const char* type;
        Bytes data;
        // The GIF is the separate 2 x 2 picture, so its width is 2 where the other two have 16.
        uint32_t width;
    } cases[] = {
        {Pasteboard::typePng, *source.pngData(), 16},
        {Pasteboard::typeJpeg, *source.jpegData(1.0), 16},
        {Pasteboard::typeGif, kGif, 2},
    };
    for (const auto& c : cases) {
        Pasteboard board;
        board.setData(c.data, c.type);
        auto picture = board.image();
        // Fatal, because the checks below go through both pointers.
        ASSERT_TRUE(picture && picture->bitmap()) << c.type;
        EXPECT_EQ(picture->bitmap()->width(), c.width) << c.type;
        // A threshold instead of an exact value, because JPEG is lossy even at quality 1.0.
        // Channel 0 is red and channel 2 is blue, so the two ends also show that the picture is
        // not mirrored.
        EXPECT_GT(picture->bitmap()->pixelAt(0, 0)[0], 0xE0) << c.type;          // red on the left
        EXPECT_GT(picture->bitmap()->pixelAt(c.width - 1, 0)[2], 0xE0) << c.type;  // blue on the right
    }
    // Bytes that claim a picture type but do not decode: an image is offered, none is read.
    Pasteboard broken;
    broken.setData(bytes("garbage"), Pasteboard::typePng);
    EXPECT_TRUE(broken.hasImages());
    EXPECT_FALSE(broken.image());
}

// The count is followed as a running total: 0 at first, 1 and 2 after the text setters, still 2
// after the refused pictures, 3 for the stored picture, 3 after an empty add, 4 after a real one
// and 5 after clearing.
TEST(Pasteboard, StoresAPictureAsPngAndCountsEveryChange) {
    Pasteboard board;
    EXPECT_EQ(board.changeCount(), 0);
    board.setString("one");
    EXPECT_EQ(board.changeCount(), 1);
    board.setStrings({"a", "b"});
    EXPECT_EQ(board.strings(), (std::vector<std::string>{"a", "b"}));
    // Two texts set together are one change, so the count goes from 1 to 2.
    EXPECT_EQ(board.changeCount(), 2);

    // A picture without pixels cannot be copied: nothing changes.
    EXPECT_FALSE(board.setImage(std::make_shared<const Picture>(Picture::Description{.name = "asset", .size = {10, 10}, .scale = 1, .renderingMode = RenderingMode::Automatic, .capInsets = std::nullopt, .bitmap = nullptr})));
    EXPECT_FALSE(board.setImage(nullptr));
    EXPECT_EQ(board.changeCount(), 2);
    // The texts are checked too: a refusal must not clear the board before it fails.
    EXPECT_EQ(board.strings().size(), 2u);

    ASSERT_TRUE(board.setImage(Picture::withBitmap(std::make_shared<const platform::Image>(redBlue()))));
    EXPECT_EQ(board.changeCount(), 3);
    EXPECT_EQ(board.pasteboardTypes(), (std::vector<std::string>{"public.png"}));
    EXPECT_FALSE(board.hasStrings());
    auto back = platform::Image::decodePng(*board.dataForPasteboardType(Pasteboard::typePng));
    ASSERT_TRUE(back);
    // PNG is lossless, so here the pixels can be compared byte for byte.
    EXPECT_EQ(back->pixels(), redBlue().pixels());

    // An empty list adds no item and must not look like a change.
    board.addItems({});
    EXPECT_EQ(board.changeCount(), 3);
    board.addItems({{{Pasteboard::typeUtf8PlainText, bytes("more")}}});
    EXPECT_EQ(board.changeCount(), 4);
    // The text joins the stored picture instead of replacing it.
    EXPECT_EQ(board.numberOfItems(), 2u);
    // Passing no text empties the board, and clearing counts as a change like any other.
    board.setString(std::nullopt);
    EXPECT_EQ(board.numberOfItems(), 0u);
    EXPECT_EQ(board.changeCount(), 5);
}

}  // namespace
}  // namespace qv::platform::ui
