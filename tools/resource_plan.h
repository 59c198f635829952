// How many engines the tool runs at once and how many frames each takes at a
// time, so that a run fits in the memory the machine has free.
#pragma once

#include <cstddef>

namespace noctavel::tools {

struct ResourcePlan {
  int threads = 1;
  int chunkFrames = 1;  // frames a worker takes at a time (a run of frames)
  int batchFrames = 1;  // frames of a run the engine processes together, strip by strip
  size_t bytes = 0;     // what the plan holds at most: engines and frames
  bool fits = true;     // false when even one engine with the shortest runs exceeds the budget
};

struct ResourceNeeds {
  int requestedThreads = 1;
  int requestedChunk = 0;   // 0: chosen here
  size_t engineBytes = 0;   // one worker's engine
  size_t frameBytes = 0;    // one frame in YC at the extended size
  size_t rawFrameBytes = 0;  // one frame as the input or the output file holds it, the larger
  int context = 0;          // frames read on either side of a run
  size_t budget = 0;        // bytes the run may use
};

// The runner holds, besides one engine per worker:
//   - per worker, at most four frames in YC touched (three whole sources
//     with a pre-filter, else one of strips; one output) and its batch of
//     b output frames as the file holds them;
//   - the frames read and not yet taken by every worker that needs them, and
//     the frames converted for the output and not yet written: at most
//     t c + b + 2 context + 1 each, for t workers taking runs of c frames.
// A batch is min(c, 16) frames: the longer, the less of the window a strip
// reloads at the start of a batch. Runs are 32 frames: each run of several
// workers starts its window afresh, 2 context frames of work, while the
// frames between the slowest worker and the fastest, t c of them, are held
// (and first touched, which on a virtual machine's fresh memory costs as
// much as the work saved by longer runs). When that does not fit,
// runs shrink, but not below 8 frames; below that, one worker fewer. One
// worker always runs, with the longest runs that fit (at least one frame);
// `fits` then tells whether even that exceeds the budget.
ResourcePlan PlanResources(const ResourceNeeds& needs);

// Memory the run may use: three quarters of what the system reports as
// available (MemAvailable), or of the physical memory when that is unknown.
size_t MemoryBudget();

}  // namespace noctavel::tools
