// A run of consecutive frames through an engine: the library's path (the one
// the command-line tool takes), beside the plug-in's per-frame driver.
//
// The frames of a run are processed in vertical strips of kStripColumns
// columns, left to right, each strip for every frame of the run in turn: a
// strip decomposes the frame entering the window, shrinks, filters,
// reconstructs and writes the current frame, all on the strip's columns, so
// the cached planes' strips of the 2R + 1 frames of the window stay in the
// processor's caches while every stage passes over them. Each output frame is
// the per-frame driver's output for the same frame, bit for bit:
//   - the integer stage reads one column on either side of its strip;
//   - the coarse band's running row of each frame is carried from strip to
//     strip in column order;
//   - the detail bands of the margin columns, which nothing reads, are skipped;
//   - without a pre-filter a frame enters the cache strip by strip, just
//     before the first output that needs it, so the run keeps its frames in
//     2R + 1 of the cache's slots and never touches the others' memory;
//   - with a pre-filter (dot interference, ringing), which works on whole
//     frames, each frame entering the cache is pre-filtered and decomposed
//     whole, and the run goes in batches small enough for the cache's ten
//     slots.
// In the adaptive mode, whose stages work on whole frames, each frame
// entering the window is pre-filtered and decomposed whole, and each output
// frame made whole, as the per-frame driver does it.
// The engine's cache holds the decomposed frames afterwards, so a run that
// continues the previous one decomposes only the frames new to it.
#pragma once

#include "base/image_view.h"
#include "pipeline/engine.h"

namespace noctavel {

// Columns per strip: a multiple of 16 (the integer stage's unit).
inline constexpr int kStripColumns = 64;

// What a run reads and writes; frames are numbered in the clip. Every image
// is of the extended size w' x h' (w and h raised to multiples of 16).
class RunFrames {
 public:
  virtual ~RunFrames() = default;
  // The pristine source frame `frame`, extended (ExtendImage); the run never
  // writes it. Asked for frames first - R - 1 .. first + count + R within the
  // clip only, R the engine's radius.
  virtual ConstYcView Source(int frame) = 0;
  // The same frame of which only columns x0 .. x1-1 need hold the frame's
  // pixels, every row: what a strip reads (the strip with the column on
  // either side). The view serves until the next call. By default the whole
  // frame; a caller that converts its frames on the way in can convert just
  // these columns, while they are needed.
  virtual ConstYcView SourceColumns(int frame, int x0, int x1);
  // The image that receives output frame `frame` (first .. first + count - 1).
  virtual YcView Output(int frame) = 0;
  // Columns x0 .. x1-1 of output frame `frame` are written, every row (its
  // strips come left to right): a caller may take them from the image now,
  // and hand out the same image for the next frame.
  virtual void OutputColumnsWritten(int frame, int x0, int x1);
  // In the adaptive mode, once output frame `frame` is written: the noise
  // its thresholds came from, in 8-bit codes (for a caller's summary).
  virtual void AdaptiveNoise(int frame, double lumaCodes, double chromaCodes);
};

struct RunSpec {
  int width = 0;  // the clip's frame size, w x h
  int height = 0;
  // Frames 0 .. clipFrames-1 exist. The window of a frame looks up to R (R + 1
  // with the dot-interference reduction) frames ahead: until the clip's end
  // is known, a run covers only frames whose look-ahead exists.
  int clipFrames = 0;
  int first = 0;  // output frames first .. first + count - 1
  int count = 0;
};

// Time spent in each stage by runs, summed, for benchmarks: ProcessRun adds
// to the record it is given.
struct RunStageTimes {
  enum Stage { kPrefilter, kIntegerStage, kDecomposeColumns, kTemporal, kLowBand, kReconstruct, kOutput, kCount };
  static constexpr const char* kNames[kCount] = {"prefilter", "integer",     "decompose", "temporal",
                                                 "low_band",  "reconstruct", "output"};
  double seconds[kCount] = {};
};

// Writes every output frame of the run with the engine's settings: for each,
// the w' x h' image that ProcessFrame writes for that frame of a clip of
// clipFrames frames. A frame the engine cannot process (larger than its
// limit, processor level 0, unusable engine) comes out all zero over w' x h'.
void ProcessRun(Engine& engine, const RunSpec& shape, RunFrames& frames, RunStageTimes* times = nullptr);

// Extends a w x h image in place to w' x h' by repeating its last row and then
// its last column, as the per-frame driver extends the host's images; the
// image's rows must hold w' pixels, and it must have h' rows.
void ExtendImage(YcView image, int w, int h);

}  // namespace noctavel
