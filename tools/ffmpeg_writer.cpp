// The container writer: an encoder chosen by the output's extension, the
// frames' own times, the source's field order and colour description, and
// the audio of audio_pass.h.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "audio_pass.h"
#include "ffmpeg_common.h"
#include "ffmpeg_io.h"
#include "ffmpeg_reader.h"
#include "output_file.h"

namespace noctavel::tools {
namespace {

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Encoders that take frame times in any time base; the others (MPEG-2,
// MPEG-4 part 2, DV) want one tick a frame.
bool TakesAnyTimeBase(AVCodecID id) {
  return id == AV_CODEC_ID_FFV1 || id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_VP9 ||
         id == AV_CODEC_ID_AV1;
}

std::string FrameRateText(Rational fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", fps.den > 0 ? static_cast<double>(fps.num) / fps.den : 0.0);
  return text;
}

class FfmpegWriter final : public VideoWriter {
 public:
  FfmpegWriter(const std::string& path, const VideoInfo& info, FfmpegReader* source, const WriterOptions& options)
      : path_(path), file_(path), in_(info), out_(info), source_(source), options_(options) {
    try {
      Open();
    } catch (...) {
      Release();
      throw;
    }
  }

  ~FfmpegWriter() override { Release(); }

  void WriteFrame(const YcPixel* src, const FrameTime& time) override {
    YcToYuv(out_, src, yuv_);
    WriteYuv(yuv_, time);
  }

  // The conversion from YC is a worker's; the encoding is the writing
  // thread's.
  std::unique_ptr<RawFrame> NewRaw(int, int) const override {
    auto frame = std::make_unique<YuvRawFrame>();
    frame->yuv.Allocate(out_);
    return frame;
  }
  size_t RawFrameBytes(int, int) const override { return YuvFrameBytes(out_); }
  void FromYc(const YcPixel* src, int stride, int x0, int x1, RawFrame& frame) const override {
    YcToYuv(out_, src, static_cast<YuvRawFrame&>(frame).yuv, stride, x0, x1);
  }
  void WriteRaw(const RawFrame& frame, const FrameTime& time) override {
    WriteYuv(static_cast<const YuvRawFrame&>(frame).yuv, time);
  }

  void WriteYuv(const YuvFrame& yuv, const FrameTime& time) {
    if (!started_) {
      // A part's time starts at its first frame; the whole clip's, and the
      // first part's, at the clip's origin.
      start_ = options_.range && options_.first > 0 ? time.pts : 0;
      started_ = true;
    }
    if (av_frame_make_writable(frame_) < 0) throw ToolError("out of memory");
    const AVPixelFormat planar = PlanarFormat(out_.chroma, out_.bitDepth);
    if (encoder_->pix_fmt == planar) {
      ToAvFrame(yuv, out_, frame_);
    } else {
      if (!planar_) {
        planar_ = Checked(av_frame_alloc());
        planar_->format = planar;
        planar_->width = out_.width;
        planar_->height = out_.height;
        if (av_frame_get_buffer(planar_, 0) < 0) throw ToolError("out of memory");
      }
      ToAvFrame(yuv, out_, planar_);
      sws_ = sws_getCachedContext(sws_, out_.width, out_.height, planar, out_.width, out_.height, encoder_->pix_fmt,
                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      if (!sws_) throw ToolError("cannot convert to the encoder's pixel format");
      sws_scale(sws_, planar_->data, planar_->linesize, 0, out_.height, frame_->data, frame_->linesize);
    }
    const AVRational base = Av(in_.timeBase);
    int64_t pts = time.pts - start_;
    int64_t duration = time.duration;
    if (!anyTimeBase_) {
      const int64_t exact = pts;
      pts = av_rescale_q_rnd(pts, base, encoder_->time_base, AV_ROUND_NEAR_INF);
      duration = std::max<int64_t>(1, av_rescale_q_rnd(duration, base, encoder_->time_base, AV_ROUND_NEAR_INF));
      // One tick a frame puts the first frame on the frame grid; its packets
      // are moved back by the difference, so that the video keeps its place
      // against the audio.
      if (frames_ == 0) offset_ = exact - av_rescale_q(pts, encoder_->time_base, base);
    }
    if (frames_ > 0 && pts <= lastPts_) pts = lastPts_ + 1;
    lastPts_ = pts;
    frame_->pts = pts;
    durations_[pts] = duration;
    frame_->interlaced_frame = IsInterlaced(out_.interlace);
    frame_->top_field_first = out_.interlace == 't';
    if (in_.aspect.num > 0 && in_.aspect.den > 0) frame_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    Encode(frame_);
    end_ = time.pts + time.duration;
    ++frames_;
  }

  void Finish() override {
    Encode(nullptr);
    if (audio_) {
      audio_->Finish(started_ ? end_ : 0);
      source_->SetAudioSink(nullptr);
    }
    int err = av_write_trailer(format_);
    if (err < 0) throw ToolError("cannot write '" + path_ + "': " + AvError(err));
    err = avio_closep(&format_->pb);
    if (err < 0) throw ToolError("cannot write '" + path_ + "': " + AvError(err));
    file_.Commit();
  }

 private:
  // The encoder, the container with its streams, the audio, the header.
  void Open() {
    const std::string& path = path_;
    const WriterOptions& options = options_;
    const AVOutputFormat* oformat = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!oformat) throw ToolError("unknown output format for '" + path + "' (use .y4m, .ycraw, .mkv, .mp4, ...)");
    const std::string ext = Extension(path);
    const AVCodec* codec = nullptr;
    if (ext == "mkv") codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    else if (ext == "mp4" || ext == "m4v") codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    else if (ext == "mpg" || ext == "mpeg" || ext == "vob") codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    else if (ext == "dv") codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (!codec) codec = avcodec_find_encoder(oformat->video_codec);
    if (!codec) throw ToolError("no video encoder for '" + path + "'");

    AVPixelFormat pixFmt = ChooseLayout(codec, ext);
    encoder_ = Checked(avcodec_alloc_context3(codec));
    encoder_->width = out_.width;
    encoder_->height = out_.height;
    encoder_->pix_fmt = pixFmt;
    anyTimeBase_ = TakesAnyTimeBase(codec->id);
    encoder_->time_base = anyTimeBase_ ? Av(in_.timeBase) : AVRational{in_.fps.den, in_.fps.num};
    encoder_->framerate = Av(in_.fps);
    if (in_.aspect.num > 0 && in_.aspect.den > 0) encoder_->sample_aspect_ratio = Av(in_.aspect);
    switch (out_.interlace) {
      case 't': encoder_->field_order = AV_FIELD_TT; break;
      case 'b': encoder_->field_order = AV_FIELD_BB; break;
      case 'm': encoder_->field_order = AV_FIELD_UNKNOWN; break;
      default: encoder_->field_order = AV_FIELD_PROGRESSIVE; break;
    }
    if (IsInterlaced(out_.interlace)) encoder_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    const ColourTags& c = out_.colour;
    encoder_->color_range = static_cast<AVColorRange>(c.range);
    encoder_->color_primaries = static_cast<AVColorPrimaries>(c.primaries);
    encoder_->color_trc = static_cast<AVColorTransferCharacteristic>(c.transfer);
    encoder_->colorspace = static_cast<AVColorSpace>(c.matrix);
    encoder_->chroma_sample_location = static_cast<AVChromaLocation>(c.chromaLocation);
    NoteLostColour(oformat, codec);
    if (oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    encoder_->thread_count = std::max(1, options.threads);
    if (codec->id == AV_CODEC_ID_H264) av_opt_set(encoder_->priv_data, "crf", "18", 0);
    if (codec->id == AV_CODEC_ID_FFV1) {
      // Version 3 codes slices, which the encoder spreads over threads.
      encoder_->level = 3;
      av_opt_set_int(encoder_->priv_data, "slicecrc", 1, 0);
    }
    int err = avcodec_open2(encoder_, codec, nullptr);
    if (err < 0) throw ToolError(std::string("cannot open the ") + codec->name + " encoder for '" + path + "': " + AvError(err));

    err = avformat_alloc_output_context2(&format_, oformat, nullptr, file_.IoPath().c_str());
    if (err < 0) throw ToolError("cannot create '" + path + "': " + AvError(err));
    video_ = Checked(avformat_new_stream(format_, nullptr));
    avcodec_parameters_from_context(video_->codecpar, encoder_);
    video_->time_base = encoder_->time_base;
    video_->avg_frame_rate = encoder_->framerate;
    video_->sample_aspect_ratio = encoder_->sample_aspect_ratio;

    if (source_ && options.audio && !source_->audioStreams().empty()) {
      AudioPlan plan;
      if (codec->id == AV_CODEC_ID_DVVIDEO) plan.target = AudioPlan::Target::kDv;
      else if (ext == "mp4" || ext == "m4v") plan.target = AudioPlan::Target::kAac;
      plan.range = options.range;
      plan.first = options.first;
      plan.last = options.last;
      audio_ = std::make_unique<AudioPass>(*source_, format_, path, plan);
    }

    err = avio_open(&format_->pb, file_.IoPath().c_str(), AVIO_FLAG_WRITE);
    if (err < 0) throw ToolError("cannot write '" + path + "': " + AvError(err));
    AVDictionary* muxerOptions = nullptr;
    // The index first, so that players can start before the whole file is there.
    if (ext == "mp4" || ext == "m4v" || ext == "mov") av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    err = avformat_write_header(format_, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (err < 0) throw ToolError("cannot write the header of '" + path + "': " + AvError(err));

    frame_ = Checked(av_frame_alloc());
    packet_ = Checked(av_packet_alloc());
    frame_->format = encoder_->pix_fmt;
    frame_->width = out_.width;
    frame_->height = out_.height;
    if (av_frame_get_buffer(frame_, 0) < 0) throw ToolError("out of memory");
    yuv_.Allocate(out_);
    // Last: from here on the reader hands its audio to this writer.
    if (audio_) source_->SetAudioSink(audio_.get());
  }

  // Everything allocated; safe on a partly opened writer.
  void Release() {
    if (source_) source_->SetAudioSink(nullptr);
    audio_.reset();
    sws_freeContext(sws_);
    sws_ = nullptr;
    av_frame_free(&planar_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
    if (format_) {
      if (format_->pb) avio_closep(&format_->pb);
      avformat_free_context(format_);
      format_ = nullptr;
    }
  }

  // Settles out_'s layout for the encoder and returns its pixel format;
  // refuses a clip the format cannot hold.
  AVPixelFormat ChooseLayout(const AVCodec* codec, const std::string& ext) {
    if (codec->id == AV_CODEC_ID_DVVIDEO) {
      // DV25 (4:2:0 PAL, 4:1:1 NTSC), else DV50 (4:2:2).
      for (AVPixelFormat f : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV422P}) {
        if (av_dv_codec_profile2(in_.width, in_.height, f, Av(in_.fps))) {
          out_.chroma = f == AV_PIX_FMT_YUV420P ? Chroma::k420 : Chroma::k422;
          out_.bitDepth = 8;
          out_.colour.chromaLocation = f == AV_PIX_FMT_YUV420P ? AVCHROMA_LOC_TOPLEFT : AVCHROMA_LOC_LEFT;
          return f;
        }
      }
      throw ToolError("'." + ext + "' holds DV video only, 720x480 at 29.97 or 720x576 at 25 frames/s, and this clip is " +
                      std::to_string(in_.width) + "x" + std::to_string(in_.height) + " at " + FrameRateText(in_.fps) +
                      ": write .mkv or .y4m");
    }
    if (codec->id == AV_CODEC_ID_H264 && !options_.keepPixelFormat) {
      out_.chroma = Chroma::k420;
      out_.bitDepth = 8;
    }
    const AVPixelFormat planar = PlanarFormat(out_.chroma, out_.bitDepth);
    AVPixelFormat chosen = planar;
    if (codec->pix_fmts) {
      bool supported = false;
      for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) supported |= *p == planar;
      if (!supported) chosen = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, planar, 0, nullptr);
      Chroma chroma;
      int depth;
      if (LayoutOfFormat(chosen, chroma, depth)) {
        out_.chroma = chroma;
        out_.bitDepth = depth;
      }
    }
    if (codec->id == AV_CODEC_ID_H264 &&
        ((out_.chroma != Chroma::k444 && out_.width % 2 != 0) || (out_.chroma == Chroma::k420 && out_.height % 2 != 0))) {
      throw ToolError("H.264 in " + std::string(out_.chroma == Chroma::k420 ? "4:2:0" : "4:2:2") +
                      " needs an even frame size, and this clip is " + std::to_string(in_.width) + "x" +
                      std::to_string(in_.height) + ": write .mkv or .y4m, which keep it");
    }
    // Chroma thinned out here keeps the samples of the even columns and of
    // the first row of each pair in a field.
    if (out_.chroma == Chroma::k420 && in_.chroma != Chroma::k420) out_.colour.chromaLocation = AVCHROMA_LOC_TOPLEFT;
    return chosen;
  }

  // Matroska and MP4 record the colour description, H.264 in its own
  // stream too, MPEG-2 all of it but the range; AVI, DV and the rest none.
  void NoteLostColour(const AVOutputFormat* oformat, const AVCodec* codec) const {
    const std::string name = oformat->name;
    const bool container = name.find("matroska") != std::string::npos || name.find("mp4") != std::string::npos ||
                           name.find("mov") != std::string::npos;
    const bool range = container || codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC;
    const bool description = range || codec->id == AV_CODEC_ID_MPEG2VIDEO || codec->id == AV_CODEC_ID_MPEG1VIDEO;
    const ColourTags& c = out_.colour;
    std::string lost;
    if (c.range == kRangeFull && !range) lost = "full range";
    if ((c.primaries != AVCOL_PRI_UNSPECIFIED || c.transfer != AVCOL_TRC_UNSPECIFIED ||
         c.matrix != AVCOL_SPC_UNSPECIFIED) && !description) {
      lost += std::string(lost.empty() ? "" : ", ") + "primaries, transfer and matrix";
    }
    if (!lost.empty()) {
      std::fprintf(stderr, "noctavel: note: %s in '%s' cannot record the input's colour description (%s); players may "
                   "show other colours: write .mkv or .mp4 to keep it\n", codec->name, path_.c_str(), lost.c_str());
    }
  }

  void Encode(AVFrame* frame) {
    int err = avcodec_send_frame(encoder_, frame);
    if (err < 0) throw ToolError("cannot encode '" + path_ + "': " + AvError(err));
    for (;;) {
      err = avcodec_receive_packet(encoder_, packet_);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) throw ToolError("cannot encode '" + path_ + "': " + AvError(err));
      // Each packet lasts as long as its frame, so that a part's duration
      // ends where the next part starts.
      const auto d = durations_.find(packet_->pts);
      if (d != durations_.end()) {
        if (packet_->duration <= 0) packet_->duration = d->second;
        durations_.erase(d);
      }
      av_packet_rescale_ts(packet_, encoder_->time_base, video_->time_base);
      const int64_t shift = av_rescale_q(offset_, Av(in_.timeBase), video_->time_base);
      if (packet_->pts != AV_NOPTS_VALUE) packet_->pts += shift;
      if (packet_->dts != AV_NOPTS_VALUE) packet_->dts += shift;
      packet_->stream_index = video_->index;
      err = av_interleaved_write_frame(format_, packet_);
      if (err < 0) throw ToolError("cannot write '" + path_ + "': " + AvError(err));
    }
  }

  std::string path_;
  OutputFile file_;
  VideoInfo in_;   // the frames as they come
  VideoInfo out_;  // the layout the encoder takes
  FfmpegReader* source_;
  WriterOptions options_;
  std::unique_ptr<AudioPass> audio_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* video_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* planar_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  bool anyTimeBase_ = true;
  bool started_ = false;
  int64_t start_ = 0;    // the output's time 0, in the reader's time base from the origin
  int64_t end_ = 0;      // where the last frame written ends, likewise
  int64_t lastPts_ = 0;  // in the encoder's time base
  int64_t offset_ = 0;   // the first frame's distance from the frame grid, in the reader's time base
  int64_t frames_ = 0;
  std::map<int64_t, int64_t> durations_;  // encoder pts -> duration, until the packet comes out
  YuvFrame yuv_;
};

}  // namespace

std::unique_ptr<VideoWriter> OpenFfmpegWriter(const std::string& path, const VideoInfo& info, VideoReader* source,
                                              const WriterOptions& options) {
  av_log_set_level(AV_LOG_QUIET);
  return std::make_unique<FfmpegWriter>(path, info, dynamic_cast<FfmpegReader*>(source), options);
}

}  // namespace noctavel::tools
