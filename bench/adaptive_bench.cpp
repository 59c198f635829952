// Per-frame time of each adaptive kernel on a 720 x 480 frame (a plane of
// 800 columns of 512 samples; the chroma's 720 x 480 image), the SIMD
// variants of each level against the scalar references; and the luma
// stage's temporal mean, which skips the margins.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adaptive/adaptive_kernels.h"
#include "adaptive/luma_stage.h"
#include "adaptive/noise_estimate.h"
#include "base/cpu_level.h"
#include "base/plane_geometry.h"
#include "base/yc_pixel.h"
#include "wavelet/d4_kernels.h"
#include "wavelet/decompose.h"

namespace noctavel::adaptive {
namespace {

const PlaneGeometry kGeometry = PlaneGeometryOf(720, 480);
constexpr int kNeighbours = 6;  // radius 3

// Seven planes of noise around a slowly varying picture (the centre and six
// neighbours), and the chroma images alike.
struct Inputs {
  Inputs() {
    std::mt19937 engine(1234);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    const size_t n = kGeometry.lumaPlaneFloats();
    for (auto& p : planes) {
      p.resize(n);
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<float>((i * 7) % 257) - 128.0f + noise(engine);
    }
    noiseMap.assign(n, 0.5f);
    out.resize(n);
    map.resize(n);
    scratch.resize(std::max({kNoiseScratchFloats(kGeometry.planeWidth), kTemporalScratchFloats(kGeometry.columnLength),
                             kShrinkScratchFloats(kGeometry.planeWidth)}));
    const size_t pixels = size_t(kGeometry.width) * kGeometry.height;
    for (auto& c : chroma) {
      c.resize(2 * pixels);
      for (int16_t& v : c) v = static_cast<int16_t>(noise(engine) * 4);
    }
    temp.resize(pixels);
    means.resize(2 * pixels);
    weights.resize(2 * pixels);
    intScratch.resize(kLeeScratchInts(kGeometry.width));
    histogram.resize(4 * kNoiseBins);
  }
  std::vector<float> planes[kNeighbours + 1];
  std::vector<float> noiseMap, out, map, scratch;
  std::vector<int16_t> chroma[kNeighbours + 1];  // chroma planes, 2 values per pixel
  std::vector<YcPixel> temp;
  std::vector<int16_t> means, weights;
  std::vector<int32_t> intScratch;
  std::vector<uint32_t> histogram;
};

Inputs& Shared() {
  static Inputs inputs;
  return inputs;
}

// The vertical bands' limits: coarse, level 3, level 2, level 1.
int BandStart(int b) { return b == 0 ? 0 : kGeometry.columnLength >> (4 - b); }

void BM_PatchTemporal(benchmark::State& state, PatchTemporalFn fn) {
  Inputs& in = Shared();
  const float* window[kNeighbours];
  for (int k = 0; k < kNeighbours; ++k) window[k] = in.planes[k + 1].data();
  for (auto _ : state) {
    for (int b = 0; b < 4; ++b) {
      const int end = b == 3 ? kGeometry.columnLength : BandStart(b + 1);
      fn(window, kNeighbours, in.planes[0].data(), in.out.data(), in.map.data(), kGeometry.planeWidth,
         kGeometry.columnLength, BandStart(b), end, 20.0f, in.scratch.data());
    }
    benchmark::ClobberMemory();
  }
}

void BM_PatchTemporalPlane(benchmark::State& state, PatchTemporalPlaneFn fn) {
  Inputs& in = Shared();
  const float* window[kNeighbours];
  for (int k = 0; k < kNeighbours; ++k) window[k] = in.planes[k + 1].data();
  for (auto _ : state) {
    fn(window, kNeighbours, in.planes[0].data(), in.out.data(), in.map.data(), kGeometry.planeWidth,
       kGeometry.columnLength, 20.0f, in.scratch.data());
    benchmark::ClobberMemory();
  }
}

// The luma stage's temporal mean, which runs the plane kernel on the
// columns between the margins' blocks of copies alone.
void BM_LumaTemporalStage(benchmark::State& state, PatchTemporalPlaneFn fn) {
  Inputs& in = Shared();
  const float* window[kNeighbours];
  for (int k = 0; k < kNeighbours; ++k) window[k] = in.planes[k + 1].data();
  for (auto _ : state) {
    RunPatchTemporal(fn, kGeometry, window, kNeighbours, in.planes[0].data(), in.out.data(), in.map.data(), 20.0f,
                     in.scratch.data());
    benchmark::ClobberMemory();
  }
}

// A 720 x 480 frame of random luma.
std::vector<YcPixel> RandomFrame() {
  std::vector<YcPixel> frame(size_t(kGeometry.width) * kGeometry.height);
  std::mt19937 engine(99);
  for (YcPixel& p : frame) p = YcPixel{static_cast<int16_t>(engine() % 4096), 0, 0};
  return frame;
}

// The whole luma of a 720 x 480 frame into a plane: the load into columns,
// three D4 levels down each, the margins.
void BM_DecomposeWholeLuma(benchmark::State& state, const D4Kernels* kernels, LoadLumaFn load) {
  Inputs& in = Shared();
  const std::vector<YcPixel> frame = RandomFrame();
  const ConstYcView source{frame.data(), kGeometry.width, kGeometry.height, kGeometry.width};
  for (auto _ : state) {
    DecomposeWholeLuma(*kernels, load, kGeometry, source, in.out.data(), in.scratch.data());
    benchmark::ClobberMemory();
  }
}

// The load alone: a frame's luma into its plane columns, run by run.
void BM_LoadLuma(benchmark::State& state, LoadLumaFn fn) {
  Inputs& in = Shared();
  const std::vector<YcPixel> frame = RandomFrame();
  const ptrdiff_t C = kGeometry.columnLength;
  for (auto _ : state) {
    for (int x = 0; x < kGeometry.width; x += kLoadLumaColumns) {
      fn(frame.data() + x, kGeometry.width, kGeometry.height, kLoadLumaColumns, kGeometry.fieldPad, C,
         in.out.data() + (kGeometry.margin + x) * C);
    }
    benchmark::ClobberMemory();
  }
}

void BM_ShrinkSegment(benchmark::State& state, ShrinkSegmentFn fn) {
  Inputs& in = Shared();
  const float noise2[4] = {400.0f, 400.0f, 400.0f, 400.0f};
  for (auto _ : state) {
    for (int b = 0; b < 4; ++b) {
      const int start = BandStart(b);
      const int half = ((b == 3 ? kGeometry.columnLength : BandStart(b + 1)) - start) / 2;
      for (int f = 0; f < 2; ++f) {
        fn(in.planes[0].data(), in.noiseMap.data(), in.out.data(), kGeometry.planeWidth, kGeometry.columnLength,
           start + f * half, start + (f + 1) * half, noise2, in.scratch.data());
      }
    }
    benchmark::ClobberMemory();
  }
}

// The statistic of a pair of frames: the blocks and rows of both fields of
// a 720 x 480 frame.
void BM_NoiseBlocks(benchmark::State& state, NoiseBlocksFn fn) {
  Inputs& in = Shared();
  const NoiseBlockLayout layout = NoiseBlockLayoutOf(kGeometry);
  const NoiseRows rows = NoiseRowsOf(kGeometry);
  for (auto _ : state) {
    for (int f = 0; f < 2; ++f) {
      fn(in.planes[0].data(), in.planes[1].data(), kGeometry.planeWidth, kGeometry.columnLength, rows.start[f],
         rows.pairs, layout, in.scratch.data(), in.histogram.data());
    }
    benchmark::ClobberMemory();
  }
}

// Both passes (the low band's planes and, in reverse order, the residual's).
void BM_ChromaMeans(benchmark::State& state, ChromaMeanFn fn) {
  Inputs& in = Shared();
  const int16_t* low[kNeighbours];
  const int16_t* residual[kNeighbours];
  for (int k = 0; k < kNeighbours; ++k) {
    low[k] = in.chroma[k + 1].data();
    residual[k] = in.chroma[kNeighbours - 1 - k].data();
  }
  const ChromaMeanPass lowPass{in.chroma[0].data(), low, 120, kLeeWeightLow};
  const ChromaMeanPass residualPass{in.chroma[kNeighbours].data(), residual, 120, kLeeWeightResidual};
  for (auto _ : state) {
    fn(kGeometry.width, kGeometry.height, 2 * kGeometry.width, kNeighbours, lowPass, residualPass, in.means.data(),
       in.weights.data());
    benchmark::ClobberMemory();
  }
}

// Both passes as the engine runs them: 14 planes of their own (the centre's
// and six neighbours' low band and residual), each starting a page further
// on, as the tool's packed slots do; `staggered`, each plane a different
// number of cache lines into its page as the engine places them (see
// ChromaPlaneOf in pipeline/adaptive_frame.cpp). The unstaggered planes'
// streams share their level-1 sets.
void BM_ChromaMeansFrameWindow(benchmark::State& state, ChromaMeanFn fn, bool staggered) {
  constexpr size_t kPage = 4096;
  constexpr int kPlanes = 2 * (kNeighbours + 1);
  const size_t values = 2 * size_t(kGeometry.width) * kGeometry.height;
  const size_t planeBytes = (values * sizeof(int16_t) + 2 * kPage - 1) / kPage * kPage;
  const std::unique_ptr<void, decltype(&std::free)> pool(std::aligned_alloc(kPage, kPlanes * planeBytes), &std::free);
  std::mt19937 engine(99);
  std::normal_distribution<float> noise(0.0f, 80.0f);
  const int16_t* planes[kPlanes];
  for (int j = 0; j < kPlanes; ++j) {
    const int slot = j / 2, kind = j % 2;
    const size_t lines = staggered ? size_t(6 * slot + 32 * kind) % 64 : 0;
    int16_t* p = reinterpret_cast<int16_t*>(static_cast<char*>(pool.get()) + j * planeBytes + 64 * lines);
    for (size_t i = 0; i < values; ++i) p[i] = static_cast<int16_t>(noise(engine));
    planes[j] = p;
  }
  const int16_t* low[kNeighbours];
  const int16_t* residual[kNeighbours];
  for (int k = 0; k < kNeighbours; ++k) {
    low[k] = planes[2 * (k + 1)];
    residual[k] = planes[2 * (k + 1) + 1];
  }
  const ChromaMeanPass lowPass{planes[0], low, 120, kLeeWeightLow};
  const ChromaMeanPass residualPass{planes[1], residual, 120, kLeeWeightResidual};
  Inputs& in = Shared();
  for (auto _ : state) {
    fn(kGeometry.width, kGeometry.height, 2 * kGeometry.width, kNeighbours, lowPass, residualPass, in.means.data(),
       in.weights.data());
    benchmark::ClobberMemory();
  }
}

void BM_ChromaLee(benchmark::State& state, ChromaLeeFn fn) {
  Inputs& in = Shared();
  const YcView temp{in.temp.data(), kGeometry.width, kGeometry.height, kGeometry.width};
  for (int16_t& w : in.weights) w = 16000;
  for (auto _ : state) {
    fn(in.chroma[0].data(), in.weights.data(), 0.01f, temp, 2046, in.intScratch.data());
    benchmark::ClobberMemory();
  }
}

// The integer stage of the adaptive mode on a frame, in strips of
// `state.range(0)` columns, into the two chroma planes.
void BM_AdaptiveIntegerStage(benchmark::State& state, int level) {
  const int columns = static_cast<int>(state.range(0));
  const int w = kGeometry.width, h = kGeometry.height;
  std::mt19937 engine(5);
  std::vector<YcPixel> source(size_t(w) * h);
  for (YcPixel& p : source) {
    p = YcPixel{static_cast<int16_t>(engine() % 4097), static_cast<int16_t>(static_cast<int>(engine() % 4097) - 2048),
                static_cast<int16_t>(static_cast<int>(engine() % 4097) - 2048)};
  }
  const ConstYcView view{source.data(), w, h, w};
  std::vector<int16_t> low(2 * size_t(w) * h), residual(2 * size_t(w) * h);
  std::vector<FieldRowEntry> fieldRows0(kGeometry.planeWidth), fieldRows1(kGeometry.planeWidth);
  std::vector<int16_t> scratch(IntegerChromaScratchValues(w));
  const IntegerChromaFn integerChroma = kSimdIntegerChroma.level[level];
  for (auto _ : state) {
    for (int x0 = 0; x0 < w; x0 += columns) {
      const int x1 = std::min(w, x0 + columns);
      integerChroma(view, x0, x1, low.data() + 2 * x0, residual.data() + 2 * x0, 2 * w, scratch.data(),
                    fieldRows0.data(), fieldRows1.data());
    }
    benchmark::ClobberMemory();
  }
}

// The chroma noise statistic of a frame's residual chroma plane, at a noise
// of `codes` 8-bit codes (std 0.4512 codes * 4681 / 1024 in the residual).
void BM_ChromaNoiseStatistic(benchmark::State& state, JointChromaBinsFn bins, double codes) {
  std::mt19937 engine(77);
  std::normal_distribution<double> noise(0.0, codes * kChromaResidualPerNoise * kChromaPerCode / 4.0);
  std::vector<int16_t> plane(2 * size_t(kGeometry.width) * kGeometry.height);
  for (int16_t& v : plane) v = static_cast<int16_t>(std::lround(noise(engine)));
  std::vector<uint32_t> count(8 * 4096);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ChromaNoiseStatistic(bins, plane.data(), 2 * kGeometry.width, kGeometry.width, kGeometry.height, count.data()));
  }
}

