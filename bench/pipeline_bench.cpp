// End-to-end frames per second in forward order with a warm cache (one new
// frame enters the cache per call): at 720 x 480 on one thread for each
// setting, and at defaults for frame sizes from SD to HD, on one thread and
// with one engine per core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/huge_pages.h"
#include "base/plane_geometry.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/engine.h"
#include "pipeline/run_driver.h"

namespace noctavel {
namespace {

// An endless clip cycling through a pool of noisy frames.
class PoolSource : public FrameSource {
 public:
  PoolSource(int w, int h) : w_(w), h_(h) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-150, 150);
    for (int f = 0; f < 16; ++f) {
      std::vector<YcPixel> frame(size_t(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int luma = 500 + (x * 2880) / w + (((x + 4 * f) / 9) % 3 == 0 ? 900 : 0);
          frame[size_t(y) * w + x] = YcPixel{static_cast<int16_t>(luma + noise(rng)),
                                             static_cast<int16_t>((x * 720) / w - 360 + noise(rng)),
                                             static_cast<int16_t>((y * 480) / h - 240 + noise(rng))};
        }
      pool_.push_back(std::move(frame));
    }
  }
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int FrameCount() const override { return 1 << 30; }
  bool Read(int index, YcPixel* dst, int stride) override {
    const auto& src = pool_[size_t(index) % pool_.size()];
    for (int y = 0; y < h_; ++y) std::copy_n(src.data() + size_t(y) * w_, w_, dst + size_t(y) * stride);
    return true;
  }

 private:
  int w_, h_;
  std::vector<std::vector<YcPixel>> pool_;
};

// One pool per frame size, shared by every thread (reads only).
PoolSource& Pool(int w, int h) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, std::unique_ptr<PoolSource>> pools;
  std::lock_guard<std::mutex> lock(mutex);
  auto& pool = pools[{w, h}];
  if (!pool) pool = std::make_unique<PoolSource>(w, h);
  return *pool;
}

void RunPipeline(benchmark::State& state, int radius, bool anime, bool prefilters, const StageSet* stages, int level,
                 int w = 720, int h = 480) {
  PoolSource& source = Pool(w, h);
  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level,
                                         .stages = stages,
                                         .maxWidth = std::max(w, kPluginMaxWidth),
                                         .maxHeight = std::max(h, kPluginMaxHeight)});
  MemoryHost host(source);
  for (int i = 0; i < kTrackCount; ++i) host.tracks()[i] = kTrackDefaults[i];
  host.tracks()[kTrackFrame] = radius;
  host.checks()[kCheckAnime] = anime ? 1 : 0;
  host.checks()[kCheckDotInterference] = prefilters ? 1 : 0;
  host.checks()[kCheckRinging] = prefilters ? 1 : 0;
  host.UpdateEngineSettings(engine);
  // Every cache slot filled once first: the first touch of an engine's
  // memory is not part of a frame's steady cost.
  int t = 0;
  for (int warm = 0; warm < kCacheSlots + 2; ++warm) host.RunEngine(engine, t++);
  for (auto _ : state) benchmark::DoNotOptimize(host.RunEngine(engine, t++));
  state.SetItemsProcessed(state.iterations());
  // Summed over the threads: the frames per second of all engines together.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * w * h,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["engine_MB"] = benchmark::Counter(engine.sizes.TotalBytes() / 1e6, benchmark::Counter::kAvgThreads);
  ReleaseEngine(engine);
}

void BM_Pipeline_Defaults(benchmark::State& s) { RunPipeline(s, 3, false, false, &kSimdStages, -1); }
void BM_Pipeline_Radius1(benchmark::State& s) { RunPipeline(s, 1, false, false, &kSimdStages, -1); }
void BM_Pipeline_Radius4(benchmark::State& s) { RunPipeline(s, 4, false, false, &kSimdStages, -1); }
void BM_Pipeline_Anime(benchmark::State& s) { RunPipeline(s, 3, true, false, &kSimdStages, -1); }
void BM_Pipeline_PreFilters(benchmark::State& s) { RunPipeline(s, 3, false, true, &kSimdStages, -1); }
void BM_Pipeline_Defaults_Level1(benchmark::State& s) { RunPipeline(s, 3, false, false, &kSimdStages, 1); }
void BM_Pipeline_Defaults_Level2(benchmark::State& s) { RunPipeline(s, 3, false, false, &kSimdStages, 2); }
void BM_Pipeline_Defaults_Reference(benchmark::State& s) { RunPipeline(s, 3, false, false, &kReferenceStages, -1); }

