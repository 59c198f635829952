// Per-frame time of the low-band temporal filter on a 720 x 480 frame, radius
// 1 to 4: the form the pipeline uses, each SIMD form, and the scalar
// reference. Planes hold a smooth picture plus noise, so that some neighbours
// fall inside the thresholds and some outside, as in video.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/image_view.h"
#include "lowband/lowband_filter.h"

namespace noctavel {
namespace {

struct Clip {
  static constexpr int kW = 720, kH = 480, kStride = 800, kFrames = 20, kCurrent = 10;
  std::vector<YcPixel> lowBand[10], residual[10];
  const YcPixel* lowPtr[10];
  const YcPixel* resPtr[10];
  std::vector<YcPixel> temp = std::vector<YcPixel>(kW * kH);

  Clip() {
    std::mt19937 rng(20261214);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    const auto sample = [&](int base) {
      return static_cast<int16_t>(base + static_cast<int>(noise(rng)));
    };
    for (int s = 0; s < 10; ++s) {
      lowBand[s].assign(kH * kStride, YcPixel{0, 0, 0});
      residual[s].assign(kH * kStride, YcPixel{0, 0, 0});
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const int i = y * kStride + x;
          lowBand[s][i] = {sample(200 + x + y / 2), sample((x - 360) / 2), sample((y - 240) / 2)};
          residual[s][i] = {sample(0), sample(0), sample(0)};
        }
      }
      lowPtr[s] = lowBand[s].data();
      resPtr[s] = residual[s].data();
    }
  }
};

const Clip& TheClip() {
  static const Clip clip;
  return clip;
}

void Run(benchmark::State& state, LowBandFilterFn fn) {
  Clip& clip = const_cast<Clip&>(TheClip());
  const int radius = static_cast<int>(state.range(0));
  const YcView temp{clip.temp.data(), Clip::kW, Clip::kH, Clip::kW};
  // Default strengths ("NctY" 8, "NctC" 8), neutral gains, "Hue" 10.
  for (auto _ : state) {
    fn(radius, Clip::kCurrent, Clip::kFrames, temp, Clip::kStride, clip.lowPtr, clip.resPtr, 16, 8, 4.0f, 4.0f, 4.0f,
       0.0555270f, 0.998457f);
    benchmark::DoNotOptimize(clip.temp.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(Clip::kW) * Clip::kH, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LowBandTemporalFilter_SSE(benchmark::State& state) { Run(state, LowBandTemporalFilter_SSE); }
#if defined(__x86_64__)
void BM_LowBandTemporalFilter_SSE2(benchmark::State& state) { Run(state, LowBandTemporalFilter_SSE2); }
#endif
void BM_LowBandTemporalFilter_Ref(benchmark::State& state) { Run(state, LowBandTemporalFilter_Ref); }

BENCHMARK(BM_LowBandTemporalFilter_SSE)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
#if defined(__x86_64__)
BENCHMARK(BM_LowBandTemporalFilter_SSE2)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_LowBandTemporalFilter_Ref)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace noctavel
