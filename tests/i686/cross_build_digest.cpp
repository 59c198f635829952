/*
 * Builds a list of "group key value" lines whose values must come out bit for bit the same in
 * every build of the program. Inputs come from the Lcg generator and from Picture, never from
 * library randomness. Results are reduced to hexadecimal text, either as raw float bit patterns
 * (Bits) or as FNV-1a hashes of whole buffers (Hash). ComputeDigest always runs the scalar groups
 * (parameters, gamma tables, ringing design). It adds the kernel, ringing-filter, transform and
 * dot-interference groups only at the processor levels that DigestGroups names. Keys must stay
 * unique within a group, because the comparing test stores each group in a map keyed by them.
 */
#include "i686/cross_build_digest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "plugin/filter_settings.h"
#include "pipeline/parameters.h"
#include "prefilter/dot_interference.h"
#include "prefilter/ringing.h"
#include "wavelet/d4_kernels.h"
#include "wavelet/decompose.h"
#include "wavelet/reconstruct.h"

namespace noctavel::test {
namespace {

// Inputs come from integer arithmetic alone (no float maths, no library
// distribution), so both builds see the same bits.
class Lcg {
 public:
  // Mixes the seed so that small neighbouring seeds, such as the 7n+1 and 11n+3 used by Kernels,
  // start from unrelated states; the +1 keeps seed 0 from giving state 0.
  explicit Lcg(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    // A 64-bit linear congruential step; only the high 32 bits are returned, since the low bits of
    // a power-of-two-modulus generator repeat with short periods.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 32);
  }
  // A finite float: mostly values of a sample's size (2^-7 .. 2^13), with
  // zeros of both signs, denormals, tiny and huge magnitudes mixed in.
  float Float() {
    const uint32_t r = Next();
    uint32_t bits;
    // Of 16 outcomes, cases 0 to 3 each take one: +0, -0, a denormal, a wide-range normal. The
    // other 12 take the sample-sized default.
    switch (r % 16) {
      case 0: bits = 0; break;
      case 1: bits = 0x80000000u; break;
      // The mask keeps the sign and mantissa but clears the exponent, so the result is a denormal
      // or, when the mantissa draws zero, a signed zero.
      case 2: bits = Next() & 0x807FFFFFu; break;                        // denormal
      // Any normal magnitude up to 2^60: sums of a few products stay finite,
      // so no NaN arises (x87 and SSE pick different NaNs out of two).
      case 3: bits = (Next() & 0x80000000u) | ((1 + Next() % 187) << 23) | (Next() & 0x7FFFFFu); break;
      // An exponent field of 120 + (0..19) gives 120..139, i.e. 2^-7 up to just under 2^13 once
      // the bias of 127 is taken off.
      default: bits = (Next() & 0x80000000u) | ((120 + Next() % 20) << 23) | (Next() & 0x7FFFFFu); break;
    }
    float f;
    // memcpy reinterprets the bits without type-punning through a pointer, so no float arithmetic
    // touches the value on the way.
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Inclusive range: Int(-400, 400) takes Next() % 801 and adds -400. hi must not be below lo.
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

 private:
  uint64_t state_;
};

class Hash {
 public:
  // FNV-1a over 64-bit words (bytes for the tail): fast enough to hash whole
  // planes under an emulator.
  void Add(const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    // Reads whole 8-byte words in the processor's byte order. The same bytes passed through Add in
    // chunks that are not multiples of 8 therefore hash differently from one call, so every caller
    // hashes each buffer in one piece.
    for (; i + 8 <= bytes; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      h_ = (h_ ^ word) * 0x100000001B3ull;
    }
    for (; i < bytes; ++i) h_ = (h_ ^ p[i]) * 0x100000001B3ull;
  }
  std::string Text() const {
    char buffer[17];
    // Always 16 lowercase hex digits; the buffer holds them plus the terminator.
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h_));
    return buffer;
  }

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
};

std::string Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  char buffer[9];
  // Eight hex digits of the raw pattern, so that a one-ulp difference or a sign of zero shows up,
  // which decimal printing could hide.
  std::snprintf(buffer, sizeof buffer, "%08x", u);
  return buffer;
}

// 16-byte aligned float storage.
class AlignedFloats {
 public:
  // Four spare floats (16 bytes) cover the at most 12 bytes that rounding the start up to 16 can
  // skip, since vector storage is at least float-aligned. storage_ is never resized, so data_
  // stays valid for the object's lifetime.
  explicit AlignedFloats(size_t n) : storage_(n + 4) {
    uintptr_t p = reinterpret_cast<uintptr_t>(storage_.data());
    data_ = reinterpret_cast<float*>((p + 15) & ~uintptr_t{15});
  }
  float* data() { return data_; }

