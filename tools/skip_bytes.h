// Passing over bytes of an input stream without reading them where it can.
#pragma once

#include <cstdint>
#include <cstdio>

namespace noctavel::tools {

// Moves `file` on by up to `count` bytes and returns how many it passed:
// fewer only at the end of the stream. A regular file seeks (bounded by its
// size, so the count is exact); a pipe is read and the bytes dropped.
int64_t SkipBytes(std::FILE* file, int64_t count);

}  // namespace noctavel::tools
