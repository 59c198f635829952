// Buffers for the decomposition and reconstruction tests: source frames and
// the guarded planes of one cache slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "base/yc_pixel.h"
#include "support/test_random.h"
#include "wavelet/decompose.h"

namespace noctavel::test {

// What an integer-plane pixel holds before a stage writes it.
inline constexpr YcPixel kUnwrittenPixel{0x5A5A, -0x5A5B, 0x1234};

inline bool SamePixel(const YcPixel& a, const YcPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }
std::string PixelText(const YcPixel& p);

// A source frame of exactly h rows of `stride` pixels, so that a read past
// its last pixel leaves the allocation (and trips AddressSanitizer).
struct SourceFrame {
  SourceFrame(int width, int height, int rowStride)
      : w(width), h(height), stride(rowStride), pixels(static_cast<size_t>(height) * rowStride, YcPixel{0, 0, 0}) {}
  YcPixel& At(int x, int y) { return pixels[static_cast<size_t>(y) * stride + x]; }
  const YcPixel& At(int x, int y) const { return pixels[static_cast<size_t>(y) * stride + x]; }
  const YcPixel* data() const { return pixels.data(); }
  ConstYcView View() const { return ConstYcView{pixels.data(), w, h, stride}; }

  int w;
  int h;
  int stride;
  std::vector<YcPixel> pixels;
};

// How the samples of a random frame are drawn (each component on its own).
enum class Samples {
  kVideo,       // luma 0 .. 4096, chroma -2048 .. 2048
  kFullRange,   // any 16-bit value
  kNearLimits,  // within 64 of -32768 or of 32767
  kMixed,       // each sample from one of the above, with runs of a repeated value
};
const char* SamplesName(Samples s);

// Every pixel < w of every row is drawn; the pixels between w and the stride
// hold values that no stage may read into its result (sentinels).
SourceFrame RandomFrame(Rng& rng, int w, int h, int stride, Samples samples);

// The planes of one cache slot and the scratch storage of one decomposition,
// each in a guarded buffer, laid out for `geometry` (by default that of every
// frame within 720 x 480: 800-pixel rows, 512-sample columns). Integer planes
// have max(512, h') rows. Integer-plane pixels start as kUnwrittenPixel, the
// LumaPlane and the scratch as the guard pattern.
class SlotBuffers {
 public:
  explicit SlotBuffers(const PlaneGeometry& geometry = kPluginLimitGeometry);
  const PlaneGeometry& geometry() const { return g_; }
  // Back to kUnwrittenPixel in both integer planes, for reuse.
  void ResetIntegerPlanes();
  SlotPlanes Planes();
  DecomposeScratch Scratch();

  const YcPixel& Low(int x, int y) const { return lowBand_[static_cast<size_t>(y) * g_.planeWidth + x]; }
  const YcPixel& Residual(int x, int y) const { return residual_[static_cast<size_t>(y) * g_.planeWidth + x]; }
  YcPixel& Residual(int x, int y) { return residual_[static_cast<size_t>(y) * g_.planeWidth + x]; }
  const float* LumaColumn(int c) const { return luma_.data() + static_cast<size_t>(c) * g_.columnLength; }
  float* LumaColumn(int c) { return luma_.data() + static_cast<size_t>(c) * g_.columnLength; }
  const float* Luma() const { return luma_.data(); }

  // True when no buffer was written outside its bounds.
  bool GuardsIntact() const;
  // Empty when every integer-plane pixel outside rows < h, pixels < w still
  // holds kUnwrittenPixel; otherwise names the first one that does not.
  std::string WrittenOutside(int w, int h) const;

 private:
  PlaneGeometry g_;
  int rows_;
  Guarded<YcPixel> lowBand_;
  Guarded<YcPixel> residual_;
  Guarded<float> luma_;
  Guarded<FieldRowEntry> rows0_;
  Guarded<FieldRowEntry> rows1_;
  Guarded<float> scratchRow_;
};

// Names the first pixel (x < w, y < h) where the two slots' integer planes
// differ; empty when they agree.
std::string FirstIntegerDifference(const SlotBuffers& expected, const SlotBuffers& actual, int w, int h);

// Names the first LumaPlane sample whose bits differ; empty when all agree.
std::string FirstLumaDifference(const SlotBuffers& expected, const SlotBuffers& actual);

}  // namespace noctavel::test
