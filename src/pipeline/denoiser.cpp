// SPDX-License-Identifier: BSD-2-Clause
#include "pipeline/denoiser.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

#include "base/huge_pages.h"
#include "base/plane_geometry.h"
#include "pipeline/adaptive_frame.h"
#include "pipeline/run_driver.h"

namespace noctavel {
namespace {

// Engines are made for the frame's size, never smaller than the plug-in's.
int LimitWidth(int width) { return std::max(width, kPluginMaxWidth); }
int LimitHeight(int height) { return std::max(height, kPluginMaxHeight); }

// The YC frames a denoiser converts into: three whole sources (the
// pre-filters read a frame with both its neighbours), one that receives the
// strips of sources, each decomposed as soon as it is converted, and the
// output.
constexpr size_t kSourceSlots = 3;
constexpr size_t kStripSlot = kSourceSlots;
constexpr size_t kYcFrames = kSourceSlots + 2;

size_t YcFrameBytes(int width, int height) {
  return sizeof(YcPixel) * static_cast<size_t>(RoundUpTo16(width)) * static_cast<size_t>(RoundUpTo16(height));
}

}  // namespace

void FrameSink::Noise(int, double, double) {}

int Reach(const Settings& settings) {
  // The temporal window, and the dot-interference reduction's neighbours of
  // the window's last frame.
  return settings.tracks[kTrackFrame] + (settings.checks[kCheckDotInterference] == 1 ? 1 : 0);
}

size_t WorkingBytes(const Settings& settings, int width, int height) {
  const int level = settings.cpuLevel >= 0 ? settings.cpuLevel : DetectCpuLevel();
  const int limitW = LimitWidth(width), limitH = LimitHeight(height);
  size_t bytes = BufferSizesFor(limitW, limitH, level).TotalBytes() + kYcFrames * YcFrameBytes(width, height);
  if (settings.mode == EngineMode::kAdaptive) bytes += AdaptiveBufferBytes(limitW, limitH, level);
  // The run buffers: a frame for the pre-filters, a strip of the temporary
  // image and the frames' coarse-band running rows (well within a frame).
  return bytes + 2 * YcFrameBytes(width, height);
}

// The run driver's view of a run: sources read through the reader once per
// run and converted, extended, a strip at a time or whole; outputs handed to
// the sink a strip at a time. The YC frames are allocated once, on large
// pages where the system offers them, and never initialised: every column is
// written before it is read. A run without a pre-filter touches only the
// strips' frame and the output's.
class Denoiser::Frames final : public RunFrames {
 public:
  Frames(int w, int h)
      : w_(w), h_(h), wExt_(RoundUpTo16(w)), hExt_(RoundUpTo16(h)), frameSize_(static_cast<size_t>(wExt_) * hExt_) {
    block_ = static_cast<YcPixel*>(AllocateLarge(kYcFrames * frameSize_ * sizeof(YcPixel)));
    if (block_ == nullptr) throw std::bad_alloc();
  }
  ~Frames() override { FreeLarge(block_); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  void Start(FrameReader& reader, FrameSink& sink) {
    reader_ = &reader;
    sink_ = &sink;
    sources_.clear();
  }
  void End() { sources_.clear(); }

  ConstYcView Source(int frame) override { return Convert(frame, frame % kSourceSlots, 0, wExt_); }
  ConstYcView SourceColumns(int frame, int x0, int x1) override { return Convert(frame, kStripSlot, x0, x1); }
  YcView Output(int) override { return YcView{OutputImage(), wExt_, hExt_, wExt_}; }
  void OutputColumnsWritten(int frame, int x0, int x1) override {
    if (x0 < w_) sink_->Columns(frame, OutputImage(), wExt_, x0, std::min(x1, w_));
  }
  void AdaptiveNoise(int frame, double lumaCodes, double chromaCodes) override {
    sink_->Noise(frame, lumaCodes, chromaCodes);
  }

 private:
  YcPixel* OutputImage() const { return block_ + (kStripSlot + 1) * frameSize_; }

  // Columns x0 .. x1-1 of source `frame`, extended, into the frame of `slot`.
  ConstYcView Convert(int frame, size_t slot, int x0, int x1) {
    auto it = sources_.find(frame);
    if (it == sources_.end()) it = sources_.emplace(frame, reader_->Read(frame)).first;
    const SourceFrame& source = *it->second;
    YcPixel* image = block_ + slot * frameSize_;
    // The image's columns, then the extension: columns past w repeat column
    // w - 1, rows past h repeat row h - 1.
    const int a = std::min(x0, w_), b = std::min(x1, w_);
    if (a < b) source.ToYc(image, wExt_, a, b);
    if (x1 > w_) {
      if (a >= w_) source.ToYc(image, wExt_, w_ - 1, w_);
      for (int y = 0; y < h_; ++y) {
        YcPixel* row = image + static_cast<size_t>(y) * wExt_;
        for (int x = std::max(x0, w_); x < x1; ++x) row[x] = row[w_ - 1];
      }
    }
    const YcPixel* lastRow = image + static_cast<size_t>(h_ - 1) * wExt_;
    for (int y = h_; y < hExt_; ++y) {
      std::memcpy(image + static_cast<size_t>(y) * wExt_ + x0, lastRow + x0, sizeof(YcPixel) * (x1 - x0));
    }
    return ConstYcView{image, wExt_, hExt_, wExt_};
  }

  int w_, h_, wExt_, hExt_;
  size_t frameSize_;
  YcPixel* block_ = nullptr;
  FrameReader* reader_ = nullptr;
  FrameSink* sink_ = nullptr;
  // This run's sources, each read once.
  std::map<int, std::shared_ptr<const SourceFrame>> sources_;
};

// The stream's held frames as a reader.
class Denoiser::HeldReader final : public FrameReader {
 public:
  explicit HeldReader(const Denoiser& d) : d_(d) {}
  std::shared_ptr<const SourceFrame> Read(int n) override {
    if (n < d_.first_ || n >= d_.Pushed()) throw std::logic_error("the filter asked for a frame the stream no longer holds");
    return d_.held_[static_cast<size_t>(n - d_.first_)];
  }

