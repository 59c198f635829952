#include "pipeline/run_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/plane_geometry.h"
#include "pipeline/adaptive_frame.h"
#include "prefilter/dot_interference.h"
#include "prefilter/ringing.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/decompose.h"
#include "wavelet/reconstruct.h"

namespace noctavel {
namespace {

void ZeroImage(YcView image, int w, int h) {
  for (int y = 0; y < h; ++y) std::memset(image.Row(y), 0, sizeof(YcPixel) * static_cast<size_t>(w));
}

// What every frame of a run shares.
struct RunContext {
  Engine& engine;
  RunFrames& frames;
  const RunSpec& shape;
  PlaneGeometry g;
  int radius;
  RunStageTimes* times;
  // Slots the run keeps its frames in: frame d in slot d % slots. Without a
  // pre-filter the frames enter strip by strip, each just before the first
  // output that needs it, so a window's 2R + 1 slots suffice and the other
  // slots' memory is never touched; with one, a batch's frames are
  // decomposed whole first, and the run takes all ten.
  int slots;
};

// Adds the time from its creation to the next Lap (or its end) to a stage.
class StageClock {
 public:
  explicit StageClock(RunStageTimes* times) : times_(times) {
    if (times_) start_ = std::chrono::steady_clock::now();
  }
  void Lap(RunStageTimes::Stage stage) {
    if (!times_) return;
    const auto now = std::chrono::steady_clock::now();
    times_->seconds[stage] += std::chrono::duration<double>(now - start_).count();
    start_ = now;
  }

