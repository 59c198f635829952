/*
 * Checks the filter descriptor the module hands its host: the table sits at one address, its fixed
 * words and callback slots are set or left null, its track bars and check boxes carry the expected
 * labels, defaults and ranges, and a full session through MemoryHost leaves its bytes as they
 * were. Expected labels are written in UTF-8 and turned into code-page-932 bytes by ToCp932, so
 * each comparison is on the bytes the host reads.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "plugin/plugin.h"

namespace noctavel {
namespace {

// The code-page-932 bytes of a UTF-8 text, converted by the C library.
std::string ToCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string in = utf8;
  // A code-page-932 character takes at most two bytes and its UTF-8 form at least one, so twice
  // the input size is always enough.
  std::string out(in.size() * 2 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  // iconv returns (size_t)−1 when a character has no code-page-932 form or the input is not valid
  // UTF-8; otherwise outLeft is the unused tail cut off below.
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) throw std::runtime_error("not representable in CP932: " + utf8);
  out.resize(out.size() - outLeft);
  return out;
}

TEST(Descriptor, SameAddressOnEveryCall) {
  EXPECT_EQ(GetFilterTable(), GetFilterTable());
  EXPECT_NE(GetFilterTable(), nullptr);
}

TEST(Descriptor, Words) {
  const FilterDescriptor& d = *GetFilterTable();
  EXPECT_EQ(d.flag, 0x80000u);
  EXPECT_EQ(d.window_width, 0);
  EXPECT_EQ(d.window_height, 0);
  EXPECT_STREQ(d.name, "Noctavel");
  EXPECT_EQ(d.track_count, 12);
  EXPECT_EQ(d.check_count, 4);
  EXPECT_NE(d.proc, nullptr);
  EXPECT_NE(d.init, nullptr);
  EXPECT_NE(d.exit, nullptr);
  EXPECT_NE(d.update, nullptr);
  EXPECT_NE(d.window_proc, nullptr);
  EXPECT_NE(d.save_start, nullptr);
  EXPECT_NE(d.information, nullptr);
  EXPECT_EQ(d.track_values, nullptr);
  EXPECT_EQ(d.check_values, nullptr);
  EXPECT_EQ(d.services, nullptr);
  EXPECT_EQ(d.host_window, nullptr);
  EXPECT_EQ(d.module_instance, nullptr);
  EXPECT_EQ(d.unused_76[0], nullptr);
  EXPECT_EQ(d.unused_76[1], nullptr);
  EXPECT_EQ(d.unused_92, nullptr);
  for (void* word : d.unused_108) EXPECT_EQ(word, nullptr);
}

TEST(Descriptor, TrackBars) {
  struct Track {
    const char* label;  // readable text, UTF-8
    int32_t defaultValue, minimum, maximum;
  };
  // Label, default, minimum and maximum for each of the twelve bars, in table order; the γ label
  // is the only entry that is not ASCII.
  const Track tracks[12] = {
      {"Frame", 3, 1, 4},        {"NctY", 8, 0, 20},        {"NctC", 8, 0, 20},       {"GainY", 0, -50, 50},
      {"Ofs-Y", 0, -50, 50},     {"GainCb", 0, -100, 100},  {"GainCr", 0, -100, 100}, {"Hue", 0, -50, 50},
      {"γCbCr", 0, -30, 30},     {"RingFrq", 0, -10, 10},   {"RingFw", 0, -10, 10},   {"RingLv", 10, 0, 20},
  };
  const FilterDescriptor& d = *GetFilterTable();
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(std::string(d.track_labels[i]), ToCp932(tracks[i].label)) << "track " << i;
    EXPECT_EQ(d.track_defaults[i], tracks[i].defaultValue) << "track " << i;
    EXPECT_EQ(d.track_minima[i], tracks[i].minimum) << "track " << i;
    EXPECT_EQ(d.track_maxima[i], tracks[i].maximum) << "track " << i;
  }
}

TEST(Descriptor, CheckBoxes) {
  const char* labels[4] = {"アニメ", "簡易縦ドット妨害低減", "リンギング低減", "色むら低減"};
  const FilterDescriptor& d = *GetFilterTable();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(d.check_labels[i]), ToCp932(labels[i])) << "check box " << i;
    EXPECT_EQ(d.check_defaults[i], 0) << "check box " << i;
  }
  // The information line is a plain text the host can show as it is.
  EXPECT_EQ(std::string(d.information), ToCp932(d.information));
}

// The host copies the descriptor into its filter object and writes its own
// words there; the module never writes into the descriptor.
TEST(Descriptor, UnchangedAfterTheHostUsedTheModule) {
  const FilterDescriptor* d = GetFilterTable();
  // A byte copy taken before any call, compared with memcmp once the session is over.
  std::vector<unsigned char> before(sizeof(FilterDescriptor));
  std::memcpy(before.data(), d, before.size());

  const int w = 48, h = 32;
  std::vector<std::vector<YcPixel>> frames(4, std::vector<YcPixel>(w * h, YcPixel{2048, 0, 0}));
  VectorFrameSource source(w, h, frames);
  MemoryHost host(source, d);
  EXPECT_EQ(host.CallInit(), 1);
  EXPECT_EQ(host.CallUpdate(), 1);
  for (int t = 0; t < 4; ++t) host.RunModule(t);
  EXPECT_EQ(host.CallSaveStart(), 1);
  EXPECT_EQ(host.CallExit(), 1);
  // A second exit, after the first, must return 1 as well and still leave the descriptor
  // untouched.
  EXPECT_EQ(host.CallExit(), 1);

  EXPECT_EQ(std::memcmp(before.data(), d, before.size()), 0);
}

}  // namespace
}  // namespace noctavel
