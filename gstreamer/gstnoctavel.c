/* The noctavel GStreamer element: raw video in, the same video denoised out,
   through libnoctavel's stream.
 *
 * Each output frame needs the frames after it up to the stream's latency (the
 * temporal radius, plus one with dot-interference), so frames leave the
 * element that many buffers after they entered it; the latency query reports
 * that time and EOS lets the last ones out. A buffer leaves with the
 * timestamps and flags (interlacing, field order) of the one it came from.
 *
 * Properties carry the tool's option names, made from the library's
 * descriptions of its settings; threads and run-frames trade latency for
 * speed. A change takes effect at the next buffer: the frames held are let
 * out as at the end of a stream, and a new stream starts.
 */
#include <gst/gst.h>
#include <gst/video/video.h>
#include <noctavel.h>

#define GST_TYPE_NOCTAVEL (gst_noctavel_get_type())
G_DECLARE_FINAL_TYPE(GstNoctavel, gst_noctavel, GST, NOCTAVEL, GstElement)

GST_DEBUG_CATEGORY_STATIC(noctavel_debug);
#define GST_CAT_DEFAULT noctavel_debug

struct _GstNoctavel {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;

  /* Under the object lock: what the properties set. */
  noctavel_settings settings;
  gboolean host_conversion;
  gboolean settings_changed;

  /* Streaming thread only. */
  GstVideoInfo info;
  gboolean have_info;
  noctavel_stream* stream;
  GQueue held; /* per frame in the stream, oldest first: a buffer holding only its timestamps and flags */
  GstBuffer* spare; /* an output buffer that received no frame, for the next try */
};

G_DEFINE_TYPE(GstNoctavel, gst_noctavel, GST_TYPE_ELEMENT)

/* Properties: 1 .. noctavel_setting_count() are the filter settings in the
   library's order, made from its descriptions; then the element's own. */
enum { PROP_0 };
static int prop_host_conversion(void) { return noctavel_setting_count() + 1; }
static int prop_threads(void) { return noctavel_setting_count() + 2; }
static int prop_run_frames(void) { return noctavel_setting_count() + 3; }

/* Any interlace mode but fields in buffers of their own ("alternate"), whose
   caps carry the format:Interlaced feature and so do not match. A missing
   interlace-mode means progressive. */
#define NOCTAVEL_CAPS                                                                       \
  "video/x-raw, format = (string) { I420, Y42B, Y444, I420_10LE, I422_10LE, Y444_10LE }, " \
  "width = (int) [ 1, 4096 ], height = (int) [ 1, 2304 ], framerate = (fraction) [ 0, MAX ]"

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(NOCTAVEL_CAPS));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(NOCTAVEL_CAPS));

static int pixel_format_of(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_I420: return NOCTAVEL_PIXEL_YUV420P8;
    case GST_VIDEO_FORMAT_Y42B: return NOCTAVEL_PIXEL_YUV422P8;
    case GST_VIDEO_FORMAT_Y444: return NOCTAVEL_PIXEL_YUV444P8;
    case GST_VIDEO_FORMAT_I420_10LE: return NOCTAVEL_PIXEL_YUV420P10;
    case GST_VIDEO_FORMAT_I422_10LE: return NOCTAVEL_PIXEL_YUV422P10;
    case GST_VIDEO_FORMAT_Y444_10LE: return NOCTAVEL_PIXEL_YUV444P10;
    default: return 0;
  }
}

static int field_order_of(const GstVideoInfo* info) {
  switch (GST_VIDEO_INFO_INTERLACE_MODE(info)) {
    case GST_VIDEO_INTERLACE_MODE_PROGRESSIVE: return NOCTAVEL_FIELD_PROGRESSIVE;
    case GST_VIDEO_INTERLACE_MODE_INTERLEAVED:
      return GST_VIDEO_INFO_FIELD_ORDER(info) == GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST ? NOCTAVEL_FIELD_BOTTOM_FIRST
                                                                                         : NOCTAVEL_FIELD_TOP_FIRST;
    default: return NOCTAVEL_FIELD_MIXED;
  }
}

static void image_of(GstVideoFrame* frame, noctavel_image* image) {
  for (int p = 0; p < 3; ++p) {
    image->data[p] = GST_VIDEO_FRAME_PLANE_DATA(frame, p);
    image->stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
  }
}

