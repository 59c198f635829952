// The settings window's callback against the recording stand-in for the
// Windows calls and a host whose services log every call; then the cache
// reset as the next frame sees it, through the driver and an in-memory host.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/filter_settings.h"
#include "plugin/host_records.h"
#include "support/memory_host.h"
#include "plugin/plugin.h"
#include "plugin/settings_window.h"
#include "plugin/win_api.h"
#include "plugin/win_api_recording.h"
#include "pipeline/engine.h"
#include "support/test_random.h"

namespace noctavel {
namespace {

using win::RecordedCall;
using win::RecordedCalls;

constexpr uint32_t kInitMessage = 1127;
constexpr uint32_t kExitMessage = 1128;
constexpr uintptr_t kButtonId = 40001;

uintptr_t Word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// `text` (UTF-8) in code page 932, by the C library's converter.
std::string ToCp932(const std::string& text) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP932 converter>";
  std::string in = text;
  std::string out(4 * text.size() + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return "<conversion failed>";
  out.resize(out.size() - outLeft);
  return out;
}

std::string Describe(const std::vector<RecordedCall>& calls) {
  std::string s;
  for (const RecordedCall& c : calls) {
    s += c.function + "(";
    for (uintptr_t w : c.words) s += std::to_string(static_cast<intptr_t>(w)) + ",";
    for (const std::string& t : c.texts) s += "\"" + t + "\",";
    s += ")\n";
  }
  return s;
}

// One call of a host service, with what the module had done by then.
struct ServiceEvent {
  std::string service;
  size_t windowCallsBefore;  // Windows calls made before this service call
  bool cacheEmpty;           // every tag -1 at the time of the call
  bool operator==(const ServiceEvent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ServiceEvent& e) {
  return os << "{" << e.service << ", " << e.windowCallsBefore << ", " << (e.cacheEmpty ? "empty" : "filled") << "}";
}

// A host that answers is-active from a list and logs every service call.
// The filter object is the descriptor layout with the host's words filled.
class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.is_active = &IsActive;
    services_.window_update = &WindowUpdate;
    filter_.services = &services_;
    filter_.module_instance = reinterpret_cast<void*>(uintptr_t{0x400000});
    current_ = this;
    FillCache();
    win::ClearRecordedCalls();
  }
  void TearDown() override { current_ = nullptr; }

  void FillCache() {
    for (int s = 0; s < kCacheSlots; ++s) engine_.cache.tags[s] = 20 + s;
  }
  bool CacheEmpty() const {
    for (int32_t tag : engine_.cache.tags)
      if (tag != -1) return false;
    return true;
  }
  bool CacheUntouched() const {
    for (int s = 0; s < kCacheSlots; ++s)
      if (engine_.cache.tags[s] != 20 + s) return false;
    return true;
  }

  int32_t Send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
    return SettingsWindowProc(engine_, handles_, window_, message, wparam, lparam, editHandle_, &filter_);
  }

  static int32_t IsActive(FilterDescriptor* fp) {
    EXPECT_EQ(fp, &current_->filter_);
    current_->Log("is_active");
    auto& answers = current_->activeAnswers_;
    if (answers.empty()) return 1;
    int32_t answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  static int32_t WindowUpdate(FilterDescriptor* fp) {
    EXPECT_EQ(fp, &current_->filter_);
    current_->Log("window_update");
    return 1;
  }
  void Log(const char* service) { events_.push_back({service, RecordedCalls().size(), CacheEmpty()}); }

  static inline SettingsWindowTest* current_ = nullptr;
  Engine engine_;
  SettingsWindowHandles handles_;
  HostServices services_{};
  FilterDescriptor filter_{};
  void* window_ = reinterpret_cast<void*>(uintptr_t{0x5e770});
  void* editHandle_ = reinterpret_cast<void*>(uintptr_t{0xed17});
  std::vector<int32_t> activeAnswers_;
  std::vector<ServiceEvent> events_;
};

TEST_F(SettingsWindowTest, InitialisationCreatesButtonAndFontAndSetsTheFont) {
  EXPECT_EQ(Send(kInitMessage), 0);

  const std::vector<RecordedCall>& calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 3u) << Describe(calls);

