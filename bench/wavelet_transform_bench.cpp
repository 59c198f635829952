// Decomposition, reconstruction and output of one 720 x 480 frame, at both
// kernel variants, and the integer stage in its SIMD forms against the scalar
// reference.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "wavelet/d4_kernels.h"
#include "wavelet/decompose.h"
#include "wavelet/reconstruct.h"

namespace noctavel {
namespace {

constexpr int kW = kMaxWidth;
constexpr int kH = kMaxHeight;
constexpr size_t kPlanePixels = static_cast<size_t>(kPlaneRows) * kPlaneColumns;

// 16-byte aligned float storage.
struct AlignedFloats {
  explicit AlignedFloats(size_t count)
      : data(static_cast<float*>(std::aligned_alloc(16, (count * sizeof(float) + 15) / 16 * 16))) {
    std::memset(data, 0, count * sizeof(float));
  }
  ~AlignedFloats() { std::free(data); }
  AlignedFloats(const AlignedFloats&) = delete;
  AlignedFloats& operator=(const AlignedFloats&) = delete;
  float* data;
};

// Everything one frame needs, with a video-like random source.
struct Frame {
  Frame()
      : source(static_cast<size_t>(kW) * kH),
        lowBand(kPlanePixels),
        residual(kPlanePixels),
        luma(kLumaPlaneFloats),
        output(kLumaPlaneFloats),
        scratchRow(kLumaColumnLength),
        outputRow(kMaxHeight / 2),
        fieldRows0(kPlaneColumns),
        fieldRows1(kPlaneColumns),
        edit(static_cast<size_t>(kW) * kH),
        temp(static_cast<size_t>(kW) * kH),
        lut(8192) {
    std::mt19937 rng(1);
    for (YcPixel& p : source) {
      p = YcPixel{static_cast<int16_t>(rng() % 4097), static_cast<int16_t>(static_cast<int>(rng() % 4097) - 2048),
                  static_cast<int16_t>(static_cast<int>(rng() % 4097) - 2048)};
    }
    temp = source;
    for (int i = 0; i < 8192; ++i) lut[i] = static_cast<int16_t>(i - 4095);
    info.edit = edit.data();
    info.temp = temp.data();
    info.w = kW;
    info.h = kH;
    info.max_w = kW;
    info.max_h = kH;
  }
  SlotPlanes Planes() { return SlotPlanes{lowBand.data(), residual.data(), luma.data}; }
  DecomposeScratch Scratch() { return DecomposeScratch{{fieldRows0.data(), fieldRows1.data()}, scratchRow.data}; }

  std::vector<YcPixel> source;
  std::vector<YcPixel> lowBand;
  std::vector<YcPixel> residual;
  AlignedFloats luma;
  AlignedFloats output;
  AlignedFloats scratchRow;
  std::vector<int16_t> outputRow;  // 16-byte aligned by the allocator
  std::vector<FieldRowEntry> fieldRows0;
  std::vector<FieldRowEntry> fieldRows1;
  std::vector<YcPixel> edit;
  std::vector<YcPixel> temp;
  std::vector<int16_t> lut;
  FrameProcessInfo info{};
};

void IntegerStage(benchmark::State& state, IntegerStageFn fn) {
  Frame f;
  for (auto _ : state) {
    fn(f.source.data(), kW, kH, kW, f.lowBand.data(), f.residual.data(), f.fieldRows0.data(), f.fieldRows1.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK_CAPTURE(IntegerStage, Ref, DecomposeIntegerStage_Ref)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(IntegerStage, MMX, DecomposeIntegerStage_MMX)->Unit(benchmark::kMicrosecond);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(IntegerStage, SSE2, DecomposeIntegerStage_SSE2)->Unit(benchmark::kMicrosecond);
#endif

// The whole decomposition of a frame; argument: kernel variant.
void DecomposeFrameSimd(benchmark::State& state) {
  Frame f;
  const int variant = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DecomposeFrame(kSimdKernels, DecomposeIntegerStage_SIMD, variant, f.Planes(), f.Scratch(), f.source.data(), kW, kH,
                   kW);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(DecomposeFrameSimd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void DecomposeFrameReference(benchmark::State& state) {
  Frame f;
  const int variant = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DecomposeFrame(kReferenceKernels, DecomposeIntegerStage_Ref, variant, f.Planes(), f.Scratch(), f.source.data(), kW,
                   kH, kW);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(DecomposeFrameReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ReconstructLuma then WriteOutput of a frame; argument: kernel variant. The
// output plane is refilled from a decomposed plane outside the timing.
void ReconstructAndWrite(benchmark::State& state, const KernelDispatch* kernels) {
  Frame f;
  const int variant = static_cast<int>(state.range(0));
  DecomposeFrame(kSimdKernels, DecomposeIntegerStage_SIMD, variant, f.Planes(), f.Scratch(), f.source.data(), kW, kH,
                 kW);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.output.data, f.luma.data, kLumaPlaneFloats * sizeof(float));
    state.ResumeTiming();
    ReconstructLuma(*kernels, variant, f.output.data, f.scratchRow.data, kW);
    WriteOutput(*kernels, variant, kW, f.info, 1.0f, 0.5f, f.output.data, f.outputRow.data(), f.lut.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
// The two steps on their own, SIMD kernels; argument: kernel variant.
void ReconstructLumaOnly(benchmark::State& state) {
  Frame f;
  const int variant = static_cast<int>(state.range(0));
  DecomposeFrame(kSimdKernels, DecomposeIntegerStage_SIMD, variant, f.Planes(), f.Scratch(), f.source.data(), kW, kH,
                 kW);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.output.data, f.luma.data, kLumaPlaneFloats * sizeof(float));
    state.ResumeTiming();
    ReconstructLuma(kSimdKernels, variant, f.output.data, f.scratchRow.data, kW);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(ReconstructLumaOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void WriteOutputOnly(benchmark::State& state) {
  Frame f;
  const int variant = static_cast<int>(state.range(0));
  DecomposeFrame(kSimdKernels, DecomposeIntegerStage_SIMD, variant, f.Planes(), f.Scratch(), f.source.data(), kW, kH,
                 kW);
  std::memcpy(f.output.data, f.luma.data, kLumaPlaneFloats * sizeof(float));
  ReconstructLuma(kSimdKernels, variant, f.output.data, f.scratchRow.data, kW);
  for (auto _ : state) {
    WriteOutput(kSimdKernels, variant, kW, f.info, 1.0f, 0.5f, f.output.data, f.outputRow.data(), f.lut.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(WriteOutputOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(ReconstructAndWrite, Simd, &kSimdKernels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReconstructAndWrite, Reference, &kReferenceKernels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace noctavel