BENCHMARK(BM_Pipeline_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Radius1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Radius4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Anime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_PreFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Defaults_Level1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Defaults_Level2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Defaults_Reference)->Unit(benchmark::kMillisecond);

// Defaults at a frame size (arguments: width, height), one engine per thread.
void BM_Pipeline_Size(benchmark::State& s) {
  RunPipeline(s, 3, false, false, &kSimdStages, -1, static_cast<int>(s.range(0)), static_cast<int>(s.range(1)));
}
BENCHMARK(BM_Pipeline_Size)
    ->Args({720, 480})
    ->Args({720, 576})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Runs of frames in strips (run_driver.h), the library's path: frames of the
// pool as extended images, runs of kRunFrames continuing one another, the
// outputs written into a ring of images. Per frame, like the driver above.
constexpr int kRunFrames = 32;

class PoolRun : public RunFrames {
 public:
  PoolRun(PoolSource& pool, int w, int h) : wExt_(RoundUpTo16(w)), hExt_(RoundUpTo16(h)) {
    for (int f = 0; f < 16; ++f) {
      std::vector<YcPixel> image(size_t(wExt_) * hExt_);
      pool.Read(f, image.data(), wExt_);
      ExtendImage(YcView{image.data(), wExt_, hExt_, wExt_}, w, h);
      sources_.push_back(std::move(image));
    }
    bytes_ = size_t(wExt_) * hExt_ * sizeof(YcPixel);
    for (int f = 0; f < kRunFrames; ++f) {
      void* p = AllocateLarge(bytes_);
      std::memset(p, 0, bytes_);
      outputs_.push_back(static_cast<YcPixel*>(p));
    }
  }
  ~PoolRun() {
    for (YcPixel* p : outputs_) FreeLarge(p);
  }
  ConstYcView Source(int frame) override { return {sources_[size_t(frame) % 16].data(), wExt_, hExt_, wExt_}; }
  YcView Output(int frame) override { return {outputs_[size_t(frame) % kRunFrames], wExt_, hExt_, wExt_}; }

 private:
  int wExt_, hExt_;
  size_t bytes_;
  std::vector<std::vector<YcPixel>> sources_;
  std::vector<YcPixel*> outputs_;
};

void RunStrips(benchmark::State& state, int level, int w, int h, int kRunFrames = 32) {
  PoolSource& pool = Pool(w, h);
  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level,
                                         .maxWidth = std::max(w, kPluginMaxWidth),
                                         .maxHeight = std::max(h, kPluginMaxHeight),
                                         .slotsKeyedBySize = true});
  int32_t tracks[kTrackCount], checks[kCheckCount];
  std::copy_n(kTrackDefaults, kTrackCount, tracks);
  std::copy_n(kCheckDefaults, kCheckCount, checks);
  UpdateEngine(engine, tracks, checks);
  PoolRun frames(pool, w, h);
  int t = 0;
  ProcessRun(engine, RunSpec{w, h, 1 << 30, t, kRunFrames}, frames);  // the first touch of the memory
  t += kRunFrames;
  RunStageTimes times;
  for (auto _ : state) {
    ProcessRun(engine, RunSpec{w, h, 1 << 30, t, kRunFrames}, frames, &times);
    t += kRunFrames;
  }
  const double frameCount = double(state.iterations()) * kRunFrames;
  state.SetItemsProcessed(int64_t(frameCount));
  // Summed over the threads: the frames per second of all engines together.
  state.counters["fps"] = benchmark::Counter(frameCount, benchmark::Counter::kIsRate);
  // Per stage, milliseconds per frame of one engine (averaged over threads).
  for (int s = 0; s < RunStageTimes::kCount; ++s) {
    if (times.seconds[s] == 0) continue;
    state.counters[std::string(RunStageTimes::kNames[s]) + "_ms"] =
        benchmark::Counter(1e3 * times.seconds[s] / frameCount, benchmark::Counter::kAvgThreads);
  }
  ReleaseEngine(engine);
}

// Arguments: width, height, processor level (-1: the processor's).
void BM_Run_Size(benchmark::State& s) {
  RunStrips(s, static_cast<int>(s.range(2)), static_cast<int>(s.range(0)), static_cast<int>(s.range(1)));
}
void BM_RunLen(benchmark::State& s) {
  RunStrips(s, -1, static_cast<int>(s.range(0)), static_cast<int>(s.range(1)), static_cast<int>(s.range(2)));
}
BENCHMARK(BM_RunLen)->ArgsProduct({{720},{480},{1,2,4,8,16,32}})->ArgsProduct({{1920},{1080},{1,2,4,16,32}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_Size)
    ->Args({720, 480, -1})
    ->Args({1920, 1080, -1})
    ->Threads(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace noctavel
