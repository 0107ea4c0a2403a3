// SPDX-License-Identifier: MIT
// The speaker's wave as a sum of steps. A tone of timer divisor d loaded at sample s0
// puts the speaker high, then flips it every half divisor of the timer's clock: edge k
// lies at s0 + k x d x rate / (2 x 1193182) samples, kept as a whole sample and a
// fraction so that no rounding adds up along a held tone. A new divisor restarts the
// wave at its sample, silence brings the speaker to 0.
// Each sample is the level the steps long past have settled to, plus each step near it
// drawn through the step's shape: a unit step for the square, for the band-limited
// wave the integral of a windowed sinc, tabulated finely and read between its points.
#include "speaker_wave.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

namespace brennock {

namespace {

constexpr size_t BlockSamples = 4096;
constexpr double Cutoff = 0.45;         // of the sample rate: the step holds nothing above it
constexpr double KaiserBeta = 10.0;     // the window's side lobes near -100 dB
constexpr uint32_t TablePoints = 1024;  // the step's table, points a sample

struct Step {
    uint64_t whole;   // the edge lies between sample whole and whole + 1 ...
    double fraction;  // ... at this fraction of the way
    double height;
};

// The zeroth modified Bessel function of the first kind, by its series.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50 && term > sum * 1e-17; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

double windowedSinc(double t) {
    const double ratio = t / SpeakerStepReach;
    const double window = besselI0(KaiserBeta * std::sqrt(std::max(0.0, 1 - ratio * ratio))) / besselI0(KaiserBeta);
    const double x = 2 * Cutoff * t;
    return window * (x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x));
}

// The band-limited step from -reach to +reach, by Simpson's rule between the table's
// points, scaled to rise from exactly 0 to exactly 1.
std::vector<double> bandLimitedStep() {
    const size_t points = size_t{2} * SpeakerStepReach * TablePoints + 1;
    const double spacing = 1.0 / TablePoints;
    std::vector<double> table(points, 0.0);
    for (size_t i = 1; i < points; ++i) {
        const double t = -static_cast<double>(SpeakerStepReach) + static_cast<double>(i - 1) * spacing;
        table[i] = table[i - 1] +
                   spacing / 6 * (windowedSinc(t) + 4 * windowedSinc(t + spacing / 2) + windowedSinc(t + spacing));
    }
    const double total = table.back();
    for (double& value : table) value /= total;
    return table;
}

// The steps of the tones in time order, one at a time.
class StepSource {
public:
    StepSource(const std::vector<ToneChange>& tones, uint32_t sampleRate, double level)
        : tones_(tones), sampleRate_(sampleRate), level_(level) {}

    // The next step, or none after the last one.
    bool next(Step& step) {
        for (;;) {
            const uint64_t change = next_ < tones_.size() ? tones_[next_].sample : std::numeric_limits<uint64_t>::max();
            if (divisor_ != 0) {
                const uint64_t span = edge_ * divisor_ * sampleRate_;  // in clock halves
                const uint64_t whole = start_ + span / EdgeUnit;
                if (whole < change) {
                    const double now = edge_ % 2 == 1 ? -level_ : level_;
                    step = {whole, static_cast<double>(span % EdgeUnit) / EdgeUnit, now - high_};
                    high_ = now;
                    ++edge_;
                    return true;
                }
            }
            if (next_ == tones_.size()) return false;
            const uint64_t divisor = uint64_t{tones_[next_++].timerByte} * SpeakerDivisorStep;
            if (divisor == divisor_) continue;  // the game leaves the timer alone
            divisor_ = divisor;
            start_ = change;
            edge_ = 1;
            const double now = divisor != 0 ? level_ : 0;
            if (now == high_) continue;
            step = {change, 0, now - high_};
            high_ = now;
            return true;
        }
    }

private:
    static constexpr uint64_t EdgeUnit = uint64_t{2} * SpeakerTimerClock;
    const std::vector<ToneChange>& tones_;
    uint64_t sampleRate_;
    double level_;
    size_t next_ = 0;       // the next tone change
    uint64_t divisor_ = 0;  // of the tone sounding, 0 for silence
    uint64_t start_ = 0;    // the sample its timer was loaded at
    uint64_t edge_ = 1;     // its next edge
    double high_ = 0;       // the speaker's level after the last step
};

int16_t clamped(double value) { return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0))); }

}  // namespace

void speakerWave(const std::vector<ToneChange>& tones, uint64_t samples, uint32_t sampleRate, SpeakerWave wave,
                 int16_t level, const std::function<void(const int16_t*, size_t)>& sink) {
    const std::vector<double> shape = wave == SpeakerWave::BandLimited ? bandLimitedStep() : std::vector<double>{};
    auto stepAt = [&](double offset) {  // offset: the sample's distance past the edge, within the reach
        if (shape.empty()) return offset >= 0 ? 1.0 : 0.0;
        const double at = (offset + SpeakerStepReach) * TablePoints;
        const auto below = static_cast<size_t>(at);
        if (below + 1 >= shape.size()) return 1.0;
        return shape[below] + (shape[below + 1] - shape[below]) * (at - static_cast<double>(below));
    };
    StepSource source(tones, sampleRate, level);
    std::deque<Step> near;  // the steps within the reach of the sample, in time order
    Step pending{};
    bool more = source.next(pending);
    double settled = 0;  // the sum of the steps behind the reach
    std::vector<int16_t> block;
    block.reserve(BlockSamples);
    for (uint64_t sample = 0; sample < samples; ++sample) {
        while (more && pending.whole < sample + SpeakerStepReach) {
            near.push_back(pending);
            more = source.next(pending);
        }
        while (!near.empty() && near.front().whole + SpeakerStepReach <= sample) {
            settled += near.front().height;
            near.pop_front();
        }
        double value = settled;
        for (const Step& step : near)
            value +=
                step.height * stepAt(static_cast<double>(sample) - static_cast<double>(step.whole) - step.fraction);
        block.push_back(clamped(value));
        if (block.size() == BlockSamples) {
            sink(block.data(), block.size());
            block.clear();
        }
    }
    if (!block.empty()) sink(block.data(), block.size());
}

}  // namespace brennock
