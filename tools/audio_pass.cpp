/*
 * Builds the audio streams of a container output from the reader's audio streams and fills them as
 * the reader hands over audio packets and reports video frames. The constructor picks, for each
 * input stream, either a copy of its packets or a decoder, encoder and resampler. OnAudioPacket
 * either writes copied packets shifted to the origin, or decodes them into per-track frames
 * numbered in input samples since the origin. OnVideoFrame narrows the window of video time, and
 * Release moves the samples known to be inside it through swr into a FIFO; Encode cuts that FIFO
 * into encoder frames stamped by sample count. The constructor runs before the output header,
 * packets and frames come after it, and Finish comes last, settling the window and flushing
 * decoder, resampler and encoder.
 */
#include "audio_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "ffmpeg_common.h"

namespace noctavel::tools {
namespace {

// Encoded bits a second per channel of the lossy codecs (AAC, MP2, AC3).
constexpr int64_t kLossyRatePerChannel = 96000;
// Samples per frame for encoders that take any number.
constexpr int kFreeFrameSize = 1024;

// Relies on the PCM codec ids lying in the enum between the first audio id and the first ADPCM id.
bool IsPcm(AVCodecID id) { return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT; }

// Whether the output format can hold audio of codec `id`. Muxers that keep no
// list of their codecs take the broadcast codecs.
bool Accepts(const AVOutputFormat* of, AVCodecID id) {
  // The query gives 1 for a codec the muxer lists, 0 for one it refuses, and a negative value when
  // the muxer keeps no list.
  const int q = avformat_query_codec(of, id, FF_COMPLIANCE_NORMAL);
  if (q == 1) return true;
  if (q < 0) {
    if (id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AC3) return true;
    if (id == AV_CODEC_ID_AAC && std::strcmp(of->name, "mpegts") == 0) return true;
  }
  return false;
}

// The PCM codec that holds samples of `format` without loss.
AVCodecID PcmFor(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return AV_CODEC_ID_PCM_U8;
    case AV_SAMPLE_FMT_S16: return AV_CODEC_ID_PCM_S16LE;
    case AV_SAMPLE_FMT_S32: return AV_CODEC_ID_PCM_S32LE;
    case AV_SAMPLE_FMT_DBL: return AV_CODEC_ID_PCM_F64LE;
    default: return AV_CODEC_ID_PCM_F32LE;
  }
}

// A codec the format holds for audio that must be encoded anew.
AVCodecID LossyFor(const AVOutputFormat* of) {
  // Tried in order, and the first with an encoder in this build wins. The format's own default
  // codec needs no query. AV_CODEC_ID_NONE entries, such as a format without a default, are
  // skipped.
  for (AVCodecID id : {AV_CODEC_ID_AAC, of->audio_codec, AV_CODEC_ID_MP2, AV_CODEC_ID_AC3, AV_CODEC_ID_PCM_S16LE}) {
    if (id != AV_CODEC_ID_NONE && (id == of->audio_codec || Accepts(of, id)) && avcodec_find_encoder(id)) return id;
  }
  return AV_CODEC_ID_NONE;
}

// Unspecified or custom channel orders become the default layout for the channel count, with at
// least one channel, so swr and the encoder get a layout they can use. The caller owns the result
// and must uninit it.
AVChannelLayout LayoutOf(const AVChannelLayout& in) {
  AVChannelLayout layout{};
  if (in.order == AV_CHANNEL_ORDER_UNSPEC || in.order == AV_CHANNEL_ORDER_CUSTOM) {
    av_channel_layout_default(&layout, std::max(1, in.nb_channels));
  } else {
    av_channel_layout_copy(&layout, &in);
  }
  return layout;
}

}  // namespace

struct AudioPass::Track {
  struct Held {
    AVFrame* frame;
    int64_t first;  // input sample index of its first sample
    int used;       // samples already passed on or dropped
  };

