// Vertical dot-interference reduction of a source frame's luma.
//
// Per column: one D4 level on the even phase gives the detail band d; the low
// band, rebuilt on the odd phase and analysed again on the even phase, gives a
// second detail band d'. Short runs of nearly equal magnitude and alternating
// sign (a vertical pattern of period four rows) are removed from both bands,
// the column is rebuilt, and a pixel takes the rebuilt value only where it
// also flickers against both neighbouring frames and stands out from a
// horizontal neighbour.
//
// Scratch use per column (three columns of D floats, R0, R1, R2; D = 512 up
// to 480 lines, base/plane_geometry.h):
//   R1 = padded column                  R2 = [a | d]      = D4Analyze(R1)
//   R0 = D4SynthesizeLowOdd(a)          R1 = [a' | d']    = D4Analyze(R0)
//   clean d' then d, each through R0[D/2 .. D-1]
//   R0 = D4Synthesize([a' | d'])        R2[0..255] = D4AnalyzeLowOdd(R0)
//   R1 = D4Synthesize([a'' | d])        the cleaned column
#include <cmath>
#include <cstdlib>

#include "base/truncate16.h"
#include "base/x87_precision.h"
#include "prefilter/dot_interference.h"

namespace noctavel {
namespace {

constexpr float kSameSignLimit = 150.0f;
constexpr float kOppositeSignLimit = 700.0f;
constexpr int kChangeLimit = 20;      // to the rebuilt value and to both neighbouring frames
constexpr int kHorizontalLimit = 40;  // to at least one horizontal neighbour

// -0.0 counts as negative.
bool Negative(float v) { return std::signbit(v); }

float Distance(float u, float v) { return std::fabs(u - v); }

// The pattern test of D[j] against four neighbours: those two and four apart
// (s2, s4) of the same sign and close, those one and three apart (s1, s3) of
// the opposite sign and within the wider limit.
bool Alternates(float v, float s1, float s2, float s3, float s4) {
  const bool sign = Negative(v);
  return Negative(s4) == sign && Distance(v, s4) < kSameSignLimit &&
         Negative(s2) == sign && Distance(v, s2) < kSameSignLimit &&
         Negative(s1) != sign && Distance(v, s1) < kOppositeSignLimit &&
         Negative(s3) != sign && Distance(v, s3) < kOppositeSignLimit;
}

}  // namespace

void CleanDetailBand(const D4Kernels& kernels, float* band, int length, float* copyArea) {
  // Every test reads the band as it came in; the cleaned values go to the copy.
  for (int j = 0; j < length; ++j) {
    const float v = band[j];
    const bool forward = j + 4 < length && Alternates(v, band[j + 1], band[j + 2], band[j + 3], band[j + 4]);
    const bool backward = j >= 4 && Alternates(v, band[j - 1], band[j - 2], band[j - 3], band[j - 4]);
    copyArea[j] = (forward || backward) ? 0.0f : v;
  }
  kernels.copyFloats(band, copyArea, length);
}

void ReduceDotInterference(const D4Kernels& kernels, const PlaneGeometry& g, ConstYcView previous, YcView current,
                           ConstYcView next, const DotScratch& scratch) {
  const int w = current.width;
  const int h = current.height;
  // The edge substitutes below need two columns; the driver's frames (16
  // columns at least) always have them.
  if (w < 2 || h < 1) return;
  const int column = g.dotLength;
  const int band = column / 2;
  // Padding above the column; below it the rest of the D samples (the same
  // amount, since h is even).
  const int pad = g.dotPad;

  float* const r0 = scratch.rows[0];
  float* const r1 = scratch.rows[1];
  float* const r2 = scratch.rows[2];
  const auto analyze = kernels.d4Analyze;
  const auto synthesize = kernels.d4Synthesize;
  const auto analyzeLowOdd = kernels.d4AnalyzeLowOdd;
  const auto synthesizeLowOdd = kernels.d4SynthesizeLowOdd;

  // On the x87 unit (32-bit build) double arithmetic, here and in the
  // kernels' double-precision boundary outputs, must round like IEEE double.
  ScopedX87DoublePrecision doubles;
  for (int x = 0; x < w; ++x) {
    const float first = current.At(x, 0).y;
    const float last = current.At(x, h - 1).y;
    for (int i = 0; i < pad; ++i) r1[i] = first;
    for (int r = 0; r < h; ++r) r1[pad + r] = current.At(x, r).y;
    for (int i = pad + h; i < column; ++i) r1[i] = last;

    analyze(r1, column, r2);
    synthesizeLowOdd(r2, band, r0);
    analyze(r0, column, r1);
    CleanDetailBand(kernels, r1 + band, band, r0 + band);
    CleanDetailBand(kernels, r2 + band, band, r0 + band);
    synthesize(r1, band, r0);
    analyzeLowOdd(r0, column, r2);
    synthesize(r2, band, r1);

    // Pixels left of x already hold their new values, pixels right of x not
    // yet; the edge columns use their one neighbour on both sides.
    const int leftX = x == 0 ? 1 : x - 1;
    const int rightX = x == w - 1 ? w - 2 : x + 1;
    for (int r = 0; r < h; ++r) {
      YcPixel* row = current.Row(r);
      const int rebuilt = TruncateToLow16(static_cast<double>(r1[pad + r]) + 0.5);
      const int cur = row[x].y;
      const bool changed = std::abs(cur - rebuilt) > kChangeLimit;
      const bool flickers =
          std::abs(cur - previous.At(x, r).y) > kChangeLimit && std::abs(cur - next.At(x, r).y) > kChangeLimit;
      const bool standsOut =
          std::abs(cur - row[rightX].y) > kHorizontalLimit || std::abs(cur - row[leftX].y) > kHorizontalLimit;
      if (changed && flickers && standsOut) row[x].y = static_cast<int16_t>(rebuilt);
    }
  }
}

}  // namespace noctavel