static void clear_held(GstNoctavel* self) {
  GstBuffer* b;
  while ((b = g_queue_pop_head(&self->held)) != NULL) gst_buffer_unref(b);
}

static void drop_stream(GstNoctavel* self) {
  noctavel_stream_destroy(self->stream);
  self->stream = NULL;
  clear_held(self);
  gst_clear_buffer(&self->spare);
}

/* Sends every output the stream has ready downstream. */
static GstFlowReturn push_ready(GstNoctavel* self) {
  for (;;) {
    GstBuffer* out = self->spare;
    self->spare = NULL;
    if (out == NULL) out = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&self->info), NULL);
    GstVideoFrame frame;
    if (out == NULL || !gst_video_frame_map(&frame, &self->info, out, GST_MAP_WRITE)) {
      if (out != NULL) gst_buffer_unref(out);
      GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("cannot allocate an output frame"), (NULL));
      return GST_FLOW_ERROR;
    }
    noctavel_image image;
    image_of(&frame, &image);
    const noctavel_status status = noctavel_stream_receive(self->stream, &image, NULL);
    gst_video_frame_unmap(&frame);
    if (status < 0) {
      gst_buffer_unref(out);
      GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", noctavel_last_error()), (NULL));
      return GST_FLOW_ERROR;
    }
    if (status != NOCTAVEL_OK) {
      self->spare = out; /* needs more frames, or all out */
      return GST_FLOW_OK;
    }
    GstBuffer* source = g_queue_pop_head(&self->held);
    if (source != NULL) {
      gst_buffer_copy_into(out, source, GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
      gst_buffer_unref(source);
    }
    const GstFlowReturn flow = gst_pad_push(self->srcpad, out);
    if (flow != GST_FLOW_OK) return flow;
  }
}

/* The end of the stream, or of a stretch under one format or one set of
   settings: the frames held come out, and the stream goes. */
static GstFlowReturn drain(GstNoctavel* self) {
  if (self->stream == NULL) return GST_FLOW_OK;
  GstFlowReturn flow = GST_FLOW_OK;
  if (noctavel_stream_flush(self->stream) == NOCTAVEL_OK) flow = push_ready(self);
  drop_stream(self);
  return flow;
}

static gboolean make_stream(GstNoctavel* self) {
  noctavel_format format;
  noctavel_format_init(&format, GST_VIDEO_INFO_WIDTH(&self->info), GST_VIDEO_INFO_HEIGHT(&self->info),
                       pixel_format_of(GST_VIDEO_INFO_FORMAT(&self->info)));
  format.field_order = field_order_of(&self->info);
  GST_OBJECT_LOCK(self);
  noctavel_settings settings = self->settings;
  format.yc_mapping = self->host_conversion ? NOCTAVEL_MAPPING_HOST : NOCTAVEL_MAPPING_CENTRED;
  self->settings_changed = FALSE;
  GST_OBJECT_UNLOCK(self);
  if (noctavel_stream_create(&format, &settings, &self->stream) != NOCTAVEL_OK) {
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", noctavel_last_error()), (NULL));
    return FALSE;
  }
  GST_DEBUG_OBJECT(self, "stream of %dx%d, latency %d frames", format.width, format.height,
                   noctavel_stream_latency(self->stream));
  /* The latency depends on the frame rate and the settings: the pipeline
     asks again. */
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
  return TRUE;
}

static GstFlowReturn gst_noctavel_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  GstNoctavel* self = GST_NOCTAVEL(parent);
  (void)pad;
  if (!self->have_info) {
    gst_buffer_unref(buffer);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  GST_OBJECT_LOCK(self);
  const gboolean changed = self->settings_changed;
  GST_OBJECT_UNLOCK(self);
  if (changed) {
    const GstFlowReturn flow = drain(self);
    if (flow != GST_FLOW_OK) {
      gst_buffer_unref(buffer);
      return flow;
    }
  }
  if (self->stream == NULL && !make_stream(self)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }

  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &self->info, buffer, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("cannot map an input frame"), (NULL));
    return GST_FLOW_ERROR;
  }
  noctavel_image image;
  image_of(&frame, &image);
  const noctavel_status status = noctavel_stream_push(self->stream, &image);
  gst_video_frame_unmap(&frame);
  if (status != NOCTAVEL_OK) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", noctavel_last_error()), (NULL));
    return GST_FLOW_ERROR;
  }
  /* Only the timestamps and flags wait for the output, not the frame: a
     capture source may have few buffers to lend. (The whole range, -1, so
     that the duration and offsets are copied too.) */
  GstBuffer* source = gst_buffer_new();
  gst_buffer_copy_into(source, buffer, GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
  g_queue_push_tail(&self->held, source);
  gst_buffer_unref(buffer);
  return push_ready(self);
}

