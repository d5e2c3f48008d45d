/* Records shared between the DRI loader and the driver. Every extension
 * record begins with its name and version; the operations follow in slot
 * order with natural C alignment. Screens, drawables, contexts,
 * configurations and images are opaque to the loader: it holds the pointers
 * the driver hands out and passes them back. */
#ifndef VORN_DRI_INTERFACE_H
#define VORN_DRI_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declared but not defined here: the interface passes these by pointer only, so their layouts can
   change without affecting the other side. */
struct gl_visual_config;
struct dri_screen_record;
struct dri_drawable_record;
struct dri_context_record;
struct dri_image_record;

/* The common head of every record. Because it is the first member, a pointer to it can be
   converted to the full record once the name has told which record it is. */
struct dri_extension_record {
  const char *name;
  /* Tells which slots exist. Compare it before reading a slot that came with a later version, as
     memory past an older record's end is not part of it. */
  int32_t version;
};

/* A clip rectangle: four 16-bit numbers. */
struct dri_clip_rect {
  uint16_t x1, y1, x2, y2;
};

/* The API numbers of context creation. */
enum { DRI_API_OPENGL = 0, DRI_API_GLES = 1, DRI_API_GLES2 = 2 };

/* ---- the driver's exported records ---- */

#define DRI_CORE "DRI_Core"
#define DRI_CORE_VERSION 1
/* The null slots must stay, since callers find operations by offset. With 8-byte pointers the base
   takes 16 bytes including padding, createNewScreen sits at 16 and destroyScreen at 24; removing
   the null slot would shift every later operation. */
struct dri_core_record {
  struct dri_extension_record base;
  /* Legacy create-screen: never offered by this driver (null). */
  struct dri_screen_record *(*createNewScreen)(void);
  void (*destroyScreen)(struct dri_screen_record *screen);
  /* No count comes back with the list, so its end has to be marked in the list itself. */
  const struct dri_extension_record **(*getExtensions)(struct dri_screen_record *screen);
  /* Looks an attribute up by its number. indexConfigAttrib instead takes a position and gives back
     both number and value, so a loader can walk a configuration without knowing the numbers
     beforehand. */
  int (*getConfigAttrib)(const struct gl_visual_config *config, unsigned attrib, unsigned *value);
  int (*indexConfigAttrib)(const struct gl_visual_config *config, int index, unsigned *attrib, unsigned *value);
  /* Legacy create-drawable: null. */
  struct dri_drawable_record *(*createNewDrawable)(void);
  void (*destroyDrawable)(struct dri_drawable_record *drawable);
  void (*swapBuffers)(struct dri_drawable_record *drawable);
  /* Legacy create-context: null. */
  struct dri_context_record *(*createNewContext)(void);
  int (*copyContext)(struct dri_context_record *dest, struct dri_context_record *src, unsigned long mask);
  void (*destroyContext)(struct dri_context_record *context);
  /* Drawing and reading may use different drawables. Unbinding names only the context. */
  int (*bindContext)(struct dri_context_record *context, struct dri_drawable_record *draw,
                     struct dri_drawable_record *read);
  int (*unbindContext)(struct dri_context_record *context);
};

#define DRI_DRI2 "DRI_DRI2"
#define DRI_DRI2_VERSION 2
/* Supplies the creation operations that the core record leaves null; destroying and binding the
   results still goes through the core record. */
struct dri_dri2_record {
  struct dri_extension_record base;
  /* configs is the address of the caller's variable, which receives an array of configuration
     pointers. loader_private is the loader's own pointer, opaque to the driver. */
  struct dri_screen_record *(*createNewScreen)(int screen, int fd,
                                               const struct dri_extension_record **loader_extensions,
                                               const struct gl_visual_config ***configs, void *loader_private);
  struct dri_drawable_record *(*createNewDrawable)(struct dri_screen_record *screen,
                                                   const struct gl_visual_config *config, void *loader_private);
  struct dri_context_record *(*createNewContext)(struct dri_screen_record *screen,
                                                 const struct gl_visual_config *config,
                                                 struct dri_context_record *shared, void *loader_private);
  /* One bit for each API number: DRI_API_GLES2 is 2, so its bit is 1 << 2 = 4. */
  unsigned (*getAPIMask)(struct dri_screen_record *screen);
  /* api is one of the DRI_API_ numbers themselves, not a bit of the mask above. */
  struct dri_context_record *(*createNewContextForAPI)(struct dri_screen_record *screen, int api,
                                                       const struct gl_visual_config *config,
                                                       struct dri_context_record *shared, void *loader_private);
};

/* ---- the screen's extension records ---- */

#define DRI_READ_DRAWABLE "DRI_ReadDrawable"
/* This extension has no operations, so it needs no record type beyond the common name and version. */
#define DRI_READ_DRAWABLE_VERSION 1

