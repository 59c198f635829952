// Forward decomposition of a source frame into one cache slot.
//
// An integer stage splits every component into a smooth part L (a 3 x 3
// binomial average within the video field, at a quarter of the source scale)
// and the rest R = (s >> 2) - L, in saturating signed 16-bit arithmetic. A
// float stage then lays each image column of the residual luma out as its two
// fields, each centred in half of a C-sample column, and applies three levels
// of D4Analyze down the column. Sizes follow base/plane_geometry.h (w', h' the
// extended frame size; PW, P, F, C, a from it).
//
// Integer planes: rows PW YcPixels apart; image pixel (x, y) at row y, pixel
// x. Only rows < h', pixels < w' are written.
//
// LumaPlane: PW columns of C floats, column after column, 16-byte aligned.
//   plane columns 0 .. P-1         copies of column P
//   plane columns P .. P+w'-1      image columns 0 .. w'-1
//   plane columns P+w' .. PW-1     copies of column P+w'-1
// Within a column, before the transform (v = 4 x R.Y):
//   0 .. a-1 field 0's first sample, a .. a+h'/2-1 field 0, then its last
//   sample up to F-1; F .. C-1 likewise for field 1.
// After the transform: level-3 low band 0 .. C/8-1, level-3 detail
// C/8 .. C/4-1, level-2 detail C/4 .. C/2-1, level-1 detail C/2 .. C-1.
// At 720 x 480 and below: PW = 800, C = 512, bands 0..63, 64..127, 128..255,
// 256..511.
#pragma once

#include <cstdint>

#include "base/cpu_level.h"
#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "base/yc_pixel.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

// One entry of a FieldRowBuffer: for one pixel, the horizontally filtered row
// two rows up and the horizontally filtered current row of one field, lanes
// Y, Cb, Cr and a spare fourth lane.
struct FieldRowEntry {
  int16_t twoUp[4];
  int16_t current[4];
};

// The planes of one cache slot.
struct SlotPlanes {
  YcPixel* lowBand;   // rows of PW YcPixels
  YcPixel* residual;  // rows of PW YcPixels
  float* luma;        // PW columns of C floats, 16-byte aligned
};

// Working storage of one decomposition.
struct DecomposeScratch {
  FieldRowEntry* fieldRows[2];  // PW entries each, one buffer per field parity
  float* scratchRow;            // C floats at least, 16-byte aligned
};

// The integer stage: writes pixels x0 .. x1-1 of rows 0 .. h-1 of the low
// band and the residual from the w x h source, reading its pixels x0-1 .. x1
// where they exist (the horizontal filter's reach). lowBand and residual
// point at pixel x0 of row 0, rows planeStride pixels apart: a whole plane's
// rows, or a strip's own storage. w, h, x0 and x1 multiples of 16, h at least
// 16, 0 <= x0 < x1 <= w; each FieldRowBuffer holds at least 6w/8 + 1 entries
// (PW entries always do). The whole frame is x0 = 0, x1 = w; a strip of
// columns gives the same pixels as the whole frame.
using IntegerStageFn = void (*)(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);

// The integer stage's dispatch table, indexed by CpuLevel (entry 0 empty).
// The stage's arithmetic is integer and exact, so every form gives the same
// bits; the levels differ only in vector width: levels 1 and 2 use 64-bit MMX
// vectors in the 32-bit build (whose processors may lack SSE2) and 128-bit
// SSE2 vectors on x86-64, level 3 256-bit AVX2 vectors.
struct IntegerStageDispatch {
  IntegerStageFn level[kCpuLevelCount];
};
extern const IntegerStageDispatch kSimdIntegerStages;
// The scalar reference at every level.
extern const IntegerStageDispatch kReferenceIntegerStages;

// The forms, each written over the same body (x86/decompose_integer_x86.h).
// They keep the horizontally filtered rows in the FieldRowBuffers' storage as
// rows of interleaved components rather than one entry per pixel.
void DecomposeIntegerStage_MMX(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand, YcPixel* residual,
                               FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);
