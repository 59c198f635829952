#include "base/huge_pages.h"

#include <cstdlib>

namespace noctavel {

// Large pages on Windows need a privilege that users do not hold; the
// plug-in's frames fit its pages well enough.
void AdviseHugePages(void*, size_t) {}

void* AllocateLarge(size_t bytes) { return std::malloc(bytes); }
void FreeLarge(void* block) { std::free(block); }

}  // namespace noctavel
