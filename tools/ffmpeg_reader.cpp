/*
 * Demuxes a container, decodes its best video stream one frame ahead, brings each frame to the
 * tool's planar layout, and hands its audio packets to a sink. Open finds the streams, opens the
 * decoder, fixes the origin and decodes the first frame to fill info_. Advance then swaps current_
 * and ahead_, so that a frame's duration is the gap to the next. ReadPacket and ReadAudioUntil
 * share packet_, eof_ and the audio bookkeeping, and both route audio through HandOn. Damage is
 * counted by NoteDamage and summed up by DamageReport.
 */
#include "ffmpeg_reader.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "ffmpeg_common.h"
#include "ffmpeg_io.h"

namespace noctavel::tools {
namespace {

// Consecutive demuxer errors after which the rest of a file counts as lost.
constexpr int kReadRetries = 32;
// Damage sites named in the report.
constexpr size_t kNamedSites = 5;
// How far past a range's end the file is read for audio stored late, in
// AV_TIME_BASE units.
constexpr int64_t kAudioLag = 10 * AV_TIME_BASE;

// The tool's layout for a decoder's pixel format. `direct` is the format when
// its planes are ours as they are (the JPEG formats are the video ones with
// full range), AV_PIX_FMT_NONE when the frames go through swscale.
void NearestLayout(AVPixelFormat format, VideoInfo& info, AVPixelFormat& direct) {
  direct = AV_PIX_FMT_NONE;
  Chroma chroma = Chroma::k420;
  int depth = 8;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: chroma = Chroma::k420; break;
    case AV_PIX_FMT_YUVJ422P: chroma = Chroma::k422; break;
    case AV_PIX_FMT_YUVJ444P: chroma = Chroma::k444; break;
    default: {
      // A format LayoutOfFormat knows is used as decoded, with the chroma and depth it reports.
      if (LayoutOfFormat(format, chroma, depth)) {
        direct = format;
        break;
      }
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
      if (!d) throw ToolError("the decoder reports no pixel format");
      // Any luma depth above 8 becomes 10, so a 12-bit source goes through swscale to 10 bits.
      depth = d->comp[0].depth > 8 ? 10 : 8;
      // RGB maps to 4:4:4; any other format with fewer than three components, such as grey, is
      // taken as 4:2:0.
      if ((d->flags & AV_PIX_FMT_FLAG_RGB) || d->nb_components < 3) {
        chroma = (d->flags & AV_PIX_FMT_FLAG_RGB) ? Chroma::k444 : Chroma::k420;
      } else if (d->log2_chroma_h >= 1) {
        chroma = Chroma::k420;
      } else if (d->log2_chroma_w >= 1) {
        chroma = Chroma::k422;  // 4:1:1 (DV) keeps more of its chroma as 4:2:2
      } else {
        chroma = Chroma::k444;
      }
      // This path returns before the full-range step below; only RGB gets a range and matrix here.
      info.chroma = chroma;
      info.bitDepth = depth;
      if (d->flags & AV_PIX_FMT_FLAG_RGB) {
        // What swscale makes of RGB: video range, the BT.601 matrix.
        info.colour.range = kRangeVideo;
        info.colour.matrix = AVCOL_SPC_SMPTE170M;
      }
      return;
    }
  }
  // Reached only from the three YUVJ cases, since the default branch either sets direct or
  // returns. Their planes are taken as they are, and the range is full.
  if (direct == AV_PIX_FMT_NONE) {
    direct = format;
    info.colour.range = kRangeFull;
  }
  info.chroma = chroma;
  info.bitDepth = depth;
}

char FieldOrderOf(const AVCodecParameters* par, const AVFrame* f) {
  // The frame's own flag wins over the container's field order.
  if (f->interlaced_frame) return f->top_field_first ? 't' : 'b';
  switch (par->field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB: return 't';
    case AV_FIELD_BB:
    case AV_FIELD_BT: return 'b';
    default: return 'p';
  }
}

// The Y4M 4:2:0 siting of a chroma location, as FFmpeg's Y4M muxer names it.
std::string SitingOf(int location) {
  switch (location) {
    case AVCHROMA_LOC_LEFT: return "mpeg2";
    case AVCHROMA_LOC_TOPLEFT: return "paldv";
    case AVCHROMA_LOC_CENTER: return "jpeg";
    // Any other location leaves the siting empty.
    default: return "";
  }
}

template <typename T>
int Known(T frameValue, T streamValue, T unspecified) {
  // The frame's tag first, the stream's when the frame leaves it unspecified: a frame with no
  // primaries in a BT.709 stream gives BT.709.
  return static_cast<int>(frameValue != unspecified ? frameValue : streamValue);
}

}  // namespace

