// End-to-end frames per second at 720 x 480 on one thread, in forward order
// with a warm cache (one new frame enters the cache per call).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "host/filter_settings.h"
#include "host/memory_host.h"
#include "pipeline/engine.h"

namespace noctavel {
namespace {

constexpr int kW = 720, kH = 480;

// An endless clip cycling through a pool of noisy frames.
class PoolSource : public FrameSource {
 public:
  PoolSource() {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-150, 150);
    for (int f = 0; f < 16; ++f) {
      std::vector<YcPixel> frame(size_t(kW) * kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          int luma = 500 + x * 4 + (((x + 4 * f) / 9) % 3 == 0 ? 900 : 0);
          frame[size_t(y) * kW + x] = YcPixel{static_cast<int16_t>(luma + noise(rng)),
                                              static_cast<int16_t>(x - 360 + noise(rng)),
                                              static_cast<int16_t>(y - 240 + noise(rng))};
        }
      pool_.push_back(std::move(frame));
    }
  }
  int Width() const override { return kW; }
  int Height() const override { return kH; }
  int FrameCount() const override { return 1 << 30; }
  bool Read(int index, YcPixel* dst, int stride) override {
    const auto& src = pool_[size_t(index) % pool_.size()];
    for (int y = 0; y < kH; ++y) std::copy_n(src.data() + size_t(y) * kW, kW, dst + size_t(y) * stride);
    return true;
  }

 private:
  std::vector<std::vector<YcPixel>> pool_;
};

void RunPipeline(benchmark::State& state, int radius, bool anime, bool prefilters, const StageSet* stages, int level) {
  static PoolSource source;
  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level, .stages = stages});
  MemoryHost host(source);
  for (int i = 0; i < kTrackCount; ++i) host.tracks()[i] = kTrackDefaults[i];
  host.tracks()[kTrackFrame] = radius;
  host.checks()[kCheckAnime] = anime ? 1 : 0;
  host.checks()[kCheckDotInterference] = prefilters ? 1 : 0;
  host.checks()[kCheckRinging] = prefilters ? 1 : 0;
  host.UpdateEngineSettings(engine);
  int t = 0;
  for (int warm = 0; warm < 2; ++warm) host.RunEngine(engine, t++);
  for (auto _ : state) benchmark::DoNotOptimize(host.RunEngine(engine, t++));
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  ReleaseEngine(engine);
}

void BM_Pipeline_Defaults(benchmark::State& s) { RunPipeline(s, 3, false, false, &kSimdStages, -1); }
void BM_Pipeline_Radius1(benchmark::State& s) { RunPipeline(s, 1, false, false, &kSimdStages, -1); }
void BM_Pipeline_Radius4(benchmark::State& s) { RunPipeline(s, 4, false, false, &kSimdStages, -1); }
void BM_Pipeline_Anime(benchmark::State& s) { RunPipeline(s, 3, true, false, &kSimdStages, -1); }
void BM_Pipeline_PreFilters(benchmark::State& s) { RunPipeline(s, 3, false, true, &kSimdStages, -1); }
void BM_Pipeline_Defaults_Level1(benchmark::State& s) { RunPipeline(s, 3, false, false, &kSimdStages, 1); }
void BM_Pipeline_Defaults_Reference(benchmark::State& s) { RunPipeline(s, 3, false, false, &kReferenceStages, -1); }

BENCHMARK(BM_Pipeline_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Radius1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Radius4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Anime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_PreFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Defaults_Level1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Defaults_Reference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace noctavel
