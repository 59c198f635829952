// The engine record: everything the filter keeps between callbacks.
//
// The plug-in owns exactly one engine, created by the initialisation callback
// and destroyed by the exit callback; the command-line tool and the tests
// create as many as they need, one per thread. Stages receive what they need
// as arguments and never reach for an engine themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/cpu_level.h"
#include "base/plane_geometry.h"
#include "base/yc_pixel.h"
#include "adaptive/adaptive_kernels.h"
#include "lowband/lowband_filter.h"
#include "pipeline/adaptive_state.h"
#include "pipeline/parameters.h"
#include "pipeline/settings.h"
#include "prefilter/ringing.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/d4_kernels.h"
#include "wavelet/decompose.h"
#include "wavelet/reconstruct.h"

namespace noctavel {

inline constexpr int kCacheSlots = 10;

// The implementations of every stage the driver calls, as one dispatch table
// per kernel family: the SIMD stages the filter ships, or the scalar
// references composed into a whole pipeline that the tests hold the SIMD
// pipeline to, bit for bit.
struct StageSet {
  const KernelDispatch* kernels;
  const IntegerStageDispatch* integerStages;
  const TemporalDispatch* temporal;
  const LowBandDispatch* lowBand;
  const adaptive::AdaptiveDispatch* adaptive;  // null where the adaptive mode is not built
  const IntegerChromaDispatch* integerChroma;  // the adaptive mode's integer stage; null likewise
};

extern const StageSet kSimdStages;
extern const StageSet kReferenceStages;

// One processor level's entry of every table of a StageSet: what an engine
// calls, chosen once when it is created. At level 0 every entry is empty (no
// kernel runs).
struct StageKernels {
  const D4Kernels* kernels = nullptr;
  IntegerStageFn integerStage = nullptr;
  const TemporalKernels* temporal = nullptr;
  LowBandFilterFn lowBand = nullptr;
  const adaptive::AdaptiveKernels* adaptive = nullptr;
  IntegerChromaFn integerChroma = nullptr;
};

StageKernels SelectStageKernels(const StageSet& stages, int level);

// Ten slots; frame n lives in slot n mod 10. A slot is valid for frame n
// exactly when tags[n mod 10] == n (and, in an engine whose slots are keyed
// by size, when the slot was decomposed at the frame's extended size); -1
// marks an empty slot.
struct FrameCache {
  int32_t tags[kCacheSlots];
  YcPixel* lowBand[kCacheSlots];
  YcPixel* residual[kCacheSlots];
  float* luma[kCacheSlots];
  // The extended frame size each slot was decomposed at.
  int32_t widths[kCacheSlots];
  int32_t heights[kCacheSlots];
  // The slots' integer planes are laid out in strips (runs of frames,
  // run_driver.h) rather than in rows of the frame (the per-frame driver);
  // each driver empties a cache the other filled.
  bool stripLayout;
};

// The sizes of the working buffers of an engine whose frames are at most
// maxWidth x maxHeight: those of the geometry of the largest extended frame,
// which holds every smaller frame's layout (every geometry value grows with
// the frame).
struct BufferSizes {
  int planeWidth;          // PW: integer-plane stride, FieldRowBuffer entries
  int integerPlaneRows;    // at least 512, the plug-in's inventory
  int scratchRowFloats;    // S = max(800, PW, C, D): decomposition, dot and ringing rows
  size_t lumaPlaneFloats;  // PW x C
  size_t alignment;        // of the aligned buffers: 16 bytes, 32 at the AVX2 level