 private:
  RunStageTimes* times_;
  std::chrono::steady_clock::time_point start_;
};

// Frame d holds its decomposition at this size in its slot.
bool Cached(const RunContext& run, int d) {
  const FrameCache& cache = run.engine.cache;
  const PlaneGeometry& g = run.g;
  const int slot = d % run.slots;
  return cache.tags[slot] == d && cache.widths[slot] == g.width && cache.heights[slot] == g.height;
}

// The integer planes of a slot hold, in a run, strip after strip: the pixels
// of strip s (image columns kStripColumns s onwards) in h' rows of kStripColumns
// pixels, so that the rows of a strip are one contiguous block (a strip of
// the frame's rows would be a short segment on every row). The strips need no
// more room than the frame's rows: fewer than PW columns of h' rows.
YcPixel* StripOf(YcPixel* plane, const PlaneGeometry& g, int x0) {
  return plane + static_cast<ptrdiff_t>(x0 / kStripColumns) * kStripColumns * g.height;
}

// Frame d pre-filtered as the per-frame driver does it, into the engine's
// pre-filter image: the dot-interference reduction against the pristine
// neighbours (the frame itself at the clip's ends), then the ringing
// reduction.
ConstYcView Prefiltered(RunContext& run, int d) {
  Engine& e = run.engine;
  const PlaneGeometry& g = run.g;
  std::vector<YcPixel>& storage = e.runBuffers.prefiltered;
  storage.resize(static_cast<size_t>(g.width) * g.height);
  const YcView image{storage.data(), g.width, g.height, g.width};
  const ConstYcView source = run.frames.Source(d);
  for (int y = 0; y < g.height; ++y) std::memcpy(image.Row(y), source.Row(y), sizeof(YcPixel) * g.width);
  if (e.params.dotInterferenceOn) {
    const ConstYcView previous = d >= 1 ? run.frames.Source(d - 1) : ConstYcView(image);
    const ConstYcView next = d + 1 < run.shape.clipFrames ? run.frames.Source(d + 1) : ConstYcView(image);
    const DotScratch scratch = {{e.buffers.scratchRows[0], e.buffers.scratchRows[1], e.buffers.scratchRows[2]}};
    ReduceDotInterference(*e.kernels.kernels, g, previous, image, next, scratch);
  }
  if (e.params.ringingOn) {
    ReduceRinging(e.ringingTaps, image, e.params.ringingLevel, e.buffers.scratchRows[0], e.buffers.scratchRows[1]);
  }
  return image;
}

// Decomposes the strip of image columns x0 .. x1-1 of frame d into its slot.
void DecomposeStrip(RunContext& run, ConstYcView source, int d, int x0, int x1) {
  Engine& e = run.engine;
  const PlaneGeometry& g = run.g;
  const int slot = d % run.slots;
  YcPixel* const lowBand = StripOf(e.cache.lowBand[slot], g, x0);
  YcPixel* const residual = StripOf(e.cache.residual[slot], g, x0);
  StageClock clock(run.times);
  e.kernels.integerStage(source, x0, x1, kStripColumns, lowBand, residual, e.buffers.fieldRows[0],
                         e.buffers.fieldRows[1]);
  clock.Lap(RunStageTimes::kIntegerStage);
  DecomposeColumns(*e.kernels.kernels, g, residual, kStripColumns, e.cache.luma[slot], e.buffers.scratchRows[0], x0,
                   x1);
  clock.Lap(RunStageTimes::kDecomposeColumns);
}

// The planes of output frame t's window on the strip at x0, as the stages
// look frames up: frame d in entry d % 10, its tag telling whether it is
// there. The run's slots (d % run.slots) are mapped onto those entries; a
// window spans at most nine consecutive frames, so its entries never clash.
struct WindowView {
  int32_t tags[kCacheSlots];
  float* luma[kCacheSlots];
  const YcPixel* lowBand[kCacheSlots];
  const YcPixel* residual[kCacheSlots];
};

WindowView ViewOfWindow(const RunContext& run, int t, const int32_t tags[kCacheSlots], int x0) {
  const FrameCache& cache = run.engine.cache;
  WindowView v;
  for (int i = 0; i < kCacheSlots; ++i) {
    v.tags[i] = -1;
    v.luma[i] = cache.luma[0];
    v.lowBand[i] = cache.lowBand[0];
    v.residual[i] = cache.residual[0];
  }
  for (int d = std::max(0, t - run.radius); d <= t + run.radius; ++d) {
    const int slot = d % run.slots;
    if (tags[slot] != d) continue;
    const int entry = d % kCacheSlots;
    v.tags[entry] = d;
    v.luma[entry] = cache.luma[slot];
    v.lowBand[entry] = StripOf(cache.lowBand[slot], run.g, x0);
    v.residual[entry] = StripOf(cache.residual[slot], run.g, x0);
  }
  return v;
}

// Everything of output frame t on image columns x0 .. x1-1, with the slots
// named by `tags` (every frame of t's window in the clip is there).
void FrameStrip(RunContext& run, int t, const int32_t tags[kCacheSlots], float* runningRow, int x0, int x1) {
  Engine& e = run.engine;
  const PlaneGeometry& g = run.g;
  const DerivedParameters& p = e.params;
  const StageKernels& k = e.kernels;
  float* const output = e.buffers.outputLuma;
  StageClock clock(run.times);

  const WindowView view = ViewOfWindow(run, t, tags, x0);
  const float* window[kMaxWindowSize];
  TemporalWindowPlanes(run.radius, t, view.tags, view.luma, window);
  if (x0 == 0) StartRunningRow(g, window, run.radius, runningRow);
  // The coarse band runs through the margin columns too (its running row
  // does); the detail bands of the margins are never read.
  const ShrinkRange range{x0 == 0 ? 0 : g.margin + x0, x1 == g.width ? g.planeWidth : g.margin + x1, g.margin + x0,
                          g.margin + x1};
  ShrinkColumns(*k.temporal, g, run.radius, window, output, p.lumaThresholds, p.lumaStrength, p.animeMode, range,
                runningRow);
  clock.Lap(RunStageTimes::kTemporal);

  // The low band's result goes to the strip of the temporary image, which
  // only WriteOutput reads.
  const YcView temp{e.runBuffers.tempStrip.data(), x1 - x0, g.height, kStripColumns};
  // The 16-bit strengths travel as unsigned values widened to 32 bits. The
  // strip is a multiple of 16 pixels wide, so the filter reads nothing past
  // the strip's rows.
  k.lowBand(run.radius, t, run.shape.clipFrames, temp, kStripColumns, view.lowBand, view.residual,
            static_cast<uint16_t>(p.lumaStrength16), static_cast<uint16_t>(p.chromaStrength16), p.lumaGainX4,
            p.cbGainX4, p.crGainX4, p.hueSin, p.hueCos);
  clock.Lap(RunStageTimes::kLowBand);

  ReconstructLuma(*k.kernels, g, output, e.buffers.scratchRows[0], x0, x1);
  clock.Lap(RunStageTimes::kReconstruct);
  const YcView out = run.frames.Output(t);
  const YcView edit{out.Row(0) + x0, x1 - x0, g.height, out.stride};
  WriteOutput(*k.kernels, g, edit, temp, x0, p.lumaGain, p.lumaOffset, output, e.buffers.outputRow, e.chromaTable);
  clock.Lap(RunStageTimes::kOutput);
  run.frames.OutputColumnsWritten(t, x0, x1);
}

// Output frames first .. first+count-1. Without a pre-filter the frames
// entering the cache are decomposed strip by strip; with one they are
// decomposed whole first, and the batch is small enough that every frame of
// its windows has its own slot.
void RunBatch(RunContext& run, int first, int count, bool wholeFrames) {
  Engine& e = run.engine;
  const PlaneGeometry& g = run.g;
  const int n = run.shape.clipFrames;
  const int R = run.radius;
  std::vector<int> entering;
  for (int d = std::max(0, first - R); d <= std::min(n - 1, first + count - 1 + R); ++d)
    if (!Cached(run, d)) entering.push_back(d);

  int32_t tags[kCacheSlots];
  auto startTags = [&] {
    for (int s = 0; s < kCacheSlots; ++s) {
      const bool sameSize = e.cache.widths[s] == g.width && e.cache.heights[s] == g.height;
      tags[s] = sameSize ? e.cache.tags[s] : -1;
    }
  };
  if (wholeFrames) {
    for (int d : entering) {
      StageClock clock(run.times);
      const ConstYcView source = Prefiltered(run, d);
      clock.Lap(RunStageTimes::kPrefilter);
      for (int x0 = 0; x0 < g.width; x0 += kStripColumns)
        DecomposeStrip(run, source, d, x0, std::min(g.width, x0 + kStripColumns));
    }
    startTags();
    for (int d : entering) tags[d % run.slots] = d;
  }

  std::vector<float>& running = e.runBuffers.runningRows;
  running.resize(static_cast<size_t>(count) * g.coarseLength());
  for (int x0 = 0; x0 < g.width; x0 += kStripColumns) {
    const int x1 = std::min(g.width, x0 + kStripColumns);
    size_t next = 0;  // the next frame of `entering` to decompose in this strip
    if (!wholeFrames) startTags();
    for (int t = first; t < first + count; ++t) {
      for (; !wholeFrames && next < entering.size() && entering[next] <= t + R; ++next) {
        const int d = entering[next];
        // The integer stage reads one column on either side of the strip.
        const ConstYcView source = run.frames.SourceColumns(d, std::max(0, x0 - 1), std::min(g.width, x1 + 1));
        DecomposeStrip(run, source, d, x0, x1);
        tags[d % run.slots] = d;
      }
      FrameStrip(run, t, tags, running.data() + static_cast<size_t>(t - first) * g.coarseLength(), x0, x1);
    }
  }
  for (int d : entering) {
    const int slot = d % run.slots;
    e.cache.tags[slot] = d;
    e.cache.widths[slot] = g.width;
    e.cache.heights[slot] = g.height;
  }
}

// The adaptive mode's run, frame by frame on whole frames: the window of
// each output frame decomposed where the cache lacks it, then the frame.
void RunAdaptive(RunContext& run) {
  Engine& e = run.engine;
  const PlaneGeometry& g = run.g;
  const int n = run.shape.clipFrames;
  // Without a pre-filter the source is decomposed as it is, with no copy.
  const bool prefilters = e.params.dotInterferenceOn || e.params.ringingOn;
  for (int t = run.shape.first; t < run.shape.first + run.shape.count; ++t) {
    for (int d = std::max(0, t - run.radius); d <= std::min(n - 1, t + run.radius); ++d) {
      if (Cached(run, d)) continue;
      const int slot = d % run.slots;
      DecomposeAdaptive(e, g, slot, prefilters ? Prefiltered(run, d) : run.frames.Source(d));
      e.cache.tags[slot] = d;
      e.cache.widths[slot] = g.width;
      e.cache.heights[slot] = g.height;
    }
    RunAdaptiveFrame(e, g, t, n, run.frames.Output(t));
    run.frames.OutputColumnsWritten(t, 0, g.width);
    run.frames.AdaptiveNoise(t, e.adaptive.lumaCodes, e.adaptive.chromaCodes);
  }
}

}  // namespace

ConstYcView RunFrames::SourceColumns(int frame, int, int) { return Source(frame); }

void RunFrames::OutputColumnsWritten(int, int, int) {}

void RunFrames::AdaptiveNoise(int, double, double) {}

void ExtendImage(YcView image, int w, int h) {
  const int wExt = RoundUpTo16(w), hExt = RoundUpTo16(h);
  const YcPixel* lastRow = image.Row(h - 1);
  for (int y = h; y < hExt; ++y) std::memcpy(image.Row(y), lastRow, sizeof(YcPixel) * static_cast<size_t>(w));
  if (w == wExt) return;
  for (int y = 0; y < hExt; ++y) {
    YcPixel* row = image.Row(y);
    for (int x = w; x < wExt; ++x) row[x] = row[w - 1];
  }
}

void ProcessRun(Engine& engine, const RunSpec& shape, RunFrames& frames, RunStageTimes* times) {
  if (shape.count <= 0) return;
  const int wExt = RoundUpTo16(shape.width), hExt = RoundUpTo16(shape.height);
  if (shape.width < 1 || shape.height < 1 || shape.width > engine.maxWidth || shape.height > engine.maxHeight ||
      engine.cpuLevel == kCpuLevelNone || !engine.usable) {
    for (int t = shape.first; t < shape.first + shape.count; ++t) ZeroImage(frames.Output(t), wExt, hExt);
    return;
  }
  const bool prefilters = engine.params.dotInterferenceOn || engine.params.ringingOn;
  const int radius = engine.params.frameRadius;
  // The adaptive mode's frames sit where the per-frame driver puts them.
  const int slots = prefilters || engine.adaptive.enabled ? kCacheSlots : 2 * radius + 1;
  RunContext run{engine, frames, shape, PlaneGeometryOf(wExt, hExt), radius, times, slots};
  if (engine.adaptive.enabled) {
    // Its slots hold whole frames, as the per-frame driver's do.
    if (engine.cache.stripLayout) ResetFrameCache(engine);
    RunAdaptive(run);
    return;
  }
  if (!engine.cache.stripLayout) {
    ResetFrameCache(engine);
    engine.cache.stripLayout = true;
  }
  engine.runBuffers.tempStrip.resize(static_cast<size_t>(kStripColumns) * hExt);

  // With a pre-filter, the windows of a batch of b frames span b + 2R frames,
  // which the slots must hold at once.
  const int batch = prefilters ? run.slots - 2 * run.radius : shape.count;
  for (int first = shape.first; first < shape.first + shape.count; first += batch) {
    RunBatch(run, first, std::min(batch, shape.first + shape.count - first), prefilters);
  }
}

}  // namespace noctavel
