/*
 * Plays the loader side of DRI2: it loads a driver, opens screens on it, and makes the windows and
 * contexts the driver renders with. DriDriver finds the two records that later objects call
 * through. Screens come from a driver, windows and contexts from a screen, and their destructors
 * call back through the parent, so children must go first. The driver calls back through
 * kLoaderExtensions, where the loader-private pointer leads to the DriWindow. A window keeps its
 * buffers under a mutex, names them to the driver by flink name, and invalidates the drawable when
 * they are dropped or swapped.
 */
#include "vorn_platform/dri_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <intel_bufmgr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vorn_platform {

namespace {

constexpr const char kDeviceNode[] = "/dev/dri/card0";
constexpr const char kDriverFile[] = "hx40_dri.so";

// Guards driver_path_setting. A driver that is already open keeps its own copy in path_, so a
// later change affects only the next open.
std::mutex path_mutex;
std::string driver_path_setting = VORN_DRI_DEFAULT_DIR;

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Text longer than 511 characters is cut off by vsnprintf, which still terminates it. The format
// attribute on the declaration lets the compiler check the arguments.
std::string format(const char *fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

void set_error(std::string *error, const std::string &text) {
  if (error)
    *error = text;
}

// Valid because DriWindow::create passes the window itself as the drawable's loader-private
// pointer, which comes back in the callbacks below.
DriWindow *window_of(void *loader_private) { return static_cast<DriWindow *>(loader_private); }

dri2_buffer_record *get_buffers(dri_drawable_record *, int *width, int *height, unsigned *attachments, int count,
                                int *out_count, void *loader_private) {
  return window_of(loader_private)->answer_buffers(width, height, attachments, count, false, out_count);
}

dri2_buffer_record *get_buffers_with_format(dri_drawable_record *, int *width, int *height, unsigned *attachments,
                                            int count, int *out_count, void *loader_private) {
  return window_of(loader_private)->answer_buffers(width, height, attachments, count, true, out_count);
}

void flush_front_buffer(dri_drawable_record *, void *loader_private) { window_of(loader_private)->note_flush_front(); }

// The loader's images are the driver's own: the handle is passed through.
dri_image_record *lookup_image(dri_screen_record *, void *image, void *) {
  return static_cast<dri_image_record *>(image);
}

// The two buffer callbacks differ in how the attachment array is read: the plain one gets bare
// attachments, the other gets attachment and format pairs.
const dri_loader_dri2_record kDri2Loader = {
    {DRI_DRI2_LOADER, 3}, get_buffers, flush_front_buffer, get_buffers_with_format};
const dri_image_lookup_record kImageLookup = {{DRI_IMAGE_LOOKUP, 1}, lookup_image};
// A bare record with no functions: its presence tells a DRI2 driver that the loader will announce
// stale buffers. drop_buffers and swap_buffers keep that promise through the flush extension's
// invalidate.
const dri_extension_record kUseInvalidate = {DRI_USE_INVALIDATE, 1};
// The driver walks this list up to the null entry, so the terminator must stay last. Each pointer
// is to a record's leading base, which the receiver casts back to the full type after matching the
// name.
const dri_extension_record *const kLoaderExtensions[] = {&kDri2Loader.base, &kImageLookup.base, &kUseInvalidate,
                                                         nullptr};

// Does not stop at the first match, so if a name occurs twice the last record wins. A null list or
// an unknown name gives null.
const dri_extension_record *find_record(const dri_extension_record *const *list, const char *name) {
  const dri_extension_record *found = nullptr;
  for (; list && *list; ++list)
    if ((*list)->name && !std::strcmp((*list)->name, name))
      found = *list;
  return found;
}

// Bytes per pixel of an attachment the driver asked for without a format.
constexpr unsigned kAttribRedSize = 3, kAttribDepthSize = 9;
// Gives 2 bytes for a 16-bit depth buffer or a colour format with 5 red bits, and 4 for anything
// else, including when the driver does not know the attribute.
unsigned default_cpp(const DriScreen &screen, const gl_visual_config *config, unsigned attachment) {
  unsigned bits = 0;
  if (attachment == DRI_BUFFER_DEPTH || attachment == DRI_BUFFER_DEPTH_STENCIL || attachment == DRI_BUFFER_STENCIL)
    return screen.config_attrib(config, kAttribDepthSize, &bits) && bits == 16 ? 2 : 4;
  return screen.config_attrib(config, kAttribRedSize, &bits) && bits == 5 ? 2 : 4;
}

}  // namespace

void set_driver_path(const std::string &path) {
  std::lock_guard<std::mutex> lock(path_mutex);
  driver_path_setting = path;
}

std::string driver_path() {
  std::lock_guard<std::mutex> lock(path_mutex);
  struct stat st;
  // A directory gets the driver's file name appended. Anything else is returned unchanged, even if
  // it does not exist, so that DriDriver::open can report the failure with the path in it.
  if (stat(driver_path_setting.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return driver_path_setting + "/" + kDriverFile;
  return driver_path_setting;
}

const dri_extension_record *const *loader_extensions() { return kLoaderExtensions; }

// ---- the driver ----

std::unique_ptr<DriDriver> DriDriver::open(std::string *error) {
  std::unique_ptr<DriDriver> driver(new DriDriver);
  driver->path_ = driver_path();
  struct stat st;
  // Checked before dlopen so that a missing file is reported with its errno reason, apart from a
  // file that exists but will not load.
  if (stat(driver->path_.c_str(), &st) != 0) {
    set_error(error, format("no driver file %s: %s", driver->path_.c_str(), std::strerror(errno)));
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here rather than at the first call into the driver, and
  // RTLD_LOCAL keeps the driver's symbols out of later global lookups. The handle is stored at
  // once, so the error returns below close it through the destructor.
  driver->handle_ = dlopen(driver->path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!driver->handle_) {
    set_error(error, format("cannot open driver %s: %s", driver->path_.c_str(), dlerror()));
    return nullptr;
  }
  driver->extensions_ =
      static_cast<const dri_extension_record *const *>(dlsym(driver->handle_, "__driDriverExtensions"));
  if (!driver->extensions_) {
    set_error(error, format("%s exports no __driDriverExtensions", driver->path_.c_str()));
    return nullptr;
  }
  return take_records(std::move(driver), error);
}

// Uses a driver linked into the process: no library is opened, and the caller's extension list is
// kept by pointer, so it must outlive the driver.
std::unique_ptr<DriDriver> DriDriver::in_process(const dri_extension_record *const *extensions, std::string *error) {
  std::unique_ptr<DriDriver> driver(new DriDriver);
  driver->path_ = "(in process)";
  driver->extensions_ = extensions;
  return take_records(std::move(driver), error);
}

std::unique_ptr<DriDriver> DriDriver::take_records(std::unique_ptr<DriDriver> driver, std::string *error) {
  auto core = reinterpret_cast<const dri_core_record *>(find_record(driver->extensions_, DRI_CORE));
  auto dri2 = reinterpret_cast<const dri_dri2_record *>(find_record(driver->extensions_, DRI_DRI2));
  // The versions are minimums, so newer records pass. The check must come before core_ and dri2_
  // are set, because the rest of the code calls through both without testing them.
  if (!core || core->base.version < DRI_CORE_VERSION || !dri2 || dri2->base.version < DRI_DRI2_VERSION) {
    set_error(error, format("%s offers no \"%s\" v%d and \"%s\" v%d", driver->path_.c_str(), DRI_CORE, DRI_CORE_VERSION,
                            DRI_DRI2, DRI_DRI2_VERSION));
    return nullptr;
  }
  driver->core_ = core;
  driver->dri2_ = dri2;
  return driver;
}

DriDriver::~DriDriver() {
  if (handle_)
    dlclose(handle_);
}

// ---- screens ----

std::unique_ptr<DriScreen> DriScreen::create(DriDriver &driver, uint32_t chip_id, std::string *error) {
  std::unique_ptr<DriScreen> screen(new DriScreen(driver));
  // The simulated device, when the process has it, is told which chip to be.
  using SetChipId = int (*)(uint32_t);
  // Looked up at run time so that nothing has to link against the simulator. Without the symbol
  // this step is skipped and chip_id is merely recorded.
  if (auto set_chip_id = reinterpret_cast<SetChipId>(dlsym(RTLD_DEFAULT, "vorn_i915sim_set_chip_id"))) {
    if (set_chip_id(chip_id) != 0) {
      set_error(error, format("unsupported chip id 0x%04x: the device cannot be that chip", chip_id));
      return nullptr;
    }
  }
  screen->chip_id_ = chip_id;
  screen->fd_ = ::open(kDeviceNode, O_RDWR | O_CLOEXEC);
  // The driver and the loader each get their own open file, so buffers cross between them by flink
  // name rather than by handle. The second open is skipped when the first fails, which leaves
  // errno describing the first failure.
  screen->loader_fd_ = screen->fd_ < 0 ? -1 : ::open(kDeviceNode, O_RDWR | O_CLOEXEC);
  if (screen->fd_ < 0 || screen->loader_fd_ < 0) {
    set_error(error, format("cannot open %s: %s", kDeviceNode, std::strerror(errno)));
    return nullptr;
  }
  screen->bufmgr_ = drm_intel_bufmgr_gem_init(screen->loader_fd_, 4096);
  if (!screen->bufmgr_) {
    set_error(error, format("no buffer manager on %s", kDeviceNode));
    return nullptr;
  }
  const gl_visual_config **configs = nullptr;
  // The const_cast only fits the entry point's parameter type; the array is constant and must not
  // be written through it.
  screen->screen_ = driver.dri2()->createNewScreen(
      0, screen->fd_, const_cast<const dri_extension_record **>(kLoaderExtensions), &configs, screen.get());
  if (!screen->screen_) {
    set_error(error, format("the driver refused a screen for chip id 0x%04x", chip_id));
    return nullptr;
  }
  // The start of the array is saved before the loop advances configs, because the destructor has
  // to free the array as well as its entries.
  screen->config_list_ = configs;
  for (; configs && *configs; ++configs)
    screen->configs_.push_back(*configs);
  return screen;
}

DriScreen::~DriScreen() {
  // The driver's screen goes first, while its descriptor is still open. In the same way the buffer
  // manager is destroyed before loader_fd_, which it works on, is closed.
  if (screen_)
    driver_.core()->destroyScreen(screen_);
  // The configurations belong to the loader once handed out.
  for (const gl_visual_config *config : configs_)
    std::free(const_cast<gl_visual_config *>(config));
  std::free(config_list_);
  if (bufmgr_)
    drm_intel_bufmgr_destroy(static_cast<drm_intel_bufmgr *>(bufmgr_));
  if (loader_fd_ >= 0)
    ::close(loader_fd_);
  if (fd_ >= 0)
    ::close(fd_);
}

bool DriScreen::config_attrib(const gl_visual_config *config, unsigned attrib, unsigned *value) const {
  return driver_.core()->getConfigAttrib(config, attrib, value) != 0;
}

std::vector<const dri_extension_record *> DriScreen::extensions() const {
  std::vector<const dri_extension_record *> list;
  for (const dri_extension_record **ext = driver_.core()->getExtensions(screen_); ext && *ext; ++ext)
    list.push_back(*ext);
  return list;
}

const dri_extension_record *DriScreen::find_extension(const char *name) const {
  return find_record(driver_.core()->getExtensions(screen_), name);
}

// Returns the first configuration, in the driver's order, that has every wanted attribute at
// exactly the given value. An attribute the driver cannot report counts as a mismatch, and an
// empty list matches the first configuration.
const gl_visual_config *DriScreen::find_config(const std::vector<std::pair<unsigned, unsigned>> &wanted) const {
  for (const gl_visual_config *config : configs_) {
    bool match = true;
    for (const auto &[attrib, value] : wanted) {
      unsigned v = 0;
      if (!config_attrib(config, attrib, &v) || v != value)
        match = false;
    }
    if (match)
      return config;
  }
  return nullptr;
}

// ---- windows ----

std::unique_ptr<DriWindow> DriWindow::create(DriScreen &screen, const gl_visual_config *config, int width, int height,
                                             std::string *error) {
  if (width <= 0 || height <= 0) {
    set_error(error, format("bad window size %dx%d", width, height));
    return nullptr;
  }
  std::unique_ptr<DriWindow> window(new DriWindow(screen));
  // The fields are filled in before the driver sees the window, since answer_buffers reads them if
  // the driver asks for buffers.
  window->config_ = config;
  window->width_ = width;
  window->height_ = height;
  window->drawable_ = screen.driver().dri2()->createNewDrawable(screen.handle(), config, window.get());
  if (!window->drawable_) {
    set_error(error, "the driver refused the drawable");
    return nullptr;
  }
  return window;
}

DriWindow::~DriWindow() {
  // The drawable is destroyed before the window drops its buffer references, so the driver has let
  // go of the window by then.
  if (drawable_)
    screen_.driver().core()->destroyDrawable(drawable_);
  release_buffers();
}

// Takes no lock itself: drop_buffers holds mutex_ around it, and the destructor calls it once the
// drawable is gone.
void DriWindow::release_buffers() {
  for (WindowBuffer &b : buffers_)
    drm_intel_bo_unreference(static_cast<drm_intel_bo *>(b.bo));
  buffers_.clear();
}

// Sizes that are not positive, or equal to the current one, leave the buffers alone. The lock's
// scope ends before drop_buffers, which locks the same non-recursive mutex.
void DriWindow::resize(int width, int height) {
  if (width <= 0 || height <= 0)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (width == width_ && height == height_)
      return;
    width_ = width;
    height_ = height;
  }
  drop_buffers();
}

void DriWindow::set_buffer_tiling(uint32_t tiling) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tiling == tiling_)
      return;
    tiling_ = tiling;
  }
  drop_buffers();
}

