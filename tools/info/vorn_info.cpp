// Opens hx40_dri.so through the platform DRI loader for a chosen chip and
// prints what the driver offers: its DRI records, the screen's extension
// list and configurations, and, in a context, the GL strings and limits.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/dri_loader.h"

namespace {

using vorn_platform::DriContext;
using vorn_platform::DriDriver;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

void usage() {
  std::fprintf(stderr,
               "usage: vorn_info [--driver PATH] [--devid ID]\n"
               "  --driver PATH  hx40_dri.so, or the directory holding it (default: the build directory)\n"
               "  --devid ID     chip id the device reports, decimal or 0x-hex (default 0x%04x)\n",
               vorn_platform::kDefaultChipId);
}

// Base 0 lets the 0x prefix choose hex. strtoul reports overflow only through errno and does not
// reset it on success, hence the clearing beforehand. Empty text leaves end at text, and trailing
// characters as in "0x2982z" leave *end nonzero; both are refused. On failure *id keeps its old
// value.
bool parse_devid(const char *text, uint32_t *id) {
  char *end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (errno || end == text || *end || v > 0xffffffffUL)
    return false;
  *id = static_cast<uint32_t>(v);
  return true;
}

// Columns of the configuration table: header and attribute token.
struct Column {
  const char *title;
  // Token handed to config_attrib; main's find_config call uses the same numbers, 20 for double
  // buffering and 9 for depth.
  unsigned attrib;
};
// Titles are at most seven characters ("stencil", "samples"), so they fit the %7s fields that
// print_configs lines up with the values.
constexpr Column kColumns[] = {
    {"bits", 1},     {"r", 3},      {"g", 4},       {"b", 5},        {"a", 7},       {"depth", 9},
    {"stencil", 10}, {"accum", 11}, {"double", 20}, {"samples", 16}, {"caveat", 18},
};

void print_configs(const DriScreen &screen) {
  std::printf("Configurations (%zu):\n   # ", screen.configs().size());
  for (const Column &c : kColumns)
    std::printf(" %7s", c.title);
  std::printf("\n");
  unsigned n = 0;
  for (const gl_visual_config *config : screen.configs()) {
    std::printf("  %2u ", n++);
    for (const Column &c : kColumns) {
      unsigned v = 0;
      // An attribute the screen does not report prints as "-", which keeps it distinct from a
      // reported 0 and the later columns in place.
      if (screen.config_attrib(config, c.attrib, &v))
        std::printf(" %7u", v);
      else
        std::printf(" %7s", "-");
    }
    std::printf("\n");
  }
}

// Needs a current context. Null and empty strings both become "(none)", so callers can print the
// result or walk it without checking.
const char *gl_string(GLenum name) {
  const GLubyte *s = glGetString(name);
  return s && *s ? reinterpret_cast<const char *>(s) : "(none)";
}

void print_context_info() {
  std::printf("GL_VENDOR:     %s\n", gl_string(GL_VENDOR));
  std::printf("GL_RENDERER:   %s\n", gl_string(GL_RENDERER));
  std::printf("GL_VERSION:    %s\n", gl_string(GL_VERSION));
  std::printf("GL_EXTENSIONS:\n");
  const char *ext = gl_string(GL_EXTENSIONS);
  std::string word;
  // The loop has no end condition because the terminator must pass through the same branch as a
  // space: with "A B", A is printed at the space and B at the terminator, and only then does the
  // loop break. The empty-word check skips doubled and trailing spaces.
  for (const char *p = ext;; ++p) {
    if (*p == ' ' || !*p) {
      if (!word.empty())
        std::printf("    %s\n", word.c_str());
      word.clear();
      if (!*p)
        break;
    } else {
      word += *p;
    }
  }
  static const struct {
    const char *name;
    GLenum pname;
    // How many integers the query returns; 2 selects the "w x h" form below.
    int count;
  } kLimits[] = {
      {"GL_MAX_TEXTURE_SIZE", GL_MAX_TEXTURE_SIZE, 1},
      {"GL_MAX_3D_TEXTURE_SIZE", GL_MAX_3D_TEXTURE_SIZE, 1},
      {"GL_MAX_CUBE_MAP_TEXTURE_SIZE", GL_MAX_CUBE_MAP_TEXTURE_SIZE, 1},
      {"GL_MAX_TEXTURE_UNITS", GL_MAX_TEXTURE_UNITS, 1},
      {"GL_MAX_TEXTURE_IMAGE_UNITS", GL_MAX_TEXTURE_IMAGE_UNITS, 1},
      {"GL_MAX_LIGHTS", GL_MAX_LIGHTS, 1},
      {"GL_MAX_CLIP_PLANES", GL_MAX_CLIP_PLANES, 1},
      {"GL_MAX_VIEWPORT_DIMS", GL_MAX_VIEWPORT_DIMS, 2},
      {"GL_MAX_RENDERBUFFER_SIZE", GL_MAX_RENDERBUFFER_SIZE, 1},
      {"GL_MAX_DRAW_BUFFERS", GL_MAX_DRAW_BUFFERS, 1},
      {"GL_MAX_VERTEX_ATTRIBS", GL_MAX_VERTEX_ATTRIBS, 1},
  };
  std::printf("Limits:\n");
  for (const auto &limit : kLimits) {
    // Two elements because GL_MAX_VIEWPORT_DIMS writes two values. A query GL refuses with an
    // error leaves the array alone, so its limit prints as 0.
    GLint v[2] = {0, 0};
    glGetIntegerv(limit.pname, v);
    if (limit.count == 2)
      std::printf("    %-30s %d x %d\n", limit.name, v[0], v[1]);
    else
      std::printf("    %-30s %d\n", limit.name, v[0]);
  }
}

}  // namespace

