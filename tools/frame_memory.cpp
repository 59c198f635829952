#include "frame_memory.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/huge_pages.h"

namespace noctavel::tools {
namespace {

constexpr size_t kAlignment = 64;
// Blocks hold at least this much, and at least eight buffers.
constexpr size_t kBlockBytes = size_t{32} << 20;

// Buffers given back, by size; blocks, each with the part not given out yet.
class Pool {
 public:
  ~Pool() {
    for (void* block : blocks_) FreeLarge(block);
  }

  uint8_t* Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t*>& spare = spare_[bytes];
    if (!spare.empty()) {
      uint8_t* p = spare.back();
      spare.pop_back();
      return p;
    }
    if (static_cast<size_t>(end_ - next_) < bytes) {
      const size_t size = std::max(kBlockBytes, 8 * bytes);
      void* block = AllocateLarge(size);
      if (block == nullptr) throw std::bad_alloc();
      blocks_.push_back(block);
      next_ = static_cast<uint8_t*>(block);
      end_ = next_ + size;
    }
    uint8_t* p = next_;
    next_ += bytes;
    return p;
  }

  void GiveBack(uint8_t* p, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_[bytes].push_back(p);
  }

 private:
  std::mutex mutex_;
  std::map<size_t, std::vector<uint8_t*>> spare_;
  std::vector<void*> blocks_;
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

size_t Rounded(size_t bytes) { return (std::max<size_t>(bytes, 1) + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

FrameBuffer::FrameBuffer(size_t bytes) : data_(ThePool().Take(Rounded(bytes))), bytes_(bytes) {}

FrameBuffer::~FrameBuffer() {
  if (data_ != nullptr) ThePool().GiveBack(data_, Rounded(bytes_));
}

FrameBuffer::FrameBuffer(FrameBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

FrameBuffer& FrameBuffer::operator=(FrameBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ThePool().GiveBack(data_, Rounded(bytes_));
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

}  // namespace noctavel::tools
