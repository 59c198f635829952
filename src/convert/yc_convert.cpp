#include "convert/yc_convert.h"

#include "convert/yc_convert_steps.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace noctavel {
namespace {

// Floor division for a positive divisor.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int16_t ClampYc(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

bool FieldWise(const YuvLayout& v) { return v.interlaced && v.height >= 4; }

// 4:2:0 chroma rows pair with the rows of a line set: a field (frame rows f,
// f + 2, ...) for interlaced frames, else the whole frame. The set of frame
// row y: its first row, its step, and its luma and chroma row counts.
struct LineSet {
  int first;
  int step;
  int lumaRows;
  int chromaRows;
};

LineSet LineSetOf(const YuvLayout& v, int y) {
  const int ch = ChromaHeight(v);
  if (!FieldWise(v)) return {0, 1, v.height, ch};
  return y % 2 == 0 ? LineSet{0, 2, (v.height + 1) / 2, (ch + 1) / 2} : LineSet{1, 2, v.height / 2, ch / 2};
}

ChromaRowPair ChromaRowsOf(const YuvLayout& v, int y) {
  if (v.chroma != Chroma::k420) return {y, y};
  const LineSet set = LineSetOf(v, y);
  const int i = (y - set.first) / set.step;
  auto chromaRow = [&](int j) { return set.first + std::min(j, set.chromaRows - 1) * set.step; };
  const int a = chromaRow(i / 2);
  const int b = i % 2 == 0 || i / 2 + 1 >= set.chromaRows ? a : chromaRow(i / 2 + 1);
  return {a, b};
}

// The frame row whose chroma chroma row m keeps: the first of its pair in its
// line set.
int FrameRowOfChroma(const YuvLayout& v, int m) {
  if (v.chroma != Chroma::k420) return m;
  const LineSet set = LineSetOf(v, m);
  const int j = (m - set.first) / set.step;
  return set.first + std::min(2 * j, set.lumaRows - 1) * set.step;
}

// The three mappings a layout can ask for.
enum MappingIndex { kEightCentred, kEightHost, kTen, kMappings };

MappingIndex IndexOf(const YuvLayout& v) {
  if (v.bitDepth > 8) return kTen;
  return v.mapping == YcMapping::kHost ? kEightHost : kEightCentred;
}

// The formulas tabulated: codes to YC per mapping (samples above the depth's
// largest code read as that code), and YC (every int16) back to codes.
struct Tables {
  int16_t lumaIn[kMappings][1024];
  int16_t chromaIn[kMappings][1024];
  uint16_t lumaOut[kMappings][65536];
  uint16_t chromaOut[kMappings][65536];
  Tables() {
    for (int code = 0; code < 1024; ++code) {
      const int eight = std::min(code, 255);
      lumaIn[kEightCentred][code] = LumaToYc8(eight, YcMapping::kCentred);
      chromaIn[kEightCentred][code] = ChromaToYc8(eight, YcMapping::kCentred);
      lumaIn[kEightHost][code] = LumaToYc8(eight, YcMapping::kHost);
      chromaIn[kEightHost][code] = ChromaToYc8(eight, YcMapping::kHost);
      lumaIn[kTen][code] = LumaToYc10(code);
      chromaIn[kTen][code] = ChromaToYc10(code);
    }
    for (int v = -32768; v <= 32767; ++v) {
      const size_t i = static_cast<uint16_t>(v);
      lumaOut[kEightCentred][i] = static_cast<uint16_t>(LumaFromYc8(v, YcMapping::kCentred));
      chromaOut[kEightCentred][i] = static_cast<uint16_t>(ChromaFromYc8(v, YcMapping::kCentred));
      lumaOut[kEightHost][i] = static_cast<uint16_t>(LumaFromYc8(v, YcMapping::kHost));
      chromaOut[kEightHost][i] = static_cast<uint16_t>(ChromaFromYc8(v, YcMapping::kHost));
      lumaOut[kTen][i] = static_cast<uint16_t>(LumaFromYc10(v));
      chromaOut[kTen][i] = static_cast<uint16_t>(ChromaFromYc10(v));
    }
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

// The 8-bit mappings as multiply-add-shift steps; each equals its formula
// below on every code (in) and on every YC value (out).
EightBitSteps EightBitStepsOf(bool host) {
  EightBitSteps s;
  s.lumaIn = {16, 1197, static_cast<int16_t>(host ? 16 : 32), 6};
  s.chromaIn = {128, 4681, static_cast<int16_t>(host ? 164 : 127), 8};
  s.lumaOut = {16, 219, static_cast<int16_t>(host ? 383 : 2048), 12};
  s.chromaOut = {static_cast<int16_t>(host ? 16 : 128), 7, static_cast<int16_t>(host ? 14402 : 64), 7};
  return s;
}

// 8-bit, centred: 4096 / 219 = 8192 / 438 and 4096 / 224 = 256 / 14, each
// rounded to nearest; back, 219 / 4096 and 7 / 128 rounded to nearest. The
// way in errs by at most half a YC unit, which the way back shrinks to 0.027
// of a code, so every code returns; and a code's YC value sits within half a
// unit of the middle of the 18.7 (luma) or 18.3 (chroma) YC values that
// convert back to it.
// The host's: 1197 / 64 and 4681 / 256, with offsets that put each chroma
// code within a unit of the middle of its run but each luma code 7.5 to 8
// units below it, half a unit above the run's bottom.
int16_t LumaToYc8(int code, YcMapping mapping) {
  if (mapping == YcMapping::kHost) return ClampYc(((code * 1197) >> 6) - 299);
  return ClampYc(FloorDiv((code - 16) * 8192 + 219, 438));
}
int16_t ChromaToYc8(int code, YcMapping mapping) {
  if (mapping == YcMapping::kHost) return ClampYc(((code - 128) * 4681 + 164) >> 8);
  return ClampYc(FloorDiv((code - 128) * 256 + 7, 14));
}
int LumaFromYc8(int y, YcMapping mapping) {
  if (mapping == YcMapping::kHost) return std::clamp(((y * 219 + 383) >> 12) + 16, 0, 255);
  return std::clamp(((y * 219 + 2048) >> 12) + 16, 0, 255);
}
int ChromaFromYc8(int c, YcMapping mapping) {
  if (mapping == YcMapping::kHost) return std::clamp((((c + 2048) * 7 + 66) >> 7) + 16, 0, 255);
  return std::clamp(((c * 7 + 64) >> 7) + 128, 0, 255);
}

// 10-bit: 4096 / 876 = 8192 / 1752 and 4096 / 896 = 64 / 14, each rounded to
// nearest; back, 876 / 4096 and 7 / 32 rounded to nearest: centred like the
// 8-bit mapping above, on runs of 4.7 (luma) and 4.6 (chroma) YC values.
int16_t LumaToYc10(int code) { return ClampYc(FloorDiv((code - 64) * 8192 + 876, 1752)); }
int16_t ChromaToYc10(int code) { return ClampYc(FloorDiv((code - 512) * 64 + 7, 14)); }
int LumaFromYc10(int y) { return std::clamp(((y * 876 + 2048) >> 12) + 64, 0, 1023); }
int ChromaFromYc10(int c) { return std::clamp(((c * 7 + 16) >> 5) + 512, 0, 1023); }

namespace {

// The rows a layout's conversions pair (they depend on its height and
// chroma layout only), worked out once per layout and thread.
struct RowPlan {
  int height = -1;
  Chroma chroma = Chroma::k420;
  bool fieldWise = false;
  std::vector<ChromaRowPair> rowsIn;  // per frame row
  std::vector<int> chromaRowSource;   // per chroma row
};

const RowPlan& RowPlanOf(const YuvLayout& v) {
  thread_local RowPlan plan;
  if (plan.height != v.height || plan.chroma != v.chroma || plan.fieldWise != FieldWise(v)) {
    plan.height = v.height;
    plan.chroma = v.chroma;
    plan.fieldWise = FieldWise(v);
    plan.rowsIn.resize(static_cast<size_t>(v.height));
    for (int y = 0; y < v.height; ++y) plan.rowsIn[static_cast<size_t>(y)] = ChromaRowsOf(v, y);
    plan.chromaRowSource.resize(static_cast<size_t>(ChromaHeight(v)));
    for (int m = 0; m < ChromaHeight(v); ++m) plan.chromaRowSource[static_cast<size_t>(m)] = FrameRowOfChroma(v, m);
  }
  return plan;
}

// The plain strip steps: each row's chroma samples brought to full height
// (the mean of two rows of the line set on a row between them), then the
// pixels with the chroma brought to full width.
void InPlain(const EightBitStrip& s, const uint8_t* const planes[3], YcPixel* dst, int stride) {
  if (s.x0 >= s.x1) return;
  const int w = s.width, cw = s.chromaWidth;
  // The samples the columns read: a pixel between two samples reads the one
  // after it too.
  const int n0 = s.horizontal == 1 ? s.x0 : s.x0 / 2;
  const int n1 = s.horizontal == 1 ? s.x1 : std::min(cw, (s.x1 - 1) / 2 + 2);
  std::vector<int16_t> chroma(2 * (static_cast<size_t>(cw) + 1));
  int16_t* const rows[2] = {chroma.data(), chroma.data() + cw + 1};
  for (int y = 0; y < s.height; ++y) {
    const ChromaRowPair pair = s.rowsIn[y];
    for (int p = 0; p < 2; ++p) {
      const uint8_t* a = planes[p + 1] + static_cast<size_t>(pair.a) * cw;
      const uint8_t* b = planes[p + 1] + static_cast<size_t>(pair.b) * cw;
      int16_t* out = rows[p];
      for (int n = n0; n < n1; ++n) {
        const int va = StepIn(s.steps.chromaIn, a[n]);
        out[n] = static_cast<int16_t>(pair.b != pair.a ? (va + StepIn(s.steps.chromaIn, b[n])) >> 1 : va);
      }
      out[cw] = out[cw - 1];  // the last pixel between samples is its own mean
    }
    const uint8_t* luma = planes[0] + static_cast<size_t>(y) * w;
    YcPixel* out = dst + static_cast<size_t>(y) * stride;
    for (int x = s.x0; x < s.x1; ++x) {
      out[x].y = StepIn(s.steps.lumaIn, luma[x]);
      if (s.horizontal == 1) {
        out[x].cb = rows[0][x];
        out[x].cr = rows[1][x];
      } else {
        const int n = x / 2;
        out[x].cb = x % 2 == 0 ? rows[0][n] : static_cast<int16_t>((rows[0][n] + rows[0][n + 1]) >> 1);
        out[x].cr = x % 2 == 0 ? rows[1][n] : static_cast<int16_t>((rows[1][n] + rows[1][n + 1]) >> 1);
      }
    }
  }
}

void OutPlain(const EightBitStrip& s, const YcPixel* src, int stride, uint8_t* const planes[3]) {
  for (int y = 0; y < s.height; ++y) {
    const YcPixel* row = src + static_cast<size_t>(y) * stride;
    uint8_t* luma = planes[0] + static_cast<size_t>(y) * s.width;
    for (int x = s.x0; x < s.x1; ++x) luma[x] = StepOut(s.steps.lumaOut, row[x].y);
  }
  const int h = s.horizontal, cw = s.chromaWidth;
  const int n0 = (s.x0 + h - 1) / h, n1 = std::min(cw, (s.x1 + h - 1) / h);
  for (int m = 0; m < s.chromaHeight; ++m) {
    const YcPixel* row = src + static_cast<size_t>(s.chromaRowSource[m]) * stride;
    uint8_t* cb = planes[1] + static_cast<size_t>(m) * cw;
    uint8_t* cr = planes[2] + static_cast<size_t>(m) * cw;
    for (int n = n0; n < n1; ++n) {
      cb[n] = StepOut(s.steps.chromaOut, row[n * h].cb);
      cr[n] = StepOut(s.steps.chromaOut, row[n * h].cr);
    }
  }
}

// The AVX2 steps where the processor and the system run them (the compiler's
// own test covers both).
const StripSteps& Steps() {
  static const StripSteps& steps = __builtin_cpu_supports("avx2") ? kAvx2StripSteps : kPlainStripSteps;
  return steps;
}

EightBitStrip StripOf(const YuvLayout& v, int x0, int x1) {
  const RowPlan& plan = RowPlanOf(v);
  EightBitStrip s;
  s.width = v.width;
  s.height = v.height;
  s.chromaWidth = ChromaWidth(v);
  s.chromaHeight = ChromaHeight(v);
  s.horizontal = v.chroma == Chroma::k444 ? 1 : 2;
  s.rowsIn = plan.rowsIn.data();
  s.chromaRowSource = plan.chromaRowSource.data();
  s.x0 = x0;
  s.x1 = x1;
  s.steps = EightBitStepsOf(v.mapping == YcMapping::kHost);
  return s;
}

// The chroma samples that columns x0 .. x1-1 read: a pixel between two
// samples reads the one after it.
void ChromaSpan(const YuvLayout& v, int x0, int x1, int& n0, int& n1) {
  if (v.chroma == Chroma::k444) {
    n0 = x0;
    n1 = x1;
    return;
  }
  n0 = x0 / 2;
  n1 = std::min(ChromaWidth(v), (x1 - 1) / 2 + 2);
}

// YUV to YC, columns x0 .. x1-1: 8-bit samples through the strip steps,
// wider ones through the tables.
void ConvertIn(const YuvLayout& v, const uint8_t* const planes[3], YcPixel* dst, int stride, int x0, int x1) {
  Steps().in(StripOf(v, x0, x1), planes, dst, stride);
}

void ConvertIn(const YuvLayout& v, const uint16_t* const planes[3], YcPixel* dst, int stride, int x0, int x1) {
  const int w = v.width, cw = ChromaWidth(v);
  const int16_t* lumaIn = GetTables().lumaIn[IndexOf(v)];
  const int16_t* chromaIn = GetTables().chromaIn[IndexOf(v)];
  auto code = [](uint16_t s) { return std::min<int>(s, 1023); };
  const RowPlan& plan = RowPlanOf(v);
  int n0, n1;
  ChromaSpan(v, x0, x1, n0, n1);
  std::vector<int16_t> chroma(2 * (static_cast<size_t>(cw) + 1));
  int16_t* const cbRow = chroma.data();
  int16_t* const crRow = chroma.data() + cw + 1;
  for (int y = 0; y < v.height; ++y) {
    YcPixel* o = dst + static_cast<size_t>(y) * stride;
    const uint16_t* luma = planes[0] + static_cast<size_t>(y) * w;
    for (int x = x0; x < x1; ++x) o[x].y = lumaIn[code(luma[x])];
    const ChromaRowPair pair = plan.rowsIn[static_cast<size_t>(y)];
    for (int p = 0; p < 2; ++p) {
      const uint16_t* ra = planes[p + 1] + static_cast<size_t>(pair.a) * cw;
      const uint16_t* rb = planes[p + 1] + static_cast<size_t>(pair.b) * cw;
      int16_t* out = p == 0 ? cbRow : crRow;
      if (pair.a == pair.b) {
        for (int n = n0; n < n1; ++n) out[n] = chromaIn[code(ra[n])];
      } else {
        for (int n = n0; n < n1; ++n) {
          out[n] = static_cast<int16_t>((chromaIn[code(ra[n])] + chromaIn[code(rb[n])]) >> 1);
        }
      }
    }
    if (v.chroma == Chroma::k444) {
      for (int x = x0; x < x1; ++x) {
        o[x].cb = cbRow[x];
        o[x].cr = crRow[x];
      }
      continue;
    }
    for (int x = x0; x < x1; ++x) {
      const int n = x / 2;
      if (x % 2 == 0 || n + 1 >= cw) {
        o[x].cb = cbRow[n];
        o[x].cr = crRow[n];
      } else {
        o[x].cb = static_cast<int16_t>((cbRow[n] + cbRow[n + 1]) >> 1);
        o[x].cr = static_cast<int16_t>((crRow[n] + crRow[n + 1]) >> 1);
      }
    }
  }
}

// YC to YUV, columns x0 .. x1-1 (x0 even): the luma, and the chroma samples
// whose pixels (the even columns, and the first row of each pair of a line
// set) lie among them.
void ConvertOut(const YuvLayout& v, const YcPixel* src, int stride, uint8_t* const planes[3], int x0, int x1) {
  Steps().out(StripOf(v, x0, x1), src, stride, planes);
}

void ConvertOut(const YuvLayout& v, const YcPixel* src, int stride, uint16_t* const planes[3], int x0, int x1) {
  const int w = v.width;
  const int cw = ChromaWidth(v), ch = ChromaHeight(v);
  const uint16_t* lumaOut = GetTables().lumaOut[IndexOf(v)];
  const uint16_t* chromaOut = GetTables().chromaOut[IndexOf(v)];
  const RowPlan& plan = RowPlanOf(v);
  for (int y = 0; y < v.height; ++y) {
    const YcPixel* row = src + static_cast<size_t>(y) * stride;
    uint16_t* luma = planes[0] + static_cast<size_t>(y) * w;
    for (int x = x0; x < x1; ++x) luma[x] = lumaOut[static_cast<uint16_t>(row[x].y)];
  }
  const int xStep = v.chroma == Chroma::k444 ? 1 : 2;
  const int n0 = (x0 + xStep - 1) / xStep, n1 = std::min(cw, (x1 + xStep - 1) / xStep);
  for (int m = 0; m < ch; ++m) {
    const YcPixel* row = src + static_cast<size_t>(plan.chromaRowSource[static_cast<size_t>(m)]) * stride;
    uint16_t* cb = planes[1] + static_cast<size_t>(m) * cw;
    uint16_t* cr = planes[2] + static_cast<size_t>(m) * cw;
    for (int n = n0; n < n1; ++n) {
      const YcPixel& p = row[n * xStep];
      cb[n] = chromaOut[static_cast<uint16_t>(p.cb)];
      cr[n] = chromaOut[static_cast<uint16_t>(p.cr)];
    }
  }
}

}  // namespace

const StripSteps kPlainStripSteps = {InPlain, OutPlain};

void YuvToYc(const YuvLayout& v, const uint16_t* const planes[3], YcPixel* dst, int dstStride, int x0, int x1) {
  ConvertIn(v, planes, dst, dstStride > 0 ? dstStride : v.width, x0, x1 >= 0 ? x1 : v.width);
}
void YuvToYc(const YuvLayout& v, const uint8_t* const planes[3], YcPixel* dst, int dstStride, int x0, int x1) {
  ConvertIn(v, planes, dst, dstStride > 0 ? dstStride : v.width, x0, x1 >= 0 ? x1 : v.width);
}
void YcToYuv(const YuvLayout& v, const YcPixel* src, uint16_t* const planes[3], int srcStride, int x0, int x1) {
  ConvertOut(v, src, srcStride > 0 ? srcStride : v.width, planes, x0, x1 >= 0 ? x1 : v.width);
}
void YcToYuv(const YuvLayout& v, const YcPixel* src, uint8_t* const planes[3], int srcStride, int x0, int x1) {
  ConvertOut(v, src, srcStride > 0 ? srcStride : v.width, planes, x0, x1 >= 0 ? x1 : v.width);
}

}  // namespace noctavel
