// Audio of a container input reaches a container output unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tool_process.h"

namespace noctavel::tools::test {
namespace {

// Writes a small MKV fixture with FFmpeg's libraries, runs the tool on it three ways, and reads
// each output's packets back to compare them with the input's. The audio is mono 16-bit PCM whose
// samples count up across the clip, so any lost, repeated or reordered audio packet changes the
// byte string that ReadStreams collects. The test first checks the fixture itself (audio byte
// count and video packet count), so a fault in writing it is not blamed on the tool. Then an MKV
// run must keep the audio byte for byte, an MP4 run must leave it out with a note, and a frame
// range must carry none.
constexpr int kFrames = 8;
constexpr int kSampleRate = 48000;
// 48000 / 25 = 1920 samples, so each audio frame lasts exactly as long as one video frame.
constexpr int kSamplesPerFrame = kSampleRate / 25;

// An MKV clip: FFV1 video at 25 frames/s and 16-bit PCM audio whose samples
// count up, written with FFmpeg's libraries.
void WriteClipWithAudio(const std::string& path) {
  AVFormatContext* out = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()), 0);
  const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  AVCodecContext* video = avcodec_alloc_context3(videoCodec);
  video->width = 64;
  video->height = 48;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = {1, 25};
  ASSERT_GE(avcodec_open2(video, videoCodec, nullptr), 0);
  AVCodecContext* audio = avcodec_alloc_context3(audioCodec);
  audio->sample_rate = kSampleRate;
  audio->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&audio->ch_layout, 1);
  audio->time_base = {1, kSampleRate};
  ASSERT_GE(avcodec_open2(audio, audioCodec, nullptr), 0);
  AVStream* vs = avformat_new_stream(out, nullptr);
  avcodec_parameters_from_context(vs->codecpar, video);
  vs->time_base = video->time_base;
  AVStream* as = avformat_new_stream(out, nullptr);
  avcodec_parameters_from_context(as->codecpar, audio);
  as->time_base = audio->time_base;
  ASSERT_GE(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(out, nullptr), 0);

  AVPacket* packet = av_packet_alloc();
  // Pulls every packet that is ready and rescales its times from the codec's time base to the
  // stream's, which the muxer may change in avformat_write_header.
  auto drain = [&](AVCodecContext* codec, AVStream* stream) {
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(out, packet);
    }
  };
  // Runs kFrames + 1 times: the last pass sends no frame, only the null frames that flush both
  // encoders, so the drain calls after it write the remaining packets.
  for (int n = 0; n <= kFrames; ++n) {
    if (n == kFrames) {
      avcodec_send_frame(video, nullptr);
      avcodec_send_frame(audio, nullptr);
    } else {
      AVFrame* frame = av_frame_alloc();
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = 64;
      frame->height = 48;
      av_frame_get_buffer(frame, 0);
      for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < (p ? 24 : 48); ++y) {
          // Values are 60 + x + y + 5n; the largest, 60 + 63 + 47 + 35 = 205, still fits in
          // uint8_t.
          for (int x = 0; x < (p ? 32 : 64); ++x) frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(60 + x + y + n * 5);
        }
      }
      frame->pts = n;
      avcodec_send_frame(video, frame);
      av_frame_free(&frame);
      AVFrame* sound = av_frame_alloc();
      sound->format = AV_SAMPLE_FMT_S16;
      sound->nb_samples = kSamplesPerFrame;
      sound->sample_rate = kSampleRate;
      av_channel_layout_default(&sound->ch_layout, 1);
      av_frame_get_buffer(sound, 0);
      int16_t* samples = reinterpret_cast<int16_t*>(sound->data[0]);
      // Frame n holds n * 1920 + i; the last sample, 7 * 1920 + 1919 = 15359, stays below the
      // int16_t limit.
      for (int i = 0; i < kSamplesPerFrame; ++i) samples[i] = static_cast<int16_t>(n * kSamplesPerFrame + i);
      // The pts counts samples, matching the audio time base of 1/48000.
      sound->pts = static_cast<int64_t>(n) * kSamplesPerFrame;
      avcodec_send_frame(audio, sound);
      av_frame_free(&sound);
    }
    drain(video, vs);
    drain(audio, as);
  }
  av_write_trailer(out);
  avio_closep(&out->pb);
  av_packet_free(&packet);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  avformat_free_context(out);
}

// The bytes of every audio packet in order, and the number of video packets.
void ReadStreams(const std::string& path, std::string& audioBytes, int& videoPackets) {
  AVFormatContext* in = nullptr;
  ASSERT_GE(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  audioBytes.clear();
  videoPackets = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in, packet) >= 0) {
    const AVMediaType type = in->streams[packet->stream_index]->codecpar->codec_type;
    // Audio payloads are appended in file order, whatever their timestamps, so the comparison also
    // covers packet order.
    if (type == AVMEDIA_TYPE_AUDIO) audioBytes.append(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    if (type == AVMEDIA_TYPE_VIDEO) ++videoPackets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&in);
}

TEST(NoctavelCliAudio, AudioIsCopiedUnchanged) {
  ScratchDir dir;
  WriteClipWithAudio(dir / "in.mkv");
  std::string before, after;
  int videoBefore = 0, videoAfter = 0;
  ReadStreams(dir / "in.mkv", before, videoBefore);
  // 8 frames * 1920 samples * 2 bytes = 30720 bytes of audio.
  ASSERT_EQ(before.size(), static_cast<size_t>(kFrames) * kSamplesPerFrame * 2);
  ASSERT_EQ(videoBefore, kFrames);

  const ToolResult r = RunTool({"-q", "--chunk-frames", "3", dir / "in.mkv", dir / "out.mkv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ReadStreams(dir / "out.mkv", after, videoAfter);
  EXPECT_EQ(videoAfter, kFrames);
  // A byte-for-byte match over every packet in order; on failure the two sizes are printed, since
  // the strings themselves are binary.
  EXPECT_TRUE(after == before) << "audio bytes " << after.size() << " of " << before.size();

  // A container without room for PCM leaves the audio out, saying so.
  const ToolResult mp4 = RunTool({"-q", dir / "in.mkv", dir / "out.mp4"});
  ASSERT_EQ(mp4.exitCode, 0) << mp4.err;
  EXPECT_NE(mp4.err.find("note: audio stream 1 (pcm_s16le) cannot be stored in"), std::string::npos) << mp4.err;
  ReadStreams(dir / "out.mp4", after, videoAfter);
  EXPECT_EQ(videoAfter, kFrames);
  EXPECT_EQ(after, "");

  // A range, which would cut the audio apart from the video, carries none.
  const ToolResult ranged = RunTool({"--frames", "2:5", dir / "in.mkv", dir / "part.mkv"});
  ASSERT_EQ(ranged.exitCode, 0) << ranged.err;
  ReadStreams(dir / "part.mkv", after, videoAfter);
  // The range 2:5 yields three video packets, as the count shows.
  EXPECT_EQ(videoAfter, 3);
  EXPECT_EQ(after, "");
}

}  // namespace
}  // namespace noctavel::tools::test