  // Reader stream index. A copied track uses only in, out, originIn and packet; the codec, swr and
  // FIFO members stay null.
  int input = -1;
  AVStream* in = nullptr;
  AVStream* out = nullptr;
  bool copy = false;
  int64_t originIn = 0;  // the origin in the input stream's time base
  AVCodecContext* dec = nullptr;
  AVCodecContext* enc = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* decoded = nullptr;
  AVFrame* chunk = nullptr;
  AVPacket* packet = nullptr;
  int inRate = 0;
  int frameSize = kFreeFrameSize;
  bool padLast = false;  // the encoder takes only whole frames
  // Set by Take from the first frame, then advanced by each frame's sample count.
  int64_t next = INT64_MIN;    // input sample index (from the origin) of the next decoded sample
  int64_t lastIn = INT64_MIN;  // input sample index after the last one passed on
  // Counted in samples at the encoder's rate, since the encoder time base is one over its sample
  // rate.
  int64_t outStart = INT64_MIN;  // encoder pts of the first sample passed on
  int64_t sent = 0;              // samples given to the encoder
  std::deque<Held> held;
  // What swr was set up for.
  int swrFormat = -1, swrRate = 0;
  AVChannelLayout swrLayout{};

  ~Track() {
    for (Held& h : held) av_frame_free(&h.frame);
    av_channel_layout_uninit(&swrLayout);
    av_packet_free(&packet);
    av_frame_free(&chunk);
    av_frame_free(&decoded);
    if (fifo) av_audio_fifo_free(fifo);
    swr_free(&swr);
    avcodec_free_context(&enc);
    avcodec_free_context(&dec);
  }
};

