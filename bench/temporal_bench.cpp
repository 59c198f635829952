// Per-frame time of RunTemporalShrinkage: the coarse band and the three detail
// bands of a whole 720 x 480 plane (800 columns of 512 samples), for every
// radius and mode, with the SIMD kernels of each level and with the scalar
// references.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/cpu_level.h"
#include "temporal/temporal_kernels.h"

namespace noctavel {
namespace {

struct AlignedFree {
  void operator()(float* p) const { std::free(p); }
};
using Plane = std::unique_ptr<float, AlignedFree>;

const PlaneGeometry kGeometry = PlaneGeometryOf(720, 480);
const size_t kPlaneSamples = kGeometry.lumaPlaneFloats();

Plane NewPlane() { return Plane(static_cast<float*>(std::aligned_alloc(16, kPlaneSamples * sizeof(float)))); }

// Ten slot planes of noise around a slowly varying picture, so that part of
// the neighbours lie within the thresholds and part outside, as in video.
struct Cache {
  Cache() {
    std::mt19937 engine(1234);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    for (int s = 0; s < 10; ++s) {
      planes[s] = NewPlane();
      float* p = planes[s].get();
      for (size_t i = 0; i < kPlaneSamples; ++i) p[i] = static_cast<float>((i * 7) % 257) - 128.0f + noise(engine);
      slotPlanes[s] = p;
      tags[s] = s;  // frames 0..9 cached
    }
    output = NewPlane();
  }
  Plane planes[10];
  float* slotPlanes[10];
  int32_t tags[10];
  Plane output;
};

Cache& SharedCache() {
  static Cache cache;
  return cache;
}

void BM_TemporalShrinkage(benchmark::State& state, const TemporalKernels* kernels, bool anime) {
  Cache& cache = SharedCache();
  const int radius = static_cast<int>(state.range(0));
  const float thresholds[3] = {24.0f, 16.0f, 10.0f};
  for (auto _ : state) {
    RunTemporalShrinkage(*kernels, kGeometry, radius, 5, cache.output.get(), cache.slotPlanes, cache.tags,
                         thresholds, 12.0f, anime);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // frames
}

// normal and anime, each with the SIMD kernels of every level this processor
// runs (named after the level's instruction set: levels 1 and 2 share the SSE
// kernels) and with the scalar references; argument: the radius.
const bool kRegistered = [] {
  const char* const names[] = {"", "sse", "sse", "avx2"};
  for (bool anime : {false, true}) {
    const std::string mode = anime ? "anime_" : "normal_";
    for (int level : {1, 3}) {
      if (level > std::min(DetectCpuLevel(), kMaxCpuLevel)) continue;
      benchmark::RegisterBenchmark(("BM_TemporalShrinkage/" + mode + names[level]).c_str(), BM_TemporalShrinkage,
                                   &kSimdTemporalKernels.level[level], anime)
          ->DenseRange(1, 4)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("BM_TemporalShrinkage/" + mode + "scalar").c_str(), BM_TemporalShrinkage,
                                 &kReferenceTemporalKernels.level[1], anime)
        ->DenseRange(1, 4)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace noctavel