FfmpegReader::FfmpegReader(const std::string& path, const ReaderOptions& options)
    : path_(path), keepAudio_(options.keepAudio) {
  // A throwing constructor runs no destructor, so Release frees whatever Open got to.
  try {
    Open(options);
  } catch (...) {
    Release();
    throw;
  }
}

void FfmpegReader::Open(const ReaderOptions& options) {
  const std::string& path = path_;
  int err = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
  if (err < 0) throw ToolError("cannot open '" + path + "': " + AvError(err));
  err = avformat_find_stream_info(format_, nullptr);
  if (err < 0) throw ToolError("cannot read the streams of '" + path + "': " + AvError(err));
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream_ < 0) throw ToolError("no video stream in '" + path + "'");
  AVStream* st = format_->streams[stream_];
  CheckFrameSize(st->codecpar->width, st->codecpar->height);
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) throw ToolError("no decoder for the video of '" + path + "' (" + avcodec_get_name(st->codecpar->codec_id) + ")");
  decoder_ = Checked(avcodec_alloc_context3(codec));
  if (avcodec_parameters_to_context(decoder_, st->codecpar) < 0) throw ToolError("out of memory");
  // At least one thread, even when options.threads is zero or negative.
  decoder_->thread_count = std::max(1, options.threads);
  err = avcodec_open2(decoder_, codec, nullptr);
  if (err < 0) throw ToolError(std::string("cannot open the ") + codec->name + " decoder: " + AvError(err));
  current_ = Checked(av_frame_alloc());
  ahead_ = Checked(av_frame_alloc());
  converted_ = Checked(av_frame_alloc());
  packet_ = Checked(av_packet_alloc());

  const AVRational rate = av_guess_frame_rate(format_, st, nullptr);
  // One frame in stream ticks, at least 1; 25 fps in a 1/90000 base gives 3600. With no known rate
  // it keeps its default.
  if (rate.num > 0 && rate.den > 0) nominal_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), st->time_base));

  // The origin: the earliest start among the video and audio streams, the
  // same whatever the output takes.
  origin_ = INT64_MAX;
  // Indexed by stream index; INT64_MIN means nothing has been read yet.
  audioReached_.assign(format_->nb_streams, INT64_MIN);
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* s = format_->streams[i];
    const bool audio = s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (static_cast<int>(i) != stream_ && !audio) continue;
    // Audio counts toward the origin even without keepAudio, so the origin does not depend on the
    // options.
    if (audio && keepAudio_) audioStreams_.push_back(static_cast<int>(i));
    if (s->start_time != AV_NOPTS_VALUE) origin_ = std::min(origin_, av_rescale_q(s->start_time, s->time_base, AV_TIME_BASE_Q));
  }
  // With no start time known, the file's zero is the origin.
  if (origin_ == INT64_MAX) origin_ = 0;
  // Rounding down keeps a frame at the origin at or after 0: an origin of 1 500 000 µs in a 1/25
  // base gives 37, not 38.
  originInStream_ = av_rescale_q_rnd(origin_, AV_TIME_BASE_Q, st->time_base, AV_ROUND_DOWN);

  // The first frame settles the geometry, the pixel format, the field order
  // and the colour description.
  haveAhead_ = DecodeNext(ahead_, aheadPts_);
  // The demuxer's reason for giving up is added when there is one.
  if (!haveAhead_) {
    throw ToolError("no video frame could be decoded in '" + path + "'" +
                    (endedEarly_.empty() ? std::string() : ": " + endedEarly_));
  }
  info_.width = ahead_->width;
  info_.height = ahead_->height;
  // The decoded size is checked again, because it may differ from the container's.
  CheckFrameSize(info_.width, info_.height);
  info_.mapping = options.mapping;
  // This may already set the range and matrix, which the tags below keep.
  NearestLayout(static_cast<AVPixelFormat>(ahead_->format), info_, direct_);
  info_.fps = rate.num > 0 && rate.den > 0 ? Rational{rate.num, rate.den} : Rational{25, 1};
  info_.timeBase = {st->time_base.num, st->time_base.den};
  const AVRational sar = av_guess_sample_aspect_ratio(format_, st, ahead_);
  // {0, 0} marks an unknown aspect.
  info_.aspect = sar.num > 0 && sar.den > 0 ? Rational{sar.num, sar.den} : Rational{0, 0};
  info_.interlace = FieldOrderOf(st->codecpar, ahead_);

  const AVCodecParameters* par = st->codecpar;
  ColourTags& c = info_.colour;
  if (c.range == 0) c.range = Known(ahead_->color_range, par->color_range, AVCOL_RANGE_UNSPECIFIED);
  c.primaries = Known(ahead_->color_primaries, par->color_primaries, AVCOL_PRI_UNSPECIFIED);
  c.transfer = Known(ahead_->color_trc, par->color_trc, AVCOL_TRC_UNSPECIFIED);
  if (c.matrix == AVCOL_SPC_UNSPECIFIED) c.matrix = Known(ahead_->colorspace, par->color_space, AVCOL_SPC_UNSPECIFIED);
  c.chromaLocation = Known(ahead_->chroma_location, par->chroma_location, AVCHROMA_LOC_UNSPECIFIED);
  info_.chromaSiting = info_.chroma == Chroma::k420 ? SitingOf(c.chromaLocation) : "";

  // The stream's frame count if known, else duration times rate: 10 s at 30000/1001 gives 10 000
  // 000 × 30000 / (1001 × 1 000 000) ≈ 299.7, rounded to 300.
  if (st->nb_frames > 0) {
    info_.frameCountHint = st->nb_frames;
  } else if (format_->duration > 0) {
    info_.frameCountHint = av_rescale(format_->duration, info_.fps.num, static_cast<int64_t>(info_.fps.den) * AV_TIME_BASE);
  }
}