AudioPass::AudioPass(FfmpegReader& reader, AVFormatContext* out, const std::string& outPath, const AudioPlan& plan)
    : reader_(reader), out_(out), outPath_(outPath), plan_(plan), videoBase_(Av(reader.info().timeBase)) {
  const AVOutputFormat* of = out->oformat;
  byInput_.assign(reader.format()->nb_streams, nullptr);
  auto leaveOut = [&](int s, const char* why) {
    std::fprintf(stderr, "noctavel: note: audio stream %d (%s) %s; left out of '%s'\n", s,
                 avcodec_get_name(reader.format()->streams[s]->codecpar->codec_id), why, outPath.c_str());
  };
  for (int s : reader.audioStreams()) {
    // Only the first kept stream goes into DV; streams left out earlier do not count.
    if (plan.target == AudioPlan::Target::kDv && !tracks_.empty()) {
      leaveOut(s, "is one stream too many for DV");
      continue;
    }
    auto t = std::make_unique<Track>();
    t->input = s;
    t->in = reader.format()->streams[s];
    t->originIn = av_rescale_q(reader.origin(), AV_TIME_BASE_Q, t->in->time_base);
    const AVCodecParameters* par = t->in->codecpar;
    // A range is always decoded so that its cut falls on exact samples; a whole clip copies when
    // the container or the AAC target allows.
    t->copy = !plan.range && ((plan.target == AudioPlan::Target::kSame && Accepts(of, par->codec_id)) ||
                              (plan.target == AudioPlan::Target::kAac && par->codec_id == AV_CODEC_ID_AAC));
    if (t->copy) {
      t->out = Checked(avformat_new_stream(out, nullptr));
      if (avcodec_parameters_copy(t->out->codecpar, par) < 0) throw ToolError("out of memory");
      // A zero tag lets the muxer choose its own tag for the codec.
      t->out->codecpar->codec_tag = 0;
      // The muxer may replace this time base when the header is written; OnAudioPacket rescales to
      // whatever it ends up as.
      t->out->time_base = t->in->time_base;
    } else {
      const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
      if (!decoder) {
        leaveOut(s, "has no decoder and cannot be stored as it is");
        continue;
      }
      t->dec = Checked(avcodec_alloc_context3(decoder));
      if (avcodec_parameters_to_context(t->dec, par) < 0) throw ToolError("out of memory");
      t->dec->thread_count = 1;
      t->dec->pkt_timebase = t->in->time_base;
      if (avcodec_open2(t->dec, decoder, nullptr) < 0 || t->dec->sample_rate <= 0) {
        leaveOut(s, "cannot be decoded");
        continue;
      }
      t->inRate = t->dec->sample_rate;
      AVCodecID id = AV_CODEC_ID_NONE;
      if (plan.target == AudioPlan::Target::kDv) id = AV_CODEC_ID_PCM_S16LE;
      else if (plan.target == AudioPlan::Target::kAac) id = AV_CODEC_ID_AAC;
      else if (plan.range && Accepts(of, PcmFor(t->dec->sample_fmt))) id = PcmFor(t->dec->sample_fmt);
      else if (plan.range && Accepts(of, AV_CODEC_ID_PCM_S16LE)) id = AV_CODEC_ID_PCM_S16LE;
      else id = LossyFor(of);
      const AVCodec* encoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
      if (!encoder) {
        leaveOut(s, "cannot be stored in this container");
        continue;
      }
      t->enc = Checked(avcodec_alloc_context3(encoder));
      AVCodecContext* e = t->enc;
      // Keeps the decoder's sample format when the encoder lists it; otherwise takes the encoder's
      // first listed format, and swr converts.
      e->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : t->dec->sample_fmt;
      for (const AVSampleFormat* f = encoder->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == t->dec->sample_fmt) e->sample_fmt = *f;
      }
      e->sample_rate = t->inRate;
      if (plan.target == AudioPlan::Target::kDv) {
        // DV holds only these three rates; any other, such as 22050, becomes 48000.
        if (e->sample_rate != 48000 && e->sample_rate != 44100 && e->sample_rate != 32000) e->sample_rate = 48000;
      } else if (encoder->supported_samplerates) {
        bool supported = false;
        // The encoder's rate list ends with 0.
        for (const int* r = encoder->supported_samplerates; *r; ++r) supported |= *r == t->inRate;
        if (!supported) e->sample_rate = 48000;
      }
      AVChannelLayout layout = LayoutOf(t->dec->ch_layout);
      if (plan.target == AudioPlan::Target::kDv) {
        av_channel_layout_uninit(&layout);
        layout = AV_CHANNEL_LAYOUT_STEREO;
      } else if (encoder->ch_layouts) {
        bool supported = false;
        // The layout list ends with an entry of zero channels. A layout the encoder does not list
        // becomes stereo, and swr downmixes.
        for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels; ++l) {
          supported |= av_channel_layout_compare(l, &layout) == 0;
        }
        if (!supported) {
          av_channel_layout_uninit(&layout);
          layout = AV_CHANNEL_LAYOUT_STEREO;
        }
      }
      av_channel_layout_copy(&e->ch_layout, &layout);
      av_channel_layout_uninit(&layout);
      // For example 2 channels give 192000 bit/s and 6 give 576000; 8 would give 768000, so the
      // cap of 640000 applies.
      if (!IsPcm(id)) e->bit_rate = std::min<int64_t>(kLossyRatePerChannel * e->ch_layout.nb_channels, 640000);
      e->time_base = AVRational{1, e->sample_rate};
      if (of->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (avcodec_open2(e, encoder, nullptr) < 0) {
        leaveOut(s, (std::string("cannot be encoded as ") + encoder->name).c_str());
        continue;
      }
      // Fixed-size encoders get their frame size; encoders without a size, or with variable sizes,
      // keep kFreeFrameSize.
      if (e->frame_size > 0 && !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        t->frameSize = e->frame_size;
        t->padLast = !(encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
      }
      // Four frames is only the first capacity; av_audio_fifo_write grows the FIFO as needed.
      t->fifo = Checked(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 4 * t->frameSize));
      t->decoded = Checked(av_frame_alloc());
      t->chunk = Checked(av_frame_alloc());
      t->out = Checked(avformat_new_stream(out, nullptr));
      if (avcodec_parameters_from_context(t->out->codecpar, e) < 0) throw ToolError("out of memory");
      t->out->time_base = e->time_base;
      if (!plan.range && encoder->id != par->codec_id) {
        std::fprintf(stderr, "noctavel: note: audio stream %d (%s) is stored as %s in '%s'\n", s,
                     avcodec_get_name(par->codec_id), encoder->name, outPath.c_str());
      }
    }
    t->packet = Checked(av_packet_alloc());
    byInput_[s] = t.get();
    tracks_.push_back(std::move(t));
  }
  // With no range, or one that starts at frame 0, the window starts at the origin, so OnVideoFrame
  // need not find it.
  if (!plan.range || plan.first == 0) startKnown_ = true;
  // With no range or an open end, end_ stays INT64_MAX and SampleAt maps it to no stop.
  if (!plan.range || plan.last < 0) endKnown_ = true;
}

