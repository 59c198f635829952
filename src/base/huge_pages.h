// Large pages for large buffers, where the system offers them on request.
#pragma once

#include <cstddef>

namespace noctavel {

// Asks the system to back the whole 2 MiB pages inside [block, block + bytes)
// with large pages when they are first touched. The planes of an engine and
// the frames of a run are read a strip of columns at a time, one short
// segment per row: with small pages nearly every row is another page, and
// the translations, not the data, then set the pace. Does nothing where the
// system has no such request (or refuses it); never changes the contents.
void AdviseHugePages(void* block, size_t bytes);

// A block for a large buffer: from 1 MiB up, aligned to and rounded up to
// whole 2 MiB pages and advised as above; below, plain malloc. Uninitialised;
// null when the memory is not there. Free it with FreeLarge.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block);

}  // namespace noctavel
