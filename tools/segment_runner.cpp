#include "segment_runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cpu_level.h"
#include "base/huge_pages.h"
#include "base/plane_geometry.h"
#include "pipeline/adaptive_frame.h"
#include "pipeline/engine.h"
#include "pipeline/run_driver.h"
#include "frame_memory.h"
#include "progress.h"
#include "resource_plan.h"

namespace noctavel::tools {

std::atomic<int> gInterrupted{0};

namespace {

constexpr int64_t kNone = INT64_MAX;
// The shortest run given out near the clip's end: each run starts its window
// afresh, 2 context frames of decomposition.
constexpr int64_t kShortestTailRun = 8;

struct InputFrame {
  std::shared_ptr<const RawFrame> raw;
  FrameTime time;
};

struct OutputFrame {
  std::unique_ptr<RawFrame> raw;
  FrameTime time;
  // Adaptive mode: the noise the frame's thresholds came from (8-bit codes).
  double lumaNoise = 0;
  double chromaNoise = 0;
};

// What the workers and the writing thread share, under one mutex.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;

  // Frames read and still needed: by a worker that has not converted them
  // yet, or by a run not yet taken.
  std::map<int64_t, InputFrame> inputs;
  int64_t read = 0;          // frames read from the clip
  bool reading = false;      // a worker is reading frame `read`
  bool atEnd = false;        // the clip has no frame `read`
  bool readingDone = false;  // nothing more will be read (the end, or the range's context)

  int64_t nextRun = 0;          // first frame of the next run to take
  std::vector<int64_t> cursors;  // per worker: the first input frame it may still take, kNone when idle

  std::map<int64_t, OutputFrame> outputs;  // converted, waiting for the writer
  int64_t written = 0;                     // frames written

  bool stop = false;
  std::exception_ptr error;

  // The first input frame any worker may still take.
  int64_t LowWater(int64_t context) const {
    int64_t low = std::max<int64_t>(0, nextRun - context);
    for (int64_t c : cursors) low = std::min(low, c);
    return low;
  }
  void Fail(std::exception_ptr e) {
    if (!error) error = e;
    stop = true;
    changed.notify_all();
  }
};

// A worker's view of its batch for ProcessRun: the source frames converted
// to YC a strip of columns at a time, as the strip is about to be read (and
// so while it is in the caches), and the output frames converted for the
// writer a strip at a time, as each is written. Three YC frames hold whole
// sources (the pre-filters read a frame with both its neighbours), one the
// strips of sources, each decomposed as soon as it is converted, and one the
// outputs; they are allocated once, on large pages where the system offers
// them, and never initialised: every column is written before it is read. A
// run without a pre-filter touches only the strips' frame and the outputs'.
class WorkerFrames final : public RunFrames {
 public:
  WorkerFrames(const VideoReader& reader, const VideoWriter& writer, int w, int h)
      : reader_(reader), writer_(writer), w_(w), h_(h), wExt_(RoundUpTo16(w)), hExt_(RoundUpTo16(h)),
        frameSize_(static_cast<size_t>(wExt_) * hExt_) {
    block_ = static_cast<YcPixel*>(AllocateLarge((kStripSlot + 2) * frameSize_ * sizeof(YcPixel)));
    if (!block_) throw ToolError("out of memory");
  }
  ~WorkerFrames() override { FreeLarge(block_); }
  WorkerFrames(const WorkerFrames&) = delete;
  WorkerFrames& operator=(const WorkerFrames&) = delete;

  // The batch's source frames (every frame its windows reach) and its
  // outputs, frames first .. first + outputs.size() - 1.
  void StartBatch(std::map<int64_t, std::shared_ptr<const RawFrame>> sources, int64_t first,
                  std::vector<std::unique_ptr<RawFrame>>* outputs, std::vector<std::pair<double, double>>* noise) {
    sources_ = std::move(sources);
    firstOutput_ = first;
    outputs_ = outputs;
    noise_ = noise;
  }

  ConstYcView Source(int frame) override { return Convert(frame, frame % kSourceSlots, 0, wExt_); }

