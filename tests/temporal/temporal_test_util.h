// Planes, windows and kernel lookup shared by the temporal tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/cpu_levels.h"
#include "support/test_random.h"
#include "temporal/temporal_kernels.h"

namespace noctavel::test {

// One member of either family: the table entries of both implementations.
struct KernelId {
  bool detail;
  bool anime;
  int radius;

  std::string Name() const {
    return std::string(detail ? "DetailBand" : "CoarseBand") + (anime ? "AnimeKernel" : "Kernel") + " radius " +
           std::to_string(radius);
  }
  int WindowSize() const { return 2 * radius + 1; }
};

inline std::vector<KernelId> AllKernels() {
  std::vector<KernelId> ids;
  for (bool detail : {false, true})
    for (bool anime : {false, true})
      for (int r = 1; r <= kMaxFrameRadius; ++r) ids.push_back({detail, anime, r});
  return ids;
}

// The SIMD kernels of every level this processor runs, then the references:
// the implementations the behaviour tests hold to their expectations.
struct TemporalImplementation {
  std::string name;
  const TemporalKernels* kernels;
};
inline std::vector<TemporalImplementation> Implementations() {
  std::vector<TemporalImplementation> all;
  for (int level : BuiltLevels())
    if (LevelRunnable(level)) all.push_back({LevelName(level), &kSimdTemporalKernels.level[level]});
  all.push_back({"reference", &kReferenceTemporalKernels.level[kCpuLevelSse]});
  return all;
}

// The column length of every plane up to 720 x 480.
inline constexpr int kColumnLength = 512;

// Runs one member from `table` over `columns` columns of `columnLength`
// samples; level is ignored by the coarse family, whose running row starts as
// column 0 of the centre plane.
inline void RunKernel(const TemporalKernels& table, const KernelId& id, int columns, float* out,
                      const float* const* window, float threshold, int level, int columnLength = kColumnLength) {
  if (id.detail) {
    table.detail[id.anime][id.radius - 1](columns, columnLength, out, window, threshold, level);
  } else {
    alignas(32) float running[kMaxCoarseSamples];
    std::copy_n(window[2 * id.radius], columnLength / 8, running);
    table.coarse[id.anime][id.radius - 1](columns, columnLength, out, window, threshold, running);
  }
}

// The samples a call writes in each column: the coarse band 0 .. C/8-1, or the
// detail band of `level`.
inline void WrittenRange(const KernelId& id, int level, int columnLength, int* first, int* end) {
  *first = id.detail ? columnLength >> level : 0;
  *end = id.detail ? 2 * *first : columnLength / 8;
}

// A set of column-major planes of `columns` columns of `columnLength` samples,
// each with guard zones.
class PlaneSet {
 public:
  PlaneSet(int count, int columns, int columnLength = kColumnLength) : columns_(columns), length_(columnLength) {
    for (int i = 0; i < count; ++i)
      planes_.push_back(std::make_unique<Guarded<float>>(static_cast<size_t>(Samples())));
  }
  int Samples() const { return columns_ * length_; }
  int columns() const { return columns_; }
  int columnLength() const { return length_; }
  float* plane(int i) { return planes_[i]->data(); }
  float& at(int plane, int column, int sample) { return planes_[plane]->data()[column * length_ + sample]; }
  std::vector<const float*> Window() {
    std::vector<const float*> w;
    for (auto& p : planes_) w.push_back(p->data());
    return w;
  }
  bool GuardsIntact() const {
    for (auto& p : planes_)
      if (!p->GuardsIntact()) return false;
    return true;
  }

 private:
  int columns_;
  int length_;
  std::vector<std::unique_ptr<Guarded<float>>> planes_;
};

// Equal bit patterns, or both NaN: which NaN payload survives an addition of
// two NaNs depends on the operand order the compiler picks for a commutative
// operation, and no result depends on it.
inline bool SameFloat(float a, float b) {
  return BitsOfFloat(a) == BitsOfFloat(b) || (std::isnan(a) && std::isnan(b));
}

}  // namespace noctavel::test
