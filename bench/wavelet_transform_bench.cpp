// Decomposition, reconstruction and output of one frame, at every processor
// level this processor runs, at 720 x 480 and 1920 x 1088, and the integer stage in its SIMD
// forms against the scalar reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/cpu_level.h"
#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "wavelet/d4_kernels.h"
#include "wavelet/decompose.h"
#include "wavelet/reconstruct.h"

namespace noctavel {
namespace {

// Frame sizes by benchmark argument: SD, and HD extended to a multiple of 16.
constexpr int kSizes[2][2] = {{720, 480}, {1920, 1088}};

// 16-byte aligned float storage.
struct AlignedFloats {
  // The byte count is rounded up to a multiple of 16, as std::aligned_alloc requires of its size:
  // 3 floats (12 bytes) ask for 16 bytes, and 5 floats (20 bytes) ask for 32.
  explicit AlignedFloats(size_t count)
      : data(static_cast<float*>(std::aligned_alloc(16, (count * sizeof(float) + 15) / 16 * 16))) {
    // Zeroing gives every buffer defined contents before any benchmark reads it.
    std::memset(data, 0, count * sizeof(float));
  }
  ~AlignedFloats() { std::free(data); }
  // Copying is deleted because two copies would each free the same pointer in their destructors.
  AlignedFloats(const AlignedFloats&) = delete;
  AlignedFloats& operator=(const AlignedFloats&) = delete;
  float* data;
};

// Everything one frame of size index `size` needs, with a video-like random
// source.
struct Frame {
  // Members are initialised in declaration order, so w, h and g must stay declared before the
  // buffers sized from g.planeWidth, g.columnLength and g.lumaPlaneFloats().
  explicit Frame(int size)
      : w(kSizes[size][0]),
        h(kSizes[size][1]),
        g(PlaneGeometryOf(w, h)),
        source(static_cast<size_t>(w) * h),
        lowBand(static_cast<size_t>(h) * g.planeWidth),
        residual(static_cast<size_t>(h) * g.planeWidth),
        luma(g.lumaPlaneFloats()),
        output(g.lumaPlaneFloats()),
        scratchRow(g.columnLength),
        outputRow(kOutputTileValues),
        fieldRows0(g.planeWidth),
        fieldRows1(g.planeWidth),
        edit(static_cast<size_t>(w) * h),
        temp(static_cast<size_t>(w) * h),
        lut(8192) {
    // The fixed seed gives every run and every benchmark the same source pixels.
    std::mt19937 rng(1);
    for (YcPixel& p : source) {
      // rng() % 4097 spans 0 .. 4096, so luma covers 0 .. 4096 and chroma, shifted by 2048, covers
      // -2048 .. +2048.
      p = YcPixel{static_cast<int16_t>(rng() % 4097), static_cast<int16_t>(static_cast<int>(rng() % 4097) - 2048),
                  static_cast<int16_t>(static_cast<int>(rng() % 4097) - 2048)};
    }
    // temp starts as a copy of source and is handed to WriteOutput through Temp().
    temp = source;
    // Entry i holds i - 4095, so index 0 gives -4095 and index 8191 gives 4096.
    for (int i = 0; i < 8192; ++i) lut[i] = static_cast<int16_t>(i - 4095);
  }
  // The views only point into Frame's buffers, so they are valid only while the Frame lives.
  SlotPlanes Planes() { return SlotPlanes{lowBand.data(), residual.data(), luma.data}; }
  DecomposeScratch Scratch() { return DecomposeScratch{{fieldRows0.data(), fieldRows1.data()}, scratchRow.data}; }
  ConstYcView Source() const { return ConstYcView{source.data(), w, h, w}; }
  YcView Edit() { return YcView{edit.data(), w, h, w}; }
  ConstYcView Temp() const { return ConstYcView{temp.data(), w, h, w}; }
  // The SIMD kernel table and the integer-stage table are both indexed by the same level, which
  // comes from Levels().
  void Decompose(int level) {
    DecomposeFrame(kSimdKernels.level[level], kSimdIntegerStages.level[level], g, Planes(), Scratch(), Source());
  }
  // ReconstructLuma works on output.data, so each timed pass first restores it from the decomposed
  // luma plane to start from identical input.
  void RefillOutput() { std::memcpy(output.data, luma.data, g.lumaPlaneFloats() * sizeof(float)); }
  // Widening to int64_t before multiplying keeps the later product with iterations() in 64 bits.
  int64_t Pixels() const { return int64_t{w} * h; }

