// The six D4 kernels in each variant beside their scalar references, at the
// sizes the pipeline calls them with. Names: kernel/variant/size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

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

struct Variant {
  const char* name;
  int index;  // into KernelDispatch
  bool reference;
};
// Each SIMD variant followed by the reference of its grouping.
constexpr Variant kVariants[] = {{"SSE", 0, false}, {"RefSSE", 0, true}, {"SSE3", 1, false}, {"RefSSE3", 1, true}};

const KernelDispatch& Table(const Variant& v) { return v.reference ? kReferenceKernels : kSimdKernels; }

// Registers kernel/variant/size for each variant of one table; a kernel whose
// variants share one reference lists it once, as "Ref".
template <typename Fn, typename Runner, typename... Args>
void Register(const char* kernel, Fn const (KernelDispatch::*entry)[2], Runner run, int size, Args... args) {
  for (const Variant& v : kVariants) {
    const Fn(&fns)[2] = Table(v).*entry;
    const bool shared = v.reference && fns[0] == fns[1];
    if (shared && v.index == 1) continue;
    const std::string name = std::string(kernel) + "/" + (shared ? "Ref" : v.name) + "/" + std::to_string(size);
    benchmark::RegisterBenchmark(name.c_str(), run, fns[v.index], size, args...);
  }
}

const bool kRegistered = [] {
  for (int n : {512, 256, 128}) Register("D4Analyze", &KernelDispatch::d4Analyze, RunTransform, n, n, n);
  for (int half : {64, 128, 256})
    Register("D4Synthesize", &KernelDispatch::d4Synthesize, RunTransform, half, 2 * half, 2 * half);
  Register("D4AnalyzeLowOdd", &KernelDispatch::d4AnalyzeLowOdd, RunTransform, 512, 512, 256);
  Register("D4SynthesizeLowOdd", &KernelDispatch::d4SynthesizeLowOdd, RunTransform, 256, 256, 512);
  Register("ScaleToInt16", &KernelDispatch::scaleToInt16, RunScale, 240);
  Register("CopyFloats", &KernelDispatch::copyFloats, RunCopy, 512);
  return true;
}();

}  // namespace
}  // namespace noctavel
