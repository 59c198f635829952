/*
 * noctavel.h: the Noctavel video denoiser as a C library.
 *
 * A three-dimensional wavelet denoiser: each output frame combines the
 * source frames t-R .. t+R (R, the temporal radius, is the `frame` setting).
 * The output of frame t is a function of the source frames and the settings
 * alone, whatever was asked before, so the two ways of driving the filter
 * below give the same bytes, and the same bytes as the `noctavel` tool.
 *
 * Two shapes:
 *   - a stream (noctavel_stream_*): frames pushed in order, each output
 *     received once the frames it needs have arrived (noctavel_stream_latency
 *     frames later), the last ones after noctavel_stream_flush;
 *   - a clip (noctavel_clip_*): the caller's function reads source frame n on
 *     demand, and output frames are asked for by number, in any order.
 *
 * Errors: every function that can fail returns a noctavel_status, negative on
 * failure; noctavel_last_error() then tells what went wrong in one line. No
 * call ever aborts or lets an exception escape. A handle may be used by one
 * thread at a time; different handles are independent.
 *
 * Compatibility: the structs the caller fills (noctavel_format,
 * noctavel_settings) begin with their own size. Fill them with
 * noctavel_format_init and noctavel_settings_init and then change what you
 * need: a program built against this header keeps working with later
 * versions of the library, which give any field added since its defaults.
 */
#ifndef NOCTAVEL_H
#define NOCTAVEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define NOCTAVEL_API
#elif defined(__GNUC__)
#define NOCTAVEL_API __attribute__((visibility("default")))
#else
#define NOCTAVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define NOCTAVEL_VERSION_MAJOR 0
#define NOCTAVEL_VERSION_MINOR 1
#define NOCTAVEL_VERSION_PATCH 0

/* The library's version, "MAJOR.MINOR.PATCH". */
NOCTAVEL_API const char* noctavel_version(void);

/* ---- Status ---------------------------------------------------------- */

typedef enum noctavel_status {
  NOCTAVEL_OK = 0,
  /* noctavel_stream_receive: no output frame is ready; push more frames (or
     flush at the end of the stream). Not an error. */
  NOCTAVEL_AGAIN = 1,
  /* noctavel_stream_receive: the stream was flushed and every output frame
     has been received. Not an error. */
  NOCTAVEL_END = 2,

  NOCTAVEL_ERROR_INVALID_ARGUMENT = -1, /* a null pointer, a value out of range, a wrong struct size */
  NOCTAVEL_ERROR_UNSUPPORTED = -2,      /* a frame size, format, mode or processor level this build cannot do */
  NOCTAVEL_ERROR_STATE = -3,            /* a call out of order, such as a frame pushed after the flush */
  NOCTAVEL_ERROR_OUT_OF_MEMORY = -4,
  NOCTAVEL_ERROR_SOURCE = -5,           /* the clip's read function reported a failure */
  NOCTAVEL_ERROR_INTERNAL = -6
} noctavel_status;

/* What the last failing call on this thread reported: one line, never NULL.
   Valid until the next failing call on the same thread. */
NOCTAVEL_API const char* noctavel_last_error(void);

/* A fixed name for a status: "ok", "invalid argument", ... */
NOCTAVEL_API const char* noctavel_status_name(int status);

/* ---- Frames ---------------------------------------------------------- */

typedef enum noctavel_pixel_format {
  /* The filter's own format: one plane of pixels, each three int16_t values
     Y, Cb, Cr (6 bytes; luma 0 .. 4096 from video black to white, chroma
     -2048 .. +2048). Frames in this format pass no conversion. */
  NOCTAVEL_PIXEL_YC = 1,
  /* Planar Y, Cb, Cr, video range. 8-bit: one byte a sample. 10-bit: one
     uint16_t a sample in the machine's byte order, values 0 .. 1023 (as
     FFmpeg's yuv420p10le or GStreamer's I420_10LE on x86; larger values
     read as 1023). Chroma planes of
     4:2:0 and 4:2:2 are (width + 1) / 2 samples wide; of 4:2:0,
     (height + 1) / 2 rows high. */
  NOCTAVEL_PIXEL_YUV420P8 = 2,
  NOCTAVEL_PIXEL_YUV422P8 = 3,
  NOCTAVEL_PIXEL_YUV444P8 = 4,
  NOCTAVEL_PIXEL_YUV420P10 = 5,
  NOCTAVEL_PIXEL_YUV422P10 = 6,
  NOCTAVEL_PIXEL_YUV444P10 = 7
} noctavel_pixel_format;

