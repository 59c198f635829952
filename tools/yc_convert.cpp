#include "yc_convert.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace noctavel::tools {
namespace {

// Floor division for a positive divisor.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int16_t ClampYc(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

bool FieldWise(const YuvLayout& v) { return v.interlaced && v.height >= 4; }

// The rows of a frame that form one line set (a field, or the whole frame):
// frame row of set row i is first + i * step.
struct LineSet {
  int first;
  int step;
  int lumaRows;
  int chromaRows;
};

std::vector<LineSet> LineSets(const YuvLayout& v) {
  const int ch = ChromaHeight(v);
  if (v.chroma != Chroma::k420 || !FieldWise(v)) return {{0, 1, v.height, ch}};
  return {{0, 2, (v.height + 1) / 2, (ch + 1) / 2}, {1, 2, v.height / 2, ch / 2}};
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

void YuvToYc(const YuvLayout& v, const uint16_t* const planes[3], YcPixel* dst) {
  const int w = v.width, h = v.height;
  const int cw = ChromaWidth(v);
  const int16_t* lumaIn = GetTables().lumaIn[IndexOf(v)];
  const int16_t* chromaIn = GetTables().chromaIn[IndexOf(v)];
  auto chromaSample = [chromaIn](uint16_t s) { return chromaIn[std::min<int>(s, 1023)]; };
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) dst[i].y = lumaIn[std::min<int>(planes[0][i], 1023)];
  // Chroma rows brought to full height: cw x h, per component.
  std::vector<int16_t> tall[2];
  for (int p = 0; p < 2; ++p) {
    const uint16_t* plane = planes[p + 1];
    std::vector<int16_t>& out = tall[p];
    out.resize(static_cast<size_t>(cw) * h);
    if (v.chroma != Chroma::k420) {
      for (size_t i = 0; i < out.size(); ++i) out[i] = chromaSample(plane[i]);
      continue;
    }
    for (const LineSet& set : LineSets(v)) {
      auto chromaRow = [&](int j) { return static_cast<size_t>(set.first + std::min(j, set.chromaRows - 1) * set.step) * cw; };
      for (int i = 0; i < set.lumaRows; ++i) {
        int16_t* o = &out[static_cast<size_t>(set.first + i * set.step) * cw];
        const size_t a = chromaRow(i / 2);
        if (i % 2 == 0 || i / 2 + 1 >= set.chromaRows) {
          for (int x = 0; x < cw; ++x) o[x] = chromaSample(plane[a + x]);
        } else {
          const size_t b = chromaRow(i / 2 + 1);
          for (int x = 0; x < cw; ++x) {
            o[x] = static_cast<int16_t>((chromaSample(plane[a + x]) + chromaSample(plane[b + x])) >> 1);
          }
        }
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    const int16_t* cb = &tall[0][static_cast<size_t>(y) * cw];
    const int16_t* cr = &tall[1][static_cast<size_t>(y) * cw];
    YcPixel* o = dst + static_cast<size_t>(y) * w;
    if (v.chroma == Chroma::k444) {
      for (int x = 0; x < w; ++x) {
        o[x].cb = cb[x];
        o[x].cr = cr[x];
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const int n = x / 2;
      if (x % 2 == 0 || n + 1 >= cw) {
        o[x].cb = cb[n];
        o[x].cr = cr[n];
      } else {
        o[x].cb = static_cast<int16_t>((cb[n] + cb[n + 1]) >> 1);
        o[x].cr = static_cast<int16_t>((cr[n] + cr[n + 1]) >> 1);
      }
    }
  }
}

void YcToYuv(const YuvLayout& v, const YcPixel* src, uint16_t* const planes[3]) {
  const int w = v.width;
  const int cw = ChromaWidth(v), ch = ChromaHeight(v);
  const uint16_t* lumaOut = GetTables().lumaOut[IndexOf(v)];
  const uint16_t* chromaOut = GetTables().chromaOut[IndexOf(v)];
  for (size_t i = 0; i < static_cast<size_t>(w) * v.height; ++i) planes[0][i] = lumaOut[static_cast<uint16_t>(src[i].y)];
  // Frame row that holds chroma row m unchanged.
  std::vector<int> sourceRow(ch);
  for (int m = 0; m < ch; ++m) sourceRow[m] = m;
  if (v.chroma == Chroma::k420) {
    for (const LineSet& set : LineSets(v)) {
      for (int j = 0; j < set.chromaRows; ++j) {
        const int fieldRow = std::min(2 * j, set.lumaRows - 1);
        sourceRow[set.first + j * set.step] = set.first + fieldRow * set.step;
      }
    }
  }
  const int xStep = v.chroma == Chroma::k444 ? 1 : 2;
  for (int m = 0; m < ch; ++m) {
    const YcPixel* row = src + static_cast<size_t>(sourceRow[m]) * w;
    uint16_t* cb = planes[1] + static_cast<size_t>(m) * cw;
    uint16_t* cr = planes[2] + static_cast<size_t>(m) * cw;
    for (int n = 0; n < cw; ++n) {
      const YcPixel& p = row[n * xStep];
      cb[n] = chromaOut[static_cast<uint16_t>(p.cb)];
      cr[n] = chromaOut[static_cast<uint16_t>(p.cr)];
    }
  }
}

}  // namespace noctavel::tools
