// The operations of the AVX2 temporal kernels: eight lanes, and four lanes
// for the samples of a band that do not fill eight (a band may start and end
// on any multiple of four samples). Both sets are compiled with AVX2, so the
// four-lane one is VEX-encoded; its arithmetic is that of the SSE kernels.
// No fused multiply-add: the file is built without FMA. The reciprocal
// estimate is vrcpps, which gives the legacy rcpps result on every input
// (tests/temporal/rcp_estimate_test.cpp checks this on the machine).
//
// Loads and stores are unaligned: an eight-lane group may start on a 16-byte
// boundary. Results are stored normally rather than streamed: a plane
// processed in strips is read again at once.
#pragma once

#include <immintrin.h>

namespace noctavel {
namespace {

struct Avx2Ops {
  using V = __m256;
  static constexpr int kLanes = 8;
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static void Out(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V Set1(float x) { return _mm256_set1_ps(x); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V And(V a, V b) { return _mm256_and_ps(a, b); }
  static V AndNot(V a, V b) { return _mm256_andnot_ps(a, b); }
  // Ordered, signalling, as cmpltps: false when either operand is a NaN.
  static V CmpLt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  static V Rcp(V v) { return _mm256_rcp_ps(v); }
  static void Prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_NTA); }
};

struct Avx2NarrowOps {
  using V = __m128;
  static constexpr int kLanes = 4;
  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
  static void Out(float* p, V v) { _mm_storeu_ps(p, v); }
  static V Set1(float x) { return _mm_set1_ps(x); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V And(V a, V b) { return _mm_and_ps(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_ps(a, b); }
  static V CmpLt(V a, V b) { return _mm_cmplt_ps(a, b); }
  static V Rcp(V v) { return _mm_rcp_ps(v); }
  static void Prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_NTA); }
};

}  // namespace
}  // namespace noctavel