FfmpegReader::~FfmpegReader() { Release(); }

void FfmpegReader::Release() {
  // Audio packets still waiting for a sink are freed here.
  for (AVPacket* p : waiting_) av_packet_free(&p);
  waiting_.clear();
  // Each call takes nulls and resets its pointer, so a second Release does nothing.
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_packet_free(&packet_);
  av_frame_free(&converted_);
  av_frame_free(&ahead_);
  av_frame_free(&current_);
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
}

int FfmpegReader::AudioStreamCount() const {
  int count = 0;
  // All the file's audio streams count, including those not kept.
  for (unsigned i = 0; i < format_->nb_streams; ++i) count += format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  return count;
}

double FfmpegReader::Seconds(int64_t pts) const { return pts * av_q2d(format_->streams[stream_]->time_base); }

void FfmpegReader::NoteDamage(double seconds, int64_t frame, bool lost) {
  // The counters always grow; only the first kNamedSites sites get a text.
  std::vector<std::string>& sites = lost ? lostAt_ : concealedAt_;
  ++(lost ? lostPackets_ : concealedFrames_);
  if (sites.size() >= kNamedSites) return;
  char text[64];
  // A negative frame means no frame number is known, only the time.
  if (frame >= 0) std::snprintf(text, sizeof text, "frame %lld at %.2f s", static_cast<long long>(frame), seconds);
  else std::snprintf(text, sizeof text, "%.2f s", seconds);
  sites.push_back(text);
}

