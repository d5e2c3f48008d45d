// Draws the renderer's scenes through hx40_dri.so on the simulated device
// and writes each frame as a PNG file: on the hardware path, whose batches
// the device's 3D model runs, beside the software path's frame, with the
// number of pixels in which the two differ.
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
#include "vorn_platform/i915sim.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: vorn_render [--driver PATH] [--family NAME | --devid ID] [--out DIR] [--size WxH]\n"
               "                   [--path both|hardware|software] [--scene NAME]... [--list]\n"
               "  --driver PATH  hx40_dri.so, or the directory holding it (default: the build directory)\n"
               "  --family NAME  965, G4x, Ironlake or Sandybridge (default Sandybridge)\n"
               "  --devid ID     chip id the device reports, decimal or 0x-hex\n"
               "  --out DIR      where the PNG files go (default: render)\n"
               "  --size WxH     frame size (default 256x256)\n"
               "  --path P       who draws: the hardware path on the simulated device's 3D model\n"
               "                 (NAME.png), the software rasterizer (NAME.png), or both (the\n"
               "                 hardware's NAME.png beside NAME-software.png, and the pixels that\n"
               "                 differ); default both where the model runs the chip's pipeline,\n"
               "                 else software\n"
               "  --scene NAME   draw only this scene (may be repeated)\n"
               "  --list         list the scenes and exit\n");
}

bool parse_number(const char *text, unsigned long max, unsigned long *out) {
  char *end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (errno || end == text || *end || v > max)
    return false;
  *out = v;
  return true;
}

bool parse_size(const std::string &text, int *w, int *h) {
  const size_t x = text.find('x');
  unsigned long a, b;
  if (x == std::string::npos || !parse_number(text.substr(0, x).c_str(), 4096, &a) ||
      !parse_number(text.substr(x + 1).c_str(), 4096, &b) || a == 0 || b == 0)
    return false;
  *w = int(a), *h = int(b);
  return true;
}

// Pixels whose red, green or blue differ at all, and by more than `by`.
long differing_pixels(const vorn_render::Frame &a, const vorn_render::Frame &b, int by) {
  if (a.rgba.size() != b.rgba.size())
    return -1;
  long n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    for (size_t c = 0; c < 3; c++)
      if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > by) {
        n++;
        break;
      }
  return n;
}

struct Drawn {
  vorn_render::Frame frame;
  double ms = 0;
};

}  // namespace

int main(int argc, char **argv) {
  uint32_t chip = 0x0102;
  std::string out = "render";
  int width = 256, height = 256;
  std::string path_name;  // empty: the default for the chip
  std::vector<const vorn_render::Scene *> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long n;
    if (arg == "--list") {
      for (const vorn_render::Scene &s : vorn_render::scenes())
        std::printf("%-10s %s\n", s.name, s.what);
      return 0;
    }
    if (!value) {
      usage();
      return 2;
    }
    ++i;
    if (arg == "--driver") {
      vorn_platform::set_driver_path(value);
    } else if (arg == "--family") {
      if (!vorn_render::chip_of_family(value, &chip)) {
        std::fprintf(stderr, "vorn_render: unknown chip family \"%s\"\n", value);
        return 2;
      }
    } else if (arg == "--devid" && parse_number(value, 0xffffffffUL, &n)) {
      chip = uint32_t(n);
    } else if (arg == "--path") {
      vorn_render::Path unused;
      if (std::strcmp(value, "both") != 0 && !vorn_render::path_of_name(value, &unused)) {
        std::fprintf(stderr, "vorn_render: --path is both, hardware or software, not \"%s\"\n", value);
        return 2;
      }
      path_name = value;
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--size" && parse_size(value, &width, &height)) {
    } else if (arg == "--scene") {
      const vorn_render::Scene *s = vorn_render::find_scene(value);
      if (!s) {
        std::fprintf(stderr, "vorn_render: no scene \"%s\" (--list shows them)\n", value);
        return 2;
      }
      chosen.push_back(s);
    } else {
      usage();
      return 2;
    }
  }
  if (chosen.empty())
    for (const vorn_render::Scene &s : vorn_render::scenes())
      chosen.push_back(&s);

  const bool modelled = vorn_i915sim_3d_model_runs(chip) != 0;
  if (path_name.empty())
    path_name = modelled ? "both" : "software";
  std::vector<vorn_render::Path> paths;
  if (path_name == "both") {
    paths = {vorn_render::Path::hardware, vorn_render::Path::software};
  } else {
    paths.resize(1);
    vorn_render::path_of_name(path_name, &paths[0]);
  }
  if (mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "vorn_render: %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  // Each path's frames, drawn by a context of its own.
  std::vector<std::vector<Drawn>> drawn(paths.size());
  std::string error;
  for (size_t k = 0; k < paths.size(); ++k) {
    auto renderer = vorn_render::Renderer::open(chip, width, height, &error, paths[k]);
    if (!renderer) {
      std::fprintf(stderr, "vorn_render: cannot open the driver (%s): %s\n", vorn_platform::driver_path().c_str(),
                   error.c_str());
      return 1;
    }
    if (k == 0)
      std::printf("GL_RENDERER: %s\nchip 0x%04x, %dx%d frames into %s/, %s%s\n", renderer->renderer_string().c_str(),
                  chip, width, height, out.c_str(),
                  path_name == "both" ? "hardware path beside the software path" : (path_name + " path").c_str(),
                  modelled ? "" : " (the simulated device's 3D model does not run this chip's pipeline)");
    for (const vorn_render::Scene *s : chosen) {
      const auto start = std::chrono::steady_clock::now();
      Drawn d;
      d.frame = renderer->render(*s);
      d.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      drawn[k].push_back(std::move(d));
    }
  }
  int failures = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const vorn_render::Scene *s = chosen[i];
    std::string files;
    for (size_t k = 0; k < paths.size(); ++k) {
      const bool beside = paths.size() > 1 && paths[k] == vorn_render::Path::software;
      const std::string file = out + "/" + s->name + (beside ? "-software" : "") + ".png";
      if (!vorn_render::write_png(file, drawn[k][i].frame, &error)) {
        std::fprintf(stderr, "vorn_render: %s\n", error.c_str());
        ++failures;
        continue;
      }
      files += (k ? ", " : "") + file;
    }
    if (paths.size() > 1)
      std::printf("%-10s %8.2f ms  %s  %ld pixels differ, %ld by more than 2/255  (%s)\n", s->name, drawn[0][i].ms,
                  files.c_str(), differing_pixels(drawn[0][i].frame, drawn[1][i].frame, 0),
                  differing_pixels(drawn[0][i].frame, drawn[1][i].frame, 2), s->what);
    else
      std::printf("%-10s %8.2f ms  %s  (%s)\n", s->name, drawn[0][i].ms, files.c_str(), s->what);
    if (!drawn[0][i].frame.problems.empty())
      std::fprintf(stderr, "vorn_render: %s: the simulated device could not draw all of it:\n%s", s->name,
                   drawn[0][i].frame.problems.c_str());
  }
  return failures ? 1 : 0;
}
