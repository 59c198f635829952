#include "wavelet/reconstruct.h"

#include <algorithm>

#include "wavelet/decompose.h"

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

void ReconstructLuma(const KernelDispatch& kernels, int variant, float* plane, float* scratchRow, int w) {
  const D4SynthesizeFn synthesize = kernels.d4Synthesize[variant];
  const CopyFloatsFn copy = kernels.copyFloats[variant];
  const int columnPad = (kPlaneColumns - w) / 2;
  for (int x = 0; x < w; ++x) {
    float* column = plane + (columnPad + x) * kLumaColumnLength;
    for (int half = kLumaColumnLength / 8; half <= kLumaColumnLength / 2; half *= 2) {
      synthesize(column, half, scratchRow);
      copy(column, scratchRow, 2 * half);
    }
  }
}

void WriteOutput(const KernelDispatch& kernels, int variant, int w, const FrameProcessInfo& info, float gain,
                 float offset, const float* plane, int16_t* outputRow, const int16_t* chromaGammaLut) {
  const ScaleToInt16Fn scale = kernels.scaleToInt16[variant];
  const int h = info.h;
  const int stride = info.max_w;
  const int columnPad = (kPlaneColumns - w) / 2;
  const int fieldPad = (kLumaColumnLength - h) / 4;
  const int fieldRows = h / 2;
  constexpr int kFieldLength = kLumaColumnLength / 2;

  // Luma, down each image column one field at a time.
  for (int x = 0; x < w; ++x) {
    const float* column = plane + (columnPad + x) * kLumaColumnLength;
    for (int f = 0; f < 2; ++f) {
      scale(fieldRows, outputRow, column + f * kFieldLength + fieldPad, gain, offset);
      for (int k = 0; k < fieldRows; ++k) {
        const int at = (2 * k + f) * stride + x;
        // 16-bit addition that wraps around.
        info.edit[at].y = static_cast<int16_t>(static_cast<uint16_t>(outputRow[k]) +
                                               static_cast<uint16_t>(info.temp[at].y));
      }
    }
  }

  // Chroma, row by row.
  for (int y = 0; y < h; ++y) {
    const YcPixel* temp = info.temp + y * stride;
    YcPixel* edit = info.edit + y * stride;
    for (int x = 0; x < w; ++x) {
      edit[x].cb = GammaChroma(chromaGammaLut, temp[x].cb);
      edit[x].cr = GammaChroma(chromaGammaLut, temp[x].cr);
    }
  }
}

}  // namespace noctavel
