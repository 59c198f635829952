/*
 * Advises huge pages through madvise wherever MADV_HUGEPAGE is defined. Large buffers are
 * allocated aligned to 2 MiB, so every page of the block can be advised.
 */
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "base/huge_pages.h"

namespace noctavel {

void AdviseHugePages(void* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // start rounds up and end rounds down, so only whole 2 MiB pages are advised. For example, a 4
  // MiB block at 3 MiB advises only the page from 4 to 6 MiB.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void* AllocateLarge(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes < kHugePage / 2) return std::malloc(bytes);
  // aligned_alloc needs a size that is a multiple of the alignment; for example, 5 MiB is rounded
  // up to 6 MiB.
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block != nullptr) AdviseHugePages(block, rounded);
  return block;
}

void FreeLarge(void* block) { std::free(block); }

}  // namespace noctavel