 private:
  std::vector<float> storage_;
  float* data_;
};

// ---- parameters, gamma tables, ringing design (scalar code, any processor)

std::string ParameterText(const DerivedParameters& p) {
  // Integers print in decimal and floats as bit patterns, separated by single spaces, so any
  // change in derivation shows as a text difference.
  std::string s = std::to_string(p.frameRadius) + " " + std::to_string(p.animeMode) + " " +
                  std::to_string(p.ringingOn) + " " + Bits(p.ringingLevel) + " " + Bits(p.lumaStrength);
  for (float t : p.lumaThresholds) s += " " + Bits(t);
  s += " " + std::to_string(p.lumaStrength16) + " " + std::to_string(p.chromaStrength16);
  for (float v : {p.lumaGainX4, p.cbGainX4, p.crGainX4, p.lumaGain, p.lumaOffset, p.hueSin, p.hueCos}) s += " " + Bits(v);
  for (int32_t b : p.ringBand) s += " " + std::to_string(b);
  return s;
}

void Parameters(std::vector<DigestLine>& out) {
  // All checks stay 0 while the tracks are swept, and the mask loop below overwrites every entry
  // before each call.
  int32_t checks[kCheckCount] = {};
  // Every value of every track, the others at their defaults.
  for (int track = 0; track < kTrackCount; ++track) {
    for (int32_t v = kTrackMinima[track]; v <= kTrackMaxima[track]; ++v) {
      int32_t tracks[kTrackCount];
      for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
      tracks[track] = v;
      // Keys such as "track3=-5" are unique per track and value, which the map-based comparison
      // needs.
      out.push_back({"parameters", "track" + std::to_string(track) + "=" + std::to_string(v),
                     ParameterText(DeriveParameters(tracks, checks))});
    }
  }
  // Every combination of the check boxes, with strengths at their maxima.
  for (int mask = 0; mask < (1 << kCheckCount); ++mask) {
    int32_t tracks[kTrackCount];
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackMaxima[i];
    // Bit c of mask sets check c, so all 2^kCheckCount combinations appear once; e.g. mask 5 turns
    // on checks 0 and 2.
    for (int c = 0; c < kCheckCount; ++c) checks[c] = (mask >> c) & 1;
    out.push_back({"parameters", "checks=" + std::to_string(mask), ParameterText(DeriveParameters(tracks, checks))});
  }
}

void GammaTables(std::vector<DigestLine>& out) {
  std::vector<int16_t> lut(kChromaGammaLutSize);
  for (int32_t g = kTrackMinima[kTrackGammaCbCr]; g <= kTrackMaxima[kTrackGammaCbCr]; ++g) {
    BuildChromaGammaLut(g, lut.data());
    Hash hash;
    // The hash covers the whole table, while the five sampled entries below give readable values
    // when the hash differs.
    hash.Add(lut.data(), lut.size() * sizeof(int16_t));
    std::string samples;
    // Offsets are taken from kChromaGammaLutCentre, so the table must extend at least 2046 entries
    // past the centre.
    for (int x : {1, 16, 256, 1024, 2046}) samples += " " + std::to_string(lut[size_t(kChromaGammaLutCentre + x)]);
    out.push_back({"gamma", "gamma=" + std::to_string(g), hash.Text() + samples});
  }
}

void RingingDesign(std::vector<DigestLine>& out) {
  int32_t tracks[kTrackCount];
  int32_t checks[kCheckCount] = {};
  for (int32_t frq = kTrackMinima[kTrackRingFrq]; frq <= kTrackMaxima[kTrackRingFrq]; ++frq) {
    for (int32_t fw = kTrackMinima[kTrackRingFw]; fw <= kTrackMaxima[kTrackRingFw]; ++fw) {
      for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
      tracks[kTrackRingFrq] = frq;
      tracks[kTrackRingFw] = fw;
      // Every pair of ring frequency and width is derived with all other tracks at their defaults,
      // and only the three ringBand values feed the tap design.
      const DerivedParameters p = DeriveParameters(tracks, checks);
      RingingTaps taps;
      DesignRingingFilters(taps, p.ringBand[0], p.ringBand[1], p.ringBand[2]);
      std::string s;
      for (float t : taps.lowPass) s += Bits(t) + " ";
      // Low-pass taps end in a space and band-pass taps start with one, so a double space
      // separates the two sets.
      for (float t : taps.bandPass) s += " " + Bits(t);
      out.push_back({"ringing-design", "frq=" + std::to_string(frq) + ",fw=" + std::to_string(fw), s});
    }
  }
}

