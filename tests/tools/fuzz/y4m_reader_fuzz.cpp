// libFuzzer target: any byte string as a Y4M stream. The reader must reject
// what it cannot read with a ToolError, never crash, hang or allocate more
// than the frame-size limit allows; what it reads goes through the YC
// conversion and back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "y4m_reader.h"
#include "convert/yc_convert.h"

using namespace noctavel::tools;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  try {
    Y4mReader reader(file);
    const VideoInfo& info = reader.info();
    YuvFrame frame, back;
    back.Allocate(info);
    std::vector<YcPixel> yc(static_cast<size_t>(info.width) * info.height);
    while (reader.ReadFrame(frame)) {
      YuvToYc(info, frame, yc.data());
      YcToYuv(info, yc.data(), back);
    }
  } catch (const ToolError&) {
  }
  std::fclose(file);
  return 0;
}
