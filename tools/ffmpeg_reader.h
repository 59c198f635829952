// Any container FFmpeg demuxes and decodes, read as YC frames with their
// times; its audio packets are handed on as they are read.
//
// Times: a clip's start (its origin) is the earliest start of its video and
// audio streams, so audio that begins before the first picture keeps its
// place. Each frame is shown at its decoded timestamp (made strictly
// increasing) and lasts until the next one; the reader decodes one frame
// ahead to know it.
//
// Field order: a decoded frame that says it is interlaced is believed;
// otherwise the container's field order counts, where FFmpeg's TT and TB both
// mean top field first and BB and BT bottom field first.
//
// Damage: a packet the decoder cannot use is skipped, a frame it conceals is
// kept, and both are counted with their times for the report; reading stops
// early only where the demuxer cannot go on. A file with no decodable frame
// is refused.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "video_io.h"

namespace noctavel::tools {

// What a container reader hands on besides its frames.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // A packet of one of the reader's audio streams (packet->stream_index);
  // the sink takes ownership.
  virtual void OnAudioPacket(AVPacket* packet) = 0;
  // Video frame `index` (display order, as ReadFrame numbers them) was
  // decoded; it starts at `pts`, in the reader's video time base from the
  // origin.
  virtual void OnVideoFrame(int64_t index, int64_t pts) = 0;
};

class FfmpegReader final : public VideoReader {
 public:
  FfmpegReader(const std::string& path, const ReaderOptions& options);
  ~FfmpegReader() override;

  const VideoInfo& info() const override { return info_; }
  bool ReadFrame(YcPixel* dst, FrameTime& time) override;
  bool SkipFrame(FrameTime& time) override;
  // Decodes (and brings to planar samples) in the reading thread; the
  // conversion to YC is a worker's.
  std::unique_ptr<RawFrame> ReadRaw(FrameTime& time) override;
  void ToYc(const RawFrame& frame, YcPixel* dst, int stride, int x0, int x1) const override;
  size_t RawFrameBytes() const override { return YuvFrameBytes(info_); }
  int AudioStreamCount() const override;
  std::string DamageReport() const override;
  int64_t DamagedCount() const override { return lostPackets_ + concealedFrames_; }

  AVFormatContext* format() const { return format_; }
  // The audio streams handed on (empty unless opened with keepAudio).
  const std::vector<int>& audioStreams() const { return audioStreams_; }
  // The origin in AV_TIME_BASE units of the file's own time line.
  int64_t origin() const { return origin_; }
  // Packets read before a sink is set wait for it, with the frame times.
  void SetAudioSink(AudioSink* sink);
  // Reads on, past the video, until every audio stream has reached `seconds`
  // after the origin or the file ends: audio stored later in the file than
  // the frames it accompanies.
  void ReadAudioUntil(double seconds);
  bool AtEnd() const { return eof_; }

 private:
  void Open(const ReaderOptions& options);
  void Release();  // everything allocated, safe on a partly opened reader
  bool ReadPacket();  // the next video packet into packet_; false at the end
  bool DecodeNext(AVFrame* out, int64_t& pts);
  // Makes the next decoded frame current and gives its time; false at the
  // end of the clip.
  bool Advance(FrameTime& time);
  // The current frame as planes of the clip's layout.
  void CurrentPlanes(YuvFrame& yuv);
  void HandOn(AVPacket* audio);
  void NoteDamage(double seconds, int64_t frame, bool lost);
  double Seconds(int64_t ptsFromOrigin) const;

  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* current_ = nullptr;
  AVFrame* ahead_ = nullptr;
  AVFrame* converted_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  AVPixelFormat direct_ = AV_PIX_FMT_NONE;  // a decoder format whose planes are ours as they are
  bool haveAhead_ = false;
  int64_t aheadPts_ = 0;
  int64_t lastPts_ = INT64_MIN;
  int64_t nominal_ = 1;  // one frame at the nominal rate, in the stream's time base
  int64_t decoded_ = 0;  // frames decoded so far
  int64_t returned_ = 0;
  bool flushed_ = false;
  bool eof_ = false;
  int64_t origin_ = 0;
  int64_t originInStream_ = 0;
  VideoInfo info_;
  YuvFrame yuv_;

  bool keepAudio_ = false;
  std::vector<int> audioStreams_;
  std::vector<int64_t> audioReached_;  // per stream index: the end of the last packet read, AV_TIME_BASE from the origin
  AudioSink* sink_ = nullptr;
  std::deque<AVPacket*> waiting_;
  std::vector<int64_t> waitingFrames_;  // pts of frames decoded before the sink came

  int64_t lostPackets_ = 0;
  int64_t concealedFrames_ = 0;
  std::vector<std::string> lostAt_;       // the first few, "4.47 s"
  std::vector<std::string> concealedAt_;  // the first few, "frame 135 at 4.50 s"
  std::string endedEarly_;             // why reading stopped before the end of the file
};

}  // namespace noctavel::tools