// ---- kernels and stages (need SSE)

void FillFloats(Lcg& lcg, float* p, int n) {
  for (int i = 0; i < n; ++i) p[i] = lcg.Float();
}

// Every kernel of one table entry. Many short calls as well as long ones:
// the double-precision ends of the odd-phase kernels come once per call.
void Kernels(const KernelDispatch& dispatch, int level, const char* group, std::vector<DigestLine>& out) {
  const D4Kernels& table = dispatch.level[level];
  // src holds the longest input (520 floats for analysis, 2 x 260 for synthesis) and dst the
  // longest output.
  AlignedFloats src(1024), dst(2048);
  const std::string v = "level" + std::to_string(level) + " ";
  struct Size {
    int n, calls;
  };
  // Many calls at short lengths exercise the per-call end handling often; the few long calls
  // exercise the main loops.
  const Size analyzeSizes[] = {{16, 2000}, {24, 500}, {64, 200}, {520, 20}};
  for (const Size& s : analyzeSizes) {
    // A seed per length keeps each entry's inputs independent of the other lengths' call counts.
    Lcg lcg(uint64_t(s.n) * 7 + 1);
    Hash analyze, lowOdd;
    for (int c = 0; c < s.calls; ++c) {
      FillFloats(lcg, src.data(), s.n);
      table.d4Analyze(src.data(), s.n, dst.data());
      analyze.Add(dst.data(), size_t(s.n) * sizeof(float));
      table.d4AnalyzeLowOdd(src.data(), s.n, dst.data());
      // The low-odd analysis output is hashed over n/2 floats, e.g. 8 for n = 16.
      lowOdd.Add(dst.data(), size_t(s.n / 2) * sizeof(float));
    }
    out.push_back({group, v + "D4Analyze n=" + std::to_string(s.n), analyze.Text()});
    out.push_back({group, v + "D4AnalyzeLowOdd n=" + std::to_string(s.n), lowOdd.Text()});
  }
  const Size synthesizeSizes[] = {{8, 2000}, {12, 500}, {32, 200}, {260, 20}};
  for (const Size& s : synthesizeSizes) {
    Lcg lcg(uint64_t(s.n) * 11 + 3);
    Hash synthesize, lowOdd;
    for (int c = 0; c < s.calls; ++c) {
      // Synthesis reads 2n inputs (the two halves) and writes 2n outputs, e.g. 16 floats each for
      // half = 8.
      FillFloats(lcg, src.data(), 2 * s.n);
      table.d4Synthesize(src.data(), s.n, dst.data());
      synthesize.Add(dst.data(), size_t(2 * s.n) * sizeof(float));
      table.d4SynthesizeLowOdd(src.data(), s.n, dst.data());
      lowOdd.Add(dst.data(), size_t(2 * s.n) * sizeof(float));
    }
    out.push_back({group, v + "D4Synthesize half=" + std::to_string(s.n), synthesize.Text()});
    out.push_back({group, v + "D4SynthesizeLowOdd n=" + std::to_string(s.n), lowOdd.Text()});
  }
  {
    Lcg lcg(5);
    Hash scaled;
    std::vector<int16_t> ints(512);
    const float gains[] = {1.0f, 0.75f, 1.25f, -3.5f};
    const float offsets[] = {0.5f, -799.5f, 800.5f, 0.0f};
    for (int c = 0; c < 64; ++c) {
      FillFloats(lcg, src.data(), 512);
      // c % 4 picks the gain and (c / 4) % 4 the offset, so the 64 calls cover all 16 pairs four
      // times; c = 5 uses gain 0.75 and offset -799.5.
      table.scaleToInt16(512, ints.data(), src.data(), gains[c % 4], offsets[(c / 4) % 4]);
      scaled.Add(ints.data(), ints.size() * sizeof(int16_t));
    }
    out.push_back({group, v + "ScaleToInt16", scaled.Text()});
  }
}

