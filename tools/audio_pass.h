// The audio of a container output: every audio stream of the reader that the
// output can hold, copied or converted, within the time of the frames written.
//
// A whole clip copies each stream's packets as they are, from the first
// (audio that precedes the first picture included) to the last, shifted to
// the clip's origin. A stream the container cannot hold, or one that the
// target asks to change (AAC in MP4, 16-bit PCM in DV), is decoded and
// encoded again.
//
// A range (--frames A:B) is a part to be joined with its neighbours. Its
// audio is decoded from the start of the file, so that every part counts the
// same samples, and cut at the first sample at or after the start of frame A
// and before the start of frame B; the first part also keeps the audio before
// the first picture, the last one the audio after the last picture. The cut
// is stored as PCM (in the decoder's sample format) where the container holds
// it, so consecutive parts join into exactly the decoded audio of the whole.
//
// Decoded audio that arrives before it is known to be inside the range waits,
// and what is known to lie before it is dropped at once, so memory stays
// bounded however far into the file the range starts.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffmpeg_reader.h"

namespace noctavel::tools {

struct AudioPlan {
  enum class Target {
    kSame,  // copy what the container holds, convert the rest
    kAac,   // MP4 for players: AAC
    kDv,    // DV: one stream of 16-bit stereo PCM at 32, 44.1 or 48 kHz, as long as the video
  };
  Target target = Target::kSame;
  bool range = false;
  int64_t first = 0;
  int64_t last = -1;  // -1: to the end
};

class AudioPass final : public AudioSink {
 public:
  // Adds an output stream to `out` for every audio stream of `reader` that
  // the output can hold, saying so for each one left out. Before the header.
  AudioPass(FfmpegReader& reader, AVFormatContext* out, const std::string& outPath, const AudioPlan& plan);
  ~AudioPass() override;
  AudioPass(const AudioPass&) = delete;
  AudioPass& operator=(const AudioPass&) = delete;

  bool empty() const { return tracks_.empty(); }
  // Packets go out as they come: set as the reader's sink only once the
  // output's header is written.
  void OnAudioPacket(AVPacket* packet) override;
  void OnVideoFrame(int64_t index, int64_t pts) override;
  // After the last frame, which ends at `videoEnd` (reader's video time
  // base, from the origin): the rest of the audio goes out.
  void Finish(int64_t videoEnd);

 private:
  struct Track;
  void Decode(Track& t, AVPacket* packet);
  void Take(Track& t, AVFrame* frame);
  void Release(Track& t, bool final);
  void Convert(Track& t, const AVFrame* frame, int offset, int count);
  void Silence(Track& t, int64_t count);
  void Encode(Track& t, bool final);
  void Write(Track& t, AVPacket* packet);
  int64_t SampleAt(const Track& t, int64_t videoPts) const;

  FfmpegReader& reader_;
  AVFormatContext* out_;
  std::string outPath_;
  AudioPlan plan_;
  AVRational videoBase_;
  std::vector<std::unique_ptr<Track>> tracks_;
  std::vector<Track*> byInput_;  // reader stream index -> track
  // The window in video pts from the origin, once known.
  bool startKnown_ = false;
  int64_t start_ = 0;
  bool endKnown_ = false;
  int64_t end_ = INT64_MAX;
  int64_t latestBeforeEnd_ = INT64_MIN;  // the latest frame start seen that lies inside the range's end
  int64_t latestBeforeStart_ = 0;        // the latest frame start seen at or before frame `first`
};

}  // namespace noctavel::tools