typedef enum noctavel_field_order {
  NOCTAVEL_FIELD_PROGRESSIVE = 0,
  NOCTAVEL_FIELD_TOP_FIRST = 1,
  NOCTAVEL_FIELD_BOTTOM_FIRST = 2,
  NOCTAVEL_FIELD_MIXED = 3 /* interlaced, field order varying */
} noctavel_field_order;

typedef enum noctavel_yc_mapping {
  /* Each 8-bit code goes to the centre of the range of YC values that come
     back to it: a small change made by the filter rounds either way. */
  NOCTAVEL_MAPPING_CENTRED = 0,
  /* The AviUtl editor's own formulas (each luma code at the bottom of its
     range), to compare with the editor's exports. */
  NOCTAVEL_MAPPING_HOST = 1
} noctavel_yc_mapping;

typedef struct noctavel_format {
  size_t size;          /* sizeof(noctavel_format), set by noctavel_format_init */
  int32_t width;        /* 1 .. 4096 */
  int32_t height;       /* 1 .. 2304 */
  int32_t pixel_format; /* noctavel_pixel_format */
  /* noctavel_field_order. The filter itself always treats even rows as one
     field and odd rows as the other; the field order decides how 4:2:0
     chroma is brought to full height and back: within each field for
     interlaced frames, within the frame otherwise. [progressive] */
  int32_t field_order;
  /* noctavel_yc_mapping, for 8-bit formats. [centred] */
  int32_t yc_mapping;
} noctavel_format;

/* Fills *format with the defaults and the given size and pixel format. The
   struct's size travels with it (the _sized form, for callers that cannot
   use the inline one), so that a later library writes only the fields the
   caller's struct has. */
NOCTAVEL_API noctavel_status noctavel_format_init_sized(noctavel_format* format, size_t size, int32_t width,
                                                        int32_t height, int32_t pixel_format);
static inline noctavel_status noctavel_format_init(noctavel_format* format, int32_t width, int32_t height,
                                                   int32_t pixel_format) {
  return noctavel_format_init_sized(format, sizeof(noctavel_format), width, height, pixel_format);
}

/* One frame in memory: for NOCTAVEL_PIXEL_YC, plane 0 only; otherwise planes
   0, 1, 2 are Y, Cb, Cr. stride is the distance in bytes from one row to the
   next, at least the row's length. Samples of more than one byte are aligned
   to their size. The library reads an input frame only during the call it is
   given to, and writes an output frame only during the call. */
typedef struct noctavel_image {
  void* data[3];
  ptrdiff_t stride[3];
} noctavel_image;

/* ---- Settings -------------------------------------------------------- */

typedef enum noctavel_mode {
  /* The AviUtl plug-in's arithmetic, byte for byte. */
  NOCTAVEL_MODE_EXACT = 0,
  /* Self-tuning, far stronger: estimates the clip's noise frame by frame
     and sets every threshold from it (the tool's --adaptive). frame, the
     pre-filter switches and cpu_level apply; the other settings do not.
     64-bit x86 builds; elsewhere NOCTAVEL_ERROR_UNSUPPORTED. */
  NOCTAVEL_MODE_ADAPTIVE = 1
} noctavel_mode;

#define NOCTAVEL_CPU_LEVEL_AUTO (-1)

/* The filter's settings, named as the tool's options (--nct-y is nct_y).
   noctavel_settings_init fills the defaults; each value's range, default and
   meaning are in noctavel_setting_at(). */