std::vector<YcPixel> Picture(int w, int h, uint64_t seed) {
  Lcg lcg(seed);
  std::vector<YcPixel> frame(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      YcPixel& p = frame[size_t(y) * w + x];
      // Columns 7..13, 21..27 and so on are raised by 2600 because x / 7 is odd there.
      const int edge = ((x / 7) & 1) ? 2600 : 0;  // steps that trip the ringing level
      // For w = 96 luma stays within 300 - 400 to 300 + 95 x 23 + 2600 + 400 = 5485, well inside
      // int16.
      p.y = static_cast<int16_t>(300 + x * 23 + edge + lcg.Int(-400, 400));
      p.cb = static_cast<int16_t>(lcg.Int(-2048, 2048));
      p.cr = static_cast<int16_t>(lcg.Int(-2048, 2048));
    }
  return frame;
}

void RingingFilter(std::vector<DigestLine>& out) {
  const int w = 96, h = 6;
  const int32_t levels[] = {0, 380, 760};
  for (int32_t frq : {-10, 0, 10}) {
    for (int32_t fw : {-10, 0, 10}) {
      RingingTaps taps;
      // With frq = fw = 0 the bands are 420, 540 and 160; with frq = -10 and fw = 10 they are 220,
      // 540 and 260.
      const int32_t a = 10 * frq + 480, b = 10 * fw + 60;
      DesignRingingFilters(taps, a - b, a + b, b + 100);
      for (int32_t level : levels) {
        // ReduceRinging works in place, so each level gets a fresh copy of the same seed-17
        // picture; otherwise levels would filter earlier results.
        std::vector<YcPixel> frame = Picture(w, h, 17);
        std::vector<float> rowX(w), rowZ(w);
        ReduceRinging(taps, YcView{frame.data(), w, h, w}, static_cast<float>(level), rowX.data(), rowZ.data());
        Hash hash;
        hash.Add(frame.data(), frame.size() * sizeof(YcPixel));
        out.push_back({"ringing-filter",
                       "frq=" + std::to_string(frq) + ",fw=" + std::to_string(fw) + ",level=" + std::to_string(level),
                       hash.Text()});
      }
    }
  }
}

// DecomposeFrame, ReconstructLuma and WriteOutput on one frame of w x h (one
// within 720 x 480 and one with longer columns), with the SIMD stages at
// `level` or the reference stages; whole planes are hashed.
void Transform(bool simd, int level, const char* group, int w, int h, std::vector<DigestLine>& out) {
  const PlaneGeometry g = PlaneGeometryOf(w, h);
  // At least kMinPlaneRows rows are allocated even for shorter frames.
  const size_t planePixels = size_t(std::max(kMinPlaneRows, h)) * g.planeWidth;
  std::vector<YcPixel> lowBand(planePixels), residual(planePixels);
  AlignedFloats luma{g.lumaPlaneFloats()}, scratchRow{size_t(g.columnLength)};
  std::vector<FieldRowEntry> fieldRows0(g.planeWidth), fieldRows1(g.planeWidth);
  const std::vector<YcPixel> frame = Picture(w, h, 23);
  // The kernel table and the integer stages come from the same reference or SIMD set at the same
  // level, so each group tests one consistent set.
  const D4Kernels& kernels = (simd ? kSimdKernels : kReferenceKernels).level[level];
  const IntegerStageFn integer = (simd ? kSimdIntegerStages : kReferenceIntegerStages).level[level];
  DecomposeFrame(kernels, integer, g, SlotPlanes{lowBand.data(), residual.data(), luma.data()},
                 DecomposeScratch{{fieldRows0.data(), fieldRows1.data()}, scratchRow.data()},
                 ConstYcView{frame.data(), w, h, w});
  const std::string size = " " + std::to_string(w) + "x" + std::to_string(h);
  Hash integers, floats;
  integers.Add(lowBand.data(), lowBand.size() * sizeof(YcPixel));
  integers.Add(residual.data(), residual.size() * sizeof(YcPixel));
  floats.Add(luma.data(), g.lumaPlaneFloats() * sizeof(float));
  out.push_back({group, "DecomposeFrame integer planes" + size, integers.Text()});
  out.push_back({group, "DecomposeFrame luma plane" + size, floats.Text()});

  // Reconstruction overwrites the decomposed luma plane in place, so the decomposition hash above
  // must be taken first, and WriteOutput below consumes the reconstructed plane.
  ReconstructLuma(kernels, g, luma.data(), scratchRow.data(), 0, w);
  Hash reconstructed;
  reconstructed.Add(luma.data(), g.lumaPlaneFloats() * sizeof(float));
  out.push_back({group, "ReconstructLuma" + size, reconstructed.Text()});

  // edit starts all zero, so the hash shows every pixel WriteOutput wrote; temp uses seed 29,
  // unlike the seed-23 source frame.
  std::vector<YcPixel> edit(size_t(w) * h), temp = Picture(w, h, 29);
  std::vector<int16_t> lut(kChromaGammaLutSize);
  BuildChromaGammaLut(20, lut.data());
  AlignedFloats rowStorage{2048};
  WriteOutput(kernels, g, YcView{edit.data(), w, h, w}, ConstYcView{temp.data(), w, h, w}, 0, 1.25f, 16.5f, luma.data(),
              reinterpret_cast<int16_t*>(rowStorage.data()), DescribeChromaGammaLut(lut.data()));
  Hash written;
  written.Add(edit.data(), edit.size() * sizeof(YcPixel));
  out.push_back({group, "WriteOutput" + size, written.Text()});
}

