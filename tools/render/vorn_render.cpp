// Draws the renderer's scenes through hx40_dri.so on the simulated device
// and writes each frame as a PNG file.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/render/png_writer.h"
#include "tools/render/scenes.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: vorn_render [--driver PATH] [--family NAME | --devid ID] [--out DIR] [--size WxH]\n"
               "                   [--path hardware|software | --compare] [--scene NAME]... [--list]\n"
               "  --driver PATH  hx40_dri.so, or the directory holding it (default: the build directory)\n"
               "  --family NAME  965, G4x, Ironlake or Sandybridge (default Sandybridge)\n"
               "  --devid ID     chip id the device reports, decimal or 0x-hex\n"
               "  --out DIR      where the PNG files go (default: render)\n"
               "  --size WxH     frame size (default 256x256)\n"
               "  --path P       who draws: the hardware path on the simulated device's 3D model,\n"
               "                 or the software rasterizer (default hardware on the chips the model runs)\n"
               "  --compare      draw each scene on both paths: NAME.png from the hardware path,\n"
               "                 NAME_software.png beside it, and compare them by the rules of the\n"
               "                 path comparison: the pixels that differ, how many each rule explains\n"
               "                 and those none does (then the exit status is 1)\n"
               "  --scene NAME   draw only this scene (may be repeated)\n"
               "  --list         list the scenes and exit\n");
}

// Base 0 lets strtoul take the base from the text, so "0x10" gives 16 and "10" gives 10. On
// failure *out keeps its old value, so callers may read it only after a true return.
bool parse_number(const char *text, unsigned long max, unsigned long *out) {
  char *end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 0);
  // Each test catches a different bad input: errno a number too large for unsigned long, end ==
  // text a string with no digits such as "", *end trailing characters as in "256px", and the last
  // a value above the caller's limit, which is itself allowed.
  if (errno || end == text || *end || v > max)
    return false;
  *out = v;
  return true;
}

// The software frame against the hardware one by the comparison's rules,
// the geometry fed back only where they differ; prints what explains
// the differing pixels and the first few that nothing does. True when
// every pixel is explained.
bool paths_agree(const vorn_render::Scene &scene, const vorn_render::Frame &hardware,
                 const vorn_render::Frame &software, vorn_render::Renderer &reference) {
  // Not const, unlike the hardware image, because the geometry may be attached to it further down.
  path_compare::Image sw = vorn_render::image_of(software);
  const path_compare::Image hw = vorn_render::image_of(hardware);
  const path_compare::Rules rules = vorn_render::comparison_rules(scene, software.width, software.height);
  path_compare::Report report = path_compare::compare(sw, hw, rules);
  // Feedback means going through the scene once more in the reference renderer, so frames without
  // a differing pixel skip it. Otherwise the second report replaces the first, and the summary,
  // the listed pixels and the verdict all come from it.
  if (report.differing) {
    sw.geometry = {reference.geometry(scene)};
    report = path_compare::compare(sw, hw, rules);
  }
  std::printf("%-10s %s\n", scene.name, report.summary().c_str());
  // The limit of 8 shortens only the printout; the result below is asked of the whole report.
  for (size_t i = 0; i < report.unexplained.size() && i < 8; i++) {
    const path_compare::Unexplained &u = report.unexplained[i];
    std::printf("%-10s   pixel (%d, %d): hardware %s, software %s: %s\n", scene.name, u.x, u.y, u.hardware.c_str(),
                u.software.c_str(), u.why.c_str());
  }
  return report.agree();
}

// Splits at the first 'x': "640x480" becomes "640" and "480". A hexadecimal width therefore can't
// be given, since "0x100x100" splits into "0" and "100x100" and is refused. Both sides must lie in
// 1..4096, which also keeps the casts to int lossless, and *w and *h are written only once both
// have passed, so a refused size leaves the defaults alone.
bool parse_size(const std::string &text, int *w, int *h) {
  const size_t x = text.find('x');
  unsigned long a, b;
  if (x == std::string::npos || !parse_number(text.substr(0, x).c_str(), 4096, &a) ||
      !parse_number(text.substr(x + 1).c_str(), 4096, &b) || a == 0 || b == 0)
    return false;
  *w = int(a), *h = int(b);
  return true;
}

}  // namespace

