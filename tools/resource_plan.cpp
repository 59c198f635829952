/*
 * Chooses how many workers run and how long their runs are, so that a modelled count of held bytes
 * stays within a budget taken from the system's free memory. HeldBytes is the model. PlanResources
 * tries thread counts from the requested one down to one. At each count it tests the requested run
 * length, or the longest run up to 32 frames, provided that run is at least 8 frames. When nothing
 * fits, it settles on one worker.
 */
#include "resource_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace noctavel::tools {
namespace {

constexpr int kBatchFrames = 16;
constexpr int kShortestRun = 8;
constexpr int kPreferredChunk = 32;

int BatchOf(int chunk) { return std::min(chunk, kBatchFrames); }

size_t HeldBytes(const ResourceNeeds& n, int threads, int chunk) {
  const size_t batch = size_t(BatchOf(chunk));
  const size_t context = size_t(n.context);
  const size_t perWorker = n.engineBytes + 4 * n.frameBytes + batch * n.rawFrameBytes;
  const size_t queued = size_t(threads) * size_t(chunk) + batch + 2 * context + 1;
  // Queued frames are counted twice: once read and once waiting to be written. For example, 2
  // threads, runs of 32 frames and a context of 2 give a batch of 16 and 64 + 16 + 4 + 1 = 85
  // queued, so 170 raw frames on top of the workers.
  return size_t(threads) * perWorker + 2 * queued * n.rawFrameBytes;
}

// The longest run that fits beside `threads` engines, or 0.
int LongestChunk(const ResourceNeeds& n, int threads, int longest) {
  int chunk = 0;
  // HeldBytes never shrinks as c grows, so the last c that fits is the longest.
  for (int c = 1; c <= longest; ++c)
    if (HeldBytes(n, threads, c) <= n.budget) chunk = c;
  return chunk;
}

ResourcePlan Plan(const ResourceNeeds& n, int threads, int chunk, bool fits) {
  return ResourcePlan{threads, chunk, BatchOf(chunk), HeldBytes(n, threads, chunk), fits};
}

}  // namespace

ResourcePlan PlanResources(const ResourceNeeds& n) {
  for (int threads = std::max(1, n.requestedThreads); threads >= 1; --threads) {
    // A requested run length is never shortened; only the worker count drops.
    if (n.requestedChunk > 0) {
      if (HeldBytes(n, threads, n.requestedChunk) <= n.budget) return Plan(n, threads, n.requestedChunk, true);
      continue;
    }
    const int chunk = LongestChunk(n, threads, kPreferredChunk);
    if (chunk >= kShortestRun) return Plan(n, threads, chunk, true);
  }
  // The fallback is one worker. It keeps a requested run length even when that exceeds the budget,
  // otherwise it uses the longest run that fits (at least 1 frame), and `fits` records the
  // outcome.
  const int chunk = n.requestedChunk > 0 ? n.requestedChunk : std::max(1, LongestChunk(n, 1, kPreferredChunk));
  return Plan(n, 1, chunk, HeldBytes(n, 1, chunk) <= n.budget);
}

size_t MemoryBudget() {
  size_t available = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kib = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        available = size_t(kib) * 1024;
        break;
      }
    }
    std::fclose(f);
  }
  if (available == 0) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) available = size_t(pages) * size_t(pageSize);
  }
  // Dividing before multiplying keeps the product within size_t.
  return available / 4 * 3;
}

}  // namespace noctavel::tools
