#include "frame_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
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
constexpr size_t kLargePage = size_t{2} << 20;

// A block of at least `bytes`, whole large pages on large pages where the
// system offers them, mapped afresh, so that it reads as zeros until written;
// false when the memory is not there.
struct Block {
  void* mapping;
  size_t mappedBytes;
  uint8_t* start;  // on a large-page boundary
  size_t bytes;
};

bool MapFreshBlock(size_t bytes, Block& b) {
  b.bytes = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  b.mappedBytes = b.bytes + kLargePage;
  b.mapping = mmap(nullptr, b.mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (b.mapping == MAP_FAILED) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(b.mapping);
  b.start = reinterpret_cast<uint8_t*>((at + kLargePage - 1) & ~uintptr_t{kLargePage - 1});
  AdviseHugePages(b.start, b.bytes);
  return true;
}

// Buffers given back, by size; blocks, each with the part not given out yet.
class Pool {
 public:
  ~Pool() {
    for (const Block& block : blocks_) munmap(block.mapping, block.mappedBytes);
  }

  // `zeroed`: the buffer must start as zeros. Memory never given out before
  // is, as the system maps it; a buffer given back is cleared.
  // A new block holds at least `perBlock` such buffers.
  uint8_t* Take(size_t bytes, size_t perBlock, bool zeroed) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t*>& spare = spare_[bytes];
    if (!spare.empty()) {
      uint8_t* p = spare.back();
      spare.pop_back();
      if (zeroed) std::memset(p, 0, bytes);
      return p;
    }
    if (static_cast<size_t>(end_ - next_) < bytes) {
      Block block;
      if (!MapFreshBlock(std::max(kBlockBytes, perBlock * bytes), block)) throw std::bad_alloc();
      blocks_.push_back(block);
      next_ = block.start;
      end_ = next_ + block.bytes;
    }
    uint8_t* p = next_;
    next_ += bytes;
    return p;
  }

  void GiveBack(uint8_t* p, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_[bytes].push_back(p);
  }

  // Buffers whose owner gives back only the address.
  uint8_t* TakeSized(size_t bytes, bool zeroed) {
    uint8_t* p = Take(bytes, 1, zeroed);
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[p] = bytes;
    return p;
  }
  void GiveBackSized(uint8_t* p) {
    size_t bytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = sizes_.find(p);
      bytes = it->second;
      sizes_.erase(it);
    }
    GiveBack(p, bytes);
  }

 private:
  std::mutex mutex_;
  std::map<size_t, std::vector<uint8_t*>> spare_;
  std::vector<Block> blocks_;
  std::map<uint8_t*, size_t> sizes_;
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

size_t Rounded(size_t bytes) { return (std::max<size_t>(bytes, 1) + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

void* TakeEngineMemory(size_t bytes) {
  try {
    return ThePool().TakeSized(Rounded(bytes), false);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* TakeZeroedEngineMemory(size_t bytes) {
  try {
    return ThePool().TakeSized(Rounded(bytes), true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void GiveBackEngineMemory(void* block) {
  if (block != nullptr) ThePool().GiveBackSized(static_cast<uint8_t*>(block));
}

FrameBuffer::FrameBuffer(size_t bytes) : data_(ThePool().Take(Rounded(bytes), 8, false)), bytes_(bytes) {}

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