AudioPass::~AudioPass() = default;

int64_t AudioPass::SampleAt(const Track& t, int64_t videoPts) const {
  if (videoPts == INT64_MAX) return INT64_MAX;
  // Converts a video pts to an input sample index, rounding up so the cut falls on the first
  // sample at or after the frame's start. With a 1/25 base at 48000 Hz, pts 3 gives 5760; with
  // 1/30000 at 44100 Hz, pts 1001 gives 1471.47, so 1472.
  return av_rescale_rnd(videoPts, static_cast<int64_t>(videoBase_.num) * t.inRate, videoBase_.den, AV_ROUND_UP);
}

void AudioPass::Write(Track& t, AVPacket* packet) {
  packet->stream_index = t.out->index;
  // The input file position means nothing in the output.
  packet->pos = -1;
  const int err = av_interleaved_write_frame(out_, packet);
  // The packet is emptied whether or not the write worked, so callers can reuse it.
  av_packet_unref(packet);
  if (err < 0) throw ToolError("cannot write the audio of '" + outPath_ + "': " + AvError(err));
}

void AudioPass::OnAudioPacket(AVPacket* packet) {
  // Takes ownership of the packet: it is freed on every path, including streams that have no track
  // and thrown errors.
  Track* t = packet->stream_index < static_cast<int>(byInput_.size()) ? byInput_[packet->stream_index] : nullptr;
  if (t && t->copy) {
    // Timestamps are shifted in the input time base, where originIn is exact, before they are
    // rescaled to the output's.
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= t->originIn;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= t->originIn;
    av_packet_rescale_ts(packet, t->in->time_base, t->out->time_base);
    try {
      Write(*t, packet);
    } catch (...) {
      av_packet_free(&packet);
      throw;
    }
  } else if (t) {
    try {
      Decode(*t, packet);
    } catch (...) {
      av_packet_free(&packet);
      throw;
    }
  }
  av_packet_free(&packet);
}

// A null packet flushes the decoder. A refused flush still drains what the decoder holds.
void AudioPass::Decode(Track& t, AVPacket* packet) {
  // A packet the decoder refuses is damaged audio: it is skipped.
  if (avcodec_send_packet(t.dec, packet) < 0 && packet) return;
  while (avcodec_receive_frame(t.dec, t.decoded) == 0) Take(t, t.decoded);
}

// Numbers the decoded samples from the origin: the first frame by its
// timestamp, the rest by counting, unless a frame's timestamp says the
// source's audio jumps by more than 20 ms (a lost packet): then by that.
void AudioPass::Take(Track& t, AVFrame* frame) {
  // Empty frames are ignored and do not advance the count.
  const int n = frame->nb_samples;
  if (n <= 0) return;
  int64_t at = INT64_MIN;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    at = av_rescale_q_rnd(frame->best_effort_timestamp - t.originIn, t.in->time_base, AVRational{1, t.inRate},
                          AV_ROUND_NEAR_INF);
  }
  // A first frame without a timestamp starts at sample 0. Indexes before the origin are negative.
  if (t.next == INT64_MIN) t.next = at == INT64_MIN ? 0 : at;
  else if (at != INT64_MIN && std::llabs(at - t.next) > t.inRate / 50) t.next = at;
  AVFrame* kept = Checked(av_frame_alloc());
  // The frame's data moves into the held copy, so t.decoded can be reused for the next frame.
  av_frame_move_ref(kept, frame);
  t.held.push_back({kept, t.next, 0});
  t.next += n;
  Release(t, false);
}

