#include "segment_runner.h"

#include <algorithm>
#include <cstdio>

#include "base/cpu_level.h"
#include "base/plane_geometry.h"
#include "ordered_writer.h"
#include "pipeline/denoiser.h"
#include "read_ahead.h"
#include "resource_plan.h"
#include "run_scheduler.h"

namespace noctavel::tools {

std::atomic<int> gInterrupted{0};

namespace {

ResourcePlan Plan(const VideoReader& reader, const VideoWriter& writer, const RunSettings& s) {
  const VideoInfo& info = reader.info();
  const int w = info.width, h = info.height;
  ResourceNeeds needs;
  needs.requestedThreads = std::max(1, s.threads);
  needs.requestedChunk = s.chunkFrames;
  // The denoiser's memory, and what the tool's packed allocator adds to it:
  // each block rounded up to 64 bytes, the last large page partly used.
  needs.engineBytes = WorkingBytes(s.settings, w, h) + kDenoiserAllocations * 64 + (size_t{2} << 20);
  needs.frameBytes = sizeof(YcPixel) * size_t(RoundUpTo16(w)) * size_t(RoundUpTo16(h));
  needs.rawFrameBytes = std::max(reader.RawFrameBytes(), writer.RawFrameBytes(w, h));
  needs.context = Reach(s.settings);
  needs.budget = MemoryBudget();
  const ResourcePlan plan = PlanResources(needs);
  if (s.progress && (plan.threads < needs.requestedThreads || !plan.fits)) {
    std::fprintf(stderr, "noctavel: %d of %d threads: each %dx%d engine needs %.0f MB and %.0f MB may be used%s\n",
                 plan.threads, needs.requestedThreads, w, h, needs.engineBytes / 1e6, needs.budget / 1e6,
                 plan.fits ? "" : " (the run may not fit)");
  }
  return plan;
}

}  // namespace

// This thread writes; the scheduler's threads filter and read what they
// need. Memory stays bounded: reading stops while the frames read reach past
// what the slowest thread still needs by the plan's capacity, and a thread
// cannot run ahead of what is read.
RunStats RunClip(VideoReader& reader, VideoWriter& writer, const RunSettings& s) {
  const VideoInfo& info = reader.info();
  const int64_t first = std::max<int64_t>(0, s.first);
  const int64_t last = s.last;  // -1: open
  if (last >= 0 && last < first) throw ToolError("empty or reversed frame range");
  const int reach = Reach(s.settings);
  const ResourcePlan plan = Plan(reader, writer, s);

  int64_t total = -1;
  if (info.frameCountHint >= 0) {
    total = std::max<int64_t>(0, (last >= 0 ? std::min(last, info.frameCountHint) : info.frameCountHint) - first);
  } else if (last >= 0) {
    total = last - first;
  }
  Progress progress(total, s.progress);

  RunShape shape;
  shape.width = info.width;
  shape.height = info.height;
  shape.threads = plan.threads;
  shape.runFrames = plan.chunkFrames;
  shape.batchFrames = plan.batchFrames;
  shape.first = first;
  shape.last = last;
  shape.endHint = last >= 0 ? last : (total >= 0 ? first + total : kNoFrame);

  RunState state;
  // Frames read ahead of the slowest thread's need: every thread's run and
  // one batch with its windows.
  const int64_t capacity = plan.threads * shape.runFrames + shape.batchFrames + 2 * reach + 1;
  ReadAhead frames(reader, state, last >= 0 ? last + reach : kNoFrame, capacity, plan.threads);
  frames.SetProgress(&progress, first, last);
  // Frames before the first one's reach are passed over: a seek in a Y4M or
  // raw file, a decode without conversion in a container.
  frames.SkipTo(std::max<int64_t>(0, first - reach));
  OrderedWriter out(writer, state, progress, first);
  RunScheduler scheduler(s.settings, shape, reader, writer, state, frames, out);
  scheduler.Start();

  std::exception_ptr writeError;
  try {
    out.WriteAll([&] { return scheduler.OutputEnd(); }, [&] { return scheduler.Finished(); });
  } catch (...) {
    writeError = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (writeError) state.Fail(writeError);
    frames.Close();
  }
  scheduler.Join();
  if (state.error) std::rethrow_exception(state.error);
  if (gInterrupted.load()) throw ToolError("interrupted");

  RunStats stats;
  if (frames.atEnd()) stats.clipFrames = frames.read();
  stats.frames = out.written() - first;
  progress.Update(stats.frames);
  stats.seconds = progress.Finish();
  stats.cpuLevel = s.settings.cpuLevel >= 0 ? s.settings.cpuLevel : DetectCpuLevel();
  stats.threads = plan.threads;
  if (s.settings.mode == EngineMode::kAdaptive && stats.frames > 0) {
    stats.lumaNoise = out.lumaNoiseSum() / static_cast<double>(stats.frames);
    stats.chromaNoise = out.chromaNoiseSum() / static_cast<double>(stats.frames);
  }
  return stats;
}

}  // namespace noctavel::tools
