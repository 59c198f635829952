#include "api/frame_io.h"

#include <cstring>
#include <string>

#include "api/status.h"
#include "base/plane_geometry.h"

namespace noctavel::api {
namespace {

constexpr size_t kFormatSizes[] = {sizeof(noctavel_format)};

}  // namespace

FrameLayout CheckFormat(const noctavel_format* format) {
  Require(format != nullptr, "format is NULL");
  bool known = false;
  for (size_t size : kFormatSizes) known = known || format->size == size;
  if (!known) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size " + std::to_string(format->size) +
                                              " is not one this library knows (fill the struct with "
                                              "noctavel_format_init)");
  }
  const std::string size = std::to_string(format->width) + "x" + std::to_string(format->height);
  if (format->width < 1 || format->height < 1) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame size " + size + " is empty");
  if (format->width > kLibraryMaxWidth || format->height > kLibraryMaxHeight) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "frame size " + size + " is larger than " + std::to_string(kLibraryMaxWidth) +
                                         "x" + std::to_string(kLibraryMaxHeight));
  }
  FrameLayout layout;
  layout.width = format->width;
  layout.height = format->height;
  switch (format->pixel_format) {
    case NOCTAVEL_PIXEL_YC:
      break;
    default:
      Fail(NOCTAVEL_ERROR_UNSUPPORTED, "pixel format " + std::to_string(format->pixel_format) + " is not one this library knows");
  }
  layout.pixel = static_cast<noctavel_pixel_format>(format->pixel_format);
  if (format->field_order < NOCTAVEL_FIELD_PROGRESSIVE || format->field_order > NOCTAVEL_FIELD_MIXED) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "field order " + std::to_string(format->field_order) + " is not one of 0 .. 3");
  }
  layout.interlaced = format->field_order != NOCTAVEL_FIELD_PROGRESSIVE;
  if (format->yc_mapping != NOCTAVEL_MAPPING_CENTRED && format->yc_mapping != NOCTAVEL_MAPPING_HOST) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "YC mapping " + std::to_string(format->yc_mapping) + " is not 0 or 1");
  }
  layout.mapping = static_cast<noctavel_yc_mapping>(format->yc_mapping);
  return layout;
}

void FrameConverter::CheckImage(const noctavel_image* image, const char* what) const {
  if (image == nullptr) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(what) + " is NULL");
  const ptrdiff_t rowBytes = ptrdiff_t(layout_.width) * ptrdiff_t(sizeof(YcPixel));
  if (image->data[0] == nullptr) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(what) + ": plane 0 is NULL");
  if (image->stride[0] < rowBytes) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(what) + ": stride " + std::to_string(image->stride[0]) +
                                              " is shorter than a row of " + std::to_string(rowBytes) + " bytes");
  }
  if (reinterpret_cast<uintptr_t>(image->data[0]) % alignof(int16_t) != 0 || image->stride[0] % alignof(int16_t) != 0) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(what) + ": plane 0 is not aligned to its 2-byte samples");
  }
}

void FrameConverter::Import(const noctavel_image& image, YcPixel* dst, int dstStride) {
  const char* src = static_cast<const char*>(image.data[0]);
  for (int y = 0; y < layout_.height; ++y) {
    std::memcpy(dst + size_t(y) * size_t(dstStride), src + ptrdiff_t(y) * image.stride[0],
                size_t(layout_.width) * sizeof(YcPixel));
  }
}

void FrameConverter::Export(const YcPixel* src, const noctavel_image& image) {
  char* dst = static_cast<char*>(image.data[0]);
  for (int y = 0; y < layout_.height; ++y) {
    std::memcpy(dst + ptrdiff_t(y) * image.stride[0], src + size_t(y) * size_t(layout_.width),
                size_t(layout_.width) * sizeof(YcPixel));
  }
}

const noctavel_image& FrameConverter::StagingImage() {
  if (staging_[0].empty()) {
    const size_t rowBytes = size_t(layout_.width) * sizeof(YcPixel);
    staging_[0].resize(rowBytes * size_t(layout_.height));
    stagingImage_.data[0] = staging_[0].data();
    stagingImage_.stride[0] = ptrdiff_t(rowBytes);
  }
  return stagingImage_;
}

}  // namespace noctavel::api

using namespace noctavel::api;

extern "C" noctavel_status noctavel_format_init(noctavel_format* format, int32_t width, int32_t height,
                                                int32_t pixel_format) {
  return Guarded(__func__, [&] {
    Require(format != nullptr, "format is NULL");
    std::memset(format, 0, sizeof *format);
    format->size = sizeof *format;
    format->width = width;
    format->height = height;
    format->pixel_format = pixel_format;
    format->field_order = NOCTAVEL_FIELD_PROGRESSIVE;
    format->yc_mapping = NOCTAVEL_MAPPING_CENTRED;
    return NOCTAVEL_OK;
  });
}
