// Memory for frames as the files hold them, which the tool's threads pass
// around by the hundred: buffers of a few sizes, handed back and given out
// again, carved from large blocks on large pages (base/huge_pages.h). From
// the system's small pages, the first touch of a run's few hundred
// megabytes of frames costs about a hundred thousand page faults, which the
// threads take one after the other; from large pages, a few hundred. The
// memory stays with the process until it ends; what it holds at once is
// what the run holds at once (tools/resource_plan.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace noctavel::tools {

// An uninitialised buffer of `bytes` bytes, 64-byte aligned, given back to
// the pool when destroyed. Any thread may take or give back buffers.
class FrameBuffer {
 public:
  FrameBuffer() = default;
  explicit FrameBuffer(size_t bytes);
  ~FrameBuffer();
  FrameBuffer(FrameBuffer&& other) noexcept;
  FrameBuffer& operator=(FrameBuffer&& other) noexcept;
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return bytes_; }

 private:
  uint8_t* data_ = nullptr;
  size_t bytes_ = 0;
};

// An engine's buffers (EngineOptions::allocate and release) from the same
// pool, packed one after the other: given their own blocks, an engine's
// twenty 2.5 MB planes would each start on a large page of its own and fault
// in four, a third more memory than they hold, every page of it cleared by
// the system at its first touch. Uninitialised, 64-byte aligned; null when
// the memory is not there.
void* TakeEngineMemory(size_t bytes);
void GiveBackEngineMemory(void* block);
// The same, starting as zeros: memory the pool never gave out is the
// system's fresh zero pages, touched only where the engine writes.
void* TakeZeroedEngineMemory(size_t bytes);

}  // namespace noctavel::tools
