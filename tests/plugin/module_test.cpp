// The plug-in module as the host meets it: loaded by file name, reached
// through its one export, its frames equal to the engine's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/cpu_level.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/engine.h"
#include "support/test_random.h"

namespace noctavel {
namespace {

// Holds a dlopen handle for the module at NOCTAVEL_MODULE_PATH and closes it on destruction. The
// handle stays null if loading fails, and dlerror then gives the reason.
class LoadedModule {
 public:
  // RTLD_NOW resolves all undefined symbols at load, so a missing dependency fails here and not on
  // a later call.
  LoadedModule() : handle_(dlopen(NOCTAVEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedModule() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* handle() const { return handle_; }
  // Looks up GetFilterTable afresh on every call and returns its result, or null when the symbol
  // is absent.
  FilterDescriptor* Table() const {
    using GetFilterTableFn = FilterDescriptor* (*)();
    auto get = reinterpret_cast<GetFilterTableFn>(dlsym(handle_, "GetFilterTable"));
    return get != nullptr ? get() : nullptr;
  }

 private:
  void* handle_;
};

TEST(Module, ExportsGetFilterTableOnly) {
  LoadedModule module;
  ASSERT_NE(module.handle(), nullptr) << dlerror();
  ASSERT_NE(module.Table(), nullptr);
  // Two calls returning the same pointer shows the table is one lasting object, not one built per
  // call.
  EXPECT_EQ(module.Table(), module.Table());
  // Engine internals stay hidden.
  EXPECT_EQ(dlsym(module.handle(), "_ZN8noctavel12ProcessFrameERNS_6EngineEP16FilterDescriptorP16FrameProcessInfo"),
            nullptr);
}

TEST(Module, LoadedModuleGivesTheEngineFrames) {
  LoadedModule module;
  ASSERT_NE(module.Table(), nullptr) << dlerror();
  test::Rng rng(3);
  const int w = 36, h = 22, frames = 5;
  std::vector<std::vector<YcPixel>> clip;
  for (int f = 0; f < frames; ++f) {
    std::vector<YcPixel> frame(size_t(w) * h);
    for (YcPixel& p : frame)
      p = YcPixel{static_cast<int16_t>(rng.Int(0, 4096)), static_cast<int16_t>(rng.Int(-2048, 2048)),
                  static_cast<int16_t>(rng.Int(-2048, 2048))};
    clip.push_back(frame);
  }
  VectorFrameSource source(w, h, clip);

  MemoryHost viaModule(source, module.Table());
  // One track and one check are set before init and update, so the module receives specific
  // settings.
  viaModule.tracks()[kTrackNctY] = 14;
  viaModule.checks()[kCheckRinging] = 1;
  ASSERT_EQ(viaModule.CallInit(), 1);
  ASSERT_EQ(viaModule.CallUpdate(), 1);

  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = DetectCpuLevel()});
  MemoryHost direct(source);
  // Copying every track and check after CallUpdate gives the direct engine exactly the settings
  // the module was handed.
  for (int i = 0; i < kTrackCount; ++i) direct.tracks()[i] = viaModule.tracks()[i];
  for (int i = 0; i < kCheckCount; ++i) direct.checks()[i] = viaModule.checks()[i];
  direct.UpdateEngineSettings(engine);

  for (int t = 0; t < frames; ++t) {
    const auto a = viaModule.RunModule(t);
    const auto b = direct.RunEngine(engine, t);
    ASSERT_EQ(a.size(), b.size());
    // All three channels must match exactly; the first mismatch stops the test, reporting its
    // frame and pixel index.
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_TRUE(a[i].y == b[i].y && a[i].cb == b[i].cb && a[i].cr == b[i].cr) << "frame " << t << " pixel " << i;
  }
  EXPECT_EQ(viaModule.CallExit(), 1);
  ReleaseEngine(engine);
}

}  // namespace
}  // namespace noctavel
