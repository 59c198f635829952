// Scalar reference of the integer stage, pixel by pixel and component by
// component. Every horizontal filter value is recomputed where it is needed,
// so this form shares no bookkeeping with the SIMD forms it checks; the
// FieldRowBuffers are left untouched.
#include <algorithm>
#include <cstddef>

#include "wavelet/decompose.h"

namespace noctavel {
namespace {

int16_t Sat16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
int16_t Add(int16_t a, int16_t b) { return Sat16(a + b); }
int16_t Sub(int16_t a, int16_t b) { return Sat16(a - b); }
// Arithmetic shift: C++20 defines >> of a negative value as sign-propagating.
int16_t Shr(int16_t v, int bits) { return static_cast<int16_t>(v >> bits); }
int16_t Q(int16_t s) { return Shr(s, 2); }

int16_t& Component(YcPixel& p, int c) { return c == 0 ? p.y : c == 1 ? p.cb : p.cr; }
int16_t Component(const YcPixel& p, int c) { return c == 0 ? p.y : c == 1 ? p.cb : p.cr; }

class Frame {
 public:
  explicit Frame(ConstYcView source) : source_(source), w_(source.width), h_(source.height) {}

  int16_t S(int y, int x, int c) const { return Component(source_.At(x, y), c); }

  // Horizontal filter H_y(x) of component c.
  int16_t H(int y, int x, int c) const {
    if (x == 0) return Add(Q(S(y, 0, c)), Q(S(y, 1, c)));
    if (x == w_ - 1) return Add(Q(S(y, w_ - 2, c)), Q(S(y, w_ - 1, c)));
    if (y <= 3) return Add(Add(Q(S(y, x - 1, c)), Shr(S(y, x, c), 1)), Q(S(y, x + 1, c)));
    return Shr(Add(Add(S(y, x - 1, c), Add(S(y, x, c), S(y, x, c))), S(y, x + 1, c)), 2);
  }

  // Vertical filter within the field: the low band L_y(x).
  int16_t L(int y, int x, int c) const {
    const bool edge = x == 0 || x == w_ - 1;
    if (y <= 1) return Shr(Add(H(y, x, c), H(y + 2, x, c)), edge ? 2 : 3);
    if (y >= h_ - 2) return Shr(Add(H(y - 2, x, c), H(y, x, c)), edge ? 2 : 3);
    if (edge) return Shr(Add(Add(Add(H(y - 2, x, c), H(y, x, c)), H(y, x, c)), H(y + 2, x, c)), 3);
    return Shr(Add(Add(H(y - 2, x, c), Add(H(y, x, c), H(y, x, c))), H(y + 2, x, c)), 4);
  }

 private:
  ConstYcView source_;
  int w_;
  int h_;
};

}  // namespace

void DecomposeIntegerStage_Ref(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand, YcPixel* residual,
                               FieldRowEntry*, FieldRowEntry*) {
  const Frame frame(source);
  for (int y = 0; y < source.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(y) * planeStride + (x - x0);
      YcPixel& low = lowBand[at];
      YcPixel& rest = residual[at];
      for (int c = 0; c < 3; ++c) {
        const int16_t l = frame.L(y, x, c);
        Component(low, c) = l;
        Component(rest, c) = Sub(Q(frame.S(y, x, c)), l);
      }
    }
  }
}

#if defined(__x86_64__)
void DecomposeIntegerChroma_Ref(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                                int chromaStride, int16_t*, FieldRowEntry*, FieldRowEntry*) {
  const Frame frame(source);
  for (int y = 0; y < source.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 1; c <= 2; ++c) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(y) * chromaStride + 2 * (x - x0) + (c - 1);
        const int16_t l = frame.L(y, x, c);
        lowChroma[at] = l;
        residualChroma[at] = Sub(Q(frame.S(y, x, c)), l);
      }
    }
  }
}
#endif

}  // namespace noctavel