#if defined(__x86_64__)
void DecomposeIntegerStage_SSE2(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);
void DecomposeIntegerStage_AVX2(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);
#endif
// The scalar reference written from the formulas.
void DecomposeIntegerStage_Ref(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand, YcPixel* residual,
                               FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1);

// The integer stage for the adaptive mode, which reads nothing of the low
// band and the residual but their chroma: the Cb and Cr of pixels x0 .. x1-1
// of every row as chroma rows, each pixel's pair (cb, cr) side by side;
// lowChroma and residualChroma point at pixel x0's pair of row 0, rows
// chromaStride int16 values apart. The values are IntegerStageFn's, bit for
// bit, made without the luma: the source's chroma is compacted row by row
// into `scratch` (IntegerChromaScratchValues(w) values) and filtered there.
// Sizes and FieldRowBuffers as IntegerStageFn's; the outputs may not overlap
// the source or each other.
using IntegerChromaFn = void (*)(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                                 int chromaStride, int16_t* scratch, FieldRowEntry* fieldRows0,
                                 FieldRowEntry* fieldRows1);
inline constexpr size_t IntegerChromaScratchValues(int width) { return 8 * static_cast<size_t>(width); }

// Its dispatch table, indexed by CpuLevel (entry 0 empty): levels 1 and 2 the
// SSE2 form, level 3 the AVX2 form. The adaptive mode exists on x86-64 only,
// and so do the forms.
struct IntegerChromaDispatch {
  IntegerChromaFn level[kCpuLevelCount];
};
#if defined(__x86_64__)
extern const IntegerChromaDispatch kSimdIntegerChroma;
// The scalar reference at every level.
extern const IntegerChromaDispatch kReferenceIntegerChroma;

void DecomposeIntegerChroma_SSE2(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                                 int chromaStride, int16_t* scratch, FieldRowEntry* fieldRows0,
                                 FieldRowEntry* fieldRows1);
void DecomposeIntegerChroma_AVX2(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                                 int chromaStride, int16_t* scratch, FieldRowEntry* fieldRows0,
                                 FieldRowEntry* fieldRows1);
// The scalar reference written from the formulas (scratch unused).
void DecomposeIntegerChroma_Ref(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                                int chromaStride, int16_t* scratch, FieldRowEntry* fieldRows0,
                                FieldRowEntry* fieldRows1);
#endif

// Lays out image columns x0 .. x1-1 of the residual luma (`residual` points at
// pixel x0 of row 0, rows planeStride pixels apart) in their LumaPlane
// columns P+x0 .. P+x1-1 as the two padded
// fields of geometry g: field f's F samples from f F are `a` copies of its
// first value, its h'/2 values (rows f, f+2, ...) and `a` copies of its last;
// each value is the 16-bit sample times 4. The rows are read a block of
// columns at a time (a row of the plane is contiguous, a column is not).
void LoadFieldColumns(const YcPixel* residual, int planeStride, const PlaneGeometry& g, int x0, int x1, float* luma);

// The float stage for image columns x0 .. x1-1 of the LumaPlane `luma`: their
// fields laid out from the residual (pointing at pixel x0 of row 0, rows
// residualStride pixels apart) and three analysis levels down each column
// (scratchRow: C floats); where the range starts or ends the frame, the
// margin columns on that side are filled with copies of the edge column.
void DecomposeColumns(const D4Kernels& kernels, const PlaneGeometry& g, const YcPixel* residual, int residualStride,
                      float* luma, float* scratchRow, int x0, int x1);

// The whole decomposition of the extended frame `source` (w' x h', the size
// of `geometry`) into `slot`, with one processor level's kernels.
void DecomposeFrame(const D4Kernels& kernels, IntegerStageFn integerStage, const PlaneGeometry& geometry,
                    const SlotPlanes& slot, const DecomposeScratch& scratch, ConstYcView source);

}  // namespace noctavel
