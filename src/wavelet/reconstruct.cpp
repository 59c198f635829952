#include "wavelet/reconstruct.h"

#include <algorithm>
#include <cstddef>

namespace noctavel {
namespace {

// ChromaGammaLut covers chroma -4095 .. +4096; entry c + 4095 belongs to
// chroma c. Chroma beyond that range takes the nearest end entry.
constexpr int kLutLowestChroma = -4095;
constexpr int kLutHighestChroma = 4096;

int16_t GammaChroma(const int16_t* lut, int16_t c) {
  return lut[std::clamp<int>(c, kLutLowestChroma, kLutHighestChroma) - kLutLowestChroma];
}

}  // namespace

void ReconstructLuma(const D4Kernels& kernels, const PlaneGeometry& g, float* plane, float* scratchRow) {
  const D4SynthesizeFn synthesize = kernels.d4Synthesize;
  const CopyFloatsFn copy = kernels.copyFloats;
  const int c = g.columnLength;
  for (int x = 0; x < g.width; ++x) {
    float* column = plane + static_cast<ptrdiff_t>(g.margin + x) * c;
    for (int half = c / 8; half <= c / 2; half *= 2) {
      synthesize(column, half, scratchRow);
      copy(column, scratchRow, 2 * half);
    }
  }
}

void WriteOutput(const D4Kernels& kernels, const PlaneGeometry& g, YcView edit, ConstYcView temp, float gain,
                 float offset, const float* plane, int16_t* outputRow, const int16_t* chromaGammaLut) {
  const ScaleToInt16Fn scale = kernels.scaleToInt16;
  const int w = g.width;
  const int h = g.height;
  const int fieldRows = g.fieldRows();

  // Luma, down each image column one field at a time.
  for (int x = 0; x < w; ++x) {
    const float* column = plane + static_cast<ptrdiff_t>(g.margin + x) * g.columnLength;
    for (int f = 0; f < 2; ++f) {
      scale(fieldRows, outputRow, column + f * g.fieldLength + g.fieldPad, gain, offset);
      for (int k = 0; k < fieldRows; ++k) {
        const int y = 2 * k + f;
        // 16-bit addition that wraps around.
        edit.At(x, y).y = static_cast<int16_t>(static_cast<uint16_t>(outputRow[k]) +
                                               static_cast<uint16_t>(temp.At(x, y).y));
      }
    }
  }

  // Chroma, row by row.
  for (int y = 0; y < h; ++y) {
    const YcPixel* in = temp.Row(y);
    YcPixel* out = edit.Row(y);
    for (int x = 0; x < w; ++x) {
      out[x].cb = GammaChroma(chromaGammaLut, in[x].cb);
      out[x].cr = GammaChroma(chromaGammaLut, in[x].cr);
    }
  }
}

}  // namespace noctavel
