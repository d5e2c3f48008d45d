/* Test and configuration interface of the simulated i915 kernel device
 * (libvorn_i915sim.so). The device answers open/ioctl/mmap on
 * /dev/dri/card0 and /dev/dri/renderD128 so that the real libdrm_intel runs
 * on it; these functions let tests choose the chip, inject faults and read
 * back what was submitted.
 *
 * Tiled objects hold the hardware's X or Y tile layout (no bit-6
 * swizzling): CPU maps and pread/pwrite see the tiles, GTT maps see the
 * object linear with its pitch (synchronised at set-domain, pread/pwrite,
 * CPU map creation, execbuffer, unmap and tiling changes).
 *
 * Environment (read at the first use and by vorn_i915sim_reset):
 *   VORN_I915SIM_DEVID     chip id, decimal or 0x-hex (default 0x2a42)
 *   VORN_I915SIM_APERTURE  aperture size in bytes, optional K/M/G suffix
 *                          (default 256M)
 *   VORN_I915SIM_TRACE     when set, every ioctl is logged to stderr
 *   VORN_I915SIM_3D        when set (and not "0"), 3D commands run on the
 *                          3D model instead of being stepped over
 *   VORN_I915SIM_DUMP      a file each executed batch is appended to: its
 *                          words after relocation, its objects and relocations,
 *                          and a hash of each object's memory before and after
 *                          it ran (tools/batch_dump.py compares two builds')
 */
#ifndef VORN_PLATFORM_I915SIM_H
#define VORN_PLATFORM_I915SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_I915SIM_API __attribute__((visibility("default")))

/* Generation of a chip id the device can simulate (2 to 6), 0 for others. */
VORN_I915SIM_API int vorn_i915sim_chip_generation(uint32_t chip_id);
/* Returns 0, or -1 (nothing changed) for a chip the device cannot be. The
 * chip and the aperture apply at once to every descriptor: set them before
 * the device is opened. A new aperture moves every object at its next use.
 * libdrm_intel 2.4.114 refuses the B43 ids 0x2e42 and 0x2e92. */
VORN_I915SIM_API int vorn_i915sim_set_chip_id(uint32_t chip_id);
VORN_I915SIM_API uint32_t vorn_i915sim_chip_id(void);
/* Returns 0, or -1 for a size outside 1 MiB .. 4 GiB - 4 KiB. */
VORN_I915SIM_API int vorn_i915sim_set_aperture_size(uint64_t bytes);
VORN_I915SIM_API uint64_t vorn_i915sim_aperture_size(void);

/* Back to the environment's configuration: no faults, no overrides, no
 * memory pressure, no recorded batches. Objects stay as they are. */
VORN_I915SIM_API void vorn_i915sim_reset(void);

/* With 1, the render ring's 3D commands run on the device's model of the
 * generation 4-5 pipeline: draws produce pixels, and what the model does
 * not cover is listed in the batch's problems. With 0 (the default unless
 * VORN_I915SIM_3D says otherwise) they are stepped over. */
VORN_I915SIM_API void vorn_i915sim_set_3d_execution(int on);
VORN_I915SIM_API int vorn_i915sim_3d_execution(void);
/* 1 when the model runs the pipeline of the chip's generation, else 0 (its
 * 3D commands are then listed as problems). */
VORN_I915SIM_API int vorn_i915sim_3d_model_runs(uint32_t chip_id);

/* Get-parameter `param` answers `value` instead of its own answer. */
VORN_I915SIM_API void vorn_i915sim_override_param(int32_t param, int32_t value);

/* Fault injection. Errors are errno values; EINTR and EAGAIN (which libdrm
 * retries forever) are replaced by EIO.
 * The nth buffer-object creation from now (1 = the next) fails; 0 disarms. */
VORN_I915SIM_API void vorn_i915sim_fail_create(unsigned nth, int error);
/* Every query of `param` fails until called again with error 0. */
VORN_I915SIM_API void vorn_i915sim_fail_param(int32_t param, int error);
/* The next execbuffer fails without executing anything. */
VORN_I915SIM_API void vorn_i915sim_fail_next_execbuffer(int error);
/* Every vertical-blank wait fails until called again with error 0. */
VORN_I915SIM_API void vorn_i915sim_fail_vblank(int error);

