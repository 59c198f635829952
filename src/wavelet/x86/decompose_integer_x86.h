// The body of the integer stage, written once over a small set of vector
// operations that each instruction-set file supplies (decompose_integer_mmx.cpp,
// decompose_integer_sse2.cpp, ...).
//
// A row is handled as the stream of its 3w interleaved components:
//
//   element 3x + c = component c (Y, Cb, Cr) of pixel x
//
// so the horizontal neighbours of an element lie three elements away and one
// vector holds Ops::kLanes components of consecutive pixels. Every lane
// computes the same saturating formula as the one-pixel-per-vector form, only
// without the spare fourth lane. 3w is a multiple of 48, so a row is a whole
// number of vectors of 4, 8 or 16 lanes, at least three; pixel 0 occupies
// lanes 0..2 of the first vector and pixel w-1 the last three lanes of the
// last. Those two vectors take the neighbour that lies outside the row from a
// shift of the centre vector by one pixel instead of a load, and their edge
// lanes are replaced by the edge-column forms. A range of columns inside the
// row (a strip, x0 and x1 multiples of 16) is a run of whole vectors; the
// pixels just outside it are read as neighbours, never written.
//
// Each FieldRowBuffer's storage holds two such rows of horizontally filtered
// values for its field parity: the row two rows up and the current row. The
// newest row overwrites the oldest one vector by vector after its last use,
// and the two row pointers swap when a row is done.
//
// The adaptive mode's form (RunChroma) runs the same chunks on rows of Cb
// and Cr alone, element 2x + c = component c (Cb, Cr) of pixel x: a pixel is
// kPixelLanes = 2 lanes there, its Ops' masks and shifts are of two lanes,
// and 2w, a multiple of 32, is a whole number of vectors, at least two.
//
// Everything here has internal linkage: each including file compiles its own
// copy with its own instruction set, so no file can be handed another set's
// code by the linker.
//
// What an Ops type provides (V its vector type, all of it static):
//   kLanes                    int16 lanes per vector
//   Load(p), Store(p, v)      unaligned moves of kLanes int16 values
//   AddS(a, b), SubS(a, b)    saturating signed addition and subtraction
//   Sra(v, bits)              arithmetic right shift of each lane (bits 1..4)
//   Select(mask, a, b)        a where mask lanes are all ones, else b
//   FirstPixelLanes()         mask of lanes 0..2
//   LastPixelLanes()          mask of the last three lanes
//   PixelBefore(v)            v seen one pixel (three lanes) later: lane i
//                             holds lane i-3, zeros shifted in
//   PixelAfter(v)             lane i holds lane i+3, zeros shifted in
//   CompactChromaRow(row, pixels, chroma)
//                             the (cb, cr) pairs of `pixels` pixels (a
//                             multiple of 16) side by side (RunChroma only)
//   Prefetch(p)               asks for the line at p (or nothing)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "wavelet/decompose.h"

namespace noctavel {
namespace {

enum class Chunk { kFirst, kInner, kLast };

template <typename Ops, int kPixelLanes = 3>
struct IntegerStage {
  using V = typename Ops::V;

  static V Q(V s) { return Ops::Sra(s, 2); }

  template <Chunk kChunk>
  static V EdgeLanes() {
    return kChunk == Chunk::kFirst ? Ops::FirstPixelLanes() : Ops::LastPixelLanes();
  }

  // H of the kLanes elements from i of row s. upperRows selects the form of
  // rows 0 to 3.
  template <Chunk kChunk>
  static V Horizontal(const int16_t* s, int i, bool upperRows) {
    const V c = Ops::Load(s + i);
    const V l = kChunk == Chunk::kFirst ? Ops::PixelBefore(c) : Ops::Load(s + i - kPixelLanes);
    const V r = kChunk == Chunk::kLast ? Ops::PixelAfter(c) : Ops::Load(s + i + kPixelLanes);
    V h;
    if (upperRows) {
      h = Ops::AddS(Ops::AddS(Q(l), Ops::Sra(c, 1)), Q(r));
    } else {
      h = Ops::Sra(Ops::AddS(Ops::AddS(l, Ops::AddS(c, c)), r), 2);
    }
    if (kChunk == Chunk::kFirst) h = Ops::Select(Ops::FirstPixelLanes(), Ops::AddS(Q(c), Q(r)), h);
    if (kChunk == Chunk::kLast) h = Ops::Select(Ops::LastPixelLanes(), Ops::AddS(Q(l), Q(c)), h);
    return h;
  }

