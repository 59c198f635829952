#include "pipeline/adaptive_frame.h"

#if defined(__x86_64__)

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "adaptive/chroma_stage.h"
#include "adaptive/luma_stage.h"
#include "adaptive/noise_estimate.h"
#include "lowband/lowband_window.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/reconstruct.h"

namespace noctavel {

namespace {

// The integer stage takes rows of up to 720 pixels whole: its ring of
// compacted chroma rows and its FieldRowBuffers' rows (8 rows of 2 w int16,
// 23 KiB) stay in the level-1 cache, and narrower strips cost more in
// per-row work than they save (bench AdaptiveIntegerStage). Wider frames go
// in strips of this width.
constexpr int kIntegerStripColumns = 720;

// A slot's integer plane holds a chroma plane in this mode, `kind` 0 the
// low band's and 1 the residual's. The chroma means read 14 of them side by
// side, and the engine's planes start on page boundaries: at the same offset
// in their pages, the 14 streams' lines would fall in the same sets of the
// level-1 cache (one 4 KiB page spans its sets) and evict each other. So each
// plane starts its own number of cache lines into the integer plane, the
// slots 6 lines apart, a slot's two planes half a page apart. The integer
// plane has room: its 6 PW rows bytes (PW >= w + 80, rows >= h) hold the
// chroma's 4 w h bytes with a third to spare, far more than the 4 KiB the
// alignment and the offset take at most.
constexpr uintptr_t kCacheLineBytes = 64;
int16_t* ChromaPlaneOf(YcPixel* plane, int slot, int kind) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(plane) + kCacheLineBytes - 1) & ~(kCacheLineBytes - 1);
  const uintptr_t lines = static_cast<uintptr_t>(6 * slot + 32 * kind) % 64;
  return reinterpret_cast<int16_t*>(start + lines * kCacheLineBytes);
}
int16_t* LowBandChroma(Engine& engine, int slot) { return ChromaPlaneOf(engine.cache.lowBand[slot], slot, 0); }
int16_t* ResidualChroma(Engine& engine, int slot) { return ChromaPlaneOf(engine.cache.residual[slot], slot, 1); }

// The adaptive buffers, carved from one allocation in this order, each
// starting on the engine's alignment.
struct AdaptiveLayout {
  size_t noiseMap, floatScratch, histogram, means, weights, intScratch, integerScratch, total;
};

AdaptiveLayout LayoutFor(int maxWidth, int maxHeight, int cpuLevel) {
  const size_t align = BufferAlignment(cpuLevel);
  const PlaneGeometry g = PlaneGeometryOf(RoundUpTo16(maxWidth), RoundUpTo16(maxHeight));
  const size_t pixels = static_cast<size_t>(g.width) * g.height;
  const size_t scratchFloats = std::max({adaptive::kNoiseScratchFloats(g.planeWidth),
                                         adaptive::kTemporalScratchFloats(g.columnLength),
                                         adaptive::kShrinkScratchFloats(g.planeWidth)});
  AdaptiveLayout l{};
  size_t at = 0;
  auto take = [&](size_t bytes) {
    const size_t start = at;
    at = (at + bytes + align - 1) / align * align;
    return start;
  };
  l.noiseMap = take(adaptive::NoiseMapFloats(g.planeWidth, g.columnLength) * sizeof(float));
  l.floatScratch = take(scratchFloats * sizeof(float));
  l.histogram = take(4 * size_t{adaptive::kNoiseBins} * sizeof(uint32_t));
  l.means = take(2 * pixels * sizeof(int16_t));
  l.weights = take(2 * pixels * sizeof(int16_t));
  l.intScratch = take(adaptive::kLeeScratchInts(g.width) * sizeof(int32_t));
  l.integerScratch = take(IntegerChromaScratchValues(g.width) * sizeof(int16_t));
  l.total = at + align - 1;
  return l;
}

}  // namespace

size_t AdaptiveBufferBytes(int maxWidth, int maxHeight, int cpuLevel) {
  return LayoutFor(maxWidth, maxHeight, cpuLevel).total;
}