// Exit status 2 means a bad command line, 1 a failure to open, write or draw, or paths that
// disagree, and 0 success.
int main(int argc, char **argv) {
  uint32_t chip = 0x0102;
  std::string out = "render";
  int width = 256, height = 256;
  vorn_render::Path path = vorn_render::Path::software;
  bool compare = false, path_given = false;
  std::vector<const vorn_render::Scene *> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null when this is the last argument, which is how an option lacking its value is noticed
    // below.
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long n;
    if (arg == "--list") {
      for (const vorn_render::Scene &s : vorn_render::scenes())
        std::printf("%-10s %s\n", s.name, s.what);
      return 0;
    }
    // Handled before the check for a value, like --list, because neither takes one; further down,
    // --compare as the last argument would be rejected.
    if (arg == "--compare") {
      compare = true;
      path = vorn_render::Path::hardware;
      continue;
    }
    if (!value) {
      usage();
      return 2;
    }
    // Steps over the value, so the loop's own increment lands on the next option.
    ++i;
    if (arg == "--driver") {
      vorn_platform::set_driver_path(value);
    } else if (arg == "--family") {
      if (!vorn_render::chip_of_family(value, &chip)) {
        std::fprintf(stderr, "vorn_render: unknown chip family \"%s\"\n", value);
        return 2;
      }
    } else if (arg == "--devid" && parse_number(value, 0xffffffffUL, &n)) {
      // The limit given to parse_number makes this narrowing lossless. --family and --devid set
      // the same variable, so the later one on the command line wins.
      chip = uint32_t(n);
    } else if (arg == "--path") {
      path_given = true;
      if (!vorn_render::path_of_name(value, &path)) {
        std::fprintf(stderr, "vorn_render: --path is hardware or software, not \"%s\"\n", value);
        return 2;
      }
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--size" && parse_size(value, &width, &height)) {
    } else if (arg == "--scene") {
      const vorn_render::Scene *s = vorn_render::find_scene(value);
      if (!s) {
        std::fprintf(stderr, "vorn_render: no scene \"%s\" (--list shows them)\n", value);
        return 2;
      }
      // Scenes are drawn in the order given, and one named twice is drawn twice to the same file
      // name.
      chosen.push_back(s);
    } else {
      // Reached by unknown options, and also by --devid or --size with a malformed value, because
      // their parsing is part of the branch condition.
      usage();
      return 2;
    }
  }
  // Iterating by reference matters: the stored pointers must refer to the elements of scenes(),
  // not to a loop copy that dies with each pass.
  if (chosen.empty())
    for (const vorn_render::Scene &s : vorn_render::scenes())
      chosen.push_back(&s);
  // Decided only after all arguments are read, since the default depends on the final chip,
  // whichever order the options came in.
  if (!compare && !path_given)
    path = vorn_render::default_path(chip);

  std::string error;
  // The second renderer is tried only if this one opened, so a failure here leaves its own message
  // in error for the report below.
  auto renderer = vorn_render::Renderer::open(chip, width, height, &error, path);
  // With --compare the software path draws each scene too.
  auto software = compare && renderer
                      ? vorn_render::Renderer::open(chip, width, height, &error, vorn_render::Path::software)
                      : nullptr;
  if (!renderer || (compare && !software)) {
    std::fprintf(stderr, "vorn_render: cannot open the driver (%s): %s\n", vorn_platform::driver_path().c_str(),
                 error.c_str());
    return 1;
  }
  // A directory left by an earlier run is fine, hence EEXIST is let through. Only the last path
  // component is created: "a/b" fails when "a" doesn't exist.
  if (mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "vorn_render: %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  const char *drawn_by = compare                               ? "the hardware and the software path"
                         : path == vorn_render::Path::hardware ? "the hardware path"
                                                               : "the software path";
  std::printf("GL_RENDERER: %s\nchip 0x%04x, %dx%d frames into %s/ by %s\n", renderer->renderer_string().c_str(), chip,
              width, height, out.c_str(), drawn_by);
  int failures = 0, disagreeing = 0;
  for (const vorn_render::Scene *s : chosen) {
    // The clock is steady, so adjustments to the system time can't distort the figure, and it is
    // read again before the PNG is written, so file output isn't counted.
    const auto start = std::chrono::steady_clock::now();
    const vorn_render::Frame frame = renderer->render(*s);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string file = out + "/" + s->name + ".png";
    // A failed write ends the work on this scene only; the remaining ones are still drawn, and the
    // failure shows in the exit status.
    if (!vorn_render::write_png(file, frame, &error)) {
      std::fprintf(stderr, "vorn_render: %s\n", error.c_str());
      ++failures;
      continue;
    }
    std::printf("%-10s %8.2f ms  %s  (%s)\n", s->name, ms, file.c_str(), s->what);
    // Null unless --compare was given.
    if (software) {
      const vorn_render::Frame reference = software->render(*s);
      const std::string beside = out + "/" + s->name + "_software.png";
      if (!vorn_render::write_png(beside, reference, &error)) {
        std::fprintf(stderr, "vorn_render: %s\n", error.c_str());
        ++failures;
      } else if (!paths_agree(*s, frame, reference, *software)) {
        // Counted apart from failures so that the closing message gives only the scenes whose
        // pixels stay unexplained.
        ++disagreeing;
      }
    }
    // Problems count as a failure even when the PNG was written and the paths agree.
    if (!frame.problems.empty()) {
      std::fprintf(stderr, "vorn_render: %s: the simulated device reported batch problems:\n%s", s->name,
                   frame.problems.c_str());
      ++failures;
    }
  }
  if (disagreeing)
    std::fprintf(stderr, "vorn_render: %d scenes differ between the paths where no rule explains it\n", disagreeing);
  return failures || disagreeing ? 1 : 0;
}
