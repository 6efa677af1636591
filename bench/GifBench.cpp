// Drawing a GIF's first frame against giflib, the field's GIF decoder, reading the same GIF bytes
// and drawing the same first frame the same way: the frame's colour table (or the global one)
// and its transparent colour into an RGBA canvas of the logical screen's size, interlaced rows in
// their order. Two pictures: the 160 x 120 frame of 256-colour noise from testdata, whose code
// table fills and is cleared, and a 640 x 480 picture of smooth colour bands made with giflib's
// encoder at start-up (long runs and long codes), plain and interlaced. For reference, libpng
// reading the noise frame stored as PNG. Prints the rates in pixels per second and our ratio to
// giflib for each picture (aim: at least 0.5).
#include <gif_lib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/RateReporter.h"
#include "platform/Gif.h"

namespace {

using qv::Bytes;
using qv::platform::Gif;
using qv::platform::Image;

// The whole file is read into memory, so no disk time falls inside a timed loop. A file that can't
// be opened gives empty bytes, not an error here.
Bytes fixture(const char* name) {
    std::ifstream in(std::string(QV_TESTDATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 640 x 480 picture of smooth diagonal colour bands over a 256-colour ramp, written by giflib.
Bytes bandsGif(bool interlaced) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    Bytes out;
    int error = 0;
    // giflib hands its encoded bytes to this callback in pieces, and UserData is the address of
    // out, so out must outlive gif. Returning length reports the whole piece as written; giflib
    // takes a smaller count as a write error.
    GifFileType* gif = EGifOpen(&out, [](GifFileType* file, const GifByteType* data, int length) -> int {
        auto* bytes = static_cast<Bytes*>(file->UserData);
        bytes->insert(bytes->end(), data, data + length);
        return length;
    }, &error);
    if (!gif) return {};
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = static_cast<GifByteType>(i);
        // Green climbs three times as fast as red and wraps: i = 100 gives 300 & 0xFF = 44.
        colours[i].Green = static_cast<GifByteType>((i * 3) & 0xFF);
        colours[i].Blue = static_cast<GifByteType>(255 - i);
    }
    // giflib copies the table when it writes the screen descriptor, so this map stays ours and is
    // freed below whether or not the writing worked.
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // The version goes out with the screen descriptor, so it has to be set first.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, interlaced, nullptr) == GIF_OK;
    GifPixelType row[kWidth];
    auto drawRow = [&](int y) {
        // The first term makes diagonal bands 12 pixels wide and the second bends them slowly. The
        // largest index is at x = 639, y = 479: 1118 / 12 + 306081 / 40000 = 93 + 7 = 100.
        for (int x = 0; x < kWidth; ++x) row[x] = static_cast<GifPixelType>(((x + y) / 12 + (x * y) / 40000) & 0xFF);
        return EGifPutLine(gif, row, kWidth) == GIF_OK;
    };
    // An interlaced frame is written in its four passes' order.
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; ok && pass < (interlaced ? 4 : 1); ++pass) {
        // The encoder stores rows in the order it gets them, so the caller does the interlacing.
        // The passes write 60 + 60 + 120 + 240 = 480 rows, each row once; a plain picture takes
        // one pass with step 1.
        for (int y = interlaced ? starts[pass] : 0; ok && y < kHeight; y += interlaced ? steps[pass] : 1) ok = drawRow(y);
    }
    GifFreeMapObject(map);
    // Closing writes the trailer and frees gif, so it stands first in the condition to run even
    // after a failed row, and out is complete only after it.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) return {};
    return out;
}

// giflib drawing the first frame as our reader does.
std::optional<Image> giflibFirstFrame(const Bytes& data) {
    struct Source {
        const Bytes* data;
        std::size_t at;
    } source{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, [](GifFileType* file, GifByteType* out, int length) -> int {
        auto* s = static_cast<Source*>(file->UserData);
        // The count is cut to what is left, so at never passes the end and the subtraction can't
        // wrap. With 10 bytes left and 255 asked for, 10 are copied; giflib treats the short count
        // as a read error.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), s->data->size() - s->at);
        std::memcpy(out, s->data->data() + s->at, n);
        s->at += n;
        return static_cast<int>(n);
    }, &error);
    if (!gif) return std::nullopt;
    std::optional<Image> frame;
    // Colour indices run from 0 to 255, so -1 matches none and means no transparent colour.
    int transparent = -1;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (!frame && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
            // block[0] is the block's length, block[1] holds the flags with transparency in bit 0,
            // and block[4] is the transparent index. A later control block without the flag sets
            // it back to -1, so the last one before the frame counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 0x01) ? block[4] : -1;
            // The remaining sub-blocks must be read up to the null block, or the next record type
            // would be read from the middle of the extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) break;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* table = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        const uint32_t width = static_cast<uint32_t>(desc.Width);
        const uint32_t height = static_cast<uint32_t>(desc.Height);
        // A logical screen width of 0 falls back to the frame's right edge: left 10 and width 50
        // give 60. The height works the same way.
        const uint32_t canvasWidth = gif->SWidth ? static_cast<uint32_t>(gif->SWidth) : desc.Left + width;
        const uint32_t canvasHeight = gif->SHeight ? static_cast<uint32_t>(gif->SHeight) : desc.Top + height;
        if (!table || width == 0 || height == 0) break;
        // The canvas starts as transparent black, which is what stays wherever the frame doesn't
        // reach or a pixel is skipped.
        Bytes pixels(static_cast<std::size_t>(canvasWidth) * canvasHeight * 4, 0);
        std::vector<GifPixelType> line(width);
        auto drawRow = [&](uint32_t y) {
            // The compressed rows form one continuous stream, so a row must be decoded even when
            // it lies below the canvas and is then dropped.
            if (DGifGetLine(gif, line.data(), static_cast<int>(width)) != GIF_OK) return false;
            const uint32_t row = static_cast<uint32_t>(desc.Top) + y;
            if (row >= canvasHeight) return true;
            for (uint32_t x = 0; x < width && desc.Left + x < canvasWidth; ++x) {
                const int index = line[x];
                if (index >= table->ColorCount || index == transparent) continue;
                // With a canvas 160 wide, left 0, row 2 and x = 3, the offset is (2 * 160 + 3) * 4
                // = 1292.
                uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(row) * canvasWidth + desc.Left + x) * 4;
                pixel[0] = table->Colors[index].Red;
                pixel[1] = table->Colors[index].Green;
                pixel[2] = table->Colors[index].Blue;
                pixel[3] = 255;
            }
            return true;
        };
        bool ok = true;
        if (desc.Interlace) {
            const uint32_t starts[] = {0, 4, 2, 1};
            const uint32_t steps[] = {8, 8, 4, 2};
            for (int pass = 0; ok && pass < 4; ++pass) {
                // y is the row's place in the picture, while rows arrive in pass order: a height
                // of 5 gives 0, 4, 2, 1, 3. A pass that starts beyond the height draws nothing.
                for (uint32_t y = starts[pass]; ok && y < height; y += steps[pass]) ok = drawRow(y);
            }
        } else {
            for (uint32_t y = 0; ok && y < height; ++y) ok = drawRow(y);
        }
        // One unreadable row discards the whole frame, so a truncated picture counts as not
        // decoded.
        if (ok) frame = Image::make(canvasWidth, canvasHeight, std::move(pixels), 1.0, Image::Alpha::present);
        break;
    }
    DGifCloseFile(gif, &error);
    return frame;
}

