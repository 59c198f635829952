#include "api/frame_io.h"

#include <cstring>
#include <string>

#include "api/status.h"
#include "base/plane_geometry.h"

namespace noctavel::api {
namespace {

constexpr size_t kFormatSizes[] = {sizeof(noctavel_format)};

// Chroma subsampling and depth of each planar format.
struct PlanarFormat {
  noctavel_pixel_format pixel;
  Chroma chroma;
  int bitDepth;
};
constexpr PlanarFormat kPlanarFormats[] = {
    {NOCTAVEL_PIXEL_YUV420P8, Chroma::k420, 8},  {NOCTAVEL_PIXEL_YUV422P8, Chroma::k422, 8},
    {NOCTAVEL_PIXEL_YUV444P8, Chroma::k444, 8},  {NOCTAVEL_PIXEL_YUV420P10, Chroma::k420, 10},
    {NOCTAVEL_PIXEL_YUV422P10, Chroma::k422, 10}, {NOCTAVEL_PIXEL_YUV444P10, Chroma::k444, 10},
};

}  // namespace

FrameLayout CheckFormat(const noctavel_format* given) {
  Require(given != nullptr, "format is NULL");
  bool known = false;
  for (size_t size : kFormatSizes) known = known || given->size == size;
  if (!known) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size " + std::to_string(given->size) +
                                              " is not one this library knows (fill the struct with "
                                              "noctavel_format_init)");
  }
  // The fields a smaller (older) layout lacks keep their defaults.
  noctavel_format copy;
  noctavel_format_init_sized(&copy, sizeof copy, 0, 0, 0);
  std::memcpy(&copy, given, given->size);
  const noctavel_format* format = &copy;
  const std::string size = std::to_string(format->width) + "x" + std::to_string(format->height);
  if (format->width < 1 || format->height < 1) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame size " + size + " is empty");
  if (format->width > kLibraryMaxWidth || format->height > kLibraryMaxHeight) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "frame size " + size + " is larger than " + std::to_string(kLibraryMaxWidth) +
                                         "x" + std::to_string(kLibraryMaxHeight));
  }
  FrameLayout layout;
  layout.width = format->width;
  layout.height = format->height;
  layout.yuv.width = format->width;
  layout.yuv.height = format->height;
  bool found = format->pixel_format == NOCTAVEL_PIXEL_YC;
  for (const PlanarFormat& p : kPlanarFormats) {
    if (format->pixel_format != p.pixel) continue;
    layout.yuv.chroma = p.chroma;
    layout.yuv.bitDepth = p.bitDepth;
    found = true;
  }
  if (!found) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "pixel format " + std::to_string(format->pixel_format) + " is not one this library knows");
  }
  layout.pixel = static_cast<noctavel_pixel_format>(format->pixel_format);
  if (format->field_order < NOCTAVEL_FIELD_PROGRESSIVE || format->field_order > NOCTAVEL_FIELD_MIXED) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "field order " + std::to_string(format->field_order) + " is not one of 0 .. 3");
  }
  layout.yuv.interlaced = format->field_order != NOCTAVEL_FIELD_PROGRESSIVE;
  if (format->yc_mapping != NOCTAVEL_MAPPING_CENTRED && format->yc_mapping != NOCTAVEL_MAPPING_HOST) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "YC mapping " + std::to_string(format->yc_mapping) + " is not 0 or 1");
  }
  layout.yuv.mapping = format->yc_mapping == NOCTAVEL_MAPPING_HOST ? YcMapping::kHost : YcMapping::kCentred;
  return layout;
}

FrameConverter::FrameConverter(const FrameLayout& layout) : layout_(layout) {
  if (layout_.pixel == NOCTAVEL_PIXEL_YC) return;
  for (int p = 0; p < 3; ++p) samples_[p].resize(size_t(PlaneOf(p).width) * size_t(PlaneOf(p).height));
  yc_.resize(size_t(layout_.width) * size_t(layout_.height));
}

FrameConverter::PlaneSize FrameConverter::PlaneOf(int p) const {
  if (p == 0 || layout_.pixel == NOCTAVEL_PIXEL_YC) return {layout_.width, layout_.height};
  return {ChromaWidth(layout_.yuv), ChromaHeight(layout_.yuv)};
}

int FrameConverter::SampleBytes() const {
  if (layout_.pixel == NOCTAVEL_PIXEL_YC) return int(sizeof(YcPixel));
  return layout_.yuv.bitDepth > 8 ? 2 : 1;
}

