// The six float kernels of the spatial transforms, their variants and their
// dispatch tables.
//
// D4 is the orthonormal Daubechies wavelet with four taps. Every transform
// treats its input as one period of a periodic signal (indices wrap modulo the
// array length, coefficients modulo the band length). Sample arrays start on
// a 16-byte boundary; source and destination are always distinct. Kernels
// check nothing: callers keep to the size rules written above each type.
//
// Each kernel has an SSE variant (processor level 1) and an SSE3 variant
// (level 2); level 3 (x86-64) has AVX2 variants of four of them that give the
// SSE3 variants' bits. Where the two group their additions differently the results may
// differ in the last bit; the scalar references reproduce each grouping
// exactly and define what the SIMD code must return, bit for bit.
#pragma once

#include <cstdint>

#include "base/cpu_level.h"

namespace noctavel {

// Single-precision low-pass taps: the roundings of (1+√3)/(4√2), (3+√3)/(4√2),
// (3-√3)/(4√2) and (1-√3)/(4√2). The high-pass analysis filter is
// (h3, -h2, h1, -h0).
inline constexpr float kD4H0 = 0x1.ee8dd4p-2f;   // 0x3EF746EA
inline constexpr float kD4H1 = 0x1.ac4bdep-1f;   // 0x3F5625EF
inline constexpr float kD4H2 = 0x1.cb0bfp-3f;    // 0x3E6585F8
inline constexpr float kD4H3 = -0x1.0907dcp-3f;  // 0xBE0483EE

// One analysis level: src holds n samples; dst[0 .. n/2) receives the low band,
// dst[n/2 .. n) the high band. n a multiple of 8, n >= 16.
using D4AnalyzeFn = void (*)(const float* src, int n, float* dst);
// One synthesis level, the inverse of D4Analyze: src holds the low band
// (half values) followed by the high band (half values); dst receives
// 2 * half samples. half a multiple of 4, half >= 8.
using D4SynthesizeFn = void (*)(const float* src, int half, float* dst);
// Low band only, taken from the odd phase (starting at x[1]): src holds n
// samples, dst receives n/2. n a multiple of 8, n >= 16.
using D4AnalyzeLowOddFn = void (*)(const float* src, int n, float* dst);
// Adjoint of D4AnalyzeLowOdd: low-band synthesis with a zero high band,
// n coefficients to 2n samples. n a multiple of 4, n >= 8.
using D4SynthesizeLowOddFn = void (*)(const float* src, int n, float* dst);
// dst[i] = sat16(trunc(src[i] * gain + offset)); NaN gives -32768, and
// infinities and values beyond the int32 range saturate by their sign like any
// other. count a multiple of 8, count >= 8. On i686 the conversion runs on MMX
// registers; the kernel clears the MMX state before it returns.
using ScaleToInt16Fn = void (*)(int count, int16_t* dst, const float* src, float gain, float offset);
// dst[i] = src[i]; n a multiple of 8, n >= 8.
using CopyFloatsFn = void (*)(float* dst, const float* src, int n);

// One processor level's six kernels.
struct D4Kernels {
  D4AnalyzeFn d4Analyze;
  D4SynthesizeFn d4Synthesize;
  D4AnalyzeLowOddFn d4AnalyzeLowOdd;
  D4SynthesizeLowOddFn d4SynthesizeLowOdd;
  ScaleToInt16Fn scaleToInt16;
  CopyFloatsFn copyFloats;
};

// The family's dispatch table, indexed by CpuLevel: level 1 the SSE variants,
// level 2 the SSE3 variants, level 3 the AVX2 variants and the SSE3 odd-phase
// kernels; entry 0 is empty. An engine picks its level's
// entry once, when it is created.
struct KernelDispatch {
  D4Kernels level[kCpuLevelCount];
};

// The SIMD kernels.
extern const KernelDispatch kSimdKernels;
// The scalar references, level by level the same grouping as kSimdKernels.
extern const KernelDispatch kReferenceKernels;

// SSE
void D4Analyze_SSE(const float* src, int n, float* dst);
void D4Synthesize_SSE(const float* src, int half, float* dst);
void D4AnalyzeLowOdd_SSE(const float* src, int n, float* dst);
void D4SynthesizeLowOdd_SSE(const float* src, int n, float* dst);
void ScaleToInt16_SSE(int count, int16_t* dst, const float* src, float gain, float offset);
void CopyFloats_SSE(float* dst, const float* src, int n);

// SSE3
void D4Analyze_SSE3(const float* src, int n, float* dst);
void D4Synthesize_SSE3(const float* src, int half, float* dst);
void D4AnalyzeLowOdd_SSE3(const float* src, int n, float* dst);
void D4SynthesizeLowOdd_SSE3(const float* src, int n, float* dst);
void ScaleToInt16_SSE3(int count, int16_t* dst, const float* src, float gain, float offset);
void CopyFloats_SSE3(float* dst, const float* src, int n);

// AVX2 (x86-64): the SSE3 grouping on 256-bit vectors.
void D4Analyze_AVX2(const float* src, int n, float* dst);
void D4Synthesize_AVX2(const float* src, int half, float* dst);
void ScaleToInt16_AVX2(int count, int16_t* dst, const float* src, float gain, float offset);
void CopyFloats_AVX2(float* dst, const float* src, int n);

// Scalar references. The "_RefSSE" and "_RefSSE3" forms follow the grouping of
// the SSE and SSE3 variants; kernels whose variants never differ have one.
void D4Analyze_RefSSE(const float* src, int n, float* dst);
void D4Analyze_RefSSE3(const float* src, int n, float* dst);
void D4Synthesize_Ref(const float* src, int half, float* dst);
void D4AnalyzeLowOdd_RefSSE(const float* src, int n, float* dst);
void D4AnalyzeLowOdd_RefSSE3(const float* src, int n, float* dst);
void D4SynthesizeLowOdd_Ref(const float* src, int n, float* dst);
void ScaleToInt16_Ref(int count, int16_t* dst, const float* src, float gain, float offset);
void CopyFloats_Ref(float* dst, const float* src, int n);

}  // namespace noctavel
