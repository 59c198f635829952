/*
 * Reads a media file with FFmpeg's libraries into a MediaProbe. It first builds one StreamProbe
 * per stream from the codec parameters. It then reads every packet once, recording counts and
 * timing, keeping audio payload bytes, and feeding the best video stream and the first audio
 * stream to decoders. Decoded video frames add a hash of their visible plane bytes and feed a luma
 * mean, and decoded audio becomes interleaved doubles. VideoPacketAt opens the file again on its
 * own and walks its packets to find one video packet's byte position.
 */
#include "media_probe.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace noctavel::tools::test {
namespace {

// The libav name lookups return null for values they do not know, which becomes "unknown" here.
std::string Name(const char* name) { return name ? name : "unknown"; }

// TT and TB give 't', BB and BT give 'b', progressive gives 'p', and any other value, unknown
// included, gives '?'.
char FieldOrderOf(AVFieldOrder order) {
  switch (order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB: return 't';
    case AV_FIELD_BB:
    case AV_FIELD_BT: return 'b';
    case AV_FIELD_PROGRESSIVE: return 'p';
    default: return '?';
  }
}

// One FNV-1a step per byte: xor in the byte, then multiply by the 64-bit FNV prime. The caller
// seeds it with the offset basis.
uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Planar formats keep one plane per channel, while packed formats interleave the channels. For
// packed stereo, sample 3 of channel 1 is at index 3*2+1 = 7. Folding to the packed format lets
// one switch cover both layouts. U8 is centred by subtracting 128, and formats not listed read as
// 0.
double SampleAt(const AVFrame* f, int channel, int i) {
  const AVSampleFormat format = static_cast<AVSampleFormat>(f->format);
  const int channels = f->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  const uint8_t* base = planar ? f->extended_data[channel] : f->extended_data[0];
  const size_t index = planar ? static_cast<size_t>(i) : static_cast<size_t>(i) * channels + channel;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return base[index] - 128.0;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(base)[index];
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(base)[index];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[index];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(base)[index];
    default: return 0;
  }
}

// Returns null when no decoder exists or opening fails, because avcodec_free_context nulls the
// pointer.
AVCodecContext* OpenDecoder(const AVStream* st) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, st->codecpar);
  c->thread_count = 1;
  c->pkt_timebase = st->time_base;
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

}  // namespace

const StreamProbe* MediaProbe::Video() const {
  for (const StreamProbe& s : streams) {
    if (s.video) return &s;
  }
  return nullptr;
}

const StreamProbe* MediaProbe::Audio() const {
  for (const StreamProbe& s : streams) {
    if (s.audio) return &s;
  }
  return nullptr;
}