bool AllocateAdaptiveBuffers(Engine& engine) {
  AdaptiveState& a = engine.adaptive;
  const AdaptiveLayout l = LayoutFor(engine.maxWidth, engine.maxHeight, engine.cpuLevel);
  a.block = engine.allocate != nullptr ? engine.allocate(l.total) : std::malloc(l.total);
  if (a.block == nullptr) return false;
  // Zeroed, so that nothing ever reads memory no stage has written.
  std::memset(a.block, 0, l.total);
  const size_t align = BufferAlignment(engine.cpuLevel);
  char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(a.block) + align - 1) & ~uintptr_t{align - 1});
  a.noiseMap = reinterpret_cast<float*>(base + l.noiseMap);
  a.floatScratch = reinterpret_cast<float*>(base + l.floatScratch);
  a.histogram = reinterpret_cast<uint32_t*>(base + l.histogram);
  a.means = reinterpret_cast<int16_t*>(base + l.means);
  a.weights = reinterpret_cast<int16_t*>(base + l.weights);
  a.intScratch = reinterpret_cast<int32_t*>(base + l.intScratch);
  a.integerScratch = reinterpret_cast<int16_t*>(base + l.integerScratch);
  return true;
}

void ReleaseAdaptiveBuffers(Engine& engine) {
  AdaptiveState& a = engine.adaptive;
  if (a.block != nullptr) {
    if (engine.release != nullptr) engine.release(a.block);
    else std::free(a.block);
  }
  const bool enabled = a.enabled;
  const double noiseCodes = a.noiseCodes, strength = a.strength;
  a = AdaptiveState{};
  a.enabled = enabled;
  a.noiseCodes = noiseCodes;
  a.strength = strength;
}

void DecomposeAdaptive(Engine& engine, const PlaneGeometry& g, int slot, ConstYcView source) {
  AdaptiveState& a = engine.adaptive;
  const StageKernels& k = engine.kernels;
  // Nothing but the chroma reads the slot's integer planes in this mode (the
  // engine runs in one mode for its life, and its cache starts empty): they
  // hold chroma planes, rows 2 w' apart, which the integer stage writes
  // directly.
  int16_t* const lowBand = LowBandChroma(engine, slot);
  int16_t* const residual = ResidualChroma(engine, slot);
  for (int x0 = 0; x0 < g.width; x0 += kIntegerStripColumns) {
    const int x1 = std::min(g.width, x0 + kIntegerStripColumns);
    k.integerChroma(source, x0, x1, lowBand + 2 * x0, residual + 2 * x0, 2 * g.width, a.integerScratch,
                    engine.buffers.fieldRows[0], engine.buffers.fieldRows[1]);
  }
  adaptive::DecomposeWholeLuma(*k.kernels, k.adaptive->loadLuma, g, source, engine.cache.luma[slot],
                               engine.buffers.scratchRows[0]);
  a.generations[slot] += 1;
  AdaptiveSlotNoise& noise = a.slots[slot];
  noise = AdaptiveSlotNoise{};
  if (a.noiseCodes > 0) return;
  adaptive::LumaNoiseStatistic(k.adaptive->noiseBlocks, engine.cache.luma[slot], nullptr, g, a.floatScratch,
                               a.histogram, noise.luma);
  noise.chroma = adaptive::ChromaNoiseStatistic(k.adaptive->jointChromaBins, residual, 2 * g.width, g.width,
                                                g.height, a.histogram);
}

namespace {

struct FrameNoise {
  adaptive::LumaNoise luma;
  double chromaQuarter;  // chroma noise in the residual's quarter units
};

FrameNoise NoiseOfFrame(Engine& engine, const PlaneGeometry& g, int t, int frameCount) {
  AdaptiveState& a = engine.adaptive;
  FrameNoise n{};
  if (a.noiseCodes > 0) {
    n.luma = adaptive::LumaNoiseFromCodes(a.noiseCodes);
    n.chromaQuarter = a.noiseCodes * adaptive::kChromaPerCode / 4.0;
    return n;
  }
  const int radius = engine.params.frameRadius;
  const int first = std::max(0, t - radius);
  const int last = std::min(frameCount - 1, t + radius);
  double frames[kMaxWindowSize][4], pairs[kMaxWindowSize][4], chroma[kMaxWindowSize];
  int frameCountIn = 0, pairCount = 0;
  for (int d = first; d <= last; ++d) {
    AdaptiveSlotNoise& s = a.slots[d % kCacheSlots];
    std::copy(s.luma, s.luma + 4, frames[frameCountIn]);
    chroma[frameCountIn] = s.chroma;
    ++frameCountIn;
    if (d == last) continue;
    const int next = (d + 1) % kCacheSlots;
    if (!s.pairValid || s.pairGeneration != a.generations[next]) {
      adaptive::LumaNoiseStatistic(engine.kernels.adaptive->noiseBlocks, engine.cache.luma[d % kCacheSlots],
                                   engine.cache.luma[next], g, a.floatScratch, a.histogram, s.pair);
      s.pairValid = true;
      s.pairGeneration = a.generations[next];
    }
    std::copy(s.pair, s.pair + 4, pairs[pairCount++]);
  }
  n.luma = adaptive::CombineLumaNoise(frames, frameCountIn, pairs, pairCount);
  std::sort(chroma, chroma + frameCountIn);
  n.chromaQuarter = chroma[frameCountIn / 2];
  return n;
}

// The noise the stages derive their thresholds, weights and shrinkage from:
// the estimate times the strength (a factor of 1 leaves every bit).
FrameNoise Scaled(FrameNoise n, double strength) {
  for (double& sigma : n.luma.subband) sigma *= strength;
  n.luma.pixel *= strength;
  n.chromaQuarter *= strength;
  return n;
}

}  // namespace

