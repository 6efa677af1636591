// Drawing a GIF's first frame against libpng reading the same frame stored as PNG, the nearest
// well-kept decoder of a like format (a palette picture behind a dictionary coder): a 160 x 120
// frame of 256-colour noise, whose code table fills and is cleared. Prints both rates in pixels
// per second and their ratio (aim: at least 0.5 of libpng).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "bench/RateReporter.h"
#include "platform/Gif.h"

namespace {

using qv::Bytes;
using qv::platform::Gif;
using qv::platform::Image;

Bytes fixture(const char* name) {
    std::ifstream in(std::string(QV_TESTDATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(benchmark::State& state, const Bytes& data, std::optional<Image> (*decode)(const Bytes&)) {
    uint64_t pixels = 0;
    for (auto _ : state) {
        auto image = decode(data);
        if (!image) {
            state.SkipWithError("the fixture did not decode");
            return;
        }
        pixels += uint64_t{image->width()} * image->height();
        benchmark::DoNotOptimize(image->pixels().data());
    }
    state.counters["pixels_per_second"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}

void BM_GifFirstFrame(benchmark::State& state) { run(state, fixture("animated.gif"), &Gif::firstFrame); }
void BM_LibpngSameFrame(benchmark::State& state) { run(state, fixture("animated-frame0.png"), &Image::decodePng); }

BENCHMARK(BM_GifFirstFrame);
BENCHMARK(BM_LibpngSameFrame);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qv::bench::RateReporter reporter({"pixels_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.rate("BM_GifFirstFrame");
    const double libpng = reporter.rate("BM_LibpngSameFrame");
    if (ours > 0 && libpng > 0) {
        std::printf("first frame: GIF reader %.0f Mpixels/s; libpng %.0f Mpixels/s; ratio %.2f (aim >= 0.50)\n",
                    ours / 1e6, libpng / 1e6, ours / libpng);
    }
    benchmark::Shutdown();
    return 0;
}
