// Bad arguments at the C boundary: each call returns its error status with a
// message naming the fault, leaves the handle usable, and never crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "api_test_util.h"
#include "pipeline/adaptive_state.h"

namespace noctavel::api::test {
namespace {

// One refused call: a label for the failure output, the call itself, the status it must return,
// and a piece of text that must appear somewhere in the last error message.
struct BadCall {
  const char* name;
  std::function<int()> call;
  int status;
  const char* message;  // a part of the message
};

// The calls run one after another against state the test's lambdas capture by reference, so a call
// sees whatever the calls before it did to a shared stream, clip or settings. Each call is judged
// on two things: the status must match exactly, and the expected text must occur anywhere in the
// message.
void ExpectAll(const std::vector<BadCall>& calls) {
  for (const BadCall& c : calls) {
    // A known message first, so that a stale one is never taken for the call's.
    noctavel_settings scratch;
    // The status of this set call is ignored. Only the message it leaves behind matters.
    noctavel_settings_init(&scratch);
    noctavel_settings_set(&scratch, "reset", 0);
    const int status = c.call();
    EXPECT_EQ(status, c.status) << c.name << ": " << Describe(status);
    const std::string message = noctavel_last_error();
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": message '" << message << "'";
  }
}

// Defaults to a 16x8 frame in the engine's YC format. The init call fills the size field, and the
// size cases below change that field on a copy.
noctavel_format Format(int w = 16, int h = 8, int pixel = NOCTAVEL_PIXEL_YC) {
  noctavel_format f;
  noctavel_format_init(&f, w, h, pixel);
  return f;
}

// Takes a plain function pointer, so the table's captureless lambdas can change fields after the
// defaults are filled in.
noctavel_settings Settings(void (*adjust)(noctavel_settings&) = nullptr) {
  noctavel_settings s;
  noctavel_settings_init(&s);
  if (adjust != nullptr) adjust(s);
  return s;
}

// The handle starts as the non-null value 0x1, so the check below can tell that the create call
// wrote null on failure instead of leaving the pointer alone. The stream is destroyed only on
// success, and null is passed otherwise. The status goes back to ExpectAll.
int CreateStream(const noctavel_format& f, const noctavel_settings& s) {
  noctavel_stream* stream = reinterpret_cast<noctavel_stream*>(0x1);
  const int status = noctavel_stream_create(&f, &s, &stream);
  EXPECT_EQ(stream == nullptr, status != NOCTAVEL_OK) << "the handle is null exactly on failure";
  noctavel_stream_destroy(status == NOCTAVEL_OK ? stream : nullptr);
  return status;
}

// A zero or negative size is an invalid argument. A size above the limit is unsupported: 4097x8
// fails on width against 4096, and 16x2305 fails on height against 2304. The message names both
// sizes.
TEST(ApiErrors, CreationRefusesBadFormatsAndSettings) {
  noctavel_format f = Format();
  noctavel_settings s = Settings();
  noctavel_stream* stream = nullptr;
  // Each entry changes a copy (g or t), so f and s stay valid for the entries after it. The memset
  // case fills every byte with 0xA5, and the size check is what refuses it. In the adaptive cases,
  // both the status and the text depend on kAdaptiveModeBuilt.
  ExpectAll({
      {"null handle pointer", [&] { return noctavel_stream_create(&f, &s, nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "stream is NULL"},
      {"null format", [&] { return noctavel_stream_create(nullptr, &s, &stream); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "format is NULL"},
      {"format size 0", [&] { auto g = f; g.size = 0; return CreateStream(g, s); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size 0"},
      {"format size short", [&] { auto g = f; g.size -= 4; return CreateStream(g, s); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size"},
      {"settings size short", [&] { auto t = s; t.size -= 4; return CreateStream(f, t); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings size"},
      {"settings size long", [&] { auto t = s; t.size += 4; return CreateStream(f, t); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings size"},
      {"settings never filled", [&] { noctavel_settings t; std::memset(&t, 0xA5, sizeof t); return CreateStream(f, t); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings size"},
      {"width 0", [&] { return CreateStream(Format(0, 8), s); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "0x8"},
      {"height -3", [&] { return CreateStream(Format(16, -3), s); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "16x-3"},
      {"too wide", [&] { return CreateStream(Format(4097, 8), s); }, NOCTAVEL_ERROR_UNSUPPORTED, "4097x8 is larger than 4096x2304"},
      {"too tall", [&] { return CreateStream(Format(16, 2305), s); }, NOCTAVEL_ERROR_UNSUPPORTED, "16x2305"},
      {"pixel format", [&] { return CreateStream(Format(16, 8, 99), s); }, NOCTAVEL_ERROR_UNSUPPORTED, "pixel format 99"},
      {"field order", [&] { auto g = f; g.field_order = 4; return CreateStream(g, s); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "field order 4"},
      {"mapping", [&] { auto g = f; g.yc_mapping = -1; return CreateStream(g, s); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "YC mapping -1"},
      {"mode", [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.mode = 2; })); }, NOCTAVEL_ERROR_UNSUPPORTED, "mode 2"},
      {"adaptive mode where it is not built, or a noise out of range",
       [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.mode = NOCTAVEL_MODE_ADAPTIVE; t.noise = 0.2; })); },
       kAdaptiveModeBuilt ? NOCTAVEL_ERROR_INVALID_ARGUMENT : NOCTAVEL_ERROR_UNSUPPORTED,
       kAdaptiveModeBuilt ? "noise 0.2" : "mode 1"},
      {"noise not a number",
       [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.mode = NOCTAVEL_MODE_ADAPTIVE; t.noise = std::nan(""); })); },
       kAdaptiveModeBuilt ? NOCTAVEL_ERROR_INVALID_ARGUMENT : NOCTAVEL_ERROR_UNSUPPORTED,
       kAdaptiveModeBuilt ? "noise nan" : "mode 1"},
      {"frame 0", [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.frame = 0; })); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame 0 is outside 1 .. 4"},
      {"nct-y 21", [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.nct_y = 21; })); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "nct-y 21 is outside 0 .. 20"},
      {"anime 2", [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.anime = 2; })); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "anime 2 is outside 0 .. 1"},
      {"cpu level 0", [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.cpu_level = 0; })); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "cpu level 0"},
      {"cpu level 99", [&] { return CreateStream(f, Settings([](noctavel_settings& t) { t.cpu_level = 99; })); }, NOCTAVEL_ERROR_UNSUPPORTED, "cpu level 99 is not available"},
      {"clip: null read", [&] { noctavel_clip* c; return noctavel_clip_create(&f, &s, 3, nullptr, nullptr, &c); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "read is NULL"},
      {"clip: no frames", [&] { noctavel_clip* c; return noctavel_clip_create(&f, &s, 0, [](void*, int64_t, const noctavel_image*) { return 0; }, nullptr, &c); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame count 0"},
      {"clip: too many frames", [&] { noctavel_clip* c; return noctavel_clip_create(&f, &s, int64_t(1) << 40, [](void*, int64_t, const noctavel_image*) { return 0; }, nullptr, &c); }, NOCTAVEL_ERROR_UNSUPPORTED, "frame count"},
      {"clip: null handle pointer", [&] { return noctavel_clip_create(&f, &s, 3, [](void*, int64_t, const noctavel_image*) { return 0; }, nullptr, nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "clip is NULL"},
  });
}

TEST(ApiErrors, SettingsByName) {
  noctavel_settings s = Settings();
  // The value starts at -7 so the check after the table can show that the refused get calls never
  // wrote it.
  int32_t value = -7;
  ExpectAll({
      {"init null", [&] { return noctavel_settings_init(nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings is NULL"},
      {"init, size unknown", [&] { return noctavel_settings_init_sized(&s, sizeof s - 4); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings size"},
      {"format init, size unknown", [&] { noctavel_format f; return noctavel_format_init_sized(&f, sizeof f + 8, 1, 1, NOCTAVEL_PIXEL_YC); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size"},
      {"format init null", [&] { return noctavel_format_init(nullptr, 1, 1, NOCTAVEL_PIXEL_YC); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "format is NULL"},
      {"unknown name", [&] { return noctavel_settings_set(&s, "nct-z", 1); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "no setting is named 'nct-z'"},
      {"prefix of a name", [&] { return noctavel_settings_set(&s, "nct", 1); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "'nct'"},
      {"out of range", [&] { return noctavel_settings_set(&s, "hue", 51); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "hue 51 is outside -50 .. 50"},
      {"null name", [&] { return noctavel_settings_set(&s, nullptr, 1); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "name is NULL"},
      {"null settings", [&] { return noctavel_settings_get(nullptr, "hue", &value); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings is NULL"},
      {"null value", [&] { return noctavel_settings_get(&s, "hue", nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "value is NULL"},
      {"wrong size", [&] { auto t = s; t.size = 8; return noctavel_settings_set(&t, "hue", 1); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings size 8"},
  });
  // Only the "null settings" get was given &value. It was refused and wrote nothing.
  EXPECT_EQ(value, -7);
  // A refused value leaves the setting as it was.
  EXPECT_EQ(s.hue, 0);
  // The set uses the underscore spelling and the get uses the hyphen spelling. Both reach the
  // gamma_cbcr field.
  EXPECT_EQ(noctavel_settings_set(&s, "gamma_cbcr", -30), NOCTAVEL_OK);
  EXPECT_EQ(noctavel_settings_get(&s, "gamma-cbcr", &value), NOCTAVEL_OK);
  EXPECT_EQ(value, -30);
  EXPECT_EQ(s.gamma_cbcr, -30);
  // The table describes every field by its name and default: the sixteen
  // tracks and checks, then the mode, noise, strength and processor level.
  const noctavel_settings defaults = Settings();
  ASSERT_EQ(noctavel_setting_count(), 20);
  for (int i = 0; i < noctavel_setting_count(); ++i) {
    const noctavel_setting_info* info = noctavel_setting_at(i);
    ASSERT_NE(info, nullptr);
    double real = -7;
    // The real-valued getter accepts every setting, integer ones included, and must report each
    // default exactly.
    EXPECT_EQ(noctavel_settings_get_real(&defaults, info->name, &real), NOCTAVEL_OK) << info->name;
    EXPECT_EQ(real, info->real_default) << info->name;
    // A setting whose default is its automatic value may sit outside its minimum and maximum, so
    // the range check is skipped for it.
    if (info->has_automatic && real == info->automatic) continue;
    EXPECT_LE(info->real_minimum, real) << info->name;
    EXPECT_GE(info->real_maximum, real) << info->name;
    // A real-typed setting must refuse the integer getter. Its integer fields are not checked.
    if (info->type == NOCTAVEL_SETTING_REAL) {
      EXPECT_NE(noctavel_settings_get(&defaults, info->name, &value), NOCTAVEL_OK) << info->name;
      continue;
    }
    EXPECT_EQ(noctavel_settings_get(&defaults, info->name, &value), NOCTAVEL_OK) << info->name;
    EXPECT_EQ(value, info->default_value) << info->name;
    // For integer settings, the integer minimum and the real minimum must be the same number.
    EXPECT_EQ(info->minimum, info->real_minimum) << info->name;
  }
  // Index 16 is the first entry after the sixteen that come first.
  EXPECT_STREQ(noctavel_setting_at(16)->name, "adaptive");
  // Indexes one past the end and below zero both give null, not an error status.
  EXPECT_EQ(noctavel_setting_at(20), nullptr);
  EXPECT_EQ(noctavel_setting_at(-1), nullptr);
}

TEST(ApiErrors, StreamCallsOutOfPlace) {
  const int w = 16, h = 8;
  noctavel_format f = Format(w, h);
  // With frame set to 1, nothing is ready after the first push, and frame 0 is ready after the
  // second.
  noctavel_settings s = Settings([](noctavel_settings& t) { t.frame = 1; });
  noctavel_stream* stream = nullptr;
  ASSERT_EQ(noctavel_stream_create(&f, &s, &stream), NOCTAVEL_OK);
  // A 16x8 frame of 128 YC pixels, all with the same value. It serves both as input and as the
  // output buffer.
  Frame frame(size_t(w) * h, YcPixel{1000, 0, 0});
  noctavel_image good = YcImage(frame, w);
  // A YC pixel takes 6 bytes, so a full frame is 16*8*6 = 768 bytes, and 8 more make 776. Starting
  // at bytes + 1 still leaves a full frame of room. The 8-byte alignment makes that start surely
  // misaligned.
  alignas(8) static char bytes[16 * 8 * 6 + 8];
  // A row here is w*6 = 96 bytes. The short stride is 96 - 6 = 90, which the message quotes
  // against 96. The negative case is -96.
  ExpectAll({
      {"push: null stream", [&] { return noctavel_stream_push(nullptr, &good); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "stream is NULL"},
      {"push: null frame", [&] { return noctavel_stream_push(stream, nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame is NULL"},
      {"push: null plane", [&] { auto i = good; i.data[0] = nullptr; return noctavel_stream_push(stream, &i); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "plane 0 is NULL"},
      {"push: short stride", [&] { auto i = good; i.stride[0] = w * 6 - 6; return noctavel_stream_push(stream, &i); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "stride 90 is shorter than a row of 96 bytes"},
      {"push: negative stride", [&] { auto i = good; i.stride[0] = -w * 6; return noctavel_stream_push(stream, &i); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "stride -96"},
      {"push: misaligned", [&] { noctavel_image i{}; i.data[0] = bytes + 1; i.stride[0] = w * 6; return noctavel_stream_push(stream, &i); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "aligned"},
      {"receive: null stream", [&] { return noctavel_stream_receive(nullptr, &good, nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "stream is NULL"},
      {"flush: null stream", [&] { return noctavel_stream_flush(nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "stream is NULL"},
      {"latency: null stream", [&] { return noctavel_stream_latency(nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "stream is NULL"},
  });
  // None of the refused pushes counted: two good ones make frame 0 ready.
  ASSERT_EQ(noctavel_stream_push(stream, &good), NOCTAVEL_OK);
  // After one good push, receive answers AGAIN, which is not an error, and writes nothing.
  EXPECT_EQ(noctavel_stream_receive(stream, &good, nullptr), NOCTAVEL_AGAIN);
  ASSERT_EQ(noctavel_stream_push(stream, &good), NOCTAVEL_OK);
  // These receives run while frame 0 is waiting. They are refused for their arguments, not because
  // nothing is ready, and they must not use up the frame: the next receive still returns number 0.
  ExpectAll({
      {"receive: null out", [&] { return noctavel_stream_receive(stream, nullptr, nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "out is NULL"},
      {"receive: short stride", [&] { auto i = good; i.stride[0] = 6; return noctavel_stream_receive(stream, &i, nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "out: plane 0: stride 6 is shorter than a row of 96 bytes"},
  });
  // Set to -1 so the check shows that receive wrote the frame number.
  int64_t number = -1;
  EXPECT_STATUS(NOCTAVEL_OK, noctavel_stream_receive(stream, &good, &number));
  EXPECT_EQ(number, 0);
  // After the flush, pushing is a state error. Receiving still drains what is left.
  ASSERT_EQ(noctavel_stream_flush(stream), NOCTAVEL_OK);
  ExpectAll({
      {"push after flush", [&] { return noctavel_stream_push(stream, &good); }, NOCTAVEL_ERROR_STATE, "after the flush"},
  });
  // Frame 1 comes out only after the flush. Then END follows, because both frames pushed have been
  // delivered.
  EXPECT_STATUS(NOCTAVEL_OK, noctavel_stream_receive(stream, &good, &number));
  EXPECT_EQ(number, 1);
  EXPECT_STATUS(NOCTAVEL_END, noctavel_stream_receive(stream, &good, &number));
  EXPECT_STATUS(NOCTAVEL_OK, noctavel_stream_flush(stream));  // a second flush changes nothing
  noctavel_stream_destroy(stream);
  // Both destroy calls take null without effect.
  noctavel_stream_destroy(nullptr);
  noctavel_clip_destroy(nullptr);
}

// A read function that fails: the clip reports which frame, writes nothing,
// and serves the frame once the function delivers it.
TEST(ApiErrors, ClipReadFailure) {
  const int w = 16, h = 8, frames = 5;
  struct Source {
    int failing = -1;
    // Fails with -1 for the index in failing. For any other frame it writes 8 rows of 16 pixels
    // with Y = 500 + 100*n + x. For example, frame 2 at x = 3 gets 703. The 8 and 16 in the loops
    // must match w and h.
    static int Read(void* user, int64_t n, const noctavel_image* dst) {
      const Source& s = *static_cast<const Source*>(user);
      if (n == s.failing) return -1;
      for (int y = 0; y < 8; ++y) {
        // Each row is found through the stride the library gives in dst, not as 16 pixels apart.
        YcPixel* row = reinterpret_cast<YcPixel*>(static_cast<char*>(dst->data[0]) + y * dst->stride[0]);
        for (int x = 0; x < 16; ++x) row[x] = YcPixel{static_cast<int16_t>(500 + 100 * n + x), 0, 0};
      }
      return 0;
    }
  } source;
  noctavel_format f = Format(w, h);
  noctavel_clip* clip = nullptr;
  // Null settings here. The first clip, whose reads never fail, yields the frame that serves as
  // the reference.
  ASSERT_EQ(noctavel_clip_create(&f, nullptr, frames, &Source::Read, &source, &clip), NOCTAVEL_OK);
  Frame expected(size_t(w) * h), out(size_t(w) * h, YcPixel{7, 7, 7});
  noctavel_image expectedImage = YcImage(expected, w), image = YcImage(out, w);
  ASSERT_EQ(noctavel_clip_get(clip, 2, &expectedImage), NOCTAVEL_OK);
  noctavel_clip_destroy(clip);

  ASSERT_EQ(noctavel_clip_create(&f, nullptr, frames, &Source::Read, &source, &clip), NOCTAVEL_OK);
  // Asking for frame 2 also reads frame 4, so the read failure shows up on a neighbour and the
  // message names frame 4.
  source.failing = 4;
  ExpectAll({
      {"failing neighbour", [&] { return noctavel_clip_get(clip, 2, &image); }, NOCTAVEL_ERROR_SOURCE, "failed for frame 4"},
      {"frame -1", [&] { return noctavel_clip_get(clip, -1, &image); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame -1 is outside 0 .. 4"},
      {"frame 5", [&] { return noctavel_clip_get(clip, 5, &image); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame 5 is outside 0 .. 4"},
      {"null out", [&] { return noctavel_clip_get(clip, 1, nullptr); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "out is NULL"},
      {"null clip", [&] { return noctavel_clip_get(nullptr, 1, &image); }, NOCTAVEL_ERROR_INVALID_ARGUMENT, "clip is NULL"},
  });
  // out was filled with {7, 7, 7} when it was made. None of the five refused requests may change a
  // pixel of it.
  EXPECT_TRUE(out == Frame(size_t(w) * h, YcPixel{7, 7, 7})) << "a failed request wrote its output";
  // Once the source succeeds again, the same handle serves frame 2, and the result equals the
  // first clip's.
  source.failing = -1;
  EXPECT_STATUS(NOCTAVEL_OK, noctavel_clip_get(clip, 2, &image));
  EXPECT_TRUE(out == expected);
  noctavel_clip_destroy(clip);
}

TEST(ApiErrors, StatusNamesAndVersion) {
  for (int status : {NOCTAVEL_OK, NOCTAVEL_AGAIN, NOCTAVEL_END, NOCTAVEL_ERROR_INVALID_ARGUMENT, NOCTAVEL_ERROR_UNSUPPORTED,
                     NOCTAVEL_ERROR_STATE, NOCTAVEL_ERROR_OUT_OF_MEMORY, NOCTAVEL_ERROR_SOURCE, NOCTAVEL_ERROR_INTERNAL}) {
    // Every known status has its own name, so none falls back to the unknown text.
    EXPECT_STRNE(noctavel_status_name(status), "unknown status") << status;
  }
  EXPECT_STREQ(noctavel_status_name(-100), "unknown status");
  // The version string is the three version macros joined by dots.
  const std::string version = std::to_string(NOCTAVEL_VERSION_MAJOR) + "." + std::to_string(NOCTAVEL_VERSION_MINOR) +
                              "." + std::to_string(NOCTAVEL_VERSION_PATCH);
  EXPECT_EQ(noctavel_version(), version);
}

}  // namespace
}  // namespace noctavel::api::test
