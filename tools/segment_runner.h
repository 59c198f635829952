// Runs the filter over a clip on several threads, in bounded memory.
//
// The calling thread reads the clip's frames as the file holds them and
// writes the results in order; the workers each take runs of consecutive
// output frames and filter them with their own engine
// (pipeline/run_driver.h), converting their frames to YC and back on the
// way. The output of a frame
// depends only on the source frames and the settings, so the result is the
// same bytes for any thread count, run length or frame range.
#pragma once

#include <atomic>
#include <cstdint>

#include "pipeline/adaptive_state.h"
#include "pipeline/parameters.h"
#include "video_io.h"

namespace noctavel::tools {

struct RunSettings {
  int32_t tracks[kTrackCount] = {};
  int32_t checks[kCheckCount] = {};
  int cpuLevel = -1;  // -1 detects
  int threads = 1;
  int64_t first = 0;  // output frames first .. last - 1
  int64_t last = -1;  // -1: to the end of the clip
  int chunkFrames = 0;  // frames a worker takes at a time; 0: chosen from the thread count and the memory
  bool progress = true;
  EngineMode mode = EngineMode::kExact;
  double noiseCodes = 0;  // adaptive mode: > 0 replaces the estimate
};

struct RunStats {
  int64_t frames = 0;
  double seconds = 0;
  int cpuLevel = 0;
  int threads = 0;
  int64_t clipFrames = -1;  // the clip's length, when its end was read
  // Adaptive mode: the mean over the output frames of the noise each was
  // filtered for (8-bit codes).
  double lumaNoise = 0;
  double chromaNoise = 0;
};

// The signal that stops the run (0: none), set by the signal handler; the
// run stops with "interrupted" when it is set.
extern std::atomic<int> gInterrupted;

RunStats RunClip(VideoReader& reader, VideoWriter& writer, const RunSettings& settings);

}  // namespace noctavel::tools