// Exits with 2 for a bad command line and 1 when a driver, screen, context or window step fails.
// Each stage prints as soon as it succeeds, so the output before a failure shows how far loading
// got.
int main(int argc, char **argv) {
  uint32_t devid = vorn_platform::kDefaultChipId;
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value fails the i + 1 test and ends in the usage message.
    if (!std::strcmp(argv[i], "--driver") && i + 1 < argc) {
      vorn_platform::set_driver_path(argv[++i]);
    } else if (!std::strcmp(argv[i], "--devid") && i + 1 < argc) {
      if (!parse_devid(argv[++i], &devid)) {
        std::fprintf(stderr, "vorn_info: bad chip id \"%s\"\n", argv[i]);
        return 2;
      }
    } else {
      usage();
      return 2;
    }
  }

  std::string error;
  std::unique_ptr<DriDriver> driver = DriDriver::open(&error);
  if (!driver) {
    std::fprintf(stderr, "vorn_info: %s\n", error.c_str());
    return 1;
  }
  std::printf("Driver: %s\n", driver->path().c_str());
  std::printf("DRI records:\n");
  // The driver's record list ends with a null pointer, while the screen's further down is an
  // iterable range.
  for (const dri_extension_record *const *ext = driver->extensions(); *ext; ++ext)
    std::printf("    \"%s\" version %d\n", (*ext)->name, (*ext)->version);

  std::unique_ptr<DriScreen> screen = DriScreen::create(*driver, devid, &error);
  if (!screen) {
    std::fprintf(stderr, "vorn_info: %s\n", error.c_str());
    return 1;
  }
  std::printf("Chip id: 0x%04x\n", devid);
  std::printf("Screen extensions:\n");
  for (const dri_extension_record *ext : screen->extensions())
    std::printf("    \"%s\" version %d\n", ext->name, ext->version);
  print_configs(*screen);

  // A double-buffered configuration with depth, in a small window.
  const gl_visual_config *config = screen->find_config({{20, 1}, {9, 24}});
  if (!config)
    config = screen->configs().front();
  std::unique_ptr<DriContext> context = DriContext::create(*screen, config, &error);
  if (!context) {
    std::fprintf(stderr, "vorn_info: no GL context: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<DriWindow> window = DriWindow::create(*screen, config, 64, 64, &error);
  if (!window || !context->make_current(window.get())) {
    std::fprintf(stderr, "vorn_info: cannot make a context current: %s\n", error.c_str());
    return 1;
  }
  // Comes after make_current because glGetString and glGetIntegerv answer for the current context.
  print_context_info();
  // Released while its window still exists; the locals are then destroyed in reverse order:
  // window, context, screen, driver.
  context->release();
  return 0;
}
