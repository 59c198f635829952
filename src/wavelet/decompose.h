// Forward decomposition of a source frame into one cache slot.
//
// An integer stage splits every component into a smooth part L (a 3 x 3
// binomial average within the video field, at a quarter of the source scale)
// and the rest R = (s >> 2) - L, in saturating signed 16-bit arithmetic. A
// float stage then lays each image column of the residual luma out as its two
// fields, each centred in half of a 512-sample column, and applies three
// levels of D4Analyze down the column.
//
// Integer planes: 512 rows x 800 YcPixels, row stride 800 pixels; image pixel
// (x, y) at row y, pixel x. Only rows < h, pixels < w are written.
//
// LumaPlane: 800 columns x 512 floats, column after column, 16-byte aligned.
//   plane columns 0 .. P-1        copies of column P          P = (800 - w) / 2
//   plane columns P .. P+w-1      image columns 0 .. w-1
//   plane columns P+w .. 799      copies of column P+w-1
// Within a column, before the transform (a = (512 - h) / 4, v = 4 x R.Y):
//   0 .. a-1 field 0's first sample, a .. a+h/2-1 field 0, then its last
//   sample up to 255; 256 .. 511 likewise for field 1.
// After the transform: level-3 low band 0..63, level-3 detail 64..127,
// level-2 detail 128..255, level-1 detail 256..511.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

inline constexpr int kPlaneColumns = 800;       // columns of every plane
inline constexpr int kPlaneRows = 512;          // rows of the integer planes
inline constexpr int kLumaColumnLength = 512;   // floats per LumaPlane column
inline constexpr int kLumaPlaneFloats = kPlaneColumns * kLumaColumnLength;
inline constexpr int kMaxWidth = 720;
inline constexpr int kMaxHeight = 480;

// One entry of a FieldRowBuffer: for one pixel, the horizontally filtered row
// two rows up and the horizontally filtered current row of one field, lanes
// Y, Cb, Cr and a spare fourth lane.
struct FieldRowEntry {
  int16_t twoUp[4];
  int16_t current[4];
};

// The planes of one cache slot.
struct SlotPlanes {
  YcPixel* lowBand;   // 512 x 800 YcPixels
  YcPixel* residual;  // 512 x 800 YcPixels
  float* luma;        // 800 x 512 floats, 16-byte aligned
};

// Working storage of one decomposition.
struct DecomposeScratch {
  FieldRowEntry* fieldRows[2];  // 800 entries each, one buffer per field parity
  float* scratchRow;            // 512 floats at least, 16-byte aligned
};

// The integer stage: writes rows 0 .. h-1, pixels 0 .. w-1 of lowBand and
// residual. w, h multiples of 16 (16 <= w <= 720, 16 <= h <= 480).
using IntegerStageFn = void (*)(const YcPixel* source, int w, int h, int stride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);

// SIMD form (saturating 16-bit vectors) and the scalar reference written from
// the formulas.
void DecomposeIntegerStage_SIMD(const YcPixel* source, int w, int h, int stride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);
void DecomposeIntegerStage_Ref(const YcPixel* source, int w, int h, int stride, YcPixel* lowBand,
                               YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);

// The SIMD forms behind DecomposeIntegerStage_SIMD: 64-bit MMX vectors (the
// form of the 32-bit build, whose processors may lack SSE2) and 128-bit SSE2
// vectors (x86-64). Both keep the horizontally filtered rows in the
// FieldRowBuffers' storage as rows of interleaved components rather than one
// entry per pixel.
void DecomposeIntegerStage_MMX(const YcPixel* source, int w, int h, int stride, YcPixel* lowBand,
                               YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);
#if defined(__x86_64__)
void DecomposeIntegerStage_SSE2(const YcPixel* source, int w, int h, int stride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);
#endif

// Reads `count` luma samples of one field of one image column of a residual
// plane (successive samples `step` pixels apart) and writes 256 floats: `pad`
// copies of the first value, the values, `pad` copies of the last; each value
// is the 16-bit sample times 4. count and pad multiples of 4.
void LoadFieldColumn(const YcPixel* first, int count, int pad, int step, float* dst);

// The whole decomposition of one frame into `slot`. variant selects entry 0
// (SSE) or 1 (SSE3) of every kernel table.
void DecomposeFrame(const KernelDispatch& kernels, IntegerStageFn integerStage, int variant, const SlotPlanes& slot,
                    const DecomposeScratch& scratch, const YcPixel* source, int w, int h, int stride);

}  // namespace noctavel