 private:
  const Denoiser& d_;
};

Denoiser::Denoiser(const Settings& settings, int width, int height, const DenoiserOptions& options)
    : settings_(settings), width_(width), height_(height), runFrames_(std::max(1, options.runFrames)) {
  EngineOptions engineOptions;
  engineOptions.forcedCpuLevel = settings.cpuLevel;
  engineOptions.stages = options.stages;
  engineOptions.allocate = options.allocate;
  engineOptions.release = options.release;
  engineOptions.allocateZeroed = options.allocateZeroed;
  engineOptions.maxWidth = LimitWidth(width);
  engineOptions.maxHeight = LimitHeight(height);
  engineOptions.slotsKeyedBySize = true;
  InitializeEngine(engine_, engineOptions);
  ApplySettings(engine_, settings);
  try {
    if (!engine_.usable) throw std::bad_alloc();
    frames_ = std::make_unique<Frames>(width, height);
  } catch (...) {
    ReleaseEngine(engine_);
    throw;
  }
}

Denoiser::~Denoiser() { ReleaseEngine(engine_); }

void Denoiser::Run(int first, int count, int clipFrames, FrameReader& reader, FrameSink& sink) {
  frames_->Start(reader, sink);
  try {
    ProcessRun(engine_, RunSpec{width_, height_, clipFrames, first, count}, *frames_);
  } catch (...) {
    // A run stopped part way may have written into slots still tagged with
    // the frames they held before.
    ResetFrameCache(engine_);
    frames_->End();
    throw;
  }
  frames_->End();
}

void Denoiser::Push(std::shared_ptr<const SourceFrame> frame) {
  if (flushed_) throw std::logic_error("a frame pushed after the flush");
  held_.push_back(std::move(frame));
}

void Denoiser::Flush() { flushed_ = true; }

int Denoiser::Receive(FrameSink& sink) {
  const int64_t pushed = Pushed();
  if (next_ >= pushed) return 0;
  // A run is ready once the frames its last output reaches are in.
  int64_t count = std::min<int64_t>(runFrames_, pushed - next_);
  if (!flushed_) {
    if (next_ + count - 1 + Reach() >= pushed || count < runFrames_) return 0;
  }
  HeldReader reader(*this);
  Run(static_cast<int>(next_), static_cast<int>(count), static_cast<int>(pushed), reader, sink);
  next_ += count;
  // The next output reaches back to frame next_ - Reach() at the earliest.
  while (first_ < next_ - Reach() && !held_.empty()) {
    held_.pop_front();
    ++first_;
  }
  return static_cast<int>(count);
}

}  // namespace noctavel
