// How many engines the tool runs at once and how many frames it reads per
// chunk, so that a run fits in the memory the machine has free.
#pragma once

#include <cstddef>

namespace noctavel::tools {

struct ResourcePlan {
  int threads = 1;
  int chunkFrames = 1;
  size_t bytes = 0;   // what the plan holds at most: engines and frames
  bool fits = true;   // false when even one engine with short chunks exceeds the budget
};

struct ResourceNeeds {
  int requestedThreads = 1;
  int requestedChunk = 0;   // 0: chosen here
  size_t engineBytes = 0;   // one worker: its engine's buffers and its host's images
  size_t frameBytes = 0;    // one frame in YC
  int context = 0;          // frames read on either side of a chunk
  size_t budget = 0;        // bytes the run may use
};

// The runner holds, besides one engine per worker, 4c + 2 context + 1 frames
// for a chunk of c frames: the chunk and its context, the next chunk read
// meanwhile, and two chunks of output. The default chunk is six frames a
// worker (24 .. 96), or 8 frames for a single worker, whose engine keeps its
// cache from chunk to chunk. When that does not fit, the chunk shrinks, but
// not below four frames a worker (shorter ones spend most of their time on the
// window's warm-up); below that, one worker fewer. One worker always runs,
// with the largest chunk that fits (at least one frame); `fits` then tells
// whether even that exceeds the budget.
ResourcePlan PlanResources(const ResourceNeeds& needs);

// Memory the run may use: three quarters of what the system reports as
// available (MemAvailable), or of the physical memory when that is unknown.
size_t MemoryBudget();

}  // namespace noctavel::tools
