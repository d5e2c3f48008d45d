// The platform DRI loader (libvorn_dri_loader.so): opens hx40_dri.so the way
// a GL loader does, offers it the loader's extension records, and creates
// screens on the simulated device, windows whose buffers are device objects
// handed out by kernel (flink) name, and contexts. For tests and tools.
#ifndef VORN_PLATFORM_DRI_LOADER_H
#define VORN_PLATFORM_DRI_LOADER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorn_dri/dri_interface.h"

#define VORN_DRI_LOADER_API __attribute__((visibility("default")))

namespace vorn_platform {

// Where the driver is opened from: a path to the file, or a directory that
// holds hx40_dri.so. The default is the build directory.
VORN_DRI_LOADER_API void set_driver_path(const std::string &path);
VORN_DRI_LOADER_API std::string driver_path();

// The chip id a new screen's device reports (default: a Sandybridge id).
constexpr uint32_t kDefaultChipId = 0x0102;

class VORN_DRI_LOADER_API DriDriver {
 public:
  // Null with a message in *error when the file is missing or exports no
  // usable "DRI_Core" and "DRI_DRI2".
  static std::unique_ptr<DriDriver> open(std::string *error);
  // The driver linked into the program itself (a module's unit tests),
  // through its driver extension list; never closed.
  static std::unique_ptr<DriDriver> in_process(const dri_extension_record *const *extensions, std::string *error);
  ~DriDriver();
  DriDriver(const DriDriver &) = delete;
  DriDriver &operator=(const DriDriver &) = delete;

  const std::string &path() const { return path_; }
  const dri_extension_record *const *extensions() const { return extensions_; }
  const dri_core_record *core() const { return core_; }
  const dri_dri2_record *dri2() const { return dri2_; }

 private:
  DriDriver() = default;
  // Finds "DRI_Core" and "DRI_DRI2" in extensions_.
  static std::unique_ptr<DriDriver> take_records(std::unique_ptr<DriDriver> driver, std::string *error);
  std::string path_;
  void *handle_ = nullptr;
  const dri_extension_record *const *extensions_ = nullptr;
  const dri_core_record *core_ = nullptr;
  const dri_dri2_record *dri2_ = nullptr;
};

// The loader's own records, as the screens are offered them.
VORN_DRI_LOADER_API const dri_extension_record *const *loader_extensions();

class DriWindow;
class DriContext;

class VORN_DRI_LOADER_API DriScreen {
 public:
  // Opens the device for chip_id and calls the driver's DRI2 create-screen.
  // Null with a message in *error when the device cannot be opened or be
  // that chip, or when the driver refuses the screen.
  static std::unique_ptr<DriScreen> create(DriDriver &driver, uint32_t chip_id, std::string *error);
  ~DriScreen();
  DriScreen(const DriScreen &) = delete;
  DriScreen &operator=(const DriScreen &) = delete;

  DriDriver &driver() { return driver_; }
  dri_screen_record *handle() { return screen_; }
  uint32_t chip_id() const { return chip_id_; }
  const std::vector<const gl_visual_config *> &configs() const { return configs_; }
  // "DRI_Core" get configuration attribute; false when unanswered.
  bool config_attrib(const gl_visual_config *config, unsigned attrib, unsigned *value) const;
  // The screen's extension list ("DRI_Core" get extensions).
  std::vector<const dri_extension_record *> extensions() const;
  const dri_extension_record *find_extension(const char *name) const;
  // The first configuration whose attributes all match (token, value) pairs.
  const gl_visual_config *find_config(const std::vector<std::pair<unsigned, unsigned>> &wanted) const;

  // The loader's buffer manager on its own descriptor (window buffers).
  void *loader_bufmgr() { return bufmgr_; }