void RunAdaptiveFrame(Engine& engine, const PlaneGeometry& g, int t, int frameCount, YcView edit) {
  AdaptiveState& a = engine.adaptive;
  const StageKernels& k = engine.kernels;
  const int radius = engine.params.frameRadius;
  const FrameNoise estimate = NoiseOfFrame(engine, g, t, frameCount);
  a.lumaCodes = estimate.luma.pixel / adaptive::kLumaPerCode;
  a.chromaCodes = 4.0 * estimate.chromaQuarter / adaptive::kChromaPerCode;
  const FrameNoise noise = Scaled(estimate, a.strength);

  // Luma: the temporal mean of the FrameWindow into the output plane, then
  // the 2-D shrinkage in place (the lines it writes are the ones it has just
  // read, still in the caches), and the plane is reconstructed.
  int slots[kMaxWindowSize];
  const int size = BuildFrameWindow(radius, t, engine.cache.tags, slots);
  const float* window[kMaxWindowSize];
  for (int i = 0; i < size; ++i) window[i] = engine.cache.luma[slots[i]];
  const float* centre = engine.cache.luma[t % kCacheSlots];
  adaptive::RunPatchTemporal(k.adaptive->patchTemporalPlane, g, window, size - 1, centre, engine.buffers.outputLuma,
                             a.noiseMap, static_cast<float>(adaptive::PatchSigma(noise.luma.pixel)), a.floatScratch);
  adaptive::RunSpatialShrink(k.adaptive->shrinkSegment, g, engine.buffers.outputLuma, a.noiseMap, engine.buffers.outputLuma,
                             noise.luma, a.floatScratch);

  // Chroma: the low-band filter's window, mirrored at both ends.
  int frames[kLowBandMaxNeighbours];
  const int count = LowBandNeighbourFrames(t, frameCount, radius, frames);
  // The slots' chroma planes (DecomposeAdaptive wrote them).
  const int16_t* low[kLowBandMaxNeighbours];
  const int16_t* residual[kLowBandMaxNeighbours];
  for (int i = 0; i < count; ++i) {
    low[i] = LowBandChroma(engine, frames[i] % kCacheSlots);
    residual[i] = ResidualChroma(engine, frames[i] % kCacheSlots);
  }
  const adaptive::ChromaWindow chromaWindow{LowBandChroma(engine, t % kCacheSlots),
                                            ResidualChroma(engine, t % kCacheSlots),
                                            low,
                                            residual,
                                            count,
                                            2 * g.width};
  // No gains, offset, hue or gamma: chroma clamped as the exact mode's
  // neutral gamma table clamps it, luma gain 1 with the rounding offset of
  // its neutral setting. The Lee filter writes the output's pixels (luma 0),
  // whose luma the reconstruction then fills in.
  constexpr int16_t kNeutralChromaLimit = 2046;
  const YcView frame{edit.Row(0), g.width, g.height, edit.stride};
  adaptive::RunChroma(*k.adaptive, chromaWindow, noise.chromaQuarter, frame, kNeutralChromaLimit, a.means, a.weights,
                      a.intScratch);

  ReconstructLuma(*k.kernels, g, engine.buffers.outputLuma, engine.buffers.scratchRows[0], 0, g.width);
  WriteLuma(*k.kernels, g, frame, 1.0f, 0.5f, engine.buffers.outputLuma, engine.buffers.outputRow);
}

}  // namespace noctavel

#else  // the adaptive mode is not built

namespace noctavel {

size_t AdaptiveBufferBytes(int, int, int) { return 0; }
bool AllocateAdaptiveBuffers(Engine&) { return false; }
void ReleaseAdaptiveBuffers(Engine& engine) { engine.adaptive.block = nullptr; }
void DecomposeAdaptive(Engine&, const PlaneGeometry&, int, ConstYcView) {}
void RunAdaptiveFrame(Engine&, const PlaneGeometry&, int, int, YcView) {}

}  // namespace noctavel

#endif
