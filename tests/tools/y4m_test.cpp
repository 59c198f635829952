/*
 * Checks the Y4M reader and writer against each other and against hand-made headers. A written
 * stream must read back with every header field, extra tag and sample. Each colour tag must map to
 * its chroma layout and depth, and back to the tag a writer emits. Each malformed stream must be
 * refused with a message naming its cause. ReadAll runs a reader over a byte string to the end and
 * turns a thrown ToolError into its text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "y4m_reader.h"
#include "y4m_writer.h"

namespace noctavel::tools {
namespace {

// Reads `bytes` as a Y4M stream to the end; returns the error text, or "" when
// the stream was read whole.
std::string ReadAll(const std::string& bytes) {
  // POSIX lets fmemopen refuse a size of zero, so empty input is an empty temporary file; the
  // memory stream is opened read-only.
  std::FILE* f = bytes.empty() ? std::tmpfile() : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  std::string error;
  try {
    // The reader is built inside the try, so header errors are caught as well as frame errors.
    Y4mReader reader(f);
    YuvFrame frame;
    while (reader.ReadFrame(frame)) {
    }
  } catch (const ToolError& e) {
    error = e.what();
  }
  std::fclose(f);
  return error;
}

TEST(Y4m, WrittenStreamReadsBackWithItsTags) {
  VideoInfo v;
  v.width = 5;
  v.height = 4;
  v.chroma = Chroma::k422;
  v.bitDepth = 10;
  v.fps = {30000, 1001};
  v.aspect = {10, 11};
  v.interlace = 'b';
  v.extraTags = {"XYSCSS=422P10", "XCOLORRANGE=LIMITED"};
  YuvFrame frames[2];
  for (int n = 0; n < 2; ++n) {
    frames[n].Allocate(v);
    for (int p = 0; p < 3; ++p) {
      // Codes stay within the 0..1023 of 10 bits and differ by plane and frame, so swapped planes
      // or frames fail the comparison.
      for (size_t i = 0; i < frames[n].plane[p].size(); ++i) frames[n].plane[p][i] = static_cast<uint16_t>((i * 131 + p * 17 + n * 500) % 1024);
    }
  }
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    Y4mWriter writer(f, v);
    for (const YuvFrame& frame : frames) writer.WriteFrame(frame);
  }
  std::rewind(f);
  Y4mReader reader(f);
  const VideoInfo& r = reader.info();
  EXPECT_EQ(r.width, 5);
  EXPECT_EQ(r.height, 4);
  EXPECT_EQ(r.chroma, Chroma::k422);
  EXPECT_EQ(r.bitDepth, 10);
  EXPECT_EQ(r.fps.num, 30000);
  EXPECT_EQ(r.fps.den, 1001);
  EXPECT_EQ(r.aspect.num, 10);
  EXPECT_EQ(r.aspect.den, 11);
  EXPECT_EQ(r.interlace, 'b');
  EXPECT_EQ(r.extraTags, v.extraTags);
  YuvFrame got;
  for (const YuvFrame& frame : frames) {
    ASSERT_TRUE(reader.ReadFrame(got));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(got.plane[p], frame.plane[p]) << "plane " << p;
  }
  // No third frame: the reader stops cleanly after the second.
  EXPECT_FALSE(reader.ReadFrame(got));
  std::fclose(f);
}

TEST(Y4m, ColourTagsAndTheirSiting) {
  struct Case {
    const char* tag;
    Chroma chroma;
    int depth;
    const char* written;  // the tag a writer puts back
  };
  // A bare 420 reads as 8-bit 4:2:0 and is written back as 420jpeg; every other tag comes back
  // unchanged.
  const Case cases[] = {
      {"420jpeg", Chroma::k420, 8, "420jpeg"},   {"420mpeg2", Chroma::k420, 8, "420mpeg2"},
      {"420paldv", Chroma::k420, 8, "420paldv"}, {"420", Chroma::k420, 8, "420jpeg"},
      {"422", Chroma::k422, 8, "422"},           {"444", Chroma::k444, 8, "444"},
      {"420p10", Chroma::k420, 10, "420p10"},    {"444p10", Chroma::k444, 10, "444p10"},
  };
  for (const Case& c : cases) {
    // Header only, with no frames; the reader has parsed it by the time construction returns.
    std::string header = std::string("YUV4MPEG2 W4 H4 C") + c.tag + "\n";
    std::FILE* f = fmemopen(header.data(), header.size(), "rb");
    Y4mReader reader(f);
    EXPECT_EQ(reader.info().chroma, c.chroma) << c.tag;
    EXPECT_EQ(reader.info().bitDepth, c.depth) << c.tag;
    EXPECT_EQ(Y4mColourTag(reader.info()), c.written) << c.tag;
    std::fclose(f);
  }
}

TEST(Y4m, MalformedStreamsAreRefusedWithTheirCause) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  // W999999999 is refused by the size limit, while W9999999999 is refused as a bad width. A 2 x 2
  // frame at 4:4:4 is 12 bytes at 8 bits and 24 at 10 bits, hence the messages 3 of 12 and 23 of
  // 24.
  const Case cases[] = {
      {"", "empty input"},
      {"YUV4MPEG W4 H4\n", "not a Y4M stream"},
      {"YUV4MPEG2W4 H4\n", "not a Y4M stream"},
      {"YUV4MPEG2 W4\n", "no frame size"},
      {"YUV4MPEG2 W4 H4", "truncated Y4M header"},
      {"YUV4MPEG2 W4 H4 C411\n", "unsupported Y4M colour format C411"},
      {"YUV4MPEG2 W4 H4 C420p12\n", "unsupported Y4M colour format C420p12"},
      {"YUV4MPEG2 W4 H4 Cmono\n", "unsupported Y4M colour format Cmono"},
      {"YUV4MPEG2 W4097 H480\n", "frame size 4097x480 is larger than the limit of 4096x2304"},
      {"YUV4MPEG2 W720 H2305\n", "frame size 720x2305 is larger than the limit of 4096x2304"},
      {"YUV4MPEG2 W999999999 H999999999\n", "frame size 999999999x999999999 is larger"},
      {"YUV4MPEG2 W9999999999 H4\n", "bad Y4M header: width"},
      {"YUV4MPEG2 W0 H4\n", "bad Y4M header: width"},
      {"YUV4MPEG2 W-4 H4\n", "bad Y4M header: width"},
      {"YUV4MPEG2 W4 H4 F30\n", "bad Y4M header: frame rate"},
      {"YUV4MPEG2 W4 H4 Iq\n", "bad Y4M header: interlace"},
      {"YUV4MPEG2 W4 H4  C420\n", "empty tag"},
      {"YUV4MPEG2 W4 H4 X" + std::string(5000, 'a') + "\n", "longer than 4096 bytes"},
      {"YUV4MPEG2 W2 H2 C444\nFRAMX\n", "does not start with FRAME"},
      {"YUV4MPEG2 W2 H2 C444\nFRAME", "truncated frame header of frame 0"},
      {"YUV4MPEG2 W2 H2 C444\nFRAME\nabc", "truncated frame 0: 3 of 12 bytes"},
      {"YUV4MPEG2 W2 H2 C444p10\nFRAME\n" + std::string(24, 'x') + "FRAME\n" + std::string(23, 'x'),
       "truncated frame 1: 23 of 24 bytes"},
  };
  for (const Case& c : cases) {
    const std::string error = ReadAll(c.bytes);
    // Messages are matched as substrings, so a case gives only the part that names the cause.
    EXPECT_NE(error.find(c.message), std::string::npos) << "stream: " << c.bytes.substr(0, 60) << "\nerror: " << error;
  }
  // Frame parameters after FRAME are allowed; 720 x 480 itself is.
  EXPECT_EQ(ReadAll("YUV4MPEG2 W2 H2 C444\nFRAME Ip\n" + std::string(12, 'x')), "");
  // A header followed by no frames is read whole: zero frames is not an error.
  EXPECT_EQ(ReadAll("YUV4MPEG2 W720 H480 C420jpeg\n"), "");
}

}  // namespace
}  // namespace noctavel::tools