void DriWindow::drop_buffers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    release_buffers();
  }
  // Invalidates after the lock is released, because a driver that answered by asking for buffers
  // would enter answer_buffers and block on mutex_.
  auto flush = reinterpret_cast<const dri2_flush_record *>(screen_.find_extension(DRI2_FLUSH));
  if (flush && flush->invalidate)
    flush->invalidate(drawable_);
}

// Finds or allocates the window's buffer for an attachment; the caller must hold mutex_. The
// returned pointer lasts only until buffers_ next changes, which is why answer_buffers copies the
// record out.
WindowBuffer *DriWindow::buffer_for(unsigned attachment, unsigned cpp) {
  for (WindowBuffer &b : buffers_)
    if (b.record.attachment == attachment) {
      if (b.record.cpp == cpp)
        return &b;
      drm_intel_bo_unreference(static_cast<drm_intel_bo *>(b.bo));
      // The pixel size changed, so the old buffer is replaced. Moving the last entry into its
      // place avoids shifting the rest, and leaving the loop is required because pop_back
      // invalidates the iteration.
      b = buffers_.back();
      buffers_.pop_back();
      break;
    }
  // A local copy, because the allocator may change the tiling it is given; the window's own
  // setting has to survive for the next buffer.
  uint32_t tiling = tiling_;
  unsigned long pitch = 0;
  drm_intel_bo *bo = drm_intel_bo_alloc_tiled(static_cast<drm_intel_bufmgr *>(screen_.loader_bufmgr()), "window buffer",
                                              width_, height_, static_cast<int>(cpp), &tiling, &pitch, 0);
  uint32_t name = 0;
  if (!bo)
    return nullptr;
  // The name is what lets the driver open this buffer through its other descriptor. A buffer that
  // cannot be named is of no use to it and is released.
  if (drm_intel_bo_flink(bo, &name)) {
    drm_intel_bo_unreference(bo);
    return nullptr;
  }
  buffers_.push_back({{attachment, name, static_cast<uint32_t>(pitch), cpp, 0}, bo});
  return &buffers_.back();
}

