#include "wavelet/reconstruct.h"

#include <algorithm>
#include <cstddef>

#include <xmmintrin.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace noctavel {
namespace {

// ChromaGammaLut covers chroma -4095 .. +4096; entry c + 4095 belongs to
// chroma c. Chroma beyond that range takes the nearest end entry.
constexpr int kLutLowestChroma = -4095;
constexpr int kLutHighestChroma = 4096;

int16_t GammaChroma(const int16_t* lut, int16_t c) {
  return lut[std::clamp<int>(c, kLutLowestChroma, kLutHighestChroma) - kLutLowestChroma];
}

// to[i] = clamp(from[i], -limit, limit) for count int16 values.
void ClampValues(const int16_t* from, int16_t* to, int count, int16_t limit) {
  int i = 0;
#if defined(__SSE2__)
  // Eight values a step: a row's values are written once, from here, in
  // whole vectors (the image is seldom in the caches).
  const __m128i hi = _mm_set1_epi16(limit);
  const __m128i lo = _mm_set1_epi16(static_cast<int16_t>(-limit));
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_min_epi16(_mm_max_epi16(v, lo), hi));
  }
#endif
  for (; i < count; ++i) to[i] = std::clamp<int16_t>(from[i], static_cast<int16_t>(-limit), limit);
}

}  // namespace

void ReconstructLuma(const D4Kernels& kernels, const PlaneGeometry& g, float* plane, float* scratchRow, int x0,
                     int x1) {
  const D4SynthesizeFn synthesize = kernels.d4Synthesize;
  const CopyFloatsFn copy = kernels.copyFloats;
  const int c = g.columnLength;
  for (int x = x0; x < x1; ++x) {
    float* column = plane + static_cast<ptrdiff_t>(g.margin + x) * c;
    for (int half = c / 8; half <= c / 2; half *= 2) {
      synthesize(column, half, scratchRow);
      copy(column, scratchRow, 2 * half);
    }
  }
}

ChromaGammaTable DescribeChromaGammaLut(const int16_t* lut) {
  ChromaGammaTable table{lut, 0};
  const int limit = lut[kLutHighestChroma - kLutLowestChroma];
  if (limit <= 0) return table;
  for (int c = kLutLowestChroma; c <= kLutHighestChroma; ++c)
    if (lut[c - kLutLowestChroma] != std::clamp(c, -limit, limit)) return table;
  table.clampLimit = limit;
  return table;
}

namespace {

// The luma of columns x0 .. x0 + columns - 1 goes a block of columns at a
// time: the samples are converted kLumaTileRows at a time (rows of one field)
// into the tile, then handed to the rows of the image a whole block at a
// time, rather than down one column across every row. store(y, j0, block,
// values) writes row y's columns j0 .. j0 + block - 1 from values[j *
// kLumaTileRows], j = 0 .. block - 1.
constexpr int kLumaTileColumns = 16;
constexpr int kLumaTileRows = kOutputTileValues / kLumaTileColumns;

template <typename StoreRow>
void ForEachLumaTileRow(const D4Kernels& kernels, const PlaneGeometry& g, int columns, int x0, float gain,
                        float offset, const float* plane, int16_t* tile, StoreRow store) {
  const ScaleToInt16Fn scale = kernels.scaleToInt16;
  const int fieldRows = g.fieldRows();
  for (int j0 = 0; j0 < columns; j0 += kLumaTileColumns) {
    const int block = std::min(kLumaTileColumns, columns - j0);
    const float* first = plane + static_cast<ptrdiff_t>(g.margin + x0 + j0) * g.columnLength;
    for (int f = 0; f < 2; ++f) {
      for (int k0 = 0; k0 < fieldRows; k0 += kLumaTileRows) {
        const int rows = std::min(kLumaTileRows, fieldRows - k0);  // a multiple of 8, as fieldRows is
        for (int j = 0; j < block; ++j) {
          const float* samples = first + static_cast<ptrdiff_t>(j) * g.columnLength + f * g.fieldLength + g.fieldPad;
          scale(rows, tile + j * kLumaTileRows, samples + k0, gain, offset);
        }
        for (int r = 0; r < rows; ++r) store(2 * (k0 + r) + f, j0, block, tile + r);
      }
    }
  }
}

}  // namespace

void WriteOutput(const D4Kernels& kernels, const PlaneGeometry& g, YcView edit, ConstYcView temp, int x0, float gain,
                 float offset, const float* plane, int16_t* tile, const ChromaGammaTable& chroma) {
  const int columns = edit.width;
  const int h = g.height;

  // Chroma, row by row. A clamp runs on every component of the row as one
  // stream of int16 values (the luma it gives is overwritten below); a table
  // is looked up per sample. The rows of a strip of columns are short
  // segments a whole image row apart, which the hardware's prefetchers do
  // not follow across pages: the segment kPrefetchRows rows below is asked
  // for by hand.
  constexpr int kPrefetchRows = 8;
  const bool strip = columns <= 64;
  for (int y = 0; y < h; ++y) {
    const YcPixel* in = temp.Row(y);
    YcPixel* out = edit.Row(y);
    if (strip && y + kPrefetchRows < h) {
      const char* ahead = reinterpret_cast<const char*>(edit.Row(y + kPrefetchRows));
      const int bytes = columns * static_cast<int>(sizeof(YcPixel));
      for (int i = 0; i < bytes; i += 64) _mm_prefetch(ahead + i, _MM_HINT_T0);
      _mm_prefetch(ahead + bytes - 1, _MM_HINT_T0);
    }
    if (chroma.clampLimit > 0) {
      ClampValues(reinterpret_cast<const int16_t*>(in), reinterpret_cast<int16_t*>(out), 3 * columns,
                  static_cast<int16_t>(chroma.clampLimit));
    } else {
      for (int x = 0; x < columns; ++x) {
        out[x].cb = GammaChroma(chroma.lut, in[x].cb);
        out[x].cr = GammaChroma(chroma.lut, in[x].cr);
      }
    }
  }

  // Luma: added to temp's in a 16-bit addition that wraps around.
  ForEachLumaTileRow(kernels, g, columns, x0, gain, offset, plane, tile,
                     [&](int y, int j0, int block, const int16_t* values) {
                       YcPixel* out = edit.Row(y) + j0;
                       const YcPixel* in = temp.Row(y) + j0;
                       for (int j = 0; j < block; ++j) {
                         out[j].y = static_cast<int16_t>(static_cast<uint16_t>(values[j * kLumaTileRows]) +
                                                         static_cast<uint16_t>(in[j].y));
                       }
                     });
}

void WriteLuma(const D4Kernels& kernels, const PlaneGeometry& g, YcView edit, float gain, float offset,
               const float* plane, int16_t* tile) {
  ForEachLumaTileRow(kernels, g, edit.width, 0, gain, offset, plane, tile,
                     [&](int y, int j0, int block, const int16_t* values) {
                       YcPixel* out = edit.Row(y) + j0;
                       for (int j = 0; j < block; ++j) out[j].y = values[j * kLumaTileRows];
                     });
}

}  // namespace noctavel