void FrameConverter::CheckImage(const noctavel_image* image, const char* what) const {
  if (image == nullptr) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(what) + " is NULL");
  const int align = SampleBytes() == 1 ? 1 : 2;
  for (int p = 0; p < Planes(); ++p) {
    const std::string plane = std::string(what) + ": plane " + std::to_string(p);
    const ptrdiff_t rowBytes = ptrdiff_t(PlaneOf(p).width) * SampleBytes();
    if (image->data[p] == nullptr) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, plane + " is NULL");
    if (image->stride[p] < rowBytes) {
      Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, plane + ": stride " + std::to_string(image->stride[p]) +
                                                " is shorter than a row of " + std::to_string(rowBytes) + " bytes");
    }
    if (reinterpret_cast<uintptr_t>(image->data[p]) % align != 0 || image->stride[p] % align != 0) {
      Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, plane + " is not aligned to its 2-byte samples");
    }
  }
}

void FrameConverter::Import(const noctavel_image& image, YcPixel* dst, int dstStride) {
  const int w = layout_.width, h = layout_.height;
  if (layout_.pixel == NOCTAVEL_PIXEL_YC) {
    const char* src = static_cast<const char*>(image.data[0]);
    for (int y = 0; y < h; ++y) {
      std::memcpy(dst + size_t(y) * size_t(dstStride), src + ptrdiff_t(y) * image.stride[0], size_t(w) * sizeof(YcPixel));
    }
    return;
  }
  // The conversion takes packed planes of 16-bit samples.
  for (int p = 0; p < 3; ++p) {
    const PlaneSize size = PlaneOf(p);
    for (int y = 0; y < size.height; ++y) {
      const char* row = static_cast<const char*>(image.data[p]) + ptrdiff_t(y) * image.stride[p];
      uint16_t* out = &samples_[p][size_t(y) * size_t(size.width)];
      if (SampleBytes() == 2) {
        std::memcpy(out, row, size_t(size.width) * 2);
      } else {
        for (int x = 0; x < size.width; ++x) out[x] = static_cast<uint8_t>(row[x]);
      }
    }
  }
  const uint16_t* const planes[3] = {samples_[0].data(), samples_[1].data(), samples_[2].data()};
  YuvToYc(layout_.yuv, planes, yc_.data());
  for (int y = 0; y < h; ++y) std::memcpy(dst + size_t(y) * size_t(dstStride), &yc_[size_t(y) * w], size_t(w) * sizeof(YcPixel));
}

void FrameConverter::Export(const YcPixel* src, const noctavel_image& image) {
  const int w = layout_.width, h = layout_.height;
  if (layout_.pixel == NOCTAVEL_PIXEL_YC) {
    char* dst = static_cast<char*>(image.data[0]);
    for (int y = 0; y < h; ++y) {
      std::memcpy(dst + ptrdiff_t(y) * image.stride[0], src + size_t(y) * size_t(w), size_t(w) * sizeof(YcPixel));
    }
    return;
  }
  uint16_t* const planes[3] = {samples_[0].data(), samples_[1].data(), samples_[2].data()};
  YcToYuv(layout_.yuv, src, planes);
  for (int p = 0; p < 3; ++p) {
    const PlaneSize size = PlaneOf(p);
    for (int y = 0; y < size.height; ++y) {
      char* row = static_cast<char*>(image.data[p]) + ptrdiff_t(y) * image.stride[p];
      const uint16_t* in = &samples_[p][size_t(y) * size_t(size.width)];
      if (SampleBytes() == 2) {
        std::memcpy(row, in, size_t(size.width) * 2);
      } else {
        // 8-bit codes come back within 0 .. 255.
        for (int x = 0; x < size.width; ++x) row[x] = static_cast<char>(static_cast<uint8_t>(in[x]));
      }
    }
  }
}

const noctavel_image& FrameConverter::StagingImage() {
  if (staging_[0].empty()) {
    for (int p = 0; p < Planes(); ++p) {
      const size_t rowBytes = size_t(PlaneOf(p).width) * size_t(SampleBytes());
      staging_[p].resize(rowBytes * size_t(PlaneOf(p).height));
      stagingImage_.data[p] = staging_[p].data();
      stagingImage_.stride[p] = ptrdiff_t(rowBytes);
    }
  }
  return stagingImage_;
}

}  // namespace noctavel::api

using namespace noctavel::api;

extern "C" noctavel_status noctavel_format_init_sized(noctavel_format* format, size_t size, int32_t width,
                                                      int32_t height, int32_t pixel_format) {
  return Guarded(__func__, [&] {
    Require(format != nullptr, "format is NULL");
    bool known = false;
    for (size_t s : kFormatSizes) known = known || size == s;
    if (!known) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size " + std::to_string(size) + " is not one this library knows");
    noctavel_format f;
    std::memset(&f, 0, sizeof f);
    f.size = size;
    f.width = width;
    f.height = height;
    f.pixel_format = pixel_format;
    f.field_order = NOCTAVEL_FIELD_PROGRESSIVE;
    f.yc_mapping = NOCTAVEL_MAPPING_CENTRED;
    std::memcpy(format, &f, size);
    return NOCTAVEL_OK;
  });
}
