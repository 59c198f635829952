// The four-lane operations of the SSE temporal kernels. SSE only (no SSE2):
// on i686 these run on processors that have nothing more. Internal linkage,
// as for every header shared between instruction-set files.
#pragma once

#include <xmmintrin.h>

namespace noctavel {
namespace {

// Planes and the running row are 16-byte aligned; results go to the output
// plane with streaming stores (the plane is read again only after the frame's
// other stages), and the kernels end with a store fence.
struct SseOps {
  using V = __m128;
  static constexpr int kLanes = 4;
  static V Load(const float* p) { return _mm_load_ps(p); }
  static void Store(float* p, V v) { _mm_store_ps(p, v); }
  static void Out(float* p, V v) { _mm_stream_ps(p, v); }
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