static gboolean gst_noctavel_sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstNoctavel* self = GST_NOCTAVEL(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps;
      gst_event_parse_caps(event, &caps);
      GstVideoInfo info;
      if (!gst_video_info_from_caps(&info, caps)) {
        gst_event_unref(event);
        return FALSE;
      }
      /* Frames held under the old format leave under it. */
      drain(self);
      self->info = info;
      self->have_info = TRUE;
      break;
    }
    case GST_EVENT_EOS:
    case GST_EVENT_SEGMENT:
      drain(self);
      break;
    case GST_EVENT_FLUSH_STOP:
      drop_stream(self);
      break;
    default:
      break;
  }
  return gst_pad_event_default(pad, parent, event);
}

/* Upstream's latency plus the frames the element holds. */
static gboolean gst_noctavel_src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstNoctavel* self = GST_NOCTAVEL(parent);
  if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return gst_pad_query_default(pad, parent, query);
  if (!gst_pad_peer_query(self->sinkpad, query)) return FALSE;
  gboolean live;
  GstClockTime min, max;
  gst_query_parse_latency(query, &live, &min, &max);
  GST_OBJECT_LOCK(self);
  const noctavel_settings settings = self->settings;
  GST_OBJECT_UNLOCK(self);
  const int frames = MAX(0, noctavel_settings_latency(&settings));
  GstClockTime added = 0;
  if (self->have_info && GST_VIDEO_INFO_FPS_N(&self->info) > 0) {
    added = gst_util_uint64_scale_int(GST_SECOND * frames, GST_VIDEO_INFO_FPS_D(&self->info),
                                      GST_VIDEO_INFO_FPS_N(&self->info));
  }
  GST_DEBUG_OBJECT(self, "latency: %d frames, %" GST_TIME_FORMAT, frames, GST_TIME_ARGS(added));
  min += added;
  if (GST_CLOCK_TIME_IS_VALID(max)) max += added;
  gst_query_set_latency(query, live, min, max);
  return TRUE;
}

static GstStateChangeReturn gst_noctavel_change_state(GstElement* element, GstStateChange transition) {
  GstNoctavel* self = GST_NOCTAVEL(element);
  const GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_noctavel_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    drop_stream(self);
    self->have_info = FALSE;
  }
  return result;
}

static void gst_noctavel_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstNoctavel* self = GST_NOCTAVEL(object);
  GST_OBJECT_LOCK(self);
  if ((int)id == prop_host_conversion()) {
    self->host_conversion = g_value_get_boolean(value);
  } else if ((int)id == prop_threads()) {
    self->settings.threads = g_value_get_int(value);
  } else if ((int)id == prop_run_frames()) {
    self->settings.run_frames = g_value_get_int(value);
  } else if (id >= 1 && (int)id <= noctavel_setting_count()) {
    /* A value the library refuses (a noise between 0 and its range) is
       reported when the stream is made. */
    const char* name = noctavel_setting_at((int32_t)id - 1)->name;
    if (G_VALUE_HOLDS_BOOLEAN(value)) noctavel_settings_set(&self->settings, name, g_value_get_boolean(value));
    else if (G_VALUE_HOLDS_INT(value)) noctavel_settings_set(&self->settings, name, g_value_get_int(value));
    else noctavel_settings_set_real(&self->settings, name, g_value_get_double(value));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
  self->settings_changed = TRUE;
  GST_OBJECT_UNLOCK(self);
}

