// Containers through FFmpeg's libraries: any format FFmpeg demuxes and
// decodes in; out, the encoder chosen by the output's extension (FFV1 for
// ".mkv", H.264 for ".mp4", the container's own default otherwise).
#pragma once

#include <memory>
#include <string>

#include "video_io.h"

namespace noctavel::tools {

std::unique_ptr<VideoReader> OpenFfmpegReader(const std::string& path);
// `audioSource` may be null or any reader; audio is copied only from an
// FFmpeg reader, and only streams the output container can hold.
std::unique_ptr<VideoWriter> OpenFfmpegWriter(const std::string& path, const VideoInfo& info, VideoReader* audioSource);

}  // namespace noctavel::tools
