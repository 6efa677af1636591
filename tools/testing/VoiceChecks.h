#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/Resampler.h"
#include "platform/audio/WavFile.h"

namespace qv::testing {

// What a speaker played, judged against what the other side sent, at 8000 Hz.

// The normalised correlation of `n` samples of `x` and `y`.
inline double correlation(const int16_t* x, const int16_t* y, std::size_t n) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        xy += static_cast<double>(x[i]) * y[i];
        xx += static_cast<double>(x[i]) * x[i];
        yy += static_cast<double>(y[i]) * y[i];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// The microphone's sentence (a mono WAV file) at 8000 Hz; empty when it cannot be read.
inline std::vector<int16_t> sentenceAt8k(const std::string& wavPath) {
    const auto wav = platform::readWavFile(wavPath);
    return wav ? platform::Resampler::convert(wav->samples, wav->sampleRate, 8000) : std::vector<int16_t>{};
}

// How well the rendered audio follows `sentence`, which the other side's microphone loops: the
// render is cut into 100 ms windows; each window that holds speech is matched against the looped
// sentence at the delay that fits it best (searched in full for the first, then followed within
// 50 ms from window to window). Gives the median of the windows' normalised correlations and, in
// `speechWindows`, how many windows held speech.
inline double speechCorrelation(const std::vector<int16_t>& rendered, const std::vector<int16_t>& sentence,
                                std::size_t* speechWindows = nullptr) {
    if (speechWindows) *speechWindows = 0;
    if (rendered.empty() || sentence.empty()) return 0;
    constexpr long kWindow = 800;
    constexpr long kFollow = 400;
    const long period = static_cast<long>(sentence.size());
    double peak = 0;
    for (int16_t s : sentence) peak = std::max(peak, std::abs(static_cast<double>(s)));
    std::vector<int16_t> looped;
    while (looped.size() < rendered.size() + 2 * sentence.size()) looped.insert(looped.end(), sentence.begin(), sentence.end());
    std::vector<double> scores;
    long delay = -1;
    for (long at = 0; at + kWindow <= static_cast<long>(rendered.size()); at += kWindow) {
        double energy = 0;
        for (long i = at; i < at + kWindow; ++i) energy += std::abs(static_cast<double>(rendered[i]));
        if (energy / kWindow < peak * 0.05) continue;  // a pause
        const long from = delay < 0 ? 0 : delay - kFollow + period;
        const long to = delay < 0 ? period : delay + kFollow + period;
        double best = -1;
        long bestDelay = delay;
        for (long d = from; d < to; d += 2) {
            const double c = correlation(rendered.data() + at, looped.data() + at + d % period, kWindow);
            if (c > best) {
                best = c;
                bestDelay = d % period;
            }
        }
        delay = bestDelay;
        scores.push_back(best);
    }
    if (speechWindows) *speechWindows = scores.size();
    if (scores.empty()) return 0;
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

// The best normalised correlation of `clip` with any stretch of `rendered` (both at one rate):
// near 1 where the clip was played as it is.
inline double bestMatch(const std::vector<int16_t>& rendered, const std::vector<int16_t>& clip) {
    double best = 0;
    for (std::size_t at = 0; !clip.empty() && at + clip.size() <= rendered.size(); ++at) {
        best = std::max(best, correlation(rendered.data() + at, clip.data(), clip.size()));
    }
    return best;
}

}  // namespace qv::testing
