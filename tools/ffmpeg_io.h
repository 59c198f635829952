// Containers through FFmpeg's libraries: any format FFmpeg demuxes and
// decodes in; out, the encoder chosen by the output's extension (FFV1 for
// ".mkv", H.264 4:2:0 with AAC audio for ".mp4", MPEG-2 for ".mpg", DV for
// ".dv", the container's own default otherwise).
#pragma once

#include <memory>
#include <string>

#include "video_io.h"

namespace noctavel::tools {

std::unique_ptr<VideoReader> OpenFfmpegReader(const std::string& path, const ReaderOptions& options);
// Audio comes from `source` when it is an FFmpeg reader opened with
// keepAudio, and options.audio holds.
std::unique_ptr<VideoWriter> OpenFfmpegWriter(const std::string& path, const VideoInfo& info, VideoReader* source,
                                              const WriterOptions& options);

}  // namespace noctavel::tools