void AudioPass::OnVideoFrame(int64_t index, int64_t pts) {
  if (!plan_.range) return;
  // Until frame first is seen, the greatest start seen so far bounds from below the samples that
  // can still be in the window, so Release drops older ones early.
  if (!startKnown_ && index <= plan_.first) {
    latestBeforeStart_ = std::max(latestBeforeStart_, pts);
    if (index == plan_.first) {
      startKnown_ = true;
      start_ = pts;
    }
  }
  if (!endKnown_) {
    if (index == plan_.last) {
      endKnown_ = true;
      end_ = pts;
    } else if (index < plan_.last) {
      // Frames before last surely lie inside the window, so samples up to the latest such start
      // can go out before the end is known.
      latestBeforeEnd_ = std::max(latestBeforeEnd_, pts);
    }
  }
  for (auto& t : tracks_) {
    if (!t->copy) Release(*t, false);
  }
}

// Passes on the held samples that are known to lie inside the window and
// drops those known to lie outside.
void AudioPass::Release(Track& t, bool final) {
  // Before the start is known, from is only the lower bound from the frames seen, and limit below
  // stops anything from going out.
  const int64_t from = SampleAt(t, startKnown_ ? start_ : latestBeforeStart_);
  const int64_t stop = endKnown_ ? SampleAt(t, end_) : INT64_MAX;
  int64_t limit = stop;
  if (!startKnown_) limit = INT64_MIN;
  else if (!endKnown_ && !final) limit = latestBeforeEnd_ == INT64_MIN ? from : SampleAt(t, latestBeforeEnd_);
  while (!t.held.empty()) {
    Track::Held& h = t.held.front();
    const int n = h.frame->nb_samples;
    int64_t lo = h.first + h.used;
    const int64_t hi = h.first + n;
    // Drops frames wholly before the window, wholly at or after its stop, or wholly covered by
    // samples already passed on after a timestamp jumped back.
    if (hi <= from || lo >= stop || (t.lastIn != INT64_MIN && hi <= t.lastIn)) {
      av_frame_free(&h.frame);
      t.held.pop_front();
      continue;
    }
    lo = std::max({lo, from, t.lastIn});
    h.used = static_cast<int>(lo - h.first);
    // Only part of a frame may go out; the rest stays held with used marking where to resume.
    const int64_t upto = std::min({hi, limit, stop});
    if (upto <= lo) break;
    if (t.outStart == INT64_MIN) {
      // The offset from the window start, rescaled to the encoder's rate. For example from 5760
      // and lo 5800 at equal rates give an outStart of 40.
      t.outStart = av_rescale(lo - from, t.enc->sample_rate, t.inRate);
      // DV takes its audio frame by frame from the first picture on.
      if (plan_.target == AudioPlan::Target::kDv && t.outStart > 0) {
        const int64_t lead = t.outStart;
        t.outStart = 0;
        Silence(t, lead);
      }
    } else if (lo > t.lastIn) {
      // Only gaps that Take opened by following a timestamp forward reach here; the gap is
      // measured in input samples and filled at the output rate.
      Silence(t, av_rescale(lo - t.lastIn, t.enc->sample_rate, t.inRate));  // a gap in the source
    }
    Convert(t, h.frame, h.used, static_cast<int>(upto - lo));
    t.lastIn = upto;
    h.used += static_cast<int>(upto - lo);
    if (h.used < n) break;
    av_frame_free(&h.frame);
    t.held.pop_front();
  }
  Encode(t, false);
}