dri2_buffer_record *DriWindow::answer_buffers(int *width, int *height, const unsigned *attachments, int count,
                                              bool with_format, int *out_count) {
  // One answer per thread, as a server's reply belongs to its request.
  thread_local std::vector<dri2_buffer_record> answer;
  std::lock_guard<std::mutex> lock(mutex_);
  ++get_buffers_calls_;
  last_request_.clear();
  answer.clear();
  const int step = with_format ? 2 : 1;
  // count is the number of attachments, not of array elements. With formats and a count of 2 the
  // array holds 4 values, and i takes 0 and 2.
  for (int i = 0; i + step <= count * step; i += step) {
    const unsigned attachment = attachments[i];
    last_request_.push_back(attachment);
    // The format is read as bits per pixel, so 32 gives 4 bytes. A value below 8 divides to 0 and
    // falls back to the size derived from the configuration.
    unsigned cpp = with_format ? attachments[i + 1] / 8 : default_cpp(screen_, config_, attachment);
    if (cpp == 0)
      cpp = default_cpp(screen_, config_, attachment);
    // An attachment whose buffer cannot be made is left out, so the reply may be shorter than the
    // request and must be matched by attachment, not by position.
    if (WindowBuffer *b = buffer_for(attachment, cpp))
      answer.push_back(b->record);
  }
  *width = width_;
  *height = height_;
  *out_count = static_cast<int>(answer.size());
  return answer.data();
}