  // L of the rows at the top or the bottom of the image: (near + far) >> 3,
  // >> 2 at the edge columns.
  template <Chunk kChunk>
  static V VerticalTwoRows(V near, V far) {
    const V sum = Ops::AddS(near, far);
    const V inner = Ops::Sra(sum, 3);
    if (kChunk == Chunk::kInner) return inner;
    return Ops::Select(EdgeLanes<kChunk>(), Ops::Sra(sum, 2), inner);
  }

  // L of rows 2 .. h-3 from the filtered rows y-2 (up), y (mid) and y+2 (down).
  template <Chunk kChunk>
  static V VerticalThreeRows(V up, V mid, V down) {
    const V inner = Ops::Sra(Ops::AddS(Ops::AddS(up, Ops::AddS(mid, mid)), down), 4);
    if (kChunk == Chunk::kInner) return inner;
    const V edge = Ops::Sra(Ops::AddS(Ops::AddS(Ops::AddS(up, mid), mid), down), 3);
    return Ops::Select(EdgeLanes<kChunk>(), edge, inner);
  }

  struct RowPointers {
    const int16_t* source;  // this row
    const int16_t* below;   // the row two rows down (rows 0 .. h-3)
    int16_t* twoUp;         // filtered row y-2 (rows >= 2); receives the newest row
    int16_t* current;       // filtered row y
    int16_t* low;           // the output rows, from the range's first element
    int16_t* rest;
    int begin;  // the range's first element in the row
  };

  static void StoreOutputs(const RowPointers& p, int i, V low) {
    Ops::Store(p.low + (i - p.begin), low);
    Ops::Store(p.rest + (i - p.begin), Ops::SubS(Q(Ops::Load(p.source + i)), low));
  }

  // Rows 0 and 1: filter rows y and y+2 (the form of rows 0 to 3) and keep both.
  template <Chunk kChunk>
  static void TopChunk(const RowPointers& p, int i) {
    const V mid = Horizontal<kChunk>(p.source, i, true);
    const V down = Horizontal<kChunk>(p.below, i, true);
    Ops::Store(p.twoUp + i, mid);
    Ops::Store(p.current + i, down);
    StoreOutputs(p, i, VerticalTwoRows<kChunk>(mid, down));
  }

  // Rows 2 .. h-3: filter row y+2 (the form of rows 4 and below); it replaces
  // row y-2 in the buffer.
  template <Chunk kChunk>
  static void MiddleChunk(const RowPointers& p, int i) {
    const V down = Horizontal<kChunk>(p.below, i, false);
    const V up = Ops::Load(p.twoUp + i);
    const V mid = Ops::Load(p.current + i);
    Ops::Store(p.twoUp + i, down);
    StoreOutputs(p, i, VerticalThreeRows<kChunk>(up, mid, down));
  }

  // Rows h-2 and h-1: no new filtered row.
  template <Chunk kChunk>
  static void BottomChunk(const RowPointers& p, int i) {
    const V up = Ops::Load(p.twoUp + i);
    const V mid = Ops::Load(p.current + i);
    StoreOutputs(p, i, VerticalTwoRows<kChunk>(mid, up));
  }

  using ChunkFn = void (*)(const RowPointers&, int);

  // Elements begin .. end-1 of a row: the first vector of the row (pixel 0)
  // where the range starts it, the last (pixel w-1) where the range ends it,
  // inner vectors between. An inner vector's neighbours are loaded, so a
  // range inside the row reads one pixel on either side of it.
  template <ChunkFn kFirst, ChunkFn kInner, ChunkFn kLast>
  static void Row(const RowPointers& p, int begin, int end, bool rowStart, bool rowEnd) {
    int i = begin;
    if (rowStart) {
      kFirst(p, i);
      i += Ops::kLanes;
    }
    const int innerEnd = rowEnd ? end - Ops::kLanes : end;
    for (; i < innerEnd; i += Ops::kLanes) kInner(p, i);
    if (rowEnd) kLast(p, end - Ops::kLanes);
  }

  // Pixels x0 .. x1-1 of every row.
  static void Run(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand, YcPixel* residual,
                  FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
    const int h = source.height;
    const int n = 3 * source.width;
    const int begin = 3 * x0, end = 3 * x1;
    const bool rowStart = x0 == 0, rowEnd = x1 == source.width;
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
      p.begin = begin;
      return p;
    };

