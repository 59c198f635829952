// What ffprobe would show of a file, read with FFmpeg's libraries: streams,
// packets, and the decoded video frames and audio samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace noctavel::tools::test {

struct StreamProbe {
  bool video = false;
  bool audio = false;
  std::string codec;   // "ffv1", "pcm_s16le", ...
  std::string format;  // pixel or sample format
  int width = 0, height = 0;
  char fieldOrder = '?';  // the container's: 't' (TT, TB), 'b' (BB, BT), 'p', '?' unknown
  // Colour description as FFmpeg names it: "pc", "bt709", ...
  std::string range, primaries, transfer, matrix, chromaLocation;
  int64_t packets = 0;
  double firstPts = 0;  // seconds, of the first packet in presentation order
  double end = 0;       // seconds: the latest packet end
  std::string payload;  // audio: every packet's bytes in order
};

struct MediaProbe {
  std::string error;  // empty when the file opened
  std::vector<StreamProbe> streams;
  // The first video stream, decoded.
  int frames = 0;
  std::vector<double> frameTimes;  // seconds, best-effort timestamps
  char frameOrder = '?';           // the first frame's flags: 't', 'b' or 'p'
  double meanLuma = 0;             // in 8-bit codes (10-bit divided by 4)
  std::vector<uint64_t> frameHashes;  // of the decoded planes
  // The first audio stream, decoded: every sample of every channel in order.
  std::vector<double> samples;
  int sampleRate = 0;

  const StreamProbe* Video() const;
  const StreamProbe* Audio() const;
};

// `decodeAudio` decodes the first audio stream into `samples`.
MediaProbe Probe(const std::string& path, bool decodeAudio = false);

// The byte offset and size of video packet `index` (in file order).
bool VideoPacketAt(const std::string& path, int index, int64_t& offset, int& size);

}  // namespace noctavel::tools::test