  ConstYcView SourceColumns(int frame, int x0, int x1) override { return Convert(frame, kStripSlot, x0, x1); }

  YcView Output(int) override { return YcView{OutputImage(), wExt_, hExt_, wExt_}; }

  void OutputColumnsWritten(int frame, int x0, int x1) override {
    if (x0 >= w_) return;
    RawFrame& out = *(*outputs_)[static_cast<size_t>(frame - firstOutput_)];
    writer_.FromYc(OutputImage(), wExt_, x0, std::min(x1, w_), out);
  }

  void AdaptiveNoise(int frame, double lumaCodes, double chromaCodes) override {
    (*noise_)[static_cast<size_t>(frame - firstOutput_)] = {lumaCodes, chromaCodes};
  }

 private:
  static constexpr size_t kSourceSlots = 3;
  static constexpr size_t kStripSlot = kSourceSlots;

  YcPixel* OutputImage() const { return block_ + (kStripSlot + 1) * frameSize_; }

  // Columns x0 .. x1-1 of source `frame`, extended, into the frame of `slot`.
  ConstYcView Convert(int frame, size_t slot, int x0, int x1) {
    const auto it = sources_.find(frame);
    if (it == sources_.end()) throw ToolError("internal error: the filter asked for a frame it was not given");
    YcPixel* image = block_ + slot * frameSize_;
    // The image's columns, then the extension: columns past w repeat column
    // w - 1, rows past h repeat row h - 1.
    const int a = std::min(x0, w_), b = std::min(x1, w_);
    if (a < b) reader_.ToYc(*it->second, image, wExt_, a, b);
    if (x1 > w_) {
      if (a >= w_) reader_.ToYc(*it->second, image, wExt_, w_ - 1, w_);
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

  const VideoReader& reader_;
  const VideoWriter& writer_;
  int w_, h_, wExt_, hExt_;
  size_t frameSize_;
  YcPixel* block_ = nullptr;
  std::map<int64_t, std::shared_ptr<const RawFrame>> sources_;
  int64_t firstOutput_ = 0;
  std::vector<std::unique_ptr<RawFrame>>* outputs_ = nullptr;
  std::vector<std::pair<double, double>>* noise_ = nullptr;
};

struct Worker {
  Engine engine;
  ~Worker() { ReleaseEngine(engine); }
};

}  // namespace

// Threads: this one reads and writes, in order, and only moves frames (the
// conversions are the workers'); each worker takes the next run of
// chunkFrames output frames, converts its sources to YC a strip at a time as
// its engine needs them, filters them in batches (ProcessRun) and converts
// its outputs for the output file a strip at a time as they are written.
// Nothing waits for a whole chunk: a worker that finishes a run takes the
// next one at once, and a frame goes out as soon as it and those before it
// are done. Memory stays
// bounded: reading stops while the frames read reach past what the slowest
// worker still needs by the plan's capacity, and a worker cannot run ahead
// of what is read. The output of a frame depends only on the source frames
// and the settings, so the bytes are the same for any thread count or run
// length.
RunStats RunClip(VideoReader& reader, VideoWriter& writer, const RunSettings& s) {
  const VideoInfo& info = reader.info();
  const int w = info.width, h = info.height;
  const int radius = s.tracks[kTrackFrame];
  const bool dot = s.checks[kCheckDotInterference] == 1;
  const int64_t context = radius + (dot ? 1 : 0);
  // Engines are made for the clip's size, never smaller than the plug-in's.
  const int limitW = std::max(w, kPluginMaxWidth);
  const int limitH = std::max(h, kPluginMaxHeight);
  const int level = s.cpuLevel >= 0 ? s.cpuLevel : DetectCpuLevel();
  const size_t frameBytes = sizeof(YcPixel) * size_t(RoundUpTo16(w)) * size_t(RoundUpTo16(h));
  ResourceNeeds needs;
  needs.requestedThreads = std::max(1, s.threads);
  needs.requestedChunk = s.chunkFrames;
  // The engine's buffers (packed, each rounded up to 64 bytes, the last
  // large page partly used), and its run buffers' frame for the pre-filters.
  needs.engineBytes = BufferSizesFor(limitW, limitH, level).TotalBytes() + 32 * 64 + (size_t{2} << 20) + frameBytes;
  // The adaptive mode's own buffers.
  if (s.mode == EngineMode::kAdaptive) needs.engineBytes += AdaptiveBufferBytes(limitW, limitH, level);
  needs.frameBytes = frameBytes;
  needs.rawFrameBytes = std::max(reader.RawFrameBytes(), writer.RawFrameBytes(w, h));
  needs.context = static_cast<int>(context);
  needs.budget = MemoryBudget();
  const ResourcePlan plan = PlanResources(needs);
  if (s.progress && (plan.threads < needs.requestedThreads || !plan.fits)) {
    std::fprintf(stderr, "noctavel: %d of %d threads: each %dx%d engine needs %.0f MB and %.0f MB may be used%s\n",
                 plan.threads, needs.requestedThreads, w, h, needs.engineBytes / 1e6, needs.budget / 1e6,
                 plan.fits ? "" : " (the run may not fit)");
  }
  const int threads = plan.threads;
  const int64_t chunk = plan.chunkFrames;
  const int64_t batch = plan.batchFrames;
  // Frames read ahead of the slowest worker's need: every worker's run and
  // one batch with its windows.
  const int64_t capacity = threads * chunk + batch + 2 * context + 1;
  const int64_t first = std::max<int64_t>(0, s.first);
  const int64_t last = s.last;  // -1: open
  const int64_t readLimit = last >= 0 ? last + context : kNone;
  if (last >= 0 && last < first) throw ToolError("empty or reversed frame range");

  int64_t total = -1;
  if (info.frameCountHint >= 0) {
    total = std::max<int64_t>(0, (last >= 0 ? std::min(last, info.frameCountHint) : info.frameCountHint) - first);
  } else if (last >= 0) {
    total = last - first;
  }
  Progress progress(total, s.progress);

  Shared sh;
  sh.nextRun = first;
  sh.written = first;
  sh.cursors.assign(static_cast<size_t>(threads), kNone);
  // The frames the run outputs end at `last`, or at the clip's end.
  auto outputEnd = [&]() -> int64_t {
    int64_t end = last >= 0 ? last : kNone;
    if (sh.atEnd) end = std::min(end, sh.read);
    return end;
  };

  // Runs shorten towards the clip's end (as far as its length is known), so
  // that the workers finish together instead of some waiting on the last
  // long runs: a run takes an even share of what remains, between the
  // plan's run and the shortest run worth its window's start.
  const int64_t endHint = last >= 0 ? last : (total >= 0 ? first + total : kNone);
  auto runLength = [&](int64_t start) -> int64_t {
    if (endHint == kNone || endHint <= start) return chunk;
    const int64_t share = (endHint - start + threads - 1) / threads;
    return std::min(chunk, std::max<int64_t>(share, std::min<int64_t>(chunk, kShortestTailRun)));
  };

  // Reads the next frame of the clip, with `lock` held on entry and on
  // return but not while reading; one thread at a time (sh.reading).
  // Frames no worker needs any more are dropped first.
  auto readOne = [&](std::unique_lock<std::mutex>& lock) {
    if (sh.read >= readLimit || sh.atEnd) {
      sh.readingDone = true;
      sh.changed.notify_all();
      return;
    }
    if (sh.read > INT32_MAX - 16) throw ToolError("the clip has more frames than the filter can number");
    sh.inputs.erase(sh.inputs.begin(), sh.inputs.lower_bound(sh.LowWater(context)));
    sh.reading = true;
    lock.unlock();
    FrameTime time;
    std::unique_ptr<RawFrame> raw;
    try {
      raw = reader.ReadRaw(time);
    } catch (...) {
      // The failure is recorded before the lock is given up: another worker
      // would otherwise read on from where the failed read left the file,
      // and could report a later frame's failure in place of this one.
      lock.lock();
      sh.reading = false;
      sh.Fail(std::current_exception());
      throw;
    }
    lock.lock();
    sh.reading = false;
    if (raw) {
      sh.inputs.emplace(sh.read, InputFrame{std::move(raw), time});
      ++sh.read;
      if (sh.read >= readLimit) sh.readingDone = true;
    } else {
      sh.atEnd = true;
      sh.readingDone = true;
      // The clip's real length, in place of the estimate.
      progress.SetTotal(std::max<int64_t>(0, (last >= 0 ? std::min(last, sh.read) : sh.read) - first));
    }
    sh.changed.notify_all();
  };

  // Worker k: runs of output frames, each in batches.
  auto work = [&](int k) {
    try {
      Worker worker;
      EngineOptions options;
      options.forcedCpuLevel = s.cpuLevel;
      options.maxWidth = limitW;
      options.maxHeight = limitH;
      options.slotsKeyedBySize = true;
      options.mode = s.mode;
      options.noiseCodes = s.noiseCodes;
      // The engine's planes on large pages too, packed: a worker's first
      // frames then fault its memory in a few dozen pages instead of tens of
      // thousands.
      options.allocate = TakeEngineMemory;
      options.release = GiveBackEngineMemory;
      options.allocateZeroed = TakeZeroedEngineMemory;
      InitializeEngine(worker.engine, options);
      if (!worker.engine.usable) throw ToolError("cannot allocate the filter's working memory");
      UpdateEngine(worker.engine, s.tracks, s.checks);
      WorkerFrames frames(reader, writer, w, h);
      std::vector<FrameTime> times(static_cast<size_t>(batch));
      std::vector<std::pair<double, double>> noise(static_cast<size_t>(batch));
      std::vector<std::unique_ptr<RawFrame>> outputs(static_cast<size_t>(batch));
      for (;;) {
        int64_t runStart, runEnd;
        {
          std::lock_guard<std::mutex> lock(sh.mutex);
          if (sh.stop || sh.nextRun >= outputEnd()) break;
          runStart = sh.nextRun;
          runEnd = runStart + runLength(runStart);
          sh.nextRun = runEnd;
          sh.cursors[k] = std::max<int64_t>(0, runStart - context);
        }
        for (int64_t b0 = runStart; b0 < runEnd;) {
          // The batch's frames, once everything its windows look at is read.
          std::map<int64_t, std::shared_ptr<const RawFrame>> sources;
          int64_t count, clipFrames;
          {
            std::unique_lock<std::mutex> lock(sh.mutex);
            const int64_t wanted = std::min(runEnd, b0 + batch) + context;
            // Read while the frames are missing and nobody else reads; the
            // frames this worker still needs are always within `capacity`.
            while (!sh.stop && !sh.readingDone && sh.read < std::min(wanted, readLimit)) {
              if (sh.reading || sh.read - sh.LowWater(context) >= capacity) {
                sh.changed.wait(lock);
              } else {
                readOne(lock);
              }
            }
            if (sh.stop) break;
            count = std::min(runEnd, outputEnd()) - b0;
            count = std::min(count, batch);
            if (sh.atEnd) count = std::min(count, sh.read - b0);
            if (count <= 0) break;
            // Every frame the batch's windows reach exists below clipFrames.
            clipFrames = sh.read;
            const int64_t from = std::max<int64_t>(0, b0 - context);
            const int64_t to = std::min(clipFrames, b0 + count + context);
            for (int64_t d = from; d < to; ++d) {
              const InputFrame& input = sh.inputs.at(d);
              if (d >= b0 && d < b0 + count) times[static_cast<size_t>(d - b0)] = input.time;
              sources.emplace(d, input.raw);
            }
            // Frames before the next batch's windows are not needed again.
            sh.cursors[k] = std::max<int64_t>(0, b0 + count - context);
            sh.changed.notify_all();
          }
          for (int64_t t = 0; t < count; ++t) {
            if (!outputs[static_cast<size_t>(t)]) outputs[static_cast<size_t>(t)] = writer.NewRaw(w, h);
          }
          frames.StartBatch(std::move(sources), b0, &outputs, &noise);
          ProcessRun(worker.engine,
                     RunSpec{w, h, static_cast<int>(clipFrames), static_cast<int>(b0), static_cast<int>(count)},
                     frames);
          {
            std::lock_guard<std::mutex> lock(sh.mutex);
            for (int64_t t = b0; t < b0 + count; ++t) {
              const size_t i = static_cast<size_t>(t - b0);
              sh.outputs.emplace(t, OutputFrame{std::move(outputs[i]), times[i], noise[i].first, noise[i].second});
            }
            sh.changed.notify_all();
          }
          if (gInterrupted.load()) {
            std::lock_guard<std::mutex> lock(sh.mutex);
            sh.Fail(std::make_exception_ptr(ToolError("interrupted")));
          }
          b0 += count;
        }
        std::lock_guard<std::mutex> lock(sh.mutex);
        sh.cursors[k] = kNone;
        sh.changed.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(sh.mutex);
      sh.Fail(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(sh.mutex);
    sh.cursors[k] = kNone;
    sh.changed.notify_all();
  };

  // Frames before the first one's context are passed over: a seek in a Y4M
  // or raw file, a decode without conversion in a container.
  const int64_t keepFrom = std::max<int64_t>(0, first - context);
  FrameTime droppedTime;
  while (!sh.atEnd && sh.read < keepFrom) {
    if (gInterrupted.load()) throw ToolError("interrupted");
    if (reader.SkipFrame(droppedTime)) ++sh.read;
    else sh.atEnd = true;
  }

  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k) pool.emplace_back(work, k);

  // This thread writes the frames the workers have finished, in order, and
  // reports the progress. It never reads: a read may wait for input that
  // comes only later (a pipe), and the frames done meanwhile go out.
  std::exception_ptr writeError;
  double lumaNoiseSum = 0, chromaNoiseSum = 0;
  try {
    std::unique_lock<std::mutex> lock(sh.mutex);
    while (!sh.stop && sh.written < outputEnd()) {
      if (const auto it = sh.outputs.find(sh.written); it != sh.outputs.end()) {
        const OutputFrame out = std::move(it->second);
        sh.outputs.erase(it);
        lock.unlock();
        writer.WriteRaw(*out.raw, out.time);
        // Summed in frame order, so the summary is the same at any thread count.
        lumaNoiseSum += out.lumaNoise;
        chromaNoiseSum += out.chromaNoise;
        lock.lock();
        ++sh.written;
        progress.Update(sh.written - first);
        continue;
      }
      // The workers have nothing for this one, or have stopped at the end.
      if (std::none_of(sh.cursors.begin(), sh.cursors.end(), [](int64_t c) { return c != kNone; }) &&
          sh.readingDone && sh.nextRun >= outputEnd()) {
        break;
      }
      sh.changed.wait_for(lock, std::chrono::milliseconds(200));
      if (gInterrupted.load()) throw ToolError("interrupted");
      progress.Update(sh.written - first);
    }
  } catch (...) {
    writeError = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(sh.mutex);
    if (writeError) sh.Fail(writeError);
    sh.readingDone = true;
    sh.changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (sh.error) std::rethrow_exception(sh.error);
  if (gInterrupted.load()) throw ToolError("interrupted");

  RunStats stats;
  if (sh.atEnd) stats.clipFrames = sh.read;
  stats.frames = sh.written - first;
  progress.Update(stats.frames);
  stats.seconds = progress.Finish();
  stats.cpuLevel = level;
  stats.threads = threads;
  if (s.mode == EngineMode::kAdaptive && stats.frames > 0) {
    stats.lumaNoise = lumaNoiseSum / static_cast<double>(stats.frames);
    stats.chromaNoise = chromaNoiseSum / static_cast<double>(stats.frames);
  }
  return stats;
}

}  // namespace noctavel::tools
