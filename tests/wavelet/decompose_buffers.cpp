/*
 * Builds inputs and checks for the wavelet decomposition tests: random source frames whose padding
 * holds sentinels, and guarded slot buffers whose integer planes start as kUnwrittenPixel. A test
 * constructs SlotBuffers and passes Planes() and Scratch() to a stage. It then checks GuardsIntact
 * and WrittenOutside, and compares two slots with FirstIntegerDifference and FirstLumaDifference.
 * ResetIntegerPlanes restores the integer planes so a slot can be reused.
 */
#include "wavelet/decompose_buffers.h"

#include <algorithm>
#include <cstring>

namespace noctavel::test {
namespace {

// kMixed falls out of the first switch, and the second switch picks one of the other three kinds
// for each component, recursing once.
int16_t DrawSample(Rng& rng, Samples samples, bool luma) {
  switch (samples) {
    case Samples::kVideo:
      return static_cast<int16_t>(luma ? rng.Int(0, 4096) : rng.Int(-2048, 2048));
    case Samples::kFullRange:
      return static_cast<int16_t>(rng.Int(-32768, 32767));
    case Samples::kNearLimits:
      // A coin flip chooses the bottom edge or the top edge, each a range of 65 values.
      return static_cast<int16_t>(rng.Int(0, 1) ? rng.Int(-32768, -32704) : rng.Int(32703, 32767));
    case Samples::kMixed:
      break;
  }
  switch (rng.Int(0, 2)) {
    case 0: return DrawSample(rng, Samples::kVideo, luma);
    case 1: return DrawSample(rng, Samples::kFullRange, luma);
    default: return DrawSample(rng, Samples::kNearLimits, luma);
  }
}

}  // namespace

std::string PixelText(const YcPixel& p) {
  return "(" + std::to_string(p.y) + ", " + std::to_string(p.cb) + ", " + std::to_string(p.cr) + ")";
}

const char* SamplesName(Samples s) {
  switch (s) {
    case Samples::kVideo: return "video";
    case Samples::kFullRange: return "full-range";
    case Samples::kNearLimits: return "near-limits";
    case Samples::kMixed: return "mixed";
  }
  return "?";
}

SourceFrame RandomFrame(Rng& rng, int w, int h, int stride, Samples samples) {
  SourceFrame frame(w, h, stride);
  for (int y = 0; y < h; ++y) {
    // Pixels from w up to the stride get an extreme sentinel, so a stage that reads past w would
    // change its output and fail the comparison.
    for (int x = 0; x < stride; ++x) {
      YcPixel& p = frame.At(x, y);
      if (x >= w) {
        p = YcPixel{32767, -32768, 32767};
      } else if (samples == Samples::kMixed && x > 0 && rng.Int(0, 3) == 0) {
        p = frame.At(x - 1, y);  // runs of equal pixels
      } else {
        p = YcPixel{DrawSample(rng, samples, true), DrawSample(rng, samples, false), DrawSample(rng, samples, false)};
      }
    }
  }
  return frame;
}

// rows_ is at least kMinPlaneRows, so short frames still get full-height integer planes; both
// planes hold rows_ * planeWidth pixels.
SlotBuffers::SlotBuffers(const PlaneGeometry& geometry)
    : g_(geometry),
      rows_(std::max(kMinPlaneRows, geometry.height)),
      lowBand_(static_cast<size_t>(rows_) * geometry.planeWidth),
      residual_(static_cast<size_t>(rows_) * geometry.planeWidth),
      luma_(geometry.lumaPlaneFloats()),
      rows0_(geometry.planeWidth),
      rows1_(geometry.planeWidth),
      scratchRow_(geometry.columnLength) {
  // Filling the planes here means WrittenOutside is meaningful from the first run.
  ResetIntegerPlanes();
}

void SlotBuffers::ResetIntegerPlanes() {
  const size_t pixels = static_cast<size_t>(rows_) * g_.planeWidth;
  std::fill_n(lowBand_.data(), pixels, kUnwrittenPixel);
  std::fill_n(residual_.data(), pixels, kUnwrittenPixel);
}

SlotPlanes SlotBuffers::Planes() { return SlotPlanes{lowBand_.data(), residual_.data(), luma_.data()}; }

DecomposeScratch SlotBuffers::Scratch() {
  return DecomposeScratch{{rows0_.data(), rows1_.data()}, scratchRow_.data()};
}

bool SlotBuffers::GuardsIntact() const {
  return lowBand_.GuardsIntact() && residual_.GuardsIntact() && luma_.GuardsIntact() && rows0_.GuardsIntact() &&
         rows1_.GuardsIntact() && scratchRow_.GuardsIntact();
}

std::string SlotBuffers::WrittenOutside(int w, int h) const {
  // Scans every plane pixel outside the w x h rectangle, up to rows_ and planeWidth, and checks
  // the low band before the residual.
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < g_.planeWidth; ++x) {
      if (y < h && x < w) continue;
      if (!SamePixel(Low(x, y), kUnwrittenPixel)) return "low band written at x=" + std::to_string(x) + " y=" + std::to_string(y);
      if (!SamePixel(Residual(x, y), kUnwrittenPixel))
        return "residual written at x=" + std::to_string(x) + " y=" + std::to_string(y);
    }
  }
  return {};
}

// Walks row-major and reports the first pixel that differs, checking the low band before the
// residual.
std::string FirstIntegerDifference(const SlotBuffers& expected, const SlotBuffers& actual, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!SamePixel(expected.Low(x, y), actual.Low(x, y))) {
        return "low band at x=" + std::to_string(x) + " y=" + std::to_string(y) + ": expected " +
               PixelText(expected.Low(x, y)) + ", got " + PixelText(actual.Low(x, y));
      }
      if (!SamePixel(expected.Residual(x, y), actual.Residual(x, y))) {
        return "residual at x=" + std::to_string(x) + " y=" + std::to_string(y) + ": expected " +
               PixelText(expected.Residual(x, y)) + ", got " + PixelText(actual.Residual(x, y));
      }
    }
  }
  return {};
}

// The length comes from expected's geometry, so both slots must share it. Bits are compared rather
// than values, so that 0.0 and -0.0 count as different. With c = 512, i = 1030 is reported as
// column 2, index 6.
std::string FirstLumaDifference(const SlotBuffers& expected, const SlotBuffers& actual) {
  const size_t floats = expected.geometry().lumaPlaneFloats();
  const int c = expected.geometry().columnLength;
  for (size_t i = 0; i < floats; ++i) {
    const float e = expected.Luma()[i];
    const float a = actual.Luma()[i];
    if (BitsOfFloat(e) != BitsOfFloat(a)) {
      return "LumaPlane column " + std::to_string(i / c) + " index " + std::to_string(i % c) + ": expected " +
             std::to_string(e) + ", got " + std::to_string(a);
    }
  }
  return {};
}

}  // namespace noctavel::test
