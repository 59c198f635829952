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

}  // namespace noctavel::tools