#define DRI_TEX_BUFFER "DRI_TexBuffer"
#define DRI_TEX_BUFFER_VERSION 2
struct dri_tex_buffer_record {
  struct dri_extension_record base;
  void (*setTexBuffer)(struct dri_context_record *context, int target, struct dri_drawable_record *drawable);
  /* Adds the texture format. It is a separate slot because callers built for setTexBuffer pass
     three arguments, and changing that signature would break them. */
  void (*setTexBuffer2)(struct dri_context_record *context, int target, int format,
                        struct dri_drawable_record *drawable);
};

#define DRI2_FLUSH "DRI2_Flush"
#define DRI2_FLUSH_VERSION 3
struct dri2_flush_record {
  struct dri_extension_record base;
  void (*flush)(struct dri_drawable_record *drawable);
  /* Tells the driver that the buffers it holds for the drawable may be stale, so that it asks the
     loader for them again. */
  void (*invalidate)(struct dri_drawable_record *drawable);
};

#define DRI_IMAGE "DRI_IMAGE"
#define DRI_IMAGE_VERSION 1
/* Image formats and query attributes. */
enum {
  /* These values cross the boundary between separately built loader and driver, so they must not
     be renumbered. Formats start at 0x1001 and attributes at 0x2000, which keeps the two groups
     apart. */
  DRI_IMAGE_FORMAT_RGB565 = 0x1001,
  DRI_IMAGE_FORMAT_XRGB8888 = 0x1002,
  DRI_IMAGE_FORMAT_ARGB8888 = 0x1003,
  DRI_IMAGE_ATTRIB_STRIDE = 0x2000,
  DRI_IMAGE_ATTRIB_HANDLE = 0x2001,
  DRI_IMAGE_ATTRIB_NAME = 0x2002
};
struct dri_image_ops_record {
  struct dri_extension_record base;
  struct dri_image_record *(*createImageFromName)(struct dri_screen_record *screen, int width, int height, int format,
                                                  int name, int pitch, void *loader_private);
  /* Takes a context rather than a screen because a renderbuffer number has meaning only within a
     context and those sharing objects with it. */
  struct dri_image_record *(*createImageFromRenderbuffer)(struct dri_context_record *context, int renderbuffer,
                                                          void *loader_private);
  void (*destroyImage)(struct dri_image_record *image);
  struct dri_image_record *(*createImage)(struct dri_screen_record *screen, int width, int height, int format,
                                          unsigned use, void *loader_private);
  /* Answers one DRI_IMAGE_ATTRIB_ value per call, through a single int. */
  int (*queryImage)(struct dri_image_record *image, int attrib, int *value);
};

#define DRI_CONFIG_QUERY "DRI_CONFIG_QUERY"
#define DRI_CONFIG_QUERY_VERSION 1
struct dri_config_query_record {
  struct dri_extension_record base;
  /* The last letter gives the type behind value: b an unsigned char, i an int, f a float. Passing
     an int's address to the b form would set only one of its bytes. */
  int (*configQueryb)(struct dri_screen_record *screen, const char *option, unsigned char *value);
  int (*configQueryi)(struct dri_screen_record *screen, const char *option, int *value);
  int (*configQueryf)(struct dri_screen_record *screen, const char *option, float *value);
};

/* Records the DRI layer defines but this driver's lists do not offer. */
#define DRI_MEDIA_STREAM_COUNTER "DRI_MediaStreamCounter"
struct dri_media_stream_counter_record {
  struct dri_extension_record base;
  /* Follows the OML_sync_control rule: below target, wait until the count reaches it; otherwise
     wait until the count modulo divisor equals remainder. With target 8, divisor 4, remainder 1
     and a count of 10, the wait ends at 13. */
  int (*waitForMSC)(struct dri_drawable_record *drawable, int64_t target, int64_t divisor, int64_t remainder,
                    int64_t *msc, int64_t *sbc);
  int (*getDrawableMSC)(struct dri_screen_record *screen, struct dri_drawable_record *drawable, int64_t *msc);
};

#define DRI_COPY_SUB_BUFFER "DRI_CopySubBuffer"
struct dri_copy_sub_buffer_record {
  struct dri_extension_record base;
  /* Presents only the given rectangle of the back buffer, where swapBuffers presents the whole
     drawable. */
  void (*copySubBuffer)(struct dri_drawable_record *drawable, int x, int y, int width, int height);
};

#define DRI_SWAP_CONTROL "DRI_SwapControl"
struct dri_swap_control_record {
  struct dri_extension_record base;
  /* The interval is unsigned, so a negative one cannot be expressed. */
  void (*setSwapInterval)(struct dri_drawable_record *drawable, unsigned interval);
  unsigned (*getSwapInterval)(struct dri_drawable_record *drawable);
};

#define DRI_LEGACY "DRI_Legacy"
/* Unlike the DRI2 creation calls, these receive a drawable and hardware context identifier from
   the caller. The version and frame buffer arguments are untyped, which spares this header their
   definitions. */