 private:
  explicit DriScreen(DriDriver &driver) : driver_(driver) {}
  DriDriver &driver_;
  uint32_t chip_id_ = 0;
  int fd_ = -1;         // the driver's descriptor
  int loader_fd_ = -1;  // the loader's own
  void *bufmgr_ = nullptr;
  dri_screen_record *screen_ = nullptr;
  const gl_visual_config **config_list_ = nullptr;
  std::vector<const gl_visual_config *> configs_;
};

// One window-system buffer of a window, as handed out to the driver.
struct WindowBuffer {
  dri2_buffer_record record;
  void *bo = nullptr;  // drm_intel_bo on the loader's descriptor
};

class VORN_DRI_LOADER_API DriWindow {
 public:
  static std::unique_ptr<DriWindow> create(DriScreen &screen, const gl_visual_config *config, int width, int height,
                                           std::string *error);
  ~DriWindow();
  DriWindow(const DriWindow &) = delete;
  DriWindow &operator=(const DriWindow &) = delete;

  dri_drawable_record *handle() { return drawable_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The next buffer request hands out new buffers of the new size, and the
  // drawable is invalidated through "DRI2_Flush".
  void resize(int width, int height);
  // Buffers handed out from the next request have this tiling
  // (I915_TILING_NONE, the default, or I915_TILING_X as X servers give);
  // a change drops the current buffers as a resize does.
  void set_buffer_tiling(uint32_t tiling);
  // Flush through "DRI2_Flush", copy back to front, invalidate.
  void swap_buffers();
  // The buffer currently handed out for an attachment, or null.
  const dri2_buffer_record *buffer(unsigned attachment) const;
  // The buffer's pixels, pitch × height, rows top first as a GTT map shows
  // them (whatever the tiling); empty when there is none.
  std::vector<uint8_t> read_buffer(unsigned attachment) const;
  // Writes pixels laid out as read_buffer gives them; false when there is
  // no such buffer or the size differs.
  bool write_buffer(unsigned attachment, const std::vector<uint8_t> &bytes);

  unsigned get_buffers_calls() const { return get_buffers_calls_; }
  unsigned flush_front_calls() const { return flush_front_calls_; }
  // The attachments of the last request, as the driver sent them.
  const std::vector<unsigned> &last_request() const { return last_request_; }

  // Called by the loader's record operations, from any thread that has the
  // window current; the answer stays valid until the calling thread's next
  // request.
  dri2_buffer_record *answer_buffers(int *width, int *height, const unsigned *attachments, int count, bool with_format,
                                     int *out_count);
  void note_flush_front() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++flush_front_calls_;
  }

 private:
  explicit DriWindow(DriScreen &screen) : screen_(screen) {}
  void release_buffers();
  void drop_buffers();  // and invalidate the drawable
  WindowBuffer *buffer_for(unsigned attachment, unsigned cpp);
  std::vector<uint8_t> read_buffer_locked(unsigned attachment) const;
  bool write_buffer_locked(unsigned attachment, const std::vector<uint8_t> &bytes);
  DriScreen &screen_;
  // Guards the buffers, the last request and the counters: contexts in
  // several threads may have the window current at once.
  mutable std::mutex mutex_;
  const gl_visual_config *config_ = nullptr;
  dri_drawable_record *drawable_ = nullptr;
  int width_ = 0, height_ = 0;
  uint32_t tiling_ = 0;
  std::vector<WindowBuffer> buffers_;
  std::vector<unsigned> last_request_;
  unsigned get_buffers_calls_ = 0, flush_front_calls_ = 0;
};

class VORN_DRI_LOADER_API DriContext {
 public:
  // The driver's DRI2 create-context for an API (0 desktop GL); null with a
  // message when the driver refuses.
  static std::unique_ptr<DriContext> create(DriScreen &screen, const gl_visual_config *config, std::string *error,
                                            int api = DRI_API_OPENGL, DriContext *share = nullptr);
  ~DriContext();
  DriContext(const DriContext &) = delete;
  DriContext &operator=(const DriContext &) = delete;

  dri_context_record *handle() { return context_; }
  // Binds the context to the calling thread with its drawables (read
  // defaults to draw).
  bool make_current(DriWindow *draw, DriWindow *read = nullptr);
  // Unbinds it from the calling thread.
  bool release();

 private:
  explicit DriContext(DriScreen &screen) : screen_(screen) {}
  DriScreen &screen_;
  dri_context_record *context_ = nullptr;
  bool bound_ = false;
};

}  // namespace vorn_platform

#endif