  // Every byte the engine allocates, the alignment slack included.
  size_t TotalBytes() const;
};
// The aligned buffers start on 16-byte boundaries, the plug-in's inventory;
// an engine at the AVX2 level aligns them to 32 bytes, the width of its
// vectors, so that its loads of a plane's columns do not straddle cache lines.
size_t BufferAlignment(int cpuLevel);
BufferSizes BufferSizesFor(int maxWidth, int maxHeight, int cpuLevel = kCpuLevelSse3);

// Working memory, allocated once and sized for the largest frame. Aligned
// buffers are carved from allocations alignment - 1 bytes larger than their
// contents, starting at the first aligned boundary; the allocation's start is
// kept for freeing.
struct WorkBuffers {
  void* integerPlaneBlocks[2 * kCacheSlots];  // low band, residual of slot 0, then slot 1, ...
  FieldRowEntry* fieldRows[2];
  void* scratchBlock;    // three FloatScratchRows; null when nothing is allocated
  float* scratchRows[3];
  void* lumaBlock;       // ten slot LumaPlanes, then the output plane
  float* outputLuma;
  void* outputRowBlock;
  int16_t* outputRow;    // 3,200 int16 values
  int16_t* chromaGammaLut;  // 8,192 entries
};

// Working storage of runs of frames (run_driver.h), which the library takes
// and the plug-in never does: sized by the first run and kept. The strip of
// the temporary image, the frames' coarse-band running rows, and a frame for
// the pre-filters.
struct RunBuffers {
  std::vector<YcPixel> tempStrip;
  std::vector<float> runningRows;
  std::vector<YcPixel> prefiltered;
};

using AllocateFn = void* (*)(size_t bytes);
using ReleaseFn = void (*)(void* block);

struct EngineOptions {
  // -1 detects the processor; 0 .. kMaxCpuLevel forces that level (tests and
  // tools). A level this build has no kernels for leaves the engine at
  // level 0: every frame comes out all zero.
  int32_t forcedCpuLevel = -1;
  const StageSet* stages = &kSimdStages;
  AllocateFn allocate = nullptr;  // null: the C library's malloc
  ReleaseFn release = nullptr;    // null: free
  // Blocks that must start as zeros, when `allocate` is set: null clears
  // what `allocate` gives. An allocator that hands out fresh zero pages
  // spares the engine touching the slots a run never uses.
  AllocateFn allocateZeroed = nullptr;
  // The largest frame the engine processes; larger ones come out all zero.
  // The plug-in's 720 x 480 by default; at most kLibraryMaxWidth x
  // kLibraryMaxHeight (a larger limit leaves the engine unusable).
  int maxWidth = kPluginMaxWidth;
  int maxHeight = kPluginMaxHeight;
  // When set, a slot decomposed at another extended frame size counts as
  // empty, so one engine may serve clips of several sizes without an update
  // in between. The plug-in keys its cache by frame number alone.
  bool slotsKeyedBySize = false;
};

struct Engine {
  int32_t cpuLevel = 0;
  bool usable = false;  // every buffer was allocated
  const StageSet* stages = &kSimdStages;
  StageKernels kernels{};  // the level's entry of every table of `stages`
  AllocateFn allocate = nullptr;
  ReleaseFn release = nullptr;
  AllocateFn allocateZeroed = nullptr;
  int maxWidth = kPluginMaxWidth;
  int maxHeight = kPluginMaxHeight;
  bool slotsKeyedBySize = false;
  BufferSizes sizes{};
  FrameCache cache{};
  WorkBuffers buffers{};
  DerivedParameters params{};
  RingingTaps ringingTaps{};
  ChromaGammaTable chromaTable{};  // the chroma gamma table as WriteOutput takes it
  RunBuffers runBuffers;
  AdaptiveState adaptive{};
};

// Initialisation: sets the level and picks its kernels, then allocates every
// buffer. On an
// allocation failure the engine is left unusable (every frame comes out all
// zero) and everything already allocated is freed.
void InitializeEngine(Engine& engine, const EngineOptions& options = {});
// Frees every allocation; safe to call twice or without initialisation.
void ReleaseEngine(Engine& engine);
// Empties the cache: every tag becomes -1; no plane is touched.
void ResetFrameCache(Engine& engine);
// Derives every parameter, empties the cache, fills the chroma gamma table and
// designs the ringing filters.
void UpdateEngine(Engine& engine, const int32_t tracks[kTrackCount], const int32_t checks[kCheckCount]);
// Every setting at once: UpdateEngine with the tracks and checks, and the
// mode with its noise and strength. The adaptive mode's buffers are
// allocated the first time it is asked for; where they cannot be had (or the
// mode is not built) the engine is left unusable. The processor level is
// the engine's, chosen when it was initialised.
void ApplySettings(Engine& engine, const Settings& settings);

}  // namespace noctavel