  int w, h;
  PlaneGeometry g;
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
};

// Only the 720 x 480 frame is used, so every integer-stage variant is timed on identical input.
void IntegerStage(benchmark::State& state, IntegerStageFn fn) {
  Frame f(0);
  for (auto _ : state) {
    fn(f.Source(), 0, f.w, f.g.planeWidth, f.lowBand.data(), f.residual.data(), f.fieldRows0.data(),
       f.fieldRows1.data());
    // ClobberMemory stops the compiler from dropping the stage's stores as unused.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * f.Pixels());
}
BENCHMARK_CAPTURE(IntegerStage, Ref, DecomposeIntegerStage_Ref)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(IntegerStage, MMX, DecomposeIntegerStage_MMX)->Unit(benchmark::kMicrosecond);
#if defined(__x86_64__)
// The SSE2 and AVX2 variants are registered only on 64-bit x86 builds.
BENCHMARK_CAPTURE(IntegerStage, SSE2, DecomposeIntegerStage_SSE2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(IntegerStage, AVX2, DecomposeIntegerStage_AVX2)->Unit(benchmark::kMicrosecond);
#endif

// The levels this processor runs, as benchmark arguments.
std::vector<int64_t> Levels() {
  std::vector<int64_t> levels;
  // With DetectCpuLevel() at 2 and kMaxCpuLevel at 3, the list is {1, 2}; if the detected level is
  // below 1, the list is empty.
  for (int level = 1; level <= std::min(DetectCpuLevel(), kMaxCpuLevel); ++level) levels.push_back(level);
  return levels;
}

// The whole decomposition of a frame; arguments: processor level, size index.
void DecomposeFrameSimd(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(1)));
  const int level = static_cast<int>(state.range(0));
  for (auto _ : state) {
    f.Decompose(level);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * f.Pixels());
}
// Every level is paired with both size indices; on a level-2 processor that gives (1,0), (1,1),
// (2,0) and (2,1).
BENCHMARK(DecomposeFrameSimd)->ArgsProduct({Levels(), {0, 1}})->Unit(benchmark::kMicrosecond);

void DecomposeFrameReference(benchmark::State& state) {
  Frame f(0);
  const int level = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DecomposeFrame(kReferenceKernels.level[level], DecomposeIntegerStage_Ref, f.g, f.Planes(), f.Scratch(), f.Source());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * f.Pixels());
}
// Levels 1 and 2 are fixed here rather than taken from Levels(), and only the SD frame is used.
BENCHMARK(DecomposeFrameReference)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// ReconstructLuma then WriteOutput of a frame. The output plane is refilled
// from a decomposed plane outside the timing. Arguments: processor level,
// size index.
void ReconstructAndWrite(benchmark::State& state, const KernelDispatch* dispatch) {
  Frame f(static_cast<int>(state.range(1)));
  const int level = static_cast<int>(state.range(0));
  const D4Kernels& kernels = dispatch->level[level];
  // The frame is decomposed once, before the loop, so the decomposition is not timed.
  f.Decompose(level);
  for (auto _ : state) {
    // Pausing keeps the refill copy out of the measured time.
    state.PauseTiming();
    f.RefillOutput();
    state.ResumeTiming();
    ReconstructLuma(kernels, f.g, f.output.data, f.scratchRow.data, 0, f.w);
    WriteOutput(kernels, f.g, f.Edit(), f.Temp(), 0, 1.0f, 0.5f, f.output.data, f.outputRow.data(),
                DescribeChromaGammaLut(f.lut.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * f.Pixels());
}
// The two steps on their own, SIMD kernels; arguments: processor level, size
// index.
void ReconstructLumaOnly(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(1)));
  const int level = static_cast<int>(state.range(0));
  f.Decompose(level);
  for (auto _ : state) {
    state.PauseTiming();
    f.RefillOutput();
    state.ResumeTiming();
    ReconstructLuma(kSimdKernels.level[level], f.g, f.output.data, f.scratchRow.data, 0, f.w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * f.Pixels());
}
BENCHMARK(ReconstructLumaOnly)->ArgsProduct({Levels(), {0, 1}})->Unit(benchmark::kMicrosecond);

void WriteOutputOnly(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(1)));
  const int level = static_cast<int>(state.range(0));
  f.Decompose(level);
  f.RefillOutput();
  // The frame is reconstructed once, outside the loop, so only WriteOutput is timed; the output
  // plane is not refilled between iterations.
  ReconstructLuma(kSimdKernels.level[level], f.g, f.output.data, f.scratchRow.data, 0, f.w);
  for (auto _ : state) {
    WriteOutput(kSimdKernels.level[level], f.g, f.Edit(), f.Temp(), 0, 1.0f, 0.5f, f.output.data, f.outputRow.data(),
                DescribeChromaGammaLut(f.lut.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * f.Pixels());
}
BENCHMARK(WriteOutputOnly)->ArgsProduct({Levels(), {0, 1}})->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(ReconstructAndWrite, Simd, &kSimdKernels)
    ->ArgsProduct({Levels(), {0, 1}})
    ->Unit(benchmark::kMicrosecond);
// The reference kernels run only at levels 1 and 2, and only on the SD frame.
BENCHMARK_CAPTURE(ReconstructAndWrite, Reference, &kReferenceKernels)
    ->ArgsProduct({{1, 2}, {0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace noctavel
