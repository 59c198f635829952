#include "options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "base/cpu_level.h"
#include "host/filter_settings.h"
#include "host/setting_names.h"

namespace noctavel::tools {

namespace {

bool ParseNonNegative(const std::string& s, int64_t& value) {
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

CLI::Validator InRange(int32_t lo, int32_t hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        int64_t v = 0;
        const bool negative = !text.empty() && text[0] == '-';
        if (!ParseNonNegative(negative ? text.substr(1) : text, v)) return "'" + text + "' is not a whole number";
        if (negative) v = -v;
        if (v < lo || v > hi) return text + " is outside " + std::to_string(lo) + " .. " + std::to_string(hi);
        return {};
      },
      "", "");
}

}  // namespace

int ParseOptions(int argc, char** argv, Options& o) {
  CLI::App app{
      "noctavel: 3-D wavelet noise reduction for video of any frame size up to 4096x2304.\n"
      "Reads INPUT and writes OUTPUT (- for standard input or output, as Y4M).\n"
      "Formats: .y4m (8/10-bit 4:2:0, 4:2:2, 4:4:4); .ycraw (the filter's raw YC frames, needs\n"
      "--size); any other container through FFmpeg: in, anything it decodes; out, lossless FFV1\n"
      "in .mkv, H.264 4:2:0 with AAC audio in .mp4 (as browsers and phones play it; add\n"
      "--keep-pixel-format to keep 4:2:2), MPEG-2 in .mpg, DV in .dv (DV sizes only), the\n"
      "container's default codec otherwise. Audio is copied where the container holds it.",
      "noctavel"};
  app.set_version_flag("--version", std::string("noctavel ") + NOCTAVEL_VERSION);
  app.get_formatter()->column_width(34);

  app.add_option("INPUT", o.input, "input clip")->type_name("");
  app.add_option("OUTPUT", o.output, "output clip (written out of sight, put in place when complete)")->type_name("");

  for (int i = 0; i < kTrackCount; ++i) {
    const SettingName& t = kTrackNames[i];
    o.tracks[i] = kTrackDefaults[i];
    app.add_option(std::string("--") + t.name, o.tracks[i],
                   std::string(t.meaning) + " [" + std::to_string(kTrackMinima[i]) + " .. " +
                       std::to_string(kTrackMaxima[i]) + ", default " + std::to_string(kTrackDefaults[i]) + "]")
        ->type_name("N")
        ->check(InRange(kTrackMinima[i], kTrackMaxima[i]))
        ->group("Filter settings");
  }
  bool checks[kCheckCount] = {};
  for (int i = 0; i < kCheckCount; ++i) {
    app.add_flag(std::string("--") + kCheckNames[i].name, checks[i],
                 std::string(kCheckNames[i].meaning) + " [default off]")
        ->group("Filter settings");
  }

  std::string notApplied;
  for (int i = 0; i < kTrackCount; ++i) {
    if (!TrackAppliesInAdaptiveMode(i)) notApplied += std::string(notApplied.empty() ? "--" : ", --") + kTrackNames[i].name;
  }
  for (int i = 0; i < kCheckCount; ++i) {
    if (!CheckAppliesInAdaptiveMode(i)) notApplied += std::string(", --") + kCheckNames[i].name;
  }
  app.add_flag("--adaptive", o.adaptive,
               "adaptive mode (this tool and the library only): estimates the clip's noise frame by frame, sets "
               "every threshold from it, averages the temporal window and then shrinks spatially; far stronger "
               "than the track settings reach, for noisy tapes and captures. --frame keeps its meaning and the "
               "pre-filters (--dot-interference, --ringing) still apply; " +
                   notApplied + " do not. The summary prints the estimated luma and chroma noise")
      ->group("Adaptive mode");
  app.add_option("--noise", o.noise,
                 "with --adaptive: the noise of the clip, its standard deviation in 8-bit codes, in place of the "
                 "estimate [0.25 .. 100]")
      ->type_name("SIGMA")
      ->check(CLI::Range(0.25, 100.0))
      ->group("Adaptive mode");

  int cpuLevel = 0;
  app.add_option("--cpu-level", cpuLevel,
                 "use the kernels of this level: 1 SSE, 2 SSE3, 3 AVX2 (same results as 2) [default: the "
                 "processor's]; refused when the processor cannot run it")
      ->type_name("1|2|3")
      ->check(InRange(1, kMaxCpuLevel));
  int threads = 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  app.add_option("--threads", threads,
                 "cores to use: N filter threads, and N/2 for each of FFmpeg's decoder and encoder, which work "
                 "while the filter does; the output is the same for any count [default: every core, " +
                     std::to_string(cores) + "]")
      ->type_name("N")
      ->check(InRange(1, 1024));
  std::string frames;
  app.add_option("--frames", frames,
                 "output only frames A .. B-1 (either end may be left out), reading the context around them; "
                 "the outputs of consecutive ranges, joined, equal a whole run (a container part carries the "
                 "range's audio, cut to the sample, as PCM where it can)")
      ->type_name("A:B");
  std::string size;
  app.add_option("--size", size, "frame size of a raw YC input")->type_name("WxH");
  app.add_flag("-q,--quiet", o.quiet, "no progress line and no summary");
  app.add_flag("--host-conversion", o.hostConversion,
               "convert 8-bit YUV to the filter's YC and back with the editor's own formulas, to compare with its "
               "exports (they darken by a third of a code or so)");
  app.add_flag("--keep-pixel-format", o.keepPixelFormat,
               "H.264 (.mp4) keeps the input's 4:2:2, 4:4:4 or 10-bit samples (High 4:2:2 and similar profiles, "
               "which most players do not play) instead of 8-bit 4:2:0");
  std::string demoDir;
  app.add_option("--demo", demoDir,
                 "generate an interlaced test clip, add noise, denoise it with the default settings, write the "
                 "noisy and denoised clips and a side-by-side PNG to DIR and print their PSNR [DIR: noctavel-demo]")
      ->type_name("[DIR]")
      ->expected(0, 1);
  app.add_flag("--fingerprint", o.fingerprint,
               "print one line, 'fingerprint level=L max-level=M hash=H': the level run (see --cpu-level), the "
               "processor's highest, and a hash of the filter's output on a fixed generated clip; machines whose "
               "hashes agree at a level give the same bytes at it");
  app.add_option("--chunk-frames", o.chunkFrames)->check(InRange(1, 100000))->group("");
  app.add_option("--demo-frames", o.demoFrames)->check(InRange(1, 100000))->group("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "noctavel: error: %s (see --help)\n", e.what());
    return 2;
  }
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "noctavel: error: %s (see --help)\n", message.c_str());
    return 2;
  };

  for (int i = 0; i < kCheckCount; ++i) o.checks[i] = checks[i] ? 1 : kCheckDefaults[i];
  o.cpuLevel = app.count("--cpu-level") ? cpuLevel : -1;
  o.threads = app.count("--threads") ? threads : static_cast<int>(cores);
  if (app.count("--noise") && !o.adaptive) return fail("--noise applies to --adaptive only");
  if (o.adaptive && !o.quiet) {
    for (int i = 0; i < kTrackCount; ++i) {
      if (!TrackAppliesInAdaptiveMode(i) && app.count(std::string("--") + kTrackNames[i].name)) {
        std::fprintf(stderr, "noctavel: note: --%s does not apply with --adaptive\n", kTrackNames[i].name);
      }
    }
    for (int i = 0; i < kCheckCount; ++i) {
      if (!CheckAppliesInAdaptiveMode(i) && checks[i]) {
        std::fprintf(stderr, "noctavel: note: --%s does not apply with --adaptive\n", kCheckNames[i].name);
      }
    }
  }
  if (app.count("--demo")) {
    o.demo = true;
    if (!demoDir.empty()) o.demoDir = demoDir;
    if (!o.input.empty()) return fail("--demo takes no INPUT or OUTPUT");
    return -1;
  }
  if (o.fingerprint) return o.input.empty() ? -1 : fail("--fingerprint takes no INPUT or OUTPUT");
  if (o.input.empty() || o.output.empty()) return fail("INPUT and OUTPUT are required");
  if (!frames.empty()) {
    const size_t colon = frames.find(':');
    int64_t a = 0, b = -1;
    const std::string as = colon == std::string::npos ? frames : frames.substr(0, colon);
    const std::string bs = colon == std::string::npos ? "" : frames.substr(colon + 1);
    if (colon == std::string::npos || (!as.empty() && !ParseNonNegative(as, a)) || (!bs.empty() && !ParseNonNegative(bs, b))) {
      return fail("--frames: '" + frames + "' is not A:B (frame numbers, either may be left out)");
    }
    if (b >= 0 && b < a) return fail("--frames: the end " + std::to_string(b) + " is before the start " + std::to_string(a));
    o.range = true;
    o.first = a;
    o.last = b;
  }
  if (!size.empty()) {
    const size_t x = size.find('x');
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !ParseNonNegative(size.substr(0, x), w) || !ParseNonNegative(size.substr(x + 1), h) ||
        w == 0 || h == 0) {
      return fail("--size: '" + size + "' is not WxH");
    }
    if (w > 100000 || h > 100000) return fail("--size: '" + size + "' is too large");
    o.rawWidth = static_cast<int>(w);
    o.rawHeight = static_cast<int>(h);
  }
  return -1;
}

}  // namespace noctavel::tools
