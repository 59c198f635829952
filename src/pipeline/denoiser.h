// SPDX-License-Identifier: BSD-2-Clause
// A denoiser: one engine, its settings and the frames it holds, driven
// through the run driver (run_driver.h). The library's streams and clips, the
// tool's workers and the GStreamer element all filter through it; only the
// plug-in keeps its per-frame driver, which the tests hold bit-equal to this
// path.
//
// Frames travel in their owner's form (a file's planes, a caller's image) and
// are converted to and from YC a strip of columns at a time, as the run
// driver reaches them, so that a frame's pixels are converted while they are
// in the processor's caches. Output frame t is a function of the source
// frames t - Reach() .. t + Reach() of the clip and the settings alone:
// running frames in any order, in runs of any length, on any number of
// denoisers, gives the same bytes.
//
// Three ways to drive it:
//   - runs (Run): output frames first .. first + count - 1 of a clip whose
//     first clipFrames frames exist, the sources read by number;
//   - random access (Get): one output frame, the same with a count of one,
//     for a host that holds only the current frame and reads source frame n
//     on demand;
//   - a stream (Push, Flush, Receive): frames pushed in order, each output
//     filtered once the frames after it that it needs are in, the last ones
//     after Flush.
// A denoiser is used by one thread at a time.
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>

#include "base/yc_pixel.h"
#include "pipeline/engine.h"
#include "pipeline/settings.h"

namespace noctavel {

// A source frame in whatever form its owner keeps it.
class SourceFrame {
 public:
  virtual ~SourceFrame() = default;
  // Columns x0 .. x1-1 (0 <= x0 < x1 <= the frame's width) in YC, every
  // row: pixel (x, y) into dst[y * stride + x]. The same pixels as the whole
  // frame's conversion. May be called from several threads at once.
  virtual void ToYc(YcPixel* dst, int stride, int x0, int x1) const = 0;
};

// Source frames by their number in the clip.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  // Frame n of the clip; asked for at most once per run. Throws when the
  // frame cannot be had.
  virtual std::shared_ptr<const SourceFrame> Read(int n) = 0;
};

// Where output frames go.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Columns x0 .. x1-1 (x0 even) of output frame n, every row: pixel (x, y)
  // at src[y * stride + x], valid during the call only. A frame's columns come
  // left to right, x1 = width last; frames come in increasing order.
  virtual void Columns(int n, const YcPixel* src, int stride, int x0, int x1) = 0;
  // Adaptive mode, once frame n is written: the noise its thresholds came
  // from (8-bit codes, before the strength).
  virtual void Noise(int n, double lumaCodes, double chromaCodes);
};

// The engine's allocators (null: the C library's) and the stages it runs.
struct DenoiserOptions {
  AllocateFn allocate = nullptr;
  ReleaseFn release = nullptr;
  AllocateFn allocateZeroed = nullptr;
  const StageSet* stages = &kSimdStages;
  // Streams: output frames filtered together. One gives the least latency;
  // longer runs keep the frames of the temporal window in the processor's
  // caches across outputs, which large frames need.
  int runFrames = 1;
};

// How many source frames on each side output frame t reads: t - Reach ..
// t + Reach (within the clip). The one place that says it: streams wait for
// this many frames, runs read this far around themselves, and ranges of a
// clip that reach this far join exactly.
int Reach(const Settings& settings);

// The memory a denoiser of frames of width x height holds at most: its
// engine, its run buffers and its frames in YC.
size_t WorkingBytes(const Settings& settings, int width, int height);
// How many allocations the engine makes through DenoiserOptions::allocate
// at most (an allocator that packs them can add its own rounding).
inline constexpr int kDenoiserAllocations = 32;

// Frames are numbered in int, with room for the reach past the last.
inline constexpr int64_t kMaxClipFrames = INT32_MAX - 16;

class Denoiser {
 public:
  // Frames of width x height (1 .. 4096 x 2304). Throws std::bad_alloc when
  // the working memory cannot be had.
  Denoiser(const Settings& settings, int width, int height, const DenoiserOptions& options = {});
  ~Denoiser();
  Denoiser(const Denoiser&) = delete;
  Denoiser& operator=(const Denoiser&) = delete;

  const Settings& settings() const { return settings_; }
  int Reach() const { return noctavel::Reach(settings_); }
  size_t WorkingBytes() const { return noctavel::WorkingBytes(settings_, width_, height_); }
  int CpuLevel() const { return engine_.cpuLevel; }
  // Frames after a push before the stream's next output can be filtered:
  // Reach(), plus the rest of a run.
  int Latency() const { return Reach() + runFrames_ - 1; }

  // Output frames first .. first + count - 1 of a clip whose frames
  // 0 .. clipFrames - 1 exist and which reach at most that far.
  void Run(int first, int count, int clipFrames, FrameReader& reader, FrameSink& sink);
  void Get(int n, int clipFrames, FrameReader& reader, FrameSink& sink) { Run(n, 1, clipFrames, reader, sink); }

  // The stream: the next source frame, held as long as an output needs it.
  void Push(std::shared_ptr<const SourceFrame> frame);
  // No frame follows: every output left becomes ready.
  void Flush();
  // Filters the next run of outputs when their frames are in, handing each
  // to `sink`; returns how many (0: push more, or all are out).
  int Receive(FrameSink& sink);
  // Flushed, and every output handed out.
  bool Ended() const { return flushed_ && next_ >= Pushed(); }
  int64_t Pushed() const { return first_ + static_cast<int64_t>(held_.size()); }

 private:
  class Frames;
  class HeldReader;

  Settings settings_;
  int width_, height_;
  int runFrames_;
  Engine engine_;
  std::unique_ptr<Frames> frames_;
  // The stream's frames first_ .. Pushed() - 1, and its next output.
  std::deque<std::shared_ptr<const SourceFrame>> held_;
  int64_t first_ = 0;
  int64_t next_ = 0;
  bool flushed_ = false;
};

}  // namespace noctavel