const Bytes& noise() {
    // Built on the first call and kept. The check in main makes that call, so neither reading nor
    // encoding is timed.
    static const Bytes data = fixture("animated.gif");
    return data;
}
const Bytes& bands() {
    static const Bytes data = bandsGif(false);
    return data;
}
const Bytes& interlacedBands() {
    static const Bytes data = bandsGif(true);
    return data;
}

// Every decoder goes through this one loop by function pointer, so call overhead and pixel
// counting are the same for all.
void run(benchmark::State& state, const Bytes& data, std::optional<Image> (*decode)(const Bytes&)) {
    uint64_t pixels = 0;
    for (auto _ : state) {
        auto image = decode(data);
        if (!image) {
            state.SkipWithError("the picture did not decode");
            return;
        }
        // Canvas pixels are counted, not frame pixels; a 160 x 120 canvas adds 19,200 per pass.
        // Widening first keeps the product in 64 bits.
        pixels += uint64_t{image->width()} * image->height();
        benchmark::DoNotOptimize(image->pixels().data());
    }
    state.counters["pixels_per_second"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}

void BM_GifNoise(benchmark::State& state) { run(state, noise(), &Gif::firstFrame); }
void BM_GiflibNoise(benchmark::State& state) { run(state, noise(), &giflibFirstFrame); }
void BM_LibpngNoiseAsPng(benchmark::State& state) {
    static const Bytes png = fixture("animated-frame0.png");
    run(state, png, &Image::decodePng);
}
void BM_GifBands(benchmark::State& state) { run(state, bands(), &Gif::firstFrame); }
void BM_GiflibBands(benchmark::State& state) { run(state, bands(), &giflibFirstFrame); }
void BM_GifInterlacedBands(benchmark::State& state) { run(state, interlacedBands(), &Gif::firstFrame); }
void BM_GiflibInterlacedBands(benchmark::State& state) { run(state, interlacedBands(), &giflibFirstFrame); }

BENCHMARK(BM_GifNoise);
BENCHMARK(BM_GiflibNoise);
BENCHMARK(BM_LibpngNoiseAsPng);
BENCHMARK(BM_GifBands);
BENCHMARK(BM_GiflibBands);
BENCHMARK(BM_GifInterlacedBands);
BENCHMARK(BM_GiflibInterlacedBands);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Both decoders must draw the same pixels, or the comparison means nothing.
    for (const Bytes* data : {&noise(), &bands(), &interlacedBands()}) {
        const auto ours = Gif::firstFrame(*data);
        const auto theirs = giflibFirstFrame(*data);
        // The null checks come first because the pixel comparison dereferences both results.
        if (!ours || !theirs || ours->pixels() != theirs->pixels()) {
            std::fprintf(stderr, "the GIF reader and giflib draw a picture differently\n");
            return 1;
        }
    }
    qv::bench::RateReporter reporter({"pixels_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered benchmark functions exactly. A rate that isn't above 0
    // prints no line, which also keeps the division from dividing by zero.
    auto ratio = [&](const char* label, const char* ours, const char* theirs) {
        const double a = reporter.rate(ours);
        const double b = reporter.rate(theirs);
        if (a > 0 && b > 0) {
            std::printf("%s: GIF reader %.0f Mpixels/s; giflib %.0f Mpixels/s; ratio %.2f (aim >= 0.50)\n", label, a / 1e6, b / 1e6,
                        a / b);
        }
    };
    ratio("first frame, 160x120 noise", "BM_GifNoise", "BM_GiflibNoise");
    ratio("first frame, 640x480 bands", "BM_GifBands", "BM_GiflibBands");
    ratio("first frame, 640x480 bands, interlaced", "BM_GifInterlacedBands", "BM_GiflibInterlacedBands");
    if (const double png = reporter.rate("BM_LibpngNoiseAsPng"); png > 0) {
        std::printf("for reference: libpng on the noise frame as PNG %.0f Mpixels/s\n", png / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
