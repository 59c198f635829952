// The six D4 kernels in each variant beside their scalar references, at the
// sizes the pipeline calls them with. Names: kernel/variant/size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "base/cpu_level.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {
namespace {

// A 16-byte aligned float array of pixel-like values.
struct Floats {
  explicit Floats(int n) : data(static_cast<float*>(std::aligned_alloc(16, ((n * sizeof(float) + 15) / 16) * 16))) {
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> dist(-2048.0f, 2048.0f);
    for (int i = 0; i < n; ++i) data[i] = dist(rng);
  }
  ~Floats() { std::free(data); }
  Floats(const Floats&) = delete;
  Floats& operator=(const Floats&) = delete;
  float* data;
};

using TransformFn = void (*)(const float*, int, float*);

// size is the kernel's size argument; src and dst hold srcCount and dstCount.
void RunTransform(benchmark::State& state, TransformFn fn, int size, int srcCount, int dstCount) {
  Floats src(srcCount), dst(dstCount);
  for (auto _ : state) {
    fn(src.data, size, dst.data);
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * srcCount);
}

void RunScale(benchmark::State& state, ScaleToInt16Fn fn, int count) {
  Floats src(count);
  auto* dst = static_cast<int16_t*>(std::aligned_alloc(16, ((count * sizeof(int16_t) + 15) / 16) * 16));
  for (auto _ : state) {
    fn(count, dst, src.data, 1.25f, 0.5f);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
  std::free(dst);
}

void RunCopy(benchmark::State& state, CopyFloatsFn fn, int n) {
  Floats src(n), dst(n);
  for (auto _ : state) {
    fn(dst.data, src.data, n);
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Registers kernel/variant/size for the SIMD kernel of every level this
// processor runs, each followed by the reference of its grouping; a reference
// shared with the level before is listed once.
template <typename Fn, typename Runner, typename... Args>
void Register(const char* kernel, Fn D4Kernels::*entry, Runner run, int size, Args... args) {
  static const char* const kNames[] = {"", "SSE", "SSE3", "AVX2"};
  const int top = std::min(DetectCpuLevel(), kMaxCpuLevel);
  for (int level = 1; level <= top; ++level) {
    const std::string simdName = kNames[level];
    const Fn ref = kReferenceKernels.level[level].*entry;
    const std::string prefix = std::string(kernel) + "/";
    const std::string suffix = "/" + std::to_string(size);
    benchmark::RegisterBenchmark((prefix + simdName + suffix).c_str(), run, kSimdKernels.level[level].*entry, size,
                                 args...);
    if (level > 1 && ref == kReferenceKernels.level[level - 1].*entry) continue;
    benchmark::RegisterBenchmark((prefix + "Ref" + simdName + suffix).c_str(), run, ref, size, args...);
  }
}

const bool kRegistered = [] {
  for (int n : {512, 256, 128}) Register("D4Analyze", &D4Kernels::d4Analyze, RunTransform, n, n, n);
  for (int half : {64, 128, 256})
    Register("D4Synthesize", &D4Kernels::d4Synthesize, RunTransform, half, 2 * half, 2 * half);
  Register("D4AnalyzeLowOdd", &D4Kernels::d4AnalyzeLowOdd, RunTransform, 512, 512, 256);
  Register("D4SynthesizeLowOdd", &D4Kernels::d4SynthesizeLowOdd, RunTransform, 256, 256, 512);
  Register("ScaleToInt16", &D4Kernels::scaleToInt16, RunScale, 240);
  Register("CopyFloats", &D4Kernels::copyFloats, RunCopy, 512);
  return true;
}();

}  // namespace
}  // namespace noctavel