void Transform(bool simd, int level, const char* group, std::vector<DigestLine>& out) {
  Transform(simd, level, group, 64, 48, out);
  Transform(simd, level, group, 96, 576, out);
}

// The vertical dot-interference reduction of a middle frame between two
// neighbours, with the SIMD kernels at `level` or the reference kernels.
void DotInterference(bool simd, int level, const char* group, std::vector<DigestLine>& out) {
  const int w = 48, h = 64;
  // Three 512-float rows; 512 x 4 bytes keeps each row on the 16-byte alignment of the first.
  AlignedFloats rows{3 * 512 + 16};
  const DotScratch scratch{{rows.data(), rows.data() + 512, rows.data() + 1024}};
  std::vector<YcPixel> previous = Picture(w, h, 41), current = Picture(w, h, 43), next = Picture(w, h, 47);
  // A vertical dot pattern that flickers from frame to frame.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 3) current[size_t(y) * w + x].y += static_cast<int16_t>((y & 1) ? 300 : -300);
  // current is filtered in place between previous and next, and only current is hashed.
  ReduceDotInterference((simd ? kSimdKernels : kReferenceKernels).level[level], PlaneGeometryOf(w, h),
                        ConstYcView{previous.data(), w, h, w}, YcView{current.data(), w, h, w},
                        ConstYcView{next.data(), w, h, w}, scratch);
  Hash hash;
  hash.Add(current.data(), current.size() * sizeof(YcPixel));
  out.push_back({group, "ReduceDotInterference", hash.Text()});
}

}  // namespace

const std::vector<DigestGroup>& DigestGroups() {
  // Names must match the strings ComputeDigest passes, and each level must match the condition
  // that computes the group, or the test finds no lines for it.
  static const std::vector<DigestGroup> groups = {
      {"parameters", 0}, {"gamma", 0},        {"ringing-design", 0}, {"kernels-ref", 1},   {"kernels-sse", 1},
      {"kernels-sse3", 2}, {"ringing-filter", 1}, {"transform-ref", 1}, {"transform-sse", 1}, {"transform-sse3", 2},
  };
  return groups;
}

std::vector<DigestLine> ComputeDigest(int cpuLevel) {
  std::vector<DigestLine> out;
  Parameters(out);
  GammaTables(out);
  RingingDesign(out);
  // Below kCpuLevelSse only the three scalar groups exist; even the reference kernels and stages
  // are computed only here.
  if (cpuLevel >= kCpuLevelSse) {
    Kernels(kReferenceKernels, kCpuLevelSse, "kernels-ref", out);
    // Both kernels-ref calls share one group, and the "level" prefix in their keys keeps them from
    // colliding.
    Kernels(kReferenceKernels, kCpuLevelSse3, "kernels-ref", out);
    Kernels(kSimdKernels, kCpuLevelSse, "kernels-sse", out);
    RingingFilter(out);
    Transform(false, kCpuLevelSse, "transform-ref", out);
    Transform(true, kCpuLevelSse, "transform-sse", out);
    DotInterference(false, kCpuLevelSse, "transform-ref", out);
    DotInterference(true, kCpuLevelSse, "transform-sse", out);
  }
  if (cpuLevel >= kCpuLevelSse3) {
    Kernels(kSimdKernels, kCpuLevelSse3, "kernels-sse3", out);
    Transform(true, kCpuLevelSse3, "transform-sse3", out);
    DotInterference(true, kCpuLevelSse3, "transform-sse3", out);
  }
  return out;
}

}  // namespace noctavel::test