const dri2_buffer_record *DriWindow::buffer(unsigned attachment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const WindowBuffer &b : buffers_)
    if (b.record.attachment == attachment)
      return &b.record;
  return nullptr;
}

namespace {

// Runs f on a GTT map of the buffer's first `size` bytes; a GTT map shows a
// tiled buffer linear with its pitch.
template <typename F>
bool with_gtt_map(void *bo_ptr, size_t size, F &&f) {
  auto *bo = static_cast<drm_intel_bo *>(bo_ptr);
  // Mapping past the end of the object is refused, and a nonzero return from the map call means
  // failure; in both cases f is not run.
  if (size > bo->size || drm_intel_gem_bo_map_gtt(bo))
    return false;
  f(static_cast<uint8_t *>(bo->virt));
  drm_intel_gem_bo_unmap_gtt(bo);
  return true;
}

}  // namespace

std::vector<uint8_t> DriWindow::read_buffer(unsigned attachment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_buffer_locked(attachment);
}

// Expects mutex_ to be held, so that swap_buffers can use it inside its own lock. The result
// covers whole rows with their padding: a pitch of 512 and a height of 100 give 51200 bytes. It is
// empty when the attachment has no buffer or cannot be mapped.
std::vector<uint8_t> DriWindow::read_buffer_locked(unsigned attachment) const {
  for (const WindowBuffer &b : buffers_) {
    if (b.record.attachment != attachment)
      continue;
    std::vector<uint8_t> bytes(static_cast<size_t>(b.record.pitch) * static_cast<size_t>(height_));
    if (!with_gtt_map(b.bo, bytes.size(), [&](const uint8_t *map) { memcpy(bytes.data(), map, bytes.size()); }))
      return {};
    return bytes;
  }
  return {};
}

