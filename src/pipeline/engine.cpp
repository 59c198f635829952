#include "pipeline/engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/cpu_level.h"
#include "base/huge_pages.h"
#include "pipeline/adaptive_frame.h"

namespace noctavel {
namespace {

constexpr size_t kOutputRowBytes = 6400;  // h'/2 int16 values up to h' = 6,400
constexpr size_t kLutBytes = kChromaGammaLutSize * sizeof(int16_t);

// Aligned buffers come from allocations alignment - 1 bytes larger than
// their contents, starting at the first aligned boundary inside them.
size_t Slack(const BufferSizes& z) { return z.alignment - 1; }

// At 720 x 480: 512 x 800 x 6 = 2,457,600 bytes per integer plane, 12,800 per
// FieldRowBuffer, three scratch rows of 800 floats, 800 x 512 x 4 =
// 1,638,400 bytes per LumaPlane.
size_t IntegerPlaneBytes(const BufferSizes& z) {
  return size_t(z.integerPlaneRows) * size_t(z.planeWidth) * sizeof(YcPixel);
}
size_t FieldRowBytes(const BufferSizes& z) { return size_t(z.planeWidth) * sizeof(FieldRowEntry); }
size_t LumaPlaneBytes(const BufferSizes& z) { return z.lumaPlaneFloats * sizeof(float); }

bool LimitAccepted(int maxWidth, int maxHeight) {
  return maxWidth >= 1 && maxHeight >= 1 && maxWidth <= kLibraryMaxWidth && maxHeight <= kLibraryMaxHeight;
}

template <typename T>
T* AlignedStart(void* block, const BufferSizes& z) {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<T*>((raw + Slack(z)) & ~uintptr_t{Slack(z)});
}

void* Allocate(const Engine& engine, size_t bytes) {
  return engine.allocate != nullptr ? engine.allocate(bytes) : std::malloc(bytes);
}

// A block that starts as zeros. From the C library it comes from calloc, which
// for large blocks maps zero pages without touching them: a large engine's
// memory is then faulted in where a frame uses it, not all at creation.
void* AllocateZeroed(const Engine& engine, size_t bytes) {
  if (engine.allocate == nullptr) return std::calloc(1, bytes);
  if (engine.allocateZeroed != nullptr) return engine.allocateZeroed(bytes);
  void* block = engine.allocate(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void Release(const Engine& engine, void* block) {
  if (block == nullptr) return;
  if (engine.release != nullptr) {
    engine.release(block);
  } else {
    std::free(block);
  }
}

// Frees whatever exists and clears every pointer into it.
void FreeAll(Engine& engine) {
  WorkBuffers& b = engine.buffers;
  for (void*& block : b.integerPlaneBlocks) {
    Release(engine, block);
    block = nullptr;
  }
  for (FieldRowEntry*& rows : b.fieldRows) {
    Release(engine, rows);
    rows = nullptr;
  }
  for (void** block : {&b.scratchBlock, &b.lumaBlock, &b.outputRowBlock}) {
    Release(engine, *block);
    *block = nullptr;
  }
  Release(engine, b.chromaGammaLut);
  ReleaseAdaptiveBuffers(engine);
  b = WorkBuffers{};
  engine.chromaTable = ChromaGammaTable{};
  for (int s = 0; s < kCacheSlots; ++s) {
    engine.cache.lowBand[s] = nullptr;
    engine.cache.residual[s] = nullptr;
    engine.cache.luma[s] = nullptr;
  }
  engine.usable = false;
}

// Allocates every buffer in the order of the inventory: the two integer planes
// of each slot, slot after slot; the field row buffers; the scratch rows; the
// eleven LumaPlanes; the output row; the gamma table.
bool AllocateAll(Engine& engine) {
  WorkBuffers& b = engine.buffers;
  const BufferSizes& z = engine.sizes;
  for (int s = 0; s < kCacheSlots; ++s) {
    for (int kind = 0; kind < 2; ++kind) {
      void* plane = Allocate(engine, IntegerPlaneBytes(z));
      if (plane == nullptr) return false;
      b.integerPlaneBlocks[2 * s + kind] = plane;
    }
    engine.cache.lowBand[s] = static_cast<YcPixel*>(b.integerPlaneBlocks[2 * s]);
    engine.cache.residual[s] = static_cast<YcPixel*>(b.integerPlaneBlocks[2 * s + 1]);
  }
  for (FieldRowEntry*& rows : b.fieldRows) {
    rows = static_cast<FieldRowEntry*>(Allocate(engine, FieldRowBytes(z)));
    if (rows == nullptr) return false;
  }

  b.scratchBlock = Allocate(engine, 3 * size_t(z.scratchRowFloats) * sizeof(float) + Slack(z));
  if (b.scratchBlock == nullptr) return false;
  for (int r = 0; r < 3; ++r) b.scratchRows[r] = AlignedStart<float>(b.scratchBlock, z) + r * z.scratchRowFloats;

  // The planes start as zeros, so nothing ever reads uninitialised memory
  // (the output plane keeps its content when no shrinkage kernel runs).
  b.lumaBlock = AllocateZeroed(engine, (kCacheSlots + 1) * LumaPlaneBytes(z) + Slack(z));
  if (b.lumaBlock == nullptr) return false;
  AdviseHugePages(b.lumaBlock, (kCacheSlots + 1) * LumaPlaneBytes(z));
  float* luma = AlignedStart<float>(b.lumaBlock, z);
  for (int s = 0; s < kCacheSlots; ++s) engine.cache.luma[s] = luma + size_t(s) * z.lumaPlaneFloats;
  b.outputLuma = luma + size_t{kCacheSlots} * z.lumaPlaneFloats;

  b.outputRowBlock = Allocate(engine, kOutputRowBytes + Slack(z));
  if (b.outputRowBlock == nullptr) return false;
  b.outputRow = AlignedStart<int16_t>(b.outputRowBlock, z);

  // Until the first update the table maps every chroma value to 0.
  b.chromaGammaLut = static_cast<int16_t*>(AllocateZeroed(engine, kLutBytes));
  if (b.chromaGammaLut == nullptr) return false;
  engine.chromaTable = DescribeChromaGammaLut(b.chromaGammaLut);
  return true;
}

}  // namespace

size_t BufferSizes::TotalBytes() const {
  return 2 * kCacheSlots * IntegerPlaneBytes(*this) + 2 * FieldRowBytes(*this) +
         (3 * size_t(scratchRowFloats) * sizeof(float) + Slack(*this)) +
         ((kCacheSlots + 1) * LumaPlaneBytes(*this) + Slack(*this)) +
         (kOutputRowBytes + Slack(*this)) + kLutBytes;
}

size_t BufferAlignment(int cpuLevel) { return cpuLevel >= kCpuLevelAvx2 ? 32 : 16; }

BufferSizes BufferSizesFor(int maxWidth, int maxHeight, int cpuLevel) {
  const PlaneGeometry g = PlaneGeometryOf(RoundUpTo16(maxWidth), RoundUpTo16(maxHeight));
  BufferSizes z;
  z.planeWidth = g.planeWidth;
  z.integerPlaneRows = std::max(kMinPlaneRows, g.height);
  z.scratchRowFloats = std::max({kMinPlaneWidth, g.planeWidth, g.columnLength, g.dotLength});
  z.lumaPlaneFloats = g.lumaPlaneFloats();
  z.alignment = BufferAlignment(cpuLevel);
  return z;
}

StageKernels SelectStageKernels(const StageSet& stages, int level) {
  StageKernels k;
  if (level < 1 || level > kMaxCpuLevel) return k;
  k.kernels = &stages.kernels->level[level];
  k.integerStage = stages.integerStages->level[level];
  k.temporal = &stages.temporal->level[level];
  k.lowBand = stages.lowBand->level[level];
  k.adaptive = stages.adaptive != nullptr ? &stages.adaptive->level[level] : nullptr;
  k.integerChroma = stages.integerChroma != nullptr ? stages.integerChroma->level[level] : nullptr;
  return k;
}

void InitializeEngine(Engine& engine, const EngineOptions& options) {
  ReleaseEngine(engine);
  const int32_t level = options.forcedCpuLevel >= 0 ? options.forcedCpuLevel : DetectCpuLevel();
  engine.cpuLevel = level <= kMaxCpuLevel ? level : kCpuLevelNone;
  engine.stages = options.stages != nullptr ? options.stages : &kSimdStages;
  engine.kernels = SelectStageKernels(*engine.stages, engine.cpuLevel);
  engine.allocate = options.allocate;
  engine.release = options.release;
  engine.allocateZeroed = options.allocateZeroed;
  engine.maxWidth = options.maxWidth;
  engine.maxHeight = options.maxHeight;
  engine.slotsKeyedBySize = options.slotsKeyedBySize;
  engine.adaptive = AdaptiveState{};
  engine.params = DerivedParameters{};
  engine.ringingTaps = RingingTaps{};
  for (int32_t& tag : engine.cache.tags) tag = -1;
  engine.cache.stripLayout = false;
  if (!LimitAccepted(options.maxWidth, options.maxHeight)) return;
  engine.sizes = BufferSizesFor(options.maxWidth, options.maxHeight, engine.cpuLevel);
  if (AllocateAll(engine)) {
    engine.usable = true;
  } else {
    FreeAll(engine);
  }
}

void ReleaseEngine(Engine& engine) {
  engine.runBuffers = RunBuffers{};
  // The scratch rows' allocation marks that buffers exist.
  if (engine.buffers.scratchBlock == nullptr) return;
  FreeAll(engine);
}

void ResetFrameCache(Engine& engine) {
  for (int32_t& tag : engine.cache.tags) tag = -1;
  engine.cache.stripLayout = false;
}

void UpdateEngine(Engine& engine, const int32_t tracks[kTrackCount], const int32_t checks[kCheckCount]) {
  engine.params = DeriveParameters(tracks, checks);
  ResetFrameCache(engine);
  if (engine.buffers.chromaGammaLut != nullptr) {
    BuildChromaGammaLut(tracks[kTrackGammaCbCr], engine.buffers.chromaGammaLut);
    engine.chromaTable = DescribeChromaGammaLut(engine.buffers.chromaGammaLut);
  }
  DesignRingingFilters(engine.ringingTaps, engine.params.ringBand[0], engine.params.ringBand[1], engine.params.ringBand[2]);
}

void ApplySettings(Engine& engine, const Settings& settings) {
  UpdateEngine(engine, settings.tracks, settings.checks);
  AdaptiveState& a = engine.adaptive;
  a.enabled = settings.mode == EngineMode::kAdaptive;
  a.noiseCodes = settings.noiseCodes;
  a.strength = settings.strength;
  if (a.enabled && engine.usable && a.block == nullptr && !AllocateAdaptiveBuffers(engine)) FreeAll(engine);
}

}  // namespace noctavel
