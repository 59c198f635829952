/*
 * Reads and writes video files through libavformat, libavcodec and libswscale. The reader decodes
 * the first frame when it is built, to fill VideoInfo, then returns each frame as YC pixels,
 * converting any other pixel format to the matching planar one. The writer chooses an encoder by
 * file extension, converts YC back to planes and writes into a temporary output that Finish
 * commits. When the writer's audio source is an FfmpegReader, it tells that reader to queue audio
 * packets while decoding, and then moves them into the output after each frame.
 */
#include "ffmpeg_io.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "yc_convert.h"

namespace noctavel::tools {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

AVPixelFormat PlanarFormat(Chroma chroma, int depth) {
  const bool ten = depth > 8;
  switch (chroma) {
    case Chroma::k420: return ten ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    case Chroma::k422: return ten ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    case Chroma::k444: return ten ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
  }
  return AV_PIX_FMT_YUV420P;
}

// The planar layout of ours nearest to a decoder's pixel format.
void NearestLayout(AVPixelFormat format, VideoInfo& info) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (!d) throw ToolError("the decoder reports no pixel format");
  // Any depth above 8 maps to 10, so a 12-bit source is read as 10-bit.
  info.bitDepth = d->comp[0].depth > 8 ? 10 : 8;
  // RGB maps to 4:4:4 and formats with fewer than three components, such as grey, to 4:2:0.
  // Otherwise vertical subsampling wins: NV12 gives 4:2:0, and 4:1:1, subsampled only
  // horizontally, gives 4:2:2.
  if ((d->flags & AV_PIX_FMT_FLAG_RGB) || d->nb_components < 3) {
    info.chroma = (d->flags & AV_PIX_FMT_FLAG_RGB) ? Chroma::k444 : Chroma::k420;
  } else if (d->log2_chroma_h >= 1) {
    info.chroma = Chroma::k420;
  } else if (d->log2_chroma_w >= 1) {
    info.chroma = Chroma::k422;  // 4:1:1 (DV) keeps more of its chroma as 4:2:2
  } else {
    info.chroma = Chroma::k444;
  }
  // The decoder's format carries no siting, so any siting already in info is cleared.
  info.chromaSiting.clear();
}

// Copies an AVFrame of format PlanarFormat(info) into planes, or back.
void FromAvFrame(const AVFrame* f, const VideoInfo& info, YuvFrame& out) {
  out.Allocate(info);
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? info.width : ChromaWidth(info);
    const int h = p == 0 ? info.height : ChromaHeight(info);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
      uint16_t* o = &out.plane[p][static_cast<size_t>(y) * w];
      if (info.bitDepth == 8) {
        for (int x = 0; x < w; ++x) o[x] = row[x];
      } else {
        std::memcpy(o, row, static_cast<size_t>(w) * 2);
      }
    }
  }
}

void ToAvFrame(const YuvFrame& in, const VideoInfo& info, AVFrame* f) {
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? info.width : ChromaWidth(info);
    const int h = p == 0 ? info.height : ChromaHeight(info);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
      const uint16_t* s = &in.plane[p][static_cast<size_t>(y) * w];
      if (info.bitDepth == 8) {
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(s[x]);
      } else {
        std::memcpy(row, s, static_cast<size_t>(w) * 2);
      }
    }
  }
}