  const RecordedCall& button = calls[0];
  EXPECT_EQ(button.function, "CreateWindowExA");
  EXPECT_EQ(button.texts, (std::vector<std::string>{"BUTTON", "Cache Reset"}));
  // ex-style, style, x, y, width, height, parent, menu (control id), instance, creation data
  EXPECT_EQ(button.words, (std::vector<uintptr_t>{0, 0x40000000 | 0x10000000, 230, 301, 80, 18, Word(window_),
                                                  kButtonId, Word(filter_.module_instance), 0}));

  const RecordedCall& font = calls[1];
  EXPECT_EQ(font.function, "CreateFontA");
  // height, width, escapement, orientation, weight, italic, underline,
  // strike-out, character set, output precision, clipping precision,
  // quality, pitch and family
  EXPECT_EQ(font.words, (std::vector<uintptr_t>{12, 0, 0, 0, 500, 0, 0, 0, 128, 0, 0, 2, 48}));
  ASSERT_EQ(font.texts.size(), 1u);
  EXPECT_EQ(font.texts[0], ToCp932("ＭＳ Ｐゴシック"));
  EXPECT_EQ(font.texts[0], "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e");

  const RecordedCall& setFont = calls[2];
  EXPECT_EQ(setFont.function, "SendMessageA");
  // WM_SETFONT, no redraw
  EXPECT_EQ(setFont.words, (std::vector<uintptr_t>{button.result, 0x0030, font.result, 0}));

  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(CacheUntouched());
}

TEST_F(SettingsWindowTest, TerminationDeletesTheFontOnce) {
  Send(kInitMessage);
  const uintptr_t font = RecordedCalls().at(1).result;
  win::ClearRecordedCalls();

  EXPECT_EQ(Send(kExitMessage), 0);
  ASSERT_EQ(RecordedCalls().size(), 1u) << Describe(RecordedCalls());
  EXPECT_EQ(RecordedCalls()[0].function, "DeleteObject");
  EXPECT_EQ(RecordedCalls()[0].words, (std::vector<uintptr_t>{font}));

  // The handle may already belong to someone else: never deleted twice.
  EXPECT_EQ(Send(kExitMessage), 0);
  EXPECT_EQ(RecordedCalls().size(), 1u) << Describe(RecordedCalls());
}

TEST_F(SettingsWindowTest, TerminationWithoutInitialisationDeletesNothing) {
  EXPECT_EQ(Send(kExitMessage), 0);
  EXPECT_TRUE(RecordedCalls().empty()) << Describe(RecordedCalls());
}

TEST_F(SettingsWindowTest, EachHandleSetKeepsItsOwnButtonAndFont) {
  Engine other;
  SettingsWindowHandles otherHandles;
  Send(kInitMessage);
  const uintptr_t font = RecordedCalls().at(1).result;
  SettingsWindowProc(other, otherHandles, window_, kInitMessage, 0, 0, editHandle_, &filter_);
  const uintptr_t otherFont = RecordedCalls().at(4).result;
  ASSERT_NE(font, otherFont);
  win::ClearRecordedCalls();

  Send(kExitMessage);
  ASSERT_EQ(RecordedCalls().size(), 1u) << Describe(RecordedCalls());
  EXPECT_EQ(RecordedCalls()[0].words, (std::vector<uintptr_t>{font}));
  SettingsWindowProc(other, otherHandles, window_, kExitMessage, 0, 0, editHandle_, &filter_);
  ASSERT_EQ(RecordedCalls().size(), 2u) << Describe(RecordedCalls());
  EXPECT_EQ(RecordedCalls()[1].words, (std::vector<uintptr_t>{otherFont}));
}