void AudioPass::Convert(Track& t, const AVFrame* frame, int offset, int count) {
  // swr is rebuilt when a frame's format, rate or layout differs from the last one. swrLayout
  // keeps the raw layout for this comparison, while swr gets the usable one from LayoutOf.
  if (!t.swr || t.swrFormat != frame->format || t.swrRate != frame->sample_rate ||
      av_channel_layout_compare(&t.swrLayout, &frame->ch_layout) != 0) {
    swr_free(&t.swr);
    av_channel_layout_uninit(&t.swrLayout);
    av_channel_layout_copy(&t.swrLayout, &frame->ch_layout);
    AVChannelLayout inLayout = LayoutOf(frame->ch_layout);
    const int err = swr_alloc_set_opts2(&t.swr, &t.enc->ch_layout, t.enc->sample_fmt, t.enc->sample_rate, &inLayout,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (err < 0 || swr_init(t.swr) < 0) throw ToolError("cannot convert the audio for '" + outPath_ + "'");
    t.swrFormat = frame->format;
    t.swrRate = frame->sample_rate;
  }
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const int bytes = av_get_bytes_per_sample(format);
  const uint8_t* in[64] = {};
  if (av_sample_fmt_is_planar(format)) {
    // Planar data has one plane per channel, offset by samples; packed data is interleaved, so the
    // offset spans all channels. At most 64 planes are addressed.
    for (int c = 0; c < channels && c < 64; ++c) in[c] = frame->extended_data[c] + static_cast<size_t>(offset) * bytes;
  } else {
    in[0] = frame->extended_data[0] + static_cast<size_t>(offset) * bytes * channels;
  }
  // An upper bound on the output for count input samples, including what swr still holds.
  const int room = swr_get_out_samples(t.swr, count);
  uint8_t** buffer = nullptr;
  if (av_samples_alloc_array_and_samples(&buffer, nullptr, t.enc->ch_layout.nb_channels, std::max(room, 1),
                                         t.enc->sample_fmt, 0) < 0) {
    throw ToolError("out of memory");
  }
  const int got = swr_convert(t.swr, buffer, room, in, count);
  const int wrote = got > 0 ? av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(buffer), got) : 0;
  av_freep(&buffer[0]);
  av_freep(&buffer);
  if (got < 0 || wrote < got) throw ToolError("cannot convert the audio for '" + outPath_ + "'");
}

// `count` samples of silence at the output's rate.
void AudioPass::Silence(Track& t, int64_t count) {
  while (count > 0) {
    // Written in chunks of at most 16384 samples, so a long gap needs no single large buffer.
    const int n = static_cast<int>(std::min<int64_t>(count, 1 << 14));
    uint8_t** buffer = nullptr;
    if (av_samples_alloc_array_and_samples(&buffer, nullptr, t.enc->ch_layout.nb_channels, n, t.enc->sample_fmt, 0) < 0) {
      throw ToolError("out of memory");
    }
    av_samples_set_silence(buffer, 0, n, t.enc->ch_layout.nb_channels, t.enc->sample_fmt);
    const int wrote = av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(buffer), n);
    av_freep(&buffer[0]);
    av_freep(&buffer);
    if (wrote < n) throw ToolError("out of memory");
    count -= n;
  }
}