static void gst_noctavel_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstNoctavel* self = GST_NOCTAVEL(object);
  GST_OBJECT_LOCK(self);
  if ((int)id == prop_host_conversion()) {
    g_value_set_boolean(value, self->host_conversion);
  } else if ((int)id == prop_threads()) {
    g_value_set_int(value, self->settings.threads);
  } else if ((int)id == prop_run_frames()) {
    g_value_set_int(value, self->settings.run_frames);
  } else if (id >= 1 && (int)id <= noctavel_setting_count()) {
    double v = 0;
    noctavel_settings_get_real(&self->settings, noctavel_setting_at((int32_t)id - 1)->name, &v);
    if (G_VALUE_HOLDS_BOOLEAN(value)) g_value_set_boolean(value, v != 0);
    else if (G_VALUE_HOLDS_INT(value)) g_value_set_int(value, (int)v);
    else g_value_set_double(value, v);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
  GST_OBJECT_UNLOCK(self);
}

static void gst_noctavel_finalize(GObject* object) {
  drop_stream(GST_NOCTAVEL(object));
  G_OBJECT_CLASS(gst_noctavel_parent_class)->finalize(object);
}

static void gst_noctavel_class_init(GstNoctavelClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  object_class->set_property = gst_noctavel_set_property;
  object_class->get_property = gst_noctavel_get_property;
  object_class->finalize = gst_noctavel_finalize;
  element_class->change_state = gst_noctavel_change_state;

  const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING;
  for (int32_t i = 0; i < noctavel_setting_count(); ++i) {
    const noctavel_setting_info* s = noctavel_setting_at(i);
    /* The automatic value (the processor's level, the estimated noise)
       widens the range. */
    const double lo = s->has_automatic && s->automatic < s->real_minimum ? s->automatic : s->real_minimum;
    GParamSpec* pspec;
    if (s->type == NOCTAVEL_SETTING_SWITCH) {
      pspec = g_param_spec_boolean(s->name, s->name, s->description, s->default_value != 0, flags);
    } else if (s->type == NOCTAVEL_SETTING_INTEGER) {
      pspec = g_param_spec_int(s->name, s->name, s->description, (int)lo, s->maximum, s->default_value, flags);
    } else {
      pspec = g_param_spec_double(s->name, s->name, s->description, lo, s->real_maximum, s->real_default, flags);
    }
    g_object_class_install_property(object_class, (guint)(i + 1), pspec);
  }
  g_object_class_install_property(
      object_class, (guint)prop_host_conversion(),
      g_param_spec_boolean("host-conversion", "host-conversion",
                           "convert 8-bit YUV to the filter's YC and back with the editor's own formulas, to compare "
                           "with its exports",
                           FALSE, flags));
  g_object_class_install_property(
      object_class, (guint)prop_threads(),
      g_param_spec_int("threads", "threads",
                       "filters working at once, each on its own thread over consecutive runs of run-frames frames; "
                       "more threads add latency (reported to the pipeline) and memory, never change the output",
                       1, 64, 1, flags));
  g_object_class_install_property(
      object_class, (guint)prop_run_frames(),
      g_param_spec_int("run-frames", "run-frames",
                       "output frames filtered together: 1 gives the least latency, 8 or more run faster on HD "
                       "frames (the latency grows by as many frames)",
                       1, 64, 1, flags));

  gst_element_class_set_static_metadata(element_class, "Noctavel denoiser", "Filter/Effect/Video",
                                        "3-D wavelet video denoiser for interlaced captures and beyond",
                                        "Noctavel developers");
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
}

static void gst_noctavel_init(GstNoctavel* self) {
  noctavel_settings_init(&self->settings);
  g_queue_init(&self->held);
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_chain_function(self->sinkpad, GST_DEBUG_FUNCPTR(gst_noctavel_chain));
  gst_pad_set_event_function(self->sinkpad, GST_DEBUG_FUNCPTR(gst_noctavel_sink_event));
  GST_PAD_SET_PROXY_CAPS(self->sinkpad);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_query_function(self->srcpad, GST_DEBUG_FUNCPTR(gst_noctavel_src_query));
  GST_PAD_SET_PROXY_CAPS(self->srcpad);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(noctavel_debug, "noctavel", 0, "Noctavel denoiser");
  return gst_element_register(plugin, "noctavel", GST_RANK_NONE, GST_TYPE_NOCTAVEL);
}

#define PACKAGE "noctavel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, noctavel, "3-D wavelet video denoiser", plugin_init,
                  NOCTAVEL_PLUGIN_VERSION, GST_LICENSE_UNKNOWN, "noctavel", "Unknown package origin")
