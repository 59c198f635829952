/*
 * Turns the command line into Options with CLI11: each row of the settings table becomes a flag or
 * a checked option beside the tool's own options, and after parsing only the settings actually
 * given are copied into Options::settings. ParseOptions then checks what CLI11 cannot: settings
 * given for a mode they do not apply in, the demo and fingerprint modes that take no files, and
 * the A:B and WxH texts, parsed with ParseNonNegative. It returns -1 when the tool should run, 0
 * after help, version or the JSON list, and 2 for a usage error.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "base/cpu_level.h"
#include "pipeline/settings_table.h"

namespace noctavel::tools {

namespace {

// Digits only, with no sign or spaces and at most ten of them, so the largest accepted value,
// 9999999999, cannot overflow int64_t; empty text fails, leading zeros are accepted ("007" gives
// 7), and value is left alone on failure.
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

// A value of a row of the settings table: a whole number in its range for
// integers, any number in its range for reals, or the row's automatic value.
CLI::Validator ValueOf(const SettingRow& row) {
  // std::stod must consume the whole text, so "2.5x" fails, and a number out of double's range
  // throws and is reported as not a number; integer rows also refuse any character but a minus
  // sign or digit, so "2.5" and "1e3" fail there. The range is left to SettingValueFault, whose
  // message, as with any CLI11 validator, rejects the value when it is not empty.
  return CLI::Validator(
      [&row](std::string& text) -> std::string {
        size_t used = 0;
        double v = 0;
        try {
          v = std::stod(text, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != text.size()) {
          return "'" + text + "' is not a " + std::string(row.type == SettingType::kReal ? "number" : "whole number");
        }
        if (row.type != SettingType::kReal && text.find_first_not_of("-0123456789") != std::string::npos) {
          return "'" + text + "' is not a whole number";
        }
        return SettingValueFault(row, v);
      },
      "", "");
}

// The settings table's rows as options: a switch is a flag, anything else
// takes a value ("--nct-y N", "--noise SIGMA" in the help's words).
void AddSettings(CLI::App& app, Settings& settings, bool (&switches)[kSettingCount], double (&values)[kSettingCount]) {
  // Value rows are bound to values[i], prefilled from `settings` so the option holds the current
  // value until one is given; switches go to switches[i]. Neither array writes into `settings`
  // here.
  for (int i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettingRows[i];
    const std::string name = std::string("--") + row.name;
    const std::string meaning = std::string(row.meaning) + (row.modes == kInExactMode ? " (not with --adaptive)" : "");
    if (row.type == SettingType::kSwitch) {
      app.add_flag(name, switches[i], meaning + " [default off]")->group("Filter settings");
    } else {
      values[i] = row.get(settings);
      app.add_option(name, values[i], meaning + " [" + SettingRange(row) + ", default " +
                                          SettingNumber(row.defaultValue) + "]")
          ->type_name(row.type == SettingType::kInteger ? "N" : "X")
          ->check(ValueOf(row))
          ->group("Filter settings");
    }
  }
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Every option of `app` as one JSON document: its names, whether it takes a
// value ("none", "optional", "required") and, for the rows of the settings
// table, their description.
std::string OptionsJson(const CLI::App& app) {
  std::string json = "{\"options\": [";
  bool first = true;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_lnames().empty() && option->get_snames().empty()) continue;  // INPUT, OUTPUT
    std::string names;
    for (const std::string& n : option->get_snames()) names += (names.empty() ? "" : ", ") + JsonString("-" + n);
    for (const std::string& n : option->get_lnames()) names += (names.empty() ? "" : ", ") + JsonString("--" + n);
    // A flag expects no value (maximum 0); --demo, set to take 0 or 1 values, is "optional";
    // options such as --threads are "required".
    const char* value = option->get_expected_max() == 0   ? "none"
                        : option->get_expected_min() == 0 ? "optional"
                                                          : "required";
    json += std::string(first ? "\n" : ",\n") + "  {\"names\": [" + names + "], \"value\": \"" + value + "\"";
    first = false;
    // Only the first long name is looked up in the settings table; a tool option such as --threads
    // gives -1 and gets no "setting" object.
    const int row = option->get_lnames().empty() ? -1 : SettingIndex(option->get_lnames()[0].c_str());
    if (row >= 0) {
      const SettingRow& r = kSettingRows[row];
      const char* type = r.type == SettingType::kInteger ? "integer" : r.type == SettingType::kSwitch ? "switch" : "real";
      json += std::string(", \"setting\": {\"type\": \"") + type + "\", \"minimum\": " + SettingNumber(r.minimum) +
              ", \"maximum\": " + SettingNumber(r.maximum) + ", \"default\": " + SettingNumber(r.defaultValue) +
              ", \"automatic\": " + (r.automaticMeaning != nullptr ? SettingNumber(r.automatic) : "null") +
              ", \"modes\": [" + ((r.modes & kInExactMode) ? "\"exact\"" : "") +
              ((r.modes & kInExactMode) && (r.modes & kInAdaptiveMode) ? ", " : "") +
              ((r.modes & kInAdaptiveMode) ? "\"adaptive\"" : "") + "]}";
    }
    json += ", \"help\": " + JsonString(option->get_description()) + "}";
  }
  return json + "\n]}\n";
}

// An optional leading '-' followed by at most ten digits, so "+5" fails; the bounds are inclusive,
// and with InRange(1, 1024) both "0" and "-3" are reported as outside 1 .. 1024.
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

  o.settings = DefaultSettings();
  // The settings options write into these local arrays, not into o.settings; the loop after
  // parsing copies back only the options that were given.
  bool switches[kSettingCount] = {};
  double values[kSettingCount] = {};
  AddSettings(app, o.settings, switches, values);
  bool listOptions = false;
  app.add_flag("--list-options", listOptions,
               "print every option as JSON (name, whether it takes a value, and for the filter's settings their "
               "type, range, default and the modes they apply in), for programs that drive this tool");

  int threads = 0;
  // hardware_concurrency returns 0 when it cannot tell, and the max turns that into one core.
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
  // An empty group name keeps these two out of the help text; they still parse like any other
  // option.
  app.add_option("--chunk-frames", o.chunkFrames)->check(InRange(1, 100000))->group("");
  app.add_option("--demo-frames", o.demoFrames)->check(InRange(1, 100000))->group("");

  // CLI11 throws help and version requests as subclasses of ParseError, so they must be caught
  // before ParseError itself.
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

  // Handled before the checks on modes and files, so --list-options works without INPUT or OUTPUT.
  if (listOptions) {
    std::fputs(OptionsJson(app).c_str(), stdout);
    return 0;
  }
  for (int i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettingRows[i];
    // A switch is written as 1 or 0, any other row as the validated number; rows not given keep
    // their defaults.
    if (app.count(std::string("--") + row.name) == 0) continue;
    row.set(o.settings, row.type == SettingType::kSwitch ? (switches[i] ? 1 : 0) : values[i]);
  }
  // Without --threads every core is used; a given count is already limited to 1 .. 1024 by
  // InRange.
  o.threads = app.count("--threads") ? threads : static_cast<int>(cores);
  // A setting given for a mode it does not apply in.
  const uint32_t mode = 1u << static_cast<int>(o.settings.mode);
  for (const SettingRow& row : kSettingRows) {
    if ((row.modes & mode) != 0 || app.count(std::string("--") + row.name) == 0) continue;
    if (row.modes == kInAdaptiveMode) return fail(std::string("--") + row.name + " applies to --adaptive only");
    if (!o.quiet) std::fprintf(stderr, "noctavel: note: --%s does not apply with --adaptive\n", row.name);
  }
  // --demo returns before the INPUT and OUTPUT check; its optional DIR replaces o.demoDir only
  // when one is given, and any positional argument is refused.
  if (app.count("--demo")) {
    o.demo = true;
    if (!demoDir.empty()) o.demoDir = demoDir;
    if (!o.input.empty()) return fail("--demo takes no INPUT or OUTPUT");
    return -1;
  }
  if (o.fingerprint) return o.input.empty() ? -1 : fail("--fingerprint takes no INPUT or OUTPUT");
  if (o.input.empty() || o.output.empty()) return fail("INPUT and OUTPUT are required");
  // The colon is required and either side may be empty: "10:" gives first 10 and last -1 (to the
  // end), ":50" gives 0 .. 49, "50" alone and "20:10" fail, and "10:10" passes with no frames.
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
  // The separator is a lower-case x and both sides must be above zero: "1920x1080" passes, "0x5"
  // and "1920X1080" fail; the cap of 100000 keeps the casts to int in range.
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
  // -1 tells main to run with the options now filled in.
  return -1;
}

}  // namespace noctavel::tools
