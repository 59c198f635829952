// Per-frame time of RunTemporalShrinkage: the coarse band and the three detail
// bands of a whole 720 x 480 plane (800 columns of 512 samples), for every
// radius and mode, with the SSE kernels and with the scalar references. The SSE-to-scalar ratio is the
// quotient of the two times of the same radius and mode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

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

BENCHMARK_CAPTURE(BM_TemporalShrinkage, normal_sse, &kSimdTemporalKernels.level[kCpuLevelSse], false)
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemporalShrinkage, normal_scalar, &kReferenceTemporalKernels.level[kCpuLevelSse], false)
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemporalShrinkage, anime_sse, &kSimdTemporalKernels.level[kCpuLevelSse], true)
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemporalShrinkage, anime_scalar, &kReferenceTemporalKernels.level[kCpuLevelSse], true)
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace noctavel
