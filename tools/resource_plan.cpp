#include "resource_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace noctavel::tools {
namespace {

size_t HeldBytes(const ResourceNeeds& n, int threads, int chunk) {
  const size_t frames = 4 * size_t(chunk) + 2 * size_t(n.context) + 1;
  return size_t(threads) * n.engineBytes + frames * n.frameBytes;
}

// The largest chunk that fits beside `threads` engines, or 0.
int LargestChunk(const ResourceNeeds& n, int threads) {
  const size_t engines = size_t(threads) * n.engineBytes;
  const size_t fixedFrames = (2 * size_t(n.context) + 1) * n.frameBytes;
  if (n.frameBytes == 0) return 96;
  if (n.budget <= engines + fixedFrames) return 0;
  return static_cast<int>(std::min<size_t>((n.budget - engines - fixedFrames) / (4 * n.frameBytes), 1 << 20));
}

ResourcePlan Plan(const ResourceNeeds& n, int threads, int chunk, bool fits) {
  return ResourcePlan{threads, chunk, HeldBytes(n, threads, chunk), fits};
}

// One worker keeps its engine's cache from chunk to chunk, so its chunks can
// be short; several warm up at every segment, six frames each.
int PreferredChunk(int threads) { return threads == 1 ? 8 : std::clamp(6 * threads, 24, 96); }

}  // namespace

ResourcePlan PlanResources(const ResourceNeeds& n) {
  for (int threads = std::max(1, n.requestedThreads); threads >= 1; --threads) {
    if (n.requestedChunk > 0) {
      if (HeldBytes(n, threads, n.requestedChunk) <= n.budget) return Plan(n, threads, n.requestedChunk, true);
      continue;
    }
    const int chunk = std::min(PreferredChunk(threads), LargestChunk(n, threads));
    if (chunk >= 4 * threads) return Plan(n, threads, chunk, true);
  }
  const int chunk = n.requestedChunk > 0 ? n.requestedChunk : std::max(1, std::min(PreferredChunk(1), LargestChunk(n, 1)));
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
  return available / 4 * 3;
}

}  // namespace noctavel::tools
