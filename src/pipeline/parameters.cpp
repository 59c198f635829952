#include "pipeline/parameters.h"

#include <cmath>

#include "base/x87_precision.h"

namespace noctavel {
namespace {

// The decimal constants of the derivation are float32 constants (the float
// nearest each decimal), widened to double where they enter a formula.
constexpr double kTenth = static_cast<double>(0.1f);
constexpr double kFifth = static_cast<double>(0.2f);
constexpr double kGainStep = static_cast<double>(0.02f);
constexpr double kLumaGainStep = static_cast<double>(0.005f);
constexpr double kHalf = static_cast<double>(0.5f);
constexpr double kSixteenth = 0.0625;
constexpr double kHueScale = 1.0 / 180.0;  // the double nearest to 1/180

bool Ticked(int32_t value) { return value == 1; }

// The sums with 200 are formed as 16-bit integers; within the track ranges
// they are plain sums.
int16_t Plus200(int32_t value) { return static_cast<int16_t>(value + 200); }

}  // namespace

DerivedParameters DeriveParameters(const int32_t tracks[kTrackCount], const int32_t checks[kCheckCount]) {
  ScopedX87DoublePrecision doublePrecision;
  DerivedParameters p;

  p.animeMode = Ticked(checks[kCheckAnime]);
  p.ringingOn = Ticked(checks[kCheckRinging]);
  p.dotInterferenceOn = Ticked(checks[kCheckDotInterference]);
  p.ringingLevel = static_cast<float>(38.0 * tracks[kTrackRingLv]);
  p.frameRadius = tracks[kTrackFrame];

  const int32_t nctY = tracks[kTrackNctY];
  p.lumaStrength = nctY == 0 ? static_cast<float>(kTenth) : static_cast<float>(8.0 * nctY);
  p.lumaStrength16 = static_cast<int16_t>(2 * nctY);
  p.chromaStrength16 = static_cast<int16_t>(tracks[kTrackNctC]);
  if (Ticked(checks[kCheckColourUnevenness])) p.chromaStrength16 = static_cast<int16_t>(2 * p.chromaStrength16);

  // T[i] = (1 - i s) (8 NctY + 0.1), s = (0.2 NctY + 2) / 16; the 0.1 stays
  // even when NctY is 0.
  const double base = 8.0 * nctY + kTenth;
  const double step = (kFifth * nctY + 2.0) * kSixteenth;
  for (int i = 0; i < 3; ++i) p.lumaThresholds[i] = static_cast<float>((1.0 - i * step) * base);

  p.lumaGainX4 = static_cast<float>(Plus200(tracks[kTrackGainY]) * kGainStep);
  p.cbGainX4 = static_cast<float>(Plus200(tracks[kTrackGainCb]) * kGainStep);
  p.crGainX4 = static_cast<float>(Plus200(tracks[kTrackGainCr]) * kGainStep);
  p.lumaGain = static_cast<float>(Plus200(tracks[kTrackGainY]) * kLumaGainStep);
  p.lumaOffset = static_cast<float>(16.0 * tracks[kTrackOfsY] + kHalf);

  const double hueAngle = tracks[kTrackHue] * kHueScale;
  double hueSin, hueCos;
  {
    ScopedX87ExtendedPrecision libraryPrecision;
    hueSin = StoredDouble(std::sin(hueAngle));
    hueCos = StoredDouble(std::cos(hueAngle));
  }
  p.hueSin = static_cast<float>(hueSin);
  p.hueCos = static_cast<float>(hueCos);

  const int32_t centre = 10 * tracks[kTrackRingFrq] + 480;
  const int32_t halfWidth = 10 * tracks[kTrackRingFw] + 60;
  p.ringBand[0] = centre - halfWidth;
  p.ringBand[1] = centre + halfWidth;
  p.ringBand[2] = halfWidth + 100;
  return p;
}

void BuildChromaGammaLut(int32_t gammaCbCr, int16_t lut[kChromaGammaLutSize]) {
  ScopedX87DoublePrecision doublePrecision;
  const double exponent = 1.0 / ((gammaCbCr + 100) * 0.01);
  const double step = 1.0 / 2047.0;  // the double nearest to 1/2047

  lut[kChromaGammaLutCentre] = 0;
  int16_t value = 0;
  for (int i = 1; i <= kChromaGammaLutCentre; ++i) {
    // The curve rises to i = 2046 and stays at v(2046) beyond: the entry for
    // 2047 is v(2046), not 2047.
    if (i <= 2046) {
      // The base is rounded to double before the library runs at extended
      // precision.
      const double base = StoredDouble(i * step);
      double power;
      {
        ScopedX87ExtendedPrecision libraryPrecision;
        power = StoredDouble(std::pow(base, exponent));
      }
      value = static_cast<int16_t>(std::trunc(power * 2047.0 + 0.5));
    }
    lut[kChromaGammaLutCentre + i] = value;
    lut[kChromaGammaLutCentre - i] = static_cast<int16_t>(-value);
  }
  // Entry 8191 (chroma +4096) has no negative partner inside the table.
  lut[kChromaGammaLutSize - 1] = value;
}

}  // namespace noctavel