bool DriWindow::write_buffer(unsigned attachment, const std::vector<uint8_t> &bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_buffer_locked(attachment, bytes);
}

bool DriWindow::write_buffer_locked(unsigned attachment, const std::vector<uint8_t> &bytes) {
  for (WindowBuffer &b : buffers_) {
    if (b.record.attachment != attachment)
      continue;
    // The data must have the exact layout read_buffer returns, padding included; any other size is
    // refused before anything is written.
    if (bytes.size() != static_cast<size_t>(b.record.pitch) * static_cast<size_t>(height_))
      return false;
    return with_gtt_map(b.bo, bytes.size(), [&](uint8_t *map) { memcpy(map, bytes.data(), bytes.size()); });
  }
  return false;
}

void DriWindow::swap_buffers() {
  auto flush = reinterpret_cast<const dri2_flush_record *>(screen_.find_extension(DRI2_FLUSH));
  // Flushed first so that pending rendering reaches the back buffer before it is copied, and
  // outside the lock because the driver may call back into the window.
  if (flush && flush->flush)
    flush->flush(drawable_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    WindowBuffer *front = nullptr, *back = nullptr;
    for (WindowBuffer &b : buffers_) {
      if (b.record.attachment == DRI_BUFFER_FRONT_LEFT)
        front = &b;
      if (b.record.attachment == DRI_BUFFER_BACK_LEFT)
        back = &b;
    }
    // The swap is a copy, so the back buffer keeps its contents. It is skipped unless both buffers
    // exist with the same pitch, since the bytes are moved without converting rows.
    if (front && back && front->record.pitch == back->record.pitch) {
      const std::vector<uint8_t> bytes = read_buffer_locked(DRI_BUFFER_BACK_LEFT);
      if (!bytes.empty())
        write_buffer_locked(DRI_BUFFER_FRONT_LEFT, bytes);
    }
  }
  if (flush && flush->invalidate)
    flush->invalidate(drawable_);
}

// ---- contexts ----

std::unique_ptr<DriContext> DriContext::create(DriScreen &screen, const gl_visual_config *config, std::string *error,
                                               int api, DriContext *share) {
  std::unique_ptr<DriContext> context(new DriContext(screen));
  context->context_ = screen.driver().dri2()->createNewContextForAPI(screen.handle(), api, config,
                                                                     share ? share->context_ : nullptr, context.get());
  if (!context->context_) {
    set_error(error, format("the driver refused a context for API %d on chip id 0x%04x", api, screen.chip_id()));
    return nullptr;
  }
  return context;
}

DriContext::~DriContext() {
  // A context still marked as bound is unbound before it is destroyed.
  if (bound_)
    release();
  if (context_)
    screen_.driver().core()->destroyContext(context_);
}

// A missing read window means reading from the draw window; with both null the context is bound
// without drawables. The old binding is released first, so a failed bind leaves the context
// unbound rather than on its former windows.
bool DriContext::make_current(DriWindow *draw, DriWindow *read) {
  if (!read)
    read = draw;
  if (bound_)
    release();
  bound_ = screen_.driver().core()->bindContext(context_, draw ? draw->handle() : nullptr,
                                                read ? read->handle() : nullptr) != 0;
  return bound_;
}

bool DriContext::release() {
  const bool ok = screen_.driver().core()->unbindContext(context_) != 0;
  // Cleared even when the driver reports failure, so the destructor will not try to unbind a
  // second time.
  bound_ = false;
  return ok;
}

}  // namespace vorn_platform
