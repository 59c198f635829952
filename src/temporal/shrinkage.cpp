// The FrameWindow from the cache tags, and the four kernel calls of a frame.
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

void RunTemporalShrinkage(const TemporalKernels& kernels, const PlaneGeometry& geometry, int radius,
                          int currentFrame, float* outputPlane, float* const slotPlanes[10],
                          const int32_t slotTags[10], const float thresholds[3], float strength, bool anime) {
  int slots[kMaxWindowSize];
  const int size = BuildFrameWindow(radius, currentFrame, slotTags, slots);
  if (size == 0) return;
  const float* window[kMaxWindowSize];
  for (int i = 0; i < size; ++i) window[i] = slotPlanes[slots[i]];

  const int mode = anime ? 1 : 0;
  const CoarseBandKernelFn coarse = kernels.coarse[mode][radius - 1];
  const DetailBandKernelFn detail = kernels.detail[mode][radius - 1];
  const int columns = geometry.planeWidth;
  const int length = geometry.columnLength;
  coarse(columns, length, outputPlane, window, strength);
  detail(columns, length, outputPlane, window, thresholds[2], 3);
  detail(columns, length, outputPlane, window, thresholds[1], 2);
  detail(columns, length, outputPlane, window, thresholds[0], 1);
}

}  // namespace noctavel
