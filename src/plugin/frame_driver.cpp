// The per-frame driver: the one place that reads the host's records. It turns
// them into image views and a plane geometry for the stages.
#include "plugin/frame_driver.h"

#include <cstring>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "pipeline/adaptive_frame.h"
#include "pipeline/run_driver.h"
#include "prefilter/dot_interference.h"
#include "prefilter/ringing.h"
#include "wavelet/reconstruct.h"

namespace noctavel {
namespace {

// The answer to a frame the filter cannot process: zero in every component of
// the first h rows, each over its full stride.
void ZeroFill(const FrameProcessInfo& info, int h) {
  if (info.edit == nullptr || h <= 0 || info.max_w <= 0) return;
  std::memset(info.edit, 0, size_t(h) * size_t(info.max_w) * sizeof(YcPixel));
}

struct Sizes {
  int w, h;        // as the host gave them
  int wExt, hExt;  // raised to multiples of 16
  PlaneGeometry geometry;  // of wExt x hExt
};

// A host image seen at the extended frame size.
YcView ExtendedView(YcPixel* image, const FrameProcessInfo& info, const Sizes& sizes) {
  return YcView{image, sizes.wExt, sizes.hExt, info.max_w};
}

bool SlotHolds(const Engine& engine, int slot, int frame, const Sizes& sizes) {
  const FrameCache& cache = engine.cache;
  if (cache.tags[slot] != frame) return false;
  return !engine.slotsKeyedBySize || (cache.widths[slot] == sizes.wExt && cache.heights[slot] == sizes.hExt);
}

// Fetches frame d (with its neighbours when the dot-interference reduction is
// ticked), pre-filters it and decomposes it into its slot. Returns false when
// the host delivers no image; the slot and its tag are then left as they were.
bool LoadIntoCache(Engine& engine, FilterDescriptor* fp, FrameProcessInfo* fpip, const Sizes& sizes, int d) {
  HostServices& host = *fp->services;
  const int frameCount = fpip->frame_n;
  const StageKernels& stages = engine.kernels;
  const int slot = d % kCacheSlots;

  host.set_frame_cache_size(fp, fpip->max_w, fpip->max_h, 3, 0);
  auto fetch = [&](int frame) {
    YcPixel* image = host.fetch_frame(fp, fpip->edit_handle, frame);
    if (image != nullptr) ExtendImage(YcView{image, sizes.wExt, sizes.hExt, fpip->max_w}, sizes.w, sizes.h);
    return image;
  };

  YcPixel* image;
  if (fp->check_values != nullptr && fp->check_values[kCheckDotInterference] == 1) {
    YcPixel* previous = d >= 1 ? fetch(d - 1) : nullptr;
    if (d >= 1 && previous == nullptr) return false;
    image = fetch(d);
    if (image == nullptr) return false;
    YcPixel* next = d + 1 < frameCount ? fetch(d + 1) : nullptr;
    if (d + 1 < frameCount && next == nullptr) return false;
    if (previous == nullptr) previous = image;
    if (next == nullptr) next = image;
    const DotScratch scratch = {{engine.buffers.scratchRows[0], engine.buffers.scratchRows[1], engine.buffers.scratchRows[2]}};
    ReduceDotInterference(*stages.kernels, sizes.geometry, ExtendedView(previous, *fpip, sizes),
                          ExtendedView(image, *fpip, sizes), ExtendedView(next, *fpip, sizes), scratch);
  } else {
    image = fetch(d);
    if (image == nullptr) return false;
  }

  if (engine.params.ringingOn) {
    ReduceRinging(engine.ringingTaps, ExtendedView(image, *fpip, sizes), engine.params.ringingLevel,
                  engine.buffers.scratchRows[0], engine.buffers.scratchRows[1]);
  }

  if (engine.adaptive.enabled) {
    DecomposeAdaptive(engine, sizes.geometry, slot, ExtendedView(image, *fpip, sizes));
  } else {
    const SlotPlanes planes = {engine.cache.lowBand[slot], engine.cache.residual[slot], engine.cache.luma[slot]};
    const DecomposeScratch scratch = {{engine.buffers.fieldRows[0], engine.buffers.fieldRows[1]},
                                      engine.buffers.scratchRows[0]};
    DecomposeFrame(*stages.kernels, stages.integerStage, sizes.geometry, planes, scratch,
                   ExtendedView(image, *fpip, sizes));
  }
  engine.cache.tags[slot] = d;
  engine.cache.widths[slot] = sizes.wExt;
  engine.cache.heights[slot] = sizes.hExt;
  return true;
}

}  // namespace

int32_t ProcessFrame(Engine& engine, FilterDescriptor* fp, FrameProcessInfo* fpip) {
  Sizes sizes;
  sizes.w = fpip->w;
  sizes.h = fpip->h;
  if (sizes.h > engine.maxHeight || sizes.w > engine.maxWidth || sizes.w < 1 || sizes.h < 1 ||
      engine.cpuLevel == 0 || !engine.usable) {
    ZeroFill(*fpip, sizes.h);
    return 1;
  }
  sizes.wExt = RoundUpTo16(sizes.w);
  sizes.hExt = RoundUpTo16(sizes.h);
  sizes.geometry = PlaneGeometryOf(sizes.wExt, sizes.hExt);
  // Extending in place needs images that hold the extended frame.
  if (sizes.wExt > fpip->max_w || sizes.hExt > fpip->max_h) {
    ZeroFill(*fpip, sizes.h);
    return 1;
  }

  if (engine.cache.stripLayout) ResetFrameCache(engine);
  fpip->w = sizes.wExt;
  fpip->h = sizes.hExt;
  const DerivedParameters& p = engine.params;
  const int radius = p.frameRadius;
  const int t = fpip->frame;

  for (int k = -radius; k <= radius; ++k) {
    const int d = t + k;
    if (d < 0 || d >= fpip->frame_n) continue;
    if (SlotHolds(engine, d % kCacheSlots, d, sizes)) continue;
    if (!LoadIntoCache(engine, fp, fpip, sizes, d)) {
      fpip->w = sizes.w;
      fpip->h = sizes.h;
      ZeroFill(*fpip, sizes.h);
      return 1;
    }
  }

  if (engine.adaptive.enabled) {
    RunAdaptiveFrame(engine, sizes.geometry, t, fpip->frame_n, ExtendedView(fpip->edit, *fpip, sizes));
    fpip->w = sizes.w;
    fpip->h = sizes.h;
    return 1;
  }

  const StageKernels& stages = engine.kernels;
  const PlaneGeometry& g = sizes.geometry;
  float* output = engine.buffers.outputLuma;
  RunTemporalShrinkage(*stages.temporal, g, radius, t, output, engine.cache.luma, engine.cache.tags,
                       p.lumaThresholds, p.lumaStrength, p.animeMode);
  const YcPixel* lowBand[kCacheSlots];
  const YcPixel* residual[kCacheSlots];
  for (int s = 0; s < kCacheSlots; ++s) {
    lowBand[s] = engine.cache.lowBand[s];
    residual[s] = engine.cache.residual[s];
  }
  const YcView temp = ExtendedView(fpip->temp, *fpip, sizes);
  // The 16-bit strengths travel as unsigned values widened to 32 bits.
  stages.lowBand(radius, t, fpip->frame_n, temp, g.planeWidth, lowBand, residual,
                 static_cast<uint16_t>(p.lumaStrength16), static_cast<uint16_t>(p.chromaStrength16), p.lumaGainX4,
                 p.cbGainX4, p.crGainX4, p.hueSin, p.hueCos);
  ReconstructLuma(*stages.kernels, g, output, engine.buffers.scratchRows[0], 0, g.width);
  WriteOutput(*stages.kernels, g, ExtendedView(fpip->edit, *fpip, sizes), temp, 0, p.lumaGain, p.lumaOffset, output,
              engine.buffers.outputRow, engine.chromaTable);

  fpip->w = sizes.w;
  fpip->h = sizes.h;
  return 1;
}

}  // namespace noctavel