/* The display's vertical-blank counter: each wait lets at least one blank
 * pass (a relative wait of n > 1, or an absolute wait for a later count,
 * lets more pass); vorn_i915sim_reset sets it to 0. */
VORN_I915SIM_API uint32_t vorn_i915sim_vblank_count(void);

/* After each submission, each of its objects answers busy to the next
 * `polls` busy queries of it, until a wait on it (set-domain or GEM_WAIT)
 * lets the GPU finish; 0 (the default) means the GPU is always idle. */
VORN_I915SIM_API void vorn_i915sim_set_busy_polls(unsigned polls);

/* With memory pressure on, an object marked DONTNEED loses its pages at
 * once (and turning it on purges those already marked). */
VORN_I915SIM_API void vorn_i915sim_set_memory_pressure(int on);

/* Objects alive on the device (held by a handle or a mapping). */
VORN_I915SIM_API unsigned vorn_i915sim_live_objects(void);

/* Recorded submissions. */
struct vorn_i915sim_object {
  uint32_t handle; /* on the submitting descriptor */
  uint32_t flags;  /* EXEC_OBJECT_* */
  uint64_t gpu_address;
  uint64_t size;
  uint32_t tiling; /* I915_TILING_* */
  uint32_t stride;
};

struct vorn_i915sim_reloc {
  uint32_t object; /* index into objects: the object patched */
  uint32_t target; /* index into objects */
  uint64_t offset; /* byte offset in the patched object */
  uint32_t delta;
  uint32_t read_domains;
  uint32_t write_domain;
  uint32_t value; /* what was written: target address + delta */
};

struct vorn_i915sim_batch {
  uint64_t sequence; /* 1 for the first submission of the process */
  int fd;
  uint32_t ring; /* I915_EXEC_RENDER or I915_EXEC_BLT */
  uint32_t context;
  uint64_t gpu_address; /* of bytes[0] */
  uint32_t length;      /* bytes */
  const uint8_t *bytes; /* the batch after relocation, before execution */
  uint32_t object_count;
  const struct vorn_i915sim_object *objects; /* submission order */
  uint32_t reloc_count;
  const struct vorn_i915sim_reloc *relocs;
  /* Empty when every command executed as intended; else what went wrong,
   * one line per problem (unknown commands, blits outside their objects, a
   * blit's tiled bit disagreeing with its object, a Y-tiled blit surface
   * ...). */
  const char *problems;
};

VORN_I915SIM_API unsigned vorn_i915sim_batch_count(void);
/* Index 0 is the oldest kept batch. The record stays valid until
 * vorn_i915sim_clear_batches or vorn_i915sim_reset; null out of range. */
VORN_I915SIM_API const struct vorn_i915sim_batch *vorn_i915sim_get_batch(unsigned index);
VORN_I915SIM_API void vorn_i915sim_clear_batches(void);

/* Fault injection into what a submission executes: the hook sees each
 * batch after relocation and before it runs, and may change its words and
 * the memory of its objects (`memory` gives the bytes at a GPU address,
 * null unless `size` bytes there lie in one object; valid during the call
 * only). The record keeps the words as changed. The hook runs with the
 * device locked: it must not call the device. Null removes it; so does
 * vorn_i915sim_reset. */
struct vorn_i915sim_submission {
  uint32_t *words;
  uint32_t count;
  uint32_t ring; /* I915_EXEC_RENDER or I915_EXEC_BLT */
  void *(*memory)(const struct vorn_i915sim_submission *submission, uint64_t gpu_address, uint64_t size);
  void *internal;
};
typedef void (*vorn_i915sim_submit_hook)(struct vorn_i915sim_submission *submission, void *user);
VORN_I915SIM_API void vorn_i915sim_set_submit_hook(vorn_i915sim_submit_hook hook, void *user);

/* The problems of every batch executed since the last call, one line each
 * as "batch <sequence>: <problem>\n", whatever cleared the records or reset
 * the device since; null when there were none, else a string the caller
 * frees. Test programs fail a test that leaves any untaken. */
VORN_I915SIM_API char *vorn_i915sim_take_problems(void);

#ifdef __cplusplus
}
#endif

#endif
