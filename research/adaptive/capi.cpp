// C entry points over the adaptive references, for the Python research driver.
#include <cstdint>
#include <vector>

#include "adaptive/adaptive_ref.h"

using namespace noctavel::adaptive;

extern "C" {

// Scratch is allocated on every call: three rows of PW floats and four histograms of kNoiseBins
// counters. Both buffers go to LumaNoiseStatistic, which fills out.
void na_luma_stat(const float* first, const float* second, int PW, int P, int C, int a, int w, int h, double* out) {
  PlaneShape s{PW, P, C, a, w, h};
  std::vector<float> rows(3 * static_cast<size_t>(PW));
  std::vector<uint32_t> hist(4 * static_cast<size_t>(kNoiseBins));
  LumaNoiseStatistic(first, second, s, rows.data(), hist.data(), out);
}

void na_combine(const double* frameStats, int nf, const double* pairStats, int np, double* out) {
  // The flat inputs are read as rows of four doubles, so frameStats must hold 4*nf values and
  // pairStats 4*np. out receives five doubles: the four subband values, then the pixel value.
  const LumaNoise n = CombineLumaNoise(reinterpret_cast<const double(*)[4]>(frameStats), nf,
                                       reinterpret_cast<const double(*)[4]>(pairStats), np);
  for (int h = 0; h < 4; ++h) out[h] = n.subband[h];
  out[4] = n.pixel;
}

void na_from_codes(double sigma, double* out) {
  // out gets the same five-value layout as in na_combine.
  const LumaNoise n = LumaNoiseFromCodes(sigma);
  for (int h = 0; h < 4; ++h) out[h] = n.subband[h];
  out[4] = n.pixel;
}

void na_patch_temporal(const float* const* window, int nn, const float* centre, float* out, float* qmap, int PW, int C,
                       float sigma) {
  std::vector<float> v(static_cast<size_t>(PW) * C);
  // Band edges split the C rows into four ranges; C = 512 gives 0, 64, 128, 256, 512. The scratch
  // v is shared by all four band calls.
  const int bands[5] = {0, C / 8, C / 4, C / 2, C};
  for (int b = 0; b < 4; ++b) PatchTemporalBand(window, nn, centre, out, qmap, PW, C, bands[b], bands[b + 1], sigma, v.data());
}

void na_spatial(float* plane, const float* qmap, int PW, int C, const float* sigma) {
  // Per-call scratch of 4*PW*C + 2*PW floats.
  std::vector<float> s(4 * static_cast<size_t>(PW) * C + 2 * static_cast<size_t>(PW));
  SpatialShrinkLuma(plane, qmap, PW, C, sigma, s.data());
}

// w is passed for two of ChromaNoiseStatistic's parameters.
double na_chroma_stat(const int16_t* residual, int w, int h) { return ChromaNoiseStatistic(residual, w, w, h); }

int na_chroma_thresholds(double sigma, int* t) {
  // t must have room for two ints. The function returns 0 on every path.
  t[0] = ChromaThresholdLow(sigma);
  t[1] = ChromaThresholdResidual(sigma);
  return 0;
}

// The flat temporal mean of component `comp` of (h, w, 3) int16 planes.
void na_flat_pass(const int16_t* centre, const int16_t* const* neighbours, int count, int w, int h, int comp,
                  int threshold, float gain, int16_t* out, uint8_t* nmap) {
  // Sized to at least one element, so nb.data() has storage behind it even when count is 0.
  std::vector<int16_t> nb(count > 0 ? count : 1);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    // Samples are interleaved three to a pixel, so component comp of pixel i is at 3*i + comp in
    // the centre and in every neighbour.
    for (int k = 0; k < count; ++k) nb[k] = neighbours[k][3 * i + comp];
    int n;
    out[i] = FlatMean(centre[3 * i + comp], nb.data(), count, threshold, gain, &n);
    // The count written by FlatMean is narrowed to eight bits.
    nmap[i] = static_cast<uint8_t>(n);
  }
}

void na_chroma_lee(int16_t* plane, int w, int h, const uint8_t* nLow, const uint8_t* nRes, double sigma) {
  // Per-call int64 scratch of 4*(w+1)*(h/2+2) entries.
  std::vector<int64_t> s(4 * (static_cast<size_t>(w) + 1) * (static_cast<size_t>(h) / 2 + 2));
  ChromaLee(plane, w, 1, w, h, nLow, nRes, sigma, s.data());
}

}  // extern "C"