struct dri_legacy_record {
  struct dri_extension_record base;
  struct dri_screen_record *(*createNewScreen)(int screen, const void *ddx_version, const void *dri_version,
                                               const void *drm_version, const void *frame_buffer, void *sarea, int fd,
                                               const struct dri_extension_record **loader_extensions,
                                               const struct gl_visual_config ***configs, void *loader_private);
  struct dri_drawable_record *(*createNewDrawable)(struct dri_screen_record *screen,
                                                   const struct gl_visual_config *config, unsigned drawable_id,
                                                   int head, void *loader_private);
  struct dri_context_record *(*createNewContext)(struct dri_screen_record *screen,
                                                 const struct gl_visual_config *config, int render_type,
                                                 struct dri_context_record *shared, unsigned hw_context,
                                                 void *loader_private);
};

/* ---- the loader's records ---- */

/* One window-system buffer as the loader hands it out. */
struct dri2_buffer_record {
  /* One of the DRI_BUFFER_ numbers below, telling which role the buffer plays for the drawable. */
  uint32_t attachment;
  uint32_t name;  /* kernel (flink) name */
  /* Step from row to row by this, not by width times cpp: a row of 100 four-byte pixels fills 400
     bytes, but the pitch may be larger. */
  uint32_t pitch; /* bytes */
  uint32_t cpp;   /* bytes per pixel */
  uint32_t flags;
};

/* Attachments. */
enum {
  DRI_BUFFER_FRONT_LEFT = 0,
  DRI_BUFFER_BACK_LEFT = 1,
  DRI_BUFFER_FRONT_RIGHT = 2,
  DRI_BUFFER_BACK_RIGHT = 3,
  DRI_BUFFER_DEPTH = 4,
  DRI_BUFFER_STENCIL = 5,
  DRI_BUFFER_ACCUM = 6,
  /* Stands in for the real front buffer when a client renders to the front; flushFrontBuffer is
     how its contents reach the window. */
  DRI_BUFFER_FAKE_FRONT_LEFT = 7,
  DRI_BUFFER_FAKE_FRONT_RIGHT = 8,
  DRI_BUFFER_DEPTH_STENCIL = 9
};

#define DRI_DRI2_LOADER "DRI_DRI2Loader"
/* Check base.version before using the later slots: a version 2 record has flushFrontBuffer but no
   getBuffersWithFormat, so its caller must stay with getBuffers. */
struct dri_loader_dri2_record {
  struct dri_extension_record base;
  /* attachments holds count requests. The number of records returned comes back in out_count and
     need not equal count, so loop over out_count. The drawable's size arrives through width and
     height. */
  struct dri2_buffer_record *(*getBuffers)(struct dri_drawable_record *drawable, int *width, int *height,
                                           unsigned *attachments, int count, int *out_count, void *loader_private);
  /* From version 2. */
  void (*flushFrontBuffer)(struct dri_drawable_record *drawable, void *loader_private);
  /* From version 3: attachments are (attachment, bits per pixel) pairs. */
  struct dri2_buffer_record *(*getBuffersWithFormat)(struct dri_drawable_record *drawable, int *width, int *height,
                                                     unsigned *attachments, int count, int *out_count,
                                                     void *loader_private);
};

#define DRI_IMAGE_LOOKUP "DRI_IMAGE_LOOKUP"
struct dri_image_lookup_record {
  struct dri_extension_record base;
  /* image is the untyped handle an application holds; the result is the driver's own image record
     for it. */
  struct dri_image_record *(*lookupEGLImage)(struct dri_screen_record *screen, void *image, void *loader_private);
};

/* Only its presence counts. */
#define DRI_USE_INVALIDATE "DRI_UseInvalidate"

#define DRI_DAMAGE "DRI_Damage"
struct dri_damage_record {
  struct dri_extension_record base;
  /* rects is an array of count rectangles, and front_buffer is a flag telling which buffer was
     drawn to. */
  void (*reportDamage)(struct dri_drawable_record *drawable, int x, int y, const struct dri_clip_rect *rects, int count,
                       unsigned char front_buffer, void *loader_private);
};

#define DRI_SYSTEM_TIME "DRI_SystemTime"
struct dri_system_time_record {
  struct dri_extension_record base;
  /* The media-stream-counter rate; non-zero on success. */
  int (*getMSCRate)(struct dri_drawable_record *drawable, int32_t *numerator, int32_t *denominator,
                    void *loader_private);
};

#define DRI_GET_DRAWABLE_INFO "DRI_GetDrawableInfo"
struct dri_get_drawable_info_record {
  struct dri_extension_record base;
  /* Everything but the drawable and loader_private is an output. Front and back each have their
     own count and rectangle list, and the lists come back through pointers to pointers, so the
     caller supplies no array. */
  int (*getDrawableInfo)(struct dri_drawable_record *drawable, unsigned *index, unsigned *stamp, int *x, int *y,
                         int *width, int *height, int *clip_count, struct dri_clip_rect **clip_rects, int *back_x,
                         int *back_y, int *back_clip_count, struct dri_clip_rect **back_clip_rects,
                         void *loader_private);
};

#ifdef __cplusplus
}
#endif

#endif