MediaProbe Probe(const std::string& path, bool decodeAudio) {
  // Silences FFmpeg logging for the whole process, not just this call.
  av_log_set_level(AV_LOG_QUIET);
  MediaProbe m;
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) {
    m.error = "cannot open '" + path + "'";
    return m;
  }
  avformat_find_stream_info(f, nullptr);
  // Negative when the file has no video stream, so no video decoder is opened.
  const int video = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audio = -1;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    const AVStream* st = f->streams[i];
    const AVCodecParameters* par = st->codecpar;
    StreamProbe s;
    s.video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    s.audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    // Keeps the lowest-indexed audio stream; only that one is decoded.
    if (s.audio && audio < 0) audio = static_cast<int>(i);
    s.codec = avcodec_get_name(par->codec_id);
    s.format = s.video ? Name(av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)))
                       : Name(av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format)));
    s.width = par->width;
    s.height = par->height;
    s.fieldOrder = FieldOrderOf(par->field_order);
    s.range = Name(av_color_range_name(par->color_range));
    s.primaries = Name(av_color_primaries_name(par->color_primaries));
    s.transfer = Name(av_color_transfer_name(par->color_trc));
    s.matrix = Name(av_color_space_name(par->color_space));
    s.chromaLocation = Name(av_chroma_location_name(par->chroma_location));
    // These start at infinity and minus infinity so that the first timestamped packet sets both
    // through min and max. A stream with no timestamped packets keeps these values.
    s.firstPts = std::numeric_limits<double>::infinity();
    s.end = -std::numeric_limits<double>::infinity();
    m.streams.push_back(s);
  }
  AVCodecContext* videoDecoder = video >= 0 ? OpenDecoder(f->streams[video]) : nullptr;
  AVCodecContext* audioDecoder = decodeAudio && audio >= 0 ? OpenDecoder(f->streams[audio]) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  double lumaSum = 0;
  int64_t lumaCount = 0;
  // Drains every frame the decoder has ready; it is called after each sent packet and again after
  // the flush. Only the first frame sets frameOrder.
  auto takeVideo = [&] {
    while (avcodec_receive_frame(videoDecoder, frame) == 0) {
      if (m.frames == 0) m.frameOrder = frame->interlaced_frame ? (frame->top_field_first ? 't' : 'b') : 'p';
      ++m.frames;
      const int64_t ts = frame->best_effort_timestamp;
      m.frameTimes.push_back(ts == AV_NOPTS_VALUE ? -1 : ts * av_q2d(f->streams[video]->time_base));
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
      // Samples deeper than 8 bits take two bytes, so each row hashes w*2 bytes and luma is
      // divided by 4, e.g. a 10-bit 940 counts as 235.
      const bool wide = d && d->comp[0].depth > 8;
      uint64_t hash = 0xCBF29CE484222325ull;
      for (int p = 0; p < 3 && frame->data[p]; ++p) {
        // Chroma sizes round up, e.g. 4:2:0 with height 1081 gives 541 rows. Only the visible
        // width is hashed, never the linesize padding.
        const int h = p == 0 || !d ? frame->height : AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h);
        const int w = p == 0 || !d ? frame->width : AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w);
        for (int y = 0; y < h; ++y) {
          const uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
          hash = Fnv(hash, row, static_cast<size_t>(w) * (wide ? 2 : 1));
          if (p != 0) continue;
          for (int x = 0; x < w; ++x) lumaSum += wide ? reinterpret_cast<const uint16_t*>(row)[x] / 4.0 : row[x];
          lumaCount += w;
        }
      }
      m.frameHashes.push_back(hash);
    }
  };
  auto takeAudio = [&] {
    while (avcodec_receive_frame(audioDecoder, frame) == 0) {
      m.sampleRate = frame->sample_rate;
      for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < frame->ch_layout.nb_channels; ++c) m.samples.push_back(SampleAt(frame, c, i));
      }
    }
  };
  while (av_read_frame(f, packet) >= 0) {
    // Indexing by stream_index works because one StreamProbe was pushed per stream, in order.
    StreamProbe& s = m.streams[static_cast<size_t>(packet->stream_index)];
    const double base = av_q2d(f->streams[packet->stream_index]->time_base);
    ++s.packets;
    // Uses pts, falling back to dts; the end adds the packet's duration.
    const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (at != AV_NOPTS_VALUE) {
      s.firstPts = std::min(s.firstPts, at * base);
      s.end = std::max(s.end, (at + packet->duration) * base);
    }
    if (s.audio) s.payload.append(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    if (packet->stream_index == video && videoDecoder && avcodec_send_packet(videoDecoder, packet) >= 0) takeVideo();
    if (packet->stream_index == audio && audioDecoder && avcodec_send_packet(audioDecoder, packet) >= 0) takeAudio();
    av_packet_unref(packet);
  }
  // A null packet signals end of stream, so the decoder releases the frames it still holds.
  if (videoDecoder) {
    avcodec_send_packet(videoDecoder, nullptr);
    takeVideo();
  }
  if (audioDecoder) {
    avcodec_send_packet(audioDecoder, nullptr);
    takeAudio();
  }
  m.meanLuma = lumaCount > 0 ? lumaSum / lumaCount : 0;
  av_frame_free(&frame);
  av_packet_free(&packet);
  // Freeing a null context is allowed, so decoders that were never opened need no check.
  avcodec_free_context(&audioDecoder);
  avcodec_free_context(&videoDecoder);
  avformat_close_input(&f);
  return m;
}

// Counts video packets from 0 in file order. It returns false if the file will not open, the index
// is past the last video packet, or the packet's position is unknown (negative).
bool VideoPacketAt(const std::string& path, int index, int64_t& offset, int& size) {
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(f, nullptr);
  const int video = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  bool found = false;
  for (int n = 0; !found && av_read_frame(f, packet) >= 0;) {
    // The short-circuit means n advances only on video packets.
    if (packet->stream_index == video && n++ == index) {
      offset = packet->pos;
      size = packet->size;
      found = offset >= 0;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&f);
  return found;
}

}  // namespace noctavel::tools::test