class FfmpegReader final : public VideoReader {
 public:
  // Opens the file, picks the best video stream and opens its decoder with thread_count 0. It then
  // decodes one frame to learn size, layout, rate, aspect and field order. Each failure throws a
  // ToolError naming the file.
  explicit FfmpegReader(const std::string& path) : path_(path) {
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
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_ || avcodec_parameters_to_context(decoder_, st->codecpar) < 0) throw ToolError("out of memory");
    decoder_->thread_count = 0;
    err = avcodec_open2(decoder_, codec, nullptr);
    if (err < 0) throw ToolError(std::string("cannot open the ") + codec->name + " decoder: " + AvError(err));
    frame_ = av_frame_alloc();
    converted_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !converted_ || !packet_) throw ToolError("out of memory");

    // The first frame settles the geometry, the pixel format and the field order.
    if (!Decode()) throw ToolError("no video frame in '" + path + "'");
    // The frame just decoded has not been returned yet, so the first ReadFrame returns it without
    // decoding again.
    pending_ = true;
    info_.width = frame_->width;
    info_.height = frame_->height;
    CheckFrameSize(info_.width, info_.height);
    NearestLayout(static_cast<AVPixelFormat>(frame_->format), info_);
    const AVRational rate = av_guess_frame_rate(format_, st, frame_);
    // The rate falls back to 25/1 when FFmpeg cannot guess one, and the aspect ratio to 0/0, which
    // marks it as unknown.
    info_.fps = rate.num > 0 && rate.den > 0 ? Rational{rate.num, rate.den} : Rational{25, 1};
    const AVRational sar = av_guess_sample_aspect_ratio(format_, st, frame_);
    info_.aspect = sar.num > 0 && sar.den > 0 ? Rational{sar.num, sar.den} : Rational{0, 0};
    // Follows the FFmpeg field-order enum, whose second letter is the field displayed first: TT
    // and BT are top field first, BB and TB bottom field first. Without stream-level order the
    // first frame's flags decide.
    switch (st->codecpar->field_order) {
      case AV_FIELD_TT: case AV_FIELD_BT: info_.interlace = 't'; break;
      case AV_FIELD_BB: case AV_FIELD_TB: info_.interlace = 'b'; break;
      case AV_FIELD_PROGRESSIVE: info_.interlace = 'p'; break;
      default: info_.interlace = frame_->interlaced_frame ? (frame_->top_field_first ? 't' : 'b') : 'p'; break;
    }
    if (st->nb_frames > 0) {
      info_.frameCountHint = st->nb_frames;
    } else if (format_->duration > 0) {
      // The duration is in AV_TIME_BASE units, so frames = duration × fps / AV_TIME_BASE. For 10 s
      // at 30000/1001 that is 299.7, which av_rescale rounds to 300.
      info_.frameCountHint = av_rescale(format_->duration, info_.fps.num, static_cast<int64_t>(info_.fps.den) * AV_TIME_BASE);
    }
  }

  ~FfmpegReader() override {
    // Audio packets still queued are owned by the reader and are freed here.
    for (AVPacket* p : audio_) av_packet_free(&p);
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    av_frame_free(&converted_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
  }

  const VideoInfo& info() const override { return info_; }

  bool ReadFrame(YcPixel* dst) override {
    // Decodes only when no frame is pending from the constructor. At the end of the stream it
    // returns false and leaves dst untouched.
    if (!pending_ && !Decode()) return false;
    pending_ = false;
    // Layout and size are fixed by the first frame. A later frame of another size fails, and
    // frames_ names the frame where it happened.
    if (frame_->width != info_.width || frame_->height != info_.height) {
      throw ToolError("the frame size changes within '" + path_ + "' at frame " + std::to_string(frames_));
    }
    const AVPixelFormat target = PlanarFormat(info_.chroma, info_.bitDepth);
    const AVFrame* planar = frame_;
    if (frame_->format != target) {
      // sws_getCachedContext keeps the same context while the source format and size stay the
      // same, so conversion is set up only once.
      sws_ = sws_getCachedContext(sws_, info_.width, info_.height, static_cast<AVPixelFormat>(frame_->format),
                                  info_.width, info_.height, target, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                  nullptr);
      if (!sws_) throw ToolError("cannot convert the pixel format of '" + path_ + "'");
      // converted_ drops its previous buffer and gets a new one in the target format for each
      // frame.
      av_frame_unref(converted_);
      converted_->format = target;
      converted_->width = info_.width;
      converted_->height = info_.height;
      if (av_frame_get_buffer(converted_, 0) < 0) throw ToolError("out of memory");
      sws_scale(sws_, frame_->data, frame_->linesize, 0, info_.height, converted_->data, converted_->linesize);
      planar = converted_;
    }
    FromAvFrame(planar, info_, yuv_);
    YuvToYc(info_, yuv_, dst);
    ++frames_;
    return true;
  }

  // Audio: packets of the streams to copy are kept until the writer takes them.
  void KeepAudio(bool keep) { keepAudio_ = keep; }
  AVFormatContext* format() const { return format_; }
  std::deque<AVPacket*>& audio() { return audio_; }

 private:
  // Decodes the next frame into frame_; false at the end.
  bool Decode() {
    for (;;) {
      int err = avcodec_receive_frame(decoder_, frame_);
      if (err == 0) return true;
      if (err == AVERROR_EOF) return false;
      if (err != AVERROR(EAGAIN)) throw ToolError("cannot decode '" + path_ + "': " + AvError(err));
      if (flushed_) return false;
      err = av_read_frame(format_, packet_);
      if (err == AVERROR_EOF) {
        flushed_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (err < 0) throw ToolError("cannot read '" + path_ + "': " + AvError(err));
      if (packet_->stream_index == stream_) {
        err = avcodec_send_packet(decoder_, packet_);
        av_packet_unref(packet_);
        if (err < 0 && err != AVERROR(EAGAIN)) throw ToolError("cannot decode '" + path_ + "': " + AvError(err));
      } else if (keepAudio_ && format_->streams[packet_->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        AVPacket* kept = av_packet_alloc();
        av_packet_move_ref(kept, packet_);
        audio_.push_back(kept);
      } else {
        av_packet_unref(packet_);
      }
    }
  }

  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* converted_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  // True while frame_ holds a frame that ReadFrame has not returned yet.
  bool pending_ = false;
  bool flushed_ = false;
  bool keepAudio_ = false;
  int64_t frames_ = 0;
  VideoInfo info_;
  YuvFrame yuv_;
  std::deque<AVPacket*> audio_;
};

// The extension is the lowercased text after the last dot, and only when that dot lies after the
// last slash: "clip.MKV" gives "mkv", "dir.v1/clip" gives "".
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

class FfmpegWriter final : public VideoWriter {
 public:
  // Builds the output in order: container, encoder, video stream, audio streams, I/O and header.
  // Frames may be written only after that. Output goes to the temporary path, and Finish commits
  // it.
  FfmpegWriter(const std::string& path, const VideoInfo& info, FfmpegReader* audioSource)
      : path_(path), file_(path), info_(info), audioSource_(audioSource) {
    file_.Close();  // FFmpeg writes the temporary file through its own I/O
    const AVOutputFormat* oformat = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!oformat) throw ToolError("unknown output format for '" + path + "' (use .y4m, .ycraw, .mkv, .mp4, ...)");
    int err = avformat_alloc_output_context2(&format_, oformat, nullptr, file_.tempPath().c_str());
    if (err < 0) throw ToolError("cannot create '" + path + "': " + AvError(err));

    const std::string ext = Extension(path);
    const AVCodec* codec = nullptr;
    // mkv gets FFV1, mp4 gets H.264 and MPEG program streams get MPEG-2. Any other extension, or a
    // missing encoder, falls back to the container's default video codec.
    if (ext == "mkv") codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    else if (ext == "mp4") codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    else if (ext == "mpg" || ext == "mpeg" || ext == "vob") codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) codec = avcodec_find_encoder(oformat->video_codec);
    if (!codec) throw ToolError("no video encoder for '" + path + "'");
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_) throw ToolError("out of memory");
    const AVPixelFormat planar = PlanarFormat(info.chroma, info.bitDepth);
    AVPixelFormat pixFmt = planar;
    // The planar format is used as is when the encoder lists it. Otherwise FFmpeg picks the
    // closest listed format, and WriteFrame converts to it through swscale.
    if (codec->pix_fmts) {
      bool supported = false;
      for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) supported |= *p == planar;
      if (!supported) pixFmt = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, planar, 0, nullptr);
    }
    // NTSC DV (25 Mbit/s) is 4:1:1.
    if (codec->id == AV_CODEC_ID_DVVIDEO && info.chroma != Chroma::k422) pixFmt = AV_PIX_FMT_YUV411P;
    encoder_->width = info.width;
    encoder_->height = info.height;
    encoder_->pix_fmt = pixFmt;
    // The time base is one frame, so the frame counter used as pts needs no scaling.
    encoder_->time_base = AVRational{info.fps.den, info.fps.num};
    encoder_->framerate = AVRational{info.fps.num, info.fps.den};
    if (info.aspect.num > 0 && info.aspect.den > 0) encoder_->sample_aspect_ratio = AVRational{info.aspect.num, info.aspect.den};
    encoder_->field_order = info.interlace == 't' ? AV_FIELD_TT : info.interlace == 'b' ? AV_FIELD_BB : AV_FIELD_PROGRESSIVE;
    if (IsInterlaced(info.interlace)) encoder_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    // Containers that want codec headers out of band get them through this flag, set before the
    // encoder is opened.
    if (oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec->id == AV_CODEC_ID_H264) av_opt_set(encoder_->priv_data, "crf", "18", 0);
    encoder_->thread_count = 0;  // as many as the encoder can use
    if (codec->id == AV_CODEC_ID_FFV1) {
      // Version 3 codes slices, which the encoder spreads over threads.
      encoder_->level = 3;
      av_opt_set_int(encoder_->priv_data, "slicecrc", 1, 0);
    }
    err = avcodec_open2(encoder_, codec, nullptr);
    if (err < 0) throw ToolError(std::string("cannot open the ") + codec->name + " encoder for '" + path + "': " + AvError(err));

    video_ = avformat_new_stream(format_, nullptr);
    if (!video_) throw ToolError("out of memory");
    // The stream copies the encoder's parameters only after avcodec_open2, when they are complete.
    avcodec_parameters_from_context(video_->codecpar, encoder_);
    video_->time_base = encoder_->time_base;
    video_->avg_frame_rate = encoder_->framerate;
    video_->sample_aspect_ratio = encoder_->sample_aspect_ratio;

    if (audioSource_) {
      AVFormatContext* in = audioSource_->format();
      // audioMap_ is indexed by input stream number and gives the output stream, or -1 for streams
      // not copied, including every non-audio stream.
      audioMap_.assign(in->nb_streams, -1);
      for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (avformat_query_codec(oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
          std::fprintf(stderr, "noctavel: note: audio stream %u (%s) cannot be stored in '%s'; left out\n", i,
                       avcodec_get_name(par->codec_id), path.c_str());
          continue;
        }
        AVStream* out = avformat_new_stream(format_, nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, par) < 0) throw ToolError("out of memory");
        // A zero tag lets the output container pick its own tag for the codec, instead of keeping
        // the input container's.
        out->codecpar->codec_tag = 0;
        out->time_base = in->streams[i]->time_base;
        audioMap_[i] = out->index;
      }
      // From here on, the reader queues audio packets as it decodes, and CopyAudio drains them.
      audioSource_->KeepAudio(true);
    }

    err = avio_open(&format_->pb, file_.tempPath().c_str(), AVIO_FLAG_WRITE);
    if (err < 0) throw ToolError("cannot write '" + path + "': " + AvError(err));
    err = avformat_write_header(format_, nullptr);
    if (err < 0) throw ToolError("cannot write the header of '" + path + "': " + AvError(err));
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) throw ToolError("out of memory");
    yuv_.Allocate(info);
  }

  ~FfmpegWriter() override {
    // Turns queuing off so the reader does not keep collecting audio for a writer that no longer
    // exists.
    if (audioSource_) audioSource_->KeepAudio(false);
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
    if (format_) {
      if (format_->pb) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  // Takes YC pixels, converts them to planes, and then to the encoder's format if that differs.
  // Encodes the frame with pts equal to its index, then moves any queued audio so it interleaves
  // with the video.
  void WriteFrame(const YcPixel* src) override {
    YcToYuv(info_, src, yuv_);
    // A fresh buffer is taken for each frame after the previous one is released.
    av_frame_unref(frame_);
    frame_->format = encoder_->pix_fmt;
    frame_->width = info_.width;
    frame_->height = info_.height;
    if (av_frame_get_buffer(frame_, 0) < 0) throw ToolError("out of memory");
    const AVPixelFormat planar = PlanarFormat(info_.chroma, info_.bitDepth);
    if (encoder_->pix_fmt == planar) {
      ToAvFrame(yuv_, info_, frame_);
    } else {
      AVFrame* tmp = av_frame_alloc();
      if (!tmp) throw ToolError("out of memory");
      tmp->format = planar;
      tmp->width = info_.width;
      tmp->height = info_.height;
      if (av_frame_get_buffer(tmp, 0) < 0) {
        av_frame_free(&tmp);
        throw ToolError("out of memory");
      }
      ToAvFrame(yuv_, info_, tmp);
      sws_ = sws_getCachedContext(sws_, info_.width, info_.height, planar, info_.width, info_.height,
                                  encoder_->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      if (!sws_) throw ToolError("cannot convert to the encoder's pixel format");
      sws_scale(sws_, tmp->data, tmp->linesize, 0, info_.height, frame_->data, frame_->linesize);
      av_frame_free(&tmp);
    }
    // pts counts frames 0, 1, 2..., which in the one-frame time base is each frame's start time.
    frame_->pts = frames_++;
    frame_->interlaced_frame = IsInterlaced(info_.interlace);
    frame_->top_field_first = info_.interlace == 't';
    if (info_.aspect.num > 0 && info_.aspect.den > 0) frame_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    Encode(frame_);
    CopyAudio();
  }

  // Flushes the encoder, moves the remaining audio, then writes the trailer and closes the I/O.
  // Commit runs only after both succeed.
  void Finish() override {
    Encode(nullptr);
    CopyAudio();
    int err = av_write_trailer(format_);
    if (err < 0) throw ToolError("cannot finish '" + path_ + "': " + AvError(err));
    err = avio_closep(&format_->pb);
    if (err < 0) throw ToolError("cannot write '" + path_ + "': " + AvError(err));
    file_.Commit();
  }

 private:
  // Sends one frame, or null to flush, then writes every packet the encoder has ready. EAGAIN or
  // EOF ends the loop.
  void Encode(AVFrame* frame) {
    int err = avcodec_send_frame(encoder_, frame);
    if (err < 0) throw ToolError("cannot encode '" + path_ + "': " + AvError(err));
    for (;;) {
      err = avcodec_receive_packet(encoder_, packet_);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) throw ToolError("cannot encode '" + path_ + "': " + AvError(err));
      // Writing the header can change the stream's time base, so packets are rescaled from the
      // encoder's time base.
      av_packet_rescale_ts(packet_, encoder_->time_base, video_->time_base);
      packet_->stream_index = video_->index;
      err = av_interleaved_write_frame(format_, packet_);
      if (err < 0) throw ToolError("cannot write '" + path_ + "': " + AvError(err));
    }
  }

  void CopyAudio() {
    if (!audioSource_) return;
    AVFormatContext* in = audioSource_->format();
    auto& queue = audioSource_->audio();
    while (!queue.empty()) {
      AVPacket* p = queue.front();
      queue.pop_front();
      const int target = audioMap_[p->stream_index];
      if (target >= 0) {
        const AVRational inBase = in->streams[p->stream_index]->time_base;
        // Audio times are shifted by the input's start time so they line up with video pts
        // starting at 0. A start of 1.4 s in a 1/48000 base removes 67200 ticks.
        if (in->start_time != AV_NOPTS_VALUE) {
          const int64_t start = av_rescale_q(in->start_time, AV_TIME_BASE_Q, inBase);
          if (p->pts != AV_NOPTS_VALUE) p->pts -= start;
          if (p->dts != AV_NOPTS_VALUE) p->dts -= start;
        }
        av_packet_rescale_ts(p, inBase, format_->streams[target]->time_base);
        p->stream_index = target;
        // The input byte position means nothing in the output file.
        p->pos = -1;
        const int err = av_interleaved_write_frame(format_, p);
        if (err < 0) {
          av_packet_free(&p);
          throw ToolError("cannot write the audio of '" + path_ + "': " + AvError(err));
        }
      }
      // Each queued packet is freed after use, including packets of streams that are not copied.
      av_packet_free(&p);
    }
  }

  std::string path_;
  OutputFile file_;
  VideoInfo info_;
  FfmpegReader* audioSource_;
  std::vector<int> audioMap_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* video_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int64_t frames_ = 0;
  YuvFrame yuv_;
};

}  // namespace

// FFmpeg's own log stays quiet: every failure reaches the user as the tool's
// one-line error.
std::unique_ptr<VideoReader> OpenFfmpegReader(const std::string& path) {
  // Silences FFmpeg's own logging before any libav call made by the reader.
  av_log_set_level(AV_LOG_QUIET);
  return std::make_unique<FfmpegReader>(path);
}

std::unique_ptr<VideoWriter> OpenFfmpegWriter(const std::string& path, const VideoInfo& info, VideoReader* audioSource) {
  av_log_set_level(AV_LOG_QUIET);
  // Audio is copied only when the source is an FfmpegReader. Any other reader casts to null, and
  // the output gets video alone.
  return std::make_unique<FfmpegWriter>(path, info, dynamic_cast<FfmpegReader*>(audioSource));
}

}  // namespace noctavel::tools
