// Integer stage with 64-bit MMX vectors: the form of the 32-bit build, whose
// processors need not have SSE2.
//
// A row is handled as the stream of its 3w interleaved components:
//
//   element 3x + c = component c (Y, Cb, Cr) of pixel x
//
// so the horizontal neighbours of an element lie three elements away and one
// vector holds four components of consecutive pixels. Every lane computes the
// same saturating formula as the one-pixel-per-vector form, only without the
// spare fourth lane. 3w is a multiple of 48, so a row is a whole number (at
// least twelve) of vectors; pixel 0 occupies lanes 0..2 of the first vector
// and pixel w-1 lanes 1..3 of the last. Those two vectors take the neighbour
// that lies outside the row from a shift of the centre vector instead of a
// load, and their edge lanes are replaced by the edge-column forms.
//
// Each FieldRowBuffer's storage holds two such rows of horizontally filtered
// values for its field parity: the row two rows up and the current row. The
// newest row overwrites the oldest one vector by vector after its last use,
// and the two row pointers swap when a row is done.
#include <mmintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "wavelet/decompose.h"

namespace noctavel {
namespace {

constexpr int kLanes = 4;

enum class Chunk { kFirst, kInner, kLast };

// Rows and planes carry no alignment: unaligned 8-byte moves.
inline __m64 Load(const int16_t* p) {
  __m64 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(int16_t* p, __m64 v) { std::memcpy(p, &v, sizeof v); }
inline __m64 Q(__m64 s) { return _mm_srai_pi16(s, 2); }
inline __m64 Select(__m64 mask, __m64 ifSet, __m64 ifClear) {
  return _mm_or_si64(_mm_and_si64(mask, ifSet), _mm_andnot_si64(mask, ifClear));
}
// Lanes of pixel 0 in the first vector and of pixel w-1 in the last.
inline __m64 FirstPixelLanes() { return _mm_set_pi16(0, -1, -1, -1); }
inline __m64 LastPixelLanes() { return _mm_set_pi16(-1, -1, -1, 0); }

// H of the four elements from i of row s. upperRows selects the form of rows
// 0 to 3.
template <Chunk kChunk>
inline __m64 Horizontal(const int16_t* s, int i, bool upperRows) {
  const __m64 c = Load(s + i);
  const __m64 l = kChunk == Chunk::kFirst ? _mm_slli_si64(c, 48) : Load(s + i - 3);
  const __m64 r = kChunk == Chunk::kLast ? _mm_srli_si64(c, 48) : Load(s + i + 3);
  __m64 h;
  if (upperRows) {
    h = _mm_adds_pi16(_mm_adds_pi16(Q(l), _mm_srai_pi16(c, 1)), Q(r));
  } else {
    h = _mm_srai_pi16(_mm_adds_pi16(_mm_adds_pi16(l, _mm_adds_pi16(c, c)), r), 2);
  }
  if (kChunk == Chunk::kFirst) h = Select(FirstPixelLanes(), _mm_adds_pi16(Q(c), Q(r)), h);
  if (kChunk == Chunk::kLast) h = Select(LastPixelLanes(), _mm_adds_pi16(Q(l), Q(c)), h);
  return h;
}

template <Chunk kChunk>
inline __m64 EdgeLanes() {
  return kChunk == Chunk::kFirst ? FirstPixelLanes() : LastPixelLanes();
}

// L of the rows at the top or the bottom of the image: (near + far) >> 3,
// >> 2 at the edge columns.
template <Chunk kChunk>
inline __m64 VerticalTwoRows(__m64 near, __m64 far) {
  const __m64 sum = _mm_adds_pi16(near, far);
  const __m64 inner = _mm_srai_pi16(sum, 3);
  if (kChunk == Chunk::kInner) return inner;
  return Select(EdgeLanes<kChunk>(), _mm_srai_pi16(sum, 2), inner);
}

// L of rows 2 .. h-3 from the filtered rows y-2 (up), y (mid) and y+2 (down).
template <Chunk kChunk>
inline __m64 VerticalThreeRows(__m64 up, __m64 mid, __m64 down) {
  const __m64 inner = _mm_srai_pi16(_mm_adds_pi16(_mm_adds_pi16(up, _mm_adds_pi16(mid, mid)), down), 4);
  if (kChunk == Chunk::kInner) return inner;
  const __m64 edge = _mm_srai_pi16(_mm_adds_pi16(_mm_adds_pi16(_mm_adds_pi16(up, mid), mid), down), 3);
  return Select(EdgeLanes<kChunk>(), edge, inner);
}

inline void StoreOutputs(const int16_t* s, int i, __m64 low, int16_t* lowRow, int16_t* restRow) {
  Store(lowRow + i, low);
  Store(restRow + i, _mm_subs_pi16(Q(Load(s + i)), low));
}

struct RowPointers {
  const int16_t* source;  // this row
  const int16_t* below;   // the row two rows down (rows 0 .. h-3)
  int16_t* twoUp;         // filtered row y-2 (rows >= 2); receives the newest row
  int16_t* current;       // filtered row y
  int16_t* low;
  int16_t* rest;
};

// Rows 0 and 1: filter rows y and y+2 (the form of rows 0 to 3) and keep both.
template <Chunk kChunk>
inline void TopChunk(const RowPointers& p, int i) {
  const __m64 mid = Horizontal<kChunk>(p.source, i, true);
  const __m64 down = Horizontal<kChunk>(p.below, i, true);
  Store(p.twoUp + i, mid);
  Store(p.current + i, down);
  StoreOutputs(p.source, i, VerticalTwoRows<kChunk>(mid, down), p.low, p.rest);
}

// Rows 2 .. h-3: filter row y+2 (the form of rows 4 and below); it replaces
// row y-2 in the buffer.
template <Chunk kChunk>
inline void MiddleChunk(const RowPointers& p, int i) {
  const __m64 down = Horizontal<kChunk>(p.below, i, false);
  const __m64 up = Load(p.twoUp + i);
  const __m64 mid = Load(p.current + i);
  Store(p.twoUp + i, down);
  StoreOutputs(p.source, i, VerticalThreeRows<kChunk>(up, mid, down), p.low, p.rest);
}

// Rows h-2 and h-1: no new filtered row.
template <Chunk kChunk>
inline void BottomChunk(const RowPointers& p, int i) {
  const __m64 up = Load(p.twoUp + i);
  const __m64 mid = Load(p.current + i);
  StoreOutputs(p.source, i, VerticalTwoRows<kChunk>(mid, up), p.low, p.rest);
}

using ChunkFn = void (*)(const RowPointers&, int);

// One row of n elements: the first vector, the inner ones, the last.
template <ChunkFn kFirst, ChunkFn kInner, ChunkFn kLast>
inline void Row(const RowPointers& p, int n) {
  kFirst(p, 0);
  for (int i = kLanes; i < n - kLanes; i += kLanes) kInner(p, i);
  kLast(p, n - kLanes);
}

}  // namespace

void DecomposeIntegerStage_MMX(ConstYcView source, int planeStride, YcPixel* lowBand, YcPixel* residual,
                               FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
  const int h = source.height;
  const int n = 3 * source.width;
  // The two filtered rows of a parity lie back to back: 3w/4 entries of the
  // buffer (PW >= w + 80 entries).
  int16_t* twoUp[2] = {reinterpret_cast<int16_t*>(fieldRows0), reinterpret_cast<int16_t*>(fieldRows1)};
  int16_t* current[2] = {twoUp[0] + n, twoUp[1] + n};
  auto sourceRow = [&](int y) { return reinterpret_cast<const int16_t*>(source.Row(y)); };
  auto pointers = [&](int y) {
    RowPointers p;
    p.source = sourceRow(y);
    p.below = y + 2 < h ? sourceRow(y + 2) : nullptr;
    p.twoUp = twoUp[y & 1];
    p.current = current[y & 1];
    p.low = reinterpret_cast<int16_t*>(lowBand + static_cast<ptrdiff_t>(y) * planeStride);
    p.rest = reinterpret_cast<int16_t*>(residual + static_cast<ptrdiff_t>(y) * planeStride);
    return p;
  };

  for (int y = 0; y < 2; ++y) {
    Row<TopChunk<Chunk::kFirst>, TopChunk<Chunk::kInner>, TopChunk<Chunk::kLast>>(pointers(y), n);
  }
  for (int y = 2; y < h - 2; ++y) {
    Row<MiddleChunk<Chunk::kFirst>, MiddleChunk<Chunk::kInner>, MiddleChunk<Chunk::kLast>>(pointers(y), n);
    std::swap(twoUp[y & 1], current[y & 1]);
  }
  for (int y = h - 2; y < h; ++y) {
    Row<BottomChunk<Chunk::kFirst>, BottomChunk<Chunk::kInner>, BottomChunk<Chunk::kLast>>(pointers(y), n);
  }
  _mm_empty();
}

}  // namespace noctavel