// The click: focus taken from the button first, the cache emptied only on
// a first answer of 1, the update request always sent, the second answer
// returned.
TEST_F(SettingsWindowTest, CacheResetClick) {
  struct Case {
    const char* name;
    uintptr_t wparam;
    int32_t firstAnswer, secondAnswer;
    bool emptied;
  };
  const Case cases[] = {
      {"active", kButtonId, 1, 1, true},
      {"inactive", kButtonId, 0, 0, false},
      {"notification code in the high word", (uintptr_t{0xFFFF} << 16) | kButtonId, 1, 1, true},
      {"switched off during the click", kButtonId, 1, 0, true},
      {"switched on during the click", kButtonId, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillCache();
    win::ClearRecordedCalls();
    Send(kInitMessage);
    const uintptr_t button = RecordedCalls().at(0).result;
    win::ClearRecordedCalls();
    events_.clear();
    activeAnswers_ = {c.firstAnswer, c.secondAnswer};

    EXPECT_EQ(Send(0x0111, c.wparam, static_cast<intptr_t>(button)), c.secondAnswer);

    ASSERT_EQ(RecordedCalls().size(), 1u) << Describe(RecordedCalls());
    EXPECT_EQ(RecordedCalls()[0].function, "SendMessageA");
    EXPECT_EQ(RecordedCalls()[0].words, (std::vector<uintptr_t>{button, 0x0008, 0, 0}));  // WM_KILLFOCUS
    const std::vector<ServiceEvent> expected = {
        {"is_active", 1, false}, {"window_update", 1, c.emptied}, {"is_active", 1, c.emptied}};
    EXPECT_EQ(events_, expected);
    EXPECT_EQ(CacheEmpty(), c.emptied);
    if (!c.emptied) {
      EXPECT_TRUE(CacheUntouched());
    }
  }
}

TEST_F(SettingsWindowTest, CommandFromAnotherControlDoesNothing) {
  Send(kInitMessage);
  // neighbouring ids, the id with bit 15 flipped, the id in the high word only
  const uintptr_t wparams[] = {0, 1, 40000, 40002, kButtonId ^ 0x8000, (kButtonId << 16) | 40000};
  for (uintptr_t wparam : wparams) {
    SCOPED_TRACE(wparam);
    win::ClearRecordedCalls();
    EXPECT_EQ(Send(0x0111, wparam, 0x1234), 0);
    EXPECT_TRUE(RecordedCalls().empty()) << Describe(RecordedCalls());
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(CacheUntouched());
  }
}

TEST_F(SettingsWindowTest, KeysAndWheelReachTheOwnerUnchanged) {
  struct Case {
    const char* name;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
  };
  const Case cases[] = {
      {"key down", 0x0100, 0x25, 0x014B0001},         // left arrow, first press
      {"key up", 0x0101, 0x27, intptr_t{-0x3FB2FFFF}},  // right arrow, release: bits 30 and 31 set
      {"wheel", 0x020A, uintptr_t{0xFF880000}, intptr_t{-0x0001FFFF}},  // one notch back, negative coordinates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::ClearRecordedCalls();
    EXPECT_EQ(Send(c.message, c.wparam, c.lparam), 0);
    const std::vector<RecordedCall>& calls = RecordedCalls();
    ASSERT_EQ(calls.size(), 2u) << Describe(calls);
    EXPECT_EQ(calls[0].function, "GetWindow");
    EXPECT_EQ(calls[0].words, (std::vector<uintptr_t>{Word(window_), 4}));  // GW_OWNER
    EXPECT_EQ(calls[1].function, "SendMessageA");
    EXPECT_EQ(calls[1].words,
              (std::vector<uintptr_t>{calls[0].result, c.message, c.wparam, static_cast<uintptr_t>(c.lparam)}));
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(CacheUntouched());
  }
}

TEST_F(SettingsWindowTest, OtherMessagesDoNothing) {
  // paint, character, system key down, left button down, horizontal wheel,
  // and the host's neighbouring message numbers
  const uint32_t messages[] = {0x000F, 0x0102, 0x0104, 0x0201, 0x020E, 1126, 1129, 0x0008, 0x0030};
  for (uint32_t message : messages) {
    SCOPED_TRACE(message);
    win::ClearRecordedCalls();
    EXPECT_EQ(Send(message, kButtonId, 0), 0);
    EXPECT_TRUE(RecordedCalls().empty()) << Describe(RecordedCalls());
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(CacheUntouched());
  }
}


// A small clip whose frames the driver fetches through an in-memory host.
// Radius 3 (the default): frame 4's window is frames 1 .. 7.
constexpr int kClipW = 40, kClipH = 24, kClipFrames = 10;
const std::vector<int32_t> kWindowOf4 = {1, 2, 3, 4, 5, 6, 7};

std::vector<std::vector<YcPixel>> SmallClip() {
  test::Rng rng(9);
  std::vector<std::vector<YcPixel>> clip;
  for (int f = 0; f < kClipFrames; ++f) {
    std::vector<YcPixel> frame(size_t(kClipW) * kClipH);
    for (YcPixel& p : frame)
      p = YcPixel{static_cast<int16_t>(rng.Int(0, 4096)), static_cast<int16_t>(rng.Int(-2048, 2048)),
                  static_cast<int16_t>(rng.Int(-2048, 2048))};
    clip.push_back(frame);
  }
  return clip;
}

std::vector<int32_t> SortedFetches(const MemoryHost& host) {
  std::vector<int32_t> v = host.fetches;
  std::sort(v.begin(), v.end());
  return v;
}

bool SameFrame(const std::vector<YcPixel>& a, const std::vector<YcPixel>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)) == 0;
}

