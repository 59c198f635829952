// YUV (8-bit or 10-bit, 4:2:0 / 4:2:2 / 4:4:4) to the filter's YC pixels and back.
//
// Scaling: luma video range (16 .. 235, or 64 .. 940) to 0 .. 4096, chroma
// (16 .. 240, or 64 .. 960) to -2048 .. +2048. The 8-bit formulas are the
// host's own; the 10-bit ones round to nearest both ways, so every code of
// either depth comes back unchanged.
//
// Chroma reaches 4:4:4 as the host brings YUY2 to YC: a pixel on a sample
// position takes that sample, a pixel between two takes their mean (rounded
// down, in YC units), a pixel past the last sample repeats it. 4:2:0 is first
// brought to 4:2:2 that way vertically, within each field for interlaced
// frames (4 rows or more) and within the frame otherwise; then horizontally.
// The way back keeps the samples on the sample positions, so YUV -> YC -> YUV
// is exact.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "video_format.h"

namespace noctavel::tools {

int16_t LumaToYc8(int code);
int16_t ChromaToYc8(int code);
int LumaFromYc8(int y);
int ChromaFromYc8(int c);
int16_t LumaToYc10(int code);
int16_t ChromaToYc10(int code);
int LumaFromYc10(int y);
int ChromaFromYc10(int c);

// src holds v's planes; dst receives v.width x v.height pixels at stride v.width.
void YuvToYc(const VideoInfo& v, const YuvFrame& src, YcPixel* dst);
// The inverse; dst must be allocated for v.
void YcToYuv(const VideoInfo& v, const YcPixel* src, YuvFrame& dst);

}  // namespace noctavel::tools
