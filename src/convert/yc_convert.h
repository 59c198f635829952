// YUV (8-bit or 10-bit, 4:2:0 / 4:2:2 / 4:4:4) to the filter's YC pixels and back.
//
// This file stands on its own (it needs only YcPixel): planes in, YC out.
//
// Scaling: luma video range (16 .. 235, or 64 .. 940) to 0 .. 4096, chroma
// (16 .. 240, or 64 .. 960) to -2048 .. +2048. Both ways round to nearest, so
// each code lands on the centre of the run of YC values that convert back to
// it (within half a YC unit), and every code of either depth comes back
// unchanged. A small change made by the filter therefore leaves a code as it
// was, up or down alike.
//
// The host's own 8-bit formulas (YcMapping::kHost) are exact as well, but
// they put each luma code at the bottom edge of its run: the smallest
// negative change drops a code, and a clip filtered at zero strength comes
// out darker by a third to a half of a code. They are kept for comparisons
// with the editor's exports.
//
// Chroma reaches 4:4:4 as the host brings YUY2 to YC: a pixel on a sample
// position takes that sample, a pixel between two takes their mean (rounded
// down, in YC units), a pixel past the last sample repeats it. 4:2:0 is first
// brought to 4:2:2 that way vertically, within each field for interlaced
// frames (4 rows or more) and within the frame otherwise; then horizontally.
// The way back keeps the samples on the sample positions (the even columns,
// and the first row of each pair of a field), so YUV -> YC -> YUV is exact.
// Odd sizes have chroma planes of rounded-up size, as FFmpeg lays them out.
#pragma once

#include <cstdint>

#include "base/yc_pixel.h"

namespace noctavel {

enum class Chroma { k420, k422, k444 };

// How 8-bit codes meet the YC scale; 10-bit codes always round to nearest.
enum class YcMapping {
  kCentred,  // round to nearest both ways
  kHost,     // the host's integer formulas
};

struct YuvLayout {
  int width = 0;
  int height = 0;
  Chroma chroma = Chroma::k420;
  int bitDepth = 8;         // 8 or 10
  bool interlaced = false;  // 4:2:0 chroma rows pair up within each field
  YcMapping mapping = YcMapping::kCentred;
};

inline int ChromaWidth(const YuvLayout& v) { return v.chroma == Chroma::k444 ? v.width : (v.width + 1) / 2; }
inline int ChromaHeight(const YuvLayout& v) { return v.chroma == Chroma::k420 ? (v.height + 1) / 2 : v.height; }

int16_t LumaToYc8(int code, YcMapping mapping = YcMapping::kCentred);
int16_t ChromaToYc8(int code, YcMapping mapping = YcMapping::kCentred);
int LumaFromYc8(int y, YcMapping mapping = YcMapping::kCentred);
int ChromaFromYc8(int c, YcMapping mapping = YcMapping::kCentred);
int16_t LumaToYc10(int code);
int16_t ChromaToYc10(int code);
int LumaFromYc10(int y);
int ChromaFromYc10(int c);

// Planes of packed rows, samples in uint16_t whatever the depth, or in
// uint8_t for 8-bit samples (as a Y4M frame holds them): luma width x height,
// chroma ChromaWidth x ChromaHeight. Samples above the depth's largest code
// read as that code. dst receives width x height pixels, rows dstStride
// pixels apart (0: width); or only columns x0 .. x1-1 of them (x1 -1: the
// width), which are the same pixels as those of the whole frame.
void YuvToYc(const YuvLayout& v, const uint16_t* const planes[3], YcPixel* dst, int dstStride = 0, int x0 = 0,
             int x1 = -1);
void YuvToYc(const YuvLayout& v, const uint8_t* const planes[3], YcPixel* dst, int dstStride = 0, int x0 = 0,
             int x1 = -1);
// The inverse, from rows srcStride pixels apart (0: width); 8-bit planes
// take uint8_t samples. Columns x0 .. x1-1 only (x0 even) write exactly the
// samples of those columns: the luma, and the chroma sampled on them.
void YcToYuv(const YuvLayout& v, const YcPixel* src, uint16_t* const planes[3], int srcStride = 0, int x0 = 0,
             int x1 = -1);
void YcToYuv(const YuvLayout& v, const YcPixel* src, uint8_t* const planes[3], int srcStride = 0, int x0 = 0,
             int x1 = -1);

}  // namespace noctavel