// A click while the filter is on makes the next frame fetch and decompose its
// whole window again, with the same result; while it is off the cache stays.
TEST(SettingsWindowCacheReset, NextFrameAfterAClick) {
  struct Case {
    const char* name;
    bool active;
    int32_t answer;
    std::vector<int32_t> fetchedAfter;
  };
  const Case cases[] = {
      {"active", true, 1, kWindowOf4},
      {"inactive", false, 0, {}},
  };
  VectorFrameSource source(kClipW, kClipH, SmallClip());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine;
    InitializeEngine(engine);
    ASSERT_TRUE(engine.usable);
    MemoryHost host(source);
    std::copy(kTrackDefaults, kTrackDefaults + kTrackCount, host.tracks());
    host.UpdateEngineSettings(engine);

    const std::vector<YcPixel> before = host.RunEngine(engine, 4);
    ASSERT_EQ(SortedFetches(host), kWindowOf4);
    host.fetches.clear();
    host.RunEngine(engine, 4);
    ASSERT_TRUE(host.fetches.empty()) << "the window should be cached";

    int32_t tags[kCacheSlots];
    std::copy(engine.cache.tags, engine.cache.tags + kCacheSlots, tags);
    host.active = c.active;
    void* window = reinterpret_cast<void*>(uintptr_t{0x5e770});
    SettingsWindowHandles handles;
    EXPECT_EQ(SettingsWindowProc(engine, handles, window, 0x0111, kButtonId, 0, nullptr, host.filter()), c.answer);
    EXPECT_EQ(host.windowUpdates, 1);
    for (int s = 0; s < kCacheSlots; ++s) EXPECT_EQ(engine.cache.tags[s], c.active ? -1 : tags[s]) << "slot " << s;

    const std::vector<YcPixel> after = host.RunEngine(engine, 4);
    EXPECT_EQ(SortedFetches(host), c.fetchedAfter);
    EXPECT_TRUE(SameFrame(before, after));
    ReleaseEngine(engine);
  }
}

// The module's two ways of emptying its cache, through its descriptor:
// save-start and the button's command reaching the window callback.
TEST(SettingsWindowCacheReset, ModuleEmptiesItsCache) {
  struct Case {
    const char* name;
    int32_t (*empty)(MemoryHost& host);
    int32_t answer;
  };
  const Case cases[] = {
      {"save-start", [](MemoryHost& host) { return host.CallSaveStart(); }, 1},
      {"Cache Reset click",
       [](MemoryHost& host) {
         return host.filter()->window_proc(reinterpret_cast<void*>(uintptr_t{0x5e770}), 0x0111, kButtonId, 0,
                                           nullptr, host.filter());
       },
       1},
  };
  VectorFrameSource source(kClipW, kClipH, SmallClip());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHost host(source, GetFilterTable());
    ASSERT_EQ(host.CallInit(), 1);
    ASSERT_EQ(host.CallUpdate(), 1);
    const std::vector<YcPixel> before = host.RunModule(4);
    host.fetches.clear();
    host.RunModule(4);
    ASSERT_TRUE(host.fetches.empty()) << "the window should be cached";

    EXPECT_EQ(c.empty(host), c.answer);
    const std::vector<YcPixel> after = host.RunModule(4);
    EXPECT_EQ(SortedFetches(host), kWindowOf4);
    EXPECT_TRUE(SameFrame(before, after));
    EXPECT_EQ(host.CallExit(), 1);
  }
}

}  // namespace
}  // namespace noctavel