void AudioPass::Encode(Track& t, bool final) {
  auto drain = [&] {
    for (;;) {
      const int err = avcodec_receive_packet(t.enc, t.packet);
      // EAGAIN means the encoder wants more input; EOF follows the flush.
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) throw ToolError("cannot encode the audio of '" + outPath_ + "': " + AvError(err));
      av_packet_rescale_ts(t.packet, t.enc->time_base, t.out->time_base);
      Write(t, t.packet);
    }
  };
  for (;;) {
    const int have = av_audio_fifo_size(t.fifo);
    // Outside the final call, a partial frame waits for more samples. For example, with a frame
    // size of 1024 and 2500 samples queued, two frames go out and 452 wait.
    if (have == 0 || (have < t.frameSize && !final)) break;
    // At the end, encoders that need whole frames get the short rest padded; for example 452
    // samples get 572 of silence.
    if (have < t.frameSize && t.padLast) Silence(t, t.frameSize - have);
    const int n = std::min(av_audio_fifo_size(t.fifo), t.frameSize);
    av_frame_unref(t.chunk);
    t.chunk->nb_samples = n;
    t.chunk->format = t.enc->sample_fmt;
    t.chunk->sample_rate = t.enc->sample_rate;
    if (av_channel_layout_copy(&t.chunk->ch_layout, &t.enc->ch_layout) < 0 || av_frame_get_buffer(t.chunk, 0) < 0) {
      throw ToolError("out of memory");
    }
    av_audio_fifo_read(t.fifo, reinterpret_cast<void**>(t.chunk->data), n);
    // Timestamps count samples from outStart, so gaps only appear where silence was written into
    // the FIFO.
    t.chunk->pts = t.outStart + t.sent;
    t.sent += n;
    const int err = avcodec_send_frame(t.enc, t.chunk);
    if (err < 0) throw ToolError("cannot encode the audio of '" + outPath_ + "': " + AvError(err));
    drain();
  }
  if (final) {
    // A null frame flushes the encoder; the drain then writes its last packets.
    avcodec_send_frame(t.enc, nullptr);
    drain();
  }
}

void AudioPass::Finish(int64_t videoEnd) {
  // Settle the window: a range whose first frame never came is past the
  // clip's end; one whose end frame never came runs to the clip's end.
  const bool nothing = !startKnown_;
  // Nothing in the window is left unknown from here on, so the final Release calls pass on
  // everything up to the stop.
  startKnown_ = true;
  endKnown_ = true;
  if (nothing) {
    start_ = 0;
    end_ = 0;
  }
  if (end_ != INT64_MAX && !nothing && !reader_.AtEnd()) {
    // Audio stored later in the file than the frames it goes with, and a
    // second for the decoders' own delay.
    reader_.ReadAudioUntil(end_ * av_q2d(videoBase_) + 1.0);
  }
  for (auto& tp : tracks_) {
    Track& t = *tp;
    if (t.copy) continue;
    // Flushes the decoder first, so its last frames join the held ones before the final release.
    Decode(t, nullptr);
    Release(t, true);
    if (t.swr) {
      const int room = swr_get_out_samples(t.swr, 0);
      if (room > 0) {
        uint8_t** buffer = nullptr;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, t.enc->ch_layout.nb_channels, room, t.enc->sample_fmt,
                                               0) < 0) {
          throw ToolError("out of memory");
        }
        // A null input flushes the samples swr still holds into the FIFO.
        const int got = swr_convert(t.swr, buffer, room, nullptr, 0);
        if (got > 0) av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(buffer), got);
        av_freep(&buffer[0]);
        av_freep(&buffer);
      }
    }
    if (plan_.target == AudioPlan::Target::kDv && !nothing) {
      // As long as the video: the DV muxer needs audio for every frame.
      if (t.outStart == INT64_MIN) t.outStart = 0;
      // The video length in samples at the encoder's rate, rounded up. For example 250 ticks at a
      // 1/25 base and 48000 Hz give 480000 samples.
      const int64_t want =
          av_rescale_rnd(videoEnd - start_, static_cast<int64_t>(videoBase_.num) * t.enc->sample_rate, videoBase_.den,
                         AV_ROUND_UP);
      // Counts samples already sent, those still queued, and the lead before the first sample.
      const int64_t have = t.outStart + t.sent + av_audio_fifo_size(t.fifo);
      if (want > have) Silence(t, want - have);
    }
    // A track that passed on nothing still gets timestamps from 0 for its flush.
    if (t.outStart == INT64_MIN) t.outStart = 0;
    Encode(t, true);
  }
}

}  // namespace noctavel::tools