std::string FfmpegReader::DamageReport() const {
  // An undamaged file gives an empty report.
  if (lostPackets_ == 0 && concealedFrames_ == 0 && endedEarly_.empty()) return {};
  auto part = [](int64_t n, const char* one, const char* many, const std::vector<std::string>& sites) {
    std::string text = std::to_string(n) + " " + (n == 1 ? one : many) + " (at ";
    for (size_t i = 0; i < sites.size(); ++i) text += (i ? ", " : "") + sites[i];
    // Ends with ", ..." when there were more occurrences than named sites.
    return text + (static_cast<int64_t>(sites.size()) < n ? ", ...)" : ")");
  };
  std::vector<std::string> parts;
  if (lostPackets_ > 0) parts.push_back(part(lostPackets_, "undecodable packet skipped", "undecodable packets skipped", lostAt_));
  if (concealedFrames_ > 0) {
    parts.push_back(part(concealedFrames_, "frame concealed by the decoder", "frames concealed by the decoder", concealedAt_));
  }
  if (!endedEarly_.empty()) parts.push_back("reading stopped early: " + endedEarly_);
  std::string report = "damaged input '" + path_ + "': ";
  for (size_t i = 0; i < parts.size(); ++i) report += (i ? "; " : "") + parts[i];
  return report;
}

bool FfmpegReader::ReadPacket() {
  int failures = 0;
  for (;;) {
    const int err = av_read_frame(format_, packet_);
    if (err == AVERROR(EAGAIN)) continue;
    // An error once the input is at its end counts as a normal end, not as damage.
    if (err == AVERROR_EOF || (err < 0 && format_->pb && avio_feof(format_->pb))) {
      eof_ = true;
      return false;
    }
    if (err < 0) {
      if (err == AVERROR(ENOMEM)) throw ToolError("out of memory");
      // The 33rd consecutive failure ends reading; endedEarly_ keeps the last error.
      if (++failures > kReadRetries) {
        endedEarly_ = AvError(err);
        eof_ = true;
        return false;
      }
      continue;
    }
    // A good read resets the count, so only consecutive failures add up.
    failures = 0;
    if (packet_->stream_index == stream_) return true;
    const int s = packet_->stream_index;
    // Streams that appear after Open lie beyond audioReached_ and are dropped.
    if (keepAudio_ && s < static_cast<int>(audioReached_.size()) &&
        format_->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      AVPacket* kept = Checked(av_packet_alloc());
      av_packet_move_ref(kept, packet_);
      // The packet's data moves to kept, leaving packet_ empty for the next read.
      HandOn(kept);
    } else {
      av_packet_unref(packet_);
    }
  }
}

void FfmpegReader::HandOn(AVPacket* audio) {
  const AVStream* s = format_->streams[audio->stream_index];
  // Without either timestamp the packet is still passed on, but audioReached_ does not move.
  const int64_t at = audio->pts != AV_NOPTS_VALUE ? audio->pts : audio->dts;
  if (at != AV_NOPTS_VALUE) {
    // End in µs from the origin: pts 48000 lasting 1024 in a 1/48000 base, with origin 0, reaches
    // 1 021 333.
    const int64_t end = av_rescale_q(at + audio->duration, s->time_base, AV_TIME_BASE_Q) - origin_;
    audioReached_[audio->stream_index] = std::max(audioReached_[audio->stream_index], end);
  }
  // Without a sink the packet waits in order; a sink takes ownership.
  if (sink_) sink_->OnAudioPacket(audio);
  else waiting_.push_back(audio);
}

void FfmpegReader::SetAudioSink(AudioSink* sink) {
  sink_ = sink;
  if (!sink_) return;
  // The stored times are replayed with index = position, matching the decoded_ count they were
  // taken at.
  for (size_t i = 0; i < waitingFrames_.size(); ++i) sink_->OnVideoFrame(static_cast<int64_t>(i), waitingFrames_[i]);
  waitingFrames_.clear();
  while (!waiting_.empty()) {
    AVPacket* p = waiting_.front();
    waiting_.pop_front();
    sink_->OnAudioPacket(p);
  }
}

