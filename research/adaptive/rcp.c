/* The processor's single-precision reciprocal estimate over an array, for the
   numpy model (so that it divides as the engine does). */
#include <xmmintrin.h>
#include <stddef.h>
void rcp_array(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(in[i])));
}
