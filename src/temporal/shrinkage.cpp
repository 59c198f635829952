// The FrameWindow from the cache tags, and the four kernel calls of a frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "temporal/temporal_kernels.h"

namespace noctavel {

namespace {

constexpr int kSlots = 10;

// The slot that holds `frame`, or `centre` when the cache does not hold it.
// Frames are compared in 64 bits so that F + k cannot overflow.
int SlotOrCentre(int64_t frame, const int32_t slotTags[kSlots], int centre) {
  const int slot = static_cast<int>(frame % kSlots);
  return slotTags[slot] == frame ? slot : centre;
}

}  // namespace

int BuildFrameWindow(int radius, int currentFrame, const int32_t slotTags[10], int slots[kMaxWindowSize]) {
  if (radius < 1 || radius > kMaxFrameRadius || currentFrame < 0) return 0;
  const int64_t current = currentFrame;
  const int centre = static_cast<int>(current % kSlots);
  for (int k = 1; k <= radius; ++k) {
    int64_t past = current - k;
    if (past < 0) past = -past;  // mirrored about frame 0
    slots[2 * k - 2] = SlotOrCentre(past, slotTags, centre);
    // No upper bound: frames past the clip's end are never cached, so they
    // fail the tag test and the centre stands in.
    slots[2 * k - 1] = SlotOrCentre(current + k, slotTags, centre);
  }
  slots[2 * radius] = centre;
  return 2 * radius + 1;
}

int TemporalWindowPlanes(int radius, int currentFrame, const int32_t slotTags[10], float* const slotPlanes[10],
                         const float* window[kMaxWindowSize]) {
  int slots[kMaxWindowSize];
  const int size = BuildFrameWindow(radius, currentFrame, slotTags, slots);
  for (int i = 0; i < size; ++i) window[i] = slotPlanes[slots[i]];
  return size;
}

void StartRunningRow(const PlaneGeometry& geometry, const float* const* window, int radius, float* runningRow) {
  std::copy_n(window[2 * radius], geometry.coarseLength(), runningRow);
}

void ShrinkColumns(const TemporalKernels& kernels, const PlaneGeometry& geometry, int radius,
                   const float* const* window, float* outputPlane, const float thresholds[3], float strength,
                   bool anime, const ShrinkRange& range, float* runningRow) {
  const int mode = anime ? 1 : 0;
  const CoarseBandKernelFn coarse = kernels.coarse[mode][radius - 1];
  const DetailBandKernelFn detail = kernels.detail[mode][radius - 1];
  const int length = geometry.columnLength;
  const int size = 2 * radius + 1;
  // The planes seen from a first column.
  auto from = [&](int column, const float* shifted[kMaxWindowSize]) {
    for (int i = 0; i < size; ++i) shifted[i] = window[i] + static_cast<ptrdiff_t>(column) * length;
    return outputPlane + static_cast<ptrdiff_t>(column) * length;
  };
  const float* shifted[kMaxWindowSize];
  if (range.coarseEnd > range.coarseFirst) {
    float* out = from(range.coarseFirst, shifted);
    coarse(range.coarseEnd - range.coarseFirst, length, out, shifted, strength, runningRow);
  }
  if (range.detailEnd > range.detailFirst) {
    float* out = from(range.detailFirst, shifted);
    const int columns = range.detailEnd - range.detailFirst;
    detail(columns, length, out, shifted, thresholds[2], 3);
    detail(columns, length, out, shifted, thresholds[1], 2);
    detail(columns, length, out, shifted, thresholds[0], 1);
  }
}

void RunTemporalShrinkage(const TemporalKernels& kernels, const PlaneGeometry& geometry, int radius, int currentFrame,
                          float* outputPlane, float* const slotPlanes[10], const int32_t slotTags[10],
                          const float thresholds[3], float strength, bool anime) {
  const float* window[kMaxWindowSize];
  if (TemporalWindowPlanes(radius, currentFrame, slotTags, slotPlanes, window) == 0) return;
  alignas(32) float runningRow[kMaxCoarseSamples];
  StartRunningRow(geometry, window, radius, runningRow);
  const int columns = geometry.planeWidth;
  ShrinkColumns(kernels, geometry, radius, window, outputPlane, thresholds, strength, anime,
                ShrinkRange{0, columns, 0, columns}, runningRow);
}

}  // namespace noctavel