void FfmpegReader::ReadAudioUntil(double seconds) {
  if (audioStreams_.empty()) return;
  // Seconds from the origin, in µs.
  const int64_t target = static_cast<int64_t>(seconds * AV_TIME_BASE);
  // A kept stream with no packet yet (INT64_MIN) holds reading until the file or the lag check
  // ends it.
  auto reached = [&] {
    for (int s : audioStreams_) {
      if (audioReached_[s] < target) return false;
    }
    return true;
  };
  while (!eof_ && !reached()) {
    const int err = av_read_frame(format_, packet_);
    if (err == AVERROR(EAGAIN)) continue;
    // Any error ends reading here, without ReadPacket's retries.
    if (err < 0) {
      eof_ = true;
      break;
    }
    const int s = packet_->stream_index;
    if (s == stream_ && packet_->dts != AV_NOPTS_VALUE &&
        av_rescale_q(packet_->dts, format_->streams[s]->time_base, AV_TIME_BASE_Q) - origin_ > target + kAudioLag) {
      // No muxer stores audio this far behind its pictures: a stream that
      // has not come yet has ended.
      av_packet_unref(packet_);
      break;
    }
    // Video packets read here are dropped, not decoded.
    if (s != stream_ && format_->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      AVPacket* kept = Checked(av_packet_alloc());
      av_packet_move_ref(kept, packet_);
      HandOn(kept);
    } else {
      av_packet_unref(packet_);
    }
  }
}

// Drains the decoder first, and feeds it a packet only when it asks for more (EAGAIN).
bool FfmpegReader::DecodeNext(AVFrame* out, int64_t& pts) {
  for (int errors = 0;;) {
    int err = avcodec_receive_frame(decoder_, out);
    if (err == 0) {
      int64_t ts = out->best_effort_timestamp;
      // A frame without a timestamp lands one nominal frame after the previous one, or at 0 if it
      // is the first.
      int64_t rel = ts == AV_NOPTS_VALUE ? (lastPts_ == INT64_MIN ? 0 : lastPts_ + nominal_) : ts - originInStream_;
      // Times are made strictly increasing: a previous 3600 and a decoded 3600 give 3601.
      if (lastPts_ == INT64_MIN) rel = std::max<int64_t>(rel, 0);
      else if (rel <= lastPts_) rel = lastPts_ + 1;
      lastPts_ = pts = rel;
      // A frame the decoder flags as damaged is still returned, and counted as concealed.
      if (out->decode_error_flags != 0 || (out->flags & AV_FRAME_FLAG_CORRUPT)) NoteDamage(Seconds(pts), decoded_, false);
      // Frame times go to the audio side only when audio is kept.
      if (keepAudio_) {
        if (sink_) sink_->OnVideoFrame(decoded_, pts);
        else waitingFrames_.push_back(pts);
      }
      ++decoded_;
      return true;
    }
    if (err == AVERROR_EOF) return false;
    if (err == AVERROR(ENOMEM)) throw ToolError("out of memory");
    if (err != AVERROR(EAGAIN)) {
      // A frame the decoder gave up on (frame threads report it here).
      NoteDamage(lastPts_ == INT64_MIN ? 0.0 : Seconds(lastPts_ + nominal_), -1, true);
      // Bounds a decoder that keeps failing without ever asking for input.
      if (++errors > 100000) throw ToolError("cannot decode '" + path_ + "': " + AvError(err));
      continue;
    }
    // After the flush, EAGAIN means there is nothing left.
    if (flushed_) return false;
    if (!ReadPacket()) {
      flushed_ = true;
      // A null packet drains the frames the decoder still holds; later receives end with
      // AVERROR_EOF.
      avcodec_send_packet(decoder_, nullptr);
      continue;
    }
    // The time is taken before unref clears the packet.
    const int64_t at = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    err = avcodec_send_packet(decoder_, packet_);
    av_packet_unref(packet_);
    if (err == AVERROR(ENOMEM)) throw ToolError("out of memory");
    // A rejected packet is counted as lost, and decoding goes on with the next.
    if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
      NoteDamage(at == AV_NOPTS_VALUE ? 0.0 : Seconds(at - originInStream_), -1, true);
    }
  }
}