void Register() {
  const int available = DetectCpuLevel();
  struct Variant {
    const char* name;
    const AdaptiveKernels* kernels;
  };
  std::vector<Variant> variants = {{"Ref", &kReferenceAdaptiveKernels.level[kCpuLevelSse]},
                                   {"SSE", &kSimdAdaptiveKernels.level[kCpuLevelSse]}};
  if (available >= kCpuLevelAvx2) variants.push_back({"AVX2", &kSimdAdaptiveKernels.level[kCpuLevelAvx2]});
  for (const Variant& v : variants) {
    const std::string suffix = std::string("/") + v.name;
    const D4Kernels* d4 = std::string(v.name) == "Ref"    ? &kReferenceKernels.level[kCpuLevelSse]
                          : std::string(v.name) == "SSE" ? &kSimdKernels.level[kCpuLevelSse]
                                                          : &kSimdKernels.level[kCpuLevelAvx2];
    benchmark::RegisterBenchmark(("DecomposeWholeLuma" + suffix).c_str(), BM_DecomposeWholeLuma, d4,
                                 v.kernels->loadLuma)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LoadLuma" + suffix).c_str(), BM_LoadLuma, v.kernels->loadLuma)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PatchTemporal" + suffix).c_str(), BM_PatchTemporal, v.kernels->patchTemporal)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PatchTemporalPlane" + suffix).c_str(), BM_PatchTemporalPlane,
                                 v.kernels->patchTemporalPlane)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LumaTemporalStage" + suffix).c_str(), BM_LumaTemporalStage,
                                 v.kernels->patchTemporalPlane)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ShrinkSegment" + suffix).c_str(), BM_ShrinkSegment, v.kernels->shrinkSegment)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("NoiseBlocks" + suffix).c_str(), BM_NoiseBlocks, v.kernels->noiseBlocks)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ChromaMeans" + suffix).c_str(), BM_ChromaMeans, v.kernels->chromaMean)
        ->Unit(benchmark::kMillisecond);
    for (bool staggered : {false, true}) {
      const std::string name = std::string("ChromaMeansFrameWindow/") + (staggered ? "staggered" : "aligned") + suffix;
      benchmark::RegisterBenchmark(name.c_str(), BM_ChromaMeansFrameWindow, v.kernels->chromaMean, staggered)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("ChromaLee" + suffix).c_str(), BM_ChromaLee, v.kernels->chromaLee)
        ->Unit(benchmark::kMillisecond);
    if (v.kernels != &kReferenceAdaptiveKernels.level[kCpuLevelSse]) {
      const int level = std::string(v.name) == "SSE" ? kCpuLevelSse : kCpuLevelAvx2;
      benchmark::RegisterBenchmark(("AdaptiveIntegerStage" + suffix).c_str(), BM_AdaptiveIntegerStage, level)
          ->ArgName("columns")
          ->Arg(64)
          ->Arg(128)
          ->Arg(240)
          ->Arg(720)
          ->Unit(benchmark::kMillisecond);
    }
    for (double codes : {4.0, 14.0, 60.0}) {
      const std::string name = "ChromaNoiseStatistic/" + std::to_string(int(codes)) + "codes" + suffix;
      benchmark::RegisterBenchmark(name.c_str(), BM_ChromaNoiseStatistic, v.kernels->jointChromaBins, codes)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

const int kRegistered = (Register(), 0);

}  // namespace
}  // namespace noctavel::adaptive