typedef struct noctavel_settings {
  size_t size; /* sizeof(noctavel_settings), set by noctavel_settings_init */
  int32_t mode; /* noctavel_mode [exact] */
  /* The kernels' processor level, as the tool's --cpu-level:
     NOCTAVEL_CPU_LEVEL_AUTO for the processor's own, or 1 (SSE), 2 (SSE3),
     3 (AVX2, the same results as 2); refused when this processor cannot run
     it. [auto] */
  int32_t cpu_level;
  int32_t frame;      /* temporal radius R [1 .. 4, 3] */
  int32_t nct_y;      /* luma noise-reduction strength [0 .. 20, 8] */
  int32_t nct_c;      /* chroma noise-reduction strength [0 .. 20, 8] */
  int32_t gain_y;     /* luma gain, factor 1 + N/200 [-50 .. 50, 0] */
  int32_t ofs_y;      /* luma offset, 16 luma units per step [-50 .. 50, 0] */
  int32_t gain_cb;    /* [-100 .. 100, 0] */
  int32_t gain_cr;    /* [-100 .. 100, 0] */
  int32_t hue;        /* hue rotation by N/180 radians [-50 .. 50, 0] */
  int32_t gamma_cbcr; /* chroma gamma, exponent 1/(1 + N/100) [-30 .. 30, 0] */
  int32_t ring_frq;   /* ringing band centre [-10 .. 10, 0] */
  int32_t ring_fw;    /* ringing band width [-10 .. 10, 0] */
  int32_t ring_lv;    /* ringing reduction level [0 .. 20, 10] */
  int32_t anime;             /* 0 or 1 [0] */
  int32_t dot_interference;  /* 0 or 1 [0]; adds a frame of latency */
  int32_t ringing;           /* 0 or 1 [0] */
  int32_t colour_unevenness; /* 0 or 1 [0] */
  /* NOCTAVEL_MODE_ADAPTIVE: the clip's noise, its standard deviation in
     8-bit codes (0.25 .. 100), in place of the estimate; 0 estimates it (the
     tool's --noise). [0] */
  double noise;
  /* Added since the first layout: a caller's smaller struct leaves them at
     their defaults. */
  /* NOCTAVEL_MODE_ADAPTIVE: a factor (0.25 .. 4) on the noise that every
     threshold, patch weight and shrinkage is derived from: below 1 keeps
     more of the input, above 1 smooths more (the tool's --strength). [1] */
  double strength;
  /* Streams: how many filters work at once, each on its own thread over
     consecutive runs of run_frames frames (1 .. 64). More threads add
     latency (noctavel_stream_latency) and memory; the output is the same.
     [1] */
  int32_t threads;
  /* Streams: output frames filtered together, 1 .. 64. One gives the least
     latency; 8 or more run faster on large frames, whose temporal window
     does not fit in the processor's caches. [1] */
  int32_t run_frames;
} noctavel_settings;

/* Fills *settings with the defaults; as noctavel_format_init, the size
   travels with the struct. */
NOCTAVEL_API noctavel_status noctavel_settings_init_sized(noctavel_settings* settings, size_t size);
static inline noctavel_status noctavel_settings_init(noctavel_settings* settings) {
  return noctavel_settings_init_sized(settings, sizeof(noctavel_settings));
}

/* The filter settings by name, for programs that present them (a plug-in's
   parameters, a GStreamer element's properties): index 0 .. count-1 gives
   each one's description, or NULL past the end. The name is the tool's
   option name ("nct-y"). The first sixteen are the editor's track bars and
   check boxes; mode ("adaptive", a switch), noise, strength and cpu_level
   ("cpu-level") follow. */
typedef enum noctavel_setting_type {
  NOCTAVEL_SETTING_INTEGER = 0, /* whole numbers minimum .. maximum */
  NOCTAVEL_SETTING_SWITCH = 1,  /* 0 (off) or 1 (on) */
  NOCTAVEL_SETTING_REAL = 2     /* real numbers real_minimum .. real_maximum */
} noctavel_setting_type;

