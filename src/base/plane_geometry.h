// The layout of the engine's planes for one frame size.
//
// Every value is a function of the extended frame size (w', h'), the frame's
// width and height raised to multiples of 16, and never of the size an engine
// was created for: a frame is processed the same way in an engine of any size
// limit. Up to 720 x 480 the values are constants of the original layout
// (800-column planes, 512-sample columns); beyond it they grow with the frame:
//
//   PW = max(800, w' + 80)                  plane width: LumaPlane columns and
//                                           the integer planes' row stride
//   P  = (PW - w') / 2                      column margin each side (40 once w' >= 720)
//   F  = max(256, round_up_16(h'/2 + 16))   samples per field half-column
//   C  = 2F                                 samples per LumaPlane column
//   a  = (F - h'/2) / 2                     field padding at each end
//   D  = max(512, h' + 32)                  dot-interference column length
//   Pd = (D - h') / 2                       its padding at each end
//
// F is a multiple of 16, so C/8 (the coarse band) is a multiple of 4 floats
// and every band starts 16-byte aligned; a >= 8 and Pd >= 16, the tightest
// paddings of the original layout (h' = 480). No length needs to be a power of
// two: each D4 level is periodic over its own length, a multiple of 8.
#pragma once

#include <algorithm>
#include <cstddef>

namespace noctavel {

// The sizes of the original layout, the floor of every value above.
inline constexpr int kMinPlaneWidth = 800;
inline constexpr int kMinFieldLength = 256;
inline constexpr int kMinDotLength = 512;
// Rows of the integer planes in an engine of the plug-in's size; larger
// engines have as many rows as their tallest extended frame.
inline constexpr int kMinPlaneRows = 512;

// The plug-in's frame limit, and the largest limit an engine accepts.
inline constexpr int kPluginMaxWidth = 720;
inline constexpr int kPluginMaxHeight = 480;
inline constexpr int kLibraryMaxWidth = 4096;
inline constexpr int kLibraryMaxHeight = 2304;

constexpr int RoundUpTo16(int v) { return (v + 15) & ~15; }

struct PlaneGeometry {
  int width = 0;         // w'
  int height = 0;        // h'
  int planeWidth = 0;    // PW
  int margin = 0;        // P
  int fieldLength = 0;   // F
  int columnLength = 0;  // C
  int fieldPad = 0;      // a
  int dotLength = 0;     // D
  int dotPad = 0;        // Pd

  constexpr int fieldRows() const { return height / 2; }
  constexpr int coarseLength() const { return columnLength / 8; }
  constexpr size_t lumaPlaneFloats() const { return static_cast<size_t>(planeWidth) * columnLength; }
};

// The geometry of an extended frame: w' and h' multiples of 16, at least 16.
constexpr PlaneGeometry PlaneGeometryOf(int extendedWidth, int extendedHeight) {
  PlaneGeometry g;
  g.width = extendedWidth;
  g.height = extendedHeight;
  g.planeWidth = std::max(kMinPlaneWidth, extendedWidth + 80);
  g.margin = (g.planeWidth - extendedWidth) / 2;
  g.fieldLength = std::max(kMinFieldLength, RoundUpTo16(extendedHeight / 2 + 16));
  g.columnLength = 2 * g.fieldLength;
  g.fieldPad = (g.fieldLength - extendedHeight / 2) / 2;
  g.dotLength = std::max(kMinDotLength, extendedHeight + 32);
  g.dotPad = (g.dotLength - extendedHeight) / 2;
  return g;
}

// The geometry of the plug-in's frames (any size within 720 x 480), whose
// column lengths are those of the original layout.
inline constexpr PlaneGeometry kPluginLimitGeometry = PlaneGeometryOf(kPluginMaxWidth, kPluginMaxHeight);
static_assert(kPluginLimitGeometry.planeWidth == 800 && kPluginLimitGeometry.columnLength == 512 &&
              kPluginLimitGeometry.dotLength == 512);

// The largest column of an engine within the library's limit (h' = 2304):
// fixed-size per-column working storage is sized from it.
inline constexpr int kMaxColumnLength = PlaneGeometryOf(kLibraryMaxWidth, kLibraryMaxHeight).columnLength;

}  // namespace noctavel