    for (int y = 0; y < 2; ++y) {
      Row<TopChunk<Chunk::kFirst>, TopChunk<Chunk::kInner>, TopChunk<Chunk::kLast>>(pointers(y), begin, end, rowStart,
                                                                                    rowEnd);
    }
    // A strip's rows are short segments a whole frame row apart, which the
    // hardware's prefetchers do not follow across pages: the segment (with
    // its neighbours) kPrefetchRows rows below is asked for by hand. A whole
    // row streams by itself.
    constexpr int kPrefetchRows = 8;
    const bool strip = end - begin <= 3 * 128;
    for (int y = 2; y < h - 2; ++y) {
      if (strip && y + 2 + kPrefetchRows < h) {
        const int16_t* ahead = sourceRow(y + 2 + kPrefetchRows);
        for (int i = std::max(0, begin - 3); i < std::min(n, end + 3); i += 32) Ops::Prefetch(ahead + i);
        Ops::Prefetch(ahead + std::min(n, end + 3) - 1);
      }
      Row<MiddleChunk<Chunk::kFirst>, MiddleChunk<Chunk::kInner>, MiddleChunk<Chunk::kLast>>(pointers(y), begin, end,
                                                                                             rowStart, rowEnd);
      std::swap(twoUp[y & 1], current[y & 1]);
    }
    for (int y = h - 2; y < h; ++y) {
      Row<BottomChunk<Chunk::kFirst>, BottomChunk<Chunk::kInner>, BottomChunk<Chunk::kLast>>(pointers(y), begin, end,
                                                                                             rowStart, rowEnd);
    }
  }

  // The adaptive mode's form: the Cb and Cr of pixels x0 .. x1-1 of every
  // row into chroma rows (IntegerChromaFn). Each source row's chroma is
  // first compacted, once, into a ring of four rows (`ring`, 8w values: the
  // rows y .. y+2 a row needs and the one being filled, each 2w values and
  // filled at the strip's pixels and the one on either side of it), and the
  // chunks run on those rows with two-lane pixels, their outputs already
  // chroma rows. So the luma is never filtered and nothing is compacted
  // twice.
  static void RunChroma(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                        int chromaStride, int16_t* ring, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
    static_assert(kPixelLanes == 2);
    const int w = source.width, h = source.height;
    const int n = 2 * w;
    const int begin = 2 * x0, end = 2 * x1;
    const bool rowStart = x0 == 0, rowEnd = x1 == w;
    int16_t* twoUp[2] = {reinterpret_cast<int16_t*>(fieldRows0), reinterpret_cast<int16_t*>(fieldRows1)};
    int16_t* current[2] = {twoUp[0] + n, twoUp[1] + n};
    auto ringRow = [&](int y) { return ring + static_cast<ptrdiff_t>(y & 3) * n; };
    auto compact = [&](int y) {
      const YcPixel* row = source.Row(y);
      int16_t* out = ringRow(y);
      Ops::CompactChromaRow(row + x0, x1 - x0, out + begin);
      if (!rowStart) {
        out[begin - 2] = row[x0 - 1].cb;
        out[begin - 1] = row[x0 - 1].cr;
      }
      if (!rowEnd) {
        out[end] = row[x1].cb;
        out[end + 1] = row[x1].cr;
      }
    };
    auto pointers = [&](int y) {
      RowPointers p;
      p.source = ringRow(y);
      p.below = y + 2 < h ? ringRow(y + 2) : nullptr;
      p.twoUp = twoUp[y & 1];
      p.current = current[y & 1];
      p.low = lowChroma + static_cast<ptrdiff_t>(y) * chromaStride;
      p.rest = residualChroma + static_cast<ptrdiff_t>(y) * chromaStride;
      p.begin = begin;
      return p;
    };

    compact(0);
    compact(1);
    for (int y = 0; y < 2; ++y) {
      compact(y + 2);
      Row<TopChunk<Chunk::kFirst>, TopChunk<Chunk::kInner>, TopChunk<Chunk::kLast>>(pointers(y), begin, end, rowStart,
                                                                                    rowEnd);
    }
    // Unlike Run's, no prefetch by hand: the mode runs rows whole (or in
    // strips of 720 pixels), whose source segments stream by themselves.
    for (int y = 2; y < h - 2; ++y) {
      compact(y + 2);
      Row<MiddleChunk<Chunk::kFirst>, MiddleChunk<Chunk::kInner>, MiddleChunk<Chunk::kLast>>(pointers(y), begin, end,
                                                                                             rowStart, rowEnd);
      std::swap(twoUp[y & 1], current[y & 1]);
    }
    for (int y = h - 2; y < h; ++y) {
      Row<BottomChunk<Chunk::kFirst>, BottomChunk<Chunk::kInner>, BottomChunk<Chunk::kLast>>(pointers(y), begin, end,
                                                                                             rowStart, rowEnd);
    }
  }
};

}  // namespace
}  // namespace noctavel
