// SPDX-License-Identifier: BSD-2-Clause
// Runs the filter over a clip on several threads, in bounded memory, in
// three parts: the reading (read_ahead.h), the filtering of runs of frames
// by one denoiser a thread (run_scheduler.h) and the writing in order
// (ordered_writer.h); run_state.h names the groupings. The output of a frame
// depends only on the source frames and the settings, so the result is the
// same bytes for any thread count, run length or frame range.
#pragma once

#include <atomic>
#include <cstdint>

#include "pipeline/settings.h"
#include "video_io.h"

namespace noctavel::tools {

struct RunSettings {
  Settings settings;
  int threads = 1;
  int64_t first = 0;  // output frames first .. last - 1
  int64_t last = -1;  // -1: to the end of the clip
  int chunkFrames = 0;  // the longest run a thread takes; 0: chosen from the thread count and the memory
  bool progress = true;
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