typedef struct noctavel_setting_info {
  const char* name;
  const char* description;
  /* Integers and switches; 0 for real numbers. */
  int32_t minimum;
  int32_t maximum;
  int32_t default_value;
  /* Added since the first layout. */
  int32_t type;          /* noctavel_setting_type */
  uint32_t modes;        /* bit 1 << m for each noctavel_mode m in which the setting changes the output */
  int32_t has_automatic; /* 1: the value `automatic`, outside the range, lets the filter choose */
  double real_minimum;
  double real_maximum;
  double real_default;
  double automatic;
} noctavel_setting_info;

NOCTAVEL_API int32_t noctavel_setting_count(void);
NOCTAVEL_API const noctavel_setting_info* noctavel_setting_at(int32_t index);
/* Sets or reads the setting of that name ("nct-y" or "nct_y"); a value out of
   its range is refused. The _real forms take any setting; the others refuse
   a real number's setting on reading. */
NOCTAVEL_API noctavel_status noctavel_settings_set(noctavel_settings* settings, const char* name, int32_t value);
NOCTAVEL_API noctavel_status noctavel_settings_get(const noctavel_settings* settings, const char* name,
                                                   int32_t* value);
NOCTAVEL_API noctavel_status noctavel_settings_set_real(noctavel_settings* settings, const char* name, double value);
NOCTAVEL_API noctavel_status noctavel_settings_get_real(const noctavel_settings* settings, const char* name,
                                                        double* value);

/* ---- Stream: frames pushed in order ---------------------------------- */

typedef struct noctavel_stream noctavel_stream;

/* Creates a stream for frames of *format, filtered with *settings (NULL for
   the defaults). */
NOCTAVEL_API noctavel_status noctavel_stream_create(const noctavel_format* format, const noctavel_settings* settings,
                                                    noctavel_stream** stream);
NOCTAVEL_API void noctavel_stream_destroy(noctavel_stream* stream);

/* How many frames after frame t's push its output becomes ready: R, plus one
   with dot_interference, plus run_frames - 1, plus threads x run_frames when
   threads > 1. Negative (an error status) for a NULL stream. */
NOCTAVEL_API int32_t noctavel_stream_latency(const noctavel_stream* stream);

/* The latency of a stream made with *settings (NULL: the defaults), as
   noctavel_stream_latency would give it; negative (an error status) for
   settings a stream would refuse. */
NOCTAVEL_API int32_t noctavel_settings_latency(const noctavel_settings* settings);

/* Hands the next source frame to the stream, which keeps a copy as long as
   an output still needs it: until it is received. */
NOCTAVEL_API noctavel_status noctavel_stream_push(noctavel_stream* stream, const noctavel_image* frame);

/* Marks the end of the stream: the remaining frames become ready. */
NOCTAVEL_API noctavel_status noctavel_stream_flush(noctavel_stream* stream);

/* Filters the next output frame into *out: NOCTAVEL_OK with the frame's
   number (from 0) in *frame_number (which may be NULL), NOCTAVEL_AGAIN when
   it still needs frames, NOCTAVEL_END when flushed and all out. */
NOCTAVEL_API noctavel_status noctavel_stream_receive(noctavel_stream* stream, const noctavel_image* out,
                                                     int64_t* frame_number);

/* ---- Clip: frames read on demand, asked for by number ---------------- */

/* Copies source frame n (0 <= n < frame_count) into *dst, laid out in the
   clip's format; returns 0 on success, anything else on failure. Called only
   from within noctavel_clip_get, for the frames around the one asked. */
typedef int (*noctavel_read_fn)(void* user, int64_t n, const noctavel_image* dst);

typedef struct noctavel_clip noctavel_clip;

NOCTAVEL_API noctavel_status noctavel_clip_create(const noctavel_format* format, const noctavel_settings* settings,
                                                  int64_t frame_count, noctavel_read_fn read, void* user,
                                                  noctavel_clip** clip);
NOCTAVEL_API void noctavel_clip_destroy(noctavel_clip* clip);

/* Filters output frame n into *out. Frames near each other are fastest asked
   in order (the decomposition of each source frame is kept for the next). */
NOCTAVEL_API noctavel_status noctavel_clip_get(noctavel_clip* clip, int64_t n, const noctavel_image* out);

#ifdef __cplusplus
}
#endif

#endif /* NOCTAVEL_H */