bool FfmpegReader::Advance(FrameTime& time) {
  if (!haveAhead_) return false;
  // Swapping the pointers means no copy, and current_ keeps its buffers until the next Advance.
  std::swap(current_, ahead_);
  const int64_t pts = aheadPts_;
  haveAhead_ = DecodeNext(ahead_, aheadPts_);
  time.pts = pts;
  // The gap to the next frame, so pts 0 followed by 3600 lasts 3600. The last frame uses its
  // packet's duration, or else nominal_.
  time.duration = haveAhead_ ? aheadPts_ - pts : current_->pkt_duration > 0 ? current_->pkt_duration : nominal_;
  // returned_ is not yet counted, so the message names this frame's index.
  if (current_->width != info_.width || current_->height != info_.height) {
    throw ToolError("the frame size changes within '" + path_ + "' at frame " + std::to_string(returned_));
  }
  return true;
}

bool FfmpegReader::SkipFrame(FrameTime& time) {
  if (!Advance(time)) return false;
  // Counted like a read frame, but without the conversion.
  ++returned_;
  return true;
}

bool FfmpegReader::ReadFrame(YcPixel* dst, FrameTime& time) {
  if (!Advance(time)) return false;
  // yuv_ is reused for every frame.
  CurrentPlanes(yuv_);
  YuvToYc(info_, yuv_, dst);
  ++returned_;
  return true;
}

std::unique_ptr<RawFrame> FfmpegReader::ReadRaw(FrameTime& time) {
  if (!Advance(time)) return nullptr;
  // Each raw frame owns its planes, so another thread can convert it while the next is decoded.
  auto frame = std::make_unique<YuvRawFrame>();
  CurrentPlanes(frame->yuv);
  ++returned_;
  return frame;
}

void FfmpegReader::ToYc(const RawFrame& frame, YcPixel* dst, int stride, int x0, int x1) const {
  // The frame must be a YuvRawFrame, as ReadRaw makes.
  YuvToYc(info_, static_cast<const YuvRawFrame&>(frame).yuv, dst, stride, x0, x1);
}

void FfmpegReader::CurrentPlanes(YuvFrame& yuv) {
  const AVFrame* planar = current_;
  // direct_ is AV_PIX_FMT_NONE for converted layouts, so they always go through swscale.
  if (current_->format != direct_) {
    const AVPixelFormat target = PlanarFormat(info_.chroma, info_.bitDepth);
    // The cached context is rebuilt only when the formats or sizes change.
    sws_ = sws_getCachedContext(sws_, info_.width, info_.height, static_cast<AVPixelFormat>(current_->format),
                                info_.width, info_.height, target, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                nullptr);
    if (!sws_) throw ToolError("cannot convert the pixel format of '" + path_ + "'");
    // Allocated on first use only; Advance refuses size changes, so the buffer always fits.
    if (!converted_->data[0]) {
      converted_->format = target;
      converted_->width = info_.width;
      converted_->height = info_.height;
      if (av_frame_get_buffer(converted_, 0) < 0) throw ToolError("out of memory");
    }
    sws_scale(sws_, current_->data, current_->linesize, 0, info_.height, converted_->data, converted_->linesize);
    planar = converted_;
  }
  FromAvFrame(planar, info_, yuv);
}

}  // namespace noctavel::tools

namespace noctavel::tools {

// FFmpeg's own log stays quiet: every failure reaches the user as the tool's
// one-line error, damage as its report.
std::unique_ptr<VideoReader> OpenFfmpegReader(const std::string& path, const ReaderOptions& options) {
  // The log level is global to the process, so it also quiets other FFmpeg users.
  av_log_set_level(AV_LOG_QUIET);
  return std::make_unique<FfmpegReader>(path, options);
}

}  // namespace noctavel::tools
